#!/usr/bin/env python3
"""Writes a seed corpus for fuzz/des_fuzzer from the NIST CAVP files: one 49-byte input per record.

    scripts/fuzz_seeds.py VECTORS_DIR OUT_DIR
"""
import os
import sys


def records(path):
    record, encrypt = {}, True
    for line in open(path):
        line = line.strip()
        if line in ("[ENCRYPT]", "[DECRYPT]"):
            encrypt = line == "[ENCRYPT]"
        elif " = " in line:
            field, value = line.split(" = ", 1)
            if field == "COUNT" and record:
                yield record
                record = {}
            record[field] = value
            record["encrypt"] = encrypt
    if record:
        yield record


def main(vectors, out):
    os.makedirs(out, exist_ok=True)
    cavp = os.path.join(vectors, "cavp")
    n = 0
    for name in sorted(os.listdir(cavp)):
        if not name.endswith(".rsp"):
            continue
        cbc = name.startswith("TCBC")
        for r in records(os.path.join(cavp, name)):
            keys = [r.get("KEYs") or r[f"KEY{i}"] for i in (1, 2, 3)]
            triple = len(set(keys)) > 1 or n % 2 == 1  # equal keys: both forms
            op = (0 if r["encrypt"] else 1) + (2 if cbc else 0) + (4 if triple else 0)
            data = r["PLAINTEXT" if r["encrypt"] else "CIPHERTEXT"][:16]
            seed = bytes([op | ((n % 3) << 4)]) + bytes.fromhex("".join(keys) + keys[0] + r.get("IV", "0" * 16) + data)
            with open(os.path.join(out, f"seed{n:05d}"), "wb") as f:
                f.write(seed)
            n += 1
    print(f"{n} seeds in {out}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
