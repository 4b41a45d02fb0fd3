/*
 * Takes single DSP56000 source lines through parsing, lowering and encoding, and checks the
 * records, the final words and the exact error texts. statement() parses one line, Resolved
 * supplies the symbols and the short-address setting, and encoded() joins the two into one string
 * that holds either hex words or a message, so one table can cover success and failure. Tests that
 * look at a record call dsp_lower_instruction directly, and the address and range helpers are fed
 * expressions. The last test compares a list of one-word instructions with the output of a56.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "vq/dsp_asm/ir.hpp"
#include "vq/dsp_dis/readers.hpp"
#include "oracle_support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::dsp_asm {
namespace {

using Code = dsp56k::DspReg;
using dsp56k::DspRegRef;

// One instruction statement parsed from `text`.
DspStmtInstruction statement(std::string_view text) {
  // Texts start with a blank, because a word in column one would be read as a label and not as the
  // mnemonic.
  DspDiagnosticSink sink;
  auto statements = dsp_parse_source(text, "l.asm", sink);
  EXPECT_EQ(sink.error_count, 0u) << text;
  EXPECT_EQ(statements.size(), 1u) << text;
  // The ASSERT macros cannot be used in a function that returns a value, so the size is tested
  // again here to keep front() off an empty list.
  if (statements.size() != 1) return {};
  auto* ins = std::get_if<DspStmtInstruction>(&statements.front().kind);
  EXPECT_NE(ins, nullptr) << text;
  return ins ? std::move(*ins) : DspStmtInstruction{};
}

// Symbols and address setting for one lowering. With short_ok set, an unforced absolute address
// may take the short form.
struct Resolved {
  DspSymbolTable symbols;
  bool short_ok = true;
  DspPassResolver resolver() const { return DspPassResolver(symbols, std::nullopt, 0x40, short_ok); }
};

// The resolver's short_ok and the last argument are opposites of one setting, so both are derived
// from r. Words are printed as six hex digits with a blank between them: 1 and 2 would give
// "000001 000002".
std::string encoded(std::string_view text, const Resolved& r = {}) {
  const auto words = dsp_lower_and_encode(statement(text), r.resolver(), !r.short_ok);
  if (!words) return fmt_dsp_lower_error(words.error());
  std::string out;
  for (std::uint32_t w : *words) out += fmt::format("{}{:06X}", out.empty() ? "" : " ", w);
  return out;
}

// Drops the register number, which is enough for X0 or A. Numbered registers share one code, so R0
// and R1 must be compared as whole DspRegRef values.
Code code(DspRegRef r) { return r.code; }

TEST(DspLowering, DataAluRecords) {
  const Resolved r;
  const auto add = dsp_lower_instruction(statement(" add x0,a"), r.resolver(), false);
  ASSERT_TRUE(add);
  EXPECT_EQ(add->kind, DspIrKind::Parallel);
  ASSERT_TRUE(add->alu);
  EXPECT_EQ(add->alu->op, dsp56k::DspAluOp::Add);
  EXPECT_EQ(code(*add->alu->src1), Code::X0);
  // The destination of an add is also its second operand, so src2 stays empty; the product below
  // fills both sources.
  EXPECT_FALSE(add->alu->src2);
  EXPECT_EQ(code(*add->alu->dst), Code::A);

  const auto mpy = dsp_lower_instruction(statement(" mpy -x0,y0,b"), r.resolver(), false);
  ASSERT_TRUE(mpy);
  // The minus sign becomes a flag beside the operands; src1 and src2 remain plain registers.
  EXPECT_TRUE(mpy->alu->negate);
  EXPECT_EQ(code(*mpy->alu->src2), Code::Y0);

  const auto clr = dsp_lower_instruction(statement(" clr a"), r.resolver(), false);
  ASSERT_TRUE(clr);
  EXPECT_FALSE(clr->alu->src1);
  EXPECT_EQ(code(*clr->alu->dst), Code::A);

  const auto and_a1 = dsp_lower_instruction(statement(" and x0,a1"), r.resolver(), false);
  ASSERT_TRUE(and_a1);
  // A1 as the destination of a logical operation is lowered to the whole accumulator A, so the
  // record does not keep which of the two was written.
  EXPECT_EQ(code(*and_a1->alu->dst), Code::A);

  const auto andi = dsp_lower_instruction(statement(" and #$fe,mr"), r.resolver(), false);
  ASSERT_TRUE(andi);
  // An AND with an immediate and a control register changes kind: it has no alu part and its
  // operands sit in the control variant.
  EXPECT_EQ(andi->kind, DspIrKind::Andi);
  EXPECT_FALSE(andi->alu);
  EXPECT_EQ(std::get<DspIrImmediateControl>(andi->control), (DspIrImmediateControl{0xFE, 0}));

  const auto tne = dsp_lower_instruction(statement(" tne x0,a r0,r1"), r.resolver(), false);
  ASSERT_TRUE(tne);
  const auto& t = std::get<DspIrTransfer>(tne->control);
  EXPECT_EQ(t.condition, DspCondition::NE);
  EXPECT_EQ(code(t.source), Code::X0);
  EXPECT_EQ(code(t.destination), Code::A);
  // Both address registers have the code Rn, so the comparison must include the number to tell
  // source from destination.
  EXPECT_EQ(*t.source2, (DspRegRef{Code::Rn, 0}));
  EXPECT_EQ(*t.destination2, (DspRegRef{Code::Rn, 1}));
}

// Words checked against a56 and the encoder's formulas, and every message.
TEST(DspLowering, WordsAndMessages) {
  Resolved r;
  r.symbols["known"] = {0x12, DspAsmSpace::None};
  struct Case {
    std::string_view text;
    std::string_view result;
  };
  // In 200040 the upper 16 bits say that there is no parallel move and the low byte 40 is the add;
  // with x:(r0)+,x0 beside it the word is 44D840, the same low byte under a move. 2000DC differs
  // from 2000D0 by 8 for accumulator B and 4 for the minus sign. Immediates are cut to 32 bits
  // before the range check, so $1000000FF passes as $FF while $100 is refused. An unresolved
  // expression is reported by its leftmost symbol that is missing, and 1/0 has none to name.
  const Case cases[] = {
      {" add x0,a", "200040"},
      {" mpy -x0,y0,b", "2000DC"},
      {" mpy y0,x0,a", "2000D0"},
      {" mpy x0,y0,a", "2000D0"},
      {" mac x1,y1,b", "2000FA"},
      {" tfr x0,a", "200041"},
      {" tst b", "20000B"},
      {" asl a", "200032"},
      {" rnd b", "200019"},
      {" not a", "200017"},
      {" rol a", "200037"},
      {" cmpm y1,a", "200077"},
      {" addl b,a", "200012"},
      {" sbc x,b", "20002D"},
      {" eor x0,b", "20004B"},
      {" and #$fe,mr", "00FEB8"},
      {" andi #$fe,omr", "00FEBA"},
      {" ori #3,ccr", "0003F9"},
      {" or #known,CCR", "0012F9"},
      {" tne x0,a r0,r1", "032041"},
      {" div x0,a", "018040"},
      {" norm r0,a", "01D815"},
      {" illegal", "000005"},
      {" nop", "000000"},
      {" rts", "00000C"},
      {" and #1,a", "bad operands: expected a register"},
      {" add x0,y0,a,b", "bad operands: wrong operand count for Add"},
      {" mpyr", "bad operands: mpyr requires operands"},
      {" foo x0", "unknown mnemonic 'foo'"},
      {" add r0,a", "encode error: encoding not yet implemented"},
      {" add x0,q", "bad operands: expected a register operand"},
      {" add #1,x:(r0)", "bad operands: expected a register"},
      {" andi #label+other,mr", "unresolved symbol 'label'"},
      {" andi #1+other,mr", "unresolved symbol 'other'"},
      {" andi #1/0,mr", "unresolved symbol ''"},
      {" andi #$100,mr", "bad operands: immediate out of range: $100 exceeds $FF"},
      {" andi #$1000000FF,mr", "00FFB8"},
      {" andi #1,sr", "bad operands: expected a control register (MR/CCR/OMR)"},
      {" andi #1", "bad operands: andi takes two operands"},
      {" andi #1,mr x0,a", "bad operands: andi does not take whitespace-separated operand groups"},
      {" nop x0", "bad operands: nop takes no operands"},
      {" tne x0,a r0", "bad operands: tne takes two operands"},
      {" tne", "bad operands: tne takes src,dst"},
      {" tne x0,a r0,r1 r2,r3", "bad operands: tne takes `src,dst` and an optional `Rs,Rd`"},
      {" tgt y1,b", "027078"},
      {" tgt r1,b", "encode error: invalid operand for instruction"},
      {" add x0,a x:(r0)+,x0", "44D840"},
  };
  for (const Case& c : cases) EXPECT_EQ(encoded(c.text, r), c.result) << c.text;
}

// The product of two registers exists in one source order only; the other
// order reaches the same word through the retry.
TEST(DspLowering, SwapRetry) {
  const Resolved r;
  // Goes from the record straight to the encoder, past dsp_lower_and_encode, so that one source
  // order is seen without the retry.
  const auto direct = [&](std::string_view text) {
    const auto ir = dsp_lower_instruction(statement(text), r.resolver(), false);
    EXPECT_TRUE(ir) << text;
    const auto record = dsp_ir_to_instruction(*ir);
    EXPECT_TRUE(record) << text;
    return dsp56k::encode_dsp_instruction(*record).has_value();
  };
  // Demands that exactly one of the two orders encodes, without fixing which; the table of words
  // above could not show this, since both orders succeed there.
  EXPECT_NE(direct(" mpy y0,x0,a"), direct(" mpy x0,y0,a"));
  EXPECT_NE(direct(" macr y1,x0,b"), direct(" macr x0,y1,b"));
  EXPECT_EQ(encoded(" mpy y0,x0,a"), "2000D0");
  EXPECT_EQ(encoded(" mpy x0,y0,a"), "2000D0");
  // Only the four products are retried; the error of the first attempt is
  // the one kept.
  EXPECT_EQ(encoded(" mpy a,x0,a"), "encode error: encoding not yet implemented");
  EXPECT_EQ(encoded(" add y0,x0,a"), "encode error: encoding not yet implemented");
}

TEST(DspLowering, EffectiveAddressesAndRanges) {
  struct Case {
    std::string_view operand;
    bool short_ok;
    DspIrEaMode mode;
    std::uint32_t address;
  };
  // $3F is the largest address of the six-bit short form, so $40 goes long by itself. A force sign
  // wins over both the setting and the size: <$40 stays short here, as this step does not check
  // the short range. 4294967296+5 is cut to its low 32 bits, giving 5, and then counts as short.
  const Case cases[] = {
      {"x:$3f", true, DspIrEaMode::AbsShort, 0x3F},  {"x:$40", true, DspIrEaMode::AbsLong, 0x40},
      {"x:$3f", false, DspIrEaMode::AbsLong, 0x3F},  {"x:$40", false, DspIrEaMode::AbsLong, 0x40},
      {"x:<$40", true, DspIrEaMode::AbsShort, 0x40}, {"x:<$40", false, DspIrEaMode::AbsShort, 0x40},
      {"x:>$10", true, DspIrEaMode::AbsLong, 0x10},  {"x:>$10", false, DspIrEaMode::AbsLong, 0x10},
      {"x:4294967296+5", true, DspIrEaMode::AbsShort, 5},
      {"x:(r3)-", true, DspIrEaMode::PostDec, 0},
  };
  for (const Case& c : cases) {
    // The parser accepts an unknown mnemonic, which is refused in lowering, so "op" serves as a
    // mere carrier for the operand.
    const auto ins = statement(fmt::format(" op {}", c.operand));
    const auto& memory = std::get<DspOperandMemory>(ins.groups.at(0).at(0));
    Resolved r;
    r.short_ok = c.short_ok;
    const auto ea = lower_effective_address(memory.target, memory.force, r.resolver());
    ASSERT_TRUE(ea) << c.operand;
    EXPECT_EQ(ea->mode, c.mode) << c.operand << " " << c.short_ok;
    EXPECT_EQ(ea->address, c.address) << c.operand;
  }
  const Resolved r;
  const auto wide = lower_effective_address(DspExpr::num(0x10000), DspForce::None, r.resolver());
  ASSERT_FALSE(wide);
  EXPECT_EQ(fmt_dsp_lower_error(wide.error()), "bad operands: address out of range: $10000 exceeds $FFFF");
  // 16777216 is 2^24, the first value that does not fit. This message prints the value in decimal,
  // the address message above in hex.
  const auto imm = lower_immediate24(DspExpr::num(16777216), "immediate", r.resolver());
  ASSERT_FALSE(imm);
  EXPECT_EQ(fmt_dsp_lower_error(imm.error()), "bad operands: immediate out of range: 16777216 does not fit $FFFFFF");
  // Negative immediates are stored as 24-bit two's complement, so -1 becomes $FFFFFF. The lowest
  // one accepted is -$800000, stored as $800000; one less is an error.
  EXPECT_EQ(lower_immediate24(DspExpr::num(-1), "immediate", r.resolver()), 0xFFFFFFu);
  EXPECT_EQ(lower_immediate24(DspExpr::num(-0x800000), "immediate", r.resolver()), 0x800000u);
  EXPECT_FALSE(lower_immediate24(DspExpr::num(-0x800001), "immediate", r.resolver()));
  // Both numbers are reported in hex: 24 as $18 and the limit 23 as $17.
  const auto bit = check_range(24, 23, "bit number");
  ASSERT_FALSE(bit);
  EXPECT_EQ(fmt_dsp_lower_error(bit.error()), "bad operands: bit number out of range: $18 exceeds $17");
  EXPECT_EQ(check_short_address(0x3F), 0x3Fu);
  // The low 32 bits are taken before the range check: -2^32 + 7 leaves 7.
  EXPECT_EQ(check_address(-0x100000000 + 7), 7u);
}

TEST(DspLowering, ErrorCodes) {
  using E = dsp56k::DspEncodeError;
  // For NotAvailable the code depends on the model, 0 for DSP56000 and 3 for DSP56004, and the
  // other kinds follow with 4 and 5. A model with code 4 would clash with InvalidOperand.
  EXPECT_EQ(dsp_encode_error_code(E{E::Kind::NotAvailable, dsp56k::DspModel::Dsp56000}), 0);
  EXPECT_EQ(dsp_encode_error_code(E{E::Kind::NotAvailable, dsp56k::DspModel::Dsp56004}), 3);
  EXPECT_EQ(dsp_encode_error_code(E{E::Kind::InvalidOperand}), 4);
  EXPECT_EQ(dsp_encode_error_code(E{E::Kind::NotImplemented}), 5);
  EXPECT_EQ(fmt_dsp_lower_error(DspLowerError::encoding(E{E::Kind::NotAvailable, dsp56k::DspModel::Dsp56002})),
            "encode error: instruction not available on DSP56002");
  EXPECT_EQ(fmt_dsp_lower_error(DspLowerError::unsupported("move")), "unsupported instruction form: move");
}

TEST(DspLowering, FirstSymbolAndConstants) {
  DspDiagnosticSink sink;
  const auto parse = [&](std::string_view t) {
    const auto tokens = dsp_tokenize(t, "e", ';', sink);
    return *dsp_parse_expr_tokens(tokens, "e", sink);
  };
  // The search runs from left to right and goes into signs, parentheses and call arguments, so b
  // is met before c and a. The function name f does not count as a symbol, as the next line shows.
  EXPECT_EQ(first_symbol_name(parse("1+(-~b*@f(2,c))+a")), "b");
  EXPECT_EQ(first_symbol_name(parse("@f(1,2)")), "");
  EXPECT_TRUE(expr_is_constant(parse("-(1+0.5)*~3")));
  EXPECT_FALSE(expr_is_constant(parse("1+a")));
  // A function call is not constant even when its arguments are.
  EXPECT_FALSE(expr_is_constant(parse("@cvi(1)")));
}

// a56 assembles the same lines into the same words.
TEST(DspLowering, AgreesWithA56) {
  VQ_REQUIRE_TOOL("a56");
  const std::vector<std::string_view> lines = {
      "mpy -x0,y0,b", "mpy y0,x0,a",  "andi #$fe,omr", "and #$fe,mr",  "tne x0,a r0,r1", "div x0,a",
      "norm r0,a",    "sbc x,b",      "ori #3,ccr",    "sub y1,b",     "macr -y0,y0,a",  "cmp x0,b",
      "illegal",      "or x1,b",      "asr b",         "lsr a",        "abs b",          "neg a",
      "subl a,b",     "addr b,a",     "subr a,b",      "adc y,a",      "tgt y1,b",       "tfr a,b",
      "mpyr x1,y0,b", "mac y0,y1,a",  "cmpm x1,b",     "lsl b",        "ror a",          "eor y0,a",
      "tcs b,a",      "teq x1,b r7,r2", "mac -x1,x0,a", "macr y1,x0,b", "clr b",          "addl a,b",
      "rti",          "enddo",        "swi",           "wait",         "stop",           "reset",
  };
  // With the origin at 0 and one word for each line, the index in lines is also the address of the
  // word.
  std::string source = "\torg\tp:0\n";
  for (std::string_view l : lines) {
    // Splits at the first blank only, so "tne x0,a r0,r1" keeps the blank between its two operand
    // groups.
    const auto space = l.find(' ');
    source += fmt::format("\t{}\t{}\n", l.substr(0, space), space == std::string_view::npos ? "" : l.substr(space + 1));
  }
  const auto program = testing::a56_program(source);
  ASSERT_TRUE(program) << program.error();
  // A line that took two words would shift all later addresses, so the sizes must match before
  // words are paired by index.
  ASSERT_EQ(program->p_words.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(encoded(fmt::format(" {}", lines[i])), fmt::format("{:06X}", program->p_words.at(static_cast<std::uint32_t>(i))))
        << lines[i];
  }
}

}  // namespace
}  // namespace vq::dsp_asm
