/*
 * Checks the tokens, positions and error messages that the tokenizer produces. The table test goes
 * through lex(), which turns tokens into debug texts and drops line ends, so its rows deal with
 * content alone. The second test calls dsp_tokenize() directly and looks at kinds, lines and
 * columns, including those of Newline and Eof tokens.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/dsp_asm/lexer.hpp"

namespace vq::dsp_asm {
namespace {

struct Lexed {
  std::vector<std::string> tokens;  // debug texts, Newline and Eof left out
  std::vector<std::string> errors;
};

Lexed lex(std::string_view text) {
  DspDiagnosticSink sink;
  Lexed out;
  for (const DspToken& t : dsp_tokenize(text, "t.asm", ';', sink)) {
    if (t.kind != DspTokenKind::Eof && t.kind != DspTokenKind::Newline) out.tokens.push_back(dsp_token_debug_text(t));
  }
  // Takes the bare message without file and line, which keeps the expected strings short; the full
  // text is checked in the position test.
  for (const DspAsmDiagnostic& d : sink.diagnostics) out.errors.push_back(d.message);
  // Holds only if each diagnostic is an error, so a warning from the tokenizer would fail here.
  EXPECT_EQ(sink.error_count, out.errors.size());
  return out;
}

using V = std::vector<std::string>;

TEST(DspLexer, TokensAndMessages) {
  struct Case {
    std::string_view text;
    V tokens;
    V errors;
  };
  // After an error lexing goes on: "%2" reports the bad binary literal and then reads 2 as
  // decimal. A dot belongs to a number only if a digit follows, so "1.e5" is 1 and a name.
  // Characters are packed high byte first, 'AB' being $41 * 256 + $42 = 16706, and of a longer
  // literal the last 8 remain. A $1A byte ends the input, but inside a comment it is skipped.
  // Bytes above ASCII are reported one by one, each shown as the UTF-8 form of that code, so $C3
  // prints as $C3 $83.
  const Case cases[] = {
      {"a=b", {"Ident(\"a\")", "EqEq", "Ident(\"b\")"}, {}},
      {"a==b", {"Ident(\"a\")", "EqEq", "Ident(\"b\")"}, {}},
      {"x:(r0)+", {"Ident(\"x\")", "Colon", "LParen", "Ident(\"r0\")", "RParen", "Plus"}, {}},
      {"$ffffff", {"Num(16777215)"}, {}},
      {"$7fffffffffffffff", {"Num(9223372036854775807)"}, {}},
      {"$8000000000000000", {}, {"hex literal out of range"}},
      {"$ x", {"Ident(\"x\")"}, {"malformed hex literal after '$'"}},
      {"%101", {"Num(5)"}, {}},
      {"%2", {"Num(2)"}, {"malformed binary literal after '%'"}},
      {"%1111111111111111111111111111111111111111111111111111111111111111", {}, {"binary literal out of range"}},
      {"9223372036854775807 9223372036854775808", {"Num(9223372036854775807)"}, {"decimal literal out of range"}},
      {"0.5 .5 12.25", {"Float(0.5)", "Float(0.5)", "Float(12.25)"}, {}},
      {"1. ", {"Num(1)", "Ident(\".\")"}, {}},
      {"1.e5", {"Num(1)", "Ident(\".e5\")"}, {}},
      {"12ab", {"Num(12)", "Ident(\"ab\")"}, {}},
      {"rs.l Loop_1", {"Ident(\"rs.l\")", "Ident(\"Loop_1\")"}, {}},
      {"'AB'", {"Num(16706)"}, {}},
      {"'abcdefghij'", {"Num(" + std::to_string(0x636465666768696AULL) + ")"}, {}},
      {"''", {"Num(0)"}, {}},
      {"'a''b'", {"Num(97)", "Num(98)"}, {}},
      {"\"it's\"", {"Num(" + std::to_string(0x69742773LL) + ")"}, {}},
      {"nop ; don't", {"Ident(\"nop\")"}, {}},
      {"a\x1a b", {"Ident(\"a\")"}, {}},
      {"a ;\x1a\nb", {"Ident(\"a\")", "Ident(\"b\")"}, {}},
      {"@cvi(0.5)", {"Ident(\"@cvi\")", "LParen", "Float(0.5)", "RParen"}, {}},
      {"@1", {"Num(1)"}, {"unexpected character '@'"}},
      {"a\\b", {"Ident(\"a\")", "Ident(\"b\")"}, {"unexpected character '\\'"}},
      {"!x", {"Ident(\"x\")"}, {"unexpected '!' (use '!=')"}},
      {"a != b <= >= << >> < > # , / & | ^ ~ *",
       {"Ident(\"a\")", "Ne", "Ident(\"b\")", "Le", "Ge", "Shl", "Shr", "Lt", "Gt", "Hash", "Comma", "Slash", "Amp",
        "Pipe", "Caret", "Tilde", "Star"},
       {}},
      {"'abc\nx", {"Ident(\"x\")"}, {"unterminated char/string literal"}},
      {"\xc3\xa9", {}, {"unexpected character '\xc3\x83'", "unexpected character '\xc2\xa9'"}},
      {"$ $ !", {}, {"malformed hex literal after '$'", "malformed hex literal after '$'", "unexpected '!' (use '!=')"}},
  };
  for (const Case& c : cases) {
    const Lexed got = lex(c.text);
    EXPECT_EQ(got.tokens, c.tokens) << c.text;
    EXPECT_EQ(got.errors, c.errors) << c.text;
  }
}

TEST(DspLexer, PositionsAndLines) {
  DspDiagnosticSink sink;
  const auto empty = dsp_tokenize("", "t.asm", ';', sink);
  // Even empty text gives an Eof token, so a reader has a token to stop at.
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].kind, DspTokenKind::Eof);
  EXPECT_EQ(empty[0].line, 1u);
  EXPECT_EQ(empty[0].column, 0u);

  // CRLF gives one Newline carrying the line it ends; an empty line still
  // counts.
  const auto t = dsp_tokenize("  nop\r\n\r\nlabel x0", "t.asm", ';', sink);
  // nop, two Newlines, label, x0 and Eof. Lines count from 1 and columns from 0.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].column, 2u);
  EXPECT_EQ(t[1].kind, DspTokenKind::Newline);
  EXPECT_EQ(t[1].line, 1u);
  EXPECT_EQ(t[2].kind, DspTokenKind::Newline);
  EXPECT_EQ(t[2].line, 2u);
  EXPECT_EQ(t[3].text(), "label");
  EXPECT_EQ(t[3].line, 3u);
  EXPECT_EQ(t[3].column, 0u);
  EXPECT_EQ(t[4].column, 6u);
  EXPECT_EQ(t[5].kind, DspTokenKind::Eof);
  // Eof sits just past the last character: "label x0" is 8 long.
  EXPECT_EQ(t[5].column, 8u);

  // An unterminated literal keeps the line's Newline; errors carry the
  // offending byte's line.
  const auto u = dsp_tokenize("a\n'x\nb", "src.asm", ';', sink);
  // a, two Newlines, b and Eof: the broken literal itself leaves no token, and lexing picks up
  // again on the next line.
  ASSERT_EQ(u.size(), 5u);
  EXPECT_EQ(u[1].kind, DspTokenKind::Newline);
  EXPECT_EQ(u[2].kind, DspTokenKind::Newline);
  EXPECT_EQ(u[2].line, 2u);
  EXPECT_EQ(u[3].line, 3u);
  // The sink is shared by all three calls, so a count of 1 also shows that the first two texts
  // gave no diagnostics.
  ASSERT_EQ(sink.diagnostics.size(), 1u);
  EXPECT_EQ(sink.diagnostics[0].text(), "src.asm:2: error: unterminated char/string literal");
}

}  // namespace
}  // namespace vq::dsp_asm
