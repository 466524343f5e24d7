// TALVERN: DES and three-key TDEA, one 8-byte block per call, and the payment recipes, as WebAssembly.

/** A check the recipe made did not hold (a PIN block's fill, a TR-31 block's MAC): the tool's status 1. */
export class CheckFailed extends Error {
  /** The tool's option for the argument that failed the check ("block", ...). */
  readonly argument: string;
}

/** Screening results of desinit/des3init (distinct bits; des3init returns the OR over its three keys). */
export type KeyResult = number;

/** Hex as people type it (either case, spaces allowed), or the bytes themselves. */
export type Hex = string | Uint8Array;

export interface Operations {
  readonly KEY_OK: 0;
  readonly KEY_WEAK: 1;
  readonly KEY_SEMIWEAK: 2;
  /** Installs an 8-byte key as the single-DES key (also TDEA key 1). RangeError unless 8 bytes. */
  desinit(key: Uint8Array): KeyResult;
  /** Installs the three TDEA keys, bytes 0-7, 8-15, 16-23. RangeError unless 24 bytes. */
  des3init(keys: Uint8Array): KeyResult;
  /** E(block) under the single key; every block argument must be 8 bytes (RangeError otherwise). */
  ecbencode(block: Uint8Array): Uint8Array;
  ecbdecode(block: Uint8Array): Uint8Array;
  /** E3(D2(E1(block))). */
  ecb3encode(block: Uint8Array): Uint8Array;
  ecb3decode(block: Uint8Array): Uint8Array;
  /** E(block XOR chain): one CBC step; the caller carries the chain (IV, then the last cipher block). */
  cbcencode(chain: Uint8Array, block: Uint8Array): Uint8Array;
  /** D(block) XOR chain. */
  cbcdecode(chain: Uint8Array, block: Uint8Array): Uint8Array;
  cbc3encode(chain: Uint8Array, block: Uint8Array): Uint8Array;
  cbc3decode(chain: Uint8Array, block: Uint8Array): Uint8Array;
}

/** What every recipe returns: the tool's --json object (command, result, its further fields) and the
 * warnings the tool prints on standard error (a TDEA key with K1 = K2, a weak key, ...). */
export interface Result {
  readonly command: string;
  /** The tool's first line: upper-case hex, or digits (a PIN, a CVV). */
  readonly result: string;
  readonly warnings: readonly string[];
  readonly [field: string]: unknown;
}

/** A small number (format, algorithm, padding, length, pvki): an integer or its decimal digits. */
export type Small = number | string;

/**
 * The recipes, named as the tool's commands (`talvern pin make` is `pin.make`, `emv card-key` is
 * `emv.cardKey`): positional arguments first, then the tool's options as an object, in camelCase
 * (`--key-type` is `keyType`). A wrong argument throws RangeError whose `argument` is the tool's option
 * (without dashes: "key", "to-key", "service-code"); a check that fails throws CheckFailed. Each recipe
 * replaces the key state (as in the native library) and wipes what it left in the module's memory.
 */
export interface Recipes {
  kcv(key: Hex, options?: { full?: boolean }): Result;
  readonly parity: { check(key: Hex): Result; fix(key: Hex): Result };
  combine(component1: Hex, component2: Hex, component3?: Hex | { kcvOnly?: boolean }, options?: { kcvOnly?: boolean }): Result;
  encrypt(data: Hex, options: { key: Hex; iv?: Hex }): Result;
  decrypt(data: Hex, options: { key: Hex; iv?: Hex }): Result;
  readonly pin: {
    /** Formats 1 and 3 draw their fill from crypto.getRandomValues unless `fill` is given. */
    make(options: { format: Small; pin: string; pan?: string; key?: Hex; fill?: string }): Result;
    read(block: Hex, options: { format: Small; pan?: string; key?: Hex }): Result;
    translate(block: Hex, options: { key: Hex; toKey: Hex; pan?: string; format?: Small; toFormat?: Small; fill?: string }): Result;
  };
  mac(data: Hex, options: { key: Hex; algorithm: Small; padding: Small; length?: Small }): Result;
  dukpt(options: { bdk: Hex; ksn: Hex; keyType: "ipek" | "pin" | "mac-request" | "mac-response" | "data-request" | "data-response" }): Result;
  readonly kek: { wrap(key: Hex, options: { kek: Hex }): Result; unwrap(wrapped: Hex, options: { kek: Hex }): Result };
  readonly tr31: {
    unwrap(block: string, options: { kbpk: Hex }): Result;
    /** header: the 16-character header (and optional blocks); its length field is filled in. padding:
     * the bytes after the key, to reproduce a block (random otherwise). */
    wrap(key: Hex, options: { kbpk: Hex; header: string; padding?: Hex }): Result;
  };
  cvv(options: { key: Hex; pan: string; expiry: string; serviceCode: string }): Result;
  pvv(options: { key: Hex; pan: string; pin: string; pvki: Small }): Result;
  readonly ibm3624: {
    offset(options: { key: Hex; pin: string; validationData: string; decimalization?: string; pad?: string }): Result;
    pin(options: { key: Hex; offset: string; validationData: string; decimalization?: string; pad?: string }): Result;
  };
  readonly emv: {
    cardKey(options: { key: Hex; pan: string; psn: string; option?: "a" | "b" }): Result;
    /** R (8 bytes), or atc (2 bytes) for R = ATC || 000000000000. */
    sessionKey(options: { key: Hex; r?: Hex; atc?: Hex }): Result;
    arqc(data: Hex, options: { key: Hex; padding?: Small }): Result;
    arpc(options: { key: Hex; arqc: Hex; arc?: Hex; csu?: Hex; proprietary?: Hex }): Result;
  };
}

/** The module's memory: WebAssembly.Memory where the program's types declare it (the DOM's), else what
 * it has, so that a program compiled with Node's types and lib "es2022" alone needs no WebAssembly namespace. */
export type ModuleMemory = typeof globalThis extends { WebAssembly: { Memory: { prototype: infer M } } } ? M
  : { readonly buffer: ArrayBuffer; grow(delta: number): number };

export type Talvern = Operations & Recipes & { readonly [MEMORY]: ModuleMemory };

/** The key of a loaded object's WebAssembly.Memory, for tests of what calls leave in it. */
export const MEMORY: unique symbol;

/** Instantiates a module of its own (one key state); resolves to the operations and the recipes. */
export function load(): Promise<Talvern>;
