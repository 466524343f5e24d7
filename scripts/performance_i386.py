#!/usr/bin/env python3
"""Writes a "32-bit x86" report (performance-i386.md) from the i386 benchmark run over several processes.

    scripts/performance_i386.py [BUILD_DIR] [--out DIR] [--processes N] [--repetitions N] [--no-aslr]
                                                                   (also: scripts/performance.py --i386 ...)
    scripts/performance_i386.py [BUILD_DIR] --stack-sweep STEP     (ratios with the stack at each offset within
                                                                    a page, STEP bytes apart; no report written)

The report goes into DIR (default BUILD_DIR/performance); nothing in the source tree is written.

BUILD_DIR (default build/linux32-bench) is configured by the linux32-bench preset. Contestants: that
build's shared object ("talvern", the linux32 build with the assembly round), its constant-time core and
each path of the core's rounds pinned, the i386 peers, and the 32-bit Windows DLLs of the mingw32,
mingw32-stdcall and clang-cl32 builds (build/PRESET/talvern.dll, or TALVERN_DLL_MINGW32,
TALVERN_DLL_STDCALL, TALVERN_DLL_CLANG_CL32), mapped into the same process by the project's PE loader.
A DLL that is not there is left out with a message.

Each process (default 5) runs every benchmark REPETITIONS times (default 15, as the x86-64 run; with 5 the
least of a process still carried the shared machine's noise), interleaved; its figure for a benchmark
is the least CPU time of those. A ratio is taken inside one process: TALVERN's time over the peer's from
the same process. The tables give the median over the processes and the spread (least to most), and every
ratio more than STRAY above its median is listed: 32-bit builds have been seen to move as a whole in some
processes while the peers did not (see "32-bit x86 ratios that stray" in the document).
"""
import json
import os
import platform
import re
import statistics
import subprocess
import sys
from collections import Counter

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADING = "## 32-bit x86\n"
REPETITIONS = 15
STRAY = 0.10
OPS = ["ecbencode", "ecbdecode", "cbcencode", "cbcdecode",
       "ecb3encode", "ecb3decode", "cbc3encode", "cbc3decode", "desinit", "des3init"]
LEGACY, BEAR_CT = "openssl-legacy", "bearssl-ct"
# The builds compared with the peers: label, what it is, default file (ROOT-relative) and its variable.
DLLS = [("talvern-dll-mingw32", "build/mingw32/talvern.dll", "TALVERN_DLL_MINGW32"),
        ("talvern-dll-stdcall", "build/mingw32-stdcall/talvern.dll", "TALVERN_DLL_STDCALL"),
        ("talvern-dll-clang-cl32", "build/clang-cl32/talvern.dll", "TALVERN_DLL_CLANG_CL32")]
OURS = ["talvern"] + [label for label, _, _ in DLLS]
SHOWN = {"talvern": ".so (linux32)", "talvern-dll-mingw32": "DLL mingw32 (cdecl)",
         "talvern-dll-stdcall": "DLL mingw32-stdcall", "talvern-dll-clang-cl32": "DLL clang-cl32 (cdecl)"}
CT_PATHS = ["talvern-ct", "talvern-ct-avx2", "talvern-ct-avx", "talvern-ct-ssse3", "talvern-ct-generic"]


def dll_files():
    out = []
    for label, default, variable in DLLS:
        path = os.environ.get(variable) or os.path.join(ROOT, default)
        if os.path.exists(path):
            out.append((label, path))
        else:
            print(f"left out: {label} ({path} not built; set {variable} or build its preset)", file=sys.stderr)
    return out


def run_process(bench, dlls, k, build, no_aslr=False):
    out = os.path.join(build, f"bench-i386-{k}.json")
    r = subprocess.run((["setarch", "-R"] if no_aslr else []) + [bench] + [f"--dll={label}={path}" for label, path in dlls] +
                       [f"--benchmark_repetitions={REPETITIONS}", "--benchmark_enable_random_interleaving=true",
                        "--benchmark_min_time=0.05", f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    with open(out) as f:
        data = json.load(f)
    times = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration":
            op, lib = b["run_name"].split("/")
            times.setdefault((op, lib), []).append(b["cpu_time"])
    mapped = [line for line in r.stderr.splitlines() if "mapped at" in line or line.startswith("stack:")]
    return data["context"], {key: min(v) for key, v in times.items()}, mapped


def is_peer(lib):
    return not lib.startswith("talvern")


def fastest_peer(times, op):
    peers = {lib: t for (o, lib), t in times.items() if o == op and is_peer(lib)}
    return min(peers, key=peers.get) if peers else None


def spread(values, fmt="{:.2f}"):
    med = statistics.median(values)
    return f"{fmt.format(med)} ({fmt.format(min(values))}–{fmt.format(max(values))})"


def cycles(build, dlls, runs=5):
    """talvern_cycles on the shared object and each DLL, each run `runs` times in processes of their own:
    every figure is the median over those processes (each already the least of its samples)."""
    tool = os.path.join(build, "bench", "talvern_cycles")
    if not os.path.exists(tool):
        return "(talvern_cycles not built)"
    number = re.compile(r"-?\d+\.\d+")
    blocks = []
    for label, path in [("talvern", os.path.join(build, "libtalvern.so.1"))] + dlls:
        outputs = [subprocess.run([tool, path], capture_output=True, text=True) for _ in range(runs)]
        if any(r.returncode != 0 for r in outputs):
            blocks.append(f"{SHOWN.get(label, label)}: " + outputs[0].stderr.strip())
            continue
        lines = [r.stdout.strip().splitlines() for r in outputs]
        merged = []
        for i, line in enumerate(lines[0]):
            if "GHz" in line:  # the clock line of the process with the median clock, whole
                merged.append(sorted((l[i] for l in lines), key=lambda x: float(number.search(x).group()))[runs // 2])
                continue
            m = number.search(line) if "cycles" in line else None
            if not m:
                merged.append(line)
                continue
            med = statistics.median(float(number.search(l[i]).group()) for l in lines)
            width = len(m.group())
            digits = len(m.group().split(".")[1])
            merged.append(line[:m.start()] + f"{med:{width}.{digits}f}" + line[m.end():])
        blocks.append(f"{SHOWN.get(label, label)}: " + "\n".join(merged).replace(ROOT + "/", ""))
    return f"Each line is the median of {runs} processes of `talvern_cycles` for each build:\n\n```\n" + "\n\n".join(blocks) + "\n```"


def section(runs, cycle_text, mapped, processes, no_aslr=False):
    present = [lib for lib in OURS if any((op, lib) in runs[0] for op in OPS)]
    ratio = {}  # (kind, op, lib) -> one ratio per process; kind "legacy" or "fastest"
    fastest_names = {op: Counter() for op in OPS}
    for times in runs:
        for op in OPS:
            f = fastest_peer(times, op)
            fastest_names[op][f] += 1
            for lib in present:
                if (op, lib) not in times:
                    continue
                if (op, LEGACY) in times:
                    ratio.setdefault(("legacy", op, lib), []).append(times[(op, lib)] / times[(op, LEGACY)])
                if f:
                    ratio.setdefault(("fastest", op, lib), []).append(times[(op, lib)] / times[(op, f)])

    def ns(op, lib):
        values = [t[(op, lib)] for t in runs if (op, lib) in t]
        return statistics.median(values) if values else None

    head = "| operation | " + " | ".join(SHOWN[lib] for lib in present)
    lines = [head + " | OpenSSL legacy | fastest i386 peer |", "|---|" + "---|" * (len(present) + 2)]
    for op in OPS:
        name = fastest_names[op].most_common(1)[0][0]
        cells = [f"{ns(op, lib):.1f}" if ns(op, lib) else "—" for lib in present]
        legacy = ns(op, LEGACY)
        lines.append(f"| `{op}` | " + " | ".join(cells) + f" | {legacy:.1f} | {name} {ns(op, name):.1f} |")

    def ratio_table(kind):
        rows = [head + " |", "|---|" + "---|" * len(present)]
        for op in OPS:
            rows.append(f"| `{op}` | " + " | ".join(spread(ratio[(kind, op, lib)]) if (kind, op, lib) in ratio
                                                     else "—" for lib in present) + " |")
        return rows

    # Ratios more than STRAY above their median, and each process's shift: the median over the operations of
    # ratio / median ratio (1.00: as the other processes; a build that moves as a whole shows here).
    strays = []
    for (kind, op, lib), values in sorted(ratio.items()):
        med = statistics.median(values)
        for k, v in enumerate(values):
            if v > med * (1 + STRAY):
                strays.append(f"process {k + 1}: `{op}` {lib} vs {'OpenSSL legacy' if kind == 'legacy' else 'fastest peer'}"
                              f" {v:.2f}, median {med:.2f} (+{(v / med - 1) * 100:.0f} %)")
    shift_lines = ["| process | " + " | ".join(SHOWN[lib] for lib in present) + " | OpenSSL legacy ns / median |",
                   "|---|" + "---|" * (len(present) + 1)]
    for k, times in enumerate(runs):
        cells = []
        for lib in present:
            rel = [ratio[("legacy", op, lib)][k] / statistics.median(ratio[("legacy", op, lib)])
                   for op in OPS if ("legacy", op, lib) in ratio]
            cells.append(f"{statistics.median(rel):.3f} (max {max(rel):.2f})")
        own = [times[(op, LEGACY)] / ns(op, LEGACY) for op in OPS if (op, LEGACY) in times]
        shift_lines.append(f"| {k + 1} | " + " | ".join(cells) + f" | {statistics.median(own):.3f} |")

    ct_lines = ["| core (pinned path) | " + " | ".join(f"`{op}`" for op in OPS) + " |", "|---|" + "---|" * len(OPS)]
    for path in CT_PATHS:
        if not any((op, path) in runs[0] for op in OPS):
            continue
        cells = []
        for op in OPS:
            t = ns(op, path)
            if t is None:
                cells.append("—")
                continue
            refs = ("talvern", BEAR_CT) if op in OPS[:8] else (LEGACY,)
            rs = []
            for ref in refs:
                per = [times[(op, path)] / times[(op, ref)] for times in runs if (op, path) in times and (op, ref) in times]
                rs.append(f"{statistics.median(per):.2f}" if per else "n/a")
            cells.append(f"{t:.1f} ({' / '.join(rs)})")
        label = "auto (`talvern-ct`)" if path == "talvern-ct" else path.removeprefix("talvern-ct-")
        ct_lines.append(f"| {label} | " + " | ".join(cells) + " |")

    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), platform.processor())
    fam = {l.split(":")[0].strip(): l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if ":" in l}
    flags = fam.get("flags", "").split()
    vector = "AVX-512" if "avx512f" in flags else "AVX2, no AVX-512" if "avx2" in flags else "no AVX2"
    compiler = subprocess.run(["g++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    date = runs_context[0].get("date", "?") if runs_context else "?"
    peers = sorted({lib for t in runs for (_, lib) in t if is_peer(lib)})
    return f"""{HEADING}
Most programs that load the library are 32-bit Windows programs. The same benchmark, built for i386
(the `linux32-bench` preset), runs the `linux32` build's shared object (the table core with its
assembly round) and the three 32-bit Windows DLLs side by side in one i386 Linux process: each DLL is
mapped by the project's PE loader (`tests/windows/peload`) and called through function pointers of its
own convention (`__stdcall` for mingw32-stdcall, read off the DLL by the stack bytes its `desinit`
removes). Peers, Debian's i386 builds: {", ".join(peers)}.
libgcrypt and Botan are left out: their i386 -dev packages would replace the x86-64 ones.

{processes} processes{" with address randomisation off (`setarch -R`)" if no_aslr else ""}, each running every benchmark {REPETITIONS} times interleaved and keeping the least CPU time;
a ratio is taken inside one process, and each cell is the median over the processes with the spread
(least–most) in brackets. Processor: {cpu} (family {fam.get("cpu family", "?")}, model {fam.get("model", "?")}, {vector}),
{compiler} `-m32`, {date}. The machine was shared with other builds while it ran.

ns per call (median over the processes):

{chr(10).join(lines)}

Ratio to OpenSSL's i386 build (legacy API, `DES_ecb_encrypt` and friends; lower is faster):

{chr(10).join(ratio_table("legacy"))}

Ratio to the fastest i386 peer of each process (lower is faster):

{chr(10).join(ratio_table("fastest"))}

Cycles a call and a round (`talvern_cycles`, which maps a DLL with the same PE loader):

{cycle_text}

The constant-time core on i386 (`talvern-ct` picks its path at set-up; the others are pinned): ns per
call and in brackets the time over the table core's shared object and over BearSSL's constant-time DES
(block operations) or over OpenSSL's screening + schedule (set-up), medians over the processes:

{chr(10).join(ct_lines)}

Each process's shift: for every build, the median over the operations of its ratio to OpenSSL in that
process over the median ratio (1.000: as the other processes; in brackets the largest), and OpenSSL's own
time over its median:

{chr(10).join(shift_lines)}

Ratios more than {STRAY * 100:.0f} % above their median: {len(strays) or "none"}.
{chr(10).join("- " + s for s in strays)}

Where each process had its stack (a frame of the benchmark's start; the runners' blocks lie a fixed depth below), the shared
object and the DLLs:
{chr(10).join("- " + m for m in mapped)}

Rerun: `cmake --preset linux32-bench && cmake --build --preset linux32-bench`, the DLLs with the
`mingw32`, `mingw32-stdcall` and `clang-cl32` presets, then `scripts/performance.py --i386` (Debian's
`libssl-dev:i386 nettle-dev:i386 libmbedtls-dev:i386 libcrypto++-dev:i386 libbearssl-dev:i386
libtomcrypt-dev:i386 libbenchmark-dev:i386`).

"""


runs_context = []


def write(text, out):
    os.makedirs(out, exist_ok=True)
    path = os.path.join(out, "performance-i386.md")
    with open(path, "w") as f:
        f.write("# Performance on 32-bit x86\n\n" + text.removeprefix(HEADING).lstrip("\n"))
    print(f"report written to {path}", file=sys.stderr)


def stack_sweep(build, dlls, step, ops=("ecbencode", "ecb3encode")):
    """One process after another with address randomisation off (setarch -R) and the environment padded by
    step more bytes each time, so that the stack, and the runners' blocks with it, moves through every
    offset within a page: each build's ratio to OpenSSL at each offset. A build that slows down at some
    offsets only (4K aliasing between its blocks or frame and its tables, a block split over two cache
    lines) shows as a column that jumps there while OpenSSL's time stays."""
    bench = os.path.join(build, "bench", "talvern_bench")
    libs = [lib for lib in OURS if lib == "talvern" or any(lib == label for label, _ in dlls)]
    filt = "^(" + "|".join(ops) + ")/(" + "|".join(libs + [LEGACY]) + ")$"
    print("stack offset | " + " | ".join(f"{op} {lib}" for op in ops for lib in libs) + f" | {LEGACY} ns")
    for pad in range(0, 4096, step):
        env = dict(os.environ, TALVERN_STACK_PAD=" " * pad)
        r = subprocess.run(["setarch", "-R", bench] + [f"--dll={label}={path}" for label, path in dlls] +
                           [f"--benchmark_filter={filt}", "--benchmark_repetitions=3", "--benchmark_min_time=0.02",
                            "--benchmark_enable_random_interleaving=true", "--benchmark_format=json"],
                           capture_output=True, text=True, env=env, check=True)
        stack = next((l.replace(",", "").split()[4] for l in r.stderr.splitlines() if l.startswith("stack:")), "?")
        t = {}
        for b in json.loads(r.stdout)["benchmarks"]:
            if b.get("run_type") == "iteration":
                t.setdefault(b["run_name"], []).append(b["cpu_time"])
        t = {k: min(v) for k, v in t.items()}
        cells = [f"{t[f'{op}/{lib}'] / t[f'{op}/{LEGACY}']:.3f}" for op in ops for lib in libs]
        offset = f"0x{int(stack, 16) & 0xfff:03x}" if stack != "?" else "?"
        print(f"{offset} | " + " | ".join(cells) + " | " + " ".join(f"{t[f'{op}/{LEGACY}']:.1f}" for op in ops),
              flush=True)


def placement(line):
    """ "stack: a frame at 0xffd1c6ec, .../libtalvern.so.1 at 0xf7f3c000" -> "stack 0xffd1c6ec; .so 0xf7f3c000",
    "NAME: FILE, __cdecl, mapped at 0xf6bcb000" -> "NAME 0xf6bcb000"."""
    if line.startswith("stack:"):
        words = line.replace(",", "").split()
        return f"stack {words[4]}; .so {words[-1]}"
    return line.split(": ", 1)[0] + " " + line.rsplit(" ", 1)[1]


def main(args):
    if "--stack-sweep" in args:
        i = args.index("--stack-sweep")
        step = int(args[i + 1])
        del args[i:i + 2]
        stack_sweep(os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "linux32-bench")), dll_files(), step)
        return
    out = None
    if "--out" in args:
        i = args.index("--out")
        out = args[i + 1]
        del args[i:i + 2]
    processes = 5
    if "--processes" in args:
        i = args.index("--processes")
        processes = int(args[i + 1])
        del args[i:i + 2]
    if "--repetitions" in args:
        global REPETITIONS
        i = args.index("--repetitions")
        REPETITIONS = int(args[i + 1])
        del args[i:i + 2]
    # --no-aslr: every process with the same addresses (setarch -R). Processes that still stray then do so
    # for their physical pages or for what else ran on the machine, not for where things lie in the process.
    no_aslr = "--no-aslr" in args
    args = [a for a in args if a != "--no-aslr"]
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "linux32-bench"))
    bench = os.path.join(build, "bench", "talvern_bench")
    dlls = dll_files()
    runs, mapped = [], []
    for k in range(processes):
        context, times, where = run_process(bench, dlls, k, build, no_aslr)
        runs_context.append(context)
        runs.append(times)
        mapped.append(f"process {k + 1}: " + "; ".join(placement(w) for w in where))
        print(f"process {k + 1} of {processes} done", file=sys.stderr)
    text = section(runs, cycles(build, dlls), mapped, processes, no_aslr)
    write(text, os.path.abspath(out or os.path.join(build, "performance")))
    print(text)


if __name__ == "__main__":
    main(sys.argv[1:])
