#!/usr/bin/env python3
"""Writes the assembly sources of the differential corpus and assembles them
with the GNU m68k assembler into the flat binaries the differential test reads.

Run once after changing the tables: python3 generate.py (needs
m68k-linux-gnu-as and m68k-linux-gnu-objcopy). The .s and .bin files are
checked in, so the tests need only objdump.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Effective addresses by mode, in the assembler's Motorola syntax.
EA_DATA_ALTERABLE = ["%d1", "(%a2)", "(%a3)+", "-(%a4)", "(-6,%a5)", "(12,%a6,%d2.w)", "(-2,%a1,%a3.l)",
                     "0x7ffe.w", "0xffff8240.w", "0x12345678.l"]
EA_SOURCE = EA_DATA_ALTERABLE + ["(.+20,%pc)", "(.-8,%pc,%d0.w)"]
EA_CONTROL = ["(%a2)", "(-6,%a5)", "(12,%a6,%d2.w)", "0x7ffe.w", "0x12345678.l", "(.+20,%pc)", "(.-8,%pc,%d0.l)"]
EA_MEM_ALTERABLE = ["(%a2)", "(%a3)+", "-(%a4)", "(-6,%a5)", "(12,%a6,%d2.w)", "0x7ffe.w", "0x12345678.l"]
IMM = {"b": "#-128", "w": "#0x1234", "l": "#0x12345678"}


def integer_lines(scaled):
    out = []
    for size in "bwl":
        for ea in EA_SOURCE:
            out.append(f"move.{size} {ea},%d3")
            if size != "b":
                out.append(f"movea.{size} {ea},%a3")
            out.append(f"move.{size} {IMM[size]},{ea if ea in EA_DATA_ALTERABLE else '%d0'}")
            for op in ("add", "sub", "and", "or", "cmp"):
                out.append(f"{op}.{size} {ea},%d5")
        for ea in EA_DATA_ALTERABLE:
            for op in ("addi", "subi", "andi", "ori", "eori", "cmpi"):
                out.append(f"{op}.{size} {IMM[size]},{ea}")
            for op in ("addq", "subq"):
                out.append(f"{op}.{size} #3,{ea}")
            for op in ("clr", "neg", "negx", "not", "tst"):
                out.append(f"{op}.{size} {ea}")
            out.append(f"eor.{size} %d6,{ea}")
        for op in ("add", "sub", "and", "or"):
            for ea in EA_MEM_ALTERABLE:
                out.append(f"{op}.{size} %d7,{ea}")
        for op in ("lsl", "lsr", "asl", "asr", "rol", "ror", "roxl", "roxr"):
            out.append(f"{op}.{size} #5,%d1")
            out.append(f"{op}.{size} %d2,%d3")
        out += [f"addx.{size} %d1,%d2", f"subx.{size} -(%a1),-(%a2)", f"cmpm.{size} (%a0)+,(%a1)+"]
    for op in ("lsl", "lsr", "asl", "asr", "rol", "ror", "roxl", "roxr"):
        for ea in EA_MEM_ALTERABLE:
            out.append(f"{op}.w {ea}")
    for ea in EA_CONTROL:
        out += [f"lea {ea},%a1", f"pea {ea}", f"jmp {ea}", f"jsr {ea}", f"movem.l {ea},%d0-%d3/%a5"]
    for ea in EA_MEM_ALTERABLE:
        if "+" not in ea:
            out.append(f"movem.w %d1/%a0-%a2,{ea}")
    for ea in ["%d1"] + EA_MEM_ALTERABLE:
        for op in ("btst", "bset", "bclr", "bchg"):
            out += [f"{op} %d2,{ea}", f"{op} #3,{ea}"]
        out += [f"nbcd {ea}", f"tas {ea}", f"st {ea}", f"sne {ea}", f"move %sr,{ea}"]
    for ea in ["%d1"] + EA_SOURCE[1:] + ["#0x1f"]:
        out += [f"muls.w {ea},%d1", f"mulu.w {ea},%d2", f"divs.w {ea},%d3", f"divu.w {ea},%d4",
                f"chk.w {ea},%d5", f"move {ea},%ccr", f"move {ea},%sr"]
    out += ["moveq #-1,%d0", "moveq #127,%d7", "swap %d3", "exg %d1,%d2", "exg %a1,%a2", "exg %d1,%a2",
            "ext.w %d1", "ext.l %d2", "link %a6,#-8", "unlk %a6", "move %usp,%a0", "move %a1,%usp",
            "rts", "rtr", "rte", "nop", "reset", "trapv", "trap #15", "stop #0x2700",
            "movep.w 8(%a1),%d2", "movep.l %d3,-4(%a2)", "abcd %d1,%d2", "sbcd -(%a1),-(%a2)",
            "andi #0x1f,%ccr", "ori #0x700,%sr", "eori #1,%ccr",
            "bra.s .+8", "bsr.w .+0x100", "beq.s .-4", "bne.w .+0x1000", "dbra %d0,.", "dbne %d1,.+100"]
    if scaled:
        for ea in ("(8,%a0,%d1.w*2)", "(-4,%a1,%a2.l*4)", "(.+10,%pc,%d3.w*8)"):
            out.append(f"lea {ea},%a3")
    return out


def m68010_lines():
    return ["movec %vbr,%d0", "movec %d1,%sfc", "moves.l (%a0),%d1", "moves.w %d2,(%a1)", "rtd #8", "bkpt #3",
            "move %ccr,%d1"]


def m68020_lines():
    out = []
    full = ["([0x1234,%a0],%d1.w*2,0x20)", "([0x1234,%a0,%d1.w*2],-4)", "(0x12345678,%a0,%d1.l)",
            "([%a0])", "(%d0.w*4)", "([0x10,%a2],%a3.l*8,0x12345678)", "(0x1000,%a4,%d5.w*2)"]
    for ea in full:
        out += [f"lea {ea},%a1", f"move.l {ea},%d2", f"add.w %d3,{ea}"]
    out += ["divs.l %d0,%d1:%d2", "divsl.l %d0,%d1:%d2", "divs.l %d0,%d1", "divu.l (%a0),%d3:%d4",
            "divul.l #7,%d5:%d6", "mulu.l %d0,%d1:%d2", "muls.l (%a1)+,%d3", "mulu.l #9,%d4",
            "bfextu %d0{1:2},%d3", "bfexts (%a0){%d1:%d2},%d4", "bfins %d5,(%a1){3:31}", "bfset %d1{0:32}",
            "bfclr (%a2){%d3:4}", "bfchg 0x1234.w{5:6}", "bftst (%a3){7:8}", "bfffo %d2{%d0:%d1},%d3",
            "cas.w %d0,%d1,(%a0)", "cas.l %d2,%d3,-(%a1)", "cas.b %d4,%d5,(0x10,%a2)",
            "cas2.w %d0:%d1,%d2:%d3,(%a0):(%a1)", "cas2.l %d4:%d5,%d6:%d7,(%d0):(%a2)",
            "pack %d0,%d1,#5", "unpk -(%a0),-(%a1),#0x1234",
            "chk2.w (%a0),%d0", "cmp2.l (8,%a1),%a2", "chk2.b 0x1000.w,%d3", "chk.l (%a0),%d1",
            "extb.l %d3", "trapeq", "trapne.w #0x1234", "trapcs.l #0x12345678",
            "bra.l .+0x10000", "bsr.l .-0x10000", "beq.l .+0x20000", "link.l %a6,#-0x10000",
            "movec %cacr,%d0", "movec %d1,%msp", "movec %isp,%a2", "movec %caar,%d3",
            "cmpi.w #3,(.+20,%pc)", "tst.l (.+20,%pc)", "cmp.l %a0,%a1"]
    return out


def m68040_lines():
    return ["move16 (%a0)+,(%a1)+", "move16 (%a2)+,0x12345678", "move16 0x1000,(%a3)",
            "cinvl %dc,(%a0)", "cinvp %ic,(%a1)", "cinva %bc", "cpushl %dc,(%a2)", "cpushp %ic,(%a3)",
            "cpusha %bc", "pflush (%a0)", "pflushn (%a1)", "pflusha", "pflushan", "ptestr (%a2)", "ptestw (%a3)",
            "movec %urp,%d0", "movec %d1,%srp", "movec %itt0,%d2", "movec %dtt1,%d3", "movec %mmusr,%d4",
            "bkpt #1", "rtd #8", "movec %vbr,%a0", "movec %d1,%cacr", "movec %sp,%usp", "moves.l %d0,(%a1)",
            "moves.w (%a1),%a2", "cinva %dc", "cinvl %ic,(%a3)", "cpushp %bc,(%a0)", "move16 (%a1)+,0x1000"]


def m68060_lines():
    return ["plpar (%a0)", "plpaw (%a1)", "movec %pcr,%d0", "movec %d1,%buscr", "lpstop #0x2700"] + \
        ["move16 (%a0)+,(%a1)+", "cinvl %dc,(%a0)", "cpusha %bc", "pflusha", "pflush (%a2)",
         "pflushn (%a3)", "pflushan", "lpstop #0", "movec %usp,%d1", "movec %d2,%vbr"]


def fpu_lines():
    out = []
    ops = ["fmove", "fint", "fsinh", "fintrz", "fsqrt", "flognp1", "fetoxm1", "ftanh", "fatan", "fasin",
           "fatanh", "fsin", "ftan", "fetox", "ftwotox", "ftentox", "flogn", "flog10", "flog2", "fabs",
           "fcosh", "fneg", "facos", "fcos", "fgetexp", "fgetman", "fdiv", "fmod", "fadd", "fmul", "fsgldiv",
           "frem", "fscale", "fsglmul", "fsub", "fcmp"]
    for op in ops:
        out += [f"{op}.x %fp1,%fp2", f"{op}.l %d1,%fp3", f"{op}.s (%a0),%fp4", f"{op}.d (8,%a1),%fp5",
                f"{op}.x (%a2)+,%fp6", f"{op}.w -(%a3),%fp7", f"{op}.b 0x1234.w,%fp0", f"{op}.p (%a4),%fp1"]
    out += ["ftst.x %fp1", "ftst.l %d2", "fsincos.x %fp0,%fp1:%fp2", "fsincos.d (%a0),%fp3:%fp4",
            "fmove.x %fp1,(%a0)", "fmove.l %fp2,%d3", "fmove.s %fp3,-(%a1)", "fmove.d %fp4,(8,%a2)",
            "fmove.w %fp5,0x1234.w", "fmove.b %fp6,%d0", "fmove.p %fp7,(%a3){#3}", "fmove.p %fp0,(%a4){%d1}",
            "fmovecr #0x32,%fp1", "fmovecr #0,%fp0",
            "fmove.l %fpcr,%d0", "fmove.l %d1,%fpsr", "fmove.l (%a0),%fpiar", "fmove.l #1,%fpcr",
            "fmovem.x %fp0-%fp3,-(%sp)", "fmovem.x (%sp)+,%fp0-%fp3", "fmovem.x %fp2/%fp5,(%a0)",
            "fmovem.x (%a1),%fp7", "fmovem.x %d1,-(%a2)", "fmovem.x (%a3)+,%d2",
            "fmovem.l %fpcr/%fpsr,(%a0)", "fmovem.l (%a1),%fpsr/%fpiar",
            "fmove.s #0r1.5,%fp0", "fmove.d #0r-2.25,%fp1", "fadd.l #7,%fp2", "fmul.w #3,%fp3", "fcmp.b #-1,%fp4",
            "fbeq .+0x20", "fbne.l .+0x10000", "fbngt .-8", "fbf .+2", "fbt .+0x100", "fdbeq %d0,.", "fdbne %d1,.+0x40",
            "fseq %d0", "fsne (%a0)", "fsgt (8,%a1)", "ftrapeq", "ftrapne.w #0x1234", "ftrapgt.l #0x12345678",
            "fsave (%a0)", "fsave -(%a1)", "frestore (%a2)+", "frestore (8,%a3)", "fnop"]
    return out


def m68040fpu_lines():
    out = []
    for op in ("fsmove", "fdmove", "fssqrt", "fdsqrt", "fsabs", "fdabs", "fsneg", "fdneg", "fsdiv", "fddiv",
               "fsadd", "fdadd", "fsmul", "fdmul", "fssub", "fdsub"):
        out += [f"{op}.x %fp1,%fp2", f"{op}.l %d1,%fp3", f"{op}.s (%a0),%fp4", f"{op}.d (8,%a1),%fp5"]
    return out


def m68030mmu_lines():
    return ["pmove (%a0),%tc", "pmove %tc,(%a1)", "pmove (%a2),%srp", "pmove %crp,(%a3)", "pmove %psr,(%a4)",
            "pmove (%a5),%tt0", "pmove %tt1,(%a6)", "pmovefd (%a0),%tc",
            "ptestr #1,(%a0),#7", "ptestw %d1,(%a1),#3,%a2", "ptestr %sfc,(%a3),#0", "pflush #1,#3",
            "pflush %d2,#7,(%a4)", "pflusha", "ploadr #1,(%a0)", "ploadw %dfc,(%a1)"]


def coldfire_lines():
    out = []
    ea_l = ["%d1", "(%a2)", "(%a3)+", "-(%a4)", "(-6,%a5)", "(12,%a6,%d2.l)", "0x7ffe.w", "0x12345678.l"]
    src = ea_l + ["(.+20,%pc)", "(.-8,%pc,%d0.l*4)", "(8,%a0,%d1.l*2)"]
    for ea in src:
        out += [f"move.l {ea},%d3", f"move.w {ea},%d4", f"move.b {ea},%d5", f"movea.l {ea},%a1",
                f"add.l {ea},%d1", f"sub.l {ea},%d2", f"and.l {ea},%d3", f"or.l {ea},%d4", f"cmp.l {ea},%d5",
                f"mvs.b {ea},%d1", f"mvz.w {ea},%d2", f"muls.w {ea},%d3", f"divu.w {ea},%d4"]
    for ea in ea_l[1:]:
        out += [f"add.l %d1,{ea}", f"clr.l {ea}", f"tst.b {ea}", f"addq.l #1,{ea}", f"mov3q.l #-1,{ea}"]
    out += ["addi.l #5,%d1", "subi.l #5,%d2", "cmpi.l #5,%d3", "cmpi.w #5,%d3", "cmpi.b #5,%d3", "ori.l #1,%d4",
            "neg.l %d1", "negx.l %d2", "not.l %d3", "sats.l %d4",
            "ext.w %d1", "ext.l %d1", "extb.l %d1", "swap %d2", "seq %d1", "sne %d2", "move.w %d1,%ccr",
            "move.w #0x2700,%sr", "move.w %sr,%d0", "remu.l %d0,%d1:%d2", "divu.l %d0,%d1", "muls.l %d0,%d1",
            "tpf", "tpf.w #1", "tpf.l #2", "halt", "pulse", "wdebug (%a1)", "wddata.l (%a2)",
            "lea (8,%a0,%d1.l*4),%a1", "movem.l %d0-%d3/%a6,(%a7)", "movem.l (8,%a7),%d0-%d7",
            "mac.l %d0,%d1,%acc0", "mac.w %d1l,%d2u,%acc1", "msac.l %a0,%d1,<<,%acc2", "mac.l %d2,%d3,>>,%acc3",
            "mac.l %d0,%d1,(%a0)+,%d2,%acc0", "msac.w %d1u,%a2l,-(%a1),%a3,%acc1",
            "move.l %acc0,%d1", "move.l %d2,%acc1", "move.l %macsr,%d3", "move.l %d4,%macsr",
            "move.l %mask,%d5", "move.l %d6,%mask", "move.l %accext01,%d7", "move.l %d0,%accext23",
            "movclr.l %acc2,%d1", "bra.s .+8", "bsr.l .+0x10000", "rts", "nop", "trap #0"]
    return out


def coldfire_aplus_lines():
    return ["byterev.l %d5", "bitrev.l %d6", "ff1.l %d7"]


def cffpu_lines():
    out = []
    for op in ("fmove", "fsqrt", "fabs", "fneg", "fdiv", "fadd", "fmul", "fsub", "fcmp"):
        out += [f"{op}.d %fp1,%fp2", f"{op}.l %d1,%fp3", f"{op}.s (%a0),%fp4", f"{op}.d (8,%a1),%fp5"]
    out += ["ftst.d %fp1", "fmove.d %fp1,(%a0)", "fmove.l %fp2,%d3", "fmove.s %fp3,(8,%a1)",
            "fbeq .+0x20", "fbne.l .+0x10000", "fmove.l %fpcr,%d0", "fmove.l %d1,%fpsr"]
    return out


# file stem -> (assembler options, lines)
SOURCES = {
    "m68000": (["-m68000"], integer_lines(False)),
    "m68020": (["-m68020"], integer_lines(True) + m68010_lines() + m68020_lines()),
    "m68030": (["-m68030"], m68020_lines() + m68010_lines()),
    "m68040": (["-m68040"], m68040_lines() + [l for l in m68020_lines() if "caar" not in l]),
    "m68060": (["-m68060"], m68060_lines() + [l for l in m68020_lines() if "cas2" not in l and "chk2" not in l
                                              and "cmp2" not in l and "divs.l %d0,%d1:%d2" not in l
                                              and "divu.l (%a0),%d3:%d4" not in l and "mulu.l %d0,%d1:%d2" not in l and "caar" not in l and "msp" not in l and "isp" not in l]),
    "m68881": (["-m68020", "-m68881"], fpu_lines()),
    "m68040fpu": (["-m68040"], m68040fpu_lines()),
    "m68030mmu": (["-m68030"], m68030mmu_lines()),
    "coldfire": (["-mcpu=5475"], coldfire_lines()),
    "coldfire_aplus": (["-mcpu=5282"], coldfire_aplus_lines()),
    "cffpu": (["-mcpu=5475"], cffpu_lines()),
}


def main():
    for stem, (opts, lines) in SOURCES.items():
        src = os.path.join(HERE, stem + ".s")
        with open(src, "w") as f:
            f.write(f"| Generated by generate.py: assembled with m68k-linux-gnu-as {' '.join(opts)}\n")
            for line in lines:
                f.write(f" {line}\n")
        obj = os.path.join(HERE, stem + ".o")
        r = subprocess.run(["m68k-linux-gnu-as", *opts, "-o", obj, src], capture_output=True, text=True)
        if r.returncode != 0:
            sys.stderr.write(r.stderr)
            sys.exit(f"{stem}: assembly failed")
        subprocess.run(["m68k-linux-gnu-objcopy", "-O", "binary", "-j", ".text", obj,
                        os.path.join(HERE, stem + ".bin")], check=True)
        os.remove(obj)


if __name__ == "__main__":
    main()
