#!/usr/bin/env bash
# The leaks of tests/leaks/leaks.py against the constant-time checks: each leak is applied to a scratch
# copy of the source (the tree as it stands, uncommitted changes included), built with the constant-time
# core pinned to each path it touches, and checked by
#   trace      differential_address_trace (the differential address trace under single-stepping)
#   straight   straight_line_block_operations (no branch in the block operations' paths)
#   memcheck   constant_time_memcheck (valgrind; it cannot run the AVX-512 path)
#   static     secret_free_addresses (the disassembly followed from the exports); where the pinned build
#              does not register it, as the unpinned build does, run on the pinned library
#   timing     the timing test (bench/timing_leak.cpp), short
# and ct_check_answers, which must pass: each leak keeps every known answer. A row "none" is the
# source unchanged, which no check may report. Prints the matrix; fails unless each leak is caught by
# at least two checks on the AVX-512 path, the trace one of them, and by at least one on any other.
#   scripts/leak_matrix.sh [WORK_DIR] [TIMING_SAMPLES]
# Builds run three at a time (TALVERN_LEAK_JOBS), two compile jobs each; x86-64 Linux only.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# One row, in a process of its own: scripts/leak_matrix.sh --row NAME PATH (with $work exported).
row() {
  set -u
  local name=$1 path=$2 dir="$work/$1-$2"
  mkdir -p "$dir/src"
  (cd "$root" && tar -c --null -T "$work/files") | tar -x -C "$dir/src"
  [ "$name" = none ] || python3 "$dir/src/tests/leaks/leaks.py" apply "$name" "$dir/src"
  local common=(-DCMAKE_BUILD_TYPE=Release -DTALVERN_CONSTANT_TIME=ON -DTALVERN_BUILD_TESTS=ON
                -DTALVERN_BUILD_EXAMPLES=OFF -DTALVERN_INSTALL=OFF)
  if ! { cmake -S "$dir/src" -B "$dir/build" "${common[@]}" -DTALVERN_CT_PATH="$path" &&
         cmake --build "$dir/build" --parallel 2 --target talvern trace_check ct_check; } > "$dir/build.log" 2>&1; then
    echo "build=failed" > "$dir/result"
    return
  fi
  local result=""
  # check NAME: the CTest test's verdict, "n/a" where this build does not register it.
  check() {
    if ! (cd "$dir/build" && ctest -N -R "^$1\$" | grep -q "Total Tests: 1"); then echo n/a; return; fi
    if (cd "$dir/build" && ctest --no-tests=error -R "^$1\$" --output-on-failure) > "$dir/$1.log" 2>&1; then
      echo pass
    elif grep -q "Skipped\|Not Run" "$dir/$1.log"; then echo skipped
    else echo CAUGHT; fi
  }
  result+="answers=$(check ct_check_answers) "
  local trace
  trace=$(check differential_address_trace)
  # The trace check fails on a difference between secrets, on a division (whose time depends on its
  # operands), or on an instruction it cannot follow: only the first two are a catch.
  if [ "$trace" = CAUGHT ] && ! grep -q "depend on the secrets\|whose time depends on its operands" "$dir/differential_address_trace.log"; then
    trace=error
  fi
  result+="trace=$trace "
  result+="straight=$(check straight_line_block_operations) "
  result+="memcheck=$(check constant_time_memcheck) "
  # secret_free_addresses as this build registers it, else as the unpinned build does, on this build's
  # library (the check reads every path in the file, whichever one set-up picks).
  local static
  static=$(check secret_free_addresses)
  if [ "$static" = n/a ] &&
     cmake -S "$dir/src" -B "$dir/auto" "${common[@]}" -DTALVERN_CT_PATH=auto > "$dir/auto.log" 2>&1 &&
     python3 - "$dir/auto" "$dir/build" > "$dir/static.cmd" <<'PY'
import json, subprocess, sys
auto, build = sys.argv[1], sys.argv[2]
tests = json.loads(subprocess.run(["ctest", "--show-only=json-v1"], cwd=auto, capture_output=True, check=True).stdout)["tests"]
command = next(t["command"] for t in tests if t["name"] == "secret_free_addresses")
print("\0".join(a.replace(auto + "/", build + "/") for a in command), end="")
PY
  then
    if xargs -0 -a "$dir/static.cmd" env PYTHONDONTWRITEBYTECODE=1 > "$dir/secret_free_addresses.log" 2>&1; then
      static=pass
    else
      static=CAUGHT
    fi
  fi
  result+="static=$static"
  echo "$result" > "$dir/result"
}
if [ "${1:-}" = --row ]; then row "$2" "$3"; exit 0; fi

work=$(realpath -m "${1:-build/leak-matrix}")
samples=${2:-200000}
jobs=${TALVERN_LEAK_JOBS:-3}
start=$(date +%s)
rm -rf "$work"
mkdir -p "$work"
export work
# The rows: the unchanged source on the AVX-512 path, then each leak on each of its paths that this
# host's processor runs (a build pinned to a path it lacks would fault).
cpu_flags=$(grep -m1 '^flags' /proc/cpuinfo || true)
has_path() {
  case $1 in
    generic) true ;;
    avx512) for f in avx2 avx512f avx512bw avx512_bitalg; do grep -qw "$f" <<<"$cpu_flags" || return 1; done ;;
    *) grep -qw "$1" <<<"$cpu_flags" ;;
  esac
}
{
  has_path avx512 && echo "none avx512" || echo "none generic"
  python3 tests/leaks/leaks.py list | while read -r name paths; do
    for p in $paths; do
      if has_path "$p"; then echo "$name $p"; else echo "$name ($p): not on this host" >&2; fi
    done
  done
} > "$work/rows"

# The source as it stands: tracked and untracked files, not the build trees.
git ls-files -co --exclude-standard -z | grep -zv '^build/' > "$work/files"
g++ -O2 -std=c++20 -Iinclude bench/timing_leak.cpp -o "$work/timing_leak" -ldl

xargs -P "$jobs" -L 1 "$root/scripts/leak_matrix.sh" --row < "$work/rows"
build_end=$(date +%s)

# The timing test one row at a time, after the builds, on a quieter machine.
while read -r name path; do
  dir="$work/$name-$path"
  [ -f "$dir/build/libtalvern.so" ] || continue
  if "$work/timing_leak" "$dir/build/libtalvern.so" "$samples" > "$dir/timing.log" 2>&1; then
    grep -q "depends on the secret" "$dir/timing.log" && t=CAUGHT || t=pass
  else
    t=error
  fi
  echo " timing=$t" >> "$dir/result"
done < "$work/rows"
end=$(date +%s)

status=0
python3 - "$work" <<'PY' || status=1
import sys
from pathlib import Path
work = Path(sys.argv[1])
columns = ["answers", "trace", "straight", "memcheck", "static", "timing"]
checks = columns[1:]
rows = [line.split() for line in (work / "rows").read_text().splitlines()]
results = {}
for name, path in rows:
    text = (work / f"{name}-{path}" / "result").read_text().split()
    results[(name, path)] = dict(item.split("=", 1) for item in text)
control = next(r for (n, p), r in results.items() if n == "none")
# The timing test is no test on a shared machine: where it reports the unchanged source, its verdicts
# count for nothing.
timing_counts = control.get("timing") == "pass"
width = max(len(f"{n} ({p})") for n, p in rows)
print(f"{'leak (path)':<{width}}  " + "  ".join(f"{c:<8}" for c in columns) + "  caught by")
failures = []
for name, path in rows:
    r = results[(name, path)]
    if r.get("build") == "failed":
        failures.append(f"{name} ({path}): the build failed (see {work}/{name}-{path}/build.log)")
        print(f"{name + ' (' + path + ')':<{width}}  build failed")
        continue
    caught = [c for c in checks if r.get(c) == "CAUGHT" and (c != "timing" or timing_counts)]
    print(f"{name + ' (' + path + ')':<{width}}  " + "  ".join(f"{r.get(c, '?'):<8}" for c in columns) + f"  {len(caught)}")
    if r.get("answers") != "pass":
        failures.append(f"{name} ({path}): ct_check_answers {r.get('answers')}")
    if name == "none":
        reported = [c for c in checks if r.get(c) not in ("pass", "n/a") and c != "timing"]
        if reported:
            failures.append(f"the unchanged source is reported by {', '.join(reported)}")
    elif path == "avx512":
        if len(caught) < 2 or "trace" not in caught:
            failures.append(f"{name} (avx512): caught by {caught or 'nothing'}; two checks, the trace one among them, must catch it")
    elif not caught:
        failures.append(f"{name} ({path}): caught by nothing")
if not timing_counts:
    print("timing: reported the unchanged source on this machine; its verdicts are not counted")
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
PY
echo "leak matrix: $(wc -l < "$work/rows") builds in $((build_end - start)) s (jobs $jobs), timing $((end - build_end)) s, on $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
exit $status
