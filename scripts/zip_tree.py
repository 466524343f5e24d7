#!/usr/bin/env python3
"""Zips one folder reproducibly: members in sorted order, folders before their contents, every time stamp
SOURCE_DATE_EPOCH (UTC), modes 0755 for folders and 0644 for files, no extra fields.

    zip_tree.py PARENT NAME OUT.zip     # zips PARENT/NAME as NAME/...

stamp() and add() are how every zip of the release is written (wheel.py takes them too).
"""
import os
import sys
import time
import zipfile


def stamp():
    """SOURCE_DATE_EPOCH as a zip time stamp, no earlier than the earliest a zip can hold."""
    return max(time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6], (1980, 1, 1, 0, 0, 0))


def add(z, path, data, mode, date_time):
    """One member, its Unix mode recorded: a folder (path ending in /) stored empty, a file deflated."""
    info = zipfile.ZipInfo(path, date_time=date_time)
    info.create_system = 3  # Unix, so that the modes are read
    if path.endswith("/"):
        info.external_attr = ((0o040000 | mode) << 16) | 0x10
        z.writestr(info, b"")
    else:
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, data, compresslevel=9)


def main(parent, name, out):
    date_time = stamp()
    paths = []
    for folder, dirs, files in os.walk(os.path.join(parent, name)):
        rel = os.path.relpath(folder, parent)
        paths.append(rel + "/")
        paths.extend(os.path.join(rel, f) for f in files)
    with zipfile.ZipFile(out, "w") as z:
        for path in sorted(paths):
            if path.endswith("/"):
                add(z, path, b"", 0o755, date_time)
            else:
                with open(os.path.join(parent, path), "rb") as f:
                    add(z, path, f.read(), 0o644, date_time)


if __name__ == "__main__":
    main(*sys.argv[1:])
