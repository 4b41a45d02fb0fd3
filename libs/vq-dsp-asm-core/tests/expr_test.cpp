/*
 * Checks how expression text turns into trees, which errors bad text gives, and that nesting is
 * limited. parse() tokenizes a text, runs the parser on it and keeps the debug text of the tree,
 * the errors and the token where the parser stopped. Trees are compared as text, so precedence and
 * grouping can be read straight from the expected strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/dsp_asm/expr.hpp"

namespace vq::dsp_asm {
namespace {

struct Parsed {
  std::string tree;  // empty when parsing failed
  std::vector<std::string> errors;
  std::string rest;  // the token the parser stopped at
};

// The parser is built here by hand, not through dsp_parse_expr_tokens(), so that its position can
// still be read afterwards. Leftover tokens are no error at this level.
Parsed parse(std::string_view text) {
  DspDiagnosticSink sink;
  const auto tokens = dsp_tokenize(text, "e.asm", ';', sink);
  DspParser parser(tokens, "e.asm", sink);
  const auto e = dsp_parse_expr(parser, 0);
  Parsed out;
  if (e) out.tree = dsp_expr_debug_text(*e);
  for (const auto& d : sink.diagnostics) out.errors.push_back(d.text());
  out.rest = dsp_token_debug_text(parser.current());
  return out;
}

TEST(DspExprSyntax, TreesAndPrecedence) {
  struct Case {
    std::string_view text;
    std::string_view tree;
    std::string_view rest = "Eof";
  };
  // Operators of the same level group to the left: 8-4-2 is (8-4)-2. From loose to tight the
  // bitwise ones are |, ^ and &, and + binds tighter than <<, so 1<<2+1 shifts by 3. Unary signs
  // bind tighter than *, and a unary plus leaves no node. A * where an operand is expected is a
  // symbol, not a product. @f becomes a call only with parentheses.
  const Case cases[] = {
      {"1+2*3", "Binary(Add, Num 1, Binary(Mul, Num 2, Num 3))"},
      {"8-4-2", "Binary(Sub, Binary(Sub, Num 8, Num 4), Num 2)"},
      {"a|b&c", "Binary(Or, Symbol \"a\", Binary(And, Symbol \"b\", Symbol \"c\"))"},
      {"a^b|c", "Binary(Or, Binary(Xor, Symbol \"a\", Symbol \"b\"), Symbol \"c\")"},
      {"1<<2+1", "Binary(Shl, Num 1, Binary(Add, Num 2, Num 1))"},
      {"a=b", "Binary(Eq, Symbol \"a\", Symbol \"b\")"},
      {"a<b!=c>=d", "Binary(Ge, Binary(Ne, Binary(Lt, Symbol \"a\", Symbol \"b\"), Symbol \"c\"), Symbol \"d\")"},
      {"- -a", "Neg(Neg(Symbol \"a\"))"},
      {"+ -a", "Neg(Symbol \"a\")"},
      {"-a*b", "Binary(Mul, Neg(Symbol \"a\"), Symbol \"b\")"},
      {"~a&b", "Binary(And, Not(Symbol \"a\"), Symbol \"b\")"},
      {"*+2", "Binary(Add, Symbol \"*\", Num 2)"},
      {"(1+2)*3", "Binary(Mul, Binary(Add, Num 1, Num 2), Num 3)"},
      {"@f()", "Call \"@f\"()"},
      {"@f", "Symbol \"@f\""},
      {"@pow(0.5,2,x)", "Call \"@pow\"(Float 0.5, Num 2, Symbol \"x\")"},
      {"a ~ b", "Symbol \"a\"", "Tilde"},
      {"x0,a", "Symbol \"x0\"", "Comma"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    EXPECT_EQ(p.tree, c.tree) << c.text;
    EXPECT_TRUE(p.errors.empty()) << c.text;
    // Shows where an expression ends: a ~ after an operand is no binary operator, and a comma
    // outside a call is left for the caller.
    EXPECT_EQ(p.rest, c.rest) << c.text;
  }
}

TEST(DspExprSyntax, Errors) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // Each text gives exactly one error, though several levels may give up on the way out. A newline
  // ends an open argument list, so nop on the next line is not taken as an argument.
  const Case cases[] = {
      {"@f(1", "e.asm:1: error: expected ')' after @-function arguments"},
      {"@f(1\nnop", "e.asm:1: error: expected ')' after @-function arguments"},
      {")", "e.asm:1: error: expected an expression"},
      {"(1", "e.asm:1: error: expected RParen"},
      {"1+", "e.asm:1: error: expected an expression"},
      {"@f(,)", "e.asm:1: error: expected an expression"},
  };
  for (const Case& c : cases) {
    const Parsed p = parse(c.text);
    // A failed parse returns no partial tree, even when the left part, such as the 1 in "1+", was
    // fine.
    EXPECT_EQ(p.tree, "") << c.text;
    EXPECT_EQ(p.errors, std::vector<std::string>{std::string(c.error)}) << c.text;
  }
  // An empty token list gives nothing and says nothing.
  DspDiagnosticSink sink;
  EXPECT_FALSE(dsp_parse_expr_tokens({}, "e.asm", sink));
  EXPECT_TRUE(sink.diagnostics.empty());
}

TEST(DspExprSyntax, PositionStaysOnEof) {
  DspDiagnosticSink sink;
  const auto tokens = dsp_tokenize("1", "e.asm", ';', sink);
  DspParser parser(tokens, "e.asm", sink);
  // The list is just the number and Eof, so most of these steps are taken at the end already. The
  // position must stay on Eof, and looking ahead must not run past it either.
  for (int i = 0; i < 5; ++i) parser.advance();
  EXPECT_EQ(parser.current().kind, DspTokenKind::Eof);
  EXPECT_EQ(parser.ahead(10).kind, DspTokenKind::Eof);
}

// One long line must not recurse without bound in parsing, evaluation or
// the tree's destruction.
TEST(DspExprSyntax, NestingIsCapped) {
  // `head`, then `piece` n times, then `tail`.
  const auto repeat = [](std::string_view head, std::string_view piece, int n, std::string_view tail = {}) {
    // Builds the long inputs; both halves of the parenthesis cases are made by separate calls and
    // joined.
    std::string s(head);
    for (int i = 0; i < n; ++i) s += piece;
    s += tail;
    return s;
  };
  const std::string too_deep = "e.asm:1: error: expression nested too deeply";
  // One message is expected, not one for each of the levels that are abandoned.
  EXPECT_EQ(parse(repeat("", "(", 5000, "1") + repeat("", ")", 5000)).errors, std::vector<std::string>{too_deep});
  EXPECT_EQ(parse(repeat("", "-", 5000, "1")).errors, std::vector<std::string>{too_deep});
  EXPECT_EQ(parse(repeat("", "+", 5000, "1")).errors, std::vector<std::string>{too_deep});
  // Nothing is nested in this text, but grouping to the left makes the tree one level deeper with
  // each +, so long chains have to count toward the cap as well.
  EXPECT_EQ(parse(repeat("1", "+1", 100000)).errors, std::vector<std::string>{too_deep});
  EXPECT_EQ(parse(repeat("", "@f(", 3000) + repeat("", ")", 3000)).errors, std::vector<std::string>{too_deep});
  // Just below the cap still parses.
  const Parsed fine = parse(repeat("1", "+1", 900));
  EXPECT_TRUE(fine.errors.empty());
  EXPECT_FALSE(fine.tree.empty());
}

}  // namespace
}  // namespace vq::dsp_asm
