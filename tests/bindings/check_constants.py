#!/usr/bin/python3
"""The key screening names of every binding against include/talvern.h: TALVERN_KEY_OK, TALVERN_KEY_WEAK
and TALVERN_KEY_SEMIWEAK with the header's values in the Python module, the C# class, the Pascal unit,
the VB module and the COBOL copybook (TALVERN-KEY-OK, ...; its 88-levels on TALVERN-RESULT must take
the combined results des3init returns, 0 to 3), and the short names KEY_OK, KEY_WEAK, KEY_SEMIWEAK
where a binding keeps them (C, Python, Pascal) with the same values. Then each binding with one value
changed, which must be reported.

    check_constants.py HEADER BINDINGS-DIR

Ends with "constants: N passed, N failed"; exit status 1 on any failure.
"""
import os
import re
import sys

NAMES = ("OK", "WEAK", "SEMIWEAK")


def resolve(pairs):
    """{name: int} from (name, value-or-name) pairs, a value naming another name taking its value."""
    table = dict(pairs)
    out = {}
    for name, value in table.items():
        seen = 0
        while not re.fullmatch(r"\d+", value) and value in table and seen < 5:
            value, seen = table[value], seen + 1
        if re.fullmatch(r"\d+", value):
            out[name] = int(value)
    return out


def c_names(text):
    return resolve(re.findall(r"#\s*define\s+((?:TALVERN_)?KEY_\w+)\s+(\w+)", text))


def python_names(text):
    return resolve(re.findall(r"^((?:TALVERN_)?KEY_\w+)\s*=\s*(\w+)", text, re.M))


def pascal_names(text):
    return resolve(re.findall(r"^\s*((?:TALVERN_)?KEY_\w+)\s*=\s*(\w+)\s*;", text, re.M))


def csharp_names(text):
    enum = re.search(r"enum\s+KeyScreening\s*\{([^}]*)\}", text)
    members = dict(re.findall(r"^\s*(\w+)\s*=\s*(\d+)", re.sub(r"///.*", "", enum.group(1)), re.M)) if enum else {}
    pairs = [(name, members.get(member, "?"))
             for name, member in re.findall(r"public\s+const\s+KeyScreening\s+(TALVERN_KEY_\w+)\s*=\s*KeyScreening\.(\w+)\s*;", text)]
    return resolve(pairs)


def vb_names(text):
    return resolve(re.findall(r"Public\s+Const\s+(TALVERN_KEY_\w+)\s+As\s+Long\s*=\s*(\d+)", text, re.I))


def cobol_names(text):
    """The 78-levels as TALVERN_KEY_*, and each 88-level of TALVERN-RESULT as the set of results it takes."""
    code = "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("*>"))
    names = {name.replace("-", "_"): int(value)
             for name, value in re.findall(r"\b78\s+(TALVERN-KEY-[A-Z-]+)\s+VALUE\s+(\d+)\s*\.", code)}
    result = re.search(r"\b01\s+TALVERN-RESULT\b[^.]*\.((?:\s*88\s+[^.]*\.)*)", code)
    for name, values in re.findall(r"88\s+([A-Z0-9-]+)\s+VALUES?\s+([^.]*)\.", result.group(1) if result else ""):
        taken = set()
        for low, high in re.findall(r"(\d+)(?:\s+THRU\s+(\d+))?", values):
            taken |= set(range(int(low), int(high or low) + 1))
        names[name] = frozenset(taken)
    return names


def check(header, bindings):
    """The faults, as messages, and the number of checks made."""
    faults, checks = [], 0
    values = {n: header.get("TALVERN_KEY_" + n) for n in NAMES}
    if None in values.values() or any(header.get("KEY_" + n) != v for n, v in values.items()):
        return [f"talvern.h: the names and values read are {header}"], 1
    for where, names, short in bindings:
        for n, v in values.items():
            for name in ["TALVERN_KEY_" + n] + (["KEY_" + n] if short else []):
                checks += 1
                if names.get(name) != v:
                    faults.append(f"{where}: {name} is {names.get(name)}, talvern.h's is {v}")
    return faults, checks


def cobol_conditions(names, values):
    """The copybook's 88-levels: each screening result 0 to 3 must be taken by the condition meant for it."""
    weak, semiweak = values["WEAK"], values["SEMIWEAK"]
    expected = {"TALVERN-SCREENED-OK": {0}, "TALVERN-SCREENED-NOT-OK": {1, 2, 3},
                "TALVERN-SCREENED-WEAK": {r for r in range(4) if r & weak},
                "TALVERN-SCREENED-SEMIWEAK": {r for r in range(4) if r & semiweak}}
    return [f"talvern.cpy: 88 {name} takes {sorted(names.get(name, set()))}, the results meant are {sorted(want)}"
            for name, want in expected.items() if names.get(name) != want], len(expected)


def main(header_path, folder):
    with open(header_path, encoding="utf-8") as f:
        header = c_names(f.read())
    readers = (("python/talvern.py", python_names, True), ("dotnet/Talvern.cs", csharp_names, False),
               ("pascal/talvern.pas", pascal_names, True), ("vb/Talvern.bas", vb_names, False),
               ("cobol/talvern.cpy", cobol_names, False))
    texts = {}
    for path, _, _ in readers:
        with open(os.path.join(folder, path), encoding="utf-8") as f:
            texts[path] = f.read()
    passed = failed = 0

    def outcome(ok, message):
        nonlocal passed, failed
        passed, failed = passed + ok, failed + (not ok)
        print(("ok   " if ok else "FAIL ") + message)

    bindings = [(path, read(texts[path]), short) for path, read, short in readers]
    faults, checks = check(header, bindings)
    values = {n: header.get("TALVERN_KEY_" + n) for n in NAMES}
    more, count = cobol_conditions(bindings[-1][1], values)
    faults, checks = faults + more, checks + count
    for fault in faults:
        print("     " + fault)
    outcome(not faults, f"{checks} checks of the screening names of 5 bindings against talvern.h")
    # Each binding with TALVERN_KEY_WEAK's value changed (COBOL: also an 88-level that misses 3).
    broken = [("python/talvern.py", r"(TALVERN_KEY_WEAK = )1", r"\g<1>3"),
              ("dotnet/Talvern.cs", r"(Weak = )1", r"\g<1>3"),
              ("pascal/talvern.pas", r"(TALVERN_KEY_WEAK = )1", r"\g<1>3"),
              ("vb/Talvern.bas", r"(TALVERN_KEY_WEAK As Long = )1", r"\g<1>3"),
              ("cobol/talvern.cpy", r"(TALVERN-KEY-WEAK\s+VALUE )1", r"\g<1>3"),
              ("cobol/talvern.cpy", r"(TALVERN-SCREENED-WEAK\s+VALUES? )1 3", r"\g<1>1")]
    for path, pattern, replacement in broken:
        text, n = re.subn(pattern, replacement, texts[path], count=1)
        copy = [(p, read(text if p == path else texts[p]), short) for p, read, short in readers]
        found = check(header, copy)[0] + cobol_conditions(copy[-1][1], values)[0]
        outcome(n == 1 and bool(found), f"{path} with {pattern} changed: " + (found[0] if found else "not reported"))
    print(f"constants: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
