/*
 * Parses short source texts with parse_expr in a chosen dialect and compares the tree, printed in
 * prefix form, with a literal string. The table tests go through check, which runs each row
 * through parse and compares the tree, the token left at the cursor and the diagnostics. The
 * cursor matters as much as the tree, since an expression may end before an operator it declines.
 * Tests that set parser state first, or look at node fields and spans, build their own AsmParser
 * and sink. Parsers and sinks are not shared between tests, so rows can be added or reordered
 * freely.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/expr.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using testing::describe_expr;
using testing::parser_over;

struct Parsed {
  std::string tree;
  std::string next;  // the token kind at the cursor afterwards
  // Severity letter, colon, text, as in "E:expected ')'".
  std::vector<std::string> messages;
};

// Parser and sink are new on each call, so nothing recorded for one text can affect the next.
Parsed parse(std::string_view text, D dialect, const DiagnosticLevels& levels = kDefaultDiagnosticLevels) {
  AsmParser p = parser_over(text, dialect);
  DiagnosticSink sink = new_diagnostic_sink(levels);
  const ExprNode e = parse_expr(p, 0, sink);
  return {describe_expr(e), testing::rest(p), testing::describe_diagnostics(sink)};
}

// The defaults assert something too: a row that gives just a tree also requires that the parser
// reached Eof and reported nothing.
struct Case {
  D dialect;
  const char* text;
  const char* tree;
  const char* next = "Eof";
  std::vector<std::string> messages = {};
};

void check(const std::vector<Case>& cases, const DiagnosticLevels& levels = kDefaultDiagnosticLevels) {
  for (const Case& c : cases) {
    const Parsed r = parse(c.text, c.dialect, levels);
    EXPECT_EQ(r.tree, c.tree) << c.text << " in dialect " << static_cast<int>(c.dialect);
    EXPECT_EQ(r.next, c.next) << c.text << " in dialect " << static_cast<int>(c.dialect);
    EXPECT_EQ(r.messages, c.messages) << c.text << " in dialect " << static_cast<int>(c.dialect);
  }
}

TEST(Expressions, PrecedenceSchemes) {
  // One dialect of each scheme: 0 lattice, 1 devpac3, 2 gas, 3 mri, 4 rmac.
  const D schemes[] = {D::Lattice, D::Devpac3, D::Gas, D::Mri, D::Rmac};
  // The trees stand in the order of schemes. 1+2*3 is 7 in the first four but 9 for rmac, where +
  // and * share a level and group from the left; 1+2<<1 is 6 where + binds tighter than the shift
  // and 5 where the shift does.
  const std::vector<std::pair<const char*, std::vector<const char*>>> rows = {
      {"1+2*3", {"(+ 1 (* 2 3))", "(+ 1 (* 2 3))", "(+ 1 (* 2 3))", "(+ 1 (* 2 3))", "(* (+ 1 2) 3)"}},
      {"1+2<<1", {"(<< (+ 1 2) 1)", "(+ 1 (<< 2 1))", "(+ 1 (<< 2 1))", "(+ 1 (<< 2 1))", "(<< (+ 1 2) 1)"}},
      {"2*3&1", {"(& (* 2 3) 1)", "(* 2 (& 3 1))", "(& (* 2 3) 1)", "(* 2 (& 3 1))", "(& (* 2 3) 1)"}},
      {"a-b-c", {"(- (- a b) c)", "(- (- a b) c)", "(- (- a b) c)", "(- (- a b) c)", "(- (- a b) c)"}},
      {"1!2^3&4", {"(| 1 (^ 2 (& 3 4)))", "(| 1 (^ 2 (& 3 4)))", "(& (^ (| 1 2) 3) 4)", "(& (^ (| 1 2) 3) 4)",
                   "(& (^ (| 1 2) 3) 4)"}},
      {"8/2%3", {"(% (/ 8 2) 3)", "(% (/ 8 2) 3)", "(% (/ 8 2) 3)", "(% (/ 8 2) 3)", "(% (/ 8 2) 3)"}},
  };
  for (const auto& [text, trees] : rows) {
    // The bound must match both schemes and the trees in each row, because the indexing is
    // unchecked.
    for (std::size_t s = 0; s < 5; ++s) {
      EXPECT_EQ(parse(text, schemes[s]).tree, trees[s]) << text << " in scheme " << s;
    }
  }
  // Left grouping must hold in each dialect, not just the five samples: with 7-2-1 it gives 4,
  // while right grouping would give 6.
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    EXPECT_EQ(parse("a-b-c", static_cast<D>(d)).tree, "(- (- a b) c)") << d;
  }
}

// gas is the oracle of scheme 2.
TEST(Expressions, GasAgreesOnSchemeTwo) {
  const auto gas = testing::assemble_with_gas(".long 1+2<<1\n.long 2*3&1\n.long 1+2*3\n.long 7-2-1\n");
  VQ_REQUIRE_GAS(gas);
  ASSERT_TRUE(gas.accepted);
  ASSERT_EQ(gas.text.size(), 16u);
  const char* trees[] = {"(+ 1 (<< 2 1))", "(& (* 2 3) 1)", "(+ 1 (* 2 3))", "(- (- 7 2) 1)"};
  // Each value tells the two groupings apart: (1+2)<<1 would be 6, 2*(3&1) would be 2, (1+2)*3
  // would be 9 and 7-(2-1) would be 6.
  const std::uint32_t values[] = {5, 0, 7, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(testing::be32(gas.text, 4 * static_cast<std::size_t>(i)), values[i]);
  }
  EXPECT_EQ(parse("1+2<<1", D::Gas).tree, trees[0]);
  EXPECT_EQ(parse("2*3&1", D::Gas).tree, trees[1]);
  EXPECT_EQ(parse("1+2*3", D::Gas).tree, trees[2]);
  EXPECT_EQ(parse("7-2-1", D::Gas).tree, trees[3]);
}

TEST(Expressions, AnOperatorAfterABlankCanStartAComment) {
  // A declined operator is left at the cursor without a report. After a blank, * and / are
  // declined even when an operand follows, while + is taken if an operand comes next. Blanks also
  // split tokens: "4 -> 5" stops at the minus, but "4 - > 5" subtracts the high part of 5.
  check({
      {D::Devpac3, "d1 * comment", "d1", "Star"},
      {D::Devpac3, "x *2", "x", "Star"},
      {D::Devpac3, "x*2", "(* x 2)"},
      {D::Devpac3, "x* 2", "(* x 2)"},
      {D::Devpac3, "x /2", "x", "Slash"},
      {D::Devpac3, "4 -> 5", "4", "Minus"},
      {D::Devpac3, "4 - > 5", "(- 4 (hi 5))"},
      {D::Devpac3, "4 + 5", "(+ 4 5)"},
      {D::Devpac3, "4 +", "4", "Plus"},
      {D::Devpac3, "4 + , x", "4", "Plus"},
      {D::Devpac3, "4 + ^^date", "(+ 4 ^^date)"},
      {D::Devpac3, "4 | (x)", "4", "Pipe"},
      {D::Devpac3, "4 |(x)", "4", "Pipe"},
      {D::Devpac3, "4|(x)", "(| 4 x)"},
      {D::Devpac3, "4 | x", "(| 4 x)"},
      {D::Devpac3, "4 &", "4", "Amp"},
      {D::Devpac3, "4 & 1", "(& 4 1)"},
      {D::Devpac3, "4 ^", "4", "Caret"},
      {D::Devpac3, "4 { x", "4", "LBrace"},
  });
}

TEST(Expressions, NestingDepth) {
  const auto nested = [](int n) { return std::string(static_cast<std::size_t>(n), '(') + "1" + std::string(static_cast<std::size_t>(n), ')'); };
  // 255 is the deepest nesting accepted and 256 the first refused. Parentheses leave no node, so
  // the tree is the bare 1.
  const Parsed ok = parse(nested(255), D::Devpac3);
  EXPECT_EQ(ok.tree, "1");
  EXPECT_TRUE(ok.messages.empty());
  const Parsed deep = parse(nested(256), D::Devpac3);
  ASSERT_FALSE(deep.messages.empty());
  EXPECT_EQ(deep.messages[0], "E:expression nesting too deep");
  // The error must not be repeated as the enclosing levels unwind.
  EXPECT_EQ(std::count(deep.messages.begin(), deep.messages.end(), "E:expression nesting too deep"), 1);
  // Prefixes count as well; a flat chain never does.
  // Built whole: GCC 12 at -O3 takes the sum of a long run and a literal
  // for a copy past the run's end.
  std::string negations(300, '-');
  negations.push_back('1');
  const Parsed prefixes = parse(negations, D::Devpac3);
  ASSERT_FALSE(prefixes.messages.empty());
  EXPECT_EQ(prefixes.messages[0], "E:expression nesting too deep");
  std::string chain = "1";
  // 2001 terms are far beyond the nesting limit, yet operators at one level do not add depth.
  for (int i = 0; i < 2000; ++i) chain += "+1";
  EXPECT_TRUE(parse(chain, D::Devpac3).messages.empty());
}

TEST(Expressions, ComparisonsOnlyInsideParentheses) {
  // Outside brackets a comparison ends the expression at its first character. Inside, one
  // comparison is taken, so the second = in (a=b=c) is met where the closing parenthesis is due. A
  // blank within <> turns it into less-than followed by the high prefix.
  check({
      {D::Devpac3, "(a<>b)", "(<> a b)"},
      {D::Devpac3, "(a < > b)", "(< a (hi b))"},
      {D::Devpac3, "a<>b", "a", "Lt"},
      {D::Devpac3, "(a=b=c)", "(== a b)", "Eq", {"E:expected ')'"}},
      {D::Devpac3, "(a==b)", "(== a b)"},
      {D::Devpac3, "(a>=b)", "(>= a b)"},
      {D::Devpac3, "(a<=b)", "(<= a b)"},
      {D::Devpac3, "(a>b)", "(> a b)"},
      {D::Devpac3, "(a<b)", "(< a b)"},
      {D::Devpac3, "(1", "1", "Eof", {"E:expected ')'"}},
      {D::Devpac3, "[1+2]*3", "(* (+ 1 2) 3)"},
      {D::Devpac3, "[1", "1", "Eof", {"E:expected ']'"}},
  });
}

TEST(Expressions, Prefixes) {
  // A bare ! acts on a missing operand of 0, giving 4294967295, all 32 bits set. Text in angle
  // brackets counts as 0, but the closing bracket must be on the same line; otherwise < is the low
  // prefix.
  check({
      {D::Devpac3, "!", "4294967295"},
      {D::Devpac3, "!,x", "4294967295", "Comma"},
      {D::Devpac3, "(!)", "4294967295"},
      {D::Devpac3, "!x", "(not x)"},
      {D::Devpac3, "~x", "(not x)"},
      {D::Devpac3, "-x", "(neg x)"},
      {D::Devpac3, "#+x", "x"},
      {D::Devpac3, ">x", "(hi x)"},
      {D::Devpac3, "<text>", "0"},
      {D::Devpac3, "<some text> + 1", "(+ 0 1)"},
      {D::Devpac3, "<x", "(lo x)"},
      {D::Devpac3, "<x\n>", "(lo x)", "Newline"},
      {D::Assempro, "?x", "(highbit x)"},
      {D::Devpac3, "|x", "(| 0 x)"},
  });
}

TEST(Expressions, PrimariesAndLocations) {
  // Characters pack with the first one highest: 'AB' is 65*256+66 = 16706. A missing operand
  // yields 0 and leaves the cursor where it was, so the comma is still there for the caller.
  check({
      {D::Devpac3, "$", "0"},
      {D::Devpac3, "$()", "0"},
      {D::Devpac3, "$(1,2,3)", "(+ (+ 1 2) 3)"},
      {D::Devpac3, "$(4)", "4"},
      {D::Devpac3, "pc", "*"},
      {D::Devpac3, "PC", "*"},
      {D::Devpac3, "pcx", "pcx"},
      {D::Gas, "*", "*"},
      {D::Gas, "*+2", "(+ * 2)"},
      {D::Devpac3, "x,*", "x", "Comma"},
      {D::Gas, ".", "*"},
      {D::Gas, ".,x", "*", "Comma"},
      {D::Gas, ".+4", "(+ * 4)"},
      {D::Gas, ".L1", "L:L1"},
      {D::Devpac3, ".", "0", "Dot"},
      {D::Devpac3, ".loop", "L:loop"},
      {D::Devpac3, ".1x", "L:.1x"},
      {D::Devpac3, "12$", "L:12$"},
      {D::Devpac3, "L?3", "L:L?3"},
      {D::Turboasm, "@@x", "L:@@x"},
      {D::Devpac3, "@@x", "@@x"},
      {D::Gas, "1f+2b", "(+ 1f 2b)"},
      {D::Devpac3, "1.5", "1.5f"},
      {D::Devpac3, "'AB'", "16706"},
      {D::Devpac3, "\"\"", "0"},
      {D::Devpac3, "name\\1x", "name"},
      {D::Devpac3, "\\1x", "0"},
      {D::Devpac3, "\\name", "0"},
      {D::Devpac3, "\\{name}", "0"},
      {D::Devpac3, ",", "0", "Comma"},
  });
  // The missing operand is silent at the default levels; raising this category brings out the
  // warning without changing tree or cursor.
  check({{D::Devpac3, ",", "0", "Comma", {"W:expected expression"}},
         {D::Devpac3, ")", "0", "RParen", {"W:expected expression"}}},
        testing::levels_with(DiagnosticCategory::ParserHeuristic, 1));
}

TEST(Expressions, WideStringLiterals) {
  // The first four bytes are kept: 1094861636 is 0x41424344, "ABCD", and the E is dropped.
  check({{D::Devpac3, "\"ABCDE\"", "1094861636", "Eof", {"W:char literal too wide for expression (max 4 bytes)"}},
         {D::Devpac3, "\"ABCD\"", "1094861636"}});
  AsmParser p = parser_over("\"ABCDE\"", D::Devpac3);
  // Setting the flag silences the warning but leaves the value the same.
  p.wide_char_literals = true;
  DiagnosticSink sink;
  EXPECT_EQ(describe_expr(parse_expr(p, 0, sink)), "1094861636");
  EXPECT_TRUE(sink.records.empty());
  // Electric escapes in the MADMAC family and rmac.
  check({{D::Madmac, "\"\\n\"", "10"}, {D::Devpac3, "\"\\n\"", "23662"},
         {D::Rmac, "\"\\q\"", "23665", "Eof", {"W:unknown electric backslash escape"}}});
}

TEST(Expressions, MadmacOperators) {
  // Operator names match in any case and print in lower case, while the message keeps the source
  // spelling. An operand of the wrong kind is not consumed, hence Int at the cursor.
  check({
      {D::Madmac, "^^defined foo", "^^defined(foo)"},
      {D::Madmac, "^^DATE+1", "(+ ^^date 1)"},
      {D::Madmac, "^^streq a,\"b\"", "^^streq(a,b)"},
      {D::Madmac, "^^streq a", "^^streq", "Eof", {"E:^^streq requires two string/ident arguments"}},
      {D::Madmac, "^^filesize \"x.bin\"", "^^filesize(x.bin)"},
      {D::Madmac, "^^filesize 3", "^^filesize", "Int", {"E:^^filesize requires a path string argument"}},
      {D::Madmac, "^^ 12", "^^unknown", "Int",
       {"E:expected operator name after ^^ (e.g. defined, referenced, streq, macdef)"}},
      {D::Madmac, "^^bogus x", "^^unknown", "Eof", {"E:unknown MADMAC/RMAC operator ^^ bogus"}},
      {D::Madmac, "^^Referenced 5", "^^referenced", "Int", {"E:^^ Referenced requires a name argument"}},
  });
  AsmParser p = parser_over("^^macdef mac1", D::Rmac);
  DiagnosticSink sink;
  const ExprNode e = parse_expr(p, 0, sink);
  EXPECT_EQ(e.label, "^^unknown");
  // The reference is recorded on the parser, not in the node; its span covers the operator and the
  // name, with an exclusive end.
  ASSERT_EQ(p.macdef_references.size(), 1u);
  EXPECT_EQ(p.macdef_references[0].name, "mac1");
  EXPECT_EQ(p.macdef_references[0].start, 0u);
  EXPECT_EQ(p.macdef_references[0].end, 13u);
  AsmParser q = parser_over("^^ 1", D::Rmac);
  EXPECT_EQ(parse_expr(q, 0, sink).label, "^^");
}

TEST(Expressions, ByteOfNeedsAStringVariableOutsideEasyrider) {
  EXPECT_EQ(parse("3:name", D::Devpac3).tree, "3");
  AsmParser p = parser_over("3:name+1", D::Devpac3);
  {
    // The variable is deliberately not the one in the text: having one at all is enough to enable
    // the colon operator. The guard is released at the closing brace, before parse_expr runs.
    SetstrGuard g = lock_setstr_state(*p.setstr);
    set_string_var(g.tables(), "any", false, "", StringValue::from_bytes("x"));
  }
  DiagnosticSink sink;
  EXPECT_EQ(describe_expr(parse_expr(p, 0, sink)), "(+ (: 3 name) 1)");
  EXPECT_EQ(parse("3:name", D::Easyrider).tree, "(: 3 name)");
  // Easyrider needs no variable, but the colon still needs an operand after it.
  EXPECT_EQ(parse("3:,", D::Easyrider).tree, "3");
}

TEST(Expressions, EasyriderStringOperands) {
  // Several items in $( ) become a right-nested concat list closed by end; a single item stays
  // itself. Beside :: a quoted text remains a string, where Devpac3 turns 'b' into 98 and stops at
  // the colon.
  check({
      {D::Easyrider, "'b'::L", "(search \"b\" L)"},
      {D::Easyrider, "x::$(1,'a')", "(search x (concat 1 (concat \"a\" end)))"},
      {D::Easyrider, "$(a,2)::x", "(search (concat a (concat 2 end)) x)"},
      {D::Easyrider, "$(1)", "1"},
      {D::Devpac3, "'b'::L", "98", "Colon"},
  });
}

TEST(Expressions, SpansCoverTheirParts) {
  AsmParser p = parser_over("  (a + 2)*-b", D::Devpac3);
  DiagnosticSink sink;
  const ExprNode e = parse_expr(p, 0, sink);
  EXPECT_EQ(e.start, 2u);
  EXPECT_EQ(e.end, 12u);
  // The left span includes the parentheses, although they have no node of their own.
  EXPECT_EQ(e.left->start, 2u);
  EXPECT_EQ(e.left->end, 9u);
  EXPECT_EQ(e.right->start, 10u);
}

TEST(Expressions, TokenRoutines) {
  AsmParser p = parser_over("x 5", D::Devpac3);
  DiagnosticSink sink;
  AsmToken x;
  x.kind = AsmTokenKind::Ident;
  x.text = "x";
  EXPECT_TRUE(accept_token(p, x));
  EXPECT_FALSE(accept_token(p, x));
  EXPECT_FALSE(expect_identifier(p, sink));
  EXPECT_EQ(testing::describe_diagnostics(sink), std::vector<std::string>{"E:expected identifier"});
  AsmToken five;
  five.kind = AsmTokenKind::Int;
  five.value = 5;
  // The failed expect_identifier must leave the 5 in place. Equality covers the value as well as
  // the kind.
  EXPECT_TRUE(tokens_equal(p.current(), five));
  five.value = 6;
  EXPECT_FALSE(tokens_equal(p.current(), five));
  advance_token(p);
  // Advancing at the end of input stays on Eof.
  advance_token(p);
  EXPECT_EQ(p.kind(), AsmTokenKind::Eof);
}

TEST(Expressions, CloneIsDeep) {
  AsmParser p = parser_over("(a+1)*~b", D::Devpac3);
  DiagnosticSink sink;
  const ExprNode e = parse_expr(p, 0, sink);
  const ExprNode c = clone_expr_node(e);
  EXPECT_EQ(describe_expr(c), describe_expr(e));
  // The children must be distinct objects, since each tree owns and frees its own.
  EXPECT_NE(c.left.get(), e.left.get());
  EXPECT_EQ(c.end, e.end);
}

// A chain of 200,000 terms parses and is freed on a thread with a 256 KiB
// stack: nothing walks the tree by recursion.
TEST(Expressions, LongChainsNeedNoDeepStack) {
  std::string text = "1";
  for (int i = 1; i < 200000; ++i) text += "+1";
  std::size_t terms = 0;
  bool ok = false;
  // Both trees are locals of the lambda, so their destruction also happens on the small stack;
  // results leave through the captured references.
  ASSERT_TRUE(testing::run_on_small_stack([&] {
    AsmParser p = parser_over(text, D::Devpac3);
    DiagnosticSink sink;
    ExprNode e = parse_expr(p, 0, sink);
    ExprNode copy = clone_expr_node(e);
    const ExprNode* n = &copy;
    // Left grouping puts the rest of the chain in the left child, so 200000 terms give 199999
    // binary nodes.
    while (n->kind == ExprKind::Binary) {
      ++terms;
      n = n->left.get();
    }
    ok = sink.records.empty() && p.kind() == AsmTokenKind::Eof;
  }));
  EXPECT_TRUE(ok);
  EXPECT_EQ(terms, 199999u);
}

}  // namespace
}  // namespace vq::assembler
