#!/usr/bin/python3
"""The cases the COBOL test program runs, one line each, from the published examples and every record of
the CAVP files (read as the Python test reads them): the COBOL program makes the calls and compares.

    flatten.py DATA-DIR OUT-FILE

A line: KIND DIRECTION MODE GROUP SCREENING KEYS IV INPUT OUTPUT LABEL, separated by one space.
KIND S (single DES: desinit, then ecb/cbc encode or decode) or T (TDEA: des3init, then the 3 operations);
DIRECTION E or D; MODE B (ECB), C (CBC) or N (key set-up only); GROUP X (examples) or C (CAVP);
SCREENING the result desinit or des3init must return; KEYS 16 or 48 hex digits; IV, INPUT and OUTPUT hex
("-" for none; INPUT and OUTPUT one to ten blocks); LABEL the rest of the line, for failure messages.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
from test_talvern import CAVP_FILES, read_example, read_rsp  # noqa: E402

WEAK = bytes.fromhex("0101010101010101")  # the CAVP files' only weak key; none is semi-weak


def line(kind, encrypt, mode, group, screening, keys, iv, data, expected, label):
    fields = [kind, "E" if encrypt else "D", mode, group, str(screening), keys.hex(),
              iv.hex() or "-", data.hex() or "-", expected.hex() or "-", label]
    return " ".join(fields) + "\n"


def main(data_dir, out):
    lines = []
    key = bytes.fromhex("0123456789abcdef")
    iv = bytes.fromhex("1234567890abcdef")
    plain = bytes.fromhex("4e6f772069732074 68652074696d6520 666f7220616c6c20")
    ecb = bytes.fromhex("3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53")
    cbc = bytes.fromhex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6")
    # FIPS 81, single DES and TDEA with three equal keys (which is single DES).
    for kind, keys in (("S", key), ("T", key * 3)):
        for mode, chain, cipher, name in (("B", b"", ecb, "ECB"), ("C", iv, cbc, "CBC")):
            lines.append(line(kind, True, mode, "X", 0, keys, chain, plain, cipher, f"FIPS 81 {name} encrypt"))
            lines.append(line(kind, False, mode, "X", 0, keys, chain, cipher, plain, f"FIPS 81 {name} decrypt"))
    # SP 800-67: "The qufck brown fox jump".
    keys = bytes.fromhex("0123456789abcdef 23456789abcdef01 456789abcdef0123")
    p = bytes.fromhex("5468652071756663 6b2062726f776e20 666f78206a756d70")
    c = bytes.fromhex("a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900")
    lines.append(line("T", True, "B", "X", 0, keys, b"", p, c, "SP 800-67 encrypt"))
    lines.append(line("T", False, "B", "X", 0, keys, b"", c, p, "SP 800-67 decrypt"))
    # NIST's TDES examples with intermediate values: every case of both files.
    for name in ("TDES_ECB.txt", "TDES_CBC.txt"):
        for case in read_example(os.path.join(data_dir, "examples", name)):
            cbc_case = case["title"].startswith("CBC")
            encrypt = "Encryption" in case["title"]
            data, expected = (case["Plaintext"], case["Ciphertext"]) if encrypt else (case["Ciphertext"], case["Plaintext"])
            lines.append(line("T", encrypt, "C" if cbc_case else "B", "X", 0, case["Key1"] + case["Key2"] + case["Key3"],
                              case["IV"] if cbc_case else b"", data, expected, f"{name}: {case['title']}"))
    # Screening: the results are bits, des3init ORs them; the parity bits count.
    for kind, keys, screening, label in (("S", "e0e0e0e0f1f1f1f1", 1, "a weak key"),
                                         ("S", "1fe01fe00ef10ef1", 2, "a semi-weak key"),
                                         ("S", "0000000000000000", 0, "0000000000000000"),
                                         ("T", "0123456789abcdef e0e0e0e0f1f1f1f1 1fe01fe00ef10ef1", 3,
                                          "a weak and a semi-weak key")):
        lines.append(line(kind, True, "N", "X", screening, bytes.fromhex(keys), b"", b"", b"", f"screening of {label}"))
    # Every CAVP record: through single DES when its three keys are one, and through TDEA.
    for name in CAVP_FILES:
        for r in read_rsp(os.path.join(data_dir, "cavp", name)):
            k1, k2, k3 = r["key1"], r["key2"], r["key3"]
            mode = "C" if r["iv"] else "B"
            label = f"{name} {'ENCRYPT' if r['encrypt'] else 'DECRYPT'} COUNT {r['count']}"
            if k1 == k2 == k3:
                lines.append(line("S", r["encrypt"], mode, "C", int(k1 == WEAK), k1, r["iv"], r["input"], r["output"],
                                  label + " (single DES)"))
            screening = int(k1 == WEAK) | int(k2 == WEAK) | int(k3 == WEAK)
            lines.append(line("T", r["encrypt"], mode, "C", screening, k1 + k2 + k3, r["iv"], r["input"], r["output"],
                              label + " (TDEA)"))
    with open(out, "w", encoding="ascii") as f:
        f.writelines(lines)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
