#!/usr/bin/env bash
# The binary contract of the released shared library, read off the built file:
# exactly the expected exports with C linkage, the SONAME, no NEEDED (no run-time of any language) and
# no undefined symbol,
# nothing run at load or unload, no text relocations, and no writable data but the key state.
#   check_elf.sh READELF NM LIBRARY KEY_STATE_BYTES EXPORT...
set -u
readelf=$1 nm=$2 lib=$3 key_state=$4
shift 4
expected=$(printf '%s\n' "$@" | sort)
fail=0
bad() { echo "FAIL: $*"; fail=1; }

dynamic=$("$readelf" -d "$lib") || { echo "FAIL: readelf cannot read $lib"; exit 1; }
echo "$dynamic"

exports=$("$nm" -D --defined-only "$lib" | awk '{print $3}' | sort)
echo "exports:"; echo "$exports"
[ "$exports" = "$expected" ] || bad "exports differ from: $(echo $expected)"
"$nm" -D --defined-only "$lib" | awk '$2 != "T" {print}' | grep . && bad "an export is not a function"

grep -q 'Library soname: \[libtalvern.so.1\]' <<<"$dynamic" || bad "SONAME is not libtalvern.so.1"
grep -q '(NEEDED)' <<<"$dynamic" && bad "the library needs another library"
# Nor any symbol it does not define (-z defs at link time): a call out of the library would run code that
# the differential address trace runs untraced and the disassembly checks cannot read.
"$nm" -D --undefined-only "$lib" | grep . && bad "the library refers to symbols it does not define"
grep -E -q '\((INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)' <<<"$dynamic" && bad "code runs at load or unload"
grep -E -q '\(TEXTREL\)|TEXTREL' <<<"$dynamic" && bad "text relocations"
grep -q 'NODELETE' <<<"$dynamic" && bad "the library cannot be unloaded"

sections=$("$readelf" -W -S "$lib")
for s in .init .fini .init_array .fini_array .ctors .dtors .data; do
  grep -q " ${s//./\\.} " <<<"$sections" && bad "section $s present"
done
# Writable storage of the library's own is exactly the key state: three schedules of 16 x 8 bytes, and
# for the constant-time core the path it runs and the processor's answer, 4 bytes each; the tables are
# read-only data. Beside .bss only the dynamic linker's own sections may be writable.
writable=$(sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) .* W[A-Z]* .*/\1/p' <<<"$sections" | sort | tr '\n' ' ')
for s in $writable; do
  case $s in .bss|.dynamic|.got|.got.plt) ;; *) bad "writable section $s" ;; esac
done
bss_size=$(awk '$2 == ".bss" {print $6}' <<<"$(sed 's/\[ */[/' <<<"$sections")")
[ -n "$bss_size" ] && [ $((16#$bss_size)) = "$key_state" ] || bad ".bss is 0x${bss_size:-(absent)} bytes, not the $key_state of the key state"

[ $fail = 0 ] && echo "1 passed, 0 failed: binary contract of $lib" || echo "0 passed, 1 failed"
exit $fail
