#!/usr/bin/env python3
"""Key check values, odd parity, two-key TDEA and a key from clear components, through the Python module
bindings/python/talvern.py (ctypes): the recipes of keys.c, checked against the same values.

    keys.py LIBRARY      (for example build/release/libtalvern.so.1)

Each KCV and each encryption sets its own key first (desinit or des3init, which both replace key 1); a
threaded program holds one lock of its own from that call to the block.
"""
import os
import sys
from functools import reduce

# The module beside this example in the source tree; a copy of talvern.py anywhere on sys.path serves too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "bindings", "python"))
import talvern  # noqa: E402

COMPUTED = "computed, checked against OpenSSL"
SCREENING = {talvern.KEY_OK: "KEY_OK", talvern.KEY_WEAK: "KEY_WEAK", talvern.KEY_SEMIWEAK: "KEY_SEMIWEAK"}
failures = 0


def check(label, got, expected, source):
    """Prints the result beside its source; counts a mismatch."""
    global failures
    got = got.hex().upper() if isinstance(got, bytes) else got
    failures += got != expected
    print(f"{label:<25}{got} {'ok' if got == expected else 'MISMATCH'}  ({source})")
    if got != expected:
        print(f"{'  expected':<25}{expected}")


def install_key(des, key):
    """desinit for 8 bytes; des3init with K1 K2 K1 for 16 (two-key TDEA), K1 K2 K3 for 24. Returns the
    screening result."""
    if len(key) == 8:
        return des.desinit(key)
    return des.des3init(key + key[:8] if len(key) == 16 else key)


def kcv(des, key):
    """The leading 3 bytes of the encryption of the zero block: single DES for 8 bytes, TDEA otherwise."""
    install_key(des, key)
    zero = bytes(8)
    return (des.ecbencode(zero) if len(key) == 8 else des.ecb3encode(zero))[:3]


def has_odd_parity(key):
    """FIPS 46-3: the low bit of each byte makes its count of set bits odd."""
    return all(bin(b).count("1") % 2 == 1 for b in key)


def force_odd_parity(key):
    return bytes(b ^ (bin(b).count("1") % 2 == 0) for b in key)


def key_from_components(des, components):
    """The XOR of the components with odd parity forced, and its screening: parity first, since screening
    reads all 64 bits of each key."""
    key = force_odd_parity(reduce(lambda a, b: bytes(x ^ y for x, y in zip(a, b)), components))
    return key, SCREENING.get(install_key(des, key), "KEY_WEAK|KEY_SEMIWEAK")


def main(path):
    des = talvern.load(path)
    h = bytes.fromhex

    print("-- key check values")
    cavp = "NIST CAVP TECBvarkey.rsp, COUNT = 0"
    check("KCV single", kcv(des, h("8001010101010101")), "95A8D7", cavp)
    check("KCV double", kcv(des, h("0123456789ABCDEFFEDCBA9876543210")), "08D7B4", COMPUTED)
    check("KCV triple", kcv(des, h("8001010101010101") * 3), "95A8D7", cavp + ", K1 = K2 = K3")
    check("KCV triple", kcv(des, h("0123456789ABCDEF23456789ABCDEF01456789ABCDEF0123")), "4EBA73", COMPUTED)

    print("-- two-key TDEA")
    install_key(des, h("AD192FD064B5579E7A4FB3C8F794F22A"))
    check("two-key encrypt", des.ecb3encode(h("13BAD542F3652D67")), "908E543CF2CB254F",
          "NIST CAVP TECBMMT2.rsp, [ENCRYPT] COUNT = 0")

    print("-- parity")
    key = h("0022446688AACCEE")
    check("0022446688AACCEE odd", "yes" if has_odd_parity(key) else "no", "no", "every byte even")
    check("its KCV", kcv(des, key), "D5D44F", "that of 0123456789ABCDEF")
    check("odd parity forced", force_odd_parity(key), "0123456789ABCDEF", "FIPS 46-3: bit 8 of each byte")
    check("screen 0000000000000000", SCREENING[des.desinit(bytes(8))], "KEY_OK", "parity bits clear")
    check("screen 0101010101010101", SCREENING[des.desinit(force_odd_parity(bytes(8)))], "KEY_WEAK",
          "the same key, odd parity")

    print("-- a key from clear components")
    entered = [h("AE8F250E9707BF46D04FAE2085FE8C4F"), h("AEAD4A7A9D4AB03DD9B68F1CEC0EB685"),
             h("01012A1383E6C294F7259BA41FA408DA")]
    for i, (comp, expected) in enumerate(zip(entered, ["24D68F", "16DA0B", "500254"]), 1):
        check(f"component {i} KCV", kcv(des, comp), expected, COMPUTED)
    key, screening = key_from_components(des, entered)
    check("key", key, "0123456789ABCDEFFEDCBA9876543210", "XOR of the three")
    check("key KCV", kcv(des, key), "08D7B4", COMPUTED)
    check("key screening", screening, "KEY_OK", "des3init's result")
    key, screening = key_from_components(des, [h("85F268F1134F52BCC8376D6EB99D049E"),
                                               h("85D02C979BE59E5237EAD6F7CEC8378F")])
    check("key of two", key, "0123456789ABCDEFFEDCBA9876543210", "parity forced")
    key, screening = key_from_components(des, [entered[0], entered[0]])
    check("key of equal two", key, "01010101010101010101010101010101", "XOR zero, parity forced")
    check("key screening", screening, "KEY_WEAK", "refuse the key")

    if failures:
        sys.exit(f"FAIL: {failures} checks")
    print("all checks ok")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
