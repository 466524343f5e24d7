#!/usr/bin/env python3
"""ISO 9564-1 PIN block formats 0, 1, 2 and 3 through the Python module bindings/python/talvern.py (ctypes):
built, encrypted under the double-length TDEA PIN key of the ANSI X9.24-1 Annex A test data, decrypted and
parsed; the recipes of pin_block.c (tool/recipes/pin.c), checked against the same values. Every argument
is checked before anything is built: a wrong one raises ValueError naming it.

    pin_block.py LIBRARY      (for example build/release/libtalvern.so.1)

The fill of formats 1 and 3 comes from the caller's random source, new for every block:
    fill = "".join("0123456789ABCDEF"[secrets.randbelow(16)] for _ in range(14 - len(pin)))   # format 1
    fill = "".join("ABCDEF"[secrets.randbelow(6)] for _ in range(14 - len(pin)))             # format 3
This program uses a fixed fill so that its results are checkable.

What parsing proves of the PAN: a block parsed with another PAN is caught only where the difference
reaches the fill; a PAN differing over the PIN digits gives a wrong PIN that passes.
"""
import os
import sys

# The module beside this example in the source tree; a copy of talvern.py anywhere on sys.path serves too.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "bindings", "python"))
import talvern  # noqa: E402

PIN, PAN = "1234", "4012345678909"
PIN_KEY = bytes.fromhex("042666B49184CF5C68DE9628D0397B36")  # X9.24-1 Annex A, KSN FFFF9876543210E00001
HEX = "0123456789ABCDEFabcdef"


def _digits(name, value, low, high):
    """The reason never repeats the value: a PIN (or a PAN) must not reach a log through an error."""
    if not isinstance(value, str):
        raise ValueError(f"{name} must be {low} to {high} decimal digits, not {type(value).__name__}")
    for i, c in enumerate(value, 1):
        if c not in "0123456789":  # str.isdigit() alone accepts other scripts' digits
            raise ValueError(f"{name} must be decimal digits: character {i} is not one")
    if not low <= len(value) <= high:
        raise ValueError(f"{name} must be {low} to {high} decimal digits, not {len(value)}")


def check_arguments(format, pin, pan, fill):
    """ValueError naming the first wrong argument: format 0 to 3; a PIN of 4 to 12 digits; for formats 0
    and 3 a PAN of 13 to 19 digits, for 1 and 2 none; for formats 1 and 3 a fill of 14 - len(pin) hex
    digits (format 3: A to F), for 0 and 2 none."""
    if not isinstance(format, int) or isinstance(format, bool) or format not in (0, 1, 2, 3):
        raise ValueError(f"format must be 0, 1, 2 or 3 (ISO 9564-1), not {format!r}")
    _digits("pin", pin, 4, 12)
    if format in (0, 3):
        _digits("pan", pan, 13, 19)
    elif pan is not None:
        raise ValueError(f"pan is not part of a format {format} block: give none")
    if format in (1, 3):
        allowed = "ABCDEFabcdef" if format == 3 else HEX
        if not isinstance(fill, str) or any(d not in allowed for d in fill):
            raise ValueError(f"fill must be {'hex digits A to F' if format == 3 else 'hex digits'}, not {fill!r}")
        if len(fill) != 14 - len(pin):
            raise ValueError(f"fill must be {14 - len(pin)} hex digits (14 less the PIN's {len(pin)}), not {len(fill)}")
    elif fill:
        raise ValueError(f"fill is not taken by format {format} (its fill is F): give none")


def pan_field(pan):
    """Formats 0 and 3: 0000 and the 12 rightmost PAN digits without the check digit (the last one)."""
    return bytes.fromhex("0000" + pan[:-1][-12:])


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def build_pin_block(format, pin, pan=None, fill=None):
    """Control field, PIN length, PIN digits, fill (F in formats 0 and 2; the caller's 14 - len(pin)
    digits in formats 1 and 3), XOR the account number field in formats 0 and 3."""
    check_arguments(format, pin, pan, fill)
    block = bytes.fromhex(f"{format:X}{len(pin):X}{pin}{fill if format in (1, 3) else 'F' * (14 - len(pin))}")
    return xor(block, pan_field(pan)) if format in (0, 3) else block


def parse_pin_block(format, block, pan=None):
    """The PIN, or None if the clear block is not one of that format for that PAN (see the module's note:
    only a PAN differing over the fill is caught)."""
    check_arguments(format, "0000", pan, "A" * 10 if format in (1, 3) else None)
    if not isinstance(block, (bytes, bytearray)) or len(block) != 8:
        raise ValueError("block must be 8 bytes")
    digits = (xor(block, pan_field(pan)) if format in (0, 3) else bytes(block)).hex().upper()
    n = int(digits[1], 16)
    if digits[0] != f"{format:X}" or not 4 <= n <= 12 or not digits[2:2 + n].isdigit():
        return None
    fill = digits[2 + n:]
    if (format in (0, 2) and fill != "F" * len(fill)) or (format == 3 and not all(d in "ABCDEF" for d in fill)):
        return None
    return digits[2:2 + n]


# Arguments build_pin_block must refuse, and the argument its ValueError names (which never repeats the
# PIN or the PAN given).
BAD_INPUTS = [
    ((0, "123", PAN, None), "pin"), ((0, "1234567890123", PAN, None), "pin"),
    ((0, "1234567890123456", PAN, None), "pin"), ((0, "12AB", PAN, None), "pin"), ((0, "", PAN, None), "pin"),
    ((1, "\u0661\u0662\u0663\u0664", None, "1A2B3C4D5E"), "pin"),  # Arabic-Indic digits: str.isdigit() alone accepts them
    ((0, PIN, "401234567890", None), "pan"), ((0, PIN, "40123456789012345678", None), "pan"),
    ((3, PIN, "40123456789O9", "ABCDEFEDCB"), "pan"), ((0, PIN, None, None), "pan"), ((1, PIN, PAN, "1A2B3C4D5E"), "pan"),
    ((0, "1234 ", PAN, None), "pin"), ((2, 1234, None, None), "pin"),
    ((4, PIN, PAN, None), "format"), ((-1, PIN, PAN, None), "format"), (("0", PIN, PAN, None), "format"),
    ((1.0, PIN, None, "1A2B3C4D5E"), "format"),
    ((1, PIN, None, "1A2B3C4D5"), "fill"), ((1, PIN, None, "1A2B3C4D5E6"), "fill"), ((1, PIN, None, "1A2B3C4D5G"), "fill"),
    ((1, PIN, None, None), "fill"), ((3, PIN, PAN, "ABCDE9EDCB"), "fill"), ((0, PIN, PAN, "FFFFFFFFFF"), "fill"),
]


def main(path):
    des = talvern.load(path)
    des.des3init(PIN_KEY + PIN_KEY[:8])  # two-key TDEA: K1 K2 K1
    computed = "computed, checked against OpenSSL"
    cases = [(0, PAN, None, "041274EDCBA9876F", "1B9C1845EB993A7A", "ANSI X9.24-1 Annex A"),
             (1, None, "1A2B3C4D5E", "1412341A2B3C4D5E", "AA5039251713502F", computed),
             (2, None, None, "241234FFFFFFFFFF", "1650E0DB09D19854", computed),
             (3, PAN, "ABCDEFEDCB", "341274B9F9B9955B", "C938CD35F9949D03", computed)]
    failures = 0
    for format, pan, fill, clear, encrypted, source in cases:
        block = build_pin_block(format, PIN, pan, fill)
        cipher = des.ecb3encode(block)
        pin = parse_pin_block(format, des.ecb3decode(cipher), pan)
        ok = block.hex().upper() == clear and cipher.hex().upper() == encrypted and pin == PIN
        failures += not ok
        print(f"format {format}: clear {block.hex().upper()} encrypted {cipher.hex().upper()} PIN {pin} "
              f"{'ok' if ok else 'MISMATCH'}  ({source})")
    block = build_pin_block(0, PIN, PAN)
    for pan, expected, why in (("4012345678919", None, "over the fill: caught"),
                               ("4112345678909", "1235", "over the PIN: a wrong PIN that passes")):
        got = parse_pin_block(0, block, pan)
        failures += got != expected
        print(f"format 0 against PAN {pan}: {got or 'rejected'} {'ok' if got == expected else 'MISMATCH'}  ({why})")
    for arguments, name in BAD_INPUTS:
        try:
            build_pin_block(*arguments)
            message = "accepted"
        except ValueError as e:
            message = str(e)
        ok = message.startswith(name + " ")
        pin = arguments[1]
        if isinstance(pin, str) and len(pin) >= 4 and pin.strip() in message:
            ok = False
            message += " (repeats the PIN)"
        failures += not ok
        if not ok:
            print(f"bad input {arguments!r}: {message} MISMATCH (must name {name})")
    print(f"{len(BAD_INPUTS)} bad inputs: each refused with ValueError naming its argument")
    if failures:
        sys.exit(f"FAIL: {failures} checks")
    print("all checks ok")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
