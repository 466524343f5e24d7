#!/usr/bin/env bash
# Tests the bindings for other languages (Python, C# under Mono, Pascal under Free Pascal, COBOL under
# GnuCOBOL) against one library file: a build, an installed Debian package, an unpacked Linux release
# tree. The same tests as CTest's binding_* (tests/bindings/run.sh): every published example and every CAVP
# record through all ten operations, the refusal of wrong sizes, and the library each process mapped being
# LIBRARY itself.
#
#   scripts/test-bindings.sh LIBRARY [BINDINGS-DIR [DATA-DIR]]
#
#   LIBRARY       the library file, e.g. /usr/lib/x86_64-linux-gnu/libtalvern.so.1 (Debian package),
#                 TREE/lib/libtalvern.so.1 or TREE/lib/constant-time/libtalvern.so.1 (Linux tarball),
#                 build/release/libtalvern.so.1
#   BINDINGS-DIR  the folder holding python/, dotnet/, pascal/, cobol/ and vb/; default: bindings/ beside this
#                 script (vb/Talvern.bas is checked against this tree's include/talvern.h)
#   DATA-DIR      the folder holding cavp/ and examples/; default: tests/data beside this script
#
# Needs python3, fpc and ppudump, mcs and mono, cobc (Debian: python3 fp-compiler fp-utils mono-mcs
# mono-runtime gnucobol3); a missing one fails its binding. Prints a line per binding and ends with
# "N passed, N failed"; exit status 1 if any failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ] || [ $# -gt 3 ]; then
  sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
library=$1
bindings=${2:-$root/bindings}
data=${3:-$root/tests/data}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "bindings in $bindings against $(realpath "$library" 2>/dev/null || echo "$library"), data in $data"
passed=0 failed=0
start=$(date +%s%N)
for binding in python dotnet pascal pascal-wrong-size cobol vb constants; do
  t0=$(date +%s%N)
  "$root/tests/bindings/run.sh" "$binding" "$library" "$bindings" "$data" "$work/$binding" >"$work/$binding.log" 2>&1
  rc=$?
  ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  # What was checked: the closing count of each run, and the CAVP summary line.
  summary=$(grep -E '^(CAVP: |[a-z-]+: [0-9]+ passed)' "$work/$binding.log" | sort -u | paste -sd';' | sed 's/;/; /g')
  if [ $rc -eq 0 ]; then
    passed=$((passed + 1)); echo "ok   $binding ($ms ms): $summary"
  else
    failed=$((failed + 1)); echo "FAIL $binding ($ms ms)"; sed 's/^/     /' "$work/$binding.log"
  fi
done
echo "bindings: $(( ($(date +%s%N) - start) / 1000000 )) ms"
echo "bindings: $passed passed, $failed failed"
[ $failed -eq 0 ]
