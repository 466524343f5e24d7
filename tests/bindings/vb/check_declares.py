#!/usr/bin/python3
"""No Visual Basic runs here: this reads bindings/vb/Talvern.bas and checks each of its Declares against
include/talvern.h, in both branches of #If VBA7 (PtrSafe for VBA 7 in 32- and 64-bit Office; none for VB6
and VBA 6): the library name, the export as alias, a Function returning Long for the int32_t result,
the arguments in the header's order, each pointer a ByRef ... As Byte (the first byte of an array). Then
each public wrapper: it checks, before the call, every array it passes with CheckBuffer and the header's
size, and passes the array's first element. Then the same checks over broken copies of the module (a
table of faults), each of which must be reported.

    check_declares.py HEADER MODULE

Ends with "vb: N passed, N failed"; exit status 1 on any failure.
"""
import re
import sys

LIBRARIES = ("talvern.dll", "talvern")


def header_functions(text):
    """{name: [(parameter, size), ...]} of every exported function; each returns int32_t."""
    functions = {}
    for result, name, params in re.findall(r"TALVERN_API\s+(\w+)\s+TALVERN_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        if result != "int32_t":
            raise ValueError(f"talvern.h: {name} returns {result}")
        args = []
        for p in params.split(","):
            m = re.fullmatch(r"\s*(?:const\s+)?unsigned char\s+(\w+)\[(\d+)\]\s*", p)
            if not m:
                raise ValueError(f"talvern.h: {name}: parameter '{p.strip()}' is not a byte array")
            args.append((m.group(1), int(m.group(2))))
        functions[name] = args
    return functions


def logical_lines(text):
    """The module's lines, each continuation ( _ at the end) joined to the next."""
    return re.sub(r" _\r?\n\s*", " ", text.replace("\r\n", "\n")).split("\n")


DECLARE = re.compile(r'(?:Public\s+|Private\s+)?Declare\s+(PtrSafe\s+)?(Function|Sub)\s+(\w+)\s+Lib\s+"([^"]*)"'
                     r'(?:\s+Alias\s+"([^"]*)")?\s*\(([^)]*)\)\s*(?:As\s+(\w+))?\s*$', re.I)


def check_module(functions, text):
    """The faults found in the module text, as messages (an empty list: none), and the checks made."""
    faults, checks = [], 0

    def expect(ok, message):
        nonlocal checks
        checks += 1
        if not ok:
            faults.append(message)

    lines = logical_lines(text)
    branch, branches, declares = None, [], {"VBA7": {}, "legacy": {}}
    names = {}  # export -> the Declare's VB name, in each branch
    for number, line in enumerate(lines, 1):
        code = line.split("'", 1)[0].strip() if not line.lstrip().startswith("'") else ""
        if re.fullmatch(r"#If\s+VBA7\s+Then", code, re.I):
            expect(branch is None, f"line {number}: #If VBA7 inside another #If")
            branch = "VBA7"
            branches.append(branch)
            continue
        if re.fullmatch(r"#Else", code, re.I) and branch == "VBA7":
            branch = "legacy"
            branches.append(branch)
            continue
        if re.fullmatch(r"#End If", code, re.I):
            branch = None
            continue
        if not re.search(r"\bDeclare\b", code, re.I):
            continue
        m = DECLARE.fullmatch(code)
        if not m:
            faults.append(f"line {number}: a Declare this check cannot read: {code}")
            continue
        ptrsafe, kind, vbname, library, alias, params, result = m.groups()
        where = f"line {number} ({branch or 'outside #If VBA7'}): {vbname}"
        if branch is None:
            expect(False, f"{where}: a Declare outside #If VBA7 ... #Else: VBA 7 needs PtrSafe, VB6 refuses it")
            continue
        if branch == "VBA7":
            expect(bool(ptrsafe), f"{where}: no PtrSafe in the VBA7 branch")
        else:
            expect(not ptrsafe, f"{where}: PtrSafe in the legacy (VB6, VBA 6) branch")
            expect(not re.search(r"\bLongPtr\b", code, re.I), f"{where}: LongPtr in the legacy branch")
        if library.lower() not in LIBRARIES:
            if library.lower() in ("kernel32", "kernel32.dll"):
                continue
            expect(False, f"{where}: library \"{library}\", not one of {LIBRARIES}")
            continue
        expect(library in LIBRARIES, f"{where}: library \"{library}\", not \"talvern.dll\" (case as in the file name)")
        export = alias if alias is not None else vbname
        if export not in functions:
            expect(False, f"{where}: \"{export}\" is not exported by talvern.h (names are case-sensitive)")
            continue
        expect(export not in declares[branch], f"{where}: {export} declared twice")
        declares[branch][export] = vbname
        expect(names.setdefault(export, vbname) == vbname, f"{where}: {export} declared as {vbname} here, {names[export]} in the other branch")
        expect(kind.lower() == "function" and (result or "").lower() == "long",
               f"{where}: {kind} {'As ' + result if result else 'without a type'}; the int32_t result is a Function As Long")
        args = [a.strip() for a in params.split(",")] if params.strip() else []
        expected = functions[export]
        expect(len(args) == len(expected), f"{where}: {len(args)} arguments, talvern.h has {len(expected)}")
        for position, (arg, (cname, _)) in enumerate(zip(args, expected), 1):
            a = re.fullmatch(r"ByRef\s+(\w+)\s+As\s+Byte", arg, re.I)
            expect(bool(a), f"{where}: argument {position} '{arg}': a pointer is ByRef <name> As Byte")
            if a:
                expect(a.group(1).lower().startswith(cname.lower()),
                       f"{where}: argument {position} is {a.group(1)}, talvern.h's is {cname} (order)")
    expect(branches == ["VBA7", "legacy"], f"#If VBA7 Then ... #Else ... #End If: found branches {branches}")
    for b in ("VBA7", "legacy"):
        missing = sorted(set(functions) - set(declares[b]))
        expect(not missing, f"the {b} branch does not declare {', '.join(missing)}")

    # The wrappers: every array passed to a Declare checked first, with the header's size.
    procedures = re.findall(r"^(?:Public|Private)\s+(?:Function|Sub)\s+(\w+)\(([^\n]*)\)(?:\s+As\s+\w+)?[ \t]*\n(.*?)^End (?:Function|Sub)",
                            "\n".join(lines), re.M | re.S)
    wrapped = set()
    for proc, params, body in procedures:
        arrays = set(re.findall(r"(?:ByRef\s+)?(\w+)\(\)\s+As\s+Byte", params, re.I))
        for export, vbname in names.items():
            # name(arguments) in an expression, or name arguments as a statement
            for call in re.finditer(rf"\b{vbname}\b(\([^\n]*\)|[ \t]+[^\n]*?)[ \t]*$", body, re.M):
                wrapped.add(export)
                arguments = call.group(1)
                if arguments.startswith("("):
                    arguments = arguments[1:-1]
                passed = [a.strip() for a in arguments.split(",")]
                where = f"{proc} (calls {export})"
                expect(len(passed) == len(functions[export]), f"{where}: {len(passed)} arguments")
                for arg, (cname, size) in zip(passed, functions[export]):
                    m = re.fullmatch(r"(\w+)\(LBound\((\w+)\)\)", arg)
                    expect(bool(m) and m.group(1) == m.group(2) and m.group(1) in arrays
                           and m.group(1).lower().startswith(cname.lower()),
                           f"{where}: passes '{arg}' for {cname}, not the first element of its Byte array for {cname}")
                    if not m:
                        continue
                    name = m.group(1)
                    check = re.search(rf'^\s*CheckBuffer\s+{name}\s*,\s*(\d+)\s*,\s*"{name}"\s*,\s*"{proc}"\s*$', body, re.M)
                    expect(bool(check) and check.start() < call.start(),
                           f"{where}: {name} is not checked with CheckBuffer {name}, {size}, \"{name}\", \"{proc}\" before the call")
                    if check:
                        expect(int(check.group(1)) == size, f"{where}: {name} checked for {check.group(1)} bytes, talvern.h says {size}")
    missing = sorted(set(functions) - wrapped)
    expect(not missing, f"no wrapper calls {', '.join(missing)}")
    checker = [body for proc, _, body in procedures if proc == "CheckBuffer"]
    expect(len(checker) == 1 and "count = UBound(b) - LBound(b) + 1" in checker[0]
           and re.search(r"If count <> size Then\s*\n\s*Err\.Raise 5, ", checker[0]) is not None,
           "CheckBuffer: does not count the elements and raise error 5 when they are not size")
    return faults, checks


# Broken copies: (what, pattern, replacement, which match: 0 the first, -1 the last). Each must be reported.
FAULTS = [
    ("PtrSafe dropped in the VBA7 branch", r"Declare PtrSafe Function tv_ecbencode", "Declare Function tv_ecbencode", 0),
    ("PtrSafe in the legacy branch", r"Declare Function tv_desinit", "Declare PtrSafe Function tv_desinit", -1),
    ("LongPtr in the legacy branch", r"\(ByVal lpLibFileName As Long\) As Long", "(ByVal lpLibFileName As LongPtr) As Long", -1),
    ("two arguments swapped (legacy)", r"\(ByRef chain As Byte, ByRef outBlock As Byte, ByRef inBlock As Byte\) As Long",
     "(ByRef outBlock As Byte, ByRef chain As Byte, ByRef inBlock As Byte) As Long", -1),
    ("a pointer passed ByVal", r"\(ByRef key As Byte\)", "(ByVal key As Byte)", 0),
    ("a pointer without ByRef", r"\(ByRef keys As Byte\)", "(keys As Byte)", -1),
    ("keys as a String", r"\(ByRef keys As Byte\)", "(ByVal keys As String)", 0),
    ("an array parameter in a Declare", r"\(ByRef key As Byte\)", "(ByRef key() As Byte)", -1),
    ("the result an Integer", r'(Alias "des3init" \(ByRef keys As Byte\)) As Long', r"\1 As Integer", 0),
    ("a Sub for a Function", r"Declare PtrSafe Function tv_cbcdecode", "Declare PtrSafe Sub tv_cbcdecode", 0),
    ("another library", r'Lib "talvern.dll" Alias "ecb3decode"', 'Lib "talvern32.dll" Alias "ecb3decode"', 0),
    ("an export in the wrong case", r'Alias "cbc3encode"', 'Alias "Cbc3Encode"', -1),
    ("an argument missing", r'(Alias "ecbdecode" \(ByRef outBlock As Byte), ByRef inBlock As Byte\)', r"\1)", -1),
    ("an argument too many", r'(Alias "desinit" \(ByRef key As Byte)\)', r"\1, ByRef inBlock As Byte)", 0),
    ("a Declare missing from the legacy branch", r'Private Declare Function tv_cbc3decode [^\n]*\n', "", -1),
    ("a Declare outside #If VBA7", r"#If VBA7 Then\n", "Private Declare Function tv_x Lib \"talvern.dll\" Alias \"desinit\" (ByRef key As Byte) As Long\n#If VBA7 Then\n", 0),
    ("no #Else branch", r"#Else\n", "", 0),
    ("a wrapper without one bounds check", r'    CheckBuffer inBlock, 8, "inBlock", "Ecb3Decode"\n', "", 0),
    ("a wrapper checking the wrong size", r'CheckBuffer keys, 24, "keys", "Des3Init"', 'CheckBuffer keys, 8, "keys", "Des3Init"', 0),
    ("a wrapper checking after the call", r'(    CheckBuffer key, 8, "key", "DesInit"\n)(    DesInit = tv_desinit\(key\(LBound\(key\)\)\)\n)', r"\2\1", 0),
    ("a wrapper passing element 0, not the lower bound", r"outBlock\(LBound\(outBlock\)\), inBlock\(LBound\(inBlock\)\)\n(End Sub\n\n' outBlock = D\(inBlock\) Xor)",
     r"outBlock(0), inBlock(LBound(inBlock))\n\1", 0),
    ("a wrapper passing one array for another", r"tv_cbcencode chain\(LBound\(chain\)\), outBlock\(LBound\(outBlock\)\)",
     "tv_cbcencode chain(LBound(chain)), chain(LBound(chain))", 0),
    ("CheckBuffer raising nothing", r"Err.Raise 5, \"Talvern.\" & procName, procName & \": \" & argName & \" must be \" & size & \" bytes long, got \" & count",
     "Debug.Print count", 0),
]


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    functions = header_functions(open(argv[1], encoding="ascii").read())
    raw = open(argv[2], "rb").read()
    passed = failed = 0
    if len(functions) != 10:
        print(f"FAIL talvern.h: {len(functions)} exported functions read, not the ten")
        failed += 1
    if b"\r\n" not in raw or raw.count(b"\n") != raw.count(b"\r\n"):
        print("FAIL the module's lines do not all end in CR LF, as VB6 and VBA import them")
        failed += 1
    text = raw.decode("ascii")
    faults, checks = check_module(functions, text)
    for f in faults:
        print("FAIL", f)
    failed += len(faults)
    passed += checks - len(faults)
    print(f"module: {checks} checks of 20 Declares and 10 wrappers against talvern.h, {len(faults)} faults")

    normal = "\n".join(logical_lines(text))
    for what, pattern, replacement, which in FAULTS:
        matches = list(re.finditer(pattern, normal))
        if not matches:
            print(f"FAIL broken copy '{what}': the pattern no longer matches the module")
            failed += 1
            continue
        m = matches[which]
        broken = normal[:m.start()] + m.expand(replacement) + normal[m.end():]
        found, _ = check_module(functions, broken)
        if found:
            passed += 1
            print(f"broken copy '{what}': {found[0]}")
        else:
            failed += 1
            print(f"FAIL broken copy '{what}': not reported")
    print(f"vb: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
