#!/usr/bin/env bash
# Runs talvern.dll through the project's own PE loader (tests/windows/peload) inside a Linux test program
# built here with the host's gcc, without wine: a 32-bit DLL in a static i386 program under qemu-i386
# (the same on hosts that can and that cannot execute 32-bit x86 code), a 64-bit DLL in a native x86-64
# program that calls it with the Microsoft x64 convention, an ARM64 DLL in a static aarch64 program built
# with the aarch64 cross compiler (natively on an aarch64 host, under qemu-aarch64 on any other), which
# also checks the registers the Windows ARM64 convention has a callee keep.
#
#   pe-run.sh 32|64|arm64 [--stdcall] [--cc GCC] [--out DIR] DLL [VECTORS_DIR]
#
#   --stdcall  the DLL's operations are __stdcall (32-bit); the test fails if a call removes other
#              argument bytes from the stack than the convention asked for says
#   --cc GCC   the C compiler (default gcc; for arm64 aarch64-linux-gnu-gcc)
#   --out DIR  keep the test program in DIR, rebuilt only when its sources change (default: a temporary
#              folder, removed afterwards)
#   VECTORS_DIR  the folder with cavp/ (tests/data): every CAVP record runs through the DLL too
#
# Exit status: the test's (0 passed, 1 failed), 2 for a usage error, 77 (CTest's skip) when this host has
# no compiler, C library or emulator for it.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: pe-run.sh 32|64|arm64 [--stdcall] [--cc GCC] [--out DIR] DLL [VECTORS_DIR]" >&2; exit 2; }
skip() { echo "SKIP: $*"; exit 77; }

[ $# -ge 1 ] || usage
bits=$1; shift
case $bits in 32|64) cc=gcc ;; arm64) cc=aarch64-linux-gnu-gcc ;; *) usage ;; esac
stdcall=0 out=
while [ $# -gt 0 ]; do
  case $1 in
    --stdcall) stdcall=1; shift ;;
    --cc) [ $# -ge 2 ] || usage; cc=$2; shift 2 ;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] && [ $# -le 2 ] || usage
dll=$1 vectors=${2:-}
[ -f "$dll" ] || { echo "FAIL: no file $dll"; exit 1; }
[ "$bits" = 32 ] || [ $stdcall = 0 ] || { echo "pe-run.sh: --stdcall is for 32-bit DLLs" >&2; exit 2; }

[ -n "$cc" ] && command -v "$cc" >/dev/null 2>&1 ||
  skip "no host C compiler '${cc}' to build the PE loader test (set it with --cc or TALVERN_HOST_CC)"
if [ "$bits" = 32 ]; then
  command -v qemu-i386 >/dev/null 2>&1 || skip "no qemu-i386 (Debian package qemu-user) to run the i386 PE loader test"
  flags=(-m32 -static) run=(qemu-i386) name=pe_test32-cdecl
  [ $stdcall = 1 ] && flags+=(-DPE_STDCALL) && name=pe_test32-stdcall
elif [ "$bits" = arm64 ]; then
  flags=(-static) run=() name=pe_test-arm64
  if [ "$(uname -m)" != aarch64 ]; then
    command -v qemu-aarch64 >/dev/null 2>&1 || skip "no qemu-aarch64 (Debian package qemu-user) to run the aarch64 PE loader test"
    run=(qemu-aarch64)
  fi
else
  [ "$(uname -m)" = x86_64 ] || skip "the x86-64 PE loader test runs on x86-64 hosts only, not $(uname -m)"
  flags=() run=() name=pe_test64
fi

if [ -n "$out" ]; then
  mkdir -p "$out" || exit 1
else
  out=$(mktemp -d) || exit 1
  trap 'rm -rf "$out"' EXIT
fi
src=$root/tests/windows/peload
program=$out/$name
sources=("$src/pe_loader.c" "$src/pe_loader.h" "$src/pe_test.c" "$root/include/talvern.h" "$0")
stale=0
[ -x "$program" ] || stale=1
for f in "${sources[@]}"; do [ "$f" -nt "$program" ] && stale=1; done
if [ $stale = 1 ]; then
  # Built under a name of its own and renamed, so that tests sharing the folder may run in parallel.
  if ! "$cc" "${flags[@]}" -std=gnu11 -O2 -Wall -Wextra -I"$src" -I"$root/include" "$src/pe_loader.c" \
       "$src/pe_test.c" -o "$program.$$" 2>"$out/$name.log"; then
    # A compiler that cannot link even an empty program of this kind lacks its C library (for -m32:
    # g++-12-multilib; for aarch64: g++-aarch64-linux-gnu): skip. Otherwise the test program itself does not build: fail.
    printf 'int main(void) { return 0; }\n' >"$out/probe.$$.c"
    if ! "$cc" "${flags[@]}" "$out/probe.$$.c" -o "$out/probe.$$" >/dev/null 2>&1; then
      rm -f "$out/probe.$$" "$out/probe.$$.c" "$program.$$"
      skip "$cc ${flags[*]} cannot link a program here (for -m32: Debian package g++-12-multilib)"
    fi
    rm -f "$out/probe.$$" "$out/probe.$$.c" "$program.$$"
    echo "FAIL: the PE loader test does not build:"; cat "$out/$name.log"
    exit 1
  fi
  cat "$out/$name.log"
  mv -f "$program.$$" "$program"
fi
"${run[@]}" "$program" "$dll" ${vectors:+"$vectors"}  # not exec: the EXIT trap removes a temporary folder
