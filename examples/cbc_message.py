#!/usr/bin/env python3
"""Loads libtalvern by file name with ctypes and runs the FIPS 81 CBC example: "Now is the time for all "
under key 0123456789abcdef and IV 1234567890abcdef, one cbcencode/cbcdecode call per block.

    cbc_message.py LIBRARY      (for example build/release/libtalvern.so.1)
"""
import ctypes
import sys

KEY = bytes.fromhex("0123456789abcdef")
IV = bytes.fromhex("1234567890abcdef")
MESSAGE = b"Now is the time for all "  # three whole blocks: no padding in the published example
EXPECTED = bytes.fromhex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6")


def main(path):
    lib = ctypes.CDLL(path)
    block = ctypes.c_char * 8
    for name in ("cbcencode", "cbcdecode"):
        getattr(lib, name).argtypes = [ctypes.c_char_p, block, ctypes.c_char_p]
        getattr(lib, name).restype = ctypes.c_int32
    lib.desinit.argtypes = [ctypes.c_char_p]
    lib.desinit.restype = ctypes.c_int32

    if lib.desinit(KEY) != 0:
        sys.exit("the FIPS 81 key screened as weak")
    cipher, chain = b"", IV
    for i in range(0, len(MESSAGE), 8):
        out = block()
        lib.cbcencode(chain, out, MESSAGE[i:i + 8])
        chain = out.raw  # the cipher block just made chains the next
        cipher += chain
    plain, chain = b"", IV
    for i in range(0, len(cipher), 8):
        out = block()
        lib.cbcdecode(chain, out, cipher[i:i + 8])
        chain = cipher[i:i + 8]  # the cipher block just decrypted chains the next
        plain += out.raw

    print("ciphertext", cipher.hex())
    print("decrypted ", plain.decode())
    if cipher != EXPECTED or plain != MESSAGE:
        sys.exit("FAIL: does not match FIPS 81")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
