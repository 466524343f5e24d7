#!/usr/bin/env bash
# The constant-time core's shuffle paths in the built library (x86) keep to one encoding each: the
# VEX-encoded paths (avx, avx2, avx512) contain no legacy-SSE instruction, the avx path no 256- or
# 512-bit register either (it is the SSSE3 path's rounds for processors without AVX2), and the ssse3
# path no VEX or EVEX instruction. A legacy-SSE instruction in VEX code costs a state transition or a
# false dependency when the upper halves of the ymm registers are dirty, and a VEX instruction in the
# SSSE3 path faults on the processors it is for; the compiler decides the encoding from each function's
# target attribute, and this checks what it decided. The
# FUNCTIONs named (the exported block operations, compiled for the baseline processor) must contain no
# legacy-SSE instruction either: one there, before or after the path's call, would cost the same.
#   check_encoding.sh OBJDUMP LIBRARY [FUNCTION...]
# Every function named talvern::ct::*_ssse3, *_avx, *_avx2 or *_avx512 (C++ names) is checked, and each
# of the four paths must be present with at least one byte or bit shuffle, so that the check is not
# vacuous (the AVX-512 path on x86-64 builds only).
set -u
objdump=$1 lib=$2
shift 2
fail=0
code=$("$objdump" -d -C --no-show-raw-insn "$lib") || { echo "FAIL: $objdump cannot read $lib"; exit 1; }
body_of() { awk -v f="$1" 'index($0, "<" f ">:") {on=1; next} on && /^$/ {exit} on' <<<"$code"; }
# The mnemonic (prefixes such as "data16" or "cs" aside: they come with no vector operand) and operands.
instructions() { awk -F'\t' 'NF >= 2 && $1 ~ /^ *[0-9a-f]+:$/ {print $2}'; }

names=$(sed -n 's/^[0-9a-f]* <\(talvern::ct::[a-z0-9_]*_\(ssse3\|avx\|avx2\|avx512\)(.*)\)>:$/\1/p' <<<"$code" | sort -u)
seen=""
while IFS= read -r name; do
  [ -n "$name" ] || continue
  short=${name%%(*}
  path=${short##*_}
  seen="$seen $path"
  insns=$(body_of "$name" | instructions)
  shuffles=$(grep -cE '^v?pshufb' <<<"$insns")
  legacy=$(grep -E '%[xyz]mm' <<<"$insns" | grep -vcE '^v')
  vex=$(grep -cE '^v|%[yz]mm|%k[0-7]' <<<"$insns")
  wide=$(grep -cE '%[yz]mm|%k[0-7]' <<<"$insns")
  case $path in
    ssse3) bad=$vex what="VEX/EVEX instructions" ;;
    avx) bad=$((legacy + wide)) what="legacy-SSE instructions or 256/512-bit registers" ;;
    *) bad=$legacy what="legacy-SSE instructions" ;;
  esac
  echo "$short: $(grep -c . <<<"$insns") instructions, $shuffles shuffles, $bad $what"
  if [ "$bad" != 0 ]; then
    fail=1
    case $path in
      ssse3) grep -E '^v|%[yz]mm|%k[0-7]' <<<"$insns" | head -n 5 ;;
      avx) { grep -E '%[xyz]mm' <<<"$insns" | grep -vE '^v'; grep -E '%[yz]mm|%k[0-7]' <<<"$insns"; } | head -n 5 ;;
      *) grep -E '%[xyz]mm' <<<"$insns" | grep -vE '^v' | head -n 5 ;;
    esac
  fi
  [ "$shuffles" -gt 0 ] || { echo "FAIL: $short has no shuffle"; fail=1; }
done <<<"$names"
for f in "$@"; do
  insns=$(body_of "$f" | instructions)
  [ -n "$insns" ] || { echo "FAIL: $f not found"; fail=1; continue; }
  legacy=$(grep -E '%[xyz]mm' <<<"$insns" | grep -vE '^v')
  echo "$f: $(grep -c . <<<"$insns") instructions, $(grep -c . <<<"$legacy") legacy-SSE instructions"
  [ -z "$legacy" ] || { head -n 5 <<<"$legacy"; fail=1; }
done
expected="ssse3 avx avx2"
[[ $("$objdump" -f "$lib") =~ x86-64 ]] && expected="$expected avx512"
for p in $expected; do
  [[ " $seen " == *" $p "* ]] || { echo "FAIL: no function of the $p path found"; fail=1; }
done
[ $fail = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
