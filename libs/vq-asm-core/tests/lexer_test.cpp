/*
 * Feeds short source texts to the assembler lexer under several dialects and compares what comes
 * back with expected values written by hand. Most cases go through `check_cases`, which flattens
 * the token stream and the diagnostics into strings, so one table row pins down kinds, values and
 * messages together. Tests that need exact offsets, repeated calls after the end or diagnostic
 * categories drive `AsmLexer` and a `DiagnosticSink` directly, or read the records kept in the
 * result. Diagnostic levels are passed in explicitly where a message depends on them. The last
 * test compares number values with the bytes GNU as produces for the same source.
 */
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/lexer.hpp"

namespace vq::assembler {
namespace {

using testing::lex;
using testing::levels_with;
using D = AsmDialect;
using K = AsmTokenKind;

// One row of a table. `tokens` is the blank-separated rendering of the stream, each entry a kind
// with an optional `:value`, and the final Eof is not listed. `messages` holds the expected
// diagnostics in order, prefixed `W:` or `E:`; leaving it out asserts that there are none.
struct TokenCase {
  D dialect;
  std::string source;
  std::string tokens;
  std::vector<std::string> messages = {};
};

// Uses EXPECT and not ASSERT, so one failing row does not hide the rows after it. The dialect is
// printed as its enum number because the same source often appears under several dialects.
void check_cases(const std::vector<TokenCase>& cases, const DiagnosticLevels& levels = kDefaultDiagnosticLevels) {
  for (const TokenCase& c : cases) {
    const auto r = lex(c.source, c.dialect, levels);
    EXPECT_EQ(r.text(), c.tokens) << "source: " << c.source << " dialect " << static_cast<int>(c.dialect);
    EXPECT_EQ(r.messages(), c.messages) << "source: " << c.source << " dialect " << static_cast<int>(c.dialect);
  }
}

TEST(Lexer, EmptyTextIsEofAtZeroOnEveryCall) {
  DiagnosticSink sink;
  AsmLexer lexer("", "t.s", frontend_options_for_dialect(D::Vasm).lexer);
  // Repeats the call because a parser may ask again after the end: each call must return the same
  // empty Eof token and add no diagnostic.
  for (int i = 0; i < 3; ++i) {
    const AsmToken t = scan_token(lexer, sink);
    EXPECT_EQ(t.kind, K::Eof);
    EXPECT_EQ(t.start, 0u);
    EXPECT_EQ(t.end, 0u);
  }
  EXPECT_TRUE(sink.records.empty());
}

TEST(Lexer, EofRepeatsAtTheSameOffsetAndNulIsNotConsumed) {
  // The explicit length 7 (3 + 1 + 3) is needed: built from the bare literal, the string would
  // stop at the NUL and the test would check nothing.
  const std::string text("nop\0rts", 7);
  DiagnosticSink sink;
  AsmLexer lexer(text, "t.s", frontend_options_for_dialect(D::Devpac3).lexer);
  EXPECT_EQ(scan_token(lexer, sink).kind, K::Ident);
  for (int i = 0; i < 2; ++i) {
    const AsmToken t = scan_token(lexer, sink);
    EXPECT_EQ(t.kind, K::Eof);
    // Offset 3 is the NUL itself. Were it consumed, the second call would start at 4 and go on to
    // read `rts`.
    EXPECT_EQ(t.start, 3u);
    EXPECT_EQ(t.end, 3u);
  }
  // Byte $1A ends the text even inside a literal, so the closing quote after it is never seen. The
  // two characters already read still give a value: 'a' * 256 + 'b' = 97 * 256 + 98 = 24930.
  const auto ctrl_z = lex("dc.b 'ab\x1A' ", D::Devpac3);
  EXPECT_EQ(ctrl_z.text(), "Ident:dc.b Int:24930");
  EXPECT_EQ(ctrl_z.messages(), std::vector<std::string>{"W:unterminated char literal"});
}

TEST(Lexer, Operators) {
  // Longest match decides the comparison and shift operators, and `=` and `==` give the same Eq.
  // Some characters depend on their neighbours: `~` stays inside a name when a letter follows
  // (`a~b`) but is an operator before a digit (`x~1`). In Devpac3 `!` is another spelling of Pipe,
  // except inside a name.
  check_cases({
      {D::Devpac3, "move.l d0,d1", "Ident:move.l Ident:d0 Comma Ident:d1"},
      {D::Devpac3, ".text", "Dot Ident:text"},
      {D::Devpac3, "a<=b<<c<d>=e>>f>g=h==i", "Ident:a Le Ident:b Shl Ident:c Lt Ident:d Ge Ident:e Shr Ident:f Gt "
                                            "Ident:g Eq Ident:h Eq Ident:i"},
      {D::Devpac3, "(a)[b]{c}+-&^~|!", "LParen Ident:a RParen LBracket Ident:b RBracket LBrace Ident:c RBrace Plus "
                                      "Minus Amp Caret Tilde Pipe Pipe"},
      {D::Devpac3, "a:b#c/d", "Ident:a Colon Ident:b Hash Ident:c Slash Ident:d"},
      {D::Devpac3, "a~b x~1 ~c", "Ident:a~b Ident:x Tilde Int:1 Tilde Ident:c"},
      {D::Devpac3, "a.b?c@d!e_f", "Ident:a.b?c@d!e_f"},
      // '!' is Bang only as the first token of a line in MADMAC and rmac.
      {D::Madmac, "!move d0,d1\n x!y", "Bang Ident:move Ident:d0 Comma Ident:d1 Newline Ident:x!y"},
      {D::Madmac, " ! nop", "Bang Ident:nop"},
      {D::Devpac3, "! nop", "Pipe Ident:nop"},
      {D::Assempro, "a?b ?c \\name \\1", "Ident:a?b Question Ident:c Ident:\\name MacroArg:1"},
      {D::Devpac3, "\\1\\9\\0\\@\\x\\", "MacroArg:1 MacroArg:9 MacroSpecial MacroSpecial Backslash Ident:x Backslash"},
      {D::Devpac3, "$[x] $\\1", "Hash LBracket Ident:x RBracket MacroArg:1"},
  });
}

TEST(Lexer, PercentIsModuloAfterAnOperandAndBinaryElsewhere) {
  // What stands directly before and after the `%` decides. `a%b` has an operand right before it,
  // so it is modulo; in `x %1010` the blank breaks that link and the digits read as binary, 8 + 2
  // = 10. A `?` among the digits turns the whole run into a name. In Gas the `%` before a register
  // name is dropped.
  check_cases({
      {D::Devpac3, "a%b", "Ident:a Percent Ident:b"},
      {D::Devpac3, "(a)%2", "LParen Ident:a RParen Percent Int:2"},
      {D::Devpac3, "%1010", "Int:10"},
      {D::Devpac3, "x %1010", "Ident:x Int:10"},
      {D::Devpac3, "%1?0", "Ident:%1?0"},
      {D::Devpac3, "%\\1", "MacroArg:1"},
      {D::Gas, "a%b", "Ident:a Ident:b"},
      {D::Gas, "move.l %d0,%a1@", "Ident:move.l Ident:d0 Comma Ident:a1@"},
  });
  // With blanks around it a '%' is neither: the unexpected-character message
  // at the parser-heuristic level.
  check_cases({{D::Devpac3, "a % b", "Ident:a Ident:b",
                {"W:unexpected character '%'; if this is an assignment, use 'label EQU expr' or 'label = expr'"}}},
              levels_with(DiagnosticCategory::ParserHeuristic, 1));
  // At the default levels the stray character disappears silently; the tokens are the same as with
  // the message enabled, so the level changes reporting only.
  check_cases({{D::Devpac3, "a % b", "Ident:a Ident:b"}});
  // Without binary literals nothing else can follow an operand: blank or
  // not, the '%' is the operator (GNU as: 17 % 5 and 17 %5 are both 2).
  check_cases({{D::Gas, "17 % 5", "Int:17 Percent Int:5"},
               {D::Gas, "17 %5", "Int:17 Percent Int:5"},
               {D::Gas, "x %d0", "Ident:x Ident:d0"},
               {D::Gas, "% 5", "Int:5",
                {"W:unexpected character '%'; if this is an assignment, use 'label EQU expr' or 'label = expr'"}}},
              levels_with(DiagnosticCategory::ParserHeuristic, 1));
}

TEST(Lexer, Numbers) {
  // Where a prefix has no valid digits after it, the lexer falls back and does not fail: `@17` is
  // octal 1 * 8 + 7 = 15, but `@8` is a name. Gas reads `017` as octal 15 yet `08` as 8, while
  // Devpac3 reads `017` as plain 17. A dot or an `e` belongs to the number only when digits
  // follow, so `3.` gives Int and Dot, and `1e` gives Int and a name.
  check_cases({
      {D::Devpac3, "10h", "Int:10 Ident:h"},
      {D::Devpac3, "1_000_000", "Int:1000000"},
      {D::Devpac3, "18446744073709551615", "Int:18446744073709551615"},
      {D::Devpac3, "$ff $1F? $ABG $G $_x", "Int:255 Ident:$1F? Ident:$ABG Dollar Ident:G Dollar Ident:_x"},
      {D::Devpac3, "$0x1F $0xg", "Int:31 Ident:$0xg"},
      {D::Devpac3, "0x1F", "Int:0 Ident:x1F"},
      {D::Gas, "0x1F 0X1f", "Int:31 Int:31"},
      {D::Mwc, "0x10", "Int:16"},
      {D::Devpac3, "12$ 12$A 12$", "Ident:12$ Int:12 Int:10 Ident:12$"},
      {D::Devpac3, "@17 @8", "Int:15 Ident:@8"},
      {D::Gas, "@17", "Ident:@17"},
      {D::Gas, "017 08 0b101 0b 0b2", "Int:15 Int:8 Int:5 LocalLabelRef:0b Int:0 Ident:b2"},
      {D::Devpac3, "017", "Int:17"},
      {D::Devpac3, "1.5 1e5 1.5e-2 1e 2e+1 3.", "Float:1.5 Float:100000 Float:0.015 Int:1 Ident:e Float:20 Int:3 Dot"},
      {D::Devpac3, "1_0.2_5", "Float:10.25"},
      {D::Devpac3, "8.w", "Int:8 Dot Ident:w"},
      {D::Devpac3, "1b 1f", "Int:1 Ident:b Int:1 Ident:f"},
  });
  // 18446744073709551616 is 2^64, one more than the largest value accepted above. The token is
  // still produced, with value 0, so the parser keeps its place in the line.
  check_cases({{D::Devpac3, "18446744073709551616", "Int:0", {"E:integer literal out of range"}},
               {D::Devpac3, "99999999999999999999999", "Int:0", {"E:integer literal out of range"}}},
              levels_with(DiagnosticCategory::ParserHeuristic, 2));
  // Whatever the heuristic levels: a number read as 0 must not pass silently.
  check_cases({{D::Devpac3, "X EQU 999999999999999999999999", "Ident:X Ident:EQU Int:0",
                {"E:integer literal out of range"}},
               {D::Gas, "18446744073709551616", "Int:0", {"E:integer literal out of range"}}},
              levels_with(DiagnosticCategory::ParserHeuristic, 0));
}

TEST(Lexer, MasmHexadecimalInEveryDialect) {
  // Walks all dialects by index, so a newly added one is covered without touching this test. The
  // leading digit is what makes these numbers; both cases of the `h` suffix are accepted.
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    const auto r = lex("0FFh 1Ah 0abH", static_cast<D>(d));
    EXPECT_EQ(r.text(), "Int:255 Int:26 Int:171") << "dialect " << d;
  }
  // The two zero-padded rows differ by a single leading zero: the longer run exceeds the
  // look-ahead, the `h` is not found, and the text splits into a decimal 0 and a name. Sixteen F
  // digits fill 64 bits exactly; with a 1 in front the value needs 65 bits and is refused.
  check_cases({
      // The run before the h holds a letter; 10h is a number and a name.
      {D::Devpac3, "1_Fh 0FFh.w 0FFhx 0FFh+1", "Int:31 Int:0 Ident:FFh.w Int:0 Ident:FFhx Int:255 Plus Int:1"},
      // The look-ahead reads at most 20 characters.
      {D::Devpac3, "000000000000000000FFh", "Int:255"},
      {D::Devpac3, "0000000000000000000FFh", "Int:0 Ident:FFh"},
      {D::Devpac3, "0FFFFFFFFFFFFFFFFh", "Int:18446744073709551615"},
      {D::Devpac3, "1FFFFFFFFFFFFFFFFh", "Int:0", {"E:invalid MASM hex literal"}},
  });
}

TEST(Lexer, LiteralFaultsAndTheirSeverities) {
  // Hex overflow is judged by value and not by digit count: seventeen digits fail when the first
  // is 1 but pass when the leading ones are 0. An unterminated character literal stops before the
  // newline, which is still delivered as a token; one too long for an integer gives an empty Str.
  // `'\q'` keeps its backslash: 92 * 256 + 113 = 23665. The literal `"a\x01" "b"` is split because
  // C++ would otherwise read `\x01b` as a single escape.
  check_cases({
      {D::Devpac3, "$11111111111111111", "Int:0", {"E:invalid hex literal"}},
      {D::Devpac3, "$00000000000000001", "Int:1"},
      {D::Devpac3, "1.5e", "Float:0", {"E:invalid float literal"}},
      {D::Devpac3, "\"abc", "Str:", {"W:unterminated string literal"}},
      {D::Devpac3, "'ab\nx", "Int:24930 Newline Ident:x", {"W:unterminated char literal"}},
      {D::Devpac3, "'abcdef", "Str:", {"W:unterminated char literal"}},
      {D::Madmac, "'\\q'", "Int:23665", {"W:unknown electric backslash escape"}},
      {D::Devpac3, "a\x01" "b",
       "Ident:a Ident:b",
       {"E:unexpected character '\x01'; if this is an assignment, use 'label EQU expr' or 'label = expr'"}},
      {D::Devpac3, "a\x7F",
       "Ident:a",
       {"E:unexpected character '\x7F'; if this is an assignment, use 'label EQU expr' or 'label = expr'"}},
      // Printable stray characters wait for the parser-heuristic level.
      {D::Devpac3, "a`b \xC3\xA9", "Ident:a Ident:b"},
  });
  check_cases({{D::Devpac3, "a`b \xC3",
                "Ident:a Ident:b",
                {"W:unexpected character '`'; if this is an assignment, use 'label EQU expr' or 'label = expr'",
                 "W:non-ASCII byte in source; if this is a comment, use ASCII only in strict mode"}}},
              levels_with(DiagnosticCategory::ParserHeuristic, 1));
  LexerOptions strict = frontend_options_for_dialect(D::Devpac3).lexer;
  // Strict mode reports the stray character as an error without raising the heuristic level, and
  // files it under SyntaxError.
  strict.strict_characters = 1;
  const auto r = lex("a`b", strict);
  EXPECT_EQ(r.messages(), std::vector<std::string>{"E:unexpected character '`'; if this is an assignment, use "
                                                   "'label EQU expr' or 'label = expr'"});
  EXPECT_EQ(r.sink.records[0].category, DiagnosticCategory::SyntaxError);
  // The span covers just the backquote, at offset 1 of a three-character source.
  EXPECT_EQ(r.sink.records[0].start, 1u);
  EXPECT_EQ(r.sink.records[0].end, 2u);
}

TEST(Lexer, StringsAndCharacterLiterals) {
  // Up to four bytes pack big-endian into an integer: 'AB' is 65 * 256 + 66 = 16706, and five
  // bytes become a Str. A doubled quote counts as one character in `'it''s'`, giving $69742773,
  // but a Str keeps both quotes raw. Backslash escapes apply in Madmac; Devpac3 takes `'\n'` as
  // two characters, 92 * 256 + 110 = 23662, and lets a quote after a backslash end the string.
  check_cases({
      {D::Devpac3, "'AB'", "Int:16706"},
      {D::Devpac3, "'ABCDE'", "Str:ABCDE"},
      {D::Devpac3, "'it''s'", "Int:1769219955"},
      {D::Devpac3, "''", "Int:0"},
      {D::Devpac3, "\"a\"\"b\" \"\"", "Str:a\"\"b Str:"},
      {D::Devpac3, "\"two\nlines\"", "Str:two\nlines"},
      {D::Devpac3, "\"a\\\"b\"", "Str:a\\ Ident:b Str:", {"W:unterminated string literal"}},
      {D::Madmac, "\"a\\\"b\"", "Str:a\\\"b"},
      {D::Madmac, "'\\n' '\\''", "Int:10 Int:39"},
      {D::Devpac3, "'\\n'", "Int:23662"},
      // A raw byte carried as U+E000 U+E0A9 is the byte $A9.
      {D::Devpac3, "'\xEE\x80\x80\xEE\x82\xA9'", "Int:169"},
      {D::Devpac3, "'\xC3\xA9'", "Int:50089"},
  });
}

TEST(Lexer, CommentsLinesAndContinuations) {
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    const auto dialect = static_cast<D>(d);
    // One source holds four decisions: a `*` in the first column against one between operands, `;`
    // after a blank, `//` after a blank, and `//` directly after a name.
    const auto r = lex("* note\nlabel * 2 ; x\nx //y\nx//y", dialect);
    const std::string first = dialect == D::Gas ? "Star Ident:note Newline " : "Newline ";
    // mwc takes every '/' as the start of a comment.
    const std::string last = dialect == D::Mwc ? "Ident:x" : "Ident:x Slash Slash Ident:y";
    EXPECT_EQ(r.text(), first + "Ident:label Star Int:2 Newline Ident:x Newline " + last)
        << "dialect " << d;
  }
  // CR LF, a lone CR and a lone LF each give one Newline, and a backslash at the line end removes
  // the break. A Gas block comment swallows the newlines inside it, and an open one runs to the
  // end without a message. Of the Gas `#` lines, `#include` survives for a quoted `.s` or `.inc`
  // name; the others leave only their Newline, so line counts still hold.
  check_cases({
      {D::Devpac3, "a\r\nb\rc\n", "Ident:a Newline Ident:b Newline Ident:c Newline"},
      {D::Devpac3, "move.l d0,\\\n d1", "Ident:move.l Ident:d0 Comma Ident:d1"},
      {D::Devpac3, "move.l d0,\\\r\n d1", "Ident:move.l Ident:d0 Comma Ident:d1"},
      {D::Gas, "nop | comment\n/* a\nb */ rts /* open", "Ident:nop Newline Ident:rts"},
      {D::Devpac1, "nop | comment", "Ident:nop"},
      {D::Devpac3, "a | b /* c */", "Ident:a Pipe Ident:b Slash Star Ident:c Star Slash"},
      {D::Mwc, "move $1,d0 / comment\n# comment line\n x # y", "Ident:move Hash Int:1 Comma Ident:d0 Newline "
                                                              "Newline Ident:x"},
      {D::Gas, "#include \"a.s\"\n#include <x>\n# 12 \"f\"\n#INCLUDE 'xy.inc'",
       "Hash Ident:include Str:a.s Newline Newline Newline Hash Ident:INCLUDE Str:xy.inc"},
      {D::Gas, "#include \"a.c\"\n#includex \"a.s\"\n move #1,d0", "Newline Newline Ident:move Hash Int:1 Comma "
                                                                   "Ident:d0"},
      {D::Devpac3, "{ x\n}\n a{b}", "Newline Newline Ident:a LBrace Ident:b RBrace"},
      {D::Genpc, "{ x\n}", "LBrace Ident:x Newline RBrace"},
  });
}

TEST(Lexer, NumericLocalLabelsAtTheLineStart) {
  // A definition is recognised at the line start or after earlier labels, so `nop 1:` yields a
  // plain number and a Colon. Its digits are decimal even with a leading zero: `017:` is 17,
  // though `017` as a number is 15. A reference needs the digit and letter to stand alone, which
  // rules out `.1b` and `1bx`. Label numbers are 32 bits wide, so 4294967297 (2^32 + 1) becomes 1.
  check_cases({
      {D::Gas, "1: bra 1b", "LocalLabelDef:1 Ident:bra LocalLabelRef:1b"},
      {D::Gas, "017:", "LocalLabelDef:17"},
      {D::Gas, " 2: bne 2f", "LocalLabelDef:2 Ident:bne LocalLabelRef:2f"},
      {D::Gas, "foo: 1: 3: nop", "Ident:foo Colon LocalLabelDef:1 LocalLabelDef:3 Ident:nop"},
      {D::Gas, "nop 1:", "Ident:nop Int:1 Colon"},
      {D::Gas, ".L1: bra .1b 1bx 4B", "Dot Ident:L1 Colon Ident:bra Dot Int:1 Ident:b Int:1 Ident:bx "
                                      "LocalLabelRef:4b"},
      {D::Gas, "4294967297f 3F", "LocalLabelRef:1f LocalLabelRef:3f"},
      {D::Devpac3, "1: bra 1b", "Int:1 Colon Ident:bra Int:1 Ident:b"},
  });
}

TEST(Lexer, DollarIsAnImmediateInMwc) {
  check_cases({{D::Mwc, "move $1", "Ident:move Hash Int:1"}, {D::Devpac3, "move $1", "Ident:move Int:1"}});
}

TEST(Lexer, TokenSpansAndTexts) {
  const auto r = lex("  move.l %d0,\"ab\"", D::Gas);
  // Guards the fixed indices below, which would read past the vector if the lexer returned fewer
  // tokens.
  ASSERT_GE(r.tokens.size(), 5u);
  EXPECT_EQ(r.tokens[0].start, 2u);
  EXPECT_EQ(r.tokens[0].end, 8u);
  EXPECT_EQ(r.tokens[1].start, 10u);  // after the '%'
  EXPECT_EQ(r.tokens[1].text, "d0");
  // The span of a string includes both quotes, 13 to 17, while its text holds only the two
  // characters between them.
  EXPECT_EQ(r.tokens[3].start, 13u);
  EXPECT_EQ(r.tokens[3].end, 17u);
  EXPECT_EQ(r.tokens[3].text, "ab");
  EXPECT_EQ(r.tokens[4].kind, K::Eof);
  EXPECT_EQ(r.tokens[4].start, 17u);
}

TEST(Lexer, TextOfFourGigabytesIsRefusedOnce) {
  // 2^32 is the smallest length that a 32-bit end offset cannot express; the largest is
  // 4294967295.
  const std::size_t size = std::size_t{1} << 32;
  // An anonymous, read-only mapping without reserved swap gives 4 GiB of address space that reads
  // as zeros without committing that much memory.
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) GTEST_SKIP() << "no 4 GiB address range";
  {
    DiagnosticSink sink;
    AsmLexer lexer(std::string_view(static_cast<const char*>(p), size), "big.s",
                   frontend_options_for_dialect(D::Vasm).lexer);
    const auto tokens = scan_all_tokens(lexer, sink);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].kind, K::Eof);
    // Asks once more after the refusal. The record count checked next must still be 1, so the
    // error is not repeated with each call.
    EXPECT_EQ(scan_token(lexer, sink).kind, K::Eof);
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(sink.records[0].message, "source text of 4294967296 bytes is too long: offsets are 32-bit");
    EXPECT_EQ(sink.records[0].category, DiagnosticCategory::FileIo);
    EXPECT_EQ(sink.records[0].start, 0u);
    EXPECT_EQ(sink.records[0].end, 0u);
    EXPECT_TRUE(sink.has_errors);
  }
  ::munmap(p, size);
}

TEST(Lexer, ElectricEscapes) {
  EXPECT_EQ(decode_electric_escape('n').view(), "\n");
  EXPECT_EQ(decode_electric_escape('e').view(), "\x1B");
  EXPECT_FALSE(decode_electric_escape('"').unknown);
  EXPECT_EQ(decode_electric_escape('q').view(), "\\q");
  EXPECT_TRUE(decode_electric_escape('q').unknown);
  // An unknown escape keeps its backslash and sets the flag, and so the bytes `\q` survive. The
  // lone backslash at the end has nothing to escape and is copied as it is.
  const UnescapedBytes u = unescape_electric("a\\tb\\\\\\q\\");
  EXPECT_EQ(u.bytes, "a\tb\\\\q\\");
  EXPECT_TRUE(u.unknown_escape);
  EXPECT_FALSE(unescape_electric("\\r\\n").unknown_escape);
}

// What gas reads: 1: bra 1b, 0b101, 017, 0x1F and '|' comments.
TEST(Lexer, GasAgreesOnTheValuesOfItsNumbers) {
  const std::string source = "1: bra 1b\n| comment\n.long 0b101\n.long 017\n.long 0x1F\n";
  const auto gas = testing::assemble_with_gas(source);
  VQ_REQUIRE_GAS(gas);
  ASSERT_TRUE(gas.accepted);
  // Four bytes for the branch and three longs of four bytes each. The offsets 4, 8 and 12 read
  // below depend on this layout.
  ASSERT_EQ(gas.text.size(), 16u);
  const auto r = lex(source, D::Gas);
  std::vector<std::uint64_t> ours;
  for (std::size_t i = 0; i + 1 < r.tokens.size(); ++i) {
    // `.long` lexes as a Dot and the name `long`, so the operand is the token right after the
    // name. The loop stops one short of the end to keep `i + 1` in range.
    if (r.tokens[i].kind == K::Ident && r.tokens[i].text == "long") ours.push_back(r.tokens[i + 1].value);
  }
  ASSERT_EQ(ours.size(), 3u);
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], testing::be32(gas.text, 4 + 4 * i)) << i;
  EXPECT_EQ(r.messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vq::assembler
