#!/usr/bin/env python3
"""Regenerates docs/performance.md and docs/performance.svg from one run of the benchmark.

    scripts/performance.py [BUILD_DIR]     (default: build-bench, configured with -DTALVERN_BUILD_BENCH=ON)
    scripts/performance.py --i386 [BUILD_DIR] [--processes N]
                                           (default: build/linux32-bench, 5 processes): the "32-bit x86"
                                           section alone, with the 32-bit Windows DLLs (performance_i386.py)

Times come from Google Benchmark with interleaved repetitions on this machine, and each figure is the
least CPU time of the repetitions (the machine is shared: wall-clock time counts other jobs' turns on the
core, and noise only ever adds time); ratios compare figures taken in the same run. Instructions per operation
come from valgrind's callgrind, which counts rather than times: the difference between runs of
N1 and N2 calls, divided by N2 - N1.
"""
import json
import os
import platform
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-bench"))
BENCH = os.path.join(BUILD, "bench", "talvern_bench")
REPETITIONS = 15
N1, N2 = 200, 2200

OPS = ["ecbencode", "ecbdecode", "cbcencode", "cbcdecode",
       "ecb3encode", "ecb3decode", "cbc3encode", "cbc3decode", "desinit", "des3init"]
GOALS = {op: (0.65, 0.85) for op in OPS[:8]}
GOALS.update({"desinit": (0.50, 1.00), "des3init": (0.50, 1.00)})
# The hand-written analyses of each core, carried over from the current document when it is regenerated.
KEPT_SECTION = "## Where the cycles go: the table core"
KEPT_CT_SECTION = "## Where the cycles go: the constant-time core"
# Written by --i386 (scripts/performance_i386.py), and the notes on it by hand: both carried over from the document.
I386_SECTION, I386_NOTES = "## 32-bit x86\n", "## 32-bit x86 ratios that stray"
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


def kept_section(heading=KEPT_SECTION):
    try:
        with open(os.path.join(ROOT, "docs", "performance.md")) as f:
            text = f.read()
    except FileNotFoundError:
        return ""
    start = text.find(heading)
    if start < 0:
        return ""
    end = text.find("\n## ", start + len(heading))
    return text[start:end if end >= 0 else len(text)].rstrip() + "\n\n"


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


def main():
    context, times = run_benchmark()
    cycle_counts = cycles()
    analysis = kept_section()
    ct_analysis = kept_section(KEPT_CT_SECTION)
    i386_sections = kept_section(I386_SECTION) + kept_section(I386_NOTES)
    libs = sorted({lib for _, lib in times})
    with ThreadPoolExecutor(max_workers=2) as pool:
        counts = dict(zip([(op, lib) for op in OPS for lib in libs if (op, lib) in times],
                          pool.map(lambda k: instructions(*k), [(op, lib) for op in OPS for lib in libs if (op, lib) in times])))

    lines, rows = [], []
    lines.append("| operation | TALVERN ns | OpenSSL legacy ns | fastest peer | ratio vs OpenSSL legacy (goal) "
                 "| ratio vs fastest peer (goal) | instructions: TALVERN / OpenSSL legacy / fastest peer |")
    lines.append("|---|---|---|---|---|---|---|")
    met_all = True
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
        met_all &= ok_l and ok_f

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
            met_all &= ok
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
                met_all &= ok
                ratios += "" if ok else " NOT met"
            cells.append(f"{t:.1f} ({ratios})")
        shown_goal = f" (goal ≤ {goal:.1f}x table)" if goal is not None else ""
        path_lines.append(f"| {path.removeprefix('talvern-ct-')}{shown_goal} | " + " | ".join(cells) + " |")

    all_lines = ["| operation | " + " | ".join(libs) + " |", "|---|" + "---|" * len(libs)]
    for op in OPS:
        all_lines.append(f"| `{op}` | " + " | ".join(f"{times[(op, lib)]:.1f}" if (op, lib) in times else "—" for lib in libs) + " |")

    svg_chart("TALVERN time / peer time (lower is faster; 1.0 = as fast)", ["vs OpenSSL legacy API", "vs fastest peer"],
              rows, os.path.join(ROOT, "docs", "performance.svg"))
    svg_chart("TALVERN constant-time time / other time (1.0 = as fast)",
              ["vs TALVERN table (block) / OpenSSL (set-up)", "vs BearSSL constant-time"],
              ct_rows, os.path.join(ROOT, "docs", "performance-ct.svg"))
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), platform.processor())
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

{analysis}## The constant-time core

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

All goals met: {"yes" if met_all else "no"}.

{ct_analysis}{i386_sections}## All contestants (ns per call)

{chr(10).join(all_lines)}

## Machine

- CPU: {cpu}, {os.cpu_count()} cores as seen by the benchmark ({context.get("mhz_per_cpu", "?")} MHz reported)
- Compiler: {compiler}; release build (CMake Release: -O3)
- Date: {context.get("date", "?")}

## Rerun

```sh
cmake -S . -B build-bench -DTALVERN_BUILD_BENCH=ON -DTALVERN_BUILD_TESTS=OFF && cmake --build build-bench --parallel 2
scripts/performance.py build-bench
```

Peers come from Debian's packages `libssl-dev nettle-dev libmbedtls-dev libgcrypt20-dev libcrypto++-dev
libbotan-2-dev libbearssl-dev libtomcrypt-dev`; a missing one is left out with a message. The script needs `valgrind`.
`scripts/timing_leak.sh` runs the dudect-style timing check on both cores ([timing-leak.md](timing-leak.md)).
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
    with open(os.path.join(ROOT, "docs", "performance.md"), "w") as f:
        f.write(doc)
    print("\n".join(lines))


if __name__ == "__main__":
    if "--i386" in sys.argv[1:]:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import performance_i386
        performance_i386.main([a for a in sys.argv[1:] if a != "--i386"])
    else:
        main()
