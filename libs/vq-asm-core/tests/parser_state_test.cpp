/*
 * Checks the parser's state apart from the statements it builds: cursor movement, the SETSTR state
 * behind its lock, alias and macro tables, and the lookahead helpers. Text goes through the lexer
 * into a full token list before a parser is made from it, while edge cases hand over a token list
 * directly. Each test makes its own parsers, so no cursor or table carries over from one test to
 * another.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "test_support.hpp"
#include "vq/assembler/parser.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using K = AsmTokenKind;

// Lexer options and parser features both come from the one dialect, so the two stages agree. Lexer
// diagnostics land in a local sink that is dropped, which lets a test pass in malformed text such
// as an unclosed string and look only at the parser's answer.
AsmParser parser_for(std::string_view text, D dialect = D::Devpac3) {
  const FrontendOptions o = frontend_options_for_dialect(dialect);
  DiagnosticSink sink;
  AsmLexer lexer(text, "t.s", o.lexer);
  return new_token_parser(scan_all_tokens(lexer, sink), "t.s", text, o.features);
}

TEST(ParserState, BlankLinesAndCommentsGiveNoStatements) {
  for (std::string_view text : {std::string_view(""), std::string_view("\n\n; only a comment\n* star line\n  \n")}) {
    DiagnosticSink sink;
    const ParseResult r = parse_statements(parser_for(text), sink);
    EXPECT_TRUE(r.statements.empty());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(sink.records.empty());
  }
  // A list that holds only the Eof token.
  DiagnosticSink sink;
  const ParseResult r = parse_statements(
      new_token_parser({AsmToken{}}, "t.s", "", dialect_features(D::Vasm)), sink);
  EXPECT_TRUE(r.statements.empty());
}

TEST(ParserState, ReadingPastTheLastTokenSeesEof) {
  AsmParser p = parser_for("nop");
  // One token for the word and one Eof, which sits at offset 3, the end of the text.
  ASSERT_EQ(p.tokens.size(), 2u);
  // Beyond the list, peek answers with an Eof whose offsets are 0, so its position must not be
  // used as the end of the source.
  EXPECT_EQ(p.peek(5).kind, K::Eof);
  EXPECT_EQ(p.peek(5).start, 0u);
  EXPECT_EQ(p.peek(5).end, 0u);
  p.advance();
  EXPECT_EQ(p.cursor, 1u);
  EXPECT_EQ(p.current().start, 3u);  // the real Eof keeps its offset
  // The cursor stays on the last token, index 1, however often it is advanced.
  p.advance();
  p.advance();
  EXPECT_EQ(p.cursor, 1u);
  AsmParser empty = new_token_parser({}, "t.s", "", dialect_features(D::Vasm));
  EXPECT_EQ(empty.kind(), K::Eof);
  empty.advance();
  EXPECT_EQ(empty.cursor, 0u);
}

TEST(ParserState, APoisonedLockIsReportedOnceByTheStatementLoop) {
  AsmParser p = parser_for("\n");
  // A handle of the test's own, since the parser is moved away below and the state is inspected
  // afterwards.
  SetstrRef state = p.setstr;
  try {
    // The exception destroys the guard during unwinding, and that poisons the lock. The variable
    // set before the throw stays in the table.
    SetstrGuard g = lock_setstr_state(*state);
    set_numeric_var(g.tables(), "x", 1);
    throw std::logic_error("poison");
  } catch (const std::logic_error&) {
  }
  // The next reader finds it poisoned, uses the data and marks it seen.
  EXPECT_EQ(snapshot_setstr_tables(*state).numbers.size(), 1u);
  DiagnosticSink sink;
  parse_statements(std::move(p), sink);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "internal: SETSTR state lock was poisoned");
  EXPECT_EQ(sink.records[0].severity, Severity::Error);
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::None);
  EXPECT_EQ(sink.records[0].file, "t.s");
  EXPECT_EQ(sink.records[0].start, 0u);
  // Reporting cleared the mark, so a later check does not report the same poisoning again.
  EXPECT_FALSE(setstr_poisoning_seen(*state));
}

TEST(ParserState, ConstructorsAndTables) {
  // "count" appears twice: the later value 4 replaces 3, leaving two entries.
  const RegisterAliasPair aliases[] = {{"count", 3}, {"ptr", 9}, {"count", 4}};
  MacroSnapshot macros;
  macros.add("PUSH");
  AsmParser p = new_parser({AsmToken{}}, "t.s", "", dialect_features(D::Devpac3), aliases, macros);
  EXPECT_EQ(p.register_aliases.size(), 2u);
  EXPECT_EQ(p.register_aliases.at("count"), 4);
  EXPECT_TRUE(p.macros.contains("PUSH"));
  EXPECT_TRUE(p.macros.shares_with(macros));
  // A name added by the parser is its own: the caller's snapshot stays.
  p.macros.add("MINE");
  EXPECT_FALSE(macros.contains("MINE"));
  EXPECT_FALSE(p.macros.shares_with(macros));
  define_register_alias(p, "ptr", 10);
  EXPECT_EQ(p.register_aliases.at("ptr"), 10);
  MnemonicAliasMap synonyms;
  synonyms.emplace("JUMP", "JMP");
  SetstrRef state = new_setstr_state();
  p = parser_with_setstr(parser_with_alias_map(std::move(p), synonyms), state);
  EXPECT_EQ(p.mnemonic_aliases.at("JUMP"), "JMP");
  EXPECT_EQ(p.setstr, state);
  // Without an explicit state the parser still gets a SETSTR state, so the pointer can be used
  // unchecked.
  AsmParser fresh = new_token_parser({AsmToken{}}, "t.s", "", dialect_features(D::Vasm));
  EXPECT_NE(fresh.setstr, nullptr);
  EXPECT_EQ(fresh.macros.size(), 0u);
  EXPECT_EQ(fresh.diagnostics.levels, kDefaultDiagnosticLevels);
}

TEST(ParserState, Lookahead) {
  struct Case {
    const char* text;
    const char* parameter;  // nullptr: none
  };
  // The reference must follow the backslash with no space, also inside braces. It ends before the
  // first character that cannot belong to it: "\\1 x" gives "\\1", and the braced form ends at its
  // closing brace.
  for (const Case& c : {Case{"\\1 x", "\\1"}, Case{"\\name+", "\\name"}, Case{"\\{name}x", "\\{name}"},
                        Case{"\\ name", nullptr}, Case{"\\{ name}", nullptr}, Case{"x", nullptr}}) {
    const AsmParser p = parser_for(c.text);
    const auto ref = peek_macro_parameter(p);
    if (c.parameter == nullptr) {
      EXPECT_FALSE(ref) << c.text;
    } else {
      ASSERT_TRUE(ref) << c.text;
      EXPECT_EQ(ref->text, c.parameter);
    }
  }
  // Line ends before the word are skipped and case is ignored, but the whole word must match.
  EXPECT_TRUE(next_is_until(parser_for("\n\n UnTil x")));
  EXPECT_FALSE(next_is_until(parser_for("untilx")));
  EXPECT_TRUE(token_is_quoted_text(parser_for("'ab'")));
  EXPECT_TRUE(token_is_quoted_text(parser_for("\"abcdef\"")));
  EXPECT_FALSE(token_is_quoted_text(parser_for("\"ab")));
  EXPECT_FALSE(token_is_quoted_text(parser_for("ab")));
}

TEST(ParserState, DefinitionWordsAtTheLineStart) {
  struct Case {
    const char* text;
    std::uint32_t offset;
    bool definition;
  };
  // Most of these words need something after them on the line, and a comma does not count. "macro"
  // is accepted alone.
  for (const Case& c : {Case{"equ 5", 0, true}, Case{"SetStr x", 0, true}, Case{"macro", 0, true},
                        Case{"macro\n", 0, true}, Case{"equ", 0, false}, Case{"equ\n", 0, false},
                        Case{"equ,5", 0, false}, Case{"equr d0", 0, true}, Case{"opsyn x", 0, true},
                        Case{"set 1", 0, true}, Case{"nop 1", 0, false}}) {
    AsmParser p = parser_for(c.text);
    EXPECT_EQ(at_line_start_definition(p, c.offset), c.definition) << c.text;
  }
  // The word after "name" on a second line: the byte before the offset
  // must be a line end.
  AsmParser p = parser_for("x\nname equ 1");
  // The tokens are x, the line end, name and equ. Offset 2 is where "name" begins, just after the
  // line end at byte 1; offset 3 follows the letter n, so it is refused.
  p.cursor = 3;  // equ
  EXPECT_TRUE(at_line_start_definition(p, 2));
  EXPECT_FALSE(at_line_start_definition(p, 3));
}

}  // namespace
}  // namespace vq::assembler
