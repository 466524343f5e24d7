// The payment recipes against the published values of tests/data/payment/vectors.json (each with its
// sources there), through the package's calls named as the tool's commands and options.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { talvern, dataDir } from "./support.mjs";

const t = await talvern.load();
const v = JSON.parse(fs.readFileSync(path.join(dataDir, "payment", "vectors.json"), "utf8"));

test("CVV / CVC", () => {
  for (const c of v.cvv)
    assert.equal(t.cvv({ key: c.key, pan: c.pan, expiry: c.expiry, serviceCode: c.service_code }).result, c.cvv, c.id);
});

test("Visa PVV", () => {
  for (const c of v.pvv) assert.equal(t.pvv({ key: c.key, pan: c.pan, pin: c.pin, pvki: c.pvki }).result, c.pvv, c.id);
});

test("IBM 3624: the offset from the PIN and the PIN from the offset", () => {
  for (const c of v.ibm3624) {
    const o = { key: c.key, validationData: c.validation_data, decimalization: c.decimalization, pad: c.pad };
    assert.equal(t.ibm3624.offset({ ...o, pin: c.pin }).result, c.offset, c.id);
    assert.equal(t.ibm3624.pin({ ...o, offset: c.offset }).result, c.pin, c.id);
  }
});

test("PIN translation, DUKPT key to DUKPT key (X9.24-1 Annex A)", () => {
  for (const c of v.translate) {
    const key = t.dukpt({ bdk: c.bdk, ksn: c.ksn, keyType: "pin" }).result;
    const toKey = t.dukpt({ bdk: c.bdk, ksn: c.to_ksn, keyType: "pin" }).result;
    assert.equal(t.pin.translate(c.block, { key, toKey, pan: c.pan, format: c.format, toFormat: c.to_format }).result, c.out, c.id);
    assert.equal(t.pin.read(c.out, { format: c.to_format, pan: c.pan, key: toKey }).result, c.pin, c.id);
  }
});

test("EMV: card keys, session keys, ARQC, ARPC methods 1 and 2", () => {
  for (const c of v.emv) {
    let icc = c.icc_mk, sk = c.sk;
    if (c.imk) {
      const r = t.emv.cardKey({ key: c.imk, pan: c.pan, psn: c.psn, option: c.option.toLowerCase() });
      if (icc) assert.equal(r.result, icc, `${c.id} card key`);
      if (c.kcv_icc_mk) assert.ok(r.kcv.startsWith(c.kcv_icc_mk), `${c.id} card key KCV`);
      icc = r.result;
    }
    if (c.r) {
      const r = t.emv.sessionKey({ key: c.mk ?? icc, r: c.r });
      if (sk) assert.equal(r.result, sk, `${c.id} session key`);
      if (c.kcv_sk) assert.ok(r.kcv.startsWith(c.kcv_sk), `${c.id} session key KCV`);
      sk = r.result;
    }
    if (c.ac_data) assert.equal(t.emv.arqc(c.ac_data, { key: sk, padding: c.padding }).result, c.arqc, `${c.id} ARQC`);
    for (const a of [c.arpc1, c.arpc1_icc_mk].filter(Boolean))
      assert.equal(t.emv.arpc({ key: a.key === "sk" ? sk : icc, arqc: c.arqc, arc: a.arc }).result, a.arpc, `${c.id} ARPC 1`);
    if (c.arpc2)
      assert.equal(t.emv.arpc({ key: sk, arqc: c.arqc, csu: c.arpc2.csu, proprietary: c.arpc2.proprietary }).result, c.arpc2.arpc, `${c.id} ARPC 2`);
  }
});

test("MAC algorithms 1 and 3 with each padding method, 3 among them (ISO/IEC 9797-1)", () => {
  for (const c of v.mac)
    assert.equal(t.mac(c.data, { key: c.key, algorithm: c.algorithm, padding: c.padding, length: c.mac.length / 2 }).result, c.mac, c.id);
});

test("ISO 9564-1 format 2 blocks", () => {
  for (const c of v.pin_block) assert.equal(t.pin.make({ format: c.format, pin: c.pin }).result, c.block, c.id);
});

test("a key under a KEK, and back", () => {
  for (const c of v.kek) {
    const r = t.kek.wrap(c.key, { kek: c.kek });
    assert.equal(r.result, c.wrapped, c.id);
    assert.equal(t.kek.unwrap(c.wrapped, { kek: c.kek }).result, c.key, c.id);
  }
});

test("TR-31 key blocks: unwrapped, a wrong MAC refused, wrapped and read back", () => {
  for (const c of v.tr31) {
    assert.equal(t.tr31.unwrap(c.block, { kbpk: c.kbpk }).result, c.key, c.id);
    const last = c.block.slice(-1) === "0" ? "1" : "0";
    assert.throws(() => t.tr31.unwrap(c.block.slice(0, -1) + last, { kbpk: c.kbpk }),
      (e) => e instanceof talvern.CheckFailed && e.argument === "block", c.id);
    if (c.block.slice(12, 14) !== "00") continue;  // optional blocks: the header is longer than 16
    const made = t.tr31.wrap(c.key, { kbpk: c.kbpk, header: c.block.slice(0, 16) }).result;
    const unlengthed = (b) => b[0] + b.slice(5, 16);  // the length field (characters 2-5) is the wrap's own
    assert.equal(unlengthed(made), unlengthed(c.block), `${c.id}: the header as given`);
    assert.equal(Number(made.slice(1, 5)), made.length, `${c.id}: the length field filled in`);
    assert.equal(t.tr31.unwrap(made, { kbpk: c.kbpk }).result, c.key, `${c.id} wrapped again`);
  }
});

test("TR-31 blocks wrapped again with the padding their unwrap shows: the same characters", () => {
  for (const c of v.tr31) {
    const { padding } = t.tr31.unwrap(c.block, { kbpk: c.kbpk });
    const mac = c.block[0] === "B" ? 16 : 8;
    const header = c.block.slice(0, c.block.length - mac - 4 - 2 * c.key.length / 2 - padding.length);
    assert.equal(t.tr31.wrap(c.key, { kbpk: c.kbpk, header, padding }).result, c.block, c.id);
  }
});

test("a PIN block translated to format 3 and back is the block it was", () => {
  for (const c of v.translate) {
    const [key, toKey] = [c.ksn, c.to_ksn].map((ksn) => t.dukpt({ bdk: c.bdk, ksn, keyType: "pin" }).result);
    const there = t.pin.translate(c.block, { key, toKey, pan: c.pan, toFormat: 3 }).result;
    assert.equal(t.pin.translate(there, { key: toKey, toKey: key, pan: c.pan, format: 3, toFormat: 0 }).result, c.block, c.id);
  }
});

test("the session key from the ATC alone: R = ATC || 000000000000", () => {
  const c = v.emv.find((e) => e.mk && e.r === "001C000000000000");
  assert.equal(t.emv.sessionKey({ key: c.mk, atc: "001C" }).result, c.sk);
});

test("bad input names the argument", () => {
  const K = "0123456789ABCDEFFEDCBA9876543210";
  const cases = [
    [() => t.cvv({ key: K, pan: "41234567890123", expiry: "870", serviceCode: "101" }), "expiry"],
    [() => t.cvv({ key: K, pan: "4123456789012345", expiry: "8701", serviceCode: "1011" }), "service-code"],
    [() => t.cvv({ key: "0123456789ABCDEF", pan: "4123456789012345", expiry: "8701", serviceCode: "101" }), "key"],
    [() => t.pvv({ key: K, pan: "1122334455667788", pin: "4524", pvki: 10 }), "pvki"],
    [() => t.ibm3624.offset({ key: K, pin: "1234", validationData: "1122", decimalization: "123456789012345" }), "decimalization"],
    [() => t.ibm3624.offset({ key: K, pin: "1234", validationData: "1122", pad: "FF" }), "pad"],
    [() => t.emv.sessionKey({ key: K, r: "001C" }), "r"],
    [() => t.emv.cardKey({ key: K, pan: "1234567890123456", psn: "00", option: "c" }), "option"],
    [() => t.emv.cardKey({ key: K, pan: "1234567890123456" }), "psn"],
    [() => t.emv.arpc({ key: K, arqc: "1234567890ABCDEF" }), "arc"],
    [() => t.emv.arpc({ key: K, arqc: "1234567890ABCDEF", arc: "0000", csu: "00000000" }), "arc"],
    [() => t.tr31.unwrap("B0096P0TE00E0000", { kbpk: K }), "block"],
    [() => t.pin.translate("1B9C1845EB993A7A", { key: K, toKey: "0123", pan: "4012345678909" }), "to-key"],
    [() => t.kek.wrap("0123", { kek: K }), "key"],
  ];
  for (const [call, name] of cases) assert.throws(call, (e) => e instanceof RangeError && e.argument === name, name);
});
