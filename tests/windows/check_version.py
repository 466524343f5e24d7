"""The version resource of talvern.dll, read off the file as Explorer and installers read it: the fixed
numbers and the strings of FileVersion and ProductVersion are the project's version, and the product
and file names are the library's.
    check_version.py DLL VERSION          (VERSION as in CMake's project(VERSION), e.g. 1.1.0)
Needs pefile (Debian: python3-pefile, for /usr/bin/python3)."""
import sys

try:
    import pefile
except ImportError:
    print(f"FAIL: {sys.executable} has no pefile module (Debian package python3-pefile)")
    sys.exit(1)

dll, version = sys.argv[1], sys.argv[2]
numbers = [int(part) for part in version.split(".")]
numbers += [0] * (4 - len(numbers))
text = ".".join(map(str, numbers))

pe = pefile.PE(dll, fast_load=True)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
failures = []

fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
if not fixed:
    failures.append("no VERSIONINFO resource")
else:
    info = fixed[0]
    for field in ("FileVersion", "ProductVersion"):
        ms, ls = getattr(info, field + "MS"), getattr(info, field + "LS")
        got = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
        print(f"fixed {field}: {'.'.join(map(str, got))}")
        if got != numbers:
            failures.append(f"fixed {field} is {got}, not {numbers}")
    if info.FileType != 2:  # VFT_DLL
        failures.append(f"file type {info.FileType}, not a DLL (2)")

strings = {}
for group in getattr(pe, "FileInfo", []) or []:
    for entry in group if isinstance(group, list) else [group]:
        for table in getattr(entry, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
for key, value in sorted(strings.items()):
    print(f"{key}: {value}")
expected = {"FileVersion": text, "ProductVersion": text, "ProductName": "TALVERN",
            "OriginalFilename": "talvern.dll", "LegalCopyright": "Copyright (c) 2026 The TALVERN authors"}
for key, value in expected.items():
    if strings.get(key) != value:
        failures.append(f"string {key} is {strings.get(key)!r}, not {value!r}")
if not strings.get("FileDescription"):
    failures.append("no FileDescription")

for failure in failures:
    print("FAIL:", failure)
print("0 passed, 1 failed" if failures else "1 passed, 0 failed")
sys.exit(1 if failures else 0)
