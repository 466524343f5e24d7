#!/usr/bin/env python3
"""The talvern tool as a person runs it: every command against the published values the cookbook
reproduces, a table of bad inputs (status 2, a message naming the argument, nothing on standard output),
the checks that fail (status 1), the key sources, and a prompt typed through a pseudo-terminal.

    tool_test.py [--native=ON|OFF] [--quick | --known] -- [EMULATOR...] TALVERN

The tool may run under an emulator (wine, qemu); the pseudo-terminal tests run only when it is native.
"""
import argparse
import json
import os
import re
import shlex
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_support import Tool, hex_of  # noqa: E402

FIPS81 = hex_of("Now is the time for all ")
FOR_IT = hex_of("Now is the time for it")
NOW_I = hex_of("Now i")
KEY2 = "0123456789ABCDEF FEDCBA9876543210"
KEY3 = "0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123"
BDK = KEY2
PIN_KEY = "042666B49184CF5C 68DE9628D0397B36"  # the DUKPT PIN key of KSN FFFF9876543210E00001
PAN = "4012345678909"
COMPONENTS = ["AE8F250E9707BF46 D04FAE2085FE8C4F", "AEAD4A7A9D4AB03D D9B68F1CEC0EB685",
              "01012A1383E6C294 F7259BA41FA408DA"]

# (source, arguments, first line of standard output, further lines that must be among the rest)
KNOWN = [
    ("NIST CAVP TECBvarkey.rsp COUNT = 0", ["kcv", "8001010101010101"], "95A8D7", []),
    ("NIST CAVP TECBvarkey.rsp COUNT = 0", ["kcv", "--full", "8001010101010101"], "95A8D72813DAA94D", []),
    ("the same record, K1 = K2 = K3", ["kcv", "8001010101010101" * 3], "95A8D7", ["key_type TDEA three-key"]),
    ("computed", ["kcv", "01 23 45 67 89 ab cd ef"], "D5D44F", ["key_type DES"]),
    ("computed", ["kcv", KEY2], "08D7B4", ["key_type TDEA two-key"]),
    ("computed", ["kcv", KEY3], "4EBA73", []),
    ("FIPS 46-3 parity", ["parity", "fix", "0022446688AACCEE"], "0123456789ABCDEF", ["kcv D5D44F"]),
    ("FIPS 46-3 parity", ["parity", "check", "0123456789ABCDEF"], "odd", []),
    ("cookbook components", ["combine"] + COMPONENTS, "0123456789ABCDEFFEDCBA9876543210",
     ["kcv 08D7B4", "component_kcvs 24D68F 16DA0B 500254"]),
    ("cookbook components, --kcv-only", ["combine", "--kcv-only"] + COMPONENTS, "08D7B4",
     ["component_kcvs 24D68F 16DA0B 500254"]),
    ("cookbook, two components forced", ["combine", "85F268F1134F52BC C8376D6EB99D049E", "85D02C979BE59E52 37EAD6F7CEC8378F"],
     "0123456789ABCDEFFEDCBA9876543210", ["kcv 08D7B4"]),
    ("FIPS 81 ECB example", ["encrypt", "--key", "0123456789abcdef", FIPS81],
     "3FA40E8A984D48156A271787AB8883F9893D51EC4B563B53", ["mode ECB", "cipher DES"]),
    ("FIPS 81 CBC example", ["encrypt", "--key", "0123456789abcdef", "--iv", "1234567890abcdef", FIPS81],
     "E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6", ["mode CBC", "next_iv 683788499A7C05F6"]),
    ("FIPS 81 CBC example", ["decrypt", "--key", "0123456789abcdef", "--iv", "1234567890abcdef",
                             "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"], FIPS81, []),
    ("FIPS 81 ECB example", ["decrypt", "--key", "0123456789abcdef", "3FA40E8A984D4815"], hex_of("Now is t"), []),
    ("NIST CAVP TECBMMT2.rsp COUNT = 0", ["encrypt", "--key", "AD192FD064B5579E 7A4FB3C8F794F22A", "13BAD542F3652D67"],
     "908E543CF2CB254F", ["cipher TDEA"]),
    ("NIST CAVP TECBMMT2.rsp COUNT = 0", ["decrypt", "--key", "AD192FD064B5579E 7A4FB3C8F794F22A", "908E543CF2CB254F"],
     "13BAD542F3652D67", []),
    ("NIST TDES ECB example, block 1", ["encrypt", "--key", KEY3, "6BC1BEE22E409F96"], "714772F339841D34", []),
    ("NIST TDES ECB example, block 1", ["decrypt", "--key", KEY3, "714772F339841D34"], "6BC1BEE22E409F96", []),
    ("X9.24-1 Annex A", ["pin", "make", "--format", "0", "--pin", "1234", "--pan", PAN], "041274EDCBA9876F", ["format 0"]),
    ("X9.24-1 Annex A", ["pin", "make", "--format", "0", "--pin", "1234", "--pan", PAN, "--key", PIN_KEY],
     "1B9C1845EB993A7A", ["encrypted true"]),
    ("computed", ["pin", "make", "--format", "1", "--pin", "1234", "--fill", "1A2B3C4D5E"], "1412341A2B3C4D5E", []),
    ("computed", ["pin", "make", "--format", "1", "--pin", "1234", "--fill", "1A2B3C4D5E", "--key", PIN_KEY],
     "AA5039251713502F", []),
    ("ISO 9564-1 format 2", ["pin", "make", "--format", "2", "--pin", "1234"], "241234FFFFFFFFFF", []),
    ("computed", ["pin", "make", "--format", "3", "--pin", "1234", "--pan", PAN, "--fill", "ABCDEFEDCB"],
     "341274B9F9B9955B", []),
    ("computed", ["pin", "make", "--format", "3", "--pin", "1234", "--pan", PAN, "--fill", "ABCDEFEDCB", "--key", PIN_KEY],
     "C938CD35F9949D03", []),
    ("X9.24-1 Annex A", ["pin", "read", "--format", "0", "--pan", PAN, "--key", PIN_KEY, "1B9C1845EB993A7A"], "1234", []),
    ("computed", ["pin", "read", "--format", "1", "--key", PIN_KEY, "AA5039251713502F"], "1234", []),
    ("computed", ["pin", "read", "--format", "3", "--pan", PAN, "341274B9F9B9955B"], "1234", []),
    ("ISO 9564-1 format 2", ["pin", "read", "--format", "2", "24 12 34 FF FF FF FF FF"], "1234", []),
    ("ISO/IEC 9797-1 Annex B, MAC algorithm 1", ["mac", "--key", "0123456789ABCDEF", "--algorithm", "1", "--padding", "1", FIPS81],
     "70A30640CC76DD8B", []),
    ("computed", ["mac", "--key", "0123456789ABCDEF", "--algorithm", "1", "--padding", "1", FOR_IT], "E45B3AD2B7CC0856", []),
    ("computed", ["mac", "--key", "0123456789ABCDEF", "--algorithm", "1", "--padding", "2", FIPS81], "10E1F0F108341B6D", []),
    ("computed", ["mac", "--key", "0123456789ABCDEF", "--algorithm", "1", "--padding", "2", FOR_IT], "A924C72136149211", []),
    ("ISO/IEC 9797-1 Annex B, MAC algorithm 3", ["mac", "--key", KEY2, "--algorithm", "3", "--padding", "1", FIPS81],
     "A1C72E74EA3FA9B6", []),
    ("ISO/IEC 9797-1 Annex B, MAC algorithm 3", ["mac", "--key", KEY2, "--algorithm", "3", "--padding", "1", FOR_IT],
     "2E2B1428CC78254F", []),
    ("computed", ["mac", "--key", KEY2, "--algorithm", "3", "--padding", "1", NOW_I], "A7623759476389BA", []),
    ("computed", ["mac", "--key", KEY2, "--algorithm", "3", "--padding", "2", FIPS81], "E9086230CA3BE796", []),
    ("computed", ["mac", "--key", KEY2, "--algorithm", "3", "--padding", "2", FOR_IT], "5A692CE64F404145", []),
    ("ISO/IEC 9797-1 Annex B, truncated", ["mac", "--key", KEY2, "--algorithm", "3", "--padding", "1", "--length", "4", FIPS81],
     "A1C72E74", ["full A1C72E74EA3FA9B6"]),
    ("X9.24-1 Annex A", ["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00000", "--key-type", "ipek"],
     "6AC292FAA1315B4D858AB3A3D7D5933A", []),
    ("X9.24-1 Annex A, any counter", ["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00008", "--key-type", "ipek"],
     "6AC292FAA1315B4D858AB3A3D7D5933A", []),
    ("X9.24-1 Annex A", ["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00001", "--key-type", "pin"],
     "042666B49184CF5C68DE9628D0397B36", ["key_type pin"]),
    ("X9.24-1 Annex A", ["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00002", "--key-type", "pin"],
     "C46551CEF9FD244FAA9AD834130D3B38", []),
    ("computed", ["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00001", "--key-type", "mac-request"],
     "042666B4918430A368DE9628D03984C9", []),
    ("computed", ["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00001", "--key-type", "mac-response"],
     "042666B46E84CFA368DE96282F397BC9", []),
    ("computed", ["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00001", "--key-type", "data-request"],
     "448D3F076D8304036A55A3D7E0055A78", []),
    ("computed", ["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00001", "--key-type", "data-response"],
     "AD7BFC8B06AD3A08A560B4105CF8D9E5", []),
]

# (arguments, the argument the message must name): status 2, nothing on standard output.
GOOD_MAC = ["mac", "--key", KEY2, "--algorithm", "3", "--padding", "1"]
BAD = [
    (["kcv", "0123"], "KEY"),
    (["kcv", "0123456789ABCDEG"], "KEY"),
    (["kcv", "0123456789ABCDEF01"], "KEY"),
    (["kcv", "0123456789ABCDE"], "KEY"),
    (["kcv", "--full", "x"], "KEY"),
    (["parity", "check", "01"], "KEY"),
    (["parity", "fix", ""], "KEY"),
    (["parity", "flip", "0123456789ABCDEF"], "flip"),
    (["parity"], "check or fix"),
    (["pin", "0123456789ABCDEF"], "0123456789ABCDEF"),
    (["combine", COMPONENTS[0]], "COMPONENT"),
    (["combine", COMPONENTS[0], "0123456789ABCDEF"], "COMPONENT 2"),
    (["combine", COMPONENTS[0], COMPONENTS[1], "zz"], "COMPONENT 3"),
    (["combine"] + COMPONENTS + [COMPONENTS[0]], "COMPONENT"),
    (["encrypt", "--key", "0123456789ABCDEF", "0123"], "DATA"),
    (["encrypt", "--key", "0123456789ABCDEF", "0123456789ABCDEF01"], "DATA"),
    (["encrypt", "--key", "0123456789ABCDEF", ""], "DATA"),
    (["encrypt", "--key", "0123456789ABCDEF"], "DATA"),
    (["encrypt", "--key", "0123456789ABCDEF", "--iv", "0123", "0123456789ABCDEF"], "--iv"),
    (["decrypt", "--key", "0123456789ABCD", "0123456789ABCDEF"], "--key"),
    (["decrypt", "--key", "0123456789ABCDEF" * 4, "0123456789ABCDEF"], "--key"),
    (["pin", "make", "--format", "4", "--pin", "1234", "--pan", PAN], "--format"),
    (["pin", "make", "--format", "x", "--pin", "1234", "--pan", PAN], "--format"),
    (["pin", "make", "--pin", "1234", "--pan", PAN], "--format"),
    (["pin", "make", "--format", "0", "--pin", "123", "--pan", PAN], "--pin"),
    (["pin", "make", "--format", "0", "--pin", "1234567890123", "--pan", PAN], "--pin"),
    (["pin", "make", "--format", "0", "--pin", "12a4", "--pan", PAN], "--pin"),
    (["pin", "make", "--format", "0", "--pin", "1234", "--pan", "401234567890"], "--pan"),
    (["pin", "make", "--format", "0", "--pin", "1234", "--pan", "40123456789012345678"], "--pan"),
    (["pin", "make", "--format", "0", "--pin", "1234", "--pan", "401234567890X"], "--pan"),
    (["pin", "make", "--format", "0", "--pin", "1234"], "--pan"),
    (["pin", "make", "--format", "3", "--pin", "1234"], "--pan"),
    (["pin", "make", "--format", "0", "--pin", "1234", "--pan", PAN, "--fill", "ABCDEFEDCB"], "--fill"),
    (["pin", "make", "--format", "3", "--pin", "1234", "--pan", PAN, "--fill", "1A2B3C4D5E"], "--fill"),
    (["pin", "make", "--format", "1", "--pin", "1234", "--fill", "1A2B"], "--fill"),
    (["pin", "make", "--format", "0", "--pin", "1234", "--pan", PAN, "--key", "0123"], "--key"),
    (["pin", "read", "--format", "0", "--pan", PAN, "041274EDCBA987"], "BLOCK"),
    (["pin", "read", "--format", "0", "--pan", PAN], "BLOCK"),
    (["pin", "read", "--format", "0", "041274EDCBA9876F"], "--pan"),
    (["pin", "read", "--format", "9", "--pan", PAN, "041274EDCBA9876F"], "--format"),
    (["mac", "--key", KEY2, "--algorithm", "2", "--padding", "1", FIPS81], "--algorithm"),
    (["mac", "--key", KEY2, "--padding", "1", FIPS81], "--algorithm"),
    (["mac", "--key", KEY2, "--algorithm", "3", "--padding", "4", FIPS81], "--padding"),
    (["mac", "--key", KEY2, "--algorithm", "3", FIPS81], "--padding"),
    (GOOD_MAC + ["--length", "9", FIPS81], "--length"),
    (GOOD_MAC + ["--length", "0", FIPS81], "--length"),
    (["mac", "--key", "0123456789ABCDEF", "--algorithm", "3", "--padding", "1", FIPS81], "--key"),
    (["mac", "--key", KEY3, "--algorithm", "3", "--padding", "1", FIPS81], "--key"),
    (GOOD_MAC + ["4E6F7"], "DATA"),
    (GOOD_MAC, "DATA"),
    (GOOD_MAC + ["--file", "no-such-file"], "--file"),
    (GOOD_MAC + ["--file", "no-such-file", FIPS81], "--file"),
    (GOOD_MAC + ["--file", "."], "is a directory"),  # not "shorter than 2^61 bytes", as its seek end told
    (["mac", "--key", KEY2, "--algorithm", "3", "--padding", "3", "--file", "."], "is a directory"),
    (["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E000", "--key-type", "pin"], "--ksn"),
    (["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00000", "--key-type", "pin"], "--ksn"),
    # 11 bits of the counter set: no PIN pad reaches it (X9.24-1 stops at 10).
    (["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E007FF", "--key-type", "pin"], "--ksn"),
    (["dukpt", "--bdk", "0123456789ABCDEF", "--ksn", "FFFF9876543210E00001", "--key-type", "pin"], "--bdk"),
    (["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00001", "--key-type", "pek"], "--key-type"),
    (["dukpt", "--bdk", BDK, "--ksn", "FFFF9876543210E00001"], "--key-type"),
    (["kcv", "env:TALVERN_TEST_UNSET"], "KEY"),
    (["kcv", "@no-such-file"], "KEY"),
    (["kcv", "-"], "KEY"),  # standard input is empty
    (["kcv"], "KEY"),  # left out, and standard input is not a terminal
    (["encrypt", "0123456789ABCDEF"], "--key"),
    (["combine"], "COMPONENT"),
    (["frobnicate"], "frobnicate"),
    ([], "needs a command"),
]

# (arguments, a phrase of the message): checks that ran and failed, status 1.
FAILED = [
    (["pin", "read", "--format", "3", "--pan", PAN, "1412341A2B3C4D5E"], "BLOCK"),  # a format 1 block
    (["pin", "read", "--format", "0", "--pan", PAN, "041274EDCBA9876E"], "BLOCK"),  # its fill is not F
    (["pin", "read", "--format", "0", "--pan", PAN, "--key", KEY2, "1B9C1845EB993A7A"], "BLOCK"),  # another key
]


def test_known(tool):
    for source, args, first, more in KNOWN:
        status, out, err = tool.run(args)
        lines = out.splitlines()
        tool.expect(status == 0 and lines[:1] == [first] and all(m in lines[1:] for m in more),
                    f"{args} ({source}): want {first} {more}, got status {status}, {lines}, {err!r}")


def test_bad(tool):
    for args, name in BAD:
        status, out, err = tool.run(args)
        tool.expect(status == 2 and out == "" and name in err and "Traceback" not in err,
                    f"{args}: want status 2 naming {name!r} and no output, got {status}, {out!r}, {err!r}")


def test_failed_checks(tool):
    for args, phrase in FAILED:
        status, out, err = tool.run(args)
        tool.expect(status == 1 and out == "" and phrase in err, f"{args}: want status 1, got {status} {out!r} {err!r}")
    status, out, err = tool.run(["parity", "check", "0022446688AACCEF"])
    tool.expect(status == 1 and out.splitlines() == ["even", "even_bytes 1 2 3 4 5 6 7"],
                f"parity check of even bytes: {status} {out!r}")


def test_warnings(tool):
    """Warnings go to standard error with status 0: the result still stands."""
    cases = [
        (["kcv", "0123456789ABCDEF 0123456789ABCDEF"], "single DES"),
        (["kcv", "0123456789ABCDEF FEDCBA9876543210 FEDCBA9876543210"], "single DES"),
        (["kcv", "0101010101010101"], "weak"),
        (["combine", "0022446688AACCEE", "0101010101010101"], "COMPONENT 1 has a byte of even parity"),
        (["combine", COMPONENTS[0], COMPONENTS[0]], "weak"),
        (["kcv", "0123456789ABCDEF"], "visible in the process list"),
        (["pin", "make", "--format", "1", "--pin", "1234", "--pan", PAN, "--fill", "1A2B3C4D5E"], "--pan is not used"),
    ]
    for args, phrase in cases:
        status, out, err = tool.run(args)
        tool.expect(status == 0 and out and phrase in err, f"{args}: want a warning {phrase!r}, got {status} {err!r}")


def test_random_fill(tool):
    """Formats 1 and 3 without --fill: the system's random source; the block reads back to the PIN."""
    for fmt in ("1", "3"):
        blocks = set()
        for _ in range(3):
            status, out, _ = tool.run(["pin", "make", "--format", fmt, "--pin", "98765", "--pan", PAN, "--key", PIN_KEY])
            blocks.add(out.splitlines()[0] if status == 0 else "")
        tool.expect("" not in blocks and len(blocks) == 3, f"format {fmt}: three random fills gave {blocks}")
        for block in blocks - {""}:
            status, out, _ = tool.run(["pin", "read", "--format", fmt, "--pan", PAN, "--key", PIN_KEY, block])
            tool.expect(status == 0 and out.splitlines()[:1] == ["98765"], f"format {fmt} {block}: read {status} {out!r}")
        # Format 3's fill is A to F: the clear block XOR the PAN field (ISO 9564-1) shows it.
        status, out, _ = tool.run(["pin", "make", "--format", "3", "--pin", "1234", "--pan", PAN])
        fields = f"{int(out[:16], 16) ^ 0x0000401234567890:016X}" if status == 0 else ""
        tool.expect(fields[:6] == "341234" and all(c in "ABCDEF" for c in fields[6:]), f"format 3 clear block {out!r}")


def test_sources(tool, folder):
    """Every key source gives the same key; only the literal one is warned of."""
    key_file = os.path.join(folder, "key.txt")
    with open(key_file, "w") as f:
        f.write("  0123456789abcdef fedcba9876543210\r\n")
    tool.env["TALVERN_TEST_KEY"] = KEY2
    tool.env.pop("TALVERN_TEST_UNSET", None)
    for args, stdin in ([["kcv", "@" + os.path.basename(key_file)], ""], [["kcv", "-"], KEY2 + "\n"],
                        [["kcv", "env:TALVERN_TEST_KEY"], ""]):
        status, out, err = tool.run(args, stdin=stdin)
        tool.expect(status == 0 and out.splitlines()[:1] == ["08D7B4"] and "visible" not in err,
                    f"{args}: {status} {out!r} {err!r}")
    # Two keys from standard input take a line each.
    status, out, err = tool.run(["combine", "-", "-"], stdin=COMPONENTS[0] + "\n" + COMPONENTS[0] + "\n")
    tool.expect(status == 0 and out.startswith("0101010101010101"), f"combine - -: {status} {out!r} {err!r}")
    # A wrong file is named for what it is: a directory, or a line (a stream of hex without an end) longer
    # than any secret, refused before it is all held in memory.
    os.makedirs(os.path.join(folder, "keys"), exist_ok=True)
    with open(os.path.join(folder, "long.txt"), "w") as f:
        f.write("A" * 200000)
    # Windows editors' byte order marks: Notepad's UTF-8 one is read past, PowerShell's UTF-16 named.
    with open(os.path.join(folder, "notepad.txt"), "wb") as f:
        f.write(b"\xef\xbb\xbf" + KEY2.encode() + b"\r\n")
    with open(os.path.join(folder, "powershell.txt"), "wb") as f:
        f.write((KEY2 + "\r\n").encode("utf-16"))
    status, out, err = tool.run(["kcv", "@notepad.txt"])
    tool.expect(status == 0 and out.splitlines()[:1] == ["08D7B4"], f"a key file with a UTF-8 mark: {status} {out!r} {err!r}")
    for args, stdin, phrase in ((["kcv", "@keys"], "", "is a directory"),
                                (["kcv", "@long.txt"], "", "longer than"),
                                (["kcv", "@powershell.txt"], "", "UTF-16"),
                                (["kcv", "-"], "A" * 200000, "longer than")):
        status, out, err = tool.run(args, stdin=stdin)
        tool.expect(status == 2 and out == "" and phrase in err, f"{args}: want {phrase!r}, got {status} {out!r} {err!r}")
    status, out, _ = tool.run(["pin", "make", "--format", "0", "--pin", "env:TALVERN_TEST_PIN", "--pan", PAN],
                              extra_env={"TALVERN_TEST_PIN": "1234"})
    tool.expect(out.splitlines()[:1] == ["041274EDCBA9876F"], f"--pin env: {status} {out!r}")


def test_json(tool):
    status, out, _ = tool.run(["--json", "combine"] + COMPONENTS)
    obj = json.loads(out) if status == 0 else {}
    tool.expect(obj.get("command") == "combine" and obj.get("result") == "0123456789ABCDEFFEDCBA9876543210"
                and obj.get("component_kcvs") == ["24D68F", "16DA0B", "500254"], f"--json combine: {out!r}")
    status, out, _ = tool.run(["pin", "read", "--format", "0", "--pan", PAN, "041274EDCBA9876F", "--json"])
    tool.expect(status == 0 and json.loads(out) == {"command": "pin read", "result": "1234", "format": 0},
                f"--json pin read: {out!r}")


def test_file(tool, folder):
    """--file reads in pieces: across its 64 KiB reads the MAC equals the CBC of the whole file under the
    same key from IV 0 (MAC algorithm 1, padding method 1, a whole number of blocks), chained through
    encrypt's next_iv in pieces small enough for any command line."""
    data = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(2 * 65536 + 8 * 3))
    path = os.path.join(folder, "message.bin")
    with open(path, "wb") as f:
        f.write(data)
    iv = "0000000000000000"
    for start in range(0, len(data), 8192):
        status, out, _ = tool.run(["encrypt", "--key", "env:K", "--iv", iv, data[start:start + 8192].hex()],
                                  extra_env={"K": KEY2})
        lines = dict(line.split(" ", 1) for line in out.splitlines()[1:])
        iv = lines.get("next_iv", "")
    status, out, err = tool.run(["mac", "--key", "env:K", "--algorithm", "1", "--padding", "1", "--file",
                                 os.path.basename(path)], extra_env={"K": KEY2})
    tool.expect(status == 0 and out.splitlines()[:1] == [iv], f"--file MAC {out!r} {err!r}, CBC's last block {iv}")
    # Padding method 3 takes the file's length first; the same message as hex DATA agrees.
    small = data[:1000]
    with open(path, "wb") as f:
        f.write(small)
    results = [tool.run(["mac", "--key", "env:K", "--algorithm", "3", "--padding", "3"] + source, extra_env={"K": KEY2})
               for source in (["--file", os.path.basename(path)], [small.hex()])]
    tool.expect(results[0][0] == 0 and results[0][1] == results[1][1], f"padding 3, file and DATA: {results}")
    status, out, _ = tool.run(["mac", "--key", "env:K", "--algorithm", "1", "--padding", "2", "--file",
                               os.path.basename(path)], extra_env={"K": KEY2})
    tool.expect(status == 0 and out.splitlines()[0] == tool.run(
        ["mac", "--key", "env:K", "--algorithm", "1", "--padding", "2", small.hex()], extra_env={"K": KEY2})[1].splitlines()[0],
        "padding 2, file and DATA differ")


def test_help(tool):
    status, out, _ = tool.run(["--help"])
    tool.expect(status == 0 and all(c in out for c in ("kcv", "parity", "combine", "encrypt", "decrypt", "pin", "mac", "dukpt")),
                f"--help: {status} {out!r}")
    for args in (["kcv", "--help"], ["pin", "make", "--help"], ["mac", "--help"]):
        status, out, _ = tool.run(args)
        tool.expect(status == 0 and "Usage" in out, f"{args}: {status} {out!r}")


def test_cookbook(tool):
    """docs/cookbook.md's tool commands, as written, print what it says they print."""
    cookbook = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "cookbook.md")
    if not os.path.exists(cookbook):
        return  # a tree without the docs (the tool's tests copied alone)
    with open(cookbook, encoding="utf-8") as f:
        lines = [line for line in f if line.startswith("Tool command: `talvern ")]
    # The first command of each line and the first value it is said to print.
    commands = [m.groups() for m in (re.match(r"Tool command: `talvern ([^`]*)`[^`]*?(?:\([^)]*\))? prints `([0-9A-F]+)`", line)
                                     for line in lines) if m]
    tool.expect(len(commands) >= 7, f"the cookbook's tool commands: {commands}")
    for command, value in commands:
        status, out, err = tool.run(shlex.split(command))
        tool.expect(status == 0 and out.splitlines()[:1] == [value], f"cookbook: talvern {command}: {status} {out!r} {err!r}")


def test_prompt(tool):
    """A key left out on a terminal is prompted for without echo; combine prompts for each component in
    turn and shows only its check value."""
    status, screen = tool.run_pty(["kcv"], [KEY2])
    tool.expect(status == 0 and "key (hex):" in screen and "08D7B4" in screen and "FEDCBA" not in screen.upper()
                and "visible" not in screen, f"kcv prompt: {status} {screen!r}")
    status, screen = tool.run_pty(["combine", "--kcv-only"], COMPONENTS)
    tool.expect(status == 0 and all(f"component {i} KCV {k}" in screen for i, k in ((1, "24D68F"), (2, "16DA0B"), (3, "500254")))
                and "08D7B4" in screen and "AE8F" not in screen, f"combine prompts: {status} {screen!r}")
    # A custodian who gives up at the prompt (Ctrl-C, Ctrl-\) leaves the terminal echoing again.
    for key in ("\x03", "\x1c"):
        status, screen = tool.run_pty(["combine"], [COMPONENTS[0], "0123" + key])
        tool.expect(status != 0 and tool.pty_echo_after is not False, f"combine ended by {key!r} at the prompt: "
                    f"status {status}, echo after {tool.pty_echo_after}, {screen!r}")
    # Without --kcv-only the key stays off the shared screen all the same.
    status, screen = tool.run_pty(["combine"], COMPONENTS)
    tool.expect(status == 0 and "08D7B4" in screen and "0123456789ABCDEF" not in screen.upper()
                and "not shown on the terminal" in screen, f"combine prompts, key kept off the screen: {status} {screen!r}")
    status, screen = tool.run_pty(["combine", "--kcv-only"], COMPONENTS[:2] + [""])
    tool.expect(status == 0 and "component 3" in screen and "component 3 KCV" not in screen,
                f"combine of two at the prompt: {status} {screen!r}")


def test_no_core_file(tool):
    """A key read and waiting (here on standard input) is in memory: the process may write no core file
    of it, whatever the shell's ulimit -c allows (Linux shows the limit in /proc)."""
    import resource
    import time
    import subprocess
    unlimited = lambda: resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    try:
        p = subprocess.Popen(tool.command + ["combine", "-", "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=tool.folder, preexec_fn=unlimited)
    except (ValueError, OSError):
        return  # the test's own limit cannot be raised here
    p.stdin.write((COMPONENTS[0] + "\n").encode())
    p.stdin.flush()
    time.sleep(0.5)  # the first component read, the second awaited
    try:
        with open(f"/proc/{p.pid}/limits") as f:
            core = [line.split()[4:6] for line in f if line.startswith("Max core file size")]
    except OSError:
        core = None
    p.communicate((COMPONENTS[1] + "\n").encode(), timeout=60)
    if core is not None:
        tool.expect(core == [["0", "0"]], f"core file limit while a key is held: {core}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", default="ON")
    parser.add_argument("--quick", action="store_true",
                        help="the published values, bad inputs, failed checks and key sources only (for slow emulators)")
    parser.add_argument("--known", action="store_true", help="the published values only")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        tool = Tool(args.command, folder)
        if args.known:
            test_known(tool)
            test_cookbook(tool)
            return tool.report()
        for test in (test_known, test_bad, test_failed_checks, test_cookbook):
            test(tool)
        test_sources(tool, folder)
        if args.quick:
            return tool.report()
        for test in (test_warnings, test_random_fill, test_json, test_help):
            test(tool)
        test_file(tool, folder)
        if args.native.upper() in ("ON", "1", "TRUE") and os.name == "posix":
            test_prompt(tool)
            if sys.platform.startswith("linux"):
                test_no_core_file(tool)
        return tool.report()


if __name__ == "__main__":
    sys.exit(main())
