#!/usr/bin/env bash
# Writes talvern.lib, the import library that Microsoft-style linkers (link.exe, lld-link) take, from a .def
# file: short import members, each symbol importing the plain export name of talvern.dll.
#   msvc-implib.sh x86_64|i686 DEF OUT.lib
# For the 32-bit __stdcall build the .def names carry their decoration (desinit@4); the symbols keep it
# (_desinit@4, what stdcall callers reference) and -k imports the plain names that the DLL exports.
set -euo pipefail
arch=$1 def=$2 lib=$3
dlltool=$(command -v llvm-dlltool || ls /usr/bin/llvm-dlltool-* 2>/dev/null | sort -V | tail -n1)
[ -n "$dlltool" ] || { echo "msvc-implib.sh: no llvm-dlltool (package llvm)" >&2; exit 1; }
case "$arch" in
  x86_64) "$dlltool" -m i386:x86-64 -d "$def" -l "$lib" ;;
  i686) "$dlltool" -m i386 -k -d "$def" -l "$lib" ;;
  *) echo "msvc-implib.sh: unknown architecture $arch" >&2; exit 1 ;;
esac
