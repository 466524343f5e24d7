#!/usr/bin/env python3
"""ISO/IEC 9797-1 MAC algorithm 1 (CBC-MAC, ANSI X9.9) and algorithm 3 (the retail MAC, ANSI X9.19) with
padding methods 1, 2 and 3, through the Python module bindings/python/talvern.py (ctypes): the recipes of
cbc_mac.c and retail_mac.c (tool/recipes/mac.c), checked against the same values. Every argument is
checked before any block is computed: a wrong one raises ValueError naming it.

    mac.py LIBRARY      (for example build/release/libtalvern.so.1)

Algorithm 1 with single DES is no stronger than its 56-bit key. X9.19 MACs are usually sent truncated
to their leftmost 4 bytes; this returns all 8.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "bindings", "python"))
import talvern  # noqa: E402

ZERO = bytes(8)


def pad(padding, message):
    """ISO/IEC 9797-1 padding: method 1, zero bytes to a whole block (an empty message is one zero block);
    method 2, one 80 byte then zero bytes, always; method 3, the block holding the message's length in
    bits (big-endian) first, then zero bytes to a whole block (none for an empty message)."""
    if padding == 1:
        return message + bytes(-len(message) % 8) if message else ZERO
    if padding == 2:
        return message + b"\x80" + bytes(-(len(message) + 1) % 8)
    return (8 * len(message)).to_bytes(8, "big") + message + bytes(-len(message) % 8)


def check_arguments(algorithm, padding, key, message):
    if algorithm not in (1, 3) or isinstance(algorithm, bool):
        raise ValueError(f"algorithm must be 1 (CBC-MAC, X9.9) or 3 (retail MAC, X9.19), not {algorithm!r}")
    if padding not in (1, 2, 3) or isinstance(padding, bool):
        raise ValueError(f"padding must be method 1, 2 or 3, not {padding!r}")
    if not isinstance(key, (bytes, bytearray)):
        raise ValueError(f"key must be bytes, not {type(key).__name__}")
    if algorithm == 1 and len(key) not in (8, 16, 24):
        raise ValueError(f"key must be 8, 16 or 24 bytes (single DES, two- or three-key TDEA), not {len(key)}")
    if algorithm == 3 and len(key) != 16:
        raise ValueError(f"key must be 16 bytes (K and K') for algorithm 3, not {len(key)}")
    if not isinstance(message, (bytes, bytearray)):
        raise ValueError(f"message must be bytes, not {type(message).__name__}")


def mac(des, algorithm, padding, key, message):
    """The 8-byte MAC. Algorithm 1: H_i = E_K(D_i ^ H_i-1) over every block, single DES for an 8-byte key,
    TDEA otherwise. Algorithm 3, key K K': the same under K, the last block then through D_K' and E_K,
    which is one TDEA CBC step under K K' K."""
    check_arguments(algorithm, padding, key, message)
    key = bytes(key)
    if len(key) == 8:
        des.desinit(key)
        step = last = des.cbcencode
    else:
        des.des3init(key[:16] + (key[16:] or key[:8]))  # key 1 = K for algorithm 3's single-DES steps
        step = des.cbcencode if algorithm == 3 else des.cbc3encode
        last = des.cbc3encode
    data = pad(padding, bytes(message))
    chain = ZERO
    for i in range(0, len(data) - 8, 8):
        chain = step(chain, data[i:i + 8])
    return last(chain, data[-8:])


COMPUTED = "computed, checked against OpenSSL"
K1, K2 = bytes.fromhex("0123456789ABCDEF"), bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
ALL, IT = b"Now is the time for all ", b"Now is the time for it"
CASES = [
    (1, 1, K1, ALL, "70A30640CC76DD8B", "ISO/IEC 9797-1 Annex B, MAC algorithm 1"),
    (1, 1, K1, IT, "E45B3AD2B7CC0856", COMPUTED),
    (1, 2, K1, ALL, "10E1F0F108341B6D", COMPUTED),
    (1, 2, K1, IT, "A924C72136149211", COMPUTED),
    (1, 3, K1, ALL, "2C58FB8FF12AAEAC", COMPUTED),
    (1, 3, K1, IT, "B1ECD6FC8B37C392", COMPUTED),
    (1, 1, K2, ALL, "93462A6DB9B4A4D1", COMPUTED),
    (3, 1, K2, ALL, "A1C72E74EA3FA9B6", "ISO/IEC 9797-1 Annex B, MAC algorithm 3"),
    (3, 1, K2, IT, "2E2B1428CC78254F", "ISO/IEC 9797-1 Annex B, MAC algorithm 3"),
    (3, 1, K2, b"Now i", "A7623759476389BA", COMPUTED),
    (3, 2, K2, ALL, "E9086230CA3BE796", COMPUTED),
    (3, 2, K2, IT, "5A692CE64F404145", COMPUTED),
    (3, 3, K2, ALL, "AB059463D7A7D170", COMPUTED),
    (3, 3, K2, IT, "C59F7EED328DDD69", COMPUTED),
    (3, 3, K2, b"", "08D7B4FB629D0885", COMPUTED),
]

# Arguments mac must refuse, and the argument its ValueError names.
BAD_INPUTS = [
    ((2, 1, K1, ALL), "algorithm"), ((0, 1, K1, ALL), "algorithm"), (("1", 1, K1, ALL), "algorithm"),
    ((1, 0, K1, ALL), "padding"), ((3, 4, K2, ALL), "padding"),
    ((3, 1, K1, ALL), "key"), ((3, 1, K2 + K1, ALL), "key"), ((1, 1, K1[:7], ALL), "key"), ((1, 1, "0123456789ABCDEF", ALL), "key"),
    ((1, 1, K1, "Now is the time"), "message"),
]


def main(path):
    des = talvern.load(path)
    failures = 0
    for algorithm, padding, key, message, expected, source in CASES:
        got = mac(des, algorithm, padding, key, message).hex().upper()
        ok = got == expected
        failures += not ok
        print(f"algorithm {algorithm}, padding {padding}, {len(key)}-byte key: MAC {got} {'ok' if ok else 'MISMATCH'} "
              f"{message.decode()!r}  ({source})")
    for arguments, name in BAD_INPUTS:
        try:
            mac(des, *arguments)
            message = "accepted"
        except ValueError as e:
            message = str(e)
        if not message.startswith(name + " "):
            failures += 1
            print(f"bad input {arguments!r}: {message} MISMATCH (must name {name})")
    print(f"{len(BAD_INPUTS)} bad inputs: each refused with ValueError naming its argument")
    if failures:
        sys.exit(f"FAIL: {failures} checks")
    print("all checks ok")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
