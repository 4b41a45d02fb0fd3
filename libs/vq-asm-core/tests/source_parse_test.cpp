/*
 * Checks how a dialect and its features choose the scanning rules, and what parse_source makes of
 * a text under them. Some tests look at the tokens alone, others at the statements, and the table
 * test reads the lexer options directly. Diagnostics go to a sink that the caller supplies, whose
 * level for heuristic findings decides whether they are dropped, warned about or counted as
 * errors. An error in the scan, or one already in the sink, leaves no statements at all.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vq/assembler/dialect_config.hpp"
#include "vq/assembler/frontend.hpp"
#include "vq/assembler/setstr.hpp"
#include "vq/assembler/source_conventions.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using Cat = DiagnosticCategory;

// Only the heuristic level differs from the defaults: 0 drops such a finding, 1 records a warning,
// 2 an error.
DiagnosticSink sink_with(std::uint8_t heuristic_level) {
  DiagnosticLevels levels = kDefaultDiagnosticLevels;
  levels[static_cast<std::size_t>(Cat::ParserHeuristic)] = heuristic_level;
  return new_diagnostic_sink(levels);
}

// Runs with the dialect's own features, no shared string variables and no macros known beforehand.
SourceParse parse(D d, std::string_view text, DiagnosticSink& sink) {
  return parse_source(d, dialect_features(d), text, "t.s", nullptr, MacroSnapshot{}, sink);
}

// Scans without parsing, under the lexer options that the dialect and features select. Diagnostics
// end in a scratch sink and are lost, so a caller sees a scan fault only through the tokens.
std::vector<AsmToken> tokens_of(D d, const DialectFeatures& f, std::string_view text) {
  DiagnosticSink scratch = sink_with(0);
  AsmLexer lexer(text, "t.s", source_lexer_configuration(d, f).lexer);
  return scan_all_tokens(lexer, scratch);
}

// Gives null for an index past the end or a statement of another kind, so callers assert before
// use. The pointer leads into the parse result, which has to outlive it.
const InstructionPayload* instruction(const SourceParse& p, std::size_t i) {
  if (i >= p.statements.size() || p.statements[i].kind != StatementKindCode::Instruction) return nullptr;
  return std::get_if<InstructionPayload>(&p.statements[i].payload);
}

TEST(SourceParse, CommentConventionsFollowTheDialect) {
  // gas: a leading '*' is no comment line and '|' comments to the line end;
  // vasm the other way round.
  const auto gas = tokens_of(D::Gas, dialect_features(D::Gas), "*x\n nop | c\n");
  ASSERT_GE(gas.size(), 2u);
  EXPECT_NE(gas[0].kind, AsmTokenKind::Newline);  // '*' scanned as a token
  const auto vasm = tokens_of(D::Vasm, dialect_features(D::Vasm), "*x\n nop | c\n");
  ASSERT_GE(vasm.size(), 1u);
  EXPECT_EQ(vasm[0].kind, AsmTokenKind::Newline);  // the comment line leaves its line end only
  // Each count runs from the nop to the last token, the nop included, so a comment that was
  // skipped shows up as a smaller number.
  std::size_t gas_after_nop = 0;
  std::size_t vasm_after_nop = 0;
  for (std::size_t i = 0; i < gas.size(); ++i) {
    if (gas[i].text == "nop") gas_after_nop = gas.size() - i;
  }
  for (std::size_t i = 0; i < vasm.size(); ++i) {
    if (vasm[i].text == "nop") vasm_after_nop = vasm.size() - i;
  }
  EXPECT_EQ(gas_after_nop, 3u);   // nop, line end, end of input
  EXPECT_GT(vasm_after_nop, 3u);  // the bar and the 'c' are tokens

  DiagnosticSink sink = sink_with(0);
  const SourceParse p = parse(D::Gas, " nop | comment\n rts\n", sink);
  EXPECT_FALSE(sink.has_errors);
  EXPECT_EQ(p.statements.size(), 2u);
  EXPECT_FALSE(p.incomplete);
}

// In this dialect the dollar sign marks an immediate as the hash does elsewhere, and the hash is
// free to open a comment. The Devpac3 line with #5 supplies the operand kind to compare with.
TEST(SourceParse, MwcSlashCommentsAndDollarImmediates) {
  DiagnosticSink sink = sink_with(0);
  const SourceParse p = parse(D::Mwc, " move.l $5,d0 / the rest is a comment\n move.l $5,d1 # so is this\n", sink);
  EXPECT_FALSE(sink.has_errors);
  ASSERT_EQ(p.statements.size(), 2u);
  DiagnosticSink hash_sink = sink_with(0);
  const SourceParse h = parse(D::Devpac3, " move.l #5,d0\n", hash_sink);
  const InstructionPayload* hash = instruction(h, 0);
  ASSERT_NE(hash, nullptr);
  for (std::size_t i = 0; i < 2; ++i) {
    const InstructionPayload* insn = instruction(p, i);
    ASSERT_NE(insn, nullptr) << i;
    // Exactly two operands show that no word of either comment was read as part of the
    // instruction.
    ASSERT_EQ(insn->operands.size(), 2u) << i;
    EXPECT_EQ(insn->operands[0].kind, OperandKind::Immediate) << i;
    EXPECT_EQ(insn->operands[0].kind, hash->operands[0].kind) << i;
  }
  // Elsewhere '$' starts a hexadecimal number: an absolute address.
  DiagnosticSink vasm_sink = sink_with(0);
  const SourceParse v = parse(D::Vasm, " move.l $5,d0\n", vasm_sink);
  const InstructionPayload* insn = instruction(v, 0);
  ASSERT_NE(insn, nullptr);
  EXPECT_NE(insn->operands[0].kind, OperandKind::Immediate);
}

// The literal has far more digits than 64 bits can hold. The nop before it is not returned either:
// a scan error drops the whole text, not just what follows, and incomplete tells the caller so.
TEST(SourceParse, AScanErrorYieldsNothingInEveryDialect) {
  for (const D d : {D::Gas, D::Devpac3, D::Vasm, D::Mwc}) {
    DiagnosticSink sink = sink_with(2);
    const SourceParse p = parse(d, " nop\n dc.l 99999999999999999999999\n rts\n", sink);
    EXPECT_TRUE(p.statements.empty()) << static_cast<int>(d);
    EXPECT_TRUE(p.incomplete) << static_cast<int>(d);
    ASSERT_FALSE(sink.records.empty());
    EXPECT_EQ(sink.records.front().message, "integer literal out of range");
  }
  // An error the sink held before the call stops the parse too.
  DiagnosticSink held = sink_with(0);
  // A sink that already holds an error gives an empty parse for a sound text, so callers who want
  // statements need a sink without errors.
  push_asm_error(held, Cat::FileIo, "t.s", 0, 0, "earlier");
  EXPECT_TRUE(parse(D::Devpac3, " nop\n", held).statements.empty());
}

TEST(SourceParse, EmptyTextIsTheEndTokenAlone) {
  const auto tokens = tokens_of(D::Devpac3, dialect_features(D::Devpac3), "");
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].kind, AsmTokenKind::Eof);
  DiagnosticSink sink = sink_with(0);
  const SourceParse p = parse(D::Devpac3, "", sink);
  EXPECT_TRUE(p.statements.empty());
  // An empty statement list alone does not mean failure; incomplete separates an empty text from
  // one that could not be scanned.
  EXPECT_FALSE(p.incomplete);
  EXPECT_TRUE(sink.records.empty());
}

TEST(SourceParse, StrayCharacterFollowsTheStrictFlagAndTheLevel) {
  struct Case {
    bool strict;
    std::uint8_t level;
    std::size_t records;
    Cat category;
    Severity severity;
  };
  // The strict flag outranks the level: even at 0 the stray character is a syntax error. Without
  // it the level decides. In the last row nothing is recorded, so its category and severity are
  // placeholders that are never compared.
  for (const Case c : {Case{true, 0, 1, Cat::SyntaxError, Severity::Error},
                       Case{false, 2, 1, Cat::ParserHeuristic, Severity::Error},
                       Case{false, 1, 1, Cat::ParserHeuristic, Severity::Warning},
                       Case{false, 0, 0, Cat::ParserHeuristic, Severity::Warning}}) {
    DialectFeatures f = dialect_features(D::Devpac3);
    f.strict_dialect = c.strict ? 1 : 0;
    DiagnosticSink sink = sink_with(c.level);
    parse_source(D::Devpac3, f, " nop `\n", "t.s", nullptr, MacroSnapshot{}, sink);
    ASSERT_EQ(sink.records.size(), c.records) << c.strict << int{c.level};
    if (c.records == 0) continue;
    EXPECT_EQ(sink.records[0].category, c.category);
    EXPECT_EQ(sink.records[0].severity, c.severity);
  }
}

// Mode 2 means numeric local labels in gas and none elsewhere, so the same text with the same
// setting must scan differently in the two dialects.
TEST(SourceParse, NumericLocalModeTwoIsGasOnly) {
  const std::string_view text = "1:\n bra 1b\n";
  DialectFeatures gas = dialect_features(D::Gas);
  gas.numeric_local_setting = 2;
  DialectFeatures other = dialect_features(D::Devpac3);
  other.numeric_local_setting = 2;
  const auto g = tokens_of(D::Gas, gas, text);
  const auto o = tokens_of(D::Devpac3, other, text);
  // Only the kinds are compared, as the spelling of the source is the same on both sides.
  const auto kinds = [](const std::vector<AsmToken>& t) {
    std::vector<AsmTokenKind> k;
    for (const AsmToken& x : t) k.push_back(x.kind);
    return k;
  };
  EXPECT_NE(kinds(g), kinds(o));
  // Elsewhere "1b" is a number followed by an identifier.
  bool number_then_name = false;
  // The bound i + 1 keeps the look at the next token inside the vector.
  for (std::size_t i = 0; i + 1 < o.size(); ++i) {
    if (o[i].kind == AsmTokenKind::Int && o[i + 1].kind == AsmTokenKind::Ident && o[i + 1].text == "b") {
      number_then_name = true;
    }
  }
  EXPECT_TRUE(number_then_name);

  DiagnosticSink sink = sink_with(0);
  const SourceParse p = parse_source(D::Gas, gas, text, "t.s", nullptr, MacroSnapshot{}, sink);
  EXPECT_FALSE(sink.has_errors);
  ASSERT_EQ(p.statements.size(), 2u);
  // The label is a statement of its own, apart from the branch that refers back to it with 1b.
  EXPECT_EQ(p.statements[0].kind, StatementKindCode::NumericLabel);
  // Mode 0 switches them off for gas as well.
  DialectFeatures off = gas;
  off.numeric_local_setting = 0;
  EXPECT_NE(kinds(tokens_of(D::Gas, off, text)), kinds(g));
}

TEST(SourceParse, GasParsesWithItsOwnRules) {
  // The caller's record of another dialect does not change how gas parses,
  // except for the strict flag and the numeric-local mode.
  DialectFeatures borrowed = dialect_features(D::Devpac3);
  // Separate sinks let the two runs be compared by what they report; an error from the first would
  // also stop the second.
  DiagnosticSink a = sink_with(0);
  DiagnosticSink b = sink_with(0);
  const std::string_view text = "\t.byte 1,2\nx:\t.long x\n";
  const SourceParse own = parse(D::Gas, text, a);
  const SourceParse other = parse_source(D::Gas, borrowed, text, "t.s", nullptr, MacroSnapshot{}, b);
  ASSERT_EQ(own.statements.size(), other.statements.size());
  for (std::size_t i = 0; i < own.statements.size(); ++i) {
    EXPECT_EQ(own.statements[i].kind, other.statements[i].kind) << i;
  }
  EXPECT_EQ(a.records.size(), b.records.size());
  // The gas rule is set although the features come from Devpac3: the dialect argument decides, not
  // the record.
  EXPECT_EQ(source_lexer_configuration(D::Gas, borrowed).rules.gas_rule, 1);
  borrowed.strict_dialect = 1;
  EXPECT_EQ(source_lexer_configuration(D::Gas, borrowed).rules.strict_dialect, 1);
}

TEST(SourceParse, ConventionsAreOneRowPerDialectAndTheGasColumn) {
  // Each convention that sets dialects apart, with the dialects that have it.
  using Field = std::uint8_t LexerOptions::*;
  // One lexer option, the value it has in the listed dialects, and those dialects. In any other
  // dialect but gas it must be 0.
  struct Column {
    Field field;
    std::uint8_t value;
    std::vector<D> dialects;
  };
  // Giving a dialect one of these conventions means adding it to the row here. For example, Mwc is
  // listed for slash comments, so it must have 1 there while Vasm must have 0.
  const std::vector<Column> columns = {
      {&LexerOptions::bar_and_block_comments, 1, {D::Devpac1}},
      {&LexerOptions::hash_lines, 1, {D::Mwc}},
      {&LexerOptions::slash_comments, 1, {D::Mwc}},
      {&LexerOptions::dollar_immediates, 1, {D::Mwc}},
      {&LexerOptions::hex_0x_literals, 1, {D::Mwc}},
      {&LexerOptions::backslash_escapes, 1, {D::Madmac, D::Rmac, D::Brainstorm}},
      {&LexerOptions::line_start_bang, 1, {D::Madmac, D::Rmac}},
      {&LexerOptions::question_token, 1, {D::Assempro}},
      {&LexerOptions::backslash_identifiers, 1, {D::Assempro}},
      {&LexerOptions::brace_lines_are_code, 1, {D::Genpc}},
      {&LexerOptions::octal_literals, 1,
       {D::Devpac1, D::Devpac2, D::Devpac3, D::Sozobon, D::Josy, D::Brainstorm, D::Genpc, D::Easyrider}},
  };
  // Walks every dialect by its number, so a new one is checked against the columns without being
  // named here. Gas is left out because its values are asserted one by one below.
  for (std::size_t i = 0; i < kAsmDialectCount; ++i) {
    const auto d = static_cast<D>(i);
    if (d == D::Gas) continue;
    const LexerOptions o = source_lexer_configuration(d, dialect_features(d)).lexer;
    EXPECT_EQ(o.star_comments, 1) << i;
    EXPECT_EQ(o.percent_binary, 1) << i;
    EXPECT_EQ(o.numeric_local_labels, 0) << i;  // mode 2: off outside gas
    EXPECT_EQ(o.percent_identifiers, 0) << i;
    EXPECT_EQ(o.binary_0b_literals, 0) << i;
    for (const Column& c : columns) {
      const bool named = std::find(c.dialects.begin(), c.dialects.end(), d) != c.dialects.end();
      EXPECT_EQ(o.*c.field, named ? c.value : 0) << "dialect " << i << " column " << int{c.value};
    }
    // The scan of whole texts and the dialect's own lexer row are one table.
    LexerOptions row = lexer_options_for_dialect(d);
    // The macro form is the one field in which the dialect's row may differ from the options for
    // whole texts, where it is 0. It is levelled first so that the comparison covers everything
    // else.
    row.macro_form = 0;
    EXPECT_EQ(row, o) << i;
  }
  const LexerOptions gas = source_lexer_configuration(D::Gas, dialect_features(D::Gas)).lexer;
  EXPECT_EQ(gas.star_comments, 0);
  EXPECT_EQ(gas.percent_binary, 0);
  EXPECT_EQ(gas.bar_and_block_comments, 1);
  EXPECT_EQ(gas.hash_lines, 1);
  EXPECT_EQ(gas.slash_comments, 0);
  EXPECT_EQ(gas.dollar_immediates, 0);
  EXPECT_EQ(gas.numeric_local_labels, 1);
  EXPECT_EQ(gas.percent_identifiers, 1);
  EXPECT_EQ(gas.backslash_escapes, 0);
  EXPECT_EQ(gas.line_start_bang, 0);
  EXPECT_EQ(gas.brace_lines_are_code, 0);
  EXPECT_NE(gas.hex_0x_literals, 0);
  EXPECT_NE(gas.binary_0b_literals, 0);
  // Gas has its own value, 2, for octal literals, apart from the 1 of the dialects listed above.
  EXPECT_EQ(gas.octal_literals, 2);

  // The features' three fields: GNU syntax and the strict flag outside gas;
  // the strict flag never changes gas's scan.
  DialectFeatures f = dialect_features(D::Vasm);
  // GNU syntax brings percent identifiers and the 0x and 0b literals to a dialect that lacks them
  // by default, without making it gas.
  f.gas_syntax = 1;
  f.strict_dialect = 1;
  const LexerOptions vasm = source_lexer_configuration(D::Vasm, f).lexer;
  EXPECT_EQ(vasm.percent_identifiers, 1);
  EXPECT_NE(vasm.hex_0x_literals, 0);
  EXPECT_NE(vasm.binary_0b_literals, 0);
  EXPECT_EQ(vasm.strict_characters, 1);
  DialectFeatures g = dialect_features(D::Gas);
  g.strict_dialect = 1;
  // In gas the strict flag reaches the parser's rules, as an earlier test shows, but not the
  // character scan.
  EXPECT_EQ(source_lexer_configuration(D::Gas, g).lexer.strict_characters, 0);
  // Mode 1 turns numeric local labels on outside gas too, where mode 2 leaves them off.
  f.numeric_local_setting = 1;
  EXPECT_EQ(source_lexer_configuration(D::Vasm, f).lexer.numeric_local_labels, 1);
}

// The state passed in is the one the parse writes to, so a variable set by the source can be read
// by the caller afterwards.
TEST(SourceParse, SharedStringVariablesReachTheCaller) {
  SetstrRef shared = new_setstr_state();
  DiagnosticSink sink = sink_with(0);
  const SourceParse p =
      parse_source(D::Devpac3, dialect_features(D::Devpac3), "name SETSTR 'abc'\n", "t.s", shared, MacroSnapshot{}, sink);
  EXPECT_FALSE(sink.has_errors);
  // The assignment also stays in the result as a statement, besides taking effect during the
  // parse.
  EXPECT_EQ(p.statements.size(), 1u);
  // The guard must live as long as the pointer from the lookup is used, since that points into the
  // locked tables.
  SetstrGuard guard = lock_setstr_state(*shared);
  const StringValue* v = lookup_string_var(guard.tables(), "name", "");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(string_value_text(*v), "abc");
}

}  // namespace
}  // namespace vq::assembler
