/*
 * Checks how the evaluation context is built from the assembler's state and options, and how the
 * effective address check uses it. Source lines are parsed into operands, new_eval_context takes a
 * view of the assembler, and check_ea_mode turns an operand plus a mask of allowed modes into a
 * mode/register field. The check also writes to the context, in the slots for PC-relative
 * conversions and candidates, and to the diagnostic sink, so the tests look at all three results.
 * Labels and emitted bytes must be in place before the context is built, because reach is measured
 * from the current location.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/setstr.hpp"
#include "assembler_fixture.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using testing::Parsed;
using testing::define_label;
using testing::parse_line;

using D = AsmDialect;
using Cat = DiagnosticCategory;
namespace ea = vq::m68k::ea;

DiagnosticSink quiet_sink() { return new_diagnostic_sink(kDefaultDiagnosticLevels); }

// Walks one assembler through conditions, alignment and the OFFSET counter, then builds further
// assemblers whose options or sections change the record that new_eval_context returns.
TEST(EvaluationContext, ConditionsAlignmentOperandsAndTheBuiltRecord) {
  Fresh f;
  // The name is never defined in this assembler. IfEq and IfNe are both expected to be false for
  // it, in either pass, so an unknown value is not quietly taken as zero, which would make IfEq
  // true.
  const Parsed undefined = parse_line(" dc.l nothing\n");
  const ExprNode& name = std::get<ExprListPayload>(undefined.statements[0].payload).values.at(0);
  for (const ConditionKind kind : {ConditionKind::IfEq, ConditionKind::IfNe, ConditionKind::IfGt, ConditionKind::IfLe}) {
    Condition c;
    c.kind = kind;
    // The condition gets its own copy of the node, so the parsed tree stays whole for the next
    // kind in the loop.
    c.value = clone_expr_node(name);
    EXPECT_FALSE(eval_if_condition(f.a, c, false)) << static_cast<int>(kind);
    EXPECT_FALSE(eval_if_condition(f.a, c, true)) << static_cast<int>(kind);
  }
  struct Align {
    std::int64_t value;
    std::uint32_t result;
  };
  // Values that cannot be used fall back to 1, which aligns nothing. That covers negatives, zero
  // and 0x100000000, whose low 32 bits would be 0 if it were merely cut down to the result type.
  for (const Align al : {Align{-4, 1}, Align{0, 1}, Align{1, 1}, Align{2, 2}, Align{16, 16}, Align{0x100000000, 1}}) {
    EXPECT_EQ(eval_alignment_operand(f.a, ExprNode::int_literal(al.value, 0, 1), false), al.result) << al.value;
  }
  define_label(f.a, "here", 4);
  // The label stands at 4, yet the result is 1 and not 4: a label's address does not count as an
  // alignment, even in the final pass.
  EXPECT_EQ(eval_alignment_operand(f.a, ExprNode::named(ExprKind::GlobalName, "here", 0, 4), true), 1u);
  Condition defined;
  defined.kind = ConditionKind::IfDef;
  defined.name = "here";
  EXPECT_TRUE(eval_if_condition(f.a, defined, false));
  defined.kind = ConditionKind::IfNotDef;
  EXPECT_FALSE(eval_if_condition(f.a, defined, false));
  Condition blank;
  blank.kind = ConditionKind::IfB;
  // Two spaces are still blank, so IfB holds for more than the empty string, and IfNb gives the
  // opposite answer for the same text.
  blank.first = "  ";
  EXPECT_TRUE(eval_if_condition(f.a, blank, false));
  blank.kind = ConditionKind::IfNb;
  EXPECT_FALSE(eval_if_condition(f.a, blank, false));
  Condition same;
  same.kind = ConditionKind::IfC;
  same.first = "abc";
  same.second = "abc";
  EXPECT_TRUE(eval_if_condition(f.a, same, false));
  same.second = "ABC";  // byte for byte
  EXPECT_FALSE(eval_if_condition(f.a, same, false));

  // The OFFSET counter while a block runs, and after it.
  f.a.offset_block = {true, 0};
  // With the block active, the 12 reserved bytes are counted by the OFFSET counter. Its value then
  // has to outlive the block, since later expressions can still read it.
  EXPECT_TRUE(reserve_space(f.a, 12));
  EXPECT_EQ(new_eval_context(f.a, false).offset_value, 12u);
  f.a.offset_block.active = false;
  EXPECT_EQ(new_eval_context(f.a, false).offset_value, 12u);

  // Without a named section the id is the kind plus one, so kinds 0, 1 and 2 give 1, 2 and 3. A
  // named section overrides the kind: index 3 gives 7 although the kind is 1, which alone would
  // give 2.
  struct Code {
    std::uint8_t kind;
    std::optional<std::uint64_t> named;
    std::uint16_t code;
  };
  for (const Code c : {Code{0, std::nullopt, 1}, Code{1, std::nullopt, 2}, Code{2, std::nullopt, 3},
                       Code{1, 3, 7}}) {
    Fresh g;
    g.a.current_kind = c.kind;
    if (c.named) {
      // The selector is an index into this list, so the list must reach it: index 3 needs four
      // entries.
      g.a.named_sections.resize(*c.named + 1);
      g.a.current_section = SectionSelector::named(*c.named);
    }
    EXPECT_EQ(new_eval_context(g.a, false).section_id, c.code);
  }

  AsmOptions options = testing::fully_optimised();
  options.dialect = D::Rmac;
  options.cpu = 2;
  options.pic = true;
  options.eval_flag_b9 = true;
  options.shadow_image_relative = true;
  // The options are complete before the assembler is built from them. Each of the later option
  // sets gets an assembler of its own as well, so no feature bit can leak from one dialect to the
  // next.
  Fresh r(options);
  const EvalContext early = new_eval_context(r.a, false);
  EXPECT_EQ(early.features, eval_feature::kPic | eval_feature::kFullExtension | eval_feature::kOptimisticBranches |
                                eval_feature::kMadmacTruth | eval_feature::kPcRelRelocs);
  EXPECT_TRUE(early.true_is_one);
  // The shadow option is on for both contexts, so here it is the final-pass argument alone that
  // switches the shadow values on.
  EXPECT_FALSE(early.use_shadow_values);
  EXPECT_EQ(early.opt_flags, 0x73FEFu);
  // A slot holding -1 is empty. Zero could not serve as the mark, because an operand may start at
  // offset 0.
  EXPECT_EQ(early.pcrel_converted, (std::array<std::int32_t, 2>{-1, -1}));
  EXPECT_TRUE(new_eval_context(r.a, true).use_shadow_values);
  // Only the low five feature bits are compared. With the third argument set, the optimistic
  // branch bit is the one left of them, although the same options gave more bits above.
  EXPECT_EQ(new_eval_context(r.a, false, true).features & 0x1F, eval_feature::kOptimisticBranches);
  AsmOptions gas = testing::fully_optimised();
  gas.dialect = D::Gas;
  Fresh g(gas);
  // The mask picks out the two bits of interest, and comparing with both demands that both are
  // set. Other features of the dialect may change without breaking this.
  EXPECT_EQ(new_eval_context(g.a, false).features & (eval_feature::kGas | eval_feature::kDottedL),
            eval_feature::kGas | eval_feature::kDottedL);
  AsmOptions devpac = testing::fully_optimised();
  devpac.dialect = D::Devpac2;
  Fresh dv(devpac);
  EXPECT_NE(new_eval_context(dv.a, false).features & eval_feature::kDevpac, 0);
}

TEST(EvaluationContext, StringOperands) {
  AsmOptions on = testing::fully_optimised();
  on.setstr_substitution = true;
  Fresh f(on);
  f.a.symbols.setstr = new_setstr_state();
  {
    // The inner block ends the guard's life before any operand is resolved, so the string tables
    // are not held locked during the lookups below.
    SetstrGuard guard = lock_setstr_state(*f.a.symbols.setstr);
    set_string_var(guard.tables(), "name", false, "", StringValue::from_bytes("value"));
  }
  f.a.current_source_text = " ifc [ name ],'x'";
  // Spaces inside the brackets do not belong to the name. An unknown name keeps its brackets, and
  // a name without brackets is left alone even though a variable of that name exists.
  EXPECT_EQ(resolve_string_operand(f.a, "[ name ]"), "value");
  EXPECT_EQ(resolve_string_operand(f.a, "[other]"), "[other]");
  EXPECT_EQ(resolve_string_operand(f.a, "name"), "name");
  Condition c;
  c.kind = ConditionKind::IfC;
  c.first = "[name]";
  c.second = "value";
  // The comparison sees the substituted text, so "[name]" equals "value". With the option off
  // further down, the same condition compares the raw brackets and fails.
  EXPECT_TRUE(eval_if_condition(f.a, c, false));
  f.a.options.setstr_substitution = false;
  EXPECT_EQ(resolve_string_operand(f.a, "[ name ]"), "[ name ]");
  EXPECT_FALSE(eval_if_condition(f.a, c, false));
}

TEST(EvaluationContext, DefinitionValuesCaptureWhatTheyDependOn) {
  Fresh f;
  define_label(f.a, "start", 8);
  // Four bytes move the location on to 4, the value the capture is expected to report.
  emit_long(f.a, 0);
  tape_push_marker(f.a.tape, SectionDest::text(), 0, false);
  const Parsed p = parse_line(" dc.l start+4\n");
  const ExprNode& e = std::get<ExprListPayload>(p.statements[0].payload).values.at(0);

  // The third argument marks the final pass and the fourth asks for a capture. The calls below
  // vary one at a time: in the final pass no names are recorded, and with the fourth argument
  // false the pool stays empty.
  const DefinitionValue first = eval_definition_value(f.a, e, false, true);
  EXPECT_TRUE(f.a.event_log_on);
  EXPECT_EQ(first.marker, 0u);
  EXPECT_EQ(first.capture.referenced_names, (std::vector<std::string>{"start"}));
  EXPECT_EQ(first.capture.location, 4u);
  EXPECT_EQ(first.capture.item_count, 0u);
  EXPECT_EQ(first.capture.pool_length, 1u);  // one zero byte appended as its stamp
  ASSERT_EQ(first.capture.string_dependencies.size(), 0u);  // no string-variable state shared yet

  const DefinitionValue final_pass = eval_definition_value(f.a, e, true, true);
  EXPECT_FALSE(final_pass.marker);
  EXPECT_TRUE(final_pass.capture.referenced_names.empty());
  const DefinitionValue constant = eval_definition_value(f.a, ExprNode::int_literal(9, 0, 1), false, true);
  EXPECT_EQ(constant.value, 9);
  EXPECT_FALSE(constant.marker);  // nothing to track
  EXPECT_EQ(eval_definition_value(f.a, e, false, false).capture.pool_length, 0u);

  // String variables and defined-symbol queries become dependencies.
  f.a.symbols.setstr = new_setstr_state();
  {
    SetstrGuard guard = lock_setstr_state(*f.a.symbols.setstr);
    // The variable shares its name with the label in the expression. Collecting dependencies looks
    // each referenced name up among the string variables too, so one dependency with a value is
    // found for "start".
    set_string_var(guard.tables(), "start", false, "", StringValue::from_bytes("s"));
  }
  ReplayCapture capture;
  collect_definition_dependencies(f.a, e, capture);
  ASSERT_EQ(capture.string_dependencies.size(), 1u);
  EXPECT_EQ(capture.string_dependencies[0].kind, 0);
  ASSERT_TRUE(capture.string_dependencies[0].value);
}

// The context is kept next to the field and the records because the check reports conversions and
// candidates only through it.
struct EaRun {
  EaField field;
  std::vector<AsmDiagnostic> records;
  EvalContext context;
};

// Each call makes a new sink and a new context, so records and slots never pile up between calls.
// The check runs before the result is put together, so the returned context is the one it has
// already changed.
EaRun check(Assembler& a, const AsmOperand& o, EaModeMask allowed, bool final_pass = false) {
  DiagnosticSink sink = quiet_sink();
  EvalContext c = new_eval_context(a, final_pass);
  const EaField field = check_ea_mode(o, allowed, c, sink, "t.s");
  return {field, sink.records, c};
}

TEST(EffectiveAddressChecks, AbsoluteAddressesAgreeWithGnuAs) {
  // The destination field of MOVE.L d0,$1234 and of the .l form, as GNU as
  // writes them.
  const auto gas = testing::assemble_with_gas("\tmove.l %d0,0x1234\n\tmove.l %d0,0x1234:l\n");
  VQ_REQUIRE_GAS(gas);
  ASSERT_TRUE(gas.accepted);
  // The fields below read bytes 0, 1, 4 and 5, so eight bytes are enough. Byte 0 being 0x21 also
  // shows that the first instruction is the four-byte short form. The long form starts with 0x23
  // and would push the second instruction to offset 6.
  ASSERT_GE(gas.text.size(), 8u);
  EXPECT_EQ(gas.text[0], 0x21);  // 21C0 1234
  // MOVE stores its destination with the register in bits 11 to 9 above the mode in bits 8 to 6,
  // the reverse of a source field. 0x21C0 gives mode 7, register 0, and 0x23C0 gives mode 7,
  // register 1.
  const auto dest_field = [](std::uint16_t word) {
    return EaField{static_cast<std::uint8_t>((word >> 6) & 7), static_cast<std::uint8_t>((word >> 9) & 7)};
  };
  const EaField short_form = dest_field(static_cast<std::uint16_t>(gas.text[0] << 8 | gas.text[1]));
  const EaField long_form = dest_field(static_cast<std::uint16_t>(gas.text[4] << 8 | gas.text[5]));

  Fresh f;
  const Parsed plain = parse_line(" move.l d0,$1234\n");
  const Parsed sized = parse_line(" move.l d0,$1234.l\n");
  EXPECT_EQ(check(f.a, plain.operands()[1], ea::kDataAlterable).field, short_form);
  EXPECT_EQ(check(f.a, sized.operands()[1], ea::kDataAlterable).field, long_form);
  EXPECT_EQ(short_form, (EaField{7, 0}));
  EXPECT_EQ(long_form, (EaField{7, 1}));
  // Without the optimisation bit the unsized address stays long.
  DiagnosticSink sink = quiet_sink();
  EvalContext c = new_eval_context(f.a, false);
  c.opt_flags &= ~opt_flag::kAbsShort;
  EXPECT_EQ(check_ea_mode(plain.operands()[1], ea::kDataAlterable, c, sink, "t.s"), (EaField{7, 1}));
}

TEST(EffectiveAddressChecks, LabelsInReachBecomePcRelative) {
  Fresh f;
  emit_long(f.a, 0);  // the instruction at 4
  define_label(f.a, "ahead", 24);
  // The distance is taken from 6, the instruction at 4 plus its operation word. "ahead" is 18
  // bytes away, while "far" is 0x9000 - 6 = 36858, beyond the 32767 a signed word can hold.
  define_label(f.a, "far", 0x9000);
  const Parsed near_line = parse_line(" lea ahead,a0\n");
  const Parsed far_line = parse_line(" lea far,a0\n");
  const AsmOperand& near_op = near_line.operands()[0];

  EaRun r = check(f.a, near_op, ea::kControl);
  EXPECT_EQ(r.field, (EaField{7, 2}));
  // The slot holds the operand's start in the source, which tells later code which operand was
  // converted.
  EXPECT_EQ(r.context.pcrel_converted[0], static_cast<std::int32_t>(near_op.start));
  EXPECT_EQ(r.context.pcrel_converted[1], -1);
  EXPECT_EQ(r.context.pcrel_candidates[0], -1);  // converted, so no candidate as well
  EXPECT_TRUE(r.records.empty());

  // Out of reach: (xxx).L and a relaxation candidate, outside the final pass.
  r = check(f.a, far_line.operands()[0], ea::kControl);
  EXPECT_EQ(r.field, (EaField{7, 1}));
  EXPECT_EQ(r.context.pcrel_converted[0], -1);
  EXPECT_EQ(r.context.pcrel_candidates[0], static_cast<std::int32_t>(far_line.operands()[0].start));
  EXPECT_EQ(check(f.a, far_line.operands()[0], ea::kControl, true).context.pcrel_candidates[0], -1);
  // A position without (d16,PC) keeps the long form.
  EXPECT_EQ(check(f.a, near_op, ea::kDataAlterable).field, (EaField{7, 1}));

  AsmOptions raw = testing::fully_optimised();
  // The same label at the same distance stays long in raw output, and it is not noted as a
  // candidate either.
  raw.output_kind = AsmOutputKind::Raw;
  Fresh g(raw);
  emit_long(g.a, 0);
  define_label(g.a, "ahead", 24);
  const EaRun flat = check(g.a, near_op, ea::kControl);
  EXPECT_EQ(flat.field, (EaField{7, 1}));
  EXPECT_EQ(flat.context.pcrel_candidates[0], -1);

  // Both slots taken: a third operand is not recorded.
  DiagnosticSink sink = quiet_sink();
  EvalContext c = new_eval_context(f.a, false);
  c.pcrel_converted = {5, 6};
  // The conversion does not depend on a free slot. The field is still (d16,PC), and the two
  // occupied slots keep their values.
  EXPECT_EQ(check_ea_mode(near_op, ea::kControl, c, sink, "t.s"), (EaField{7, 2}));
  EXPECT_EQ(c.pcrel_converted, (std::array<std::int32_t, 2>{5, 6}));

  // The reach is measured from the word after the operation word.
  struct Reach {
    std::uint32_t target;
    bool in;
  };
  // The base is high enough that the farthest target backwards, 65538 - 32769 = 32769, is still a
  // valid unsigned address.
  constexpr std::uint32_t kAt = 0x10000;
  for (const Reach re : {Reach{kAt + 2 + 32767, true}, Reach{kAt + 2 + 32768, false}, Reach{kAt + 2 - 32768, true},
                         Reach{kAt + 2 - 32769, false}}) {
    Fresh h;
    EXPECT_TRUE(reserve_space(h.a, kAt));
    define_label(h.a, "t", re.target);
    const EvalContext hc = new_eval_context(h.a, false);
    EXPECT_EQ(pc_relative_in_reach(ExprNode::named(ExprKind::GlobalName, "t", 0, 1), ea::kControl, hc), re.in)
        << re.target;
  }
}

TEST(EffectiveAddressChecks, DisplacementsAndTheirPromotion) {
  struct Case {
    std::string_view line;
    std::uint8_t cpu;
    EaField field;
  };
  // A zero displacement drops to plain (An), mode 2. $12345 needs the full extension format, mode
  // 6, which is chosen for cpu 2 but not under a .w hint or for cpu 0. There the field stays mode
  // 5 and the check is silent. A .l hint asks for mode 6 even for the small value 8.
  for (const Case c : {Case{" tst.w 0(a0)\n", 0, {2, 0}}, Case{" tst.w 2(a0)\n", 0, {5, 0}},
                       Case{" tst.w $12345(a3)\n", 2, {6, 3}}, Case{" tst.w ($12345.w,a3)\n", 2, {5, 3}},
                       Case{" tst.w $12345(a3)\n", 0, {5, 3}}, Case{" tst.w (8.l,a1)\n", 3, {6, 1}},
                       Case{" tst.w 8(a1)\n", 3, {5, 1}}}) {
    AsmOptions options = testing::fully_optimised();
    options.cpu = c.cpu;
    Fresh f(options);
    const Parsed p = parse_line(std::string(c.line));
    const EaRun r = check(f.a, p.operands()[0], ea::kDataAlterable);
    EXPECT_EQ(r.field, c.field) << c.line;
    EXPECT_TRUE(r.records.empty()) << c.line;
  }
}

TEST(EffectiveAddressChecks, RefusedModesAndOperandsThatAreNoAddress) {
  Fresh f;
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  // Both categories are set explicitly, so the loop does not lean on their default levels.
  levels[static_cast<std::size_t>(Cat::EaMode)] = 2;
  levels[static_cast<std::size_t>(Cat::IllegalEa)] = 2;
  struct Case {
    std::string_view line;
    std::string_view name;
    Cat category;
    EaField field;
  };
  // A refusal does not spoil the result: the field still describes the mode that was written, such
  // as {7, 4} for an immediate. The immediate is reported under a different category from the
  // register modes, so the two can be set to different levels.
  for (const Case c : {Case{" jmp d0\n", "Dn", Cat::IllegalEa, {0, 0}}, Case{" jmp #4\n", "#imm", Cat::EaMode, {7, 4}},
                       Case{" jmp a2\n", "An", Cat::IllegalEa, {1, 2}}, Case{" jmp sp\n", "SP", Cat::IllegalEa, {1, 7}},
                       Case{" jmp (a1)+\n", "(An)+", Cat::IllegalEa, {3, 1}},
                       Case{" jmp -(a1)\n", "-(An)", Cat::IllegalEa, {4, 1}}}) {
    const Parsed p = parse_line(std::string(c.line));
    DiagnosticSink sink = new_diagnostic_sink(levels);
    EvalContext ctx = new_eval_context(f.a, false);
    EXPECT_EQ(check_ea_mode(p.operands()[0], ea::kControl, ctx, sink, "t.s"), c.field) << c.line;
    ASSERT_EQ(sink.records.size(), 1u) << c.line;
    EXPECT_EQ(sink.records[0].message, fmt::format("EA mode '{}' not allowed here", c.name));
    EXPECT_EQ(sink.records[0].category, c.category) << c.line;
    EXPECT_EQ(sink.records[0].start, p.operands()[0].start);
  }
  // At the default levels ea-mode is a warning.
  const Parsed imm = parse_line(" jmp #4\n");
  const EaRun warned = check(f.a, imm.operands()[0], ea::kControl);
  ASSERT_EQ(warned.records.size(), 1u);
  EXPECT_EQ(warned.records[0].severity, Severity::Warning);

  // Memory-indirect forms are held to the mask like the other indexed ones.
  AsmOptions cpu20 = testing::fully_optimised();
  cpu20.cpu = 2;
  Fresh g(cpu20);
  const Parsed indirect = parse_line(" jmp ([4,a2],d0.w,8)\n");
  EXPECT_EQ(check(g.a, indirect.operands()[0], ea::kControl).field, (EaField{6, 2}));
  EXPECT_TRUE(check(g.a, indirect.operands()[0], ea::kControl).records.empty());
  DiagnosticSink refused = new_diagnostic_sink(levels);
  EvalContext gc = new_eval_context(g.a, false);
  // Only the record matters here. Taking the index bit out of the mask is enough to refuse the
  // operand that kControl has just accepted.
  check_ea_mode(indirect.operands()[0], ea::kDataAlterable & ~ea::kIndex, gc, refused, "t.s");
  EXPECT_EQ(refused.records.size(), 1u);

  // A register pair is refused only in the final pass, whatever the level.
  AsmOperand pair = AsmOperand::of(OperandKind::DataRegPair, 3, 8);
  EXPECT_TRUE(check(f.a, pair, ea::kValid, false).records.empty());
  const EaRun last = check(f.a, pair, ea::kValid, true);
  ASSERT_EQ(last.records.size(), 1u);
  EXPECT_EQ(last.records[0].message, "register pairs are not valid effective addresses");
  EXPECT_EQ(last.records[0].severity, Severity::Error);
  EXPECT_EQ(last.field, (EaField{0, 0}));
  // Unlike the pair, a MAC shift is reported outside the final pass too.
  const EaRun shift = check(f.a, AsmOperand::of(OperandKind::MacShift, 0, 2), ea::kValid, false);
  ASSERT_EQ(shift.records.size(), 1u);
  EXPECT_EQ(shift.records[0].category, Cat::OperandError);
  EXPECT_EQ(check(f.a, AsmOperand::of(OperandKind::RegList, 0, 2), ea::kControl).field, (EaField{4, 0}));
}

}  // namespace
}  // namespace vq::assembler
