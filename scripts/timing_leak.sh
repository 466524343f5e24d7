#!/usr/bin/env bash
# The dudect-style timing check on both builds of the library, table-driven and constant-time: fixed
# against random secrets (block, chaining block, keys), Welch's t per operation. It informs; it is no
# test: a noisy machine can raise |t| for either build, and a small |t| is evidence, not proof.
# Prints the figures and writes them to docs/timing-leak.md.
#   scripts/timing_leak.sh [SAMPLES]
set -euo pipefail
cd "$(dirname "$0")/.."
samples=${1:-2000000}
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTALVERN_BUILD_BENCH=ON -DTALVERN_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --parallel 2 --target talvern talvern_other_core talvern_timing_leak >/dev/null
doc=docs/timing-leak.md
{
  cat <<'TEXT'
# Timing leaks: fixed against random secrets

`scripts/timing_leak.sh` times each operation many times with its secret (the block, the block and
chaining block, or the keys) drawn from one of two classes, chosen at random per sample: a fixed value
(every byte 5a) or a fresh random one, as dudect does (Reparaz, Balasch, Verbauwhede, 2017). Welch's t
compares the two classes' times, over all samples and over the samples below several percentiles of a
pilot run; the largest |t| is shown. Beyond about 4.5 the time depends on the secret; below it no
difference was found in this many samples, which is evidence, not proof. The machine is shared and
noisy, which can raise |t| for either build. The valgrind check in the test suite is the stronger
guarantee: it sees every branch and address computed from a secret.

TEXT
  # The default build links the table core; the benchmark's second copy has the constant-time core.
  # The constant-time core runs the path of its rounds that set-up picks for this processor.
  flags=$(grep -m1 '^flags' /proc/cpuinfo || true)
  picked="general-register"
  grep -qw ssse3 <<<"$flags" && picked=ssse3
  grep -qw ssse3 <<<"$flags" && grep -qw avx <<<"$flags" && picked=avx  # the SSSE3 rounds VEX-encoded
  grep -qw avx2 <<<"$flags" && picked=avx2
  for f in avx512f avx512bw avx512_bitalg; do grep -qw "$f" <<<"$flags" || break; [ "$f" = avx512_bitalg ] && picked=avx512; done
  for build in "table-driven:build/bench/libtalvern.so.1" "constant-time:build/bench/bench/libtalvern_other_core.so"; do
    case ${build%%:*} in
      constant-time) echo "## constant-time core (the $picked path, as set-up picks it on this processor)" ;;
      *) echo "## ${build%%:*} core" ;;
    esac
    echo
    echo '```'
    build/bench/bench/talvern_timing_leak "${build#*:}" "$samples"
    echo '```'
    echo
  done
  echo "Machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'); $(date -u +%Y-%m-%d)."
} | tee "$doc"
