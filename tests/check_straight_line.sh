#!/usr/bin/env bash
# The block operations of the built library (x86) are straight-line code: no jump, no call, no loop;
# only the final ret transfers control (and, in 32-bit position-independent code, the call to the
# __x86.get_pc_thunk that reads the instruction pointer).
#   check_straight_line.sh OBJDUMP LIBRARY [--paths REGEX] FUNCTION...
# With --paths (a core with several implementations of the rounds, chosen by the processor): every
# function whose name matches REGEX (C++ names as written) must be straight-line, and the operations may
# branch only to choose one: at most one compare-and-jump per such path they call, and calls to those
# functions alone.
set -u
objdump=$1 lib=$2
shift 2
paths=""
if [ "${1:-}" = --paths ]; then paths=$2; shift 2; fi
fail=0
code=$("$objdump" -d -C --no-show-raw-insn "$lib") || { echo "FAIL: $objdump cannot read $lib"; exit 1; }
body_of() { awk -v f="$1" '$0 ~ "^[0-9a-f]+ <" f ">:" {on=1; next} on && /^$/ {exit} on' <<<"$code"; }
branches_in() { grep -E '[[:space:]](j[a-z]+|call[a-z]*|loop[a-z]*)[[:space:]]' | grep -v 'get_pc_thunk' || true; }

if [ -n "$paths" ]; then
  names=$(sed -n 's/^[0-9a-f]* <\(.*\)>:$/\1/p' <<<"$code" | grep -E "^${paths}\(" | sed 's/(.*//' | sort -u)
  [ -n "$names" ] || { echo "FAIL: no function matches $paths"; fail=1; }
  for p in $names; do
    body=$(body_of "$p\\(.*\\)")
    n=$(branches_in <<<"$body" | grep -c .)
    echo "$p: $(wc -l <<<"$body") instructions, $n branches"
    [ "$n" = 0 ] || fail=1
  done
fi
for f in "$@"; do
  body=$(body_of "$f")
  [ -n "$body" ] || { echo "FAIL: $f not found"; fail=1; continue; }
  all=$(branches_in <<<"$body")
  if [ -z "$paths" ]; then
    n=$(grep -c . <<<"$all")
    echo "$f: $(wc -l <<<"$body") instructions, $n branches"
    [ "$n" = 0 ] || fail=1
    continue
  fi
  calls=$(grep -E '[[:space:]]call[a-z]*[[:space:]]' <<<"$all" || true)
  ncalls=$(grep -c . <<<"$calls")
  foreign=$(grep -vE "<(${paths})\(" <<<"$calls" | grep -c .)
  conditional=$(grep -E '[[:space:]]j[a-z]+[[:space:]]' <<<"$all" | grep -vcE '[[:space:]]jmp[[:space:]]')
  echo "$f: $(wc -l <<<"$body") instructions, $ncalls calls of paths, $conditional conditional jumps," \
       "$foreign other calls"
  [ "$foreign" = 0 ] && [ "$conditional" -le "$ncalls" ] || fail=1
done
[ $fail = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
