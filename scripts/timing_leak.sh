#!/usr/bin/env bash
# The dudect-style timing check on both builds of the library, table-driven and constant-time: fixed
# against random secrets (block, chaining block, keys), Welch's t per operation. It informs; it is no
# test: a noisy machine can raise |t| for either build, and a small |t| is evidence, not proof.
#   scripts/timing_leak.sh [SAMPLES]
set -euo pipefail
cd "$(dirname "$0")/.."
samples=${1:-2000000}
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTALVERN_BUILD_BENCH=ON -DTALVERN_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --parallel 2 --target talvern talvern_other_core talvern_timing_leak >/dev/null
# The default build links the table core; the benchmark's second copy has the constant-time core.
for build in "table-driven:build/bench/libtalvern.so.1" "constant-time:build/bench/bench/libtalvern_other_core.so"; do
  echo "== ${build%%:*} (${build#*:})"
  build/bench/bench/talvern_timing_leak "${build#*:}" "$samples"
done
