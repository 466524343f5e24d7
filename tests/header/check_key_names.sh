#!/usr/bin/env bash
# The key screening names against Linux's <linux/input.h>, which keypad and PIN-pad readers include and
# which defines KEY_OK as 0x160: each case is a translation unit compiled (syntax only) as C and as C++.
# talvern.h after <linux/input.h> must stop the compile and name TALVERN_KEY_OK; with
# TALVERN_NO_SHORT_KEY_NAMES it must compile and leave KEY_OK to the other header; talvern.h first
# compiles (the system header's redefinition is silent) and TALVERN_KEY_OK is still 0; alone, talvern.h
# keeps the short names its existing callers use, spelt as before, so that a program defining them itself
# the same way (#define KEY_OK 0), before or after the header, compiles without a redefinition warning.
#   check_key_names.sh INCLUDE_DIR WORK_DIR C_COMPILER [FLAGS...] -- CXX_COMPILER [FLAGS...]
set -u
include=$1 work=$2
shift 2
c=() cxx=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do c+=("$1"); shift; done
shift
cxx=("$@")
[ ${#c[@]} -gt 0 ] && [ ${#cxx[@]} -gt 0 ] || { echo "usage: $0 INCLUDE_DIR WORK_DIR CC [FLAGS...] -- CXX [FLAGS...]"; exit 2; }
rm -rf "$work" && mkdir -p "$work" || exit 1

# One compile-time truth, in C and in C++ alike.
assert='#define CHECK(name, cond) typedef char name[(cond) ? 1 : -1]'
tdea='CHECK(prefixed, TALVERN_KEY_OK == 0 && TALVERN_KEY_WEAK == 1 && TALVERN_KEY_SEMIWEAK == 2);'
# name|expect (compiles, or the text the error must show)|source
cases=(
  "input.h, then talvern.h|error: .*TALVERN_KEY_OK|#include <linux/input.h>
#include <talvern.h>"
  "input.h, then talvern.h with TALVERN_NO_SHORT_KEY_NAMES|compiles|#include <linux/input.h>
#define TALVERN_NO_SHORT_KEY_NAMES
#include <talvern.h>
$assert
$tdea
CHECK(theirs, KEY_OK == 0x160);"
  "talvern.h, then input.h|compiles|#include <talvern.h>
#include <linux/input.h>
$assert
$tdea
CHECK(theirs, KEY_OK == 0x160);"
  "talvern.h, then the program's own short names as earlier versions spelt them|compiles|#include <talvern.h>
#define KEY_OK 0
#define KEY_WEAK 1
#define KEY_SEMIWEAK 2
$assert
$tdea"
  "the program's own short names, then talvern.h|compiles|#define KEY_OK 0
#define KEY_WEAK 1
#define KEY_SEMIWEAK 2
#include <talvern.h>
$assert
$tdea"
  "talvern.h alone|compiles|#include <talvern.h>
$assert
$tdea
CHECK(short_names, KEY_OK == TALVERN_KEY_OK && KEY_WEAK == TALVERN_KEY_WEAK && KEY_SEMIWEAK == TALVERN_KEY_SEMIWEAK);"
)
passed=0 failed=0
n=0
for entry in "${cases[@]}"; do
  name=${entry%%|*} rest=${entry#*|}
  expect=${rest%%|*} source=${rest#*|}
  n=$((n + 1))
  for lang in c c++; do
    file=$work/case$n.$([ $lang = c ] && echo c || echo cpp)
    printf '%s\n' "$source" >"$file"
    if [ $lang = c ]; then compiler=("${c[@]}"); else compiler=("${cxx[@]}"); fi
    # -Werror: a warning the header causes (a macro redefined) fails the many builds that use it.
    out=$("${compiler[@]}" -Werror -fsyntax-only -I"$include" "$file" 2>&1)
    rc=$?
    if [ "$expect" = compiles ]; then
      ok=$([ $rc -eq 0 ] && echo 1)
    else
      ok=$([ $rc -ne 0 ] && grep -Eq "$expect" <<<"$out" && echo 1)
    fi
    if [ -n "$ok" ]; then
      passed=$((passed + 1)); echo "ok   $name ($lang): $expect"
    else
      failed=$((failed + 1)); echo "FAIL $name ($lang): expected $expect, got exit status $rc"; printf '%s\n' "$out" | head -5
    fi
  done
done
echo "key-names: $passed passed, $failed failed"
[ $failed -eq 0 ]
