#!/usr/bin/env python3
"""Makes the npm package's tarball reproducibly, as npm lays one out: every file under package/, in sorted
order, folders omitted, time stamps SOURCE_DATE_EPOCH (else npm's own fixed 1985-10-26), owner 0, modes
0644, gzip with no name and no time.

    npm_tar.py FOLDER OUT.tgz      # FOLDER holds package.json and the files it lists
"""
import gzip
import io
import json
import os
import sys
import tarfile


def main(folder, out):
    mtime = int(os.environ.get("SOURCE_DATE_EPOCH", "499162500"))
    package = json.load(open(os.path.join(folder, "package.json")))
    names = sorted(set(["package.json"] + package["files"]))
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name in names:
            data = open(os.path.join(folder, name), "rb").read()
            info = tarfile.TarInfo("package/" + name)
            info.size, info.mtime, info.mode = len(data), mtime, 0o644
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            tar.addfile(info, io.BytesIO(data))
    with open(out, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0, compresslevel=9) as z:
            z.write(buffer.getvalue())


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
