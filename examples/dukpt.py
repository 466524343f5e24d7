#!/usr/bin/env python3
"""ANSI X9.24-1 (2009) DUKPT with TDEA, the host's side, through the Python module
bindings/python/talvern.py (ctypes): the initial key (IPEK) from the BDK and the KSN, a transaction's PIN,
MAC and data keys, and a PIN block under the PIN key; the recipes of dukpt.c (tool/recipes/dukpt.c),
checked against the test data of X9.24-1 Annex A. Every argument is checked before any key is derived: a
wrong one raises ValueError naming it.

    dukpt.py LIBRARY      (for example build/release/libtalvern.so.1)

Counter rules: a PIN pad never sends counter 0 (that is the IPEK itself) nor a counter with more than
10 of its 21 bits set (it skips them), so the host derivation refuses both.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "bindings", "python"))
import talvern  # noqa: E402

from pin_block import build_pin_block  # noqa: E402  (beside this script)

MASK = bytes.fromhex("C0C0C0C000000000")
VARIANTS = {  # X9.24-1:2009, the same mask in both halves of the transaction key
    "pin": bytes.fromhex("00000000000000FF"),
    "mac request": bytes.fromhex("000000000000FF00"),
    "mac response": bytes.fromhex("00000000FF000000"),
    "data request": bytes.fromhex("0000000000FF0000"),
    "data response": bytes.fromhex("000000FF00000000"),
}


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def counter_of(ksn):
    return int.from_bytes(ksn[7:], "big") & 0x1FFFFF


def _size(value):
    return len(value) if isinstance(value, (bytes, bytearray)) else type(value).__name__


def check_arguments(bdk, ksn, which):
    if not isinstance(bdk, (bytes, bytearray)) or len(bdk) != 16:
        raise ValueError(f"bdk must be 16 bytes (a double-length TDEA key), not {_size(bdk)}")
    if not isinstance(ksn, (bytes, bytearray)) or len(ksn) != 10:
        raise ValueError(f"ksn must be 10 bytes, not {_size(ksn)}")
    if which != "ipek" and (not isinstance(which, str) or which not in VARIANTS):
        raise ValueError(f"which must be 'ipek' or one of {', '.join(map(repr, VARIANTS))}, not {which!r}")
    counter = counter_of(ksn)
    if which != "ipek" and counter == 0:
        raise ValueError("ksn has counter 0, which is the initial key's: a PIN pad's first transaction is counter 1")
    if which != "ipek" and bin(counter).count("1") > 10:
        raise ValueError(f"ksn has counter {counter:06X} with {bin(counter).count('1')} bits set: a PIN pad skips "
                         "every counter with more than 10")


def tdea(des, key16):
    des.des3init(key16 + key16[:8])  # two-key TDEA, K K' K


def ipek(des, bdk, ksn):
    """The 64 leftmost KSN bits with the counter cleared, TDEA-encrypted under the BDK (left half) and under
    the BDK XOR C0C0C0C000000000 C0C0C0C000000000 (right half)."""
    serial = ksn[:7] + bytes([ksn[7] & 0xE0])
    tdea(des, bdk)
    left = des.ecb3encode(serial)
    tdea(des, xor(bdk, MASK + MASK))
    return left + des.ecb3encode(serial)


def generate(des, key, data):
    """The non-reversible key generation process: both halves single DES under a left half, the right
    half of the register (or of the register XOR C0C0C0C000000000 C0C0C0C000000000) as CBC chaining."""
    des.desinit(key[:8])
    right = xor(des.cbcencode(key[8:], data), key[8:])
    masked = xor(key, MASK + MASK)
    des.desinit(masked[:8])
    return xor(des.cbcencode(masked[8:], data), masked[8:]) + right


def derive(des, bdk, ksn, which):
    """A transaction's key: from the IPEK, the key generation process once for each counter bit set, from
    the highest down, into the 64 rightmost KSN bits with the counter cleared; then the variant, and for a
    data key each half TDEA-encrypted under the variant itself."""
    check_arguments(bdk, ksn, which)
    bdk, ksn = bytes(bdk), bytes(ksn)
    key = ipek(des, bdk, ksn)
    if which == "ipek":
        return key
    register = int.from_bytes(ksn[2:], "big") & ~0x1FFFFF
    counter = counter_of(ksn)
    for bit in (1 << b for b in range(20, -1, -1)):
        if counter & bit:
            register |= bit
            key = generate(des, key, register.to_bytes(8, "big"))
    key = xor(key, VARIANTS[which] * 2)
    if which.startswith("data"):
        tdea(des, key)
        key = des.ecb3encode(key[:8]) + des.ecb3encode(key[8:])
    return key


BDK = bytes.fromhex("0123456789ABCDEFFEDCBA9876543210")
KSN = "FFFF9876543210E"
COMPUTED = "computed, checked against OpenSSL"
CASES = [
    ("00000", "ipek", "6AC292FAA1315B4D858AB3A3D7D5933A", None, "X9.24-1 Annex A"),
    ("00001", "pin", "042666B49184CF5C68DE9628D0397B36", "1B9C1845EB993A7A", "X9.24-1 Annex A"),
    ("00002", "pin", "C46551CEF9FD244FAA9AD834130D3B38", "10A01C8D02C69107", "X9.24-1 Annex A"),
    ("00003", "pin", "0DF3D9422ACA561A47676D07AD6BAD05", "18DC07B94797B466", "X9.24-1 Annex A (the PIN block)"),
    ("00001", "mac request", "042666B4918430A368DE9628D03984C9", None, COMPUTED),
    ("00001", "mac response", "042666B46E84CFA368DE96282F397BC9", None, COMPUTED),
    ("00001", "data request", "448D3F076D8304036A55A3D7E0055A78", None, COMPUTED),
    ("00001", "data response", "AD7BFC8B06AD3A08A560B4105CF8D9E5", None, COMPUTED),
]

# Arguments derive must refuse, and the argument its ValueError names.
BAD_INPUTS = [
    ((BDK[:8], bytes.fromhex(KSN + "00001"), "pin"), "bdk"),
    ((BDK.hex(), bytes.fromhex(KSN + "00001"), "pin"), "bdk"),
    ((BDK, bytes.fromhex(KSN + "00001")[:9], "pin"), "ksn"),
    ((BDK, bytes.fromhex(KSN + "00000"), "pin"), "ksn"),      # counter 0
    ((BDK, bytes.fromhex(KSN + "007FF"), "mac request"), "ksn"),  # 11 bits set
    ((BDK, bytes.fromhex("FFFF9876543210FFFFFF"), "pin"), "ksn"),  # 21 bits set
    ((BDK, bytes.fromhex(KSN + "00001"), "PIN"), "which"),
    ((BDK, bytes.fromhex(KSN + "00001"), ["pin"]), "which"),
]


def main(path):
    des = talvern.load(path)
    failures = 0
    for counter, which, expected, pin_block, source in CASES:
        ksn = bytes.fromhex(KSN + counter)
        key = derive(des, BDK, ksn, which)
        ok = key.hex().upper() == expected
        line = f"KSN {ksn.hex().upper()} {which:13} {key.hex().upper()}"
        if pin_block:
            tdea(des, key)
            cipher = des.ecb3encode(build_pin_block(0, "1234", "4012345678909")).hex().upper()
            ok &= cipher == pin_block
            line += f" PIN block {cipher}"
        failures += not ok
        print(f"{line} {'ok' if ok else 'MISMATCH'}  ({source})")
    for arguments, name in BAD_INPUTS:
        try:
            derive(des, *arguments)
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
