#!/usr/bin/env python3
"""Writes the tar of one commit's tree to standard output, as it is committed: every blob byte for byte
(no end-of-line conversion, no filter, whatever the builder's git settings and attributes say), folders
before their contents in git's order, modes 0755 for folders and executables and 0644 for other files,
owner 0:0 without names, every time stamp SOURCE_DATE_EPOCH. The same commit gives the same bytes on
every machine.

    source_tar.py REPOSITORY COMMIT PREFIX/ > archive.tar
"""
import io
import os
import subprocess
import sys
import tarfile


def git(repo, *args, data=None):
    return subprocess.run(["git", "-C", repo, *args], input=data, stdout=subprocess.PIPE, check=True).stdout


def main(repo, commit, prefix):
    stamp = int(os.environ["SOURCE_DATE_EPOCH"])
    entries = []
    for record in git(repo, "ls-tree", "-r", "-t", "-z", "--full-tree", commit).split(b"\0"):
        if record:
            meta, path = record.split(b"\t", 1)
            mode, kind, name = meta.decode().split()
            entries.append((path.decode(), mode, kind, name))
    # Every blob's raw content in one run of git cat-file: "<name> blob <size>\n<content>\n" each.
    blobs = [name for _, _, kind, name in entries if kind == "blob"]
    batch = io.BytesIO(git(repo, "cat-file", "--batch", data="".join(n + "\n" for n in blobs).encode()))
    content = {}
    for name in blobs:
        header = batch.readline().split()
        content[name] = batch.read(int(header[2]))
        batch.read(1)
    with tarfile.open(fileobj=sys.stdout.buffer, mode="w|", format=tarfile.PAX_FORMAT) as tar:
        root = tarfile.TarInfo(prefix.rstrip("/"))
        entries.insert(0, ("", "040000", "tree", None))
        for path, mode, kind, name in entries:
            if kind == "commit":  # a submodule: not part of this tree's content
                continue
            info = tarfile.TarInfo(prefix + path if path else root.name)
            info.mtime, info.uid, info.gid, info.uname, info.gname = stamp, 0, 0, "", ""
            data = None
            if kind == "tree":
                info.type, info.mode = tarfile.DIRTYPE, 0o755
            elif mode == "120000":
                info.type, info.mode, info.linkname = tarfile.SYMTYPE, 0o777, content[name].decode()
            else:
                info.mode = 0o755 if mode == "100755" else 0o644
                info.size = len(content[name])
                data = io.BytesIO(content[name])
            tar.addfile(info, data)


if __name__ == "__main__":
    main(*sys.argv[1:])
