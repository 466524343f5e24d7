#!/usr/bin/env bash
# The block operations of the built library (x86) are straight-line code: no jump, no call, no loop;
# only the final ret transfers control (and, in 32-bit position-independent code, the call to the
# __x86.get_pc_thunk that reads the instruction pointer).
#   check_straight_line.sh OBJDUMP LIBRARY FUNCTION...
set -u
objdump=$1 lib=$2
shift 2
fail=0
code=$("$objdump" -d --no-show-raw-insn "$lib") || { echo "FAIL: $objdump cannot read $lib"; exit 1; }
for f in "$@"; do
  body=$(awk -v f="$f" '$0 ~ "^[0-9a-f]+ <" f ">:" {on=1; next} on && /^$/ {exit} on' <<<"$code")
  [ -n "$body" ] || { echo "FAIL: $f not found"; fail=1; continue; }
  branches=$(grep -E '[[:space:]](j[a-z]+|call[a-z]*|loop[a-z]*)[[:space:]]' <<<"$body" | grep -cv 'get_pc_thunk')
  echo "$f: $(wc -l <<<"$body") instructions, $branches branches"
  [ "$branches" = 0 ] || fail=1
done
[ $fail = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
