#!/usr/bin/python3
"""The Python module bindings/python/talvern.py against a built or installed library: the FIPS 81 and
SP 800-67 examples, NIST's TDES examples and every record of the CAVP files through all ten operations;
key screening; the ValueError (or TypeError) for every wrong argument of every function, raised before
the library is reached.

    test_talvern.py MODULE-DIR LIBRARY DATA-DIR [EXPECTED-LIBRARY]
    test_talvern.py --installed --packaged DATA-DIR EXPECTED-LIBRARY
    test_talvern.py --installed --packaged-ct DATA-DIR EXPECTED-LIBRARY

MODULE-DIR holds talvern.py. LIBRARY: the file to load, or "--by-name" to let the module find it by name.
DATA-DIR holds cavp/ and examples/ (tests/data). EXPECTED-LIBRARY: the file the process must have mapped
(compared resolved). --installed imports the talvern package installed for this Python (sys.path left as
it is) and loads it with load() (--packaged) or load(constant_time=True) (--packaged-ct): the package's
own copy of the library. Every mode also checks the error a user sees when the library is not found.
Ends with "python: N passed, N failed"; exit status 1 on any failure.
"""
import os
import sys

passed = failed = 0


def check(ok, what):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL", what)


def message(des, triple, encrypt, iv, data):
    """Whole blocks through single DES or TDEA: ECB when iv is empty, else CBC, carrying the chain."""
    out, chain = b"", iv
    for i in range(0, len(data), 8):
        block = data[i:i + 8]
        if not iv:
            op = (des.ecb3encode if encrypt else des.ecb3decode) if triple else (des.ecbencode if encrypt else des.ecbdecode)
            out += op(block)
        else:
            op = (des.cbc3encode if encrypt else des.cbc3decode) if triple else (des.cbcencode if encrypt else des.cbcdecode)
            result = op(chain, block)
            chain = result if encrypt else block
            out += result
    return out


def expected_screening(talvern, key):
    """The CAVP files' only weak key is 0101010101010101, and none is semi-weak (tests/data/cavp/README.md)."""
    return talvern.KEY_WEAK if key == bytes.fromhex("0101010101010101") else talvern.KEY_OK


def examples(talvern, des, data):
    key = bytes.fromhex("0123456789abcdef")
    plain = bytes.fromhex("4e6f772069732074 68652074696d6520 666f7220616c6c20")
    iv = bytes.fromhex("1234567890abcdef")
    ecb = bytes.fromhex("3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53")
    cbc = bytes.fromhex("e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6")
    # FIPS 81: single DES, then TDEA with three equal keys, which is single DES.
    for triple in (False, True):
        screening = des.des3init(key * 3) if triple else des.desinit(key)
        check(screening == talvern.KEY_OK, f"FIPS 81 screening, triple {triple}")
        check(message(des, triple, True, b"", plain) == ecb, f"FIPS 81 ECB encrypt, triple {triple}")
        check(message(des, triple, False, b"", ecb) == plain, f"FIPS 81 ECB decrypt, triple {triple}")
        check(message(des, triple, True, iv, plain) == cbc, f"FIPS 81 CBC encrypt, triple {triple}")
        check(message(des, triple, False, iv, cbc) == plain, f"FIPS 81 CBC decrypt, triple {triple}")

    # SP 800-67: "The qufck brown fox jump" under three keys.
    keys = bytes.fromhex("0123456789abcdef 23456789abcdef01 456789abcdef0123")
    plain = bytes.fromhex("5468652071756663 6b2062726f776e20 666f78206a756d70")
    cipher = bytes.fromhex("a826fd8ce53b855f cce21c8112256fe6 68d5c05dd9b6b900")
    check(des.des3init(keys) == talvern.KEY_OK, "SP 800-67 screening")
    check(message(des, True, True, b"", plain) == cipher, "SP 800-67 ECB encrypt")
    check(message(des, True, False, b"", cipher) == plain, "SP 800-67 ECB decrypt")

    # NIST's TDES examples with intermediate values: every case of both files.
    cases = 0
    for name in ("TDES_ECB.txt", "TDES_CBC.txt"):
        for case in read_example(os.path.join(data, "examples", name)):
            title = f"{name}: {case['title']} key3 {case['Key3'].hex()}"
            cbc_case = case["title"].startswith("CBC")
            iv = case["IV"] if cbc_case else b""
            check(len(case["Plaintext"]) == 32 and len(case["Ciphertext"]) == 32 and len(iv) == (8 if cbc_case else 0),
                  title + ": fields")
            check(des.des3init(case["Key1"] + case["Key2"] + case["Key3"]) == talvern.KEY_OK, title + ": screening")
            if "Encryption" in case["title"]:
                check(message(des, True, True, iv, case["Plaintext"]) == case["Ciphertext"], title)
            else:
                check(message(des, True, False, iv, case["Ciphertext"]) == case["Plaintext"], title)
            cases += 1
    check(cases == 8, f"NIST TDES examples: 8 cases, found {cases}")

    # Screening: results are bits, des3init ORs them; parity bits count.
    check(des.desinit(bytes.fromhex("e0e0e0e0f1f1f1f1")) == talvern.TALVERN_KEY_WEAK, "desinit of a weak key")
    check(des.desinit(bytes.fromhex("1fe01fe00ef10ef1")) == talvern.TALVERN_KEY_SEMIWEAK, "desinit of a semi-weak key")
    check(des.desinit(bytes(8)) == talvern.TALVERN_KEY_OK, "desinit of 0000000000000000")
    check(des.des3init(bytes.fromhex("0123456789abcdef e0e0e0e0f1f1f1f1 1fe01fe00ef10ef1"))
          == talvern.TALVERN_KEY_WEAK | talvern.TALVERN_KEY_SEMIWEAK, "des3init of a weak and a semi-weak key")
    # bytearray and memoryview serve as well as bytes.
    des.desinit(bytearray(key))
    check(des.ecbencode(memoryview(b"Now is t")) == bytes.fromhex("3fa40e8a984d4815"), "bytearray key, memoryview block")
    print(f"examples: FIPS 81 ECB and CBC (single DES and TDEA), SP 800-67, {cases} NIST TDES cases")


def read_example(path):
    """The cases of examples/TDES_ECB.txt or TDES_CBC.txt: title and the hex fields that follow "X is"."""
    cases, field = [], None
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if "-TDES (" in line:
                cases.append({"title": line, "Key1": b"", "Key2": b"", "Key3": b"", "IV": b"",
                              "Plaintext": b"", "Ciphertext": b""})
                field = None
            elif line.endswith(" is") and len(line) > 3:
                field = line[:-3]
            elif field and cases and line and all(c in "0123456789abcdefABCDEF " for c in line):
                cases[-1][field] += bytes.fromhex(line)
            else:
                field = None
    return cases


def read_rsp(path):
    """The records of a CAVP .rsp file: dicts with encrypt, count, key1-3, iv, input, output."""
    records, encrypt = [], True
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            if line in ("[ENCRYPT]", "[DECRYPT]"):
                encrypt = line == "[ENCRYPT]"
                continue
            field, sep, value = line.partition(" = ")
            if not sep:
                raise ValueError(f"{path}: unexpected line: {line}")
            if field == "COUNT":
                records.append({"encrypt": encrypt, "count": int(value), "iv": b""})
                continue
            if not records:
                raise ValueError(f"{path}: field before COUNT: {line}")
            r = records[-1]
            if field == "KEYs":
                r["key1"] = r["key2"] = r["key3"] = bytes.fromhex(value)
            elif field in ("KEY1", "KEY2", "KEY3", "IV"):
                r[field.lower()] = bytes.fromhex(value)
            elif field in ("PLAINTEXT", "CIPHERTEXT"):
                r["input" if (field == "PLAINTEXT") == encrypt else "output"] = bytes.fromhex(value)
            else:
                raise ValueError(f"{path}: unknown field: {line}")
    return records


CAVP_FILES = ["TECBvartext.rsp", "TECBinvperm.rsp", "TECBvarkey.rsp", "TECBpermop.rsp", "TECBsubtab.rsp",
              "TCBCvartext.rsp", "TCBCinvperm.rsp", "TCBCvarkey.rsp", "TCBCpermop.rsp", "TCBCsubtab.rsp",
              "TECBMMT1.rsp", "TECBMMT2.rsp", "TECBMMT3.rsp", "TCBCMMT1.rsp", "TCBCMMT2.rsp", "TCBCMMT3.rsp"]


def cavp(talvern, des, data):
    total = singles_total = triples_total = 0
    for name in CAVP_FILES:
        failed_before = failed
        records = read_rsp(os.path.join(data, "cavp", name))
        singles = 0
        for r in records:
            what = f"{name} {'ENCRYPT' if r['encrypt'] else 'DECRYPT'} COUNT {r['count']}"
            k1, k2, k3 = r["key1"], r["key2"], r["key3"]
            if k1 == k2 == k3:
                check(des.desinit(k1) == expected_screening(talvern, k1), what + ": desinit screening")
                out = message(des, False, r["encrypt"], r["iv"], r["input"])
                check(out == r["output"], f"{what} (single DES): {out.hex()}, expected {r['output'].hex()}")
                singles += 1
            expected = expected_screening(talvern, k1) | expected_screening(talvern, k2) | expected_screening(talvern, k3)
            check(des.des3init(k1 + k2 + k3) == expected, what + ": des3init screening")
            out = message(des, True, r["encrypt"], r["iv"], r["input"])
            check(out == r["output"], f"{what} (TDEA): {out.hex()}, expected {r['output'].hex()}")
        check(len(records) > 0, name + ": no records")
        print(f"{name:16} {len(records):4} records: {singles:4} through single DES, {len(records):4} through TDEA, "
              f"{failed - failed_before} failures")
        total += len(records)
        singles_total += singles
        triples_total += len(records)
    print(f"CAVP: {total} records, {singles_total} through single DES, {triples_total} through TDEA")


def wrong_sizes(talvern, des):
    """Every argument of every function, too short, too long and of the wrong type: the error names the
    function, the parameter and the length required, and the library's key state is untouched."""
    key = bytes.fromhex("0123456789abcdef")
    des.desinit(key)
    plain = b"Now is t"
    before = des.ecbencode(plain)
    ok8 = bytes(8)
    calls = {
        "desinit": (des.desinit, {"key": 8}, [ok8]),
        "des3init": (des.des3init, {"keys": 24}, [bytes(24)]),
    }
    for name in ("ecbencode", "ecbdecode", "ecb3encode", "ecb3decode"):
        calls[name] = (getattr(des, name), {"block": 8}, [ok8])
    for name in ("cbcencode", "cbcdecode", "cbc3encode", "cbc3decode"):
        calls[name] = (getattr(des, name), {"chain": 8, "block": 8}, [ok8, ok8])
    shown = set()
    count = 0
    for name, (function, params, good) in calls.items():
        for position, (param, size) in enumerate(params.items()):
            for bad in (bytes(size - 1), bytes(size + 1), b"", bytes(8 if size == 24 else 24)):
                args = list(good)
                args[position] = bad
                try:
                    function(*args)
                    check(False, f"{name}: {param} of {len(bad)} bytes accepted")
                except ValueError as e:
                    expected = f"{name}: {param} must be {size} bytes long, got {len(bad)}"
                    check(str(e) == expected, f"{name}: {param} of {len(bad)} bytes: '{e}', expected '{expected}'")
                    if len(bad) == size - 1 and param not in shown:  # one short argument of each name
                        print("ValueError:", e)
                        shown.add(param)
                count += 1
            args = list(good)
            args[position] = "0123456789abcdef"[:size]  # a str, not bytes
            try:
                function(*args)
                check(False, f"{name}: {param} as str accepted")
            except TypeError as e:
                check(f"{name}: {param} must be bytes of length {size}, not str" == str(e), f"{name}: '{e}'")
                if "str" not in shown:
                    print("TypeError:", e)
                    shown.add("str")
            count += 1
    check(des.ecbencode(plain) == before, "the refused calls changed the key state")
    print(f"wrong sizes and types: {count} calls refused before reaching the library")


def missing_library(talvern, installed):
    """The OSError a user sees when the library is not found must say where it was looked for and what to
    do. Linux: a name the system's search does not find, through the real loader. Windows: the same
    branch of the module with its platform check set, the DLL name not being found here either."""
    saved = getattr(talvern, "_WINDOWS", None), talvern.LIBRARY_NAME
    cases = [(False, "libtalvern-absent.so.1", ["libtalvern-absent.so.1 could not be loaded by name", "give talvern.load() the library's path",
                                                "LD_LIBRARY_PATH", "libtalvern1", "install the talvern package"]),
             (True, "talvern.dll", ["talvern.dll could not be loaded by name", "os.add_dll_directory()", "not in PATH, the current folder or the script's folder",
                                    "talvern.load() the DLL's path", "install the talvern package"])]
    try:
        for windows, name, expected in cases:
            talvern._WINDOWS, talvern.LIBRARY_NAME = windows, name
            try:
                talvern.load()
                check(False, f"load() of the absent {name} succeeded")
            except OSError as e:
                missing = [m for m in expected if m not in str(e)]
                check(not missing, f"load() of the absent {name}: '{e}' lacks {missing}")
                print(f"OSError ({'Windows' if windows else 'Linux'}):", e)
    finally:
        talvern._WINDOWS, talvern.LIBRARY_NAME = saved
    try:
        talvern.load("/nonexistent/libtalvern.so.1")
        check(False, "load() of a path that does not exist succeeded")
    except OSError as e:
        check(str(e).startswith("cannot load the TALVERN library /nonexistent/libtalvern.so.1: "), f"load(path) of no file: '{e}'")
    try:
        talvern.load("/nonexistent/libtalvern.so.1", constant_time=True)
        check(False, "load(path, constant_time=True) accepted")
    except ValueError as e:
        check("not both" in str(e), f"load(path, constant_time=True): '{e}'")
    if not installed:  # talvern.py alone has no constant-time copy beside it: no guess by name
        try:
            talvern.load(constant_time=True)
            check(False, "load(constant_time=True) without a packaged copy succeeded")
        except FileNotFoundError as e:
            check("no constant-time build at" in str(e), f"load(constant_time=True) without a packaged copy: '{e}'")
            print("FileNotFoundError:", e)


def mapped_library():
    """The resolved path of the library file this process has mapped."""
    try:
        with open("/proc/self/maps") as f:
            for line in f:
                path = line.split(None, 5)[5].strip() if len(line.split(None, 5)) == 6 else ""
                if os.path.basename(path).startswith("libtalvern"):
                    return path
    except OSError:
        pass
    return ""


def main(argv):
    installed = len(argv) == 5 and argv[1] == "--installed" and argv[2] in ("--packaged", "--packaged-ct")
    if not installed and (len(argv) not in (4, 5) or argv[1] == "--installed"):
        sys.exit(__doc__)
    if installed:
        data, expected = argv[3], os.path.realpath(argv[4])
        import talvern  # the package installed for this Python
        check(os.path.basename(talvern.__file__) == "__init__.py", f"talvern imported from {talvern.__file__}, not a package")
        des = talvern.load(constant_time=argv[2] == "--packaged-ct")
        print(f"talvern.load({'constant_time=True' if argv[2] == '--packaged-ct' else ''}): {des.path}")
    else:
        module_dir, library, data = argv[1:4]
        expected = argv[4] if len(argv) == 5 else None
        sys.path.insert(0, module_dir)
        import talvern
        check(os.path.dirname(os.path.abspath(talvern.__file__)) == os.path.abspath(module_dir),
              f"talvern imported from {talvern.__file__}, not {module_dir}")
        des = talvern.load() if library == "--by-name" else talvern.load(library)
    try:
        examples(talvern, des, data)
        cavp(talvern, des, data)
        wrong_sizes(talvern, des)
        missing_library(talvern, installed)
    except Exception as e:  # a file that cannot be read or parsed is a failure, not a crash
        check(False, f"{type(e).__name__}: {e}")
    mapped = mapped_library()
    print("library:", mapped)
    if expected is not None:
        check(mapped == expected, f"the library mapped is {expected}")
    print(f"python: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
