#!/usr/bin/env python3
"""ISO 9564-1 PIN block formats 0, 1 and 3 through the Python module bindings/python/talvern.py (ctypes):
built, encrypted under the double-length TDEA PIN key of the ANSI X9.24-1 Annex A test data, decrypted and
parsed; the recipes of pin_block.c, checked against the same values.

    pin_block.py LIBRARY      (for example build/release/libtalvern.so.1)

The fill of formats 1 and 3 comes from the caller's random source, new for every block:
    fill = "".join("0123456789ABCDEF"[secrets.randbelow(16)] for _ in range(14 - len(pin)))   # format 1
    fill = "".join("ABCDEF"[secrets.randbelow(6)] for _ in range(14 - len(pin)))             # format 3
This program uses a fixed fill so that its results are checkable.
"""
import os
import sys

# The module beside this example in the source tree; a copy of talvern.py anywhere on sys.path serves too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "bindings", "python"))
import talvern  # noqa: E402

PIN, PAN = "1234", "4012345678909"
PIN_KEY = bytes.fromhex("042666B49184CF5C68DE9628D0397B36")  # X9.24-1 Annex A, KSN FFFF9876543210E00001


def pan_field(pan):
    """Formats 0 and 3: 0000 and the 12 rightmost PAN digits without the check digit (the last one)."""
    return bytes.fromhex("0000" + pan[:-1][-12:].rjust(12, "0"))


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def build_pin_block(format, pin, pan, fill=""):
    """Control field, PIN length, PIN digits, fill (F in format 0; the caller's 14 - len(pin) digits in
    formats 1 and 3), XOR the account number field in formats 0 and 3."""
    block = bytes.fromhex(f"{format:X}{len(pin):X}{pin}{'F' * (14 - len(pin)) if format == 0 else fill}")
    return block if format == 1 else xor(block, pan_field(pan))


def parse_pin_block(format, block, pan):
    """The PIN, or None if the clear block is not one of that format for that PAN."""
    digits = (block if format == 1 else xor(block, pan_field(pan))).hex().upper()
    n = int(digits[1], 16)
    if digits[0] != f"{format:X}" or not 4 <= n <= 12 or not digits[2:2 + n].isdigit():
        return None
    fill = digits[2 + n:]
    if (format == 0 and fill != "F" * len(fill)) or (format == 3 and not all(d in "ABCDEF" for d in fill)):
        return None
    return digits[2:2 + n]


def main(path):
    des = talvern.load(path)
    des.des3init(PIN_KEY + PIN_KEY[:8])  # two-key TDEA: K1 K2 K1
    computed = "computed, checked against OpenSSL"
    cases = [(0, "", "041274EDCBA9876F", "1B9C1845EB993A7A", "ANSI X9.24-1 Annex A"),
             (1, "1A2B3C4D5E", "1412341A2B3C4D5E", "AA5039251713502F", computed),
             (3, "ABCDEFEDCB", "341274B9F9B9955B", "C938CD35F9949D03", computed)]
    failures = 0
    for format, fill, clear, encrypted, source in cases:
        block = build_pin_block(format, PIN, PAN, fill)
        cipher = des.ecb3encode(block)
        pin = parse_pin_block(format, des.ecb3decode(cipher), PAN)
        ok = block.hex().upper() == clear and cipher.hex().upper() == encrypted and pin == PIN
        failures += not ok
        print(f"format {format}: clear {block.hex().upper()} encrypted {cipher.hex().upper()} PIN {pin} "
              f"{'ok' if ok else 'MISMATCH'}  ({source})")
    wrong = parse_pin_block(0, build_pin_block(0, PIN, PAN), "4012345678919")
    failures += wrong is not None
    print(f"format 0 against PAN 4012345678919: {'rejected ok' if wrong is None else 'accepted MISMATCH'}")
    if failures:
        sys.exit(f"FAIL: {failures} checks")
    print("all checks ok")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
