#!/usr/bin/env python3
"""Secret-free addresses and branches, read off the built library (x86-64 and i386 ELF).

    check_secret_addresses.py OBJDUMP LIBRARY [--expect-leaks] [--public-data SYMBOL:BYTES]... FUNCTION...

Follows each FUNCTION through every path of its control flow (both ways of each conditional jump, into
every function it calls: the processor may take any) and tracks, for every register (each vector
register's low 128 bits, next 128 and upper 256 apart), the flags (the carry apart from the rest), the
x87 stack and every stack slot, whether its value may depend on a secret. What is secret: every value
loaded through a pointer argument (key, block, chaining block) and every value loaded from the library's
writable data (the key schedules); what is public: the arguments themselves, the stack pointer and
addresses on the stack, the instruction pointer and what is computed from it, constants, values loaded
from read-only data, and the first BYTES of each writable SYMBOL named by --public-data (the
constant-time core's path and processor, which depend on the processor alone; a secret stored there is a
failure). A value computed from a secret is secret. It fails on

  - a memory operand whose base or index (vector indices of gathers included, the implicit %al of xlat
    too) may be secret;
  - a conditional jump whose flags, a loop or jrcxz whose count, an indirect jump or call whose target,
    or a return whose address (overwritten on the stack) may be secret;
  - an integer division (div, idiv) whose dividend or divisor may be secret: its time depends on them;
  - any instruction it does not model: it knows each mnemonic it accepts and what that reads and writes,
    implicit operands included (mul's and mulx's %rdx, cmpxchg's %rax, xlat's %al and %rbx, x87's stack);
    anything else is an error naming the instruction, never taken for harmless.

A secret stored to the stack at a place the check cannot work out (an index it cannot follow) may have
overwritten any slot: every slot is then secret. It proves that in the code followed no memory address
and no branch depends on keys or data, whichever way the processor's branches go. It does not see
timing from other instructions whose latency depends on their operands (floating-point division and
square root; the differential address trace refuses those), code not reached from the functions
named, stores through pointer arguments into the library's own stack frame, or anything objdump
decodes wrongly.

With --expect-leaks (the table core, which indexes its tables with key and data bits; the fixtures of
known leaks) it passes only if every function has at least one secret-dependent address or branch and
nothing it cannot model: the check sees such leaks.
"""
import re
import subprocess
import sys

# A value: SECRET; PUBLIC; STACK (public, an address into the stack at a place the check cannot work
# out); ("c", n), the constant n; ("s", symbol, offset), the stack address symbol + offset.
SECRET, PUBLIC, STACK = "S", "P", "Q"

GPR = {}
for names, canon in [
    (("rax", "eax", "ax", "al", "ah"), "ax"), (("rbx", "ebx", "bx", "bl", "bh"), "bx"),
    (("rcx", "ecx", "cx", "cl", "ch"), "cx"), (("rdx", "edx", "dx", "dl", "dh"), "dx"),
    (("rsi", "esi", "si", "sil"), "si"), (("rdi", "edi", "di", "dil"), "di"),
    (("rbp", "ebp", "bp", "bpl"), "bp"), (("rsp", "esp", "sp", "spl"), "sp")]:
    for n in names:
        GPR[n] = canon
for i in range(8, 16):
    for suffix in ("", "d", "w", "b"):
        GPR["r%d%s" % (i, suffix)] = "r%d" % i
WIDTH = {}
for n in GPR:
    if n.startswith("r") and (n[1:].isdigit() or n in ("rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp")):
        WIDTH[n] = 8
    elif n.endswith("d") and n.startswith("r") or n.startswith("e"):
        WIDTH[n] = 4
    elif n.endswith("w") or len(n) == 2 and n.endswith("x") or n in ("si", "di", "bp", "sp"):
        WIDTH[n] = 2
    else:
        WIDTH[n] = 1
VECTOR = re.compile(r"^([xyz])mm(\d+)$")

PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "notrack", "bnd", "data16", "addr32", "cs", "ds",
            "es", "ss", "fs", "gs"}
# Condition codes, and the flags each reads: the carry ("cf"), the others ("fl") or both.
CONDITIONS = {}
for ccs, reads in ((("b", "nae", "c", "ae", "nb", "nc"), ("cf",)), (("be", "na", "a", "nbe"), ("cf", "fl")),
                   (("o", "no", "e", "z", "ne", "nz", "s", "ns", "p", "pe", "np", "po", "l", "nge", "ge", "nl",
                     "le", "ng", "g", "nle"), ("fl",))):
    for cc in ccs:
        CONDITIONS[cc] = reads

# General-register instructions whose operands are all explicit (AT&T size suffixes stripped): how each
# writes the flags ("all"; "keepcf": all but the carry; "shift"/"rotate": by count; None: not at all) and
# whether it reads the carry.
INTEGER = {
    "add": ("all", False), "sub": ("all", False), "and": ("all", False), "or": ("all", False),
    "xor": ("all", False), "adc": ("all", True), "sbb": ("all", True), "neg": ("all", False),
    "not": (None, False), "inc": ("keepcf", False), "dec": ("keepcf", False),
    "shl": ("shift", False), "sal": ("shift", False), "shr": ("shift", False), "sar": ("shift", False),
    "shld": ("shift", False), "shrd": ("shift", False), "rol": ("rotate", False), "ror": ("rotate", False),
    "rcl": ("rotate", True), "rcr": ("rotate", True), "imul": ("all", False), "bsf": ("all", False),
    "bsr": ("all", False), "popcnt": ("all", False), "lzcnt": ("all", False), "tzcnt": ("all", False),
    "andn": ("all", False), "bextr": ("all", False), "bzhi": ("all", False), "blsi": ("all", False),
    "blsr": ("all", False), "blsmsk": ("all", False), "bts": ("cf", False), "btr": ("cf", False),
    "btc": ("cf", False), "shlx": (None, False), "shrx": (None, False), "sarx": (None, False),
    "rorx": (None, False), "pdep": (None, False), "pext": (None, False), "bswap": (None, False),
}
# Those that only write the flags.
COMPARES = re.compile(r"^(cmp|test|bt|v?u?comis[sd]|v?ptest|kortest[bwdq]|ktest[bwdq])$")
# Moves: the destination gets the source, nothing else is read or written.
MOVES = re.compile(r"^(mov[bwlq]?|movabs[bwlq]?|mov[zs](b[wlq]|w[lq])|movslq|v?mov(dqa|dqu|aps|ups|apd|upd|d|q|ntdq)|"
                   r"vmov(dqa32|dqa64|dqu8|dqu16|dqu32|dqu64)|kmov[bwdq]|v?pmov[zs]x(bw|bd|bq|wd|wq|dq)|"
                   r"vp?broadcast(b|w|d|q|ss|sd|[if]128|[if]32x[248]|[if]64x[24])|v?pextr[bwdq]|"
                   r"v?pmovmskb|v?movmskp[sd]|v?pshuf(d|lw|hw))$")
# Vector and mask instructions whose operands are all explicit: the destination depends on every
# operand, itself included (merge masking, the lanes a shuffle keeps); no flag is written.
VECTOR_OPS = re.compile(r"^v?(" + "|".join([
    r"p(add|sub)(s|us)?[bwdq]", r"p(and|andn|or|xor)[dq]?", r"pshuf(b|d|hw|lw)", r"punpck[lh](bw|wd|dq|qdq)",
    r"ps(ll|rl|ra)(w|d|q|dq)", r"ps(ll|rl|ra)v[wdq]", r"pcmp(eq|gt)[bwdq]", r"p(min|max)[su][bwdq]",
    r"pmul(ld|lw|hw|hrsw|uludq|dq|huw|lq)", r"pmadd(wd|ubsw)", r"psadbw", r"pavg[bw]", r"pabs[bwdq]",
    r"psign[bwd]", r"palignr", r"pblend[wd]", r"pack(ss|us)(wb|dw)", r"pinsr[bwdq]", r"(and|andn|or|xor)p[sd]",
    r"shufp[sd]", r"unpck[lh]p[sd]", r"mov(hlps|lhps|ss|sd|hps|lps|hpd|lpd)"]) + r")$|^v(" + "|".join([
    r"pcmpu?[bwdq]", r"perm(q|d|pd|ps|[bw]|i2[bwdq]|t2[bwdq]|2[if]128|ilp[sd])", r"pternlog[dq]",
    r"pro[lr]v?[dq]", r"pshufbitqmb", r"psh[lr]dv?[wdq]", r"ptestn?m[bwdq]", r"popcnt[bwdq]",
    r"(insert|extract)[if](128|32x4|64x2|32x8|64x4)", r"p?compress[bwdqsp]+", r"p?expand[bwdqsp]+",
    r"pblendvb", r"blendvp[sd]", r"pblendm[bwdq]", r"pmovm2[bwdq]", r"pmov[bwdq]2m"]) + r")$|"
    r"^k(or|and|andn|xor|xnor|not|shiftl|shiftr|unpck|add)[bwdq]+$")
GATHERS = re.compile(r"^vp?gather[dq](d|q|ps|pd)$")
X87_LOADS = re.compile(r"^fi?ld(s|l|ll|t|q)?$")
X87_STORES = re.compile(r"^fi?(st|stp|sttp)(s|l|ll|t|q)?$")
# Instructions with no operand that the check knows: what they read and write.
NO_OPERAND = {
    "ret": None, "leave": None, "cld": (), "std": (), "nop": (), "endbr64": (), "endbr32": (), "vzeroupper": (),
    "vzeroall": (), "lfence": (), "mfence": (), "sfence": (), "pause": (), "ud2": (),
    "cltq": (("ax",), ("ax",)), "cwtl": (("ax",), ("ax",)), "cltd": (("ax",), ("dx",)), "cqto": (("ax",), ("dx",)),
    "cwtd": (("ax",), ("dx",)), "cpuid": ((), ("ax", "bx", "cx", "dx")), "xgetbv": (("cx",), ("ax", "dx")),
    "rdtsc": ((), ("ax", "dx")), "pushf": None, "pushfl": None, "pushfq": None, "popf": None, "popfl": None,
    "popfq": None, "lahf": (("fl", "cf"), ("ax",)), "sahf": (("ax",), ("fl", "cf")), "fldz": (), "fld1": (),
}


class Error(Exception):
    pass


def stackish(v):
    return v == STACK or isinstance(v, tuple) and v[0] == "s"


def join(a, b):
    if a == b:
        return a
    if a == SECRET or b == SECRET:
        return SECRET
    return STACK if stackish(a) or stackish(b) else PUBLIC


def taint(v):
    return SECRET if v == SECRET else STACK if stackish(v) else PUBLIC


def reg_key(name):
    if name in GPR:
        return GPR[name]
    m = re.match(r"^[xyz]mm(\d+)$", name)
    if m:
        return "v" + m.group(1)
    if re.match(r"^k[0-7]$", name):
        return name
    if name in ("rip", "eip"):
        return "ip"
    if re.match(r"^(st(\(\d\))?|mm\d)$", name):
        return "x87"  # the x87 stack, and the MMX registers on it: one value
    return "other:" + name  # segment and other registers: tracked by name


class State:
    def __init__(self, regs, slots):
        self.regs = regs    # key -> value
        self.slots = slots  # (symbol, offset) -> (size, value, time)

    def copy(self):
        return State(dict(self.regs), dict(self.slots))

    def merge(self, other, defaults):
        """Joins other into self; returns whether self changed. defaults(state, key): a slot's value
        where the state has not written it."""
        changed = False
        for k in set(self.regs) | set(other.regs):
            a, b = self.regs.get(k, PUBLIC), other.regs.get(k, PUBLIC)
            j = join(a, b)
            if self.regs.get(k) != j:
                self.regs[k] = j
                changed = True
        for k in set(self.slots) | set(other.slots):
            a, b = self.slots.get(k), other.slots.get(k)
            if a and b and a[0] == b[0]:
                v = (a[0], join(a[1], b[1]), max(a[2], b[2]))
            else:
                v = ((a or b)[0], join((a or (0, defaults(self, k)))[1], (b or (0, defaults(other, k)))[1]),
                     (a or b)[2])
            if self.slots.get(k) != v:
                self.slots[k] = v
                changed = True
        return changed


class Program:
    def __init__(self, objdump, library):
        self.bits = 64
        header = subprocess.run([objdump, "-h", library], capture_output=True, text=True, check=True).stdout
        if "elf32-i386" in header:
            self.bits = 32
        elif "elf64-x86-64" not in header:
            raise Error("%s: not an x86-64 or i386 ELF file" % library)
        self.word = self.bits // 8
        self.sections = []  # (start, end, name, writable)
        lines = header.splitlines()
        for i, line in enumerate(lines):
            m = re.match(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s", line)
            if m and i + 1 < len(lines):
                flags = lines[i + 1]
                if "ALLOC" in flags:
                    start, size = int(m.group(3), 16), int(m.group(2), 16)
                    self.sections.append((start, start + size, m.group(1), "READONLY" not in flags))
        self.symbols = subprocess.run([objdump, "-t", "-C", library], capture_output=True, text=True,
                                      check=True).stdout.splitlines()
        self.public = []  # (start, end) of writable data known to be public
        text = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", "-w", library], capture_output=True,
                              text=True, check=True).stdout
        self.functions = {}  # start address -> (name, [(addr, mnemonic, operands, next)])
        self.by_name = {}
        current = None
        for line in text.splitlines():
            m = re.match(r"^([0-9a-f]+) <(.*)>:$", line)
            if m:
                current = (m.group(2), [])
                self.functions[int(m.group(1), 16)] = current
                self.by_name.setdefault(re.sub(r"\(.*", "", m.group(2)), int(m.group(1), 16))
                continue
            m = re.match(r"^\s+([0-9a-f]+):\s+(.*)$", line)
            if m and current is not None:
                current[1].append([int(m.group(1), 16), m.group(2)])
        for start, (name, insns) in self.functions.items():
            for i, ins in enumerate(insns):
                nxt = insns[i + 1][0] if i + 1 < len(insns) else None
                ins.append(nxt)
        self.address_of = {}
        for start, (name, insns) in self.functions.items():
            for ins in insns:
                self.address_of[ins[0]] = (start, ins)

    def symbol_range(self, name):
        """The address range of the data symbol whose (demangled) name is name or ends in ::name."""
        for line in self.symbols:
            m = re.match(r"^([0-9a-f]+)\s.*\sO\s+\S+\s+([0-9a-f]+)\s+(.*)$", line)
            if m and (m.group(3) == name or m.group(3).endswith("::" + name)):
                return int(m.group(1), 16), int(m.group(2), 16)
        raise Error("no data symbol %s" % name)

    def section_of(self, address):
        for start, end, name, writable in self.sections:
            if start <= address < end:
                return name, writable
        return None, True


def split_operands(text):
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch in "({":
            depth += 1
        elif ch in ")}":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


class Checker:
    def __init__(self, program):
        self.p = program
        self.word = program.word
        self.sp = "sp"
        self.leaks = []
        self.unmodelled = []
        self.accesses = 0
        self.steps = 0
        self.symbols = 0
        self.followed = set()
        self.branches = set()
        self.legacy = True

    # --- operands ---
    def parse(self, op):
        """('imm', n) | ('reg', name, masks) | ('mem', disp, base, index, scale, masks, absolute)."""
        masks = re.findall(r"\{(%k[0-7])\}", op)
        op = re.sub(r"\{[^}]*\}", "", op).strip()
        if op.startswith("$"):
            try:
                return ("imm", int(op[1:], 0))
            except ValueError:
                return ("imm", None)
        if op.startswith("%") and "(" not in op and ":" not in op or re.match(r"^%st\(\d\)$", op):
            return ("reg", op[1:], [m[1:] for m in masks])
        if op.startswith("*"):
            raise Error("indirect jump or call: " + op)
        m = re.match(r"^(?:%[a-z]s:)?(-?(?:0x)?[0-9a-f]*)?(?:\(([^)]*)\))?$", op)
        if not m:
            m2 = re.match(r"^(-?(?:0x)?[0-9a-f]+)\s*<.*>$", op)  # a branch target
            if m2:
                return ("target", int(m2.group(1), 16))
            raise Error("operand not understood: " + op)
        disp = int(m.group(1), 0) if m.group(1) not in (None, "", "-") else 0
        base = index = None
        scale = 1
        if m.group(2) is not None:
            parts = [x.strip() for x in m.group(2).split(",")]
            base = parts[0][1:] if parts[0] else None
            if len(parts) > 1 and parts[1]:
                index = parts[1][1:]
            if len(parts) > 2 and parts[2]:
                scale = int(parts[2])
        elif re.match(r"^(?:0x)?[0-9a-f]+$", op):
            pass
        return ("mem", disp, base, index, scale, [k[1:] for k in masks], m.group(2) is None)

    def get(self, st, name):
        m = VECTOR.match(name)
        if m:  # the low 128 bits, the next 128 (ymm) and the upper 256 (zmm)
            v = st.regs.get("v" + m.group(2), PUBLIC)
            if m.group(1) in "yz":
                v = join(v, st.regs.get("v%sy" % m.group(2), PUBLIC))
            if m.group(1) == "z":
                v = join(v, st.regs.get("v%sz" % m.group(2), PUBLIC))
            return v
        return st.regs.get(reg_key(name), PUBLIC)

    def set(self, st, name, value):
        m = VECTOR.match(name)
        if m:
            # A legacy SSE write leaves the bits above the xmm register as they were; a VEX or EVEX one
            # zeroes them.
            n = m.group(2)
            st.regs["v" + n] = value
            if not self.legacy:
                st.regs["v%sy" % n] = value if m.group(1) in "yz" else PUBLIC
                st.regs["v%sz" % n] = value if m.group(1) == "z" else PUBLIC
            return
        key = reg_key(name)
        if key.startswith("k") or key.startswith("other:"):
            st.regs[key] = value
            return
        if key == "x87":  # one value for the whole stack: a write adds to it
            st.regs[key] = join(st.regs.get(key, PUBLIC), taint(value))
            return
        width = WIDTH.get(name, 8)
        if width >= 4 or self.word == 4 and width == 4:
            if width == 4 and self.word == 8 and isinstance(value, tuple):
                value = ("c", value[1] & 0xffffffff) if value[0] == "c" else PUBLIC
            st.regs[key] = value
        else:  # a partial write keeps the rest of the register
            st.regs[key] = join(taint(st.regs.get(key, PUBLIC)), taint(value))

    def leak(self, where, ins, what):
        self.leaks.append("%s: %x: %s: %s" % (where, ins[0], ins[1].split("#")[0].strip(), what))

    def address(self, st, mem, ins, where):
        """The value of a memory operand's address; records a leak if it depends on a secret."""
        _, disp, base, index, scale, _, absolute = mem
        bv = iv = None
        if base in ("rip", "eip"):
            bv = ("c", ins[2])
        elif base:
            bv = self.get(st, base)
        if index:
            iv = self.get(st, index)
        bad = [r for r, v in ((base, bv), (index, iv)) if r and v == SECRET]
        if bad:
            self.leak(where, ins, "the address depends on secret %s" % ", ".join("%" + r for r in bad))
            return SECRET
        if absolute:
            return ("c", disp)
        if iv is not None:
            if isinstance(iv, tuple) and iv[0] == "c" and isinstance(bv, tuple):
                return (bv[0],) + bv[1:-1] + (bv[-1] + disp + iv[1] * scale,)
            return STACK if stackish(bv) or stackish(iv) else PUBLIC
        if isinstance(bv, tuple):
            return bv[:-1] + (bv[-1] + disp,)
        return taint(bv)

    def slot_default(self, st, key):
        """A stack slot not written: the arguments above the return address are public, the rest (the
        caller's) secret; after a secret was stored at a place the check could not work out, all of it."""
        symbol, offset = key
        if st.regs.get("smear") == SECRET:
            return SECRET
        return PUBLIC if symbol == "entry" and offset > 0 else SECRET

    def load(self, st, addr, size):
        self.accesses += 1
        if addr in (SECRET, PUBLIC, STACK):
            return SECRET  # through a pointer argument, or a stack slot the check cannot place
        if addr[0] == "c":
            name, writable = self.p.section_of(addr[1])
            if name in (".got", ".got.plt") or any(a <= addr[1] and addr[1] + size <= b for a, b in self.p.public):
                return PUBLIC
            return SECRET if writable else PUBLIC
        symbol, offset = addr[1], addr[2]
        exact = st.slots.get((symbol, offset))
        overlapping = [(k, v) for k, v in st.slots.items()
                       if k[0] == symbol and k[1] < offset + size and offset < k[1] + v[0]]
        if exact and exact[0] == size and all(v[2] <= exact[2] for k, v in overlapping):
            return exact[1]
        if not overlapping:
            return self.slot_default(st, (symbol, offset))
        value = PUBLIC
        for k, v in overlapping:
            value = join(value, taint(v[1]))
        if not any(k[1] <= offset and offset + size <= k[1] + v[0] for k, v in overlapping):
            value = join(value, self.slot_default(st, (symbol, offset)))
        return value

    def store(self, st, addr, size, value):
        self.accesses += 1
        if isinstance(addr, tuple) and addr[0] == "s":
            self.steps += 1
            for k in [k for k, v in st.slots.items() if k[0] == addr[1] and k[1] == addr[2] and v[0] <= size]:
                del st.slots[k]
            st.slots[(addr[1], addr[2])] = (size, value, self.steps)
        elif isinstance(addr, tuple) and addr[0] == "c" and value == SECRET and \
                any(a < addr[1] + size and addr[1] < b for a, b in self.p.public):
            self.leak(self.current[0], self.current[1], "a secret is stored to data taken as public (--public-data)")
        elif addr == STACK and value == SECRET:
            # Somewhere on the stack: any slot may now hold it.
            st.regs["smear"] = SECRET
            for k, v in list(st.slots.items()):
                st.slots[k] = (v[0], SECRET, v[2])

    # --- sizes ---
    def size_of(self, mnemonic, ops):
        for op in ops:
            if op[0] == "reg":
                n = op[1]
                if n in WIDTH:
                    return WIDTH[n]
        base = mnemonic.lstrip("v")
        for prefix, size in (("movd", 4), ("movq", 8), ("movss", 4), ("movsd", 8), ("movhp", 8), ("movlp", 8),
                             ("pextrd", 4), ("pextrq", 8), ("pextrb", 1), ("pextrw", 2), ("pinsrd", 4),
                             ("pinsrq", 8), ("pinsrb", 1), ("pinsrw", 2), ("pbroadcastb", 1), ("pbroadcastw", 2),
                             ("pbroadcastd", 4), ("pbroadcastq", 8), ("broadcastss", 4), ("broadcastsd", 8)):
            if base.startswith(prefix):
                return size
        for op in ops:
            if op[0] == "reg":
                if op[1].startswith("xmm"):
                    return 16
                if op[1].startswith("ymm"):
                    return 32
                if op[1].startswith("zmm"):
                    return 64
        if mnemonic[-1:] in "bwlq" and not mnemonic.startswith("v"):
            return {"b": 1, "w": 2, "l": 4, "q": 8}[mnemonic[-1]]
        return self.word

    # --- the walk ---
    def run_function(self, start, st, where, depth):
        """Follows the function at start from state st; returns the state at its returns (None: none)."""
        if depth > 16:
            raise Error("calls nested too deep at " + where)
        name, insns = self.p.functions[start]
        self.followed.add(name)
        index = {ins[0]: i for i, ins in enumerate(insns)}
        leaders = set()
        for ins in insns:
            parts = ins[1].split()
            if parts and parts[0].startswith(("j", "loop")) and len(parts) > 1:
                m = re.match(r"^([0-9a-f]+)", parts[1])
                if m:
                    leaders.add(int(m.group(1), 16))
        seen = {}
        exit_state = None
        work = [(insns[0][0], st)]
        rounds = 0
        while work:
            addr, state = work.pop()
            while True:
                rounds += 1
                if rounds > 200000:
                    raise Error("no fixed point in " + name)
                if addr in leaders:
                    if addr in seen:
                        if not seen[addr].merge(state, self.slot_default):
                            break
                        state = seen[addr].copy()
                    else:
                        seen[addr] = state.copy()
                if addr not in index:
                    raise Error("%s: jump to %x outside the function" % (name, addr))
                ins = insns[index[addr]]
                result = self.step(state, ins, name, depth)
                if result is None:
                    addr = ins[2]
                    if addr is None:
                        raise Error("%s: runs off its end" % name)
                    continue
                kind, value = result
                if kind == "ret":
                    exit_state = state if exit_state is None else (exit_state.merge(state, self.slot_default) and exit_state or exit_state)
                    break
                if kind == "jmp":
                    if value in index:
                        addr = value
                        continue
                    # a tail call: the callee's returns are this function's
                    out = self.run_function(value, state, where, depth + 1)
                    if out is not None:
                        exit_state = out if exit_state is None else (exit_state.merge(out, self.slot_default) and exit_state or exit_state)
                    break
                if kind == "jcc":
                    work.append((value, state.copy()))
                    addr = ins[2]
                    continue
                if kind == "stop":
                    break
        return exit_state

    def flags(self, st, v, mode):
        """Writes the flags as an instruction of the given mode does, from a result of value v."""
        v = taint(v)
        fl, cf = st.regs.get("fl", PUBLIC), st.regs.get("cf", PUBLIC)
        if mode == "all":
            fl = cf = v
        elif mode == "keepcf":
            fl = v
        elif mode == "cf":  # the carry; the others undefined
            cf, fl = v, join(fl, v)
        elif mode == "maybe":  # a count that may be zero leaves them as they were
            cf, fl = join(cf, v), join(fl, v)
        st.regs["fl"], st.regs["cf"] = fl, cf

    def condition(self, st, cc):
        v = PUBLIC
        for f in CONDITIONS[cc]:
            v = join(v, taint(st.regs.get(f, PUBLIC)))
        return v

    def step(self, st, ins, fname, depth):
        addr, text = ins[0], ins[1]
        text = text.split("#")[0].strip()
        tokens = text.split(None, 1)
        while tokens and tokens[0] in PREFIXES:
            if tokens[0].startswith("rep") and len(tokens) > 1 and not tokens[1].startswith(("ret", "nop")):
                raise Error("%s: %x: string instruction not modelled: %s" % (fname, addr, text))
            tokens = tokens[1].split(None, 1) if len(tokens) > 1 else []
        if not tokens:
            return None
        mnemonic = tokens[0]
        operand_text = tokens[1] if len(tokens) > 1 else ""
        where = fname
        w = self.word
        self.legacy = not mnemonic.startswith(("v", "k"))
        self.current = (fname, ins)
        if mnemonic.startswith("nop") or mnemonic in ("endbr64", "endbr32", "xchg") and operand_text in ("%ax,%ax", ""):
            return None

        def unmodelled(what="instruction not modelled"):
            return Error("%s: %x: %s: %s" % (fname, addr, what, text))

        raw = split_operands(operand_text)
        if mnemonic.startswith(("call", "jmp")) and raw and raw[0].startswith("*"):
            # An indirect jump or call: not followed, so a failure; one through a secret is a leak too.
            target = self.parse(raw[0][1:])
            if target[0] in ("reg", "mem") and self.value(st, target, ins, where, w) == SECRET:
                self.leak(where, ins, "the jump target depends on a secret")
                return ("stop", None)
            raise unmodelled("indirect jump or call not followed")
        try:
            ops = [self.parse(o) for o in raw]
        except Error as e:
            raise Error("%s: %x: %s: %s" % (fname, addr, text, e))
        sp = "rsp" if w == 8 else "esp"

        def push(value):
            nsp = self.arith(self.get(st, sp), -w)
            self.set(st, sp, nsp)
            if not isinstance(nsp, tuple):
                raise Error("%s: %x: the stack pointer is lost" % (fname, addr))
            self.store(st, nsp, w, value)

        def pop():
            cur = self.get(st, sp)
            if not isinstance(cur, tuple):
                raise Error("%s: %x: the stack pointer is lost" % (fname, addr))
            v = self.load(st, cur, w)
            self.set(st, sp, self.arith(cur, w))
            return v

        def branch(v, what):
            self.branches.add(ins[0])
            if v == SECRET:
                self.leak(where, ins, "the branch depends on secret " + what)

        # --- control flow ---
        if mnemonic in ("call", "calll", "callq"):
            if not ops or ops[0][0] != "target":
                raise unmodelled("call not modelled")
            target = ops[0][1]
            if target not in self.p.functions:
                raise Error("%s: %x: call into %x, not a function of the library" % (fname, addr, target))
            push(("c", ins[2]))
            out = self.run_function(target, st, fname, depth + 1)
            if out is None:
                return ("stop", None)
            st.regs, st.slots = out.regs, out.slots
            return None
        if mnemonic in ("ret", "retl", "retq"):
            if pop() == SECRET:  # overwritten by a secret stored where the check could not place it
                self.leak(where, ins, "the return address may be secret")
            if ops and ops[0][0] == "imm":
                self.set(st, sp, self.arith(self.get(st, sp), ops[0][1]))
            return ("ret", None)
        if mnemonic in ("jmp", "jmpl", "jmpq"):
            if not ops or ops[0][0] != "target":
                raise unmodelled("jump not modelled")
            return ("jmp", ops[0][1])
        if mnemonic.startswith("j") and mnemonic[1:] in CONDITIONS and len(ops) == 1 and ops[0][0] == "target":
            branch(self.condition(st, mnemonic[1:]), "flags")
            return ("jcc", ops[0][1])
        if mnemonic in ("jcxz", "jecxz", "jrcxz", "loop", "loope", "loopz", "loopne", "loopnz") and \
                len(ops) == 1 and ops[0][0] == "target":
            v = taint(st.regs.get("cx", PUBLIC))
            if mnemonic.startswith("loop"):
                st.regs["cx"] = v
                if mnemonic != "loop":
                    v = join(v, taint(st.regs.get("fl", PUBLIC)))
            branch(v, "%cx" if mnemonic == "loop" or mnemonic.startswith("j") else "%cx or flags")
            return ("jcc", ops[0][1])
        if mnemonic in ("push", "pushl", "pushq", "pushw"):
            push(self.value(st, ops[0], ins, where, self.word))
            return None
        if mnemonic in ("pushf", "pushfl", "pushfq"):
            push(join(taint(st.regs.get("fl", PUBLIC)), taint(st.regs.get("cf", PUBLIC))))
            return None
        if mnemonic in ("pop", "popl", "popq", "popw"):
            self.write(st, ops[0], pop(), ins, where, w)
            return None
        if mnemonic in ("popf", "popfl", "popfq"):
            st.regs["fl"] = st.regs["cf"] = taint(pop())
            return None
        if mnemonic == "leave":
            self.set(st, sp, self.get(st, "rbp" if w == 8 else "ebp"))
            v = pop()
            self.set(st, "rbp" if w == 8 else "ebp", v)
            return None
        if mnemonic in NO_OPERAND and not ops:
            effect = NO_OPERAND[mnemonic]
            if effect is None:
                raise unmodelled()
            if mnemonic == "vzeroall":
                for i in range(32):
                    st.regs["v%d" % i] = st.regs["v%dy" % i] = st.regs["v%dz" % i] = PUBLIC
            if mnemonic == "vzeroupper":
                for i in range(32):
                    st.regs["v%dy" % i] = st.regs["v%dz" % i] = PUBLIC
            if effect:
                reads, writes = effect
                v = PUBLIC
                for r in reads:
                    v = join(v, taint(st.regs.get(r, PUBLIC)))
                for r in writes:
                    st.regs[r] = v
            return None
        if mnemonic.startswith("lea") and len(ops) == 2 and ops[0][0] == "mem":
            _, disp, base, index, scale, _, absolute = ops[0]
            if base in ("rip", "eip"):
                value = ("c", ins[2] + disp)
            else:
                bv = self.get(st, base) if base else ("c", 0)
                iv = self.get(st, index) if index else ("c", 0)
                if SECRET in (bv, iv):
                    value = SECRET
                elif isinstance(iv, tuple) and iv[0] == "c" and isinstance(bv, tuple):
                    value = bv[:-1] + (bv[-1] + disp + iv[1] * scale,)
                elif isinstance(bv, tuple) and bv[0] == "c" and isinstance(iv, tuple) and scale == 1:
                    value = iv[:-1] + (iv[-1] + disp + bv[1],)
                else:
                    value = join(taint(bv), taint(iv))
            self.write(st, ops[1], value, ins, where, w)
            return None

        size = self.size_of(mnemonic, ops)
        masks = []
        for o in ops:
            if o[0] in ("reg", "mem"):
                masks += o[-1] if o[0] == "reg" else o[5]
        base = mnemonic
        if base not in INTEGER and base[:-1] in INTEGER and base[-1] in "bwlq" or \
                re.match(r"^(cmp|test|bt|xchg|xadd|cmpxchg|mul|imul|div|idiv|mulx)[bwlq]$", base):
            base = base[:-1]

        # --- instructions with implicit operands, each modelled ---
        if base in ("mul", "imul", "div", "idiv") and len(ops) == 1:
            v = join(taint(self.value(st, ops[0], ins, where, size)),
                     join(taint(st.regs.get("ax", PUBLIC)), taint(st.regs.get("dx", PUBLIC))))
            # A division takes a time that depends on its operands' values on most x86 processors (the
            # divider stops early on small quotients): no address or branch, and a leak all the same.
            if base in ("div", "idiv") and v == SECRET:
                self.leak(where, ins, "the division's time depends on its secret operands")
            st.regs["ax"] = v
            if size > 1:
                st.regs["dx"] = v
            self.flags(st, v, "all")
            return None
        if base == "mulx" and len(ops) == 3:  # the high and low halves of %rdx times the source
            v = join(taint(self.value(st, ops[0], ins, where, size)), taint(st.regs.get("dx", PUBLIC)))
            self.write(st, ops[1], v, ins, where, size)
            self.write(st, ops[2], v, ins, where, size)
            return None
        if base in ("cmpxchg", "xadd") and len(ops) == 2:
            # cmpxchg compares %rax with the destination and writes one of them; xadd writes both.
            v = join(taint(self.value(st, ops[0], ins, where, size)), taint(self.value(st, ops[1], ins, where, size)))
            if base == "cmpxchg":
                v = join(v, taint(st.regs.get("ax", PUBLIC)))
                st.regs["ax"] = v
            else:
                self.write(st, ops[0], v, ins, where, size)
            self.write(st, ops[1], v, ins, where, size)
            self.flags(st, v, "all")
            return None
        if base in ("xlat", "xlatb") and len(ops) <= 1:  # %al = (%rbx + %al)
            table = "rbx" if w == 8 else "ebx"
            if ops and ops[0][0] == "mem" and ops[0][2]:
                table = ops[0][2]
            v = self.value(st, ("mem", 0, table, "al", 1, [], False), ins, where, 1)
            self.set(st, "al", v)
            return None
        if X87_LOADS.match(mnemonic) and len(ops) == 1:
            self.set(st, "st", self.value(st, ops[0], ins, where, size))
            return None
        if X87_STORES.match(mnemonic) and len(ops) == 1:
            self.write(st, ops[0], st.regs.get("x87", PUBLIC), ins, where, size)
            return None
        if base == "xchg" and len(ops) == 2:
            a, b = self.value(st, ops[0], ins, where, size), self.value(st, ops[1], ins, where, size)
            self.write(st, ops[0], b, ins, where, size)
            self.write(st, ops[1], a, ins, where, size)
            return None
        if GATHERS.match(mnemonic):
            v = PUBLIC
            for o in ops:
                v = join(v, taint(self.value(st, o, ins, where, size)))
            for k in masks:
                v = join(v, st.regs.get(reg_key(k), PUBLIC))
            for o in ops:
                if o[0] == "reg":
                    self.write(st, o, v, ins, where, size)  # the mask register is written too
            for k in masks:
                st.regs[reg_key(k)] = v
            return None

        # --- explicit operands only ---
        dest = ops[-1] if ops else None
        sources = ops[:-1]
        # A bit test of memory with a register offset addresses the byte that offset selects.
        if re.match(r"^bt[csr]?$", base) and len(ops) == 2 and ops[1][0] == "mem" and \
                ops[0][0] == "reg" and self.get(st, ops[0][1]) == SECRET:
            self.leak(where, ins, "the address depends on secret %%%s" % ops[0][1])
        if COMPARES.match(base) and ops:
            v = PUBLIC
            for o in ops:
                v = join(v, taint(self.value(st, o, ins, where, size)))
            self.flags(st, v, "cf" if base == "bt" else "all")
            return None
        if not ops:
            raise unmodelled()
        # Zeroing idioms: the result is a constant whatever the register held.
        if re.match(r"^(xor|sub|v?pxor[dq]?|v?xorp[sd]|v?psub[bwdq]|v?pcmpeq[bwdq]|kxor[bwdq])$", base) and \
                all(o[0] == "reg" for o in ops) and len({reg_key(o[1]) for o in ops}) == 1 and not masks:
            self.write(st, dest, ("c", 0) if base in ("xor", "sub") else PUBLIC, ins, where, size)
            if base in ("xor", "sub"):
                self.flags(st, PUBLIC, "all")
            return None
        srcvals = [self.value(st, o, ins, where, size) for o in sources]
        for k in masks:
            srcvals.append(st.regs.get(reg_key(k), PUBLIC))
        if mnemonic.startswith("set") and mnemonic[3:] in CONDITIONS and len(ops) == 1:
            self.write(st, dest, self.condition(st, mnemonic[3:]), ins, where, 1)
            return None
        if MOVES.match(mnemonic) and sources:
            if mnemonic.startswith("movs") and all(o[0] == "mem" for o in ops):
                raise unmodelled("string instruction not modelled")
            if len(srcvals) == 1 and re.match(r"^(mov[bwlq]?|movabs[bwlq]?)$", mnemonic):
                self.write(st, dest, srcvals[0], ins, where, size)
                return None
            v = PUBLIC
            for sv in srcvals:
                v = join(v, taint(sv))
            if masks:  # merge masking keeps what the destination held
                v = join(v, taint(self.value(st, dest, ins, where, size)))
            self.write(st, dest, v, ins, where, size)
            return None
        if mnemonic.startswith("cmov") and mnemonic[4:] in CONDITIONS and len(ops) == 2:
            v = join(join(taint(srcvals[0]), taint(self.value(st, dest, ins, where, size))),
                     self.condition(st, mnemonic[4:]))
            self.write(st, dest, v, ins, where, size)
            return None
        if base in INTEGER:
            flag_mode, reads_cf = INTEGER[base]
            # add/sub/and of a constant on the stack pointer or a constant: tracked exactly.
            if base in ("add", "sub") and len(ops) == 2 and sources[0][0] == "imm" and dest[0] == "reg":
                cur = self.get(st, dest[1])
                self.set(st, dest[1], self.arith(cur, sources[0][1] if base == "add" else
                                                 None if sources[0][1] is None else -sources[0][1]))
                self.flags(st, cur, "all")
                return None
            if base == "and" and len(ops) == 2 and sources[0][0] == "imm" and dest[0] == "reg":
                cur = self.get(st, dest[1])
                if isinstance(cur, tuple) and cur[0] == "s":
                    self.symbols += 1
                    self.set(st, dest[1], ("s", "aligned@%x#%d" % (addr, depth), 0))
                    self.flags(st, PUBLIC, "all")
                    return None
                if isinstance(cur, tuple) and cur[0] == "c" and sources[0][1] is not None:
                    self.set(st, dest[1], ("c", cur[1] & sources[0][1]))
                    self.flags(st, PUBLIC, "all")
                    return None
            if base == "add" and len(ops) == 2 and all(o[0] == "reg" for o in ops):
                a, b = self.get(st, ops[0][1]), self.get(st, ops[1][1])
                if isinstance(a, tuple) and isinstance(b, tuple) and (a[0] == "c" or b[0] == "c"):
                    c, o = (a, b) if a[0] == "c" else (b, a)
                    self.set(st, ops[1][1], o[:-1] + (o[-1] + c[1],))
                    self.flags(st, PUBLIC, "all")
                    return None
            v = PUBLIC
            for sv in srcvals:
                v = join(v, taint(sv))
            v = join(v, taint(self.value(st, dest, ins, where, size)))
            if reads_cf:
                v = join(v, taint(st.regs.get("cf", PUBLIC)))
            self.write(st, dest, v, ins, where, size)
            if flag_mode in ("shift", "rotate"):
                by_constant = len(ops) == 1 or sources[0][0] == "imm"
                flag_mode = "maybe" if not by_constant else "all" if flag_mode == "shift" else "cf"
            if flag_mode:
                self.flags(st, v, flag_mode)
            return None
        if VECTOR_OPS.match(mnemonic):
            v = PUBLIC
            for sv in srcvals:
                v = join(v, taint(sv))
            v = join(v, taint(self.value(st, dest, ins, where, size)))
            self.write(st, dest, v, ins, where, size)
            return None
        raise unmodelled()

    def arith(self, value, n):
        if isinstance(value, tuple) and n is not None:
            return value[:-1] + (value[-1] + n,)
        return taint(value) if value != SECRET else SECRET

    def value(self, st, op, ins, where, size):
        if op[0] == "imm":
            return ("c", op[1]) if op[1] is not None else PUBLIC
        if op[0] == "target":
            return ("c", op[1])
        if op[0] == "reg":
            return self.get(st, op[1])
        return self.load(st, self.address(st, op, ins, where), size)

    def write(self, st, op, value, ins, where, size):
        if op[0] == "reg":
            self.set(st, op[1], value)
        elif op[0] == "mem":
            self.store(st, self.address(st, op, ins, where), size, value)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    objdump, library = argv[1], argv[2]
    rest = argv[3:]
    expect_leaks = "--expect-leaks" in rest
    public, roots = [], []
    while rest:
        arg = rest.pop(0)
        if arg == "--public-data" and rest:
            public.append(rest.pop(0))
        elif arg != "--expect-leaks":
            roots.append(arg)
    try:
        program = Program(objdump, library)
        for item in public:
            name, _, count = item.rpartition(":")
            if not name or not count.isdigit():
                raise Error("--public-data %s: expected SYMBOL:BYTES" % item)
            start, size = program.symbol_range(name)
            if int(count) > size:
                raise Error("--public-data %s: the symbol has %d bytes" % (item, size))
            program.public.append((start, start + int(count)))
    except (Error, subprocess.CalledProcessError, OSError) as e:
        print("FAIL: %s" % e)
        return 1
    failures = 0
    leaky = 0
    for root in roots:
        if root not in program.by_name:
            print("FAIL: %s not found in %s" % (root, library))
            failures += 1
            continue
        checker = Checker(program)
        word = program.word
        sp = "sp"
        regs = {sp: ("s", "entry", 0)}
        slots = {("entry", 0): (word, PUBLIC, 0)}  # the return address
        try:
            checker.run_function(program.by_name[root], State(regs, slots), root, 0)
        except Error as e:
            print("FAIL: %s: %s" % (root, e))
            failures += 1
            continue
        if checker.leaks:
            leaky += 1
            if not expect_leaks:
                failures += 1
            for leak in checker.leaks[:3]:
                print(("leak (expected): " if expect_leaks else "FAIL: ") + leak)
            if len(checker.leaks) > 3:
                print("  ... %d secret-dependent addresses or branches in all" % len(checker.leaks))
        else:
            print("%s: %d memory accesses and %d branches in %d functions followed on every path, none depends "
                  "on a secret" % (root, checker.accesses, len(checker.branches), len(checker.followed)))
            if expect_leaks:
                print("FAIL: %s: expected secret-dependent addresses or branches, found none" % root)
                failures += 1
    if failures == 0:
        print("%d functions: %s" % (len(roots), "each has secret-dependent addresses or branches, as expected"
                                    if expect_leaks else "no secret-dependent address or branch"))
    print("%d passed, %d failed" % (len(roots) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
