#!/usr/bin/env python3
"""The talvern tool's payment commands (pin translate, kek, tr31, cvv, pvv, ibm3624, emv, mac --padding 3)
against every published value of tests/data/payment/vectors.json (sources there), a table of bad inputs
(status 2, a message naming the argument, nothing on standard output) and the checks that fail (status 1).

    payment_tool_test.py VECTORS.json -- [EMULATOR...] TALVERN
"""
import json
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_support import Tool  # noqa: E402

KEY2 = "0123456789ABCDEFFEDCBA9876543210"
PAN = "4012345678909"
A722 = "B0080P0TE00E000094B420079CC80BA3461F86FE26EFC4A3B8E4FA4C5F5341176EED7B727B8A248E"
A722_KBPK = "DD7515F2BFC17F85CE48F3CA25CB21F6"


def known_cases(v):
    """(record id, arguments, first line of standard output, further lines that must be among the rest)."""
    cases = []
    for r in v["cvv"]:
        cases.append((r["id"], ["cvv", "--key", r["key"], "--pan", r["pan"], "--expiry", r["expiry"],
                                "--service-code", r["service_code"]], r["cvv"], []))
    for r in v["pvv"]:
        cases.append((r["id"], ["pvv", "--key", r["key"], "--pan", r["pan"], "--pin", r["pin"], "--pvki", str(r["pvki"])],
                      r["pvv"], []))
    for r in v["ibm3624"]:
        common = ["--key", r["key"], "--validation-data", r["validation_data"], "--pad", r["pad"],
                  "--decimalization", r["decimalization"]]
        cases.append((r["id"], ["ibm3624", "pin", "--offset", r["offset"]] + common, r["pin"], []))
        cases.append((r["id"], ["ibm3624", "offset", "--pin", r["pin"]] + common, r["offset"], []))
    for r in v["emv"]:
        if "icc_mk" in r:
            cases.append((r["id"], ["emv", "card-key", "--key", r["imk"], "--pan", r["pan"], "--psn", r["psn"], "--option",
                                    r["option"].lower()], r["icc_mk"], []))
        if "sk" in r and "r" in r and ("mk" in r or "icc_mk" in r):
            cases.append((r["id"], ["emv", "session-key", "--key", r.get("mk") or r["icc_mk"], "--r", r["r"]], r["sk"], []))
        if "sk" in r and "ac_data" in r:
            cases.append((r["id"], ["emv", "arqc", "--key", r["sk"], "--padding", str(r["padding"]), r["ac_data"]],
                          r["arqc"], []))
        if "sk" in r and "arpc1" in r:
            cases.append((r["id"], ["emv", "arpc", "--key", r["sk"], "--arqc", r["arqc"], "--arc", r["arpc1"]["arc"]],
                          r["arpc1"]["arpc"], ["method 1"]))
        if "sk" in r and "arpc2" in r:
            a = r["arpc2"]
            extra = ["--proprietary", a["proprietary"]] if a["proprietary"] else []
            cases.append((r["id"], ["emv", "arpc", "--key", r["sk"], "--arqc", r["arqc"], "--csu", a["csu"]] + extra,
                          a["arpc"], ["method 2"]))
    for r in v["kek"]:
        cases.append((r["id"], ["kek", "wrap", "--kek", r["kek"], r["key"]], r["wrapped"], []))
        cases.append((r["id"], ["kek", "unwrap", "--kek", r["kek"], r["wrapped"]], r["key"], []))
    for r in v["kcv"]:
        kcv = r["kcv"]
        cases.append((r["id"], ["kek", "wrap", "--kek", KEY2, r["key"]], None, ["kcv " + kcv] if len(kcv) == 6 else []))
    for r in v["tr31"]:
        cases.append((r["id"], ["tr31", "unwrap", "--kbpk", r["kbpk"], r["block"]], r["key"], []))
    for r in v["mac"]:
        if r["padding"] == 3:
            cases.append((r["id"], ["mac", "--key", r["key"], "--algorithm", str(r["algorithm"]), "--padding", "3",
                                    "--length", str(len(r["mac"]) // 2), r["data"]], r["mac"], []))
    for r in v["pin_block"]:
        cases.append((r["id"], ["pin", "make", "--format", str(r["format"]), "--pin", r["pin"]], r["block"], []))
    return cases


def test_known(tool, v):
    for source, args, first, more in known_cases(v):
        status, out, err = tool.run(args)
        lines = out.splitlines()
        tool.expect(status == 0 and (first is None or lines[:1] == [first]) and all(m in lines[1:] for m in more),
                    f"{args} ({source}): want {first} {more}, got status {status}, {lines}, {err!r}")


def first_line(tool, args):
    status, out, err = tool.run(args)
    return out.splitlines()[0] if status == 0 and out else f"status {status}: {err}"


def test_chains(tool, v):
    """What the published values need more than one command for: a TR-31 block wrapped again with the
    padding its unwrap shows (the same characters), an EMV chain from the issuer key to the ARPC, and
    the X9.24-1 Annex A translation between the PIN keys of two KSNs."""
    for r in v["tr31"]:
        status, out, _ = tool.run(["tr31", "unwrap", "--kbpk", r["kbpk"], r["block"]])
        fields = dict(line.split(" ", 1) for line in out.splitlines()[1:] if " " in line)
        header = r["block"][:len(r["block"]) - (16 if r["block"][0] == "B" else 8)
                            - len(r["key"]) - 4 - 2 * (len(fields.get("padding", "")) // 2)]
        again = first_line(tool, ["tr31", "wrap", "--kbpk", r["kbpk"], "--header", header, "--padding",
                                  fields.get("padding", ""), r["key"]])
        tool.expect(again == r["block"], f"{r['id']}: wrapped again {again!r}, want {r['block']}")
    for r in v["emv"]:
        if "imk" not in r or "r" not in r:
            continue
        status, out, _ = tool.run(["emv", "card-key", "--key", r["imk"], "--pan", r["pan"], "--psn", r["psn"],
                                   "--option", r["option"]])
        mk = out.splitlines()[0] if status == 0 else ""
        status, out, _ = tool.run(["emv", "session-key", "--key", mk, "--r", r["r"]])
        lines = out.splitlines()
        sk = lines[0] if status == 0 else ""
        want = (r["sk"] if "sk" in r else "") + " " + r.get("kcv_sk", "")
        got = (sk if "sk" in r else "") + " " + (lines[2][4:8] if "kcv_sk" in r and len(lines) > 2 else "")
        tool.expect(got == want, f"{r['id']}: session key {lines}, want {want}")
        arqc = first_line(tool, ["emv", "arqc", "--key", sk, "--padding", str(r["padding"]), r["ac_data"]])
        tool.expect(arqc == r["arqc"], f"{r['id']}: ARQC {arqc}, want {r['arqc']}")
        for field, key in (("arpc1", sk), ("arpc1_icc_mk", mk)):
            if field in r:
                arpc = first_line(tool, ["emv", "arpc", "--key", key, "--arqc", arqc, "--arc", r[field]["arc"]])
                tool.expect(arpc == r[field]["arpc"], f"{r['id']} {field}: {arpc}, want {r[field]['arpc']}")
    for r in v["translate"]:
        keys = [first_line(tool, ["dukpt", "--bdk", r["bdk"], "--ksn", ksn, "--key-type", "pin"])
                for ksn in (r["ksn"], r["to_ksn"])]
        out = first_line(tool, ["pin", "translate", "--key", keys[0], "--to-key", keys[1], "--pan", r["pan"], r["block"]])
        tool.expect(out == r["out"], f"{r['id']}: translated {out}, want {r['out']}")
        # Through format 3 under the second key and back to format 0 under the first: the block it began as.
        there = first_line(tool, ["pin", "translate", "--key", keys[0], "--to-key", keys[1], "--pan", r["pan"],
                                  "--to-format", "3", r["block"]])
        back = first_line(tool, ["pin", "translate", "--key", keys[1], "--to-key", keys[0], "--pan", r["pan"],
                                 "--format", "3", "--to-format", "0", there])
        tool.expect(back == r["block"], f"{r['id']}: format 3 and back gave {back}")
        # The source key derived by the command itself from the BDK and the KSN (DUKPT to zone).
        out = first_line(tool, ["pin", "translate", "--bdk", r["bdk"], "--ksn", r["ksn"], "--to-key", keys[1], "--pan",
                                r["pan"], r["block"]])
        tool.expect(out == r["out"], f"{r['id']}: translated from --bdk/--ksn {out}, want {r['out']}")
        zone = first_line(tool, ["pin", "translate", "--bdk", r["bdk"], "--ksn", r["ksn"], "--to-key", KEY2, "--pan",
                                 r["pan"], r["block"]])
        pin = first_line(tool, ["pin", "read", "--format", "0", "--key", KEY2, "--pan", r["pan"], zone])
        tool.expect(pin == r["pin"], f"{r['id']}: to a zone key {zone}, read back {pin}")


GOOD_CVV = ["--key", KEY2, "--pan", "4123456789012345", "--expiry", "8701", "--service-code", "101"]
IBM = ["--key", KEY2, "--validation-data", "1122334455667788"]
SK = "29B33180E567CE38EA4CBC9D753B0E61"
ARQC = "FA624250B008B59A"
TRANSLATE = ["pin", "translate", "--key", KEY2, "--to-key", KEY2]
# (arguments, the argument the message must name[, a phrase it must hold]): status 2, nothing on standard output.
BAD = [
    (["cvv", "--key", "0123456789ABCDEF", "--pan", "4123456789012345", "--expiry", "8701", "--service-code", "101"], "--key"),
    (["cvv", "--key", KEY2, "--pan", "412345678901", "--expiry", "8701", "--service-code", "101"], "--pan"),
    (["cvv", "--key", KEY2, "--pan", "41234567890123X", "--expiry", "8701", "--service-code", "101"], "--pan"),
    (["cvv", "--key", KEY2, "--pan", "4123456789012345", "--expiry", "870", "--service-code", "101"], "--expiry"),
    (["cvv", "--key", KEY2, "--pan", "4123456789012345", "--expiry", "87/01", "--service-code", "101"], "--expiry"),
    (["cvv", "--key", KEY2, "--pan", "4123456789012345", "--expiry", "8701", "--service-code", "10"], "--service-code"),
    (["cvv", "--key", KEY2, "--pan", "4123456789012345", "--expiry", "8701", "--service-code", "1O1"], "--service-code"),
    (["cvv", "--key", KEY2, "--pan", "4123456789012345", "--expiry", "8701"], "--service-code"),
    (["pvv", "--key", KEY2, "--pan", "1122334455667788", "--pin", "4524", "--pvki", "10"], "--pvki"),
    (["pvv", "--key", KEY2, "--pan", "1122334455667788", "--pin", "4524", "--pvki", "-1"], "--pvki"),
    (["pvv", "--key", KEY2, "--pan", "1122334455667788", "--pin", "452", "--pvki", "1"], "--pin"),
    (["pvv", "--key", KEY2, "--pan", "112233445566", "--pin", "4524", "--pvki", "1"], "--pan"),
    (["pvv", "--key", KEY2 + "01", "--pan", "1122334455667788", "--pin", "4524", "--pvki", "1"], "--key"),
    (["ibm3624", "offset", "--pin", "1234", "--decimalization", "123456789012345"] + IBM, "--decimalization"),
    (["ibm3624", "offset", "--pin", "1234", "--decimalization", "12345678901234AB"] + IBM, "--decimalization"),
    (["ibm3624", "offset", "--pin", "1234", "--pad", "FF"] + IBM, "--pad"),
    (["ibm3624", "offset", "--pin", "1234", "--pad", "G"] + IBM, "--pad"),
    (["ibm3624", "pin", "--offset", "12"] + IBM, "--offset"),
    (["ibm3624", "pin", "--offset", "1234", "--key", KEY2, "--validation-data", "11223344556677889"], "--validation-data"),
    (["ibm3624", "pin", "--offset", "1234", "--key", KEY2, "--validation-data", "XYZ"], "--validation-data"),
    (["ibm3624", "pin", "--offset", "1234", "--key", KEY2], "--validation-data"),
    (["emv", "card-key", "--key", KEY2, "--pan", "12345678901234567890", "--psn", "00"], "--pan"),
    (["emv", "card-key", "--key", KEY2, "--pan", "1234567890123456", "--psn", "0"], "--psn"),
    (["emv", "card-key", "--key", KEY2, "--pan", "1234567890123456"], "--psn", "00 when the card has none"),
    (["emv", "card-key", "--key", KEY2, "--pan", "1234567890123456", "--psn", ""], "--psn", "00 when the card has none"),
    (["emv", "card-key", "--key", KEY2, "--pan", "1234567890123456", "--psn", "0A"], "--psn"),
    (["emv", "card-key", "--key", KEY2, "--pan", "1234567890123456", "--psn", "00", "--option", "c"], "--option"),
    (["emv", "card-key", "--key", KEY2 + "0123456789ABCDEF", "--pan", "1234567890123456", "--psn", "00"], "--key"),
    (["emv", "session-key", "--key", KEY2, "--r", "001C0000000000"], "--r"),
    (["emv", "session-key", "--key", KEY2, "--r", "001C00000000000000"], "--r"),
    (["emv", "session-key", "--key", KEY2, "--atc", "001C00"], "--atc"),
    (["emv", "session-key", "--key", KEY2], "--r"),
    (["emv", "arqc", "--key", SK, "--padding", "3", "00"], "--padding"),
    (["emv", "arqc", "--key", SK, "0"], "DATA"),
    (["emv", "arqc", "--key", SK], "DATA"),
    (["emv", "arpc", "--key", SK, "--arqc", ARQC[:14], "--arc", "0000"], "--arqc"),
    (["emv", "arpc", "--key", SK, "--arqc", ARQC, "--arc", "000000"], "--arc"),
    (["emv", "arpc", "--key", SK, "--arqc", ARQC, "--csu", "000000"], "--csu"),
    (["emv", "arpc", "--key", SK, "--arqc", ARQC, "--csu", "00000000", "--proprietary", "00" * 9], "--proprietary"),
    (["emv", "arpc", "--key", SK, "--arqc", ARQC, "--arc", "0000", "--csu", "00000000"], "--arc"),
    (["emv", "arpc", "--key", SK, "--arqc", ARQC], "--arc"),
    (["kek", "wrap", "--kek", KEY2[:30], KEY2], "--kek"),
    (["kek", "wrap", "--kek", KEY2, KEY2[:20]], "KEY"),
    (["kek", "unwrap", "--kek", KEY2, KEY2[:20]], "WRAPPED"),
    (["kek", "unwrap", "--kek", KEY2], "WRAPPED"),
    (["kek"], "wrap or unwrap"),
    (["tr31", "unwrap", "--kbpk", A722_KBPK, "B0081" + A722[5:]], "BLOCK"),
    (["tr31", "unwrap", "--kbpk", A722_KBPK, A722[:-1]], "BLOCK"),
    (["tr31", "unwrap", "--kbpk", A722_KBPK, "D" + A722[1:]], "BLOCK"),
    (["tr31", "unwrap", "--kbpk", A722_KBPK, A722[:12] + "01" + A722[14:]], "BLOCK"),
    (["tr31", "unwrap", "--kbpk", A722_KBPK, A722[:30] + "Z" + A722[31:]], "BLOCK"),
    (["tr31", "unwrap", "--kbpk", A722_KBPK[:16], A722], "--kbpk"),
    (["tr31", "wrap", "--kbpk", A722_KBPK, "--header", "B0000P0TE00E000", KEY2], "--header"),
    (["tr31", "wrap", "--kbpk", A722_KBPK, "--header", "X0000P0TE00E0000", KEY2], "--header"),
    (["tr31", "wrap", "--kbpk", A722_KBPK, "--header", "B0000P0TE00E0000", "--padding", "0011", KEY2], "--padding"),
    (["tr31", "wrap", "--kbpk", A722_KBPK, "--header", "B0000P0TE00E0000", KEY2[:30]], "KEY"),
    (TRANSLATE + ["--pan", PAN, "--format", "4", "1B9C1845EB993A7A"], "--format"),
    (TRANSLATE + ["--pan", PAN, "--to-format", "5", "1B9C1845EB993A7A"], "--to-format"),
    (TRANSLATE + ["1B9C1845EB993A7A"], "--pan"),
    (TRANSLATE + ["--pan", "401234567890", "1B9C1845EB993A7A"], "--pan"),
    (TRANSLATE + ["--pan", PAN, "1B9C1845EB993A"], "BLOCK"),
    (TRANSLATE + ["--pan", PAN, "--to-format", "3", "--fill", "ABCDEF", "1B9C1845EB993A7A"], "--fill"),
    (TRANSLATE + ["--pan", PAN, "--to-format", "3", "--fill", "ABCDEF0123", "1B9C1845EB993A7A"], "--fill"),
    (TRANSLATE + ["--pan", PAN, "--fill", "ABCDEFABCD", "1B9C1845EB993A7A"], "--fill"),
    (["pin", "translate", "--bdk", KEY2, "--to-key", KEY2, "--pan", PAN, "1B9C1845EB993A7A"], "--ksn"),
    (["pin", "translate", "--bdk", KEY2, "--ksn", "FFFF9876543210E00000", "--to-key", KEY2, "--pan", PAN,
      "1B9C1845EB993A7A"], "--ksn"),
    (["pin", "translate", "--bdk", KEY2, "--ksn", "FFFF9876543210E00001", "--key", KEY2, "--to-key", KEY2, "--pan", PAN,
      "1B9C1845EB993A7A"], "--key"),
    (["pin", "translate", "--bdk", KEY2[:16], "--ksn", "FFFF9876543210E00001", "--to-key", KEY2, "--pan", PAN,
      "1B9C1845EB993A7A"], "--bdk"),
    (["pin", "translate", "--key", KEY2[:10], "--to-key", KEY2, "--pan", PAN, "1B9C1845EB993A7A"], "--key"),
    (["pin", "translate", "--key", KEY2, "--to-key", KEY2[:10], "--pan", PAN, "1B9C1845EB993A7A"], "--to-key"),
]

# (arguments, a phrase of the message): checks that ran and failed, status 1.
FAILED = [
    (["tr31", "unwrap", "--kbpk", A722_KBPK, A722[:-1] + "F"], "does not verify"),
    (["tr31", "unwrap", "--kbpk", A722_KBPK, A722[:20] + "0" + A722[21:]], "does not verify"),
    (["tr31", "unwrap", "--kbpk", A722_KBPK[:-2] + "E6", A722], "does not verify"),  # not only a parity bit
    (["tr31", "unwrap", "--kbpk", A722_KBPK, "B" + A722[1:5] + "D" + A722[6:]], "does not verify"),  # the header is MACed
    (TRANSLATE + ["--pan", PAN, "1B9C1845EB993A7A"], "BLOCK"),  # a block under another key
]


def test_bad(tool):
    for args, name, *phrase in BAD:
        status, out, err = tool.run(args)
        tool.expect(status == 2 and out == "" and name in err and all(p in err for p in phrase) and "Traceback" not in err,
                    f"{args}: want status 2 naming {name!r} and no output, got {status}, {out!r}, {err!r}")


def test_failed(tool):
    for args, phrase in FAILED:
        status, out, err = tool.run(args)
        tool.expect(status == 1 and out == "" and phrase in err, f"{args}: want status 1, got {status} {out!r} {err!r}")


# (arguments, a phrase of the warning): computed (status 0) with a warning on standard error; an expiry
# whose last two digits are no month is MMYY given for YYMM.
WARNED = [
    (["cvv", "--key", KEY2, "--pan", "4123456789012345", "--expiry", "0187", "--service-code", "101"], "--expiry 0187"),
    (["cvv", "--key", KEY2, "--pan", "4123456789012345", "--expiry", "8700", "--service-code", "101"], "--expiry 8700"),
    (["cvv", "--key", KEY2, "--pan", "4123456789012345", "--expiry", "8713", "--service-code", "000"], "YYMM"),
    # a decimalisation table without every digit: natural PINs biased, the table attack on offsets
    (["ibm3624", "offset", "--pin", "1234", "--decimalization", "0000000000000000"] + IBM, "--decimalization"),
    (["ibm3624", "pin", "--offset", "1234", "--decimalization", "0123456780123456"] + IBM, "9"),
]


def test_warned(tool):
    for args, phrase in WARNED:
        status, out, err = tool.run(args)
        tool.expect(status == 0 and out.splitlines()[0].isdigit() and phrase in err, f"{args}: {status} {out!r} {err!r}")
    for args in (["cvv"] + GOOD_CVV, ["ibm3624", "offset", "--pin", "1234"] + IBM):
        status, out, err = tool.run(args)
        others = [line for line in err.splitlines() if "visible in the process list" not in line]
        tool.expect(status == 0 and not others,
                    f"{args} warns: {err!r}")


# A block pasted with the line's end or spaces around it unwraps as the block itself.
PASTED = [A722 + "\r\n", A722 + "\n", " " + A722 + " ", "\t" + A722 + "\r"]


def test_pasted(tool):
    for block in PASTED:
        got = first_line(tool, ["tr31", "unwrap", "--kbpk", A722_KBPK, block])
        tool.expect(got == "3F419E1CB7079442AA37474C2EFBF8B8", f"tr31 unwrap {block!r}: {got}")


# A key typed where no argument is expected (its option left out or misspelt): status 2, and the key
# appears nowhere in what the tool writes.
MISPLACED = [
    ["cvv", "--pan", "4123456789012345", "--expiry", "8701", "--service-code", "101", KEY2],
    ["tr31", "unwrap", "--kbkp", A722_KBPK, A722],
    ["tr31", "unwrap", "--kbkp=" + A722_KBPK, A722],
]


def test_misplaced_secret(tool):
    for args in MISPLACED:
        secret = KEY2 if KEY2 in args else A722_KBPK
        status, out, err = tool.run(args)
        tool.expect(status == 2 and out == "" and secret not in err and "not expected" in err,
                    f"{args}: want status 2 without the key, got {status}, {out!r}, {err!r}")


def test_random(tool):
    """tr31 wrap and pin translate to format 1 or 3 take their padding or fill from the system's random
    source: two runs differ, and each unwraps or reads back to what went in."""
    blocks = [first_line(tool, ["tr31", "wrap", "--kbpk", A722_KBPK, "--header", "B0000P0TE00E0000", KEY2])
              for _ in range(2)]
    tool.expect(blocks[0] != blocks[1] and len(blocks[0]) == 80, f"tr31 wrap twice: {blocks}")
    for block in blocks:
        tool.expect(first_line(tool, ["tr31", "unwrap", "--kbpk", A722_KBPK, block]) == KEY2, f"unwrap {block}")
    status, out, err = tool.run(["pvv", "--key", KEY2, "--pan", "1122334455667788", "--pin", "4524", "--pvki", "0"])
    tool.expect(status == 0 and "Visa assigns PVKI 1 to 6" in err, f"PVKI 0: {status} {err!r}")


def test_json(tool):
    status, out, _ = tool.run(["--json", "emv", "card-key", "--key", KEY2, "--pan", "99012345678901234", "--psn", "45"])
    obj = json.loads(out) if status == 0 else {}
    tool.expect(obj == {"command": "emv card-key", "result": "67F8292358083E5EA7AB7FDA58D53B6B", "option": "A",
                        "kcv": obj.get("kcv", "?")} and len(obj["kcv"]) == 6, f"--json emv card-key: {out!r}")
    status, out, _ = tool.run(["kek", "wrap", "--kek", "1313131313131313", "1313131313131313", "--json"])
    tool.expect(status == 0 and json.loads(out) == {"command": "kek wrap", "result": "2911CF5E94D33FE1", "kcv": "A8B7B5"},
                f"--json kek wrap: {out!r}")


def main():
    vectors_path = sys.argv[1]
    command = sys.argv[sys.argv.index("--") + 1:]
    with open(vectors_path, encoding="utf-8") as f:
        v = json.load(f)
    with tempfile.TemporaryDirectory() as folder:
        tool = Tool(command, folder)
        for test in (test_known, test_chains, test_bad, test_failed, test_misplaced_secret, test_warned, test_pasted, test_random, test_json):
            test(tool, v) if test in (test_known, test_chains) else test(tool)
        return tool.report()


if __name__ == "__main__":
    sys.exit(main())
