/*
 * Checks what the operand recorders leave behind while a value is not settled: a fixup in the
 * assembler's small window of pending ones, with its relax rule, its rungs and the names it refers
 * to. A typical case parses a line, makes a fresh assembler and an evaluation context, calls a
 * recorder and reads pair_state before it looks at pending_fixups[0]. Absolute operands go through
 * the addressing-mode check first, which hands its PC-relative candidate to the recorder through
 * the context. In the final pass the same recorders must leave no trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/operand_fixups.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"
#include "assembler_fixture.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using testing::Parsed;
using testing::define_label;
using testing::parse_line;

using namespace relax_rules;
namespace ea = vq::m68k::ea;

// rung and emitted_rung are compared with one value, because a fixup just recorded has not moved
// from the form that was emitted. The rule is compared by address, so another rule with equal
// rungs fails.
void expect_rungs(const Fixup& f, const RelaxRule& rule, std::uint32_t rung, std::uint32_t floor, std::uint32_t ceil,
                  std::uint32_t fallback) {
  EXPECT_EQ(f.relax_rule, &rule) << (f.relax_rule ? f.relax_rule->name : "none");
  EXPECT_EQ(f.rung, rung);
  EXPECT_EQ(f.emitted_rung, rung);
  EXPECT_EQ(f.floor, floor);
  EXPECT_EQ(f.ceil, ceil);
  EXPECT_EQ(f.fallback_rung, fallback);
}

// The operand of `line` checked against `allowed` and then handed to the
// absolute recorder, as the extension-word emitter does.
void absolute_operand(Assembler& a, EvalContext& c, const AsmOperand& o, EaModeMask allowed) {
  DiagnosticSink sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  const EaField field = check_ea_mode(o, allowed, c, sink, "t.s");
  // Mode 7, register 1 is absolute long. A failed ASSERT leaves just this helper, so callers test
  // pair_state themselves before they read the entry.
  ASSERT_EQ(field, (EaField{7, 1}));
  record_absolute_fixup(a, c, o);
}

TEST(OperandFixups, AbsoluteOperands) {
  const Parsed move = parse_line(" move.l later,d0\n");
  const AsmOperand& later = move.operands()[0];
  {
    Fresh f;
    EvalContext c = new_eval_context(f.a, false);
    absolute_operand(f.a, c, later, ea::kData);
    ASSERT_EQ(f.a.pair_state, kPairOne);
    const Fixup& x = f.a.pending_fixups[0];
    expect_rungs(x, kAbsToPcrel, 1, 0, 1, 1);
    EXPECT_EQ(fixup_name(f.a, x.name1), "later");
    EXPECT_EQ(x.value_rule, 0);
    EXPECT_EQ(c.pcrel_candidates[0], -1);  // the slot was taken back
  }
  {
    Fresh f;
    EvalContext c = new_eval_context(f.a, false);
    // Without the PC-relative conversion the rungs come out the same; value_rule and abs_short_ok
    // are what tell the two cases apart.
    c.opt_flags &= ~opt_flag::kAbsToPcRelative;
    absolute_operand(f.a, c, later, ea::kData);
    ASSERT_EQ(f.a.pair_state, kPairOne);
    const Fixup& x = f.a.pending_fixups[0];
    expect_rungs(x, kAbsToPcrel, 1, 0, 1, 1);
    EXPECT_EQ(x.value_rule, 1);
    EXPECT_EQ(x.abs_short_ok, 1);
  }
  {
    // A full window takes nothing, and the pool stays as it was.
    Fresh f;
    f.a.pair_state = kPairTwo;
    const EvalContext c = new_eval_context(f.a, false);
    add_absolute_value_fixup(f.a, c, *later.expr, 0, 0, later.start, later.end);
    // Room in the window has to be settled before a name is stored, or refused fixups would leave
    // unused names in the pool.
    EXPECT_TRUE(f.a.fixup_names.empty());
    f.a.pair_state = kPairOne;
    f.a.pending_fixups[0].site_code = 1;  // a reference of another section
    add_absolute_value_fixup(f.a, c, *later.expr, 0, 0, later.start, later.end);
    EXPECT_TRUE(f.a.fixup_names.empty());
  }
  {
    // In the current section: unnamed, the value as target; floor 1 when
    // the check left no candidate.
    Fresh f;
    emit_long(f.a, 0);
    define_label(f.a, "later", 0x20000);
    EvalContext c = new_eval_context(f.a, true);
    // The context is built as for the final pass and the flag cleared afterwards, because the
    // recorder does nothing while it is set.
    c.final_pass = false;
    record_absolute_fixup(f.a, c, later);
    ASSERT_EQ(f.a.pair_state, kPairOne);
    expect_rungs(f.a.pending_fixups[0], kAbsToPcrel, 1, 1, 1, 1);
    EXPECT_EQ(f.a.pending_fixups[0].target_value, 0x20000u);
    EXPECT_EQ(f.a.pending_fixups[0].name1.present, 0u);
  }
  {
    // A small constant takes the word form: nothing to relax.
    Fresh f;
    const Parsed small = parse_line(" move.l $1234,d0\n");
    EvalContext c = new_eval_context(f.a, false);
    record_absolute_fixup(f.a, c, small.operands()[0]);
    EXPECT_EQ(f.a.pair_state, kPairIdle);
  }
}

TEST(OperandFixups, DisplacementsAndIndexes) {
  const Parsed diff = parse_line(" tst.w (lab2-lab1)(a0)\n");
  Fresh f;
  const EvalContext c = new_eval_context(f.a, false);
  record_displacement_fixup(f.a, c, diff.operands()[0], false);
  ASSERT_EQ(f.a.pair_state, kPairOne);
  const Fixup& x = f.a.pending_fixups[0];
  expect_rungs(x, kD16AnToAn, 1, 0, 1, 1);
  EXPECT_EQ(x.value_rule, 1);
  EXPECT_EQ(fixup_name(f.a, x.name1), "lab2");
  EXPECT_EQ(fixup_name(f.a, x.name2), "lab1");
  // Promoted to the full format, it records nothing.
  Fresh g;
  record_displacement_fixup(g.a, new_eval_context(g.a, false), diff.operands()[0], true);
  EXPECT_EQ(g.a.pair_state, kPairIdle);

  // cpu 2 selects the 68020. This ladder starts at its bottom, rung 0, and can grow to rung 2, the
  // opposite of the displacement above, which starts at its ceiling and can shrink.
  AsmOptions cpu20 = testing::fully_optimised();
  cpu20.cpu = 2;
  Fresh h(cpu20);
  const Parsed idx = parse_line(" tst.w far(a0,d0.w)\n");
  const EvalContext hc = new_eval_context(h.a, false);
  record_indexed_fixup(h.a, hc, idx.operands()[0], std::nullopt);
  ASSERT_EQ(h.a.pair_state, kPairOne);
  expect_rungs(h.a.pending_fixups[0], kPcidxBriefWordLong, 0, 0, 2, 0);
  EXPECT_EQ(h.a.pending_fixups[0].value_rule, 1);
  Fresh plain;  // a 68000 target has no full format
  record_indexed_fixup(plain.a, new_eval_context(plain.a, false), idx.operands()[0], std::nullopt);
  EXPECT_EQ(plain.a.pair_state, kPairIdle);
}

TEST(OperandFixups, Branches) {
  const Parsed back = parse_line(" bra back\n");
  const ExprNode* target = &*back.operands()[0].expr;
  struct Case {
    std::string_view what;
    std::uint8_t cpu;
    BranchFixupRequest request;
    const RelaxRule* rule;
    std::uint32_t rung, floor, ceil, fallback;
    std::uint8_t zero_ok;
  };
  // The first number is the written size (255 none, 1 .w, 2 .l, 3 .s), the second the bytes
  // emitted, which give the rung: 2, 4 and 6 bytes are rungs 0, 1 and 2. An explicit .w or .l is
  // pinned with floor equal to ceil. bra.s to 200 is past the short reach of 127, so four bytes
  // are emitted, yet floor and fallback stay 0 and the short form remains open.
  const std::vector<Case> cases{
      {"bra 10 back, automatic", 0, {255, 2, false, BranchChoice::AutoShort, -10, target}, &kBranch68000, 0, 0, 1, 1, 1},
      {"bra.s 200 ahead, promoted", 0, {3, 4, false, BranchChoice::Sized, 200, target}, &kBranch68000, 1, 0, 1, 0, 1},
      {"bra.l on a 68020", 2, {2, 6, false, BranchChoice::LongForm, 0, target}, &kBranch68020, 2, 2, 2, 2, 1},
      {"bra.w", 0, {1, 4, false, BranchChoice::WordForm, 0, target}, &kBranch68000, 1, 1, 1, 1, 1},
      {"bsr, automatic word forward", 0, {255, 4, true, BranchChoice::AutoWord, 300, target}, &kBranch68000, 1, 0, 1,
       1, 0},
  };
  for (const Case& k : cases) {
    AsmOptions options = testing::fully_optimised();
    options.cpu = k.cpu;
    Fresh f(options);
    define_label(f.a, "back", 0);
    const EvalContext c = new_eval_context(f.a, false);
    record_branch_fixup(f.a, c, k.request);
    ASSERT_EQ(f.a.pair_state, kPairOne) << k.what;
    const Fixup& x = f.a.pending_fixups[0];
    SCOPED_TRACE(k.what);
    expect_rungs(x, *k.rule, k.rung, k.floor, k.ceil, k.fallback);
    // The bra rows expect 1 and the bsr row 0. A short branch cannot hold a displacement of 0,
    // since that byte value marks the word form, so this case needs a flag of its own.
    EXPECT_EQ(x.zero_disp_ok, k.zero_ok);
    EXPECT_EQ(fixup_name(f.a, x.name1), "back");  // a local-section label the table knows
  }
  // A numeric local: bsr.s 1f.
  Fresh n;
  record_branch_fixup(n.a, new_eval_context(n.a, false),
                      {3, 2, true, BranchChoice::Sized, 0, BranchNumericTarget{1, 1, std::nullopt}});
  ASSERT_EQ(n.a.pair_state, kPairOne);
  // ref_kind and local_number carry the reference here, where the cases above used name1.
  EXPECT_EQ(n.a.pending_fixups[0].ref_kind, 1u);
  EXPECT_EQ(n.a.pending_fixups[0].local_number, 1u);
  EXPECT_EQ(n.a.pending_fixups[0].zero_disp_ok, 0);
  // A rule without a form of the emitted size records nothing.
  Fresh w;
  // The same six-byte request got rung 2 from the 68020 rule; the 68000 ladder ends at rung 1.
  record_branch_fixup(w.a, new_eval_context(w.a, false), {2, 6, false, BranchChoice::LongForm, 0, target});
  EXPECT_EQ(w.a.pair_state, kPairIdle);
  // The next instruction, written .s: all rungs 0.
  Fresh z;
  record_next_instruction_fixup(z.a, new_eval_context(z.a, false), 0x10, false, 0, 4);
  expect_rungs(z.a.pending_fixups[0], kBranch68000, 0, 0, 0, 0);
  EXPECT_EQ(z.a.pending_fixups[0].zero_disp_ok, 1);
}

TEST(OperandFixups, TheFinalPassRecordsNothing) {
  const Parsed move = parse_line(" move.l later,d0\n");
  const Parsed diff = parse_line(" tst.w (lab2-lab1)(a0)\n");
  AsmOptions cpu20 = testing::fully_optimised();
  cpu20.cpu = 2;
  Fresh f(cpu20);
  EvalContext c = new_eval_context(f.a, true);
  // A candidate is planted by hand, so the absolute recorder cannot pass merely for want of one;
  // the final pass itself has to stop it.
  c.pcrel_candidates[0] = static_cast<std::int32_t>(move.operands()[0].start);
  record_absolute_fixup(f.a, c, move.operands()[0]);
  record_displacement_fixup(f.a, c, diff.operands()[0], false);
  record_indexed_fixup(f.a, c, diff.operands()[0], std::nullopt);
  record_pcrel_conversion_fixup(f.a, c, move.operands()[0], ExprValue::reloc(SymbolSection{0, 0, 0}, 8));
  record_branch_fixup(f.a, c, {255, 2, false, BranchChoice::AutoShort, 0, &*move.operands()[0].expr});
  record_next_instruction_fixup(f.a, c, 0, false, 0, 0);
  EXPECT_EQ(f.a.pair_state, kPairIdle);
  EXPECT_TRUE(f.a.fixup_names.empty());
}

TEST(OperandFixups, TermNames) {
  const SymbolTerm global{SymbolTerm::Kind::Global, 1, "g"};
  const SymbolTerm local{SymbolTerm::Kind::Local, -1, "Lx"};
  const SymbolTerm here{SymbolTerm::Kind::Location, 1, ""};
  // A term gives its name when its sign equals the one asked for. A local name gets its scope, a
  // space and a dot in front, which keeps the same .Lx under two scopes apart; true as the last
  // argument drops the scope. A location term has no name even when the sign matches.
  EXPECT_EQ(signed_term_name(global, 1, "main", false), "g");
  EXPECT_EQ(signed_term_name(global, -1, "main", false), std::nullopt);
  EXPECT_EQ(signed_term_name(local, -1, "main", false), "main .Lx");
  EXPECT_EQ(signed_term_name(local, -1, "main", true), ".Lx");
  EXPECT_EQ(signed_term_name(here, 1, "main", false), std::nullopt);
  EXPECT_EQ(qualify_scoped_name(0x80, "main", "Lx"), ".Lx");
  EXPECT_EQ(qualify_scoped_name(0, "main", "loop"), "main .loop");
}

}  // namespace
}  // namespace vq::assembler
