#!/usr/bin/env bash
# The dudect-style timing check on the table-driven core and on each path of the constant-time core this
# processor executes, each path built pinned (TALVERN_CT_PATH, as the release-ct-<path> presets do):
# fixed against random secrets (block, chaining block, keys; the key set-up's fixed class holds weak and
# semi-weak keys), Welch's t per operation. It informs; it is no test: a noisy machine can raise |t| for
# either build, and a small |t| is evidence, not proof.
# Prints the figures and writes them to the head of docs/timing-leak.md (what follows its first section
# on other checks is kept); with --no-doc (CI's short run, which only shows it runs) it only prints.
#   scripts/timing_leak.sh [SAMPLES] [--no-doc]
set -euo pipefail
# The figures are gathered in a command substitution: a timing program that fails there must stop the
# script, not leave a section missing.
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
samples=${1:-2000000}
write_doc=1
case ${2:-} in
  "") ;;
  --no-doc) write_doc=0 ;;
  *) echo "timing_leak.sh: unknown option ${2}: expected --no-doc" >&2; exit 2 ;;
esac
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTALVERN_BUILD_BENCH=ON -DTALVERN_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --parallel 2 --target talvern talvern_timing_leak >/dev/null

# The paths this processor executes, as the constant-time core's set-up decides (paths.cpp): the
# general-register rounds always; SSSE3; the SSSE3 rounds VEX-encoded (AVX); AVX2; AVX-512 with BW and
# BITALG.
flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2-) "
has() { for f; do [[ $flags == *" $f "* ]] || return 1; done; }
paths=(generic)
has ssse3 && paths+=(ssse3)
has ssse3 avx && paths+=(avx)
has avx2 && paths+=(avx2)
has avx2 avx512f avx512bw avx512_bitalg && paths+=(avx512)
for path in "${paths[@]}"; do
  cmake -S . -B "build/timing-$path" -DCMAKE_BUILD_TYPE=Release -DTALVERN_CONSTANT_TIME=ON -DTALVERN_CT_PATH="$path" \
        -DTALVERN_BUILD_TESTS=OFF -DTALVERN_BUILD_BENCH=OFF >/dev/null
  cmake --build "build/timing-$path" --parallel 2 --target talvern >/dev/null
done

doc=docs/timing-leak.md
rest=$(sed -n '/^## Secret-free addresses/,$p' "$doc" 2>/dev/null || true)
processor=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
figures=$({
  cat <<'TEXT'
# Timing leaks: fixed against random secrets

`scripts/timing_leak.sh` times each operation many times with its secret (the block, the block and
chaining block, or the keys) drawn from one of two classes, chosen at random per sample: a fixed value
or a fresh random one, as dudect does (Reparaz, Balasch, Verbauwhede, 2017). The fixed block is every
byte 5a; the fixed keys are weak or semi-weak (FIPS 46-3, SP 800-67: 0101010101010101, fee0fee0fef1fef1,
and for TDEA 1f1f1f1f0e0e0e0e, 01fe01fe01fe01fe and an ordinary key), so that weak-key screening which
stops at its first match would differ from random keys, which are almost never weak. Welch's t compares
the two classes' times, over all samples and over the samples below several percentiles of a pilot
run; the largest |t| is shown. Beyond about 4.5 the time depends on the secret; below it no difference
was found in this many samples, which is evidence, not proof. The machine is shared and noisy, which can
raise |t| for either build. The constant-time core is timed on each path this processor executes, each
built pinned to it (`TALVERN_CT_PATH`): set-up would pick only the fastest. Tables that stay in the
first-level cache for both classes (256 or 512 bytes) need not show here at all: the checks below,
which read the code, are the guarantee; this is a report.

TEXT
  echo "## table-driven core"
  echo
  echo '```'
  build/bench/bench/talvern_timing_leak build/bench/libtalvern.so.1 "$samples"
  echo '```'
  echo
  for path in "${paths[@]}"; do
    echo "## constant-time core, the $path path (pinned)"
    echo
    echo '```'
    build/bench/bench/talvern_timing_leak "build/timing-$path/libtalvern.so.1" "$samples"
    echo '```'
    echo
  done
  echo "Processor: $processor (x86-64; the 32-bit builds are not timed: on hosts without 32-bit execution"
  echo "they run under qemu-i386, whose timing says nothing); $(date -u +%Y-%m-%d)."
})
printf '%s\n' "$figures"
[ "$write_doc" = 1 ] || exit 0
{ printf '%s\n' "$figures"; [ -z "$rest" ] || printf '\n%s\n' "$rest"; } > "$doc"
