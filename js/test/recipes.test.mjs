// The recipes as the package exports them: every published value the tool reproduces, through the same
// command names and arguments; bad input (RangeError naming the argument, as the tool's status 2); checks
// that fail (CheckFailed, the tool's status 1); what a call leaves in the module's memory.
import { test } from "node:test";
import assert from "node:assert/strict";
import { talvern } from "./support.mjs";
import { call, fieldLine } from "./command.mjs";
import { KNOWN, BAD, FAILED, PAYMENT_BAD, PAYMENT_FAILED } from "./known.mjs";

const t = await talvern.load();

test("published values, as the tool computes them", () => {
  for (const [source, argv, first, more] of KNOWN) {
    const r = call(t, argv);
    const lines = Object.entries(r).filter(([k]) => !["command", "result", "warnings"].includes(k)).map(([k, v]) => fieldLine(k, v));
    assert.equal(r.result, first, `${argv.join(" ")} (${source})`);
    for (const m of more) assert.ok(lines.includes(m), `${argv.join(" ")}: ${m} not among ${lines}`);
  }
});

test("bad input: RangeError naming the argument, nothing computed", () => {
  for (const [argv, name] of BAD) {
    assert.throws(() => call(t, argv), (e) => e instanceof RangeError && e.argument.startsWith(name) &&
      e.message.includes(name), `${argv.join(" ")} must name ${name}`);
  }
});

test("the payment commands' bad input: RangeError naming the argument", () => {
  for (const [argv, name] of PAYMENT_BAD)
    assert.throws(() => call(t, argv), (e) => e instanceof RangeError && e.argument === name, `${argv.join(" ")} must name ${name}`);
});

test("the payment commands' failed checks: CheckFailed", () => {
  for (const [argv, phrase] of PAYMENT_FAILED)
    assert.throws(() => call(t, argv), (e) => e instanceof talvern.CheckFailed && e.message.toLowerCase().includes(phrase.toLowerCase()), argv.join(" "));
});

test("checks that fail: CheckFailed naming the block", () => {
  for (const [argv, name] of FAILED)
    assert.throws(() => call(t, argv), (e) => e instanceof talvern.CheckFailed && e.argument === name &&
      /is not a format \d PIN block/.test(e.message), argv.join(" "));
});

test("warnings the tool prints: K1 = K2, weak keys, a component of even parity", () => {
  assert.deepEqual(t.kcv("0123456789ABCDEF0123456789ABCDEF").warnings, ["key has K1 = K2: as TDEA it is single DES (56 bits)"]);
  assert.match(t.kcv("0101010101010101").warnings[0], /weak key/);
  assert.deepEqual(t.kcv("0123456789ABCDEF").warnings, []);
  const r = t.combine("0022446688AACCEE", "0123456789ABCDEF");
  assert.match(r.warnings[0], /component1 has a byte of even parity/);
});

test("random fill of formats 1 and 3 reads back and varies", () => {
  const seen = new Set();
  for (let i = 0; i < 8; i++) {
    const block = t.pin.make({ format: 3, pin: "1234", pan: "4012345678909" }).result;
    assert.equal(t.pin.read(block, { format: 3, pan: "4012345678909" }).result, "1234");
    seen.add(block);
    const one = t.pin.make({ format: 1, pin: "987654321", key: "0123456789ABCDEF" }).result;
    assert.equal(t.pin.read(one, { format: 1, key: "0123456789ABCDEF" }).result, "987654321");
  }
  assert.ok(seen.size > 1);
});

test("with no crypto.getRandomValues (Node 18): only a draw that is needed fails, naming what to give", () => {
  const saved = Object.getOwnPropertyDescriptor(globalThis, "crypto");
  Object.defineProperty(globalThis, "crypto", { value: undefined, configurable: true });
  try {
    const pan = "4012345678909", K = "0123456789ABCDEFFEDCBA9876543210";
    assert.equal(t.pin.make({ format: 0, pin: "1234", pan }).result, "041274EDCBA9876F");
    assert.equal(t.pin.make({ format: "3", pin: "1234", pan, fill: "ABCDEFEDCB" }).result, "341274B9F9B9955B");
    const under = t.pin.make({ format: 0, pin: "1234", pan, key: K }).result;
    assert.equal(t.pin.translate(under, { key: K, toKey: K, pan }).result, under);
    for (const [call, name] of [
      [() => t.pin.make({ format: 3, pin: "1234", pan }), "fill"],
      [() => t.pin.make({ format: "1", pin: "1234" }), "fill"],
      [() => t.pin.translate(under, { key: K, toKey: K, pan, toFormat: 3 }), "fill"],
      [() => t.tr31.wrap(K, { kbpk: K, header: "B0000P0TE00N0000" }), "padding"],
    ]) assert.throws(call, (e) => e instanceof RangeError && e.argument === name && /must be given/.test(e.message), name);
  } finally {
    Object.defineProperty(globalThis, "crypto", saved);
  }
});

test("keys as bytes, hex in either case with spaces", () => {
  const key = Uint8Array.from([0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef]);
  assert.equal(t.kcv(key).result, "D5D44F");
  assert.equal(t.kcv(" 01 23 45 67 89 ab CD ef ").result, "D5D44F");
  assert.throws(() => t.kcv(12345), TypeError);
  assert.throws(() => t.kcv("0123456789ABCDEF\0"), (e) => e instanceof RangeError && e.argument === "key");
  assert.throws(() => t.mac("00", { key: "0123456789ABCDEF", algorithm: "one", padding: 1 }), (e) => e.argument === "algorithm");
});

test("a recipe replaces the key state; the operations set their own again", () => {
  const b = Uint8Array.from(Buffer.from("4E6F772069732074", "hex"));
  t.desinit(Uint8Array.from(Buffer.from("0123456789ABCDEF", "hex")));
  t.kcv("FEDCBA9876543210");
  t.desinit(Uint8Array.from(Buffer.from("0123456789ABCDEF", "hex")));
  assert.equal(Buffer.from(t.ecbencode(b)).toString("hex").toUpperCase(), "3FA40E8A984D4815");
});

test("the limits are errors naming the argument, not faults", () => {
  assert.throws(() => t.encrypt("00".repeat(16392), { key: "0123456789ABCDEF" }), (e) => e instanceof RangeError && e.argument === "data");
  assert.equal(t.encrypt("00".repeat(16384), { key: "0123456789ABCDEF" }).result.length, 32768);
  // An argument past the module's room for arguments (a paste gone wrong) is named, whichever it is.
  const long = "A".repeat(200000), K = "0123456789ABCDEF";
  for (const [call, name] of [
    [() => t.kcv(long), "key"],
    [() => t.kcv(new Uint8Array(100000)), "key"],
    [() => t.encrypt("00", { key: long }), "key"],
    [() => t.mac(long, { key: K, algorithm: 1, padding: 1 }), "data"],
    [() => t.tr31.unwrap("B0096P0TE00E0000", { kbpk: long }), "kbpk"],
    [() => t.pin.read("0412", { format: 0, pan: "4".repeat(100000), key: K }), "pan"],
    [() => t.cvv({ key: K, pan: "4123456789012345", expiry: "8701", serviceCode: "\u00e9".repeat(50000) }), "service-code"],
  ]) assert.throws(call, (e) => e instanceof RangeError && e.argument === name && e.message.includes(`${name} is too long`), name);
});

test("a recipe leaves none of its key, PIN or result in the module's memory", () => {
  const key = "9E15204313F7318ACB79B90BD986AD29", pin = "987654321";
  const results = [t.kcv(key, { full: true }).result, t.pin.make({ format: 1, pin, key }).result,
    t.mac("00112233445566778899", { key, algorithm: 3, padding: 2 }).result];
  const memory = Buffer.from(t[talvern.MEMORY].buffer);
  for (const needle of [Buffer.from(key, "hex"), Buffer.from(key), Buffer.from(key.slice(0, 16), "hex"), Buffer.from(pin),
    ...results.map((r) => Buffer.from(r)), ...results.map((r) => Buffer.from(r, "hex"))])
    assert.equal(memory.indexOf(needle), -1, `${needle.toString("hex")} left in memory`);
});
