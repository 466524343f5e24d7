// TALVERN for JavaScript: DES (FIPS 46-3) and three-key TDEA (NIST SP 800-67), one 8-byte block per call
// in ECB or as one CBC step (FIPS 81), and the payment recipes built on them, from the library's
// constant-time core compiled to WebAssembly. The module's bytes are embedded (wasm.js), so nothing is
// fetched: it runs in Node, in a page opened from a folder and in one served by any static host.
//
// load() instantiates one module, which holds one key state, as a process holds one for the native
// library: two load() calls give two independent states. Key set-up then block operations on one object
// must not be interleaved with another caller's on the same object.
import { wasm } from "./wasm.js";

const KEY_RESULT = Object.freeze({ OK: 0, WEAK: 1, SEMIWEAK: 2 });

// A recipe's argument that is wrong (what it must be is in the message); RangeError, as for a block of the
// wrong size. argument: the tool's option for it ("key", "pan", "to-key", ...).
function badInput(operation, argument, reason) {
  const error = new RangeError(`${operation}: ${argument} ${reason}`);
  error.argument = argument;
  return error;
}

// A check the recipe made did not hold (a PIN block's fill, a MAC): the tool's status 1.
export class CheckFailed extends Error {
  constructor(operation, argument, reason) {
    super(`${operation}: ${argument} ${reason}`);
    this.name = "CheckFailed";
    this.argument = argument;
  }
}

function bytesOf(operation, name, value, size) {
  if (!(value instanceof Uint8Array)) {
    const kind = value === null ? "null" : typeof value === "object" ? value.constructor.name : typeof value;
    throw new TypeError(`${operation}: ${name} must be a Uint8Array of ${size} bytes, not ${kind}`);
  }
  if (value.length !== size) {
    const error = new RangeError(`${operation}: ${name} must be ${size} bytes long, got ${value.length}`);
    error.argument = name;
    throw error;
  }
  return value;
}

function decodeBase64(text) {
  if (typeof atob === "function") {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  return new Uint8Array(Buffer.from(text, "base64"));
}

let moduleBytes = null;

/** The module's WebAssembly.Memory, under this key of a loaded object: for tests of what calls leave in it. */
export const MEMORY = Symbol("talvern.memory");

function hexOf(bytes) {
  let text = "";
  for (const b of bytes) text += b.toString(16).padStart(2, "0");
  return text.toUpperCase();
}

/** Instantiates a module of its own: one key state. Resolves to the operations and the recipes. */
export async function load() {
  if (moduleBytes === null) moduleBytes = decodeBase64(wasm);
  // wasi-libc's formatting (the recipes' messages) links its file calls, which nothing calls: a call would
  // be a fault of the module's, so it throws.
  const never = (name) => () => { throw new Error(`talvern: the module called ${name}`); };
  const imports = { wasi_snapshot_preview1: { fd_close: never("fd_close"), fd_seek: never("fd_seek"), fd_write: never("fd_write") } };
  const { instance } = await WebAssembly.instantiate(moduleBytes, imports);
  const x = instance.exports;
  const memory = () => new Uint8Array(x.memory.buffer);
  const area = x.area();
  const areaSize = x.area_size();
  const stackEnd = x.stack_end();
  // Where the block operations' arguments go: the start of the area.
  const KEYS = area, CHAIN = area + 24, IN = area + 32, OUT = area + 40;

  // Zeroes what a call left in the module's memory: the area, the recipes' buffers, the stack (which no
  // call holds between calls) and the key state (re-keyed with zeros). TypedArray.fill is not a store a
  // compiler may leave out, and it is the fastest wipe there is here.
  const regions = [[area, area + areaSize], [0, stackEnd]];
  const table = new Uint32Array(x.memory.buffer, x.secret_regions(), 10);
  for (let i = 0; table[i + 1] !== 0; i += 2) regions.push([table[i], table[i] + table[i + 1]]);
  function wipe() {
    const m = memory();
    m.fill(0, area, area + 24);
    x.des3init(area);  // three all-zero keys
    for (const [from, to] of regions) m.fill(0, from, to);
  }

  function setup(name, key, size) {
    bytesOf(name, name === "desinit" ? "key" : "keys", key, size);
    const m = memory();
    m.set(key, KEYS);
    try {
      return x[name](KEYS);
    } finally {
      m.fill(0, KEYS, KEYS + size);
      memory().fill(0, 0, stackEnd);
    }
  }

  function ecb(name, block) {
    bytesOf(name, "block", block, 8);
    const m = memory();
    m.set(block, IN);
    x[name](OUT, IN);
    const out = m.slice(OUT, OUT + 8);
    m.fill(0, IN, OUT + 8);
    return out;
  }

  function cbc(name, chain, block) {
    bytesOf(name, "chain", chain, 8);
    bytesOf(name, "block", block, 8);
    const m = memory();
    m.set(chain, CHAIN);
    m.set(block, IN);
    x[name](CHAIN, OUT, IN);
    const out = m.slice(OUT, OUT + 8);
    m.fill(0, CHAIN, OUT + 8);
    return out;
  }

  // --- the recipes: the tool's commands, their arguments as the tool's options, results as its --json ---
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  function cString(m, at) {
    let end = at;
    while (m[end] !== 0) end++;
    return decoder.decode(m.subarray(at, end));
  }

  // Runs one recipe entry of the module. Each argument, text or a number, becomes a NUL-terminated string in
  // the area (0 for one left out) or an integer; the entry writes the tool's JSON object at the area's end.
  // Whatever the call left in the module's memory is wiped before this returns or throws.
  const RESULT_SIZE = 40960;  // the longest result: 16 KiB of message as hex, and its fields
  function run(operation, entry, args) {
    const m = memory();
    const result = area + areaSize - RESULT_SIZE;
    let at = area;
    try {
      const pointers = args.map((value) => {
        if (value === undefined) return 0;
        if (typeof value === "number") return value;
        const bytes = value instanceof Uint8Array ? value : encoder.encode(value);
        if (at + bytes.length + 1 > result) throw badInput(operation, "arguments", "are too long together for the module's memory");
        const p = at;
        m.set(bytes, p);
        m[p + bytes.length] = 0;
        at += bytes.length + 1;
        return p;
      });
      const status = x[entry](...pointers, result, RESULT_SIZE);
      if (status === 0) return JSON.parse(cString(m, result));
      const argument = cString(m, x.error_argument());
      const reason = cString(m, x.error_reason());
      if (status === 1) throw new CheckFailed(operation, argument, reason);
      throw badInput(operation, argument, reason);
    } finally {
      wipe();
    }
  }

  // Text arguments: hex (either case, spaces allowed) or digits, checked by the recipes; hex may also be
  // given as bytes. NUL would end the text early: refused here. Empty is left out, as an empty field.
  // One argument alone longer than the area's room for arguments is refused here, by its own name (the
  // room left for the others is ample for any short argument).
  const ARGUMENT_ROOM = areaSize - RESULT_SIZE - 1024;
  function arg(operation, name, value, hex = false) {
    if (value === undefined || value === null || value === "") return undefined;
    if (hex && value instanceof Uint8Array) value = hexOf(value);
    if (typeof value !== "string")
      throw new TypeError(`${operation}: ${name} must be ${hex ? "hex text or a Uint8Array" : "a string"}, not ${typeof value}`);
    if (value.includes("\0")) throw badInput(operation, name, "must not hold a NUL character");
    const size = value.length * 3 > ARGUMENT_ROOM ? encoder.encode(value).length : value.length;
    if (size > ARGUMENT_ROOM) throw badInput(operation, name, `is too long: ${size} bytes of text, at most ${ARGUMENT_ROOM}`);
    return value;
  }
  // Small numbers (format, algorithm, padding, length): an integer, or its decimal digits (a form's field).
  function int(operation, name, value, fallback) {
    if (value === undefined || value === null || value === "") {
      if (fallback !== undefined) return fallback;
      throw badInput(operation, name, "is required");
    }
    const n = typeof value === "string" && /^\s*-?\d{1,3}\s*$/.test(value) ? Number(value) : value;
    if (!Number.isInteger(n) || n < -999 || n > 999) throw badInput(operation, name, `must be a small integer, not ${String(value)}`);
    return n;
  }
  function opts(operation, value) {
    if (value === undefined) return {};
    if (value === null || typeof value !== "object" || value instanceof Uint8Array)
      throw new TypeError(`${operation}: options must be an object`);
    return value;
  }
  // Random bytes for a PIN block's fill (formats 1 and 3) or a TR-31 block's padding when none is given:
  // the platform's CSPRNG. Where there is none (Node before 19 has no global crypto), a recipe that needs
  // them says which argument to give instead; one that does not gets zeros it never reads.
  function random(operation, name, needed) {
    const bytes = new Uint8Array(64);
    if (!needed) return bytes;
    if (typeof globalThis.crypto?.getRandomValues !== "function")
      throw badInput(operation, name, "must be given: this platform has no crypto.getRandomValues to draw it from");
    globalThis.crypto.getRandomValues(bytes);
    return bytes;
  }
  const drawsFill = (format, fill) => (format === 1 || format === 3) && (fill === undefined || fill === null || fill === "");

  const recipes = {
    kcv(key, o) {
      o = opts("kcv", o);
      return run("kcv", "kcv", [arg("kcv", "key", key, true), o.full ? 1 : 0]);
    },
    parity: Object.freeze({
      check: (key) => run("parity.check", "parity_check", [arg("parity.check", "key", key, true)]),
      fix: (key) => run("parity.fix", "parity_fix", [arg("parity.fix", "key", key, true)]),
    }),
    combine(...components) {
      let o = {};
      const last = components[components.length - 1];
      if (last !== null && typeof last === "object" && !(last instanceof Uint8Array)) o = opts("combine", components.pop());
      while (components.length > 2 && arg("combine", "component", components[components.length - 1], true) === undefined)
        components.pop();  // a third field left empty
      if (components.length < 2 || components.length > 3)
        throw badInput("combine", "component", `must be given 2 or 3 times, not ${components.length}`);
      const c = components.map((v, i) => {
        const a = arg("combine", `component${i + 1}`, v, true);
        if (a === undefined) throw badInput("combine", `component${i + 1}`, "is required");
        return a;
      });
      return run("combine", "combine", [c[0], c[1], c[2], o.kcvOnly ? 1 : 0]);
    },
    encrypt(data, o) {
      o = opts("encrypt", o);
      return run("encrypt", "encrypt", [arg("encrypt", "key", o.key, true), arg("encrypt", "iv", o.iv, true), arg("encrypt", "data", data, true)]);
    },
    decrypt(data, o) {
      o = opts("decrypt", o);
      return run("decrypt", "decrypt", [arg("decrypt", "key", o.key, true), arg("decrypt", "iv", o.iv, true), arg("decrypt", "data", data, true)]);
    },
    pin: Object.freeze({
      make(o) {
        o = opts("pin.make", o);
        const format = int("pin.make", "format", o.format);
        const r = random("pin.make", "fill", drawsFill(format, o.fill));
        return run("pin.make", "pin_make", [format, arg("pin.make", "pin", o.pin),
          arg("pin.make", "pan", o.pan), arg("pin.make", "key", o.key, true), arg("pin.make", "fill", o.fill), r, r.length]);
      },
      read(block, o) {
        o = opts("pin.read", o);
        return run("pin.read", "pin_read", [int("pin.read", "format", o.format), arg("pin.read", "pan", o.pan),
          arg("pin.read", "key", o.key, true), arg("pin.read", "block", block, true)]);
      },
      // --format 0 by default; --to-format as --format by default.
      translate(block, o) {
        const op = "pin.translate";
        o = opts(op, o);
        const format = int(op, "format", o.format, 0), toFormat = int(op, "to-format", o.toFormat, format);
        const r = random(op, "fill", drawsFill(toFormat, o.fill));
        return run(op, "pin_translate", [arg(op, "key", o.key, true), arg(op, "to-key", o.toKey, true), arg(op, "pan", o.pan),
          format, toFormat, arg(op, "fill", o.fill), r, r.length, arg(op, "block", block, true)]);
      },
    }),
    kek: Object.freeze({
      wrap: (key, o) => run("kek.wrap", "kek_wrap", [arg("kek.wrap", "kek", opts("kek.wrap", o).kek, true), arg("kek.wrap", "key", key, true)]),
      unwrap: (wrapped, o) => run("kek.unwrap", "kek_unwrap", [arg("kek.unwrap", "kek", opts("kek.unwrap", o).kek, true),
        arg("kek.unwrap", "wrapped", wrapped, true)]),
    }),
    tr31: Object.freeze({
      unwrap: (block, o) => run("tr31.unwrap", "tr31_unwrap", [arg("tr31.unwrap", "kbpk", opts("tr31.unwrap", o).kbpk, true),
        arg("tr31.unwrap", "block", block)]),
      wrap(key, o) {
        o = opts("tr31.wrap", o);
        const r = random("tr31.wrap", "padding", o.padding === undefined || o.padding === null || o.padding === "");
        return run("tr31.wrap", "tr31_wrap", [arg("tr31.wrap", "kbpk", o.kbpk, true), arg("tr31.wrap", "header", o.header),
          arg("tr31.wrap", "padding", o.padding, true), arg("tr31.wrap", "key", key, true), r, r.length]);
      },
    }),
    cvv(o) {
      o = opts("cvv", o);
      return run("cvv", "cvv", [arg("cvv", "key", o.key, true), arg("cvv", "pan", o.pan), arg("cvv", "expiry", o.expiry),
        arg("cvv", "service-code", o.serviceCode)]);
    },
    pvv(o) {
      o = opts("pvv", o);
      return run("pvv", "pvv", [arg("pvv", "key", o.key, true), arg("pvv", "pan", o.pan), arg("pvv", "pin", o.pin), int("pvv", "pvki", o.pvki)]);
    },
    ibm3624: Object.freeze({
      offset(o) {
        o = opts("ibm3624.offset", o);
        const op = "ibm3624.offset";
        return run(op, "ibm3624_offset", [arg(op, "key", o.key, true), arg(op, "pin", o.pin), arg(op, "validation-data", o.validationData),
          arg(op, "decimalization", o.decimalization), arg(op, "pad", o.pad)]);
      },
      pin(o) {
        o = opts("ibm3624.pin", o);
        const op = "ibm3624.pin";
        return run(op, "ibm3624_pin", [arg(op, "key", o.key, true), arg(op, "offset", o.offset), arg(op, "validation-data", o.validationData),
          arg(op, "decimalization", o.decimalization), arg(op, "pad", o.pad)]);
      },
    }),
    emv: Object.freeze({
      cardKey(o) {
        o = opts("emv.cardKey", o);
        return run("emv.cardKey", "emv_card_key", [arg("emv.cardKey", "key", o.key, true), arg("emv.cardKey", "pan", o.pan),
          arg("emv.cardKey", "psn", o.psn), arg("emv.cardKey", "option", o.option)]);
      },
      sessionKey(o) {
        o = opts("emv.sessionKey", o);
        return run("emv.sessionKey", "emv_session_key", [arg("emv.sessionKey", "key", o.key, true), arg("emv.sessionKey", "r", o.r, true),
          arg("emv.sessionKey", "atc", o.atc, true)]);
      },
      // MAC algorithm 3, padding 2 by default.
      arqc(data, o) {
        o = opts("emv.arqc", o);
        return run("emv.arqc", "emv_arqc", [arg("emv.arqc", "key", o.key, true), int("emv.arqc", "padding", o.padding, 2),
          arg("emv.arqc", "data", data, true)]);
      },
      // Method 1 with --arc, method 2 with --csu [--proprietary].
      arpc(o) {
        o = opts("emv.arpc", o);
        const op = "emv.arpc";
        return run(op, "emv_arpc", [arg(op, "key", o.key, true), arg(op, "arqc", o.arqc, true), arg(op, "arc", o.arc, true),
          arg(op, "csu", o.csu, true), arg(op, "proprietary", o.proprietary, true)]);
      },
    }),
    mac(data, o) {
      o = opts("mac", o);
      return run("mac", "mac", [arg("mac", "key", o.key, true), int("mac", "algorithm", o.algorithm),
        int("mac", "padding", o.padding), int("mac", "length", o.length, 8), arg("mac", "data", data, true)]);
    },
    dukpt(o) {
      o = opts("dukpt", o);
      return run("dukpt", "dukpt", [arg("dukpt", "bdk", o.bdk, true), arg("dukpt", "ksn", o.ksn, true),
        arg("dukpt", "key-type", o.keyType ?? o["key-type"])]);
    },
  };

  return Object.freeze({
    [MEMORY]: x.memory,
    KEY_OK: KEY_RESULT.OK,
    KEY_WEAK: KEY_RESULT.WEAK,
    KEY_SEMIWEAK: KEY_RESULT.SEMIWEAK,
    desinit: (key) => setup("desinit", key, 8),
    des3init: (keys) => setup("des3init", keys, 24),
    ecbencode: (block) => ecb("ecbencode", block),
    ecbdecode: (block) => ecb("ecbdecode", block),
    ecb3encode: (block) => ecb("ecb3encode", block),
    ecb3decode: (block) => ecb("ecb3decode", block),
    cbcencode: (chain, block) => cbc("cbcencode", chain, block),
    cbcdecode: (chain, block) => cbc("cbcdecode", chain, block),
    cbc3encode: (chain, block) => cbc("cbc3encode", chain, block),
    cbc3decode: (chain, block) => cbc("cbc3decode", chain, block),
    ...recipes,
  });
}

