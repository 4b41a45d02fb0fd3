// The start of a pass and the statement hooks: dialect and caller symbols
// defined each pass, the final pass starting from empty sections, macro
// calls against instructions, and the default report levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/execute.hpp"
#include "vq/assembler/macro.hpp"
#include "vq/assembler/pass_start.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using K = StatementKindCode;

// Gives nullopt both for a missing name and for a symbol outside the absolute section, so a match
// with a number proves value and section together.
std::optional<std::uint32_t> absolute_value(const Assembler& a, std::string_view name) {
  const AsmSymbol* s = find_symbol(a.symbols, name);
  if (s == nullptr || s->section.tag != SymbolSection::kAbsolute) return std::nullopt;
  return s->value;
}

TEST(PassStart, G2PerDialectEveryPass) {
  struct Case {
    AsmDialect dialect;
    std::optional<std::uint32_t> g2;
  };
  const Case cases[] = {{AsmDialect::Devpac3, 43},     {AsmDialect::Devpac2, 42}, {AsmDialect::Brainstorm, 43},
                        {AsmDialect::Vasm, std::nullopt}, {AsmDialect::Devpac1, std::nullopt},
                        {AsmDialect::Gas, std::nullopt}};
  for (const Case& c : cases) {
    AsmOptions o = testing::fully_optimised();
    o.dialect = c.dialect;
    // Values are stored as 32 bits without sign: -2 reads back as 0xFFFFFFFE.
    o.predefined_symbols = {{"DEBUG", 1}, {"LEVEL", -2}};
    Fresh f(o);
    DiagnosticSink sink = new_default_sink();
    for (const bool final_pass : {false, true}) {
      // With these two names removed, the checks below can pass only if this very pass defines
      // them. LEVEL is left in place, so the final pass defines it over its earlier value, and the
      // empty sink shows that this is not reported as a redefinition.
      undefine_symbol(f.a.symbols, "__G2");
      undefine_symbol(f.a.symbols, "DEBUG");
      run_pass(f.a, final_pass, sink);
      EXPECT_EQ(absolute_value(f.a, "__G2"), c.g2) << static_cast<int>(c.dialect);
      EXPECT_EQ(absolute_value(f.a, "DEBUG"), 1u);
      EXPECT_EQ(absolute_value(f.a, "LEVEL"), 0xFFFFFFFEu);
    }
    EXPECT_TRUE(sink.records.empty());
  }
}

// A label defined in the first pass is defined again in the final pass
// without a redefinition report; the final pass's sections start empty.
TEST(PassStart, FinalPassStartsFromEmptySectionsAndANewSymbolPass) {
  const std::string text = "start:\n";
  std::vector<AsmStatement> statements;
  // The statement covers the colon as well, bytes 0 to 6, while the label covers only the name, 0
  // to 5.
  AsmStatement s(K::LabelsOnly, 0, 6);
  AsmLabel l;
  l.name = std::string_view(text).substr(0, 5);
  l.start = 0;
  l.end = 5;
  s.label = l;
  statements.push_back(std::move(s));
  Fresh f;
  f.a = new_assembler(f.fs, statements, text, "t.s", testing::fully_optimised(), {});
  DiagnosticSink sink = new_default_sink();
  run_pass(f.a, false, sink);
  // Puts two bytes into the text section between the passes. The source itself emits nothing, so
  // without this word a size of 0 after the final pass would prove nothing.
  emit_word(f.a, 0x4E71);
  // Switched on by hand to show that the final pass turns it off.
  f.a.event_log_on = true;
  run_pass(f.a, true, sink);
  // The message is read only when the expectation fails, and then there is at least one record for
  // at(0) to return.
  EXPECT_TRUE(sink.records.empty()) << sink.records.at(0).message;
  EXPECT_EQ(section_size(f.a.text), 0u);
  EXPECT_FALSE(f.a.event_log_on);
  EXPECT_NE(find_symbol(f.a.symbols, "start"), nullptr);
  EXPECT_EQ(f.a.label_records.size(), 1u);  // kept from the first pass for the replay
}

TEST(PassStart, MacroCallsAgainstInstructions) {
  Fresh f;
  define_macro(f.a.macros, "frob", " nop\n", {}, {}, {}, MacroKind::Block);
  EXPECT_TRUE(mnemonic_is_macro_call(f.a, testing::instruction_statement("frob")));
  EXPECT_FALSE(mnemonic_is_macro_call(f.a, testing::instruction_statement("other")));

  // The same name stands twice: bytes 0 to 4 with a line end after it, and bytes 5 to 9 with a
  // colon. The label's offsets select which one is looked at, so they must fit this text.
  f.a.current_source_text = "frob\nfrob:\n";
  AsmStatement line(K::Empty, 0, 4);
  AsmLabel l;
  l.name = "frob";
  l.start = 0;
  l.end = 4;
  line.label = l;
  EXPECT_TRUE(label_line_is_macro_call(f.a, line));
  line.label->start = 5;
  line.label->end = 9;
  EXPECT_FALSE(label_line_is_macro_call(f.a, line));  // the colon makes it a label

  // A macro named like an instruction the encoder knows is not called.
  const testing::Parsed move = testing::parse_line(" move d0,d1\n");
  Fresh g;
  define_macro(g.a.macros, "MOVE", " nop\n", {}, {}, {}, MacroKind::Block);
  // The parsed statement's offsets refer to its own source, so that text has to be the current
  // one.
  g.a.current_source_text = move.text;
  DiagnosticSink probe = new_default_sink();
  // A separate assembler without the macro tries the encoding first, so the attempt leaves the one
  // under test untouched. If the encoder answers that the instruction is not available yet, the
  // test is skipped, because the rule applies only to instructions the encoder knows.
  Fresh direct;
  encode_instruction_statement(direct.a, move.statements.at(0), false, probe);
  for (const AsmDiagnostic& d : probe.records) {
    if (d.message.find("is not available yet") != std::string::npos) GTEST_SKIP() << d.message;
  }
  EXPECT_FALSE(mnemonic_is_macro_call(g.a, move.statements.at(0)));
}

TEST(PassStart, DefaultLevels) {
  using C = DiagnosticCategory;
  // Holds one row per category. A category added to the sink without a row here fails the size
  // check that follows, before any level is compared.
  const std::vector<std::pair<C, std::uint8_t>> table = {
      {C::None, 2},           {C::CpuAvailability, 1}, {C::EqurUnresolved, 1},   {C::EaMode, 1},
      {C::IllegalEa, 2},      {C::SymbolRedef, 2},     {C::UndefinedEquate, 1},  {C::UnknownMnemonic, 2},
      {C::NonstandardSize, 0}, {C::ParserHeuristic, 0}, {C::DirectiveIgnored, 0}, {C::DirectiveDropped, 1},
      {C::ExprFallback, 1},   {C::ImplicitExtern, 0},  {C::SyntaxError, 2},      {C::FileIo, 2},
      {C::MacroError, 2},     {C::LayoutError, 2},     {C::OperandError, 2},     {C::ExprError, 2},
      {C::ImmediateRange, 2}, {C::BranchRange, 2},     {C::BranchPromotion, 1},  {C::PicReloc, 2},
      {C::NumericLocalDialect, 1}};
  const DiagnosticSink sink = new_default_sink();
  ASSERT_EQ(table.size(), sink.levels.size());
  for (const auto& [category, level] : table) EXPECT_EQ(sink.level_of(category), level) << static_cast<int>(category);
  EXPECT_TRUE(sink.records.empty());
  EXPECT_FALSE(sink.has_errors);
}

}  // namespace
}  // namespace vq::assembler
