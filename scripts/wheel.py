#!/usr/bin/env python3
"""Writes one Python wheel of the release (PEP 427): the module bindings/python/talvern.py as the package
talvern, with one platform's two builds of the library beside it:

    talvern/__init__.py                      the module
    talvern/lib/NAME                         the library, table-driven core
    talvern/lib/constant-time/NAME           the library, constant-time core
    talvern-V.dist-info/LICENSE, METADATA, WHEEL, RECORD

reproducibly: members in that order, written as zip_tree.py writes the release's zips (every time stamp
SOURCE_DATE_EPOCH, no extra fields), modes 0755 for the libraries and 0644 for the rest. No tool beyond
Python's zipfile.

    wheel.py OUT-DIR VERSION PLATFORM-TAGS MODULE LICENSE NAME LIBRARY CT-LIBRARY

PLATFORM-TAGS: one platform tag or a compressed set joined by dots
(manylinux_2_5_x86_64.manylinux1_x86_64.musllinux_1_1_x86_64); the Python tag is py3, the ABI tag none
(the module is pure Python and loads the library through ctypes). NAME: the library's file name in the
wheel (libtalvern.so.1, talvern.dll). Prints the path of the wheel written.
"""
import base64
import hashlib
import os
import sys
import zipfile

from zip_tree import add, stamp

SUMMARY = "DES and three-key TDEA, one 8-byte block per call (ctypes module and the shared library)"


def record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}\n"


def main(out_dir, version, platform_tags, module, license_file, name, library, ct_library):
    date_time = stamp()
    info = f"talvern-{version}.dist-info"
    read = lambda path: open(path, "rb").read()
    tags = [f"py3-none-{p}" for p in platform_tags.split(".")]
    metadata = (
        "Metadata-Version: 2.1\n"
        "Name: talvern\n"
        f"Version: {version}\n"
        f"Summary: {SUMMARY}\n"
        "License: MIT\n"
        "Requires-Python: >=3.6\n"
        "\n"
        "DES (FIPS 46-3) and three-key TDEA (NIST SP 800-67), in ECB or as one step of CBC (FIPS 81), over\n"
        "bytes. `talvern.load()` loads the library in talvern/lib/, `talvern.load(constant_time=True)` its\n"
        "constant-time build. DES is broken and TDEA deprecated: for talking to legacy systems only.\n")
    wheel = ("Wheel-Version: 1.0\n"
             "Generator: talvern scripts/wheel.py\n"
             "Root-Is-Purelib: false\n" + "".join(f"Tag: {t}\n" for t in tags))
    members = [  # (path, content, mode)
        ("talvern/__init__.py", read(module), 0o644),
        (f"talvern/lib/{name}", read(library), 0o755),
        (f"talvern/lib/constant-time/{name}", read(ct_library), 0o755),
        (f"{info}/LICENSE", read(license_file), 0o644),
        (f"{info}/METADATA", metadata.encode(), 0o644),
        (f"{info}/WHEEL", wheel.encode(), 0o644),
    ]
    record = "".join(record_line(p, d) for p, d, _ in members) + f"{info}/RECORD,,\n"
    members.append((f"{info}/RECORD", record.encode(), 0o644))
    out = os.path.join(out_dir, f"talvern-{version}-py3-none-{platform_tags}.whl")
    with zipfile.ZipFile(out, "w") as z:
        for path, data, mode in members:
            add(z, path, data, mode, date_time)
    print(out)


if __name__ == "__main__":
    if len(sys.argv) != 9:
        sys.exit(__doc__)
    main(*sys.argv[1:])
