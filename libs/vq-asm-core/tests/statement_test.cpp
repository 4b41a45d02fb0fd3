/*
 * Checks the statement model and the code that closes a statement line. The first group pins the
 * numbers of the statement kinds, the choice between a payload's name and the label, and the
 * freeing of very deep bodies. The second group runs finish_statement,
 * report_unlexed_numeric_local and read_path_operand on short texts. A parser is first advanced
 * past the tokens that stand for the part already read, since these functions work from the
 * cursor, and then the token left under the cursor is compared along with the diagnostics in the
 * sink.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/stmt_end.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using S = StatementKindCode;
using testing::parser_over;

// The kind bytes are read by the assembler's passes: each stays as numbered.
TEST(StatementModel, KindNumbers) {
  // The rows must stay in numeric order, because the loop below compares each number with its row
  // index as well as with the enumerator.
  const std::vector<std::pair<S, int>> kinds = {
      {S::SectionSwitch, 0},   {S::NamedSection, 1},   {S::Data, 2},          {S::Init, 3},
      {S::Reserve, 4},         {S::ConstantBlock, 5},  {S::ComLine, 6},       {S::OffsetBlock, 7},
      {S::CounterReset, 8},    {S::CounterSet, 9},     {S::CounterAllocate, 10}, {S::Equate, 11},
      {S::Assign, 12},         {S::SetString, 13},     {S::Comment, 14},      {S::Even, 15},
      {S::Odd, 16},            {S::Align, 17},         {S::AlignConstant, 18}, {S::AlignPowerOfTwo, 19},
      {S::Cnop, 20},           {S::Rorg, 21},          {S::RsEven, 22},       {S::PushSection, 23},
      {S::PopSection, 24},     {S::AltMacro, 25},      {S::ExportList, 26},   {S::ImportList, 27},
      {S::WeakList, 28},       {S::SymbolType, 29},    {S::SymbolSize, 30},   {S::Hidden, 31},
      {S::LocalSymbols, 32},   {S::SourceLocation, 33}, {S::SourceFile, 34},  {S::Include, 35},
      {S::PathDirective, 36},  {S::Equr, 37},          {S::Opsyn, 38},        {S::MacroDefinition, 39},
      {S::MacroInvocation, 40}, {S::LocalNames, 41},   {S::UndefineMacros, 42}, {S::ColonLabel, 43},
      {S::Goto, 44},           {S::ProgramFlags, 45},  {S::Repeat, 46},       {S::RepeatUntil, 47},
      {S::While, 48},          {S::Irp, 49},           {S::Irpc, 50},         {S::Conditional, 51},
      {S::End, 52},            {S::Org, 53},           {S::Options, 54},      {S::Cpu, 55},
      {S::PushCpu, 56},        {S::PopCpu, 57},        {S::Fpu, 58},          {S::Pic, 59},
      {S::Fail, 60},           {S::Module, 61},        {S::Print, 62},        {S::BangInstruction, 63},
      {S::MacroExit, 64},      {S::Assert, 65},        {S::Incbin, 66},       {S::IncludeDirectory, 67},
      {S::NumericLabel, 68},   {S::Common, 69},        {S::Fill, 70},         {S::Instruction, 71},
      {S::Empty, 72},          {S::LabelsOnly, 73},
  };
  // A kind added to the enumeration and its count without a row here fails at this point. ASSERT
  // stops the test before the loop runs over a table of the wrong length.
  ASSERT_EQ(kinds.size(), kStatementKindCount);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(static_cast<int>(kinds[i].first), kinds[i].second);
    EXPECT_EQ(kinds[i].second, static_cast<int>(i));
  }
}

AsmLabel label(std::string_view name, std::uint32_t start) {
  AsmLabel l;
  l.name = name;
  l.start = start;
  // The end is one past the last character: "size" at 0 spans 0 to 4.
  l.end = start + static_cast<std::uint32_t>(name.size());
  return l;
}

TEST(StatementModel, DefinitionsWithoutANameTakeTheLabel) {
  AsmStatement equ(S::Equate, 10, 20);
  equ.label = label("size", 0);
  // The braces leave the payload's name empty, which is what makes definition_name fall back to
  // the label. Once a name is set, it wins over the label, as the next check shows.
  equ.payload = NamedValuePayload{{}, ExprNode::int_literal(4, 15, 16)};
  EXPECT_EQ(definition_name(equ), "size");
  std::get<NamedValuePayload>(equ.payload).name = "other";
  EXPECT_EQ(definition_name(equ), "other");
  AsmStatement assign(S::Assign, 10, 20);
  assign.label = label("count", 0);
  assign.payload = NamedValuePayload{{}, ExprNode::int_literal(1, 15, 16)};
  EXPECT_EQ(definition_name(assign), "count");
  std::get<NamedValuePayload>(assign.payload).name = "n";
  EXPECT_EQ(definition_name(assign), "n");
  AsmStatement setstr(S::SetString, 0, 0);
  setstr.label = label("msg", 0);
  setstr.payload = SetStringPayload{};
  EXPECT_EQ(definition_name(setstr), "msg");
  AsmStatement equr(S::Equr, 0, 0);
  equr.label = label("ptr", 0);
  equr.payload = TextPayload{};
  EXPECT_EQ(definition_name(equr), "ptr");
  AsmStatement include(S::Include, 0, 0);
  include.label = label("x", 0);
  include.payload = TextPayload{"file.s"};
  EXPECT_EQ(definition_name(include), "x");  // no definition of its own
  // The statement itself spans 10 to 20, but its label stands at 0 to 4, and the label's span is
  // the one reported. A statement without a label, such as the one below, reports its own.
  EXPECT_EQ(statement_position(equ).start, 0u);
  EXPECT_EQ(statement_position(equ).end, 4u);
  const AsmStatement bare(S::Even, 7, 11);
  EXPECT_EQ(statement_position(bare).start, 7u);
  EXPECT_EQ(statement_position(bare).end, 11u);
}

// Bodies nest as deep as the source does; freeing them needs no deep stack.
TEST(StatementModel, DeepBodiesAreFreedOnASmallStack) {
  bool done = false;
  // The tree is a local of the lambda, so its destructor also runs on the small stack. A
  // destructor that recursed once for each level would overflow there.
  ASSERT_TRUE(testing::run_on_small_stack([&] {
    AsmStatement root(S::Repeat, 0, 0);
    root.payload = BodyPayload{ExprNode::int_literal(1, 0, 0), {}};
    // Points at the innermost Repeat so far. It must be looked up again after each push, because
    // the new statement is moved into its parent's body and the local one is left empty.
    AsmStatement* at = &root;
    for (int i = 0; i < 100000; ++i) {
      AsmStatement inner(i % 3 == 0 ? S::Conditional : S::Repeat, 0, 0);
      // Every third step adds a Conditional with a Repeat in its then arm, two levels instead of
      // one, so freeing has to pass through both payload types. With the root this makes 1 + 66666
      // + 2 * 33334 = 133335 levels.
      if (i % 3 == 0) {
        auto block = std::make_unique<ConditionalBlock>();
        block->else_body.emplace_back(S::Even, 0, 0);
        inner.payload = ConditionalPayload{std::move(block)};
        auto& arm = std::get<ConditionalPayload>(inner.payload).block->then_body;
        // The next step reads a BodyPayload through the pointer, so the arm needs a Repeat to
        // carry the chain on; a Conditional there would make std::get throw.
        arm.emplace_back(S::Repeat, 0, 0);
        arm.back().payload = BodyPayload{ExprNode::int_literal(2, 0, 0), {}};
        std::get<BodyPayload>(at->payload).body.push_back(std::move(inner));
        at = &std::get<ConditionalPayload>(std::get<BodyPayload>(at->payload).body.back().payload)
                  .block->then_body.back();
      } else {
        inner.payload = BodyPayload{ExprNode::int_literal(3, 0, 0), {}};
        std::get<BodyPayload>(at->payload).body.push_back(std::move(inner));
        at = &std::get<BodyPayload>(at->payload).body.back();
      }
    }
    done = true;  // root is freed here
  }));
  EXPECT_TRUE(done);
}

// A row with no messages asserts that nothing is reported, and a row with no dialect runs as
// Devpac3. In the messages, W: marks a warning and E: an error.
struct EndCase {
  const char* text;
  const char* next;  // what the cursor stands on afterwards
  std::vector<std::string> messages = {};
  D dialect = D::Devpac3;
};

// Each text is the rest of a line after its operands.
void check_end(const std::vector<EndCase>& cases, const DiagnosticLevels& levels) {
  for (const EndCase& c : cases) {
    AsmParser p = parser_over(c.text, c.dialect);
    // Step over what stands for the operands: the first token.
    p.advance();
    DiagnosticSink sink = new_diagnostic_sink(levels);
    finish_statement(p, sink);
    // Where the line ends properly, its newline is consumed too: "d1\nx" leaves the cursor on
    // Ident. Where the rest of the line is skipped as a comment or after an error, the cursor
    // stops on the Newline.
    EXPECT_EQ(testing::rest(p), c.next) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
}

// A closing brace ends the skipping in Genpc, so that an enclosing brace block can still see it:
// "d1 x }" stops on RBrace. In Devpac3 the same brace is ordinary trailing text and is skipped
// with the rest.
TEST(StatementEnd, WhatFollowsTheOperands) {
  const auto heuristic_on = testing::levels_with(DiagnosticCategory::ParserHeuristic, 1);
  check_end(
      {
          {"d1 ; comment\nx", "Ident"},
          {"d1\nx", "Ident"},
          {"d1", "Eof"},
          {"d1 copy the value\nx", "Newline", {"W:unexpected token after operand interpreted as trailing comment"}},
          {"d1\tcopy", "Eof", {"W:unexpected token after operand interpreted as trailing comment"}},
          {"d1)\nx", "Newline", {"E:expected end of line"}},
          {"d1 * anything\nx", "Newline"},
          {"d1 *", "Eof"},
          {"d1 > rest", "Eof", {"W:unexpected '>'/'<' after statement; treating rest of line as comment"}},
          {"d1 < rest", "Eof", {"W:unexpected '>'/'<' after statement; treating rest of line as comment"}},
          {"d1\\B\\w", "Eof"},
          {"d1 \\L \\s\n", "Eof"},
          {"d1\\q", "Eof", {"E:expected end of line"}},
          {"d1 }", "RBrace", {}, D::Genpc},
          {"d1 } x", "Eof", {"W:unexpected token after operand interpreted as trailing comment"}},
          {"d1 x }", "RBrace", {"W:unexpected token after operand interpreted as trailing comment"}, D::Genpc},
      },
      heuristic_on);
  // Under the default levels the heuristic messages are not reported, and
  // the rest of the line is skipped all the same.
  check_end({{"d1 copy the value\nx", "Newline"}, {"d1 > rest", "Eof"}, {"d1)", "Eof", {"E:expected end of line"}}},
            kDefaultDiagnosticLevels);
}

TEST(StatementEnd, NumericLocalsWhereTheDialectHasNone) {
  AsmParser p = parser_over("bra.s 1f\n", D::Devpac3);
  p.advance();
  p.advance();  // the number 1; the letter f follows
  DiagnosticSink sink;
  finish_statement(p, sink);
  EXPECT_EQ(testing::describe_diagnostics(sink),
            std::vector<std::string>{"W:'1f' looks like a GAS numeric-local reference, but numeric locals are off "
                                     "in this dialect; the value was read as literal 1 and 'f' was ignored"});
  // "bra.s " takes six characters, so the two characters of "1f" span 6 to 8. The span covers the
  // number as well as the letter, although the cursor is already past the number.
  EXPECT_EQ(sink.records[0].start, 6u);
  EXPECT_EQ(sink.records[0].end, 8u);
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::NumericLocalDialect);
  EXPECT_EQ(testing::rest(p), "Newline");
  // Recognised whatever the level, and then nothing else is said.
  AsmParser q = parser_over("bne 12b x", D::Devpac3);
  q.advance();
  q.advance();
  DiagnosticSink quiet = new_diagnostic_sink(testing::levels_with(DiagnosticCategory::NumericLocalDialect, 0));
  // The result tells whether the form was recognised, not whether a message was written. With the
  // level at 0 it is still true, and the cursor stays on the letter.
  EXPECT_TRUE(report_unlexed_numeric_local(q, quiet));
  EXPECT_EQ(q.current().text, "b");
  // The unread "b x" would otherwise count as trailing text; here even that warning must not
  // appear.
  finish_statement(q, quiet);
  EXPECT_TRUE(quiet.records.empty());
  AsmParser r = parser_over("x b", D::Devpac3);
  r.advance();
  // A lone letter b is not enough: the token before it has to be a number, and here it is the name
  // x.
  EXPECT_FALSE(report_unlexed_numeric_local(r, quiet));
}

TEST(StatementEnd, PathOperands) {
  struct Case {
    const char* text;
    // With false, a comma belongs to the path, as in "dir/sub,x". INCBIN passes true because an
    // offset and a length may follow, and the cursor is then left on the Comma for the caller.
    bool stop_at_comma;
    // No value means that no operand was there, which is an error. An empty string is a different
    // result: "INCBIN ,10" yields it without a message.
    std::optional<std::string> path;
    const char* next;
    std::vector<std::string> messages = {};
  };
  for (const Case& c : std::vector<Case>{
           {"INCLUDE \"x\"", false, "x", "Eof"},
           {"INCLUDE a:\\src\\x.s", false, "a:\\src\\x.s", "Eof"},
           {"INCLUDE a:\\src\\x.s ; why\nnop", false, "a:\\src\\x.s", "Newline"},
           {"INCLUDE", false, std::nullopt, "Eof", {"E:expected file path after INCLUDE"}},
           {"INCBIN data.bin,10,20", true, "data.bin", "Comma"},
           {"INCBIN ,10", true, "", "Comma"},
           {"INCDIR dir/sub,x", false, "dir/sub,x", "Eof"},
           {"INCLUDE 'q.s'", false, "'q.s'", "Eof"},
       }) {
    AsmParser p = parser_over(c.text, D::Devpac3);
    p.advance();
    DiagnosticSink sink;
    // Cuts the directive's word off the text, because the error message quotes it. For a bare
    // "INCLUDE" find returns npos, and substr then takes the whole text.
    const std::string directive(std::string_view(c.text).substr(0, std::string_view(c.text).find(' ')));
    const auto path = read_path_operand(p, sink, directive, c.stop_at_comma);
    EXPECT_EQ(path.has_value(), c.path.has_value()) << c.text;
    if (path && c.path) {
      EXPECT_EQ(*path, *c.path) << c.text;
    }
    EXPECT_EQ(testing::rest(p), c.next) << c.text;
    EXPECT_EQ(testing::describe_diagnostics(sink), c.messages) << c.text;
  }
}

}  // namespace
}  // namespace vq::assembler
