#!/usr/bin/env bash
# A Microsoft-style import library (talvern.lib) for a DLL built elsewhere, proved the way its users
# use it: clang-cl compiles a small C caller, lld-link links it against talvern.lib alone, and the
# caller's import table must name talvern.dll and the plain export names of what it calls (desinit and
# ecbencode). With a command to run Windows programs, the caller then runs against the DLL.
#   check_msvc_caller.sh CLANG_CL LLD_LINK LLVM_READOBJ TARGET TALVERN_LIB INCLUDE_DIR WORK_DIR [stdcall] [-- RUN...]
set -u
clang_cl=$1 lld_link=$2 readobj=$3 target=$4 lib=$5 include=$6 work=$7
shift 7
defines=()
if [ "${1:-}" = stdcall ]; then defines=(-DTALVERN_STDCALL); shift; fi
[ "${1:-}" = -- ] && shift
here=$(cd "$(dirname "$0")" && pwd)
case $target in x86_64*) machine=x64 ;; aarch64*) machine=arm64 ;; *) machine=x86 ;; esac
mkdir -p "$work" && cd "$work" || exit 1
# /Zl /GS-: the object names no C run-time and needs no security cookie; the entry point is our own.
"$clang_cl" --target="$target" /nologo /O2 /Zl /GS- "${defines[@]}" -I"$include" /c /Fomsvc_caller.obj -- "$here/msvc_caller.c" ||
  { echo "FAIL: compile"; exit 1; }
"$lld_link" /nologo /machine:$machine /subsystem:console /entry:caller_main /nodefaultlib \
  msvc_caller.obj "$lib" /out:msvc_caller.exe || { echo "FAIL: link against $lib"; exit 1; }
imports=$("$readobj" --coff-imports msvc_caller.exe) || exit 1
echo "$imports" | grep -E 'Name:|Symbol:'
actual=$(awk '/Name: / { dll = $2 } /Symbol: / { print dll, $2 }' <<<"$imports" | sort)
expected=$(printf 'talvern.dll desinit\ntalvern.dll ecbencode\n')
fail=0
if [ "$actual" != "$expected" ]; then
  echo "FAIL: the caller imports"; echo "$actual"; echo "instead of"; echo "$expected"; fail=1
fi
if [ $# -gt 0 ] && [ $fail = 0 ]; then
  cp "$(dirname "$lib")/talvern.dll" . 2>/dev/null
  "$@" ./msvc_caller.exe
  rc=$?
  echo "msvc_caller.exe against talvern.dll: exit code $rc"
  [ $rc = 0 ] || fail=1
fi
[ $fail = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
