// The ten operations against the NIST CAVP files (SP 800-20's known-answer tests and the multi-block
// message tests of SP 800-67's TDEA, ECB and CBC, both directions), the argument checks, and one key state
// per loaded module.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { talvern, dataDir, bytes, hex, readRsp } from "./support.mjs";

const t = await talvern.load();

// Runs a message of whole blocks through one direction of ECB or CBC (the caller carries the chain).
function crypt(op, mode, encrypt, input, iv) {
  const out = new Uint8Array(input.length);
  let chain = iv;
  for (let i = 0; i < input.length; i += 8) {
    const block = input.subarray(i, i + 8);
    let result;
    if (mode === "ECB") result = t[`ecb${op}${encrypt ? "encode" : "decode"}`](block);
    else {
      result = t[`cbc${op}${encrypt ? "encode" : "decode"}`](chain, block);
      chain = encrypt ? result : block.slice();
    }
    out.set(result, i);
  }
  return out;
}

const files = fs.readdirSync(path.join(dataDir, "cavp")).filter((f) => f.endsWith(".rsp")).sort();

test("the CAVP files are all there", () => {
  assert.ok(files.length >= 16, `only ${files.length} .rsp files in ${dataDir}/cavp`);
});

for (const file of files) {
  const mode = file.startsWith("TCBC") ? "CBC" : "ECB";
  test(`CAVP ${file}`, () => {
    const cases = readRsp(file);
    assert.ok(cases.length > 0);
    for (const c of cases) {
      const encrypt = c.section === "ENCRYPT";
      const iv = mode === "CBC" ? bytes(c.IV) : undefined;
      const [input, expected] = encrypt ? [c.PLAINTEXT, c.CIPHERTEXT] : [c.CIPHERTEXT, c.PLAINTEXT];
      const where = `${c.section} COUNT = ${c.count}`;
      if (c.KEYs) {
        // The known-answer tests: one key, as single DES and as TDEA with three equal keys.
        t.desinit(bytes(c.KEYs));
        assert.equal(hex(crypt("", mode, encrypt, bytes(input), iv)), expected.toUpperCase(), `${where} (DES)`);
        t.des3init(bytes(c.KEYs + c.KEYs + c.KEYs));
      } else {
        t.des3init(bytes(c.KEY1 + c.KEY2 + c.KEY3));
      }
      assert.equal(hex(crypt("3", mode, encrypt, bytes(input), iv)), expected.toUpperCase(), `${where} (TDEA)`);
    }
  });
}

test("key screening: weak, semi-weak, and their OR over three keys", () => {
  const weak = "0101010101010101", semiweak = "01FE01FE01FE01FE", plain = "0123456789ABCDEF";
  assert.equal(t.desinit(bytes(plain)), t.KEY_OK);
  assert.equal(t.desinit(bytes(weak)), t.KEY_WEAK);
  assert.equal(t.desinit(bytes(semiweak)), t.KEY_SEMIWEAK);
  assert.equal(t.desinit(bytes("0000000000000000")), t.KEY_OK);  // parity bits count in the screening
  assert.equal(t.des3init(bytes(weak + plain + semiweak)), t.KEY_WEAK | t.KEY_SEMIWEAK);
});

test("sizes are checked before the call: RangeError naming the argument", () => {
  const b8 = new Uint8Array(8);
  const cases = [
    [() => t.desinit(new Uint8Array(7)), /desinit: key must be 8 bytes long, got 7/],
    [() => t.des3init(new Uint8Array(16)), /des3init: keys must be 24 bytes long, got 16/],
    [() => t.ecbencode(new Uint8Array(9)), /ecbencode: block must be 8 bytes long, got 9/],
    [() => t.ecb3decode(new Uint8Array(0)), /ecb3decode: block must be 8 bytes long, got 0/],
    [() => t.cbcencode(new Uint8Array(4), b8), /cbcencode: chain must be 8 bytes long, got 4/],
    [() => t.cbc3decode(b8, new Uint8Array(16)), /cbc3decode: block must be 8 bytes long, got 16/],
  ];
  for (const [call, message] of cases) assert.throws(call, (e) => e instanceof RangeError && message.test(e.message));
  for (const wrong of ["0123456789ABCDEF", [1, 2, 3, 4, 5, 6, 7, 8], null, undefined])
    assert.throws(() => t.ecbencode(wrong), (e) => e instanceof TypeError && /ecbencode: block must be a Uint8Array/.test(e.message));
});

test("in-place use: the result is a new array, the argument untouched", () => {
  t.desinit(bytes("0123456789ABCDEF"));
  const block = bytes("4E6F772069732074");
  const out = t.ecbencode(block);
  assert.equal(hex(block), "4E6F772069732074");
  assert.equal(hex(out), "3FA40E8A984D4815");  // FIPS 81's ECB example, tests/data/README.md
});

test("two load() calls give two key states", async () => {
  const a = await talvern.load(), b = await talvern.load();
  a.desinit(bytes("0123456789ABCDEF"));
  b.desinit(bytes("0000000000000000"));
  assert.equal(hex(a.ecbencode(bytes("4E6F772069732074"))), "3FA40E8A984D4815");  // b's set-up did not reach a
  assert.equal(hex(b.ecbencode(new Uint8Array(8))), "8CA64DE9C1B123A7");
});

test("Rivest's iterated test (1985): sixteen set-ups and alternating directions", () => {
  let x = bytes("9474B8E8C73BCA7D");
  for (let i = 0; i < 16; i++) {
    t.desinit(x);
    x = i % 2 === 0 ? t.ecbencode(x) : t.ecbdecode(x);
  }
  assert.equal(hex(x), "1B1A2DDB4C642438");
});
