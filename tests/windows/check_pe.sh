#!/usr/bin/env bash
# The export table of talvern.dll, read off the file: exactly the ten operations, each at its ordinal,
# ordinal base 1 and no empty slot (ten addresses for ten names), and no imports at all (no C run-time, no libgcc or libstdc++ DLL).
#   check_pe.sh OBJDUMP DLL
set -u
objdump=$1 dll=$2
dump=$("$objdump" -p "$dll") || { echo "FAIL: $objdump cannot read $dll"; exit 1; }
sed -n '/The Export Tables/,/^$/p;/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump"
base=$(sed -n 's/^Ordinal Base[[:space:]]*\([0-9]*\)/\1/p' <<<"$dump")
actual=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' <<<"$dump" |
         while read -r index name; do echo "$((index + base)) $name"; done | sort -n)
expected=$(printf '%s\n' "1 desinit" "2 des3init" "3 ecbencode" "4 cbcencode" "5 ecb3encode" "6 cbc3encode" \
           "7 ecbdecode" "8 cbcdecode" "9 ecb3decode" "10 cbc3decode")
fail=0
if [ "$actual" != "$expected" ]; then
  echo "FAIL: exports by ordinal are"; echo "$actual"; fail=1
fi
# The directory's counts: the first "Export Address Table" line gives the number of addresses.
addresses=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$dump" | head -n 1)
if [ "$base" != 1 ] || [ "$((16#${addresses:-0}))" != 10 ]; then
  echo "FAIL: ordinal base ${base:-?} and $((16#${addresses:-0})) export addresses; want base 1 and 10"; fail=1
fi
if grep -q 'DLL Name:' <<<"$dump"; then
  echo "FAIL: the DLL imports:"; grep 'DLL Name:' <<<"$dump"; fail=1
fi
entry=$(sed -n 's/^AddressOfEntryPoint[[:space:]]*\([0-9a-fA-F]*\)/\1/p' <<<"$dump")
if [ $((16#$entry)) -ne 0 ]; then
  echo "FAIL: entry point $entry: the loader would run code of the DLL"; fail=1
fi
[ $fail = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $fail
