#!/usr/bin/env python3
"""Runs the benchmark against the peer libraries and writes a report of it: performance.md with
performance.svg and performance-ct.svg, into a folder of the caller's (by default BUILD_DIR/performance).
Nothing in the source tree is written; docs/performance.md is the report of a run, edited by hand.

    scripts/performance.py [BUILD_DIR] [--out DIR]
        BUILD_DIR (default: build-bench) is configured with -DTALVERN_BUILD_BENCH=ON. About 8 minutes on
        two cores: the benchmark, then callgrind's instruction counts.
    scripts/performance.py --i386 [BUILD_DIR] [--out DIR] [--processes N] [--repetitions N] [--no-aslr]
    scripts/performance.py --i386 [BUILD_DIR] --stack-sweep STEP
        The 32-bit x86 build (default build/linux32-bench, the linux32-bench preset) with the 32-bit
        Windows DLLs over several processes (scripts/performance_i386.py): performance-i386.md.

Times come from Google Benchmark with interleaved repetitions on this machine, and each figure is the
least CPU time of the repetitions (the machine is shared: wall-clock time counts other jobs' turns on the
core, and noise only ever adds time); ratios compare figures taken in the same run. Instructions per operation
come from valgrind's callgrind, which counts rather than times: the difference between runs of
N1 and N2 calls, divided by N2 - N1.
"""
import argparse
import json
import os
import platform
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = BENCH = OUT = None  # set by main() from the command line
REPETITIONS = 15
N1, N2 = 200, 2200

OPS = ["ecbencode", "ecbdecode", "cbcencode", "cbcdecode",
       "ecb3encode", "ecb3decode", "cbc3encode", "cbc3decode", "desinit", "des3init"]
GOALS = {op: (0.65, 0.85) for op in OPS[:8]}
GOALS.update({"desinit": (0.50, 1.00), "des3init": (0.50, 1.00)})
OURS, LEGACY = "talvern", "openssl-legacy"
# The constant-time core against the table core and BearSSL's constant-time DES (block operations), and
# against OpenSSL's screening + schedule (set-up).
CT, BEAR_CT = "talvern-ct", "bearssl-ct"
CT_GOALS = {op: ((OURS, 2.2), (BEAR_CT, 0.45)) for op in OPS[:8]}
CT_GOALS.update({op: ((LEGACY, 0.5),) for op in OPS[8:]})
# The constant-time core pinned to each path of its rounds (those this processor runs), and the goal of
# each path's block operations against the table core.
CT_PATHS = {"talvern-ct-avx512": 2.2, "talvern-ct-avx2": 2.2, "talvern-ct-avx": 2.6, "talvern-ct-ssse3": 2.6,
            "talvern-ct-generic": None}


def run_benchmark():
    out = os.path.join(BUILD, "bench-results.json")
    subprocess.run([BENCH, f"--benchmark_repetitions={REPETITIONS}", "--benchmark_enable_random_interleaving=true",
                    "--benchmark_min_time=0.05", "--benchmark_format=console", f"--benchmark_out={out}",
                    "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
    with open(out) as f:
        data = json.load(f)
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        op, lib = b["run_name"].split("/")
        times.setdefault((op, lib), []).append(b["cpu_time"])
    return data["context"], {key: min(v) for key, v in times.items()}


def instructions(op, lib):
    def collected(n):
        r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", BENCH, "--count", op,
                            lib, str(n)], capture_output=True, text=True)
        m = re.search(r"Collected : (\d+)", r.stderr)
        return int(m.group(1)) if m else None
    a, b = collected(N1), collected(N2)
    return None if a is None or b is None else (b - a) / (N2 - N1)


def cycles():
    """Cycles per call and per round of the linked build, from bench/cycles.cpp (a calibrated core clock)."""
    tool = os.path.join(BUILD, "bench", "talvern_cycles")
    lib = os.path.join(BUILD, "libtalvern.so.1")
    if not os.path.exists(tool):
        return "(talvern_cycles not built on this host)"
    r = subprocess.run([tool, lib], capture_output=True, text=True, check=True)
    return "```\n" + r.stdout.strip() + "\n```"


def processor():
    """The model name with what tells processors of one name apart: family, model, vector extensions."""
    info = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                info.setdefault(key.strip(), value.strip())
    except OSError:
        return platform.processor() or "unknown processor"
    flags = info.get("flags", "").split()
    vector = ("AVX-512 with BITALG" if "avx512_bitalg" in flags else "AVX-512" if "avx512f" in flags
              else "AVX2, no AVX-512" if "avx2" in flags else "no AVX2")
    return (f"{info.get('model name', '?')}, family {info.get('cpu family', '?')} model {info.get('model', '?')}"
            f" ({vector})")


def svg_chart(title, series, rows, path):
    """Horizontal bars, one per series and operation: a time as a fraction of another (1.0 = as fast)."""
    width, left, bar, gap = 760, 120, 11, 10
    n = len(series)
    top = max(max((v for _, values in rows for v in values if v is not None), default=1.2), 1.2)
    scale = (width - left - 60) / top
    height = 60 + len(rows) * (n * bar + gap)
    colours = ["#4a7ab5", "#d98c3a", "#5aa05a"]
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" font-family="sans-serif" font-size="12">',
           f'<text x="{left}" y="18">{title}</text>']
    for i, label in enumerate(series):
        x = left + 200 * i
        out.append(f'<rect x="{x}" y="26" width="10" height="10" fill="{colours[i]}"/><text x="{x + 14}" y="35">{label}</text>')
    y = 48
    for op, values in rows:
        out.append(f'<text x="{left - 8}" y="{y + bar + 4}" text-anchor="end">{op}</text>')
        for i, value in enumerate(values):
            if value is None:
                continue
            w = value * scale
            out.append(f'<rect x="{left}" y="{y + i * bar}" width="{w:.1f}" height="{bar - 1}" fill="{colours[i]}"/>')
            out.append(f'<text x="{left + w + 4:.1f}" y="{y + i * bar + bar - 2}">{value:.2f}</text>')
        y += n * bar + gap
    x1 = left + scale
    out.append(f'<line x1="{x1:.1f}" y1="44" x2="{x1:.1f}" y2="{y}" stroke="#333" stroke-dasharray="4 3"/>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def report():
    context, times = run_benchmark()
    cycle_counts = cycles()
    libs = sorted({lib for _, lib in times})
    with ThreadPoolExecutor(max_workers=2) as pool:
        counts = dict(zip([(op, lib) for op in OPS for lib in libs if (op, lib) in times],
                          pool.map(lambda k: instructions(*k), [(op, lib) for op in OPS for lib in libs if (op, lib) in times])))

    lines, rows = [], []
    lines.append("| operation | TALVERN ns | OpenSSL legacy ns | fastest peer | ratio vs OpenSSL legacy (goal) "
                 "| ratio vs fastest peer (goal) | instructions: TALVERN / OpenSSL legacy / fastest peer |")
    lines.append("|---|---|---|---|---|---|---|")
    unmet = []  # the goals this run did not meet, named
    for op in OPS:
        ours = times.get((op, OURS))
        legacy = times.get((op, LEGACY))
        peers = {lib: t for (o, lib), t in times.items() if o == op and lib not in (OURS, CT) and lib not in CT_PATHS}
        fastest = min(peers, key=peers.get) if peers else None
        r_legacy = ours / legacy if ours and legacy else None
        r_fastest = ours / peers[fastest] if ours and fastest else None
        g_legacy, g_fastest = GOALS[op]
        ok_l = r_legacy is not None and r_legacy <= g_legacy
        ok_f = r_fastest is not None and r_fastest <= g_fastest
        unmet += [f"`{op}` vs {name}" for name, ok in (("OpenSSL legacy", ok_l), ("the fastest peer", ok_f)) if not ok]

        def count(lib):
            c = counts.get((op, lib))
            return f"{c:.0f}" if c is not None else "n/a"

        fmt = lambda r, g, ok: "n/a" if r is None else f"{r:.2f} (≤ {g:.2f}) {'met' if ok else 'NOT met'}"
        lines.append(f"| `{op}` | {ours:.1f} | {legacy:.1f} | {fastest} {peers[fastest]:.1f} | {fmt(r_legacy, g_legacy, ok_l)} "
                     f"| {fmt(r_fastest, g_fastest, ok_f)} | {count(OURS)} / {count(LEGACY)} / {count(fastest)} |")
        rows.append((op, (r_legacy, r_fastest)))

    ct_lines = ["| operation | TALVERN constant-time ns | compared with | ratio (goal) | instructions: constant-time / compared |",
                "|---|---|---|---|---|"]
    ct_rows = []
    for op in OPS:
        ours = times.get((op, CT))
        if ours is None:
            continue
        ratios = []
        for lib, goal in CT_GOALS[op]:
            other = times.get((op, lib))
            r = ours / other if other else None
            ok = r is not None and r <= goal
            if not ok:
                unmet.append(f"constant-time `{op}` vs {lib}")
            ratios.append(r)
            c_ct, c_other = counts.get((op, CT)), counts.get((op, lib))
            cnt = lambda c: f"{c:.0f}" if c is not None else "n/a"
            shown = "n/a" if r is None else f"{r:.2f} (≤ {goal:.2f}) {'met' if ok else 'NOT met'}"
            ct_lines.append(f"| `{op}` | {ours:.1f} | {lib} {other or float('nan'):.1f} | {shown} | {cnt(c_ct)} / {cnt(c_other)} |")
        ct_rows.append((op, (ratios + [None, None])[:2]))

    # One row per pinned path: ns, and the ratios to the table core and BearSSL's constant-time DES (block
    # operations) or to OpenSSL's screening + schedule (set-up), all from this run.
    path_lines = ["| path (pinned) | " + " | ".join(f"`{op}`" for op in OPS) + " |", "|---|" + "---|" * len(OPS)]
    for path, goal in CT_PATHS.items():
        if not any((op, path) in times for op in OPS):
            continue
        cells = []
        for op in OPS:
            t = times.get((op, path))
            if t is None:
                cells.append("—")
                continue
            refs = (OURS, BEAR_CT) if op in OPS[:8] else (LEGACY,)
            ratios = " / ".join(f"{t / times[(op, ref)]:.2f}" if (op, ref) in times else "n/a" for ref in refs)
            if goal is not None and op in OPS[:8] and (op, OURS) in times:
                ok = t / times[(op, OURS)] <= goal
                if not ok:
                    unmet.append(f"{path.removeprefix('talvern-ct-')} path `{op}` vs the table core")
                ratios += "" if ok else " NOT met"
            cells.append(f"{t:.1f} ({ratios})")
        shown_goal = f" (goal ≤ {goal:.1f}x table)" if goal is not None else ""
        path_lines.append(f"| {path.removeprefix('talvern-ct-')}{shown_goal} | " + " | ".join(cells) + " |")

    all_lines = ["| operation | " + " | ".join(libs) + " |", "|---|" + "---|" * len(libs)]
    for op in OPS:
        all_lines.append(f"| `{op}` | " + " | ".join(f"{times[(op, lib)]:.1f}" if (op, lib) in times else "—" for lib in libs) + " |")

    svg_chart("TALVERN time / peer time (lower is faster; 1.0 = as fast)", ["vs OpenSSL legacy API", "vs fastest peer"],
              rows, os.path.join(OUT, "performance.svg"))
    svg_chart("TALVERN constant-time time / other time (1.0 = as fast)",
              ["vs TALVERN table (block) / OpenSSL (set-up)", "vs BearSSL constant-time"],
              ct_rows, os.path.join(OUT, "performance-ct.svg"))
    cpu = processor()
    compiler = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    doc = f"""# Performance

Single 8-byte blocks through each library's public API, key already set up, timed as a dependent chain
(each output is the next input), so a figure is the latency a caller sees per call. Key set-up is
weak-key screening plus schedule for one key (`desinit`) or three (`des3init`); for OpenSSL that is
`DES_is_weak_key` + `DES_set_key_unchecked`. Nettle and libgcrypt screen inside their set-up; mbed TLS
is timed with screening and its encryption schedule only; Crypto++ and Botan have no screening and are
timed with their set-up alone; LibTomCrypt is timed with its `des_setup` / `des3_setup` as called. Every
contestant is checked against the FIPS 81 / NIST SP 800-67 / NIST TDES examples before it is timed.

Each time is the least CPU time of {REPETITIONS} interleaved repetitions in one run (the machine is
shared: wall-clock time would count other jobs' turns on the core); ratios are TALVERN's time over the
peer's from the same run (lower is faster). Compare ratios, not absolute times across runs. Instructions per call are counted by callgrind (stable).

![ratios](performance.svg)

{chr(10).join(lines)}

Cycles of the table core in this run (`talvern_cycles`, see below):

{cycle_counts}

## The constant-time core

`talvern-ct` is the library built with `-DTALVERN_CONSTANT_TIME=ON`, loaded into the same benchmark
process with `dlmopen`; `bearssl-ct` is BearSSL's constant-time DES (CBC only: ECB is one CBC step with
a zero chaining block; set-up is its key schedule, without screening). Its rounds have five paths,
chosen by the set-up calls from what the processor reports: S-boxes as AVX-512 bit shuffles (x86-64 with
AVX-512 F, BW and BITALG), as AVX2 byte shuffles, as SSSE3 byte shuffles (VEX-encoded on processors with
AVX but not AVX2: the avx path), or as a multiplexer tree in general registers (every other processor); `talvern-ct` runs the one this processor gets ({{CT_PICKED}}).
Goals on an AVX2 processor: every block operation at most 2.2 times the table core and at most 0.45
times BearSSL's constant-time DES; set-up at most 0.5 times OpenSSL's `DES_is_weak_key` +
`DES_set_key_unchecked` per key. Instructions are counted under callgrind, which hides AVX-512 from
`cpuid`: there `talvern-ct` runs its AVX2 path, and its counts are that path's.

![constant-time ratios](performance-ct.svg)

{chr(10).join(ct_lines)}

Each path pinned (a test-only build setting, `TALVERN_CT_PATH`), timed in the same run: ns per call, and
in brackets the time over the table core's and over BearSSL's constant-time DES (block operations) or
over OpenSSL's screening + schedule (set-up). Goals: the AVX-512 and AVX2 paths at most 2.2 times the
table core, the SSSE3 and AVX paths at most 2.6 times.

{chr(10).join(path_lines)}

Goals not met in this run: {", ".join(unmet) if unmet else "none"}.

## All contestants (ns per call)

{chr(10).join(all_lines)}

## Machine

- CPU: {cpu}, {os.cpu_count()} cores as seen by the benchmark ({context.get("mhz_per_cpu", "?")} MHz reported)
- Compiler: {compiler}; release build (CMake Release: -O3)
- Date: {context.get("date", "?")}

## Rerun

```sh
cmake -S . -B build-bench -DTALVERN_BUILD_BENCH=ON -DTALVERN_BUILD_TESTS=OFF && cmake --build build-bench --parallel 2
scripts/performance.py build-bench --out REPORT-FOLDER
```

Peers come from Debian's packages `libssl-dev nettle-dev libmbedtls-dev libgcrypt20-dev libcrypto++-dev
libbotan-2-dev libbearssl-dev libtomcrypt-dev`; a missing one is left out with a message. The script needs `valgrind`.
`scripts/timing_leak.sh` runs the dudect-style timing check on the table core and on each constant-time path the processor executes ([timing-leak.md](timing-leak.md)).
`BUILD/bench/talvern_cycles LIBRARY` gives cycles a call and a round of any build of the library from a
calibrated clock, `BUILD/bench/talvern_latency` the latency of the steps of both cores' rounds on this host,
`BUILD/bench/talvern_upper_state LIBRARY...` each build's time a call with the caller's upper vector state
clean and dirty, and
`llvm-mca -mtriple=x86_64 -mcpu=znver3 FILE.s` (Debian's `llvm`) models a function's listing, e.g. from
`objdump -d --no-show-raw-insn libtalvern.so.1`.
"""
    picked = next((p for p in ("talvern-ct-avx512", "talvern-ct-avx2", "talvern-ct-avx", "talvern-ct-ssse3")
                   if any((op, p) in times for op in OPS)),
                  "talvern-ct-generic").removeprefix("talvern-ct-")
    doc = doc.replace("{CT_PICKED}", f"here {picked}")
    with open(os.path.join(OUT, "performance.md"), "w") as f:
        f.write(doc)
    print("\n".join(lines))
    print(f"report written to {OUT}/performance.md")


def main(argv):
    global BUILD, BENCH, OUT
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    parser.add_argument("build", nargs="?", metavar="BUILD_DIR", help="the benchmark's build folder")
    parser.add_argument("--out", metavar="DIR", help="where the report goes (default: BUILD_DIR/performance)")
    parser.add_argument("--i386", action="store_true", help="the 32-bit x86 run (scripts/performance_i386.py)")
    parser.add_argument("--processes", type=int, help="--i386: processes to run (default 5)")
    parser.add_argument("--repetitions", type=int, help="--i386: repetitions a process (default 15)")
    parser.add_argument("--no-aslr", action="store_true", help="--i386: every process with the same addresses")
    parser.add_argument("--stack-sweep", type=int, metavar="STEP", help="--i386: ratios with the stack at each offset")
    args = parser.parse_args(argv)
    default_build = os.path.join(ROOT, "build", "linux32-bench") if args.i386 else os.path.join(ROOT, "build-bench")
    BUILD = os.path.abspath(args.build or default_build)
    BENCH = os.path.join(BUILD, "bench", "talvern_bench")
    if not os.path.exists(BENCH):
        parser.error(f"no benchmark in {BUILD}: configure it with -DTALVERN_BUILD_BENCH=ON and build it first "
                     "(see docs/performance.md, \"Rerun\")")
    OUT = os.path.abspath(args.out or os.path.join(BUILD, "performance"))
    if args.i386:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import performance_i386
        rest = [BUILD, "--out", OUT]
        for flag, value in (("--processes", args.processes), ("--repetitions", args.repetitions),
                            ("--stack-sweep", args.stack_sweep)):
            if value is not None:
                rest += [flag, str(value)]
        if args.no_aslr:
            rest.append("--no-aslr")
        os.makedirs(OUT, exist_ok=True)
        performance_i386.main(rest)
        return
    if args.processes or args.repetitions or args.no_aslr or args.stack_sweep:
        parser.error("--processes, --repetitions, --no-aslr and --stack-sweep go with --i386")
    os.makedirs(OUT, exist_ok=True)
    report()


if __name__ == "__main__":
    main(sys.argv[1:])
