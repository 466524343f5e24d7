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
// @recipes-types

/** Instantiates a module of its own (one key state); resolves to the operations and the recipes. */
export function load(): Promise<Talvern>;
