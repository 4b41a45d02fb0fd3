// Sources read by the front end in the gas and mri dialects, judged by GNU
// as for m68k (plain and --mri): the values of expressions, the operands it
// refuses, and what the parser may claim to know about variables that a
// repeat or a macro call changes.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/eval.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;

struct Parsed {
  std::string text;  // outlives the statements
  std::vector<AsmStatement> statements;
  DiagnosticSink sink;
  SetstrRef setstr;
};

// The whole text through the lexer and the statement parser, the parser's
// variables kept in `setstr` for the end of the parse.
Parsed parse_text(std::string_view source, D dialect) {
  Parsed out;
  out.text = std::string(source);
  out.sink = new_diagnostic_sink(kDefaultDiagnosticLevels);
  out.setstr = new_setstr_state();
  const FrontendOptions o = frontend_options_for_dialect(dialect);
  AsmLexer lexer(out.text, "t.s", o.lexer);
  AsmParser p = new_parser(scan_all_tokens(lexer, out.sink), "t.s", out.text, o.features, {}, MacroSnapshot{});
  p = parser_with_setstr(std::move(p), out.setstr);
  out.statements = parse_statements(std::move(p), out.sink).statements;
  return out;
}

std::string data_line(D dialect, std::string_view expression) {
  return (dialect == D::Gas ? " .long " : " DC.L ") + std::string(expression) + "\n";
}

// The 32-bit values the front end gives the data line's operands, read
// without any knowledge of names; nothing where one is not a constant.
std::optional<std::vector<std::uint32_t>> front_end_values(std::string_view source, D dialect, bool* errors) {
  Parsed parsed = parse_text(source, dialect);
  *errors = parsed.sink.has_errors;
  AsmParser evaluator = new_token_parser({}, "t.s", parsed.text, frontend_options_for_dialect(dialect).features);
  std::vector<std::uint32_t> out;
  for (const AsmStatement& s : parsed.statements) {
    const auto* data = std::get_if<ExprListPayload>(&s.payload);
    if (s.kind != StatementKindCode::Data || data == nullptr) continue;
    for (const ExprNode& e : data->values) {
      DiagnosticSink scratch = new_diagnostic_sink(kDefaultDiagnosticLevels);
      const auto v = eval_expr_at_parse(evaluator, e, nullptr, scratch);
      if (!v) return std::nullopt;
      out.push_back(static_cast<std::uint32_t>(*v));
    }
  }
  return out;
}

std::vector<std::uint32_t> words_of(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) out.push_back(testing::be32(bytes, i));
  return out;
}

testing::GasResult gnu_as(std::string_view source, D dialect) {
  return testing::assemble_with_gas(source, dialect == D::Mri ? "--mri" : "");
}

// The value GNU as gives, or where this front end keeps a rule of its own
// the value it gives instead (nothing: not a constant).
struct ExpressionCase {
  D dialect;
  const char* expression;
  bool own_rule = false;
  std::optional<std::uint32_t> own_value = std::nullopt;
};

// A blank before an operator is only a blank in GNU as's own syntax; under
// --mri, as in the Atari assemblers, it starts the comment. Kept where GNU
// as differs: a right shift of a negative value is arithmetic, ! between
// operands is OR, and @17 under mri is a name, not octal.
TEST(GnuAsValues, ExpressionsGiveTheValuesGnuAsGives) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const ExpressionCase cases[] = {
      {D::Gas, "3 * 4"},       {D::Gas, "12 / 2"},      {D::Gas, "17 % 5"},        {D::Gas, "17 %5"},
      {D::Gas, "17%5"},        {D::Gas, "3*4"},         {D::Gas, "1 + 2 * 3"},     {D::Gas, "(1 + 2) * 3"},
      {D::Gas, "1 << 4 | 1"},  {D::Gas, "-7 / 2"},      {D::Gas, "100 / 7 % 3"},   {D::Gas, "0x10 * 2 - 1"},
      {D::Gas, "2 * 3 & 1"},   {D::Gas, "~0 ^ 5"},      {D::Gas, "6 - 2 - 1"},     {D::Gas, "8 >> 1 + 1"},
      {D::Mri, "3 * 4"},       {D::Mri, "12 / 2"},      {D::Mri, "17 % 5"},        {D::Mri, "17 / 5 * 2"},
      {D::Mri, "3*4"},         {D::Mri, "12/2"},        {D::Mri, "1+2*3"},         {D::Mri, "$10*2-1"},
      {D::Mri, "1+2<<1"},      {D::Mri, "2*3&1"},       {D::Mri, "-7/2"},          {D::Mri, "%1010+1"},
      {D::Mri, "3+4 comment"}, {D::Mri, "6-2-1"},
      {D::Gas, "-16 >> 40", true, 0xFFFFFFFFu},
      {D::Gas, "1 ! 2", true, 3u},
      {D::Mri, "@17", true},
  };
  for (const ExpressionCase& c : cases) {
    const std::string source = data_line(c.dialect, c.expression);
    SCOPED_TRACE(source);
    const auto gas = gnu_as(source, c.dialect);
    ASSERT_TRUE(gas.accepted);
    bool errors = false;
    const auto ours = front_end_values(source, c.dialect, &errors);
    EXPECT_FALSE(errors);
    if (!c.own_rule) {
      EXPECT_EQ(ours, std::optional(words_of(gas.text)));
      continue;
    }
    EXPECT_NE(ours, std::optional(words_of(gas.text)));
    if (c.own_value) {
      EXPECT_EQ(ours, std::optional(std::vector<std::uint32_t>{*c.own_value}));
    } else {
      EXPECT_FALSE(ours.has_value());
    }
  }
}

// An operand GNU as refuses is an error here too, and one it takes is none.
TEST(GnuAsValues, MalformedOperandsAreErrorsAsInGnuAs) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const struct {
    D dialect;
    const char* line;
  } cases[] = {
      {D::Mri, " move.l (a1,d1"},       {D::Mri, " move.l (a1,d0.w,d1"}, {D::Mri, " move.l d0,"},
      {D::Mri, " move.l 4(a1,d1"},      {D::Mri, " move.l (4,a1,d1"},    {D::Mri, " move.l (a1),d1"},
      {D::Mri, " move.l (a1,d0.w),d1"}, {D::Mri, " move.l 4(a1),d1"},    {D::Gas, " move.l (%a1,%d1"},
      {D::Gas, " move.l %d0,"},         {D::Gas, " move.l (%a1),%d1"},   {D::Gas, " move.l %a1@(4),%d1"},
      {D::Gas, " move.l %a1@(4,%d1"},
  };
  for (const auto& c : cases) {
    const std::string source = std::string(c.line) + "\n";
    SCOPED_TRACE(source);
    const auto gas = gnu_as(source, c.dialect);
    const Parsed parsed = parse_text(source, c.dialect);
    EXPECT_EQ(parsed.sink.has_errors, !gas.accepted) << fmt::format("{}", fmt::join(testing::describe_diagnostics(parsed.sink), "; "));
  }
}

// A variable's value the parser claims at the end of the text must be the
// one GNU as ends with; not knowing it is sound, a wrong value is not.
TEST(GnuAsValues, VariablesKnownAfterRepeatsAndMacroCallsHoldTheirValue) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  const struct {
    D dialect;
    const char* source;
    const char* variable;
    bool known;  // the value is known while parsing
  } cases[] = {
      {D::Mri, "CNT SET 1\n REPT 3\nCNT SET CNT*2\n ENDR\n DC.L CNT\n", "CNT", false},
      {D::Mri, "CNT SET 1\n REPT 1\nCNT SET CNT*2\n ENDR\n DC.L CNT\n", "CNT", true},
      {D::Mri, "CNT SET 5\n REPT 0\nCNT SET CNT*2\n ENDR\n DC.L CNT\n", "CNT", true},
      {D::Mri, "CNT SET 1\n IRP X,1,2,3\nCNT SET CNT*2\n ENDR\n DC.L CNT\n", "CNT", false},
      {D::Mri, "CNT SET 1\n REPT 3\nCNT SET CNT*2\n ENDR\n IFEQ CNT-2\nW SET 4\n ELSE\nW SET 3\n ENDC\n DC.L W\n",
       "W", false},
      {D::Mri, "V SET 0\ninc MACRO\nV SET V+1\n ENDM\n inc\n inc\n DC.L V\n", "V", false},
      {D::Mri, "V SET 7\nK SET 1\ninc MACRO\nV SET V+1\n ENDM\n inc\n DC.L K\n", "K", true},
      {D::Mri, "V SET 0\ninc MACRO\nV SET V+1\n ENDM\nW SET 9\n DC.L V\n", "V", true},
      {D::Gas, "CNT = 1\n .rept 3\nCNT = CNT*2\n .endr\n .long CNT\n", "CNT", false},
      {D::Gas, "V = 0\n .macro inc\nV = V+1\n .endm\n inc\n inc\n .long V\n", "V", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto gas = gnu_as(c.source, c.dialect);
    ASSERT_TRUE(gas.accepted);
    const auto words = words_of(gas.text);
    ASSERT_EQ(words.size(), 1u);
    const Parsed parsed = parse_text(c.source, c.dialect);
    EXPECT_FALSE(parsed.sink.has_errors);
    SetstrGuard g = lock_setstr_state(*parsed.setstr);
    const auto value = lookup_numeric_var(g.tables(), c.variable, "");
    EXPECT_EQ(value.has_value(), c.known);
    if (value) {
      EXPECT_EQ(static_cast<std::uint32_t>(*value), words[0]);
    }
  }
}

}  // namespace
}  // namespace vq::assembler
