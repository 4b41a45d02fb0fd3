// Branches: the form chosen for each size, CPU, distance and optimisation,
// the promotions and their messages, the relocations of targets the linker
// settles, the fixups the layout reads; the jump conversions around address
// operands; and the mark of a one-operand instruction whose label is next.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "encoder_bench.hpp"
#include "vq/assembler/elf.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/next_label.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/testing/tools.hpp"

namespace vq::assembler {
namespace {

using testing::Bench;
using testing::hex_words;
using namespace relax_rules;

// Encodes one line once, with no layout run before or after it, so a test sees what a single pass
// emits. `clear_features` takes bits out of the context's features, which is how a case turns off
// a single choice of the encoder.
void branch(Bench& b, std::string line, bool final_pass, std::uint32_t clear_features = 0) {
  const AsmStatement& s = b.parse(std::move(line));
  EvalContext c = b.context(final_pass);
  // The complement is 32 bits wide, so the result is narrowed back to the 16 bits of `features`.
  c.features = static_cast<std::uint16_t>(c.features & ~clear_features);
  // Must live until `encode_branch` returns, since `upper` is a view that may point into it.
  MnemonicBuffer buffer;
  const std::string_view upper = uppercase_mnemonic(std::get<InstructionPayload>(s.payload).mnemonic, buffer);
  encode_branch(s, upper, b.a(), c, b.a().symbols, b.a().options, b.sink, "t.s");
}

// One final-pass encoding and all it should leave: the words from `at` onwards and the single
// diagnostic. An empty `message` demands that there be none. Without a `label` the line has to
// name its target by itself, as `*-4` does.
struct BranchCase {
  const char* what;
  const char* line;
  std::uint8_t cpu;
  std::uint32_t at;              // the branch's offset
  std::optional<std::uint32_t> label;  // where `lab` is
  std::uint32_t clear_features;
  const char* words;
  const char* message;  // a part of the one message expected, or ""
};

TEST(BranchEncoding, FormsByDistanceSizeAndCpu) {
  // A displacement counts from two bytes past the start of the branch. 200 ahead of offset 0 is
  // 198, or C6, too far for a signed byte; 10 back is 0 - 12 = -12, or F4; 128 back from 7E is 0 -
  // 80 hex = -128, the lowest a byte holds. A byte of 0 announces a word displacement, so a short
  // branch to the next instruction cannot be written: BRA becomes a NOP, while BSR, which must
  // still push its return address, takes the word form.
  const BranchCase cases[] = {
      {"bra.s to the next instruction", " bra.s lab", 0, 0, 2, 0, "4E71", ""},
      {"bsr.s to the next instruction", " bsr.s lab", 0, 0, 2, 0, "6100 0000",
       "BSR to the immediately-following instruction cannot use the short form — promoted to .W"},
      {"bra.s 200 ahead", " bra.s lab", 0, 0, 200, 0, "6000 00C6",
       "short branch (.S/.B) displacement 198 is out of range (-128..=127) — promoted to .W"},
      {"bne.w 40000 ahead", " bne.w lab", 0, 0, 40000, 0, "6600 9C3E",
       "branch displacement 39998 does not fit the 16-bit word form"},
      {"bra.l on a 68000", " bra.l lab", 0, 0, 0x100, 0, "6000 00FE", ""},
      {"bra.l on a 68020", " bra.l lab", 2, 0, 0x100, 0, "60FF 0000 00FE", ""},
      {"unsized 10 back", " bra lab", 0, 10, 0, 0, "60F4", ""},
      {"unsized 10 ahead, optimistic", " bra lab", 0, 0, 10, 0, "6008", ""},
      {"unsized 10 ahead", " bra lab", 0, 0, 10, 0x4, "6000 0008", ""},
      {"bhs is bcc", " bhs.w lab", 0, 0, 0x10, 0, "6400 000E", ""},
      {"bze is beq", " bze.w lab", 0, 0, 0x10, 0, "6700 000E", ""},
      {"bnz is bne", " bnz.b lab", 0, 0, 0x10, 0, "660E", ""},
      {"bra.b 128 back", " bra.b lab", 0, 0x7E, 0, 0, "6080", ""},
      // The target lies below address 0: the displacement wraps as the
      // processor adds it.
      {"beq.s below address 0", " beq.s *-4", 2, 0, std::nullopt, 0, "67FA", ""},
      {"bra.w below address 0", " bra.w *-$100", 0, 0, std::nullopt, 0, "6000 FEFE", ""},
  };
  for (const BranchCase& k : cases) {
    SCOPED_TRACE(k.what);
    AsmOptions o = testing::fully_optimised();
    o.cpu = k.cpu;
    // A new bench for each case, as sections, symbols and messages pile up in one.
    Bench b(o);
    if (k.label) b.label("lab", *k.label);
    b.pad_to(k.at);
    branch(b, k.line, true, k.clear_features);
    // Reads from the branch's own offset, which leaves out the padding before it.
    EXPECT_EQ(hex_words(b.words(k.at)), k.words);
    if (*k.message != '\0') {
      // Exactly one record, so a promotion that is reported twice fails as well.
      ASSERT_EQ(b.sink.records.size(), 1u) << b.joined();
      EXPECT_NE(b.sink.records[0].message.find(k.message), std::string::npos) << b.sink.records[0].message;
    } else {
      EXPECT_TRUE(b.sink.records.empty()) << b.joined();
    }
  }
}

TEST(BranchEncoding, RangeErrorOnlyInTheFinalPass) {
  // Both passes write the same words; the first merely keeps quiet, because the layout may still
  // change the distance. The final one reports the error.
  Bench first;
  first.label("lab", 40000);
  branch(first, " bne.w lab", false);
  EXPECT_EQ(hex_words(first.words()), "6600 9C3E");
  EXPECT_TRUE(first.sink.records.empty());
  Bench last;
  last.label("lab", 40000);
  branch(last, " bne.w lab", true);
  ASSERT_EQ(last.sink.records.size(), 1u);
  EXPECT_EQ(last.sink.records[0].severity, Severity::Error);
  EXPECT_EQ(last.sink.records[0].category, DiagnosticCategory::BranchRange);
}

TEST(BranchEncoding, RegisterOperandNamesTheLabelOfThatName) {
  Bench b;
  // `d3` is read as a register, which is no branch target, so the encoder falls back to the symbol
  // of that name: 40 - 2 = 3E in hexadecimal.
  b.label("d3", 0x40);
  branch(b, " bra.w d3", true);
  EXPECT_EQ(hex_words(b.words()), "6000 003E");
  EXPECT_TRUE(b.sink.records.empty());
}

TEST(BranchEncoding, MissingOrUnusableTargetEmitsNothing) {
  Bench b;
  // An indirect operand is no target even in the final pass. No opcode may be left without its
  // displacement, hence the check that the section stays empty.
  branch(b, " bra (a0)", true);
  EXPECT_EQ(b.messages(), std::vector<std::string>{"E:branch target must be a label or expression"});
  EXPECT_TRUE(b.a().text.content.empty());
}

TEST(BranchEncoding, ExternalTargetsGetPcRelocations) {
  struct Case {
    const char* line;
    std::uint8_t cpu;
    const char* words;
    AsmRelocKind kind;
    std::uint32_t offset;
    std::int32_t addend;
  };
  // The displacement field stays zero and the relocation carries the addend. The linker subtracts
  // the field's address, the processor counts from offset 2: a word or long field lies at 2 and
  // needs no correction, the byte field lies at 1 and needs -1. On a 68000, which has no long
  // branch, `bsr.l` becomes the word form with a `Pc16`.
  const Case cases[] = {
      {" bsr ext", 0, "6100 0000", AsmRelocKind::Pc16, 2, 0},
      {" bra.s ext", 0, "6000", AsmRelocKind::Pc8, 1, -1},
      {" bsr.l ext+4", 2, "61FF 0000 0000", AsmRelocKind::Pc32, 2, 4},
      {" bsr.l ext", 0, "6100 0000", AsmRelocKind::Pc16, 2, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    AsmOptions o = testing::fully_optimised();
    o.cpu = k.cpu;
    Bench b(o);
    branch(b, k.line, true);
    EXPECT_EQ(hex_words(b.words()), k.words);
    // One relocation for each branch; a second would make the linker adjust the field twice.
    ASSERT_EQ(b.a().text.relocations.size(), 1u);
    const AsmReloc& r = b.a().text.relocations[0];
    EXPECT_EQ(r.symbol, std::optional<std::string>("ext"));
    EXPECT_EQ(r.kind, k.kind);
    EXPECT_EQ(r.offset, k.offset);
    EXPECT_EQ(r.addend, k.addend);
    // The name is not declared: taken as an external, and said so.
    ASSERT_EQ(b.sink.records.size(), 1u);
    EXPECT_EQ(b.sink.records[0].category, DiagnosticCategory::ImplicitExtern);
    EXPECT_NE(b.sink.records[0].message.find("declare it with `xref ext`"), std::string::npos);
  }
  Bench declared;
  // Declared beforehand, the name gives the same relocation and no message.
  declare_external(declared.a().symbols, "ext");
  branch(declared, " bsr ext", true);
  EXPECT_TRUE(declared.sink.records.empty());
  EXPECT_EQ(declared.a().text.relocations.size(), 1u);
}

TEST(BranchEncoding, FirstPassLeavesTheFixupTheLayoutSizes) {
  // `lab` is not defined in this bench, as for any forward branch met in a first pass.
  Bench b;
  branch(b, " bra lab", false);
  // Not known yet, optimistic placeholders: the short form and its ladder.
  EXPECT_EQ(hex_words(b.words()), "6000");
  // One fixup is waiting. It holds what the layout needs to pick the size later: the ladder of
  // forms, the current rung, here 0 for the short form, and the target's name, which `fixup_name`
  // reads back through the assembler.
  ASSERT_EQ(b.a().pair_state, kPairOne);
  const Fixup& f = b.a().pending_fixups[0];
  EXPECT_EQ(f.relax_rule, &kBranch68000);
  EXPECT_EQ(f.rung, 0u);
  EXPECT_EQ(fixup_name(b.a(), f.name1), "lab");
  // In the final pass sizes are settled, so the same branch must leave no fixup behind.
  Bench last;
  last.label("lab", 10);
  branch(last, " bra lab", true);
  EXPECT_EQ(last.a().pair_state, kPairIdle);
}

// The layout fixes some branches to the word form: the final pass keeps
// that form even where the displacement would fit a byte.
TEST(BranchEncoding, WordBranchListKeepsTheWordForm) {
  Bench listed;
  listed.label("lab", 10);
  // The plan entry carries this statement's start and end, so the line is parsed first and
  // `encode_branch` called directly; the `branch` helper parses a line of its own.
  const AsmStatement& s = listed.parse(" bra lab");
  listed.a().exec.relax_plan.push_back({0, 0, s.start, s.end});
  EvalContext c = listed.context(true);
  encode_branch(s, "BRA", listed.a(), c, listed.a().symbols, listed.a().options, listed.sink, "t.s");
  EXPECT_EQ(hex_words(listed.words()), "6000 0008");
  // The counterpart without an entry: 10 - 2 = 8 fits a byte, so the short form comes out. It
  // shows that the entry alone made the difference above.
  Bench free;
  free.label("lab", 10);
  branch(free, " bra lab", true);
  EXPECT_EQ(hex_words(free.words()), "6008");

  // A BSR to the next place the layout promoted: the word form in the
  // first pass too, when the entry is this statement's.
  Bench bsr;
  const AsmStatement& call = bsr.parse(" bsr lab");
  bsr.a().exec.relax_plan.push_back({0, 0, call.start, call.end});
  // `lab` has no value here, so the word form cannot come from a distance, just from the entry.
  EvalContext first = bsr.context(false);
  encode_branch(call, "BSR", bsr.a(), first, bsr.a().symbols, bsr.a().options, bsr.sink, "t.s");
  EXPECT_EQ(hex_words(bsr.words()), "6100 0000");
}

TEST(BranchEncoding, WordBranchListLookup) {
  // A lookup must match both leading numbers of one entry. The pair (0, 2) takes its 0 from one
  // entry and its 2 from another and is still lacking, as everything is from an empty list. The
  // function answers true for a branch that is not listed.
  const std::vector<WordBranch> list{{0, 4, 0, 0}, {0, 10, 0, 0}, {3, 2, 0, 0}};
  EXPECT_FALSE(word_branch_list_lacks(list, 0, 10));
  EXPECT_FALSE(word_branch_list_lacks(list, 3, 2));
  EXPECT_TRUE(word_branch_list_lacks(list, 0, 2));
  EXPECT_TRUE(word_branch_list_lacks(list, 1, 4));
  EXPECT_TRUE(word_branch_list_lacks({}, 0, 0));
}

// Address operands and jump conversions.

TEST(JumpConversions, AddressRegisterOperands) {
  Bench b;
  // An expression can name a register by number, with 8 to 15 for the address registers: 9 gives
  // A1. 3 lies below that range, so it draws the warning and the fallback 0.
  b.absolute("nine", 9);
  b.absolute("three", 3);
  // `ops` is used again after the second `parse`, so the bench has to keep earlier statements in
  // place.
  const auto& ops = std::get<InstructionPayload>(b.parse(" lea nine,three").payload).operands;
  const auto& sp = std::get<InstructionPayload>(b.parse(" lea sp,sp").payload).operands;
  const EvalContext c = b.context(true);
  EXPECT_EQ(expect_address_register(ops[0], &c, b.sink, "t.s"), 1);
  EXPECT_TRUE(b.sink.records.empty());
  EXPECT_EQ(expect_address_register(ops[1], &c, b.sink, "t.s"), 0);
  EXPECT_EQ(b.messages(), std::vector<std::string>{"W:expected address register An"});
  EXPECT_EQ(expect_address_register(sp[0], &c, b.sink, "t.s"), 7);
  // Without a context an expression names no register.
  EXPECT_EQ(expect_address_register(ops[0], nullptr, b.sink, "t.s"), 0);
  // The fallback warns again, because a returned 0 could as well mean A0.
  EXPECT_EQ(b.sink.records.size(), 2u);
}

TEST(JumpConversions, BranchReach) {
  // A word displacement reaches 32767 bytes forward: 30000 lies within it, 40000 beyond.
  for (const auto& [distance, reach] : {std::pair{30000u, true}, std::pair{40000u, false}}) {
    Bench b;
    b.label("far", distance);
    const auto& op = std::get<InstructionPayload>(b.parse(" jmp far").payload).operands[0];
    const EvalContext c = b.context(false);
    EXPECT_EQ(jump_target_in_branch_reach(op.kind, &*op.expr, c, b.a()), reach) << distance;
    // A copy of the context with one optimisation bit cleared. The answer is then no at either
    // distance, so the jump stays a jump.
    EvalContext off = c;
    off.opt_flags &= ~0x2000u;
    EXPECT_FALSE(jump_target_in_branch_reach(op.kind, &*op.expr, off, b.a()));
  }
}

TEST(JumpConversions, JumpRelaxationRecords) {
  Bench jsr;
  const auto& word = std::get<InstructionPayload>(jsr.parse(" jsr $1000.w").payload).operands[0];
  // The instruction is written by hand before the record is made, because the recording call adds
  // a fixup for words already in the section and emits none itself.
  emit_word(jsr.a(), 0x4EB8);
  emit_word(jsr.a(), 0x1000);
  record_jump_relaxation(word, jsr.context(false), jsr.a(), 0, true, 255, false);
  ASSERT_EQ(jsr.a().pair_state, kPairOne);
  const Fixup& f = jsr.a().pending_fixups[0];
  EXPECT_EQ(f.relax_rule, &kJsrToBsr);
  // Floor and ceiling equal the current rung, so the layout has no other form to move this one to.
  // The JMP below, with floor 0 and ceiling 2, starts at the top and may shrink.
  EXPECT_EQ(f.rung, 1u);
  EXPECT_EQ(f.floor, 1u);
  EXPECT_EQ(f.ceil, 1u);
  // A numeric operand has no name to look up later, so the fixup holds the address itself.
  EXPECT_EQ(f.absolute_target, 1);
  EXPECT_EQ(f.target_value, 0x1000u);

  Bench jmp;
  const auto& along = std::get<InstructionPayload>(jmp.parse(" jmp (later).l").payload).operands[0];
  emit_word(jmp.a(), 0x4EF9);
  emit_long(jmp.a(), 0);
  record_jump_relaxation(along, jmp.context(false), jmp.a(), 0, false, 255, false);
  const Fixup& g = jmp.a().pending_fixups[0];
  EXPECT_EQ(g.relax_rule, &kJmpToBranch);
  EXPECT_EQ(g.rung, 2u);
  EXPECT_EQ(g.floor, 0u);
  EXPECT_EQ(g.ceil, 2u);
  // Here the target is a label not defined yet, so the fixup refers to it by name and the layout
  // can find its address once it is known.
  EXPECT_EQ(fixup_name(jmp.a(), g.name1), "later");

  // Nothing in the final pass.
  Bench last;
  emit_word(last.a(), 0x4EF9);
  emit_long(last.a(), 0);
  const auto& op = std::get<InstructionPayload>(last.parse(" jmp (later).l").payload).operands[0];
  record_jump_relaxation(op, last.context(true), last.a(), 0, false, 255, false);
  // The final pass must not queue anything, since no layout follows that would use it.
  EXPECT_EQ(last.a().pair_state, kPairIdle);
}

TEST(JumpConversions, PcRelativeJsrForGstLinking) {
  Bench b;
  declare_external(b.a().symbols, "ext");
  const auto& op = std::get<InstructionPayload>(b.parse(" jsr ext").payload).operands[0];
  // True means the call has written the whole instruction and the caller must emit nothing more.
  ASSERT_TRUE(encode_pc_relative_jsr(op, b.a(), b.context(true), b.a().symbols));
  EXPECT_EQ(hex_words(b.words()), "4EBA 0000");
  ASSERT_EQ(b.a().text.relocations.size(), 1u);
  const AsmReloc& r = b.a().text.relocations[0];
  EXPECT_EQ(r.kind, AsmRelocKind::GstLink);
  EXPECT_EQ(r.symbol, std::optional<std::string>("ext"));
  EXPECT_EQ(r.offset, 2u);
  // The -2 is carried by the addend here, unlike the `Pc16` of a word branch, whose addend is 0.
  EXPECT_EQ(r.addend, -2);
  // A target in this file is the ordinary JSR's.
  Bench local;
  local.label("here", 0x20);
  const auto& near = std::get<InstructionPayload>(local.parse(" jsr here").payload).operands[0];
  // A refusal must leave the section untouched, because the caller goes on to encode the ordinary
  // JSR at the same place.
  EXPECT_FALSE(encode_pc_relative_jsr(near, local.a(), local.context(true), local.a().symbols));
  EXPECT_TRUE(local.a().text.content.empty());
}

TEST(JumpConversions, MoveaImmediateAsLea) {
  Bench b;
  b.label("label", 100);
  const auto& src = std::get<InstructionPayload>(b.parse(" movea.l #label,a2").payload).operands[0];
  ASSERT_TRUE(movea_immediate_as_lea(src, 2, 2, b.a(), b.context(true)));
  // LEA with a PC-relative source: the displacement counts from the extension word at offset 2, so
  // label 100 gives 98, or 62 hexadecimal.
  EXPECT_EQ(hex_words(b.words()), "45FA 0062");
  // Word size, or a raw flat image: the caller's MOVEA.
  EXPECT_FALSE(movea_immediate_as_lea(src, 1, 2, b.a(), b.context(true)));
  AsmOptions raw = testing::fully_optimised();
  raw.output_kind = AsmOutputKind::Raw;
  Bench flat(raw);
  flat.label("label", 100);
  const auto& op = std::get<InstructionPayload>(flat.parse(" movea.l #label,a2").payload).operands[0];
  EXPECT_FALSE(movea_immediate_as_lea(op, 2, 2, flat.a(), flat.context(true)));
  EXPECT_TRUE(flat.a().text.content.empty());
}

// The next-label scan.

std::vector<std::uint8_t> marks(std::string_view source, AsmDialect dialect = AsmDialect::Devpac3) {
  // Collects the marks of the top-level instructions in source order. Instructions within a REPT
  // or a conditional body do not show up, so an expected list can be shorter than the number of
  // instructions in the source.
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const std::string text(source);
  std::vector<AsmStatement> statements =
      parse_source(dialect, dialect_features(dialect), text, "t.s", nullptr, MacroSnapshot{}, sink).statements;
  EXPECT_FALSE(sink.has_errors) << source;
  // The scan writes its marks into the statements themselves, so it must run before they are read.
  scan_label_references(statements);
  std::vector<std::uint8_t> out;
  for (const AsmStatement& s : statements) {
    // The kind is tested besides the payload, since a statement of another kind can carry an
    // instruction payload too.
    if (const auto* insn = std::get_if<InstructionPayload>(&s.payload); insn != nullptr && s.kind == StatementKindCode::Instruction) {
      out.push_back(insn->targets_next);
    }
  }
  return out;
}

TEST(NextLabelScan, MarksOneOperandInstructionsWhoseLabelIsNext) {
  struct Case {
    const char* what;
    const char* source;
    std::vector<std::uint8_t> marks;
  };
  // A mark of 1 says that the operand's label is where the next code begins. Equates, aliases and
  // further labels emit nothing and are looked past; an instruction, data or a nested body ends
  // the look. With a NOP between, all three instructions give 0. A local name is also lost at the
  // next global label, as `.skip` is after `h:`, because it then belongs to another scope.
  const Case cases[] = {
      {"the very next line", " bsr next\nnext: nop\n", {1, 0}},
      {"a NOP between", " bsr next\n nop\nnext: nop\n", {0, 0, 0}},
      {"an equate between", " bsr next\nk equ 1\nnext: nop\n", {1, 0}},
      {"an alias between", " bsr next\nr equr d0\nnext: nop\n", {1, 0}},
      // A conditional block opens a nested body, whose code the scan does not
      // look into: it stops the look like any body.
      {"a conditional block between", " bsr next\n ifne 1\n endc\nnext: nop\n", {0, 0}},
      {"data between", " bsr next\n dc.w 0\nnext: nop\n", {0, 0}},
      {"a label of its own line", " bsr next\nnext\n nop\n", {1, 0}},
      {"a further label", " bsr next\nfirst:\nnext: nop\n", {1, 0}},
      {"a local label", "g:\n bsr .skip\n.skip: nop\n", {1, 0}},
      {"a global label closes the local scope", "g:\n bsr .skip\nh:\n.skip: nop\n", {0, 0}},
      {"a global label does not stop a global name", " bsr next\nother:\nnext: nop\n", {1, 0}},
      {"two operands", " move.l next,d0\nnext: nop\n", {0, 0}},
      {"an immediate", " pea #next\nnext: nop\n", {0, 0}},
      {"PC-relative", " jmp next(pc)\nnext: nop\n", {0, 0}},
      {"REPT stops the look", " bsr next\n rept 1\nnext: nop\n endr\n", {0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(marks(k.source), k.marks) << k.source;
  }
}

TEST(NextLabelScan, MacroNameLineStopsTheLook) {
  // A label-only line whose text is a macro's name is a call of it.
  EXPECT_EQ(marks("g:\n bsr .skip\n.skip\n nop\n"), (std::vector<std::uint8_t>{1, 0}));
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const std::string text = "skip macro\n nop\n endm\ng:\n bsr .skip\n.skip\n nop\n";
  std::vector<AsmStatement> statements = parse_source(AsmDialect::Devpac3, dialect_features(AsmDialect::Devpac3),
                                                      text, "t.s", nullptr, MacroSnapshot{}, sink)
                                             .statements;
  MacroNameSet names;
  // Confirms that the definition is seen as a macro; without that, the zeros expected below would
  // prove nothing about the label line.
  collect_macro_names(statements, names);
  EXPECT_TRUE(names.contains("skip"));
  scan_label_references(statements);
  for (const AsmStatement& s : statements) {
    if (const auto* insn = std::get_if<InstructionPayload>(&s.payload)) {
      EXPECT_EQ(insn->targets_next, 0) << insn->mnemonic;
    }
  }
}

TEST(NextLabelScan, NestedBodiesAreScannedOnTheirOwn) {
  // Empty because `marks` stays at the top level, where the REPT is the one statement. The body is
  // therefore examined directly below.
  EXPECT_EQ(marks(" rept 2\n bsr next\nnext: nop\n endr\n"), (std::vector<std::uint8_t>{}));
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const std::string text = " rept 2\n bsr next\nnext: nop\n endr\n";
  std::vector<AsmStatement> statements = parse_source(AsmDialect::Devpac3, dialect_features(AsmDialect::Devpac3),
                                                      text, "t.s", nullptr, MacroSnapshot{}, sink)
                                             .statements;
  scan_label_references(statements);
  ASSERT_EQ(statements.size(), 1u);
  const auto& body = std::get<BodyPayload>(statements[0].payload).body;
  ASSERT_FALSE(body.empty());
  // The BSR comes first in the body and its label is next there, so bodies get marks of their own
  // although an outer look stops at them.
  EXPECT_EQ(std::get<InstructionPayload>(body[0].payload).targets_next, 1);
}

// GNU as for the explicit forms: the same bytes and relocations.

std::vector<std::tuple<std::uint32_t, std::uint8_t, std::int32_t, std::string>> text_relocs(
    const link::ObjectFile& o) {
  // Each row holds offset, type code, addend and symbol name. Names stand in for symbol indices,
  // which depend on how a writer orders its symbol table, and sorting removes the order of the
  // relocations, so two assemblers' objects can be compared.
  std::vector<std::tuple<std::uint32_t, std::uint8_t, std::int32_t, std::string>> rows;
  for (const link::ObjectReloc& r : o.relocs) {
    rows.emplace_back(r.offset, r.rtype.code, r.addend, std::string(o.symbols.at(r.symbol).name));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::optional<link::ObjectFile> read_object(const std::vector<std::uint8_t>& bytes) {
  std::vector<link::LinkDiagnostic> diagnostics;
  // Any diagnostic from the reader fails the test, yet the object is still returned. Callers must
  // check that there is one before using it.
  auto object = link::read_elf_object(std::span<const std::uint8_t>(bytes), "t.o", diagnostics);
  EXPECT_TRUE(diagnostics.empty());
  return object;
}

std::vector<std::uint8_t> text_of(const link::ObjectFile& o) {
  for (const link::ObjectSection& s : o.sections) {
    if (s.name == ".text") return {s.data.begin(), s.data.end()};
  }
  // An object with no `.text` reads as no bytes.
  return {};
}

// GNU as's object of `source`, assembled with `flags` in `dir`.
std::optional<link::ObjectFile> gnu_as_object(const vq::testing::ScratchFolder& dir, const std::string& source,
                                              std::string_view flags) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(source.data()), source.size());
  // The file names are fixed, so a second call in the same folder overwrites the first source and
  // object. Every step that fails gives an empty result, which the caller has to check.
  if (!vq::testing::write_file(dir / "t.s", bytes)) return std::nullopt;
  if (!vq::testing::run_shell(fmt::format("m68k-linux-gnu-as {} -o {} {}", flags,
                                          vq::testing::shell_quote((dir / "gas.o").string()),
                                          vq::testing::shell_quote((dir / "t.s").string())))) {
    return std::nullopt;
  }
  const auto gas_bytes = vq::testing::read_file(dir / "gas.o");
  if (!gas_bytes) return std::nullopt;
  return read_object(*gas_bytes);
}

// Branches, forward and back, to a label that a global declaration names:
// in an object each is a word branch relocated against the label itself
// (the linker may place it elsewhere), as GNU as writes them, whether the
// layout may size branches or not; a flat image places the label. The
// forward ones are where a later pass has not defined the label again yet.
constexpr const char* kGlobalTargetBody = "\tbra g\n\tbsr g\n\tbeq g\n\tnop\ng:\tnop\n\tbra g\n";

std::string byte_words(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> words;
  // Pairs are joined high byte first, so 60 0C becomes 600C. Testing `i + 1` leaves out an odd
  // last byte and copes with an empty input.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    words.push_back(static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]));
  }
  return hex_words(words);
}

std::string assembled_messages(const AsmOutputResult& r) {
  std::string out;
  // Diagnostics come with a result as well as in place of one. Both are listed, so comparing with
  // an empty string rules out warnings and errors alike.
  for (const AsmDiagnostic& d : r ? r->diagnostics : r.error()) out += fmt::format("{}: {}\n", d.line, d.message);
  return out;
}

TEST(BranchEncoding, BranchesToALabelDeclaredGlobalAreRelocatedAgainstIt) {
  struct Case {
    AsmDialect dialect;
    const char* declaration;
  };
  // Each dialect with its own directive for declaring a global; the body that follows is the same
  // for all, and so is the expected output.
  const Case cases[] = {
      {AsmDialect::Devpac3, "\txdef g\n"},  {AsmDialect::Vasm, "\txdef g\n"},     {AsmDialect::Mri, "\txdef g\n"},
      {AsmDialect::Gas, "\t.globl g\n"},    {AsmDialect::Madmac, "\t.globl g\n"}, {AsmDialect::Purec, "\texport g\n"},
      {AsmDialect::Lattice, "\txdef g\n"},
  };
  using Rows = std::vector<std::tuple<std::uint32_t, std::uint8_t, std::int32_t, std::string>>;
  constexpr std::uint8_t kPc16 = 5;
  // The three forward branches start at 0, 4 and 8, and the one after the label at 16. Each
  // displacement word lies two bytes on, at 2, 6, 10 and 18.
  const Rows relocations{{2, kPc16, 0, "g"}, {6, kPc16, 0, "g"}, {10, kPc16, 0, "g"}, {18, kPc16, 0, "g"}};
  for (const Case& c : cases) {
    for (const bool optimised : {false, true}) {
      SCOPED_TRACE(fmt::format("{} {}optimised", static_cast<int>(c.dialect), optimised ? "" : "not "));
      // Both settings must agree: with sizing allowed, these near targets would otherwise shrink
      // to short branches, whose byte fields would not match the rows.
      AsmOptions o = optimised ? testing::fully_optimised() : AsmOptions{};
      o.dialect = c.dialect;
      const std::string source = std::string(c.declaration) + kGlobalTargetBody;
      const AsmOutputResult elf = assemble_source_full(source, "t.s", o);
      EXPECT_EQ(assembled_messages(elf), "");
      if (elf) {
        const std::optional<link::ObjectFile> object = read_object(elf->bytes);
        ASSERT_TRUE(object);
        // The displacements stay zero although `g` is known to lie at 14 in the same section; the
        // linker fills them in from the relocations.
        EXPECT_EQ(byte_words(text_of(*object)), "6000 0000 6100 0000 6700 0000 4E71 4E71 6000 0000");
        EXPECT_EQ(text_relocs(*object), relocations);
      }
      o.output_kind = AsmOutputKind::Raw;
      const AsmOutputResult raw = assemble_source_full(source, "t.s", o);
      EXPECT_EQ(assembled_messages(raw), "");
      if (raw) {
        // With no linker to follow, the distances to `g` at 14 are written out: 14 - 2 = 12, 14 -
        // 6 = 8, 14 - 10 = 4 and, backwards, 14 - 18 = -4, or FFFC.
        EXPECT_EQ(byte_words(raw->bytes), "6000 000C 6100 0008 6700 0004 4E71 4E71 6000 FFFC");
      }
    }
  }
  // A jump that the layout may turn into a branch takes the same word.
  AsmOptions o = testing::fully_optimised();
  const AsmOutputResult jump = assemble_source_full("\txdef g\n\tjmp g\ng:\tnop\n", "t.s", o);
  EXPECT_EQ(assembled_messages(jump), "");
  if (jump) {
    const std::optional<link::ObjectFile> object = read_object(jump->bytes);
    ASSERT_TRUE(object);
    // The JMP has become a BRA in the word form, not the short one, and its field is relocated
    // against `g` like those of the written branches.
    EXPECT_EQ(byte_words(text_of(*object)), "6000 0000 4E71");
    EXPECT_EQ(text_relocs(*object), (Rows{{2, kPc16, 0, "g"}}));
  }
}

TEST(BranchEncodingOracle, BranchesToAGlobalLabelMatchGnuAs) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string src = std::string("\t.globl g\n") + kGlobalTargetBody;
  const std::optional<link::ObjectFile> gas = gnu_as_object(dir, src, "");
  ASSERT_TRUE(gas);
  AsmOptions o = testing::fully_optimised();
  // The dialect has to be set, as the source handed to both assemblers is in GNU as's own syntax.
  o.dialect = AsmDialect::Gas;
  const AsmOutputResult ours = assemble_source_full(src, "t.s", o);
  ASSERT_TRUE(ours) << assembled_messages(ours);
  const std::optional<link::ObjectFile> object = read_object(ours->bytes);
  ASSERT_TRUE(object);
  // Bytes and relocations are both compared: equal zero fields alone would not show that they
  // refer to the same symbol.
  EXPECT_EQ(text_of(*object), text_of(*gas));
  EXPECT_EQ(text_relocs(*object), text_relocs(*gas));
}

TEST(BranchEncodingOracle, ExplicitFormsMatchGnuAs) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // The bench lines below repeat this source by hand, so a change here needs the same change
  // there, in the same order. Every branch states its size, which leaves neither assembler a
  // choice of form.
  constexpr const char* kSource =
      " .text\n"
      "start: bra.w lab\n"
      " bne.b lab\n"
      " bsr.w ext\n"
      " bra.s ext\n"
      " bsr.l ext\n"
      " beq.w start\n"
      " dbne %d1,lab\n"
      "lab: rts\n";
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::optional<link::ObjectFile> gas = gnu_as_object(dir, kSource, "-m68020");
  ASSERT_TRUE(gas);

  AsmOptions o = testing::fully_optimised();
  // The long BSR needs the 68020, matching the switch passed to GNU as; for a 68000 the encoder
  // would write the word form.
  o.cpu = 2;
  Bench b(o, AsmDialect::Gas);
  symtab_insert(b.a().symbols, "start", 0, SymbolSection{SymbolSection::kText, 0, 0}, false);
  // The sum of the sizes before the label: 4 + 2 + 4 + 2 + 6 + 4 for the branches and 4 for the
  // DBNE make 26. It is entered by hand because the bench runs no layout.
  b.label("lab", 26);
  // Declared, so that the three branches to it bring no message and the sink can be expected
  // empty.
  declare_external(b.a().symbols, "ext");
  for (const char* line : {" bra.w lab", " bne.b lab", " bsr.w ext", " bra.s ext", " bsr.l ext", " beq.w start"}) {
    branch(b, line, true);
  }
  // DBcc is not one of the branches `encode_branch` is given here; it goes through the bench's
  // integer path and adds its four bytes to the same section.
  EXPECT_TRUE(b.integer(" dbne %d1,lab"));
  // The RTS at `lab`, as an opcode word.
  emit_word(b.a(), 0x4E75);
  EXPECT_TRUE(b.sink.records.empty());
  const std::vector<std::uint8_t> object = write_elf_object_default(b.a(), b.a().symbols);
  const std::optional<link::ObjectFile> ours = read_object(object);
  ASSERT_TRUE(ours);
  EXPECT_EQ(text_of(*ours), text_of(*gas));
  EXPECT_EQ(text_relocs(*ours), text_relocs(*gas));

  // Asked for after the comparison with GNU as, so that part does not depend on objdump being
  // present.
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  const auto path = (dir / "ours.o").string();
  ASSERT_TRUE(vq::testing::write_file(path, object));
  const auto listing = vq::testing::shell_output("m68k-linux-gnu-objdump -dr " + vq::testing::shell_quote(path));
  ASSERT_TRUE(listing);
  const std::string text(listing->begin(), listing->end());
  // 1a is 26, the label's address, so the listing shows a branch resolved to `lab`. In the others,
  // the escape is a tab and `ext` the symbol, one for each of the three field widths.
  for (const char* line : {"1a <lab>", "R_68K_PC16\text", "R_68K_PC8\text", "R_68K_PC32\text"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
}  // namespace vq::assembler
