#!/usr/bin/env python3
"""Loads libtalvern by file name through the Python module bindings/python/talvern.py (ctypes) and runs
the FIPS 81 CBC example: "Now is the time for all " under key 0123456789abcdef and IV 1234567890abcdef,
one cbcencode/cbcdecode call per block.

    cbc_message.py LIBRARY      (for example build/release/libtalvern.so.1)
"""
import os
import sys

# The module beside this example in the source tree; a copy of talvern.py anywhere on sys.path serves too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "bindings", "python"))
import talvern  # noqa: E402

KEY = bytes.fromhex("0123456789abcdef")
IV = bytes.fromhex("1234567890abcdef")
MESSAGE = b"Now is the time for all "  # three whole blocks: no padding in the published example
EXPECTED = bytes.fromhex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6")


def main(path):
    des = talvern.load(path)

    if des.desinit(KEY) != talvern.KEY_OK:
        sys.exit("the FIPS 81 key screened as weak")
    cipher, chain = b"", IV
    for i in range(0, len(MESSAGE), 8):
        chain = des.cbcencode(chain, MESSAGE[i:i + 8])  # the cipher block just made chains the next
        cipher += chain
    plain, chain = b"", IV
    for i in range(0, len(cipher), 8):
        plain += des.cbcdecode(chain, cipher[i:i + 8])
        chain = cipher[i:i + 8]  # the cipher block just decrypted chains the next

    print("ciphertext", cipher.hex())
    print("decrypted ", plain.decode())
    if cipher != EXPECTED or plain != MESSAGE:
        sys.exit("FAIL: does not match FIPS 81")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
