#!/usr/bin/env python3
"""Zips one folder reproducibly: members in sorted order, folders before their contents, every time stamp
SOURCE_DATE_EPOCH (UTC), modes 0755 for folders and 0644 for files, no extra fields.

    zip_tree.py PARENT NAME OUT.zip     # zips PARENT/NAME as NAME/...
"""
import os
import sys
import time
import zipfile


def main(parent, name, out):
    stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
    stamp = max(stamp, (1980, 1, 1, 0, 0, 0))  # the earliest time a zip can hold
    paths = []
    for folder, dirs, files in os.walk(os.path.join(parent, name)):
        rel = os.path.relpath(folder, parent)
        paths.append(rel + "/")
        paths.extend(os.path.join(rel, f) for f in files)
    with zipfile.ZipFile(out, "w") as z:
        for path in sorted(paths):
            info = zipfile.ZipInfo(path, date_time=stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            if path.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(parent, path), "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)


if __name__ == "__main__":
    main(*sys.argv[1:])
