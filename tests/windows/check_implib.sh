#!/usr/bin/env bash
# The import library of an MSVC-style talvern.dll, read off the file: for each of the ten operations, the
# symbol a caller of the build's calling convention references, and the name it makes the loader import,
# which must be the plain export name of the DLL (for stdcall, `_desinit@4` importing `desinit`).
#   check_implib.sh LLVM_READOBJ LIB x64|cdecl|stdcall
set -u
readobj=$1 lib=$2 convention=$3
dump=$("$readobj" "$lib") || { echo "FAIL: $readobj cannot read $lib"; exit 1; }
# Bytes of arguments: pointers are 4 bytes on x86, where the stdcall decoration counts them.
ops="desinit:4 des3init:4 ecbencode:8 cbcencode:12 ecb3encode:8 cbc3encode:12 ecbdecode:8 cbcdecode:12 ecb3decode:8 cbc3decode:12"
expected=$(for op in $ops; do
  name=${op%:*} bytes=${op#*:}
  case $convention in
    x64) echo "$name -> $name" ;;
    cdecl) echo "_$name -> $name" ;;
    stdcall) echo "_$name@$bytes -> $name" ;;
  esac
done | sort)
# One import member per function: File: talvern.dll, Type: code, Name type: ..., Symbol: __imp_X, Symbol: X.
# The name imported follows from the name type (the PE/COFF import-library format).
actual=$(awk '
  /^File: / { dll = $2 }
  /^Name type: / { type = $3 }
  /^Symbol: / && $2 !~ /^__imp_/ {
    sym = $2; imported = sym
    if (type == "noprefix" || type == "undecorate") sub(/^[_@?]/, "", imported)
    if (type == "undecorate") sub(/@.*$/, "", imported)
    if (type == "ordinal") imported = "(by ordinal)"
    if (dll != "talvern.dll") imported = imported " from " dll
    print sym " -> " imported
  }' <<<"$dump" | sort)
echo "$actual"
if [ "$actual" != "$expected" ]; then
  echo "FAIL: the import library should hold"; echo "$expected"
  echo "0 passed, 1 failed"; exit 1
fi
echo "1 passed, 0 failed"
