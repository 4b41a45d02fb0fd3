#!/usr/bin/env python3
"""The corpus scoreboard on inputs whose figures this test knows: a tiny
GEMDOS program made here byte by byte, a program whose header promises more
than the file holds, and a tiny C file compiled for a real and a made-up CPU.

Usage: scoreboard_test.py ZU_VIZ ZU_VIZ_REASSEMBLE ZU_VIZ_OWN_REASSEMBLE
"""
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append(f"{what}: {actual!r}, expected {expected!r}")


def be32(v):
    return v.to_bytes(4, "big")


# move.l #message,-(sp) / move.w #9,-(sp) / trap #1 / addq.l #6,sp /
# clr.w -(sp) / trap #1 / rts, then the message in DATA; one relocation, at 2.
TEXT = bytes.fromhex("2F3C00000014" "3F3C0009" "4E41" "5C8F" "4267" "4E41" "4E75")
DATA = b"Scoreboard test!\0tiny\0"
PROGRAM = (b"\x60\x1a" + be32(len(TEXT)) + be32(len(DATA)) + be32(0) + be32(0) + be32(0) + be32(0)
           + b"\0\0" + TEXT + DATA + be32(2) + b"\0")
BROKEN = PROGRAM[:28] + TEXT[:6]  # the header promises 42 bytes

TINY_C = r"""
static const char greeting[] = "tiny corpus string";
__attribute__((section(".text.start"), noreturn)) void _start(void) {
  for (const char *p = greeting; *p; ++p) *(volatile char *)0xFFFFFC02 = *p;
  for (;;) {
  }
}
"""


def table_rows(text):
    lines = [ln for ln in text.splitlines() if ln.startswith("|")]
    header = [c.strip() for c in lines[0].strip("|").split("|")]
    rows = {}
    for ln in lines[2:]:
        cells = [c.strip() for c in ln.strip("|").split("|")]
        rows[cells[0]] = dict(zip(header, cells))
    return rows


def load_scoreboard():
    import importlib.machinery
    import types
    path = str(ROOT / "scripts" / "scoreboard")
    module = types.ModuleType("scoreboard")
    module.__file__ = path
    importlib.machinery.SourceFileLoader("scoreboard", path).exec_module(module)
    return module


def check_strings_shown():
    """Where a run of printable bytes begins: MOVEA.L (A7)+,A2 and RTS read
    "$_Nu" in front of "Hello, world!"; only a flow end or a label splits the
    code off the text."""
    sb = load_scoreboard()
    content = bytes.fromhex("245F4E75") + b"Hello, world!\0"

    def line(kind, text):
        return sb.Line(0, kind, text.split()[0].lower(), "TEXT", "    " + text)

    code = [(0, 2, line("code", "MOVEA.L (A7)+,A2")), (2, 4, line("code", "RTS"))]
    whole = (4, 18, line("data", "dc.b 'Hello, world!',$00"))
    cases = [
        ("text after a return", code + [whole], [], (1, 1, 0, 0)),
        ("text after an instruction that goes on", [code[0], (2, 4, line("code", "MOVE.W D0,D1")), whole], [],
         (0, 1, 0, 0)),
        ("text cut by an instruction", code + [(4, 9, line("data", "dc.b 'Hello'")),
                                               (9, 18, line("code", "MOVE.W D0,D1"))], [], (0, 1, 0, 0)),
        ("a label on the text", [(0, 4, line("code", "MOVE.W D0,D1")), whole], [4], (1, 1, 1, 1)),
    ]
    for what, ranges, references, expected in cases:
        check(f"strings shown: {what}", sb.strings_shown(content, ranges, references), expected)


def check_left_out_reasons():
    """Why a run is not shown, on EmuTOS 1.92 (etos192uk.img): the exception
    names at $FC5A38 after a JSR, read as CLR.W, MOVEQ and MOVEQ, then "Ad"
    as a word before the rest of "Address Error"; the printf formats at
    $FE94EE in a run of words; the text " *,:;<=>?[]|" at $FCAF14 after an
    RTS read as instructions."""
    sb = load_scoreboard()

    def line(kind, text):
        return sb.Line(0, kind, text.split()[0].lower(), "TEXT", "    " + text)

    after_call = [(0, 6, line("code", "JSR (_L62D4).L")), (6, 12, line("code", "CLR.W ($4572.W,A5,D7.W*2)")),
                  (12, 14, line("code", "MOVEQ #111,D1")), (14, 16, line("code", "MOVEQ #0,D1")),
                  (16, 18, line("data", "dc.w $4164")), (18, 30, line("data", "dc.b 'dress Error',$00"))]
    words = [(0, 16, line("data", "dc.w $2025,$376C,$7500,$2537,$6C75,$4B00,$2530,$3264")),
             (16, 32, line("data", "dc.w $3A25,$3032,$6420,$2573,$0025,$3032,$643A,$2530"))]
    after_return = [(0, 2, line("code", "UNLK A6")), (2, 4, line("code", "RTS")),
                    (4, 8, line("code", "MOVE.L $2C3A(A2),D0")), (8, 12, line("code", "MOVE.W #$3D3E,-(A5)")),
                    (12, 17, line("code", "MOVE.W (A3)+,$5D7C(A7)"))]
    cases = [
        ("text after a call", after_call, 6, 16, "as instructions"),
        ("a word in front of the text", after_call, 16, 30, "partly as text"),
        ("text in words", words, 12, 25, "as numbers"),
        ("text after a return", after_return, 4, 17, "as instructions after a flow end"),
        ("text from the first line on", after_return[2:], 4, 17, "as instructions after a flow end"),
    ]
    for what, ranges, begin, end, expected in cases:
        check(f"left out: {what}", sb.left_out_reason(ranges, begin, end), expected)
    check("left-out note", sb.left_out_note([("as numbers", "$FE94FA"), ("as instructions", "$FC5A38"),
                                             ("as numbers", "$FE9507")]),
          "strings left out: 1 as instructions ($FC5A38); 2 as numbers ($FE94FA, $FE9507)")


def check_image_addresses_as_numbers():
    """Pointers into the image written as numbers, on the head of EmuTOS 1.92
    (etos192uk.img at $FC0000): BRA.S, the version word, then os_start
    $FC0030 and os_base $FC0000, padded to the 64 bytes the image has here."""
    sb = load_scoreboard()
    head = bytes.fromhex("602E" "0104" "00FC0030" "00FC0000" "0000") + bytes(50)

    def line(kind, text):
        return sb.Line(0, kind, text.split()[0].lower(), "TEXT", "    " + text)

    bra = (0, 2, line("code", "BRA.S _L0030"))
    cases = [
        ("words", [bra, (2, 16, line("data", "dc.w $0104,$00FC,$0030,$00FC,$0000,$0000,$0000"))], 2),
        ("a long over two lines of words",
         [bra, (2, 6, line("data", "dc.w $0104,$00FC")), (6, 16, line("data", "dc.w $0030,$00FC,$0000,$0000,$0000"))], 2),
        ("labels", [bra, (2, 4, line("data", "dc.w $0104")), (4, 12, line("data", "dc.l _L0030,_L0000")),
                    (12, 16, line("data", "dc.w $0000,$0000"))], 0),
        ("a long cut by an instruction",
         [bra, (2, 6, line("data", "dc.w $0104,$00FC")), (6, 8, line("code", "MOVE.W D0,D0")),
          (8, 16, line("data", "dc.w $00FC,$0000,$0000,$0000"))], 1),
    ]
    for what, ranges, expected in cases:
        check(f"image addresses as numbers: {what}", sb.image_addresses_as_numbers(head, ranges, 0xFC0000), expected)


def check_cut_instructions(tmp):
    """A label inside an instruction that the stream in front of it decodes
    to. The bytes are EmuTOS 1.92 (etos192uk.img): the trap-vector set-up at
    $FC0AC2 (three MOVE.L #...,(vector).W), and at $FE7396 CLR.W D0 and RTS
    followed by the text "\\*.*" and a MOVEM.L that starts a routine."""
    sb = load_scoreboard()
    vectors = bytes.fromhex("21FC00FC057400B4" "21FC00FC058200B8" "21FC00FC5AFC0028")
    after_text = bytes.fromhex("42404E75" "5C2A2E2A0000" "48E73820242F0014")

    def line(kind, text):
        return sb.Line(0, kind, text.split()[0].lower(), "TEXT", "    " + text)

    set_bios = (0, 8, line("code", "MOVE.L #$FC0574,($B4).W"))
    cases = [
        # The second MOVE.L written as two words and a label: the label cuts it.
        ("an instruction written as words before a label", vectors,
         [set_bios, (8, 10, line("data", "dc.w $21FC")), (10, 12, line("data", "dc.w $00FC")),
          (12, 24, line("code", "BCLR.L D2,D2"))], [12], [12]),
        ("the same words after a return", vectors,
         [(0, 8, line("code", "RTS")), (8, 10, line("data", "dc.w $21FC")), (10, 12, line("data", "dc.w $00FC")),
          (12, 24, line("code", "BCLR.L D2,D2"))], [12], []),
        ("a label where the instruction after the words begins", vectors,
         [set_bios, (8, 10, line("data", "dc.w $21FC")), (10, 16, line("data", "dc.w $00FC,$0582,$00B8")),
          (16, 24, line("code", "MOVE.L #$FC5AFC,($28).W"))], [16], []),
        ("a label right after an instruction", vectors,
         [set_bios, (8, 24, line("code", "MOVE.L #$FC0582,($B8).W"))], [8], []),
        # "\\*.*" read as ADDQ.B #6,$2E2A(A2), then $0000 $48E7: an ORI.B whose
        # immediate word has a high byte, which no assembler writes.
        ("text in front of a routine", after_text,
         [(0, 2, line("code", "CLR.W D0")), (2, 4, line("code", "RTS")),
          (4, 8, line("code", "ADDQ.B #6,$2E2A(A2)")), (8, 10, line("data", "dc.w $0000")),
          (10, 18, line("code", "MOVEM.L D2-D4/A2,-(A7)"))], [10], []),
    ]
    for k, (what, content, ranges, labels, expected) in enumerate(cases):
        image = tmp / f"cut{k}.bin"
        image.write_bytes(content)
        check(f"instructions cut: {what}",
              sb.cut_instructions(ranges, labels, sb.objdump_decoder(image, "m68k:68000")), expected)


def check_runs_inside_code(tmp):
    """Printable runs that are operand bytes of straight code, not text. The
    code is hatari-tests/autostart/4s_sleep.prg at TEXT+$8E4 (a routine that
    BSR.W calls): from the mask of its MOVEM.L on, "0$H&IBE n" and a NUL read
    as text. The call in front of the exception names of EmuTOS 1.92
    (etos192uk.img, $FC5A32) may take its arguments in line."""
    sb = load_scoreboard()
    routine = bytes.fromhex("4E56FFF2" "48E71C30" "2448" "2649" "4245" "206E0008" "4EB900001656")

    def line(kind, text):
        return sb.Line(0, kind, text.split()[0].lower(), "TEXT", "    " + text)

    lines = [(0, 4, line("code", "LINK A6,#-14")), (4, 8, line("code", "MOVEM.L D3-D5/A2-A3,-(A7)")),
             (8, 10, line("code", "MOVEA.L A0,A2")), (10, 12, line("code", "MOVEA.L A1,A3")),
             (12, 14, line("code", "CLR.W D5")), (14, 18, line("code", "MOVEA.L 8(A6),A0")),
             (18, 24, line("code", "JSR (_L1656).L"))]
    after_return = [(0, 2, line("code", "RTS"))] + [(a + 2, b + 2, ln) for a, b, ln in lines]
    merged = lines[:2] + [(8, 12, line("code", "MOVE.L A0,A2"))] + lines[4:]
    names = bytes.fromhex("4EB900FC62D4") + b"Bus Error\0Ad"
    tail = bytes.fromhex("33FC000100007924" "245F" "265F" "4E75" "00FD387A")
    tail_lines = [(0, 8, line("code", "MOVE.W #1,($7924).L")), (8, 10, line("code", "MOVEA.L (A7)+,A2")),
                  (10, 12, line("code", "MOVEA.L (A7)+,A3")), (12, 14, line("code", "RTS")),
                  (14, 18, line("data", "dc.l $FD387A"))]
    hello = bytes.fromhex("4E75") + b"Hello, world!\0"
    hello_lines = [(0, 2, line("code", "RTS")), (2, 16, line("data", "dc.b 'Hello, world!',$00"))]
    after_call = [(0, 6, line("code", "JSR (_L62D4).L")), (6, 12, line("code", "CLR.W ($4572.W,A5,D7.W*2)")),
                  (12, 14, line("code", "MOVEQ #111,D1")), (14, 16, line("code", "MOVEQ #0,D1")),
                  (16, 18, line("data", "dc.w $4164"))]
    cases = [
        ("a routine that a branch goes to", routine, lines, {0}, 7, 16, True),
        ("the same routine that nothing goes to", routine, lines, set(), 7, 16, False),
        ("the routine behind a return", b"\x4E\x75" + routine, after_return, {0}, 9, 18, False),
        ("lines that objdump decodes otherwise", routine, merged, {0}, 7, 16, False),
        ("text behind a call", names, after_call, {0}, 6, 15, False),
        # EmuTOS 1.92 at $FD3852: MOVE.W #1,($7924).L, pops and a return, and
        # a pointer after them: "y$$_&_Nu" and its NUL.
        ("the tail of a routine", tail, tail_lines, {0}, 6, 14, True),
        ("the tail of a routine that goes on", tail,
         tail_lines[:3] + [(12, 14, line("code", "MOVE.W D5,D3"))] + tail_lines[4:], {0}, 6, 14, False),
        ("a text after a return", hello, hello_lines, {0}, 2, 15, False),
    ]
    for k, (what, content, ranges, entries, begin, end, expected) in enumerate(cases):
        image = tmp / f"code{k}.bin"
        image.write_bytes(content)
        check(f"runs inside code: {what}",
              sb.inside_reached_code(ranges, begin, end, entries, sb.objdump_decoder(image, "m68k:68000")),
              expected)
    branches = [sb.Line(0, "code", "bsr.w", "TEXT", "    BSR.W     _L08E4"),
                sb.Line(0, "code", "beq.s", "TEXT", "_L0100: BEQ.S _L0102", "_L0100"),
                sb.Line(0, "code", "pea", "TEXT", "    PEA       _L5129(PC)"),
                sb.Line(0, "code", "jsr", "TEXT", "    JSR       (_L62D4).L")]
    check("branch targets", sb.branch_targets(branches), {"_l08e4", "_l0102", "_l62d4"})
    # Counted or not: NOPs in front of a MOVE.W #$2F,D7 (hatari-tests/screen/
    # flixfull.prg, TEXT+$8A4) read "NqNqNqNq><"; a run `is_code` calls code;
    # a referenced run is text whatever `is_code` says.
    nops = bytes.fromhex("4E714E714E714E71" "3E3C002F")
    nop_lines = [(2 * k, 2 * k + 2, line("code", "NOP")) for k in range(4)] + [(8, 12, line("code", "MOVE.W #47,D7"))]
    text = b"Hello, world!\0"
    text_lines = [(0, 14, line("data", "dc.b 'Hello, world!',$00"))]
    for what, content, ranges, references, is_code, expected, expected_code in [
        ("doubled NOPs", nops, nop_lines, [], None, (0, 0, 0, 0), [(0, 10)]),
        ("a run in code", text, text_lines, [], lambda b, e: True, (0, 0, 0, 0), [(0, 13)]),
        ("a referenced run in code", text, text_lines, [0], lambda b, e: True, (1, 1, 1, 1), []),
        ("a run not in code", text, text_lines, [], lambda b, e: False, (1, 1, 0, 0), []),
    ]:
        code = []
        check(f"strings shown: {what}", sb.strings_shown(content, ranges, references, None, is_code, code), expected)
        check(f"runs in code: {what}", code, expected_code)


def check_program_verdicts():
    sb = load_scoreboard()
    for what, args, expected in [
        ("all kept", ("yes", "4 of 4", "0"), ("yes", [])),
        ("one lost", ("yes", "3 of 4", "0"), ("no", ["relocations kept 3 of 4"])),
        ("one added", ("yes", "4 of 4", "1"), ("no", ["1 relocations added", "relocations kept 4 of 4"])),
        ("no answer", ("yes", "?", "0"), ("no", ["relocations kept ?"])),
        ("bytes differ", ("no", "3 of 4", "0"), ("no", [])),
        ("none to keep", ("yes", "0 of 0", "0"), ("yes", [])),
    ]:
        check(f"program verdict: {what}", sb.program_verdict(*args), expected)


def check_own_cells():
    """Whose fault a cell of the own assembler's columns names: the
    assembler's for a refused line, for one of its encoding rules, and where
    GNU as reads the mri listing back whole while the own mri trip differs
    at the same place; the listing's otherwise."""
    sb = load_scoreboard()
    differs = {"same program": "no", "first difference": "$25", "statement": "21: JSR (_L1354).L",
               "refused lines": []}
    mri_there = dict(differs)
    mri_elsewhere = dict(differs, **{"first difference": "$C44"})
    cases = [
        ("same", {"same program": "yes", "refused lines": []}, True, {}, "yes"),
        ("refused", dict(differs, **{"refused lines": ["62"]}), True, {}, "no: refused line 62 (assembler)"),
        ("a rule", dict(differs, rule="a byte immediate's extension word is $00xx"), True, mri_elsewhere,
         "no: 21: JSR (_L1354).L (assembler: a byte immediate's extension word is $00xx)"),
        ("mri differs there too", differs, True, mri_there, "no: 21: JSR (_L1354).L (assembler)"),
        ("mri differs elsewhere", differs, True, mri_elsewhere, "no: 21: JSR (_L1354).L (listing)"),
        ("GNU as differs too", differs, False, mri_there, "no: 21: JSR (_L1354).L (listing)"),
        ("no statement", dict(differs, statement=None), False, {}, "no: at $25 (listing)"),
        ("no answer", {"error": "no answer", "refused lines": []}, True, {}, "error: no answer"),
    ]
    for what, answers, gnu_as_exact, mri, expected in cases:
        answers = {k: v for k, v in answers.items() if v is not None}
        check(f"own cell: {what}", sb.own_cell(answers, gnu_as_exact, mri), expected)


def check_objects_cells():
    """A cell of the GNU as objects columns: the same objects, differences
    the assembler's encoding rules make only, or a fault, which outweighs
    any rule."""
    sb = load_scoreboard()
    rules = "a byte immediate's extension word is $00xx: 3"
    cases = [
        ("same", {"same objects": "yes", "relocations": "12"}, "yes"),
        ("rules only", {"same objects": "no", "rules": rules}, "rules: " + rules),
        ("a fault", {"same objects": "no", "rules": rules, "difference": "TEXT: 1 relocations only in GNU as: $3A"},
         "no: TEXT: 1 relocations only in GNU as: $3A"),
        ("no answer", {"error": "GNU as: failed"}, "error: GNU as: failed"),
    ]
    for what, answers, expected in cases:
        check(f"objects cell: {what}", sb.objects_cell_of(answers), expected)


def check_unpacked_images(tmp):
    """A row per original of the packed corpus: the first packed file of its
    name, listed with --unpack against the original; an original without
    one is a row with that error, and a name that only begins alike
    (other2.x for other.raw) is no packed file of it."""
    sb = load_scoreboard()
    folder = tmp / "corpus" / "packed"
    folder.mkdir(parents=True)
    for name in ("text.raw", "text.zz", "text.aa", "other.raw", "other2.x", "other2.raw", "LICENSE"):
        (folder / name).write_bytes(b"x")
    rows = [(i.name, i.path.name, i.kind, i.options, i.listed and Path(i.listed).name, i.error)
            for i in sb.unpacked_images(tmp / "corpus")]
    check("unpacked images", rows, [
        ("packed/other.raw unpacked", "other.raw", "raw", [], None, "no packed file of its name"),
        ("packed/other2.x unpacked", "other2.raw", "raw", ["--unpack"], "other2.x", ""),
        ("packed/text.aa unpacked", "text.raw", "raw", ["--unpack"], "text.aa", ""),
    ])


def main():
    check_program_verdicts()
    check_own_cells()
    check_objects_cells()
    check_strings_shown()
    check_left_out_reasons()
    check_image_addresses_as_numbers()
    zu_viz, reassemble, own = sys.argv[1], sys.argv[2], sys.argv[3]
    missing = [t for t in ("m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld",
                           "m68k-linux-gnu-objcopy", "m68k-linux-gnu-readelf", "m68k-linux-gnu-objdump")
               if not shutil.which(t)]
    if not os.access("/usr/bin/time", os.X_OK):
        missing.append("/usr/bin/time")
    if missing:
        print("oracle tools missing:", " ".join(missing))
        sys.exit(1 if os.environ.get("CI") == "true" else 77)  # 77: skipped
    with tempfile.TemporaryDirectory(prefix="scoreboard-test-") as tmp:
        tmp = Path(tmp)
        check_cut_instructions(tmp)
        check_runs_inside_code(tmp)
        check_unpacked_images(tmp)
        (tmp / "tiny.prg").write_bytes(PROGRAM)
        (tmp / "broken.prg").write_bytes(BROKEN)
        (tmp / "c").mkdir()
        (tmp / "c" / "tiny.c").write_text(TINY_C)
        common = [sys.executable, str(ROOT / "scripts" / "scoreboard"), "--bin", zu_viz,
                  "--reassemble", reassemble, "--own-reassemble", own, "--no-corpus", "--c-sources", str(tmp / "c"),
                  "--c-targets", "68000:-O1,68001:-O1", "--work", str(tmp / "work"),
                  "--c-program-levels=-O1,-Oq", "--c-program", str(tmp / "c" / "tiny.c")]
        run = subprocess.run(common + ["--program", str(tmp / "tiny.prg"), "--program", str(tmp / "broken.prg")],
                             capture_output=True, text=True)
        check("scoreboard status", run.returncode, 0)
        if run.returncode != 0:
            print(run.stderr)
        rows = table_rows(run.stdout)
        check("rows", sorted(rows), sorted(["tiny.prg", "broken.prg", "corpus-c 68000 -O1",
                                            "corpus-c 68001 -O1", "corpus-c program -O1",
                                            "corpus-c program -Oq", "tiny -O1", "tiny -Oq"]))
        tiny = rows.get("tiny.prg", {})
        check("tiny size", tiny.get("size"), str(len(PROGRAM)))
        check("tiny exit", tiny.get("exit"), "0")
        check("tiny bytes exact", tiny.get("bytes exact"), "yes")
        check("tiny relocations", tiny.get("relocs kept"), "1 of 1")
        # A program without FPU code: nothing to bridge, and the file comes
        # back whole (no note says it differs).
        check("tiny bridged lines", tiny.get("bridged lines"), "0")
        check("tiny notes", "differs" in tiny.get("notes", ""), False)
        check("tiny strings", tiny.get("strings shown/found"), "1/1")
        check("tiny split without truth", tiny.get("code as data"), "-")
        # Plain 68000 code: the listing asks for the 68000 and no FPU.
        check("tiny cpu", tiny.get("cpu"), "68000")
        check("tiny unreferenced labels", tiny.get("unreferenced labels"), "0")
        check("tiny instructions cut", tiny.get("instructions cut by a label"), "0")
        # A program's pointers are its relocations: nothing to count.
        check("tiny image addresses", tiny.get("image addresses as numbers"), "-")
        # Every dialect the own assembler reads gives the tiny program back;
        # GenPC assembles flat images only.
        own_dialects = load_scoreboard().OWN_DIALECTS
        for d in own_dialects:
            check(f"tiny, own assembler, {d}", tiny.get(f"same program: {d}"), "-" if d == "genpc" else "yes")
        # GNU as and the own assembler give the same objects of its mri and
        # gas listings.
        for d in ("mri", "gas"):
            check(f"tiny, GNU as objects, {d}", tiny.get(f"GNU as objects: {d}"), "yes")
        broken = rows.get("broken.prg", {})
        check("broken size", broken.get("size"), str(len(BROKEN)))
        if broken.get("exit") in (None, "0", "-") or not broken.get("notes"):
            failures.append(f"broken program: exit {broken.get('exit')!r}, notes {broken.get('notes')!r}")
        c = rows.get("corpus-c 68000 -O1", {})
        check("C exit", c.get("exit"), "0")
        # A raw image: its ORG line alone is bridged, and named in the notes.
        check("C bytes exact", c.get("bytes exact"), "yes")
        check("C bridged lines", c.get("bridged lines"), "1")
        check("C bridged note", "bridged: line 9 `ORG     $00000000`" in c.get("notes", ""), True)
        check("C strings found", c.get("strings shown/found", "/").split("/")[1], "1")
        for d in own_dialects:
            check(f"C image, own assembler, {d}", c.get(f"same program: {d}"), "yes")
        # The image is the entry function and the 19 bytes of the string (and
        # an alignment byte at most): the listing cannot list more data as
        # code than that.
        split = [c.get("code as data", ""), c.get("data as code", "")]
        if not all(v.isdigit() for v in split) or int(split[1]) > 20:
            failures.append(f"C split: {split}")
        # The C linked into a program: its string's address is relocated,
        # and the row is exact only when that relocation comes back.
        for name in ("corpus-c program -O1", "tiny -O1"):
            p = rows.get(name, {})
            check(f"{name} exit", p.get("exit"), "0")
            check(f"{name} exact", p.get("bytes exact"), "yes")
            kept, _, total = p.get("relocs kept", "").partition(" of ")
            if not total.isdigit() or int(total) < 1 or kept != total:
                failures.append(f"{name} relocations: {p.get('relocs kept')!r}")
        for name in ("corpus-c program -Oq", "tiny -Oq"):
            if not rows.get(name, {}).get("notes", "").startswith("build:"):
                failures.append(f"C program build error row: {rows.get(name)}")
        bad = rows.get("corpus-c 68001 -O1", {})
        if not bad.get("notes", "").startswith("gcc:") or bad.get("exit") != "-":
            failures.append(f"C compile error row: {bad}")

        digest = subprocess.run(common + ["--digest"], capture_output=True, text=True)
        check("digest status", digest.returncode, 0)
        lines = digest.stdout.splitlines()
        # One row per listing variant of scripts/listing-digests' default mode.
        variants = len(load_scoreboard().load_listing_digests().variants(False, False))
        check("digest rows of the image", sum(1 for ln in lines if "68000-O1" in ln.split("\t")[0]), variants)
        check("digest row of the failed compile", sum(1 for ln in lines if ln.startswith("corpus-c 68001")), 1)

    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("scoreboard: all checks passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
