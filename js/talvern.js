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

function hexOf(bytes) {
  let text = "";
  for (const b of bytes) text += b.toString(16).padStart(2, "0");
  return text.toUpperCase();
}

// A recipe's hex argument: text as people type it (either case, spaces allowed; the recipe checks it) or
// bytes, written as hex for the recipe to read as it reads the tool's.
function hexArgument(operation, name, value) {
  if (value instanceof Uint8Array) return hexOf(value);
  if (typeof value === "string") return value;
  throw new TypeError(`${operation}: ${name} must be hex text or a Uint8Array, not ${value === null ? "null" : typeof value}`);
}

function textArgument(operation, name, value) {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isInteger(value)) return String(value);
  throw new TypeError(`${operation}: ${name} must be a string, not ${value === null ? "null" : typeof value}`);
}

/** Instantiates a module of its own: one key state. Resolves to the operations and the recipes. */
export async function load() {
  if (moduleBytes === null) moduleBytes = decodeBase64(wasm);
  const { instance } = await WebAssembly.instantiate(moduleBytes, {});
  const x = instance.exports;
  const memory = () => new Uint8Array(x.memory.buffer);
  const area = x.area();
  const areaSize = x.area_size();
  const stackEnd = x.stack_end();
  // Where the block operations' arguments go: the start of the area.
  const KEYS = area, CHAIN = area + 24, IN = area + 32, OUT = area + 40;

  // Zeroes what a call left in the module's memory: the area, the key state (re-keyed with zeros) and
  // the stack, which no call holds between calls.
  function wipe() {
    x.wipe();
    memory().fill(0, 0, stackEnd);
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

  // --- the recipes: each takes its arguments as the tool's options, returns the tool's result ---
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  function cString(m, at) {
    let end = at;
    while (m[end] !== 0) end++;
    return decoder.decode(m.subarray(at, end));
  }

  // Runs one recipe entry of the module: each argument, a string or a number, becomes a NUL-terminated
  // string in the area (0 for one left out) or an integer; the entry writes its result as text lines at
  // the end of the area. Everything the call left in memory is wiped before this returns or throws.
  const RESULT_SIZE = 4096;
  function run(operation, entry, args, names) {
    const m = memory();
    const result = area + areaSize - RESULT_SIZE;
    let at = area;
    const pointers = args.map((value) => {
      if (value === undefined || value === null) return 0;
      if (typeof value === "number") return value;
      const bytes = encoder.encode(value);
      if (bytes.includes(0)) throw badInput(operation, "text", "must not hold a NUL character");
      if (at + bytes.length + 1 > result) throw badInput(operation, "data", "is too long for the page's memory");
      const p = at;
      m.set(bytes, p);
      m[p + bytes.length] = 0;
      at += bytes.length + 1;
      return p;
    });
    try {
      const status = x[entry](...pointers, result, RESULT_SIZE);
      if (status === 0) return cString(m, result).split("\n");
      const argument = cString(m, x.error_argument());
      const option = (names && names[argument]) || argument.replace(/_/g, "-");
      const reason = cString(m, x.error_reason());
      if (status === 1) throw new CheckFailed(operation, option, reason);
      throw badInput(operation, option, reason);
    } finally {
      wipe();
    }
  }

  function options(operation, value) {
    if (value === undefined) return {};
    if (value === null || typeof value !== "object") throw new TypeError(`${operation}: options must be an object`);
    return value;
  }

  const hex = (operation, name, value) => (value === undefined ? undefined : hexArgument(operation, name, value));
  const text = (operation, name, value) => (value === undefined ? undefined : textArgument(operation, name, value));
  const required = (operation, name, value) => {
    if (value === undefined || value === null) throw badInput(operation, name, "is required");
    return value;
  };
  const recipes = makeRecipes({ run, options, hex, text, required, badInput });

  return Object.freeze({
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

// @recipes
function makeRecipes() {
  return {};
}
