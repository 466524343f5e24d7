#!/usr/bin/env python3
"""Secret-free memory addresses, read off the built library (x86-64 and i386 ELF).

    check_secret_addresses.py OBJDUMP LIBRARY [--expect-leaks] FUNCTION...

Follows each FUNCTION through every path of its control flow (both ways of each conditional jump, into
every function it calls: the processor may take any) and tracks, for every register, flag and stack
slot, whether its value may depend on a secret. What is secret: every value loaded through a pointer
argument (key, block, chaining block) and every value loaded from the library's writable data (the key
schedules); what is public: the arguments themselves, the stack pointer and addresses on the stack, the
instruction pointer and what is computed from it, constants, and values loaded from read-only data.
A value computed from a secret is secret. Every memory operand's base and index (vector indices of
gathers included) must be public; the check fails on the first one that is not, and on any instruction
whose effect it does not model (an indirect jump or call, a string instruction).

It proves that no memory address in the code followed depends on keys or data, whichever path the
processor's branches choose. It does not see timing from instructions whose latency depends on their
operands, branches on secrets (check_straight_line.sh and valgrind's memcheck look at those), or code
not reached from the functions named.

With --expect-leaks (the table core, which indexes its tables with key and data bits) it passes only if
every function has at least one secret-dependent address and nothing it cannot model: the check sees
such leaks.
"""
import re
import subprocess
import sys

SECRET, PUBLIC = "S", "P"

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

PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "lock", "notrack", "bnd", "data16", "addr32", "cs", "ds",
            "es", "ss", "fs", "gs"}
PURE_WRITES = re.compile(r"^(v?mov|lea|kmov|v?cvt|v?pbroadcast|vbroadcast|v?pmovzx|v?pmovsx|set|pop|v?pextr|"
                         r"v?pshufd|v?pshuflw|v?pshufhw|v?movmsk|v?pmovmskb|v?sqrt|v?rcp|v?rsqrt|bswap_)")
# Instructions with no operand that the check knows: what they read and write.
NO_OPERAND = {
    "ret": None, "leave": None, "cld": (), "std": (), "nop": (), "endbr64": (), "endbr32": (), "vzeroupper": (),
    "vzeroall": (), "lfence": (), "mfence": (), "sfence": (), "pause": (), "ud2": (),
    "cltq": (("ax",), ("ax",)), "cwtl": (("ax",), ("ax",)), "cltd": (("ax",), ("dx",)), "cqto": (("ax",), ("dx",)),
    "cwtd": (("ax",), ("dx",)), "cpuid": ((), ("ax", "bx", "cx", "dx")), "xgetbv": ((), ("ax", "dx")),
    "rdtsc": ((), ("ax", "dx")), "pushf": None, "pushfl": None, "pushfq": None, "popf": None, "popfl": None,
    "popfq": None, "lahf": (("fl",), ("ax",)), "sahf": (("ax",), ("fl",)),
}


class Error(Exception):
    pass


def join(a, b):
    if a == b:
        return a
    if a == SECRET or b == SECRET:
        return SECRET
    return PUBLIC


def taint(v):
    return SECRET if v == SECRET else PUBLIC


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
    return "other:" + name  # x87, segment and other registers: tracked by name


class State:
    def __init__(self, regs, slots):
        self.regs = regs    # key -> value
        self.slots = slots  # (symbol, offset) -> (size, value, time)

    def copy(self):
        return State(dict(self.regs), dict(self.slots))

    def merge(self, other, defaults):
        """Joins other into self; returns whether self changed."""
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
                d = defaults(k)
                v = ((a or b)[0], join((a or (0, d))[1], (b or (0, d))[1]), (a or b)[2])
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
        if op.startswith("%") and "(" not in op and ":" not in op:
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
        return st.regs.get(reg_key(name), PUBLIC)

    def set(self, st, name, value):
        key = reg_key(name)
        if key.startswith("v") or key.startswith("k") or key.startswith("other:"):
            st.regs[key] = value
            return
        width = WIDTH.get(name, 8)
        if width >= 4 or self.word == 4 and width == 4:
            if width == 4 and self.word == 8 and isinstance(value, tuple):
                value = ("c", value[1] & 0xffffffff) if value[0] == "c" else PUBLIC
            st.regs[key] = value
        else:  # a partial write keeps the rest of the register
            st.regs[key] = join(taint(st.regs.get(key, PUBLIC)), taint(value))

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
            self.leaks.append("%s: %x: %s: the address depends on secret %s" % (
                where, ins[0], ins[1].split("#")[0].strip(), ", ".join("%" + r for r in bad)))
            return SECRET
        if absolute:
            return ("c", disp)
        if iv is not None:
            if isinstance(iv, tuple) and iv[0] == "c" and isinstance(bv, tuple):
                return (bv[0],) + bv[1:-1] + (bv[-1] + disp + iv[1] * scale,)
            return PUBLIC
        if isinstance(bv, tuple):
            return bv[:-1] + (bv[-1] + disp,)
        return PUBLIC

    def slot_default(self, key):
        symbol, offset = key
        return PUBLIC if symbol == "entry" and offset > 0 else SECRET  # above the return address: arguments

    def load(self, st, addr, size):
        self.accesses += 1
        if addr == SECRET:
            return SECRET
        if addr == PUBLIC:
            return SECRET  # through a pointer argument
        if addr[0] == "c":
            name, writable = self.p.section_of(addr[1])
            if name in (".got", ".got.plt"):
                return PUBLIC
            return SECRET if writable else PUBLIC
        symbol, offset = addr[1], addr[2]
        exact = st.slots.get((symbol, offset))
        overlapping = [(k, v) for k, v in st.slots.items()
                       if k[0] == symbol and k[1] < offset + size and offset < k[1] + v[0]]
        if exact and exact[0] == size and all(v[2] <= exact[2] for k, v in overlapping):
            return exact[1]
        if not overlapping:
            return self.slot_default((symbol, offset))
        value = PUBLIC
        for k, v in overlapping:
            value = join(value, taint(v[1]))
        if not any(k[1] <= offset and offset + size <= k[1] + v[0] for k, v in overlapping):
            value = join(value, self.slot_default((symbol, offset)))
        return value

    def store(self, st, addr, size, value):
        self.accesses += 1
        if isinstance(addr, tuple) and addr[0] == "s":
            self.steps += 1
            for k in [k for k, v in st.slots.items() if k[0] == addr[1] and k[1] == addr[2] and v[0] <= size]:
                del st.slots[k]
            st.slots[(addr[1], addr[2])] = (size, value, self.steps)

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
            if parts and parts[0].startswith("j") and len(parts) > 1:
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
        if mnemonic.startswith("nop") or mnemonic in ("endbr64", "endbr32", "xchg") and operand_text in ("%ax,%ax", ""):
            return None
        raw = split_operands(operand_text)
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

        if mnemonic.startswith("call"):
            if not ops or ops[0][0] != "target":
                raise Error("%s: %x: indirect call not modelled: %s" % (fname, addr, text))
            target = ops[0][1]
            if target not in self.p.functions:
                raise Error("%s: %x: call into %x, not a function of the library" % (fname, addr, target))
            push(("c", ins[2]))
            out = self.run_function(target, st, fname, depth + 1)
            if out is None:
                return ("stop", None)
            st.regs, st.slots = out.regs, out.slots
            return None
        if mnemonic.startswith("ret"):
            pop()
            if ops and ops[0][0] == "imm":
                self.set(st, sp, self.arith(self.get(st, sp), ops[0][1]))
            return ("ret", None)
        if mnemonic.startswith("jmp"):
            if not ops or ops[0][0] != "target":
                raise Error("%s: %x: indirect jump not modelled: %s" % (fname, addr, text))
            return ("jmp", ops[0][1])
        if mnemonic.startswith("j"):
            return ("jcc", ops[0][1])
        if mnemonic.startswith("push"):
            if mnemonic.startswith("pushf"):
                push(st.regs.get("fl", PUBLIC))
            else:
                v = self.value(st, ops[0], ins, where, self.word)
                push(v)
            return None
        if mnemonic.startswith("pop"):
            v = pop()
            if mnemonic.startswith("popf"):
                st.regs["fl"] = taint(v)
            else:
                self.write(st, ops[0], v, ins, where, w)
            return None
        if mnemonic.startswith("leave"):
            self.set(st, sp, self.get(st, "rbp" if w == 8 else "ebp"))
            v = pop()
            self.set(st, "rbp" if w == 8 else "ebp", v)
            return None
        if mnemonic in NO_OPERAND or not ops:
            effect = NO_OPERAND.get(mnemonic)
            if mnemonic not in NO_OPERAND or effect is None:
                raise Error("%s: %x: instruction not modelled: %s" % (fname, addr, text))
            if mnemonic == "vzeroall":
                for i in range(16):
                    st.regs["v%d" % i] = PUBLIC
            if effect:
                reads, writes = effect
                v = PUBLIC
                for r in reads:
                    v = join(v, taint(st.regs.get(r, PUBLIC)))
                for r in writes:
                    st.regs[r] = v
            return None
        if mnemonic.startswith("lea"):
            mem = ops[0]
            _, disp, base, index, scale, _, absolute = mem
            vals = []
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
                    value = PUBLIC
            self.write(st, ops[1], value, ins, where, w, arithmetic=True)
            return None
        size = self.size_of(mnemonic, ops)
        dest = ops[-1]
        sources = ops[:-1]
        masks = []
        for o in ops:
            if o[0] in ("reg", "mem"):
                masks += o[-1] if o[0] == "reg" else o[5]
        # A bit test of memory with a register offset addresses the byte that offset selects.
        if re.match(r"^bt[csr]?[wlq]?$", mnemonic) and len(ops) == 2 and ops[1][0] == "mem" and \
                ops[0][0] == "reg" and self.get(st, ops[0][1]) == SECRET:
            self.leaks.append("%s: %x: %s: the address depends on secret %%%s" % (
                where, ins[0], ins[1].split("#")[0].strip(), ops[0][1]))
        # cmp/test and friends write only the flags.
        if re.match(r"^(v?u?comis|v?ptest|cmp[bwlq]?$|test|bt[lqw]?$|vptestm|vptestnm|kortest|ktest)", mnemonic) and \
                not mnemonic.startswith(("cmpxchg", "cmpps", "cmppd", "cmpss", "cmpsd")):
            v = PUBLIC
            for o in ops:
                v = join(v, taint(self.value(st, o, ins, where, size)))
            if mnemonic.startswith(("vptestm", "vptestnm")):
                self.write(st, dest, v, ins, where, size)
            else:
                st.regs["fl"] = v
            return None
        if mnemonic == "xchg" or mnemonic.startswith("xchg"):
            a, b = self.value(st, ops[0], ins, where, size), self.value(st, ops[1], ins, where, size)
            self.write(st, ops[0], b, ins, where, size)
            self.write(st, ops[1], a, ins, where, size)
            return None
        # Zeroing idioms: the result is a constant whatever the register held.
        if re.match(r"^(xor|sub|v?pxor[dq]?|v?xorp[sd]|v?psub[bwdq]|v?pcmpeq[bwdq]|kxor[bwdq])", mnemonic) and \
                all(o[0] == "reg" for o in ops) and len({reg_key(o[1]) for o in ops}) == 1:
            self.write(st, dest, ("c", 0) if mnemonic.startswith(("xor", "sub")) else PUBLIC, ins, where, size)
            if not mnemonic.startswith(("v", "p", "k")):
                st.regs["fl"] = PUBLIC
            return None
        if mnemonic.startswith(("mul", "imul", "div", "idiv")) and len(ops) == 1:
            v = join(taint(self.value(st, ops[0], ins, where, size)),
                     join(taint(st.regs.get("ax", PUBLIC)), taint(st.regs.get("dx", PUBLIC))))
            st.regs["ax"] = st.regs["dx"] = st.regs["fl"] = v
            return None
        srcvals = [self.value(st, o, ins, where, size) for o in sources]
        for k in masks:
            srcvals.append(st.regs.get(reg_key(k), PUBLIC))
        pure = PURE_WRITES.match(mnemonic) and not mnemonic.startswith(("movs", "vmovs", "movhp", "movlp",
                                                                           "vmovhp", "vmovlp"))
        if pure and not mnemonic.startswith(("v", "kmov")) or (pure and len(ops) == 2 and not masks):
            if mnemonic.startswith("set"):
                self.write(st, dest, taint(st.regs.get("fl", PUBLIC)), ins, where, size)
                return None
            if len(srcvals) == 1 and re.match(r"^mov[lqwb]?$|^movabs", mnemonic):
                self.write(st, dest, srcvals[0], ins, where, size)
                return None
            v = PUBLIC
            for s in srcvals:
                v = join(v, taint(s))
            self.write(st, dest, v, ins, where, size)
            return None
        # add/sub/and of a constant on the stack pointer or a constant: tracked exactly.
        if mnemonic in ("add", "addl", "addq", "sub", "subl", "subq") and sources and sources[0][0] == "imm" \
                and dest[0] == "reg" and len(ops) == 2:
            cur = self.get(st, dest[1])
            n = sources[0][1] if mnemonic.startswith("add") else -sources[0][1]
            self.set(st, dest[1], self.arith(cur, n))
            st.regs["fl"] = taint(cur)
            return None
        if mnemonic in ("and", "andl", "andq") and sources and sources[0][0] == "imm" and dest[0] == "reg" \
                and len(ops) == 2:
            cur = self.get(st, dest[1])
            if isinstance(cur, tuple) and cur[0] == "s":
                self.symbols += 1
                self.set(st, dest[1], ("s", "aligned@%x#%d" % (addr, depth), 0))
                return None
            if isinstance(cur, tuple) and cur[0] == "c" and sources[0][1] is not None:
                self.set(st, dest[1], ("c", cur[1] & sources[0][1]))
                return None
        if mnemonic in ("add", "addl", "addq") and len(ops) == 2 and all(o[0] == "reg" for o in ops):
            a, b = self.get(st, ops[0][1]), self.get(st, ops[1][1])
            if isinstance(a, tuple) and isinstance(b, tuple) and (a[0] == "c" or b[0] == "c"):
                c, o = (a, b) if a[0] == "c" else (b, a)
                self.set(st, ops[1][1], o[:-1] + (o[-1] + c[1],))
                return None
        # Everything else: the result depends on every operand, the destination included (and the flags
        # for those that read them).
        v = PUBLIC
        for s in srcvals:
            v = join(v, taint(s))
        v = join(v, taint(self.value(st, dest, ins, where, size)))
        if re.match(r"^(adc|sbb|cmov|rcl|rcr|setc)", mnemonic):
            v = join(v, taint(st.regs.get("fl", PUBLIC)))
        if mnemonic.startswith(("vgather", "vpgather")):
            for o in ops:
                if o[0] == "reg" and reg_key(o[1]).startswith("v") and o is not dest:
                    self.write(st, o, v, ins, where, size)  # the mask register is written too
        self.write(st, dest, v, ins, where, size)
        if not mnemonic.startswith(("v", "p", "k")):
            st.regs["fl"] = v
        return None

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

    def write(self, st, op, value, ins, where, size, arithmetic=False):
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
    roots = [r for r in rest if r != "--expect-leaks"]
    try:
        program = Program(objdump, library)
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
                print("  ... %d secret-dependent addresses in all" % len(checker.leaks))
        else:
            print("%s: %d memory accesses in %d functions followed on every path, no address depends on a "
                  "secret" % (root, checker.accesses, len(checker.followed)))
            if expect_leaks:
                print("FAIL: %s: expected secret-dependent addresses (a table core), found none" % root)
                failures += 1
    if failures == 0:
        print("%d functions: %s" % (len(roots), "each has secret-dependent addresses, as expected"
                                    if expect_leaks else "no secret-dependent address"))
    print("%d passed, %d failed" % (len(roots) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
