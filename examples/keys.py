#!/usr/bin/env python3
"""Key check values, odd parity, two-key TDEA and a key from clear components, through the Python module
bindings/python/talvern.py (ctypes): the recipes of keys.c (tool/recipes/keys.c), checked against the same
values. A key or component of the wrong type or length raises ValueError naming it.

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


def check_key(name, key):
    if not isinstance(key, (bytes, bytearray)):
        raise ValueError(f"{name} must be bytes, not {type(key).__name__}")
    if len(key) not in (8, 16, 24):
        raise ValueError(f"{name} must be 8, 16 or 24 bytes (single DES, two- or three-key TDEA), not {len(key)}")


def install_key(des, key):
    """desinit for 8 bytes; des3init with K1 K2 K1 for 16 (two-key TDEA), K1 K2 K3 for 24. Returns the
    screening result."""
    check_key("key", key)
    key = bytes(key)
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


def is_single_des(key):
    """K1 = K2 (or, for 24 bytes, K2 = K3), parity bits aside: TDEA that is single DES."""
    same = lambda a, b: all((x ^ y) & 0xFE == 0 for x, y in zip(a, b))  # noqa: E731
    return len(key) >= 16 and (same(key[:8], key[8:16]) or (len(key) == 24 and same(key[8:16], key[16:])))


def key_from_components(des, components):
    """The XOR of 2 or 3 components of one length, with odd parity forced, and its screening: parity
    first, since screening reads all 64 bits of each key. Also the numbers (1, 2, 3) of the components
    that had a byte of even parity, a typing error the forced parity of the key would hide."""
    if not isinstance(components, (list, tuple)) or len(components) not in (2, 3):
        got = len(components) if isinstance(components, (list, tuple)) else type(components).__name__
        raise ValueError(f"components must be a list of 2 or 3, not {got}")  # never the bytes: key material
    for c in components:
        check_key("components", c)
    if len({len(c) for c in components}) != 1:
        raise ValueError(f"components must all have one length, not {[len(c) for c in components]}")
    even = [i for i, c in enumerate(components, 1) if not has_odd_parity(c)]
    key = force_odd_parity(reduce(lambda a, b: bytes(x ^ y for x, y in zip(a, b)), components))
    return key, SCREENING.get(install_key(des, key), "KEY_WEAK|KEY_SEMIWEAK"), even


def main(path):
    global failures
    des = talvern.load(path)
    h = bytes.fromhex

    print("-- key check values")
    cavp = "NIST CAVP TECBvarkey.rsp, COUNT = 0"
    check("KCV single", kcv(des, h("8001010101010101")), "95A8D7", cavp)
    check("KCV double", kcv(des, h("0123456789ABCDEFFEDCBA9876543210")), "08D7B4", COMPUTED)
    same = h("0123456789ABCDEF") * 2
    check("KCV double, K1 = K2", kcv(des, same), "D5D44F", "that of 0123456789ABCDEF: single DES")
    check("K1 = K2 is single DES", "yes" if is_single_des(same) else "no", "yes", "K1 = K2")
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
    key, screening, _ = key_from_components(des, entered)
    check("key", key, "0123456789ABCDEFFEDCBA9876543210", "XOR of the three")
    check("key KCV", kcv(des, key), "08D7B4", COMPUTED)
    check("key screening", screening, "KEY_OK", "des3init's result")
    two = [h("85F268F1134F52BCC8376D6EB99D049E"), h("85D02C979BE59E5237EAD6F7CEC8378F")]
    key, screening, _ = key_from_components(des, two)
    check("key of two", key, "0123456789ABCDEFFEDCBA9876543210", "parity forced")
    _, _, even = key_from_components(des, [two[0], two[1][:15] + b"\x8e"])
    check("component 2 parity", "even, reported" if even == [2] else "not reported", "even, reported",
          "a typing error shows before the XOR")
    key, screening, _ = key_from_components(des, [entered[0], entered[0]])
    check("key of equal two", key, "01010101010101010101010101010101", "XOR zero, parity forced")
    check("key screening", screening, "KEY_WEAK", "refuse the key")

    print("-- bad input")
    bad = [(lambda: kcv(des, h("0123456789ABCD")), "key"), (lambda: kcv(des, "0123456789ABCDEF"), "key"),
           (lambda: kcv(des, bytes(32)), "key"), (lambda: key_from_components(des, [entered[0]]), "components"),
           (lambda: key_from_components(des, entered * 2), "components"),
           (lambda: key_from_components(des, entered[0] + entered[1]), "components"),
           (lambda: key_from_components(des, [entered[0], entered[1][:8]]), "components"),
           (lambda: key_from_components(des, [entered[0], bytes(12)]), "components")]
    for call, name in bad:
        try:
            call()
            message = "accepted"
        except ValueError as e:
            message = str(e)
        if not message.startswith(name + " ") or "b'" in message or 'b"' in message or "bytes.fromhex" in message:
            failures += 1
            print(f"bad input: {message} MISMATCH (must name {name}, and no key bytes)")
    print(f"{len(bad)} bad inputs: each refused with ValueError naming its argument")

    if failures:
        sys.exit(f"FAIL: {failures} checks")
    print("all checks ok")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
