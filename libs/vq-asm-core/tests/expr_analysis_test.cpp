/*
 * Tests the helpers that recognise the shape of a parsed expression, such as signed symbol terms,
 * a symbol plus an offset, or a scaled symbol. Each test builds an Analysis, whose tree() parses a
 * text and keeps both the text and the tree alive for the helper under test. An empty result means
 * that the tree does not have the shape asked for.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/expr.hpp"
#include "vq/assembler/expr_analysis.hpp"
#include "vq/assembler/parser.hpp"

namespace vq::assembler {
namespace {

using testing::parser_over;
using TK = SymbolTerm::Kind;
using OK = SymbolOffset::Kind;

struct Analysis {
  AsmSymbolTable table;
  EvalContext context;
  DiagnosticSink sink;
  std::vector<std::string> texts;  // the trees point into these
  std::vector<ExprNode> trees;
  Analysis() {
    define_symbol(table, "here", 0x100, {SymbolSection::kText, 0, 0}, 0, 0, 1, sink, "t.s", false, false);
    // Local labels are stored under their scope, a space and the dotted name, so with the scope
    // "main" set below, the text .loop finds this entry.
    define_symbol(table, "main .loop", 0x40, {SymbolSection::kText, 0, 0}, 0, 0, 1, sink, "t.s", false, false);
    define_assigned(table, "k", 3, {}, 0, 1);
    context.symbols = &table;
    context.scope = "main";
    context.section_id = 1;
    // Short strings may keep their characters inside the string object, so a growing vector would
    // move the bytes that earlier trees point into. It would also break the references tree() has
    // returned, so one Analysis must not parse more than 64 texts.
    texts.reserve(64);
    trees.reserve(64);
  }
  const ExprNode& tree(std::string_view text) {
    texts.emplace_back(text);
    AsmParser p = parser_over(texts.back(), AsmDialect::Vasm);
    DiagnosticSink s;
    trees.push_back(parse_expr(p, 0, s));
    EXPECT_FALSE(s.has_errors) << text;
    return trees.back();
  }
};

TEST(ExprAnalysis, SymbolTerms) {
  Analysis a;
  const auto split = split_symbol_terms(a.context, a.tree("label-(*)+4"));
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, (SymbolTerm{TK::Global, 1, "label"}));
  EXPECT_EQ(split->second, (SymbolTerm{TK::Location, -1, {}}));
  EXPECT_EQ(split->constant, 4);
  EXPECT_FALSE(split_symbol_terms(a.context, a.tree("l1+l2+l3")));
  // A constant beyond 32 bits: none. (1<<40 would not do: shifts of 32 or
  // more give 0.)
  EXPECT_FALSE(split_symbol_terms(a.context, a.tree("label+$100000000")));
  EXPECT_TRUE(split_symbol_terms(a.context, a.tree("label+(1<<40)")));
  EXPECT_FALSE(split_symbol_terms(a.context, a.tree("5+k")));  // constants only
  EXPECT_FALSE(split_symbol_terms(a.context, a.tree("label+((*)*2)")));
  // The minus before the parenthesis flips both signs inside it, and k is folded because it has an
  // assigned value: 3-(a-b) becomes -a+b+3.
  const auto neg = split_symbol_terms(a.context, a.tree("k-(a-b)"));
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->first, (SymbolTerm{TK::Global, -1, "a"}));
  EXPECT_EQ(neg->second, (SymbolTerm{TK::Global, 1, "b"}));
  EXPECT_EQ(neg->constant, 3);
}

TEST(ExprAnalysis, SymbolOffsets) {
  Analysis a;
  EXPECT_EQ(match_symbol_offset(a.context, a.tree("8+.loop")), (SymbolOffset{OK::Local, 8, "loop"}));
  EXPECT_EQ(match_symbol_offset(a.context, a.tree("label-3")), (SymbolOffset{OK::Global, -3, "label"}));
  EXPECT_FALSE(match_symbol_offset(a.context, a.tree("3-label")));
  EXPECT_EQ(match_symbol_offset(a.context, a.tree("label")), (SymbolOffset{OK::Global, 0, "label"}));
  EXPECT_EQ(match_symbol_offset(a.context, a.tree("(label+1)+2")), (SymbolOffset{OK::Global, 3, "label"}));
  EXPECT_FALSE(match_symbol_offset(a.context, a.tree("label*2")));
}

TEST(ExprAnalysis, NamesAndTreeTests) {
  Analysis a;
  std::vector<std::string> names;
  // Names are collected from left to right, and the local .y gets the scope as its prefix.
  qualify_expr_names(a.tree("x+.y*-z"), "main", false, names);
  EXPECT_EQ(names, (std::vector<std::string>{"x", "main .y", "z"}));
  EXPECT_TRUE(mentions_symbol_name(a.tree("1+~x")));
  EXPECT_FALSE(mentions_symbol_name(a.tree("1+2")));
  EXPECT_TRUE(mentions_location_counter(a.tree("1+(*)")));
  EXPECT_FALSE(mentions_location_counter(a.tree("here")));
  EXPECT_TRUE(refs_undefined_symbol(a.context, a.tree("here+nowhere")));
  EXPECT_FALSE(refs_undefined_symbol(a.context, a.tree("here+.loop")));
  EXPECT_TRUE(refs_undefined_symbol(a.context, a.tree(".elsewhere")));
}

TEST(ExprAnalysis, ForwardDifference) {
  Analysis a;
  const ExprNode& d = a.tree("here-next");
  const auto f = match_forward_label_difference(a.context, d);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->left, d.left.get());
  // The range marks the right-hand name in the source text with an exclusive end: in here-next,
  // next covers characters 5 to 8. The left pointer refers into d itself, so the tree must outlive
  // the result.
  EXPECT_EQ(f->right_start, 5u);
  EXPECT_EQ(f->right_end, 9u);
  // The left side still ahead, or a value already known: none.
  EXPECT_FALSE(match_forward_label_difference(a.context, a.tree("next-here")));
  EXPECT_FALSE(match_forward_label_difference(a.context, a.tree("here-.loop")));
}

TEST(ExprAnalysis, LinearForms) {
  Analysis a;
  const auto f = linear_form(a.context, a.tree("(label*4+2)/2"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "label");
  // The form reads as (name*scale+numerator)/divisor+offset, so the 2 added before the division
  // stays in the numerator.
  EXPECT_EQ(f->scale, 4);
  EXPECT_EQ(f->numerator, 2);
  EXPECT_EQ(f->divisor, 2);
  EXPECT_EQ(f->offset, 0);
  const auto g = linear_form(a.context, a.tree("3*.loop-1"));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->kind, OK::Local);
  EXPECT_EQ(g->scale, 3);
  EXPECT_EQ(g->offset, -1);
  EXPECT_FALSE(linear_form(a.context, a.tree("a+b")));
  EXPECT_FALSE(linear_form(a.context, a.tree("(a+1)*2")));
  EXPECT_FALSE(linear_form(a.context, a.tree("7")));

  const auto p = linear_form_product(a.context, a.tree("a*b*3+1"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "b");
  ASSERT_TRUE(p->second);
  EXPECT_EQ(p->second->second, "a");
  EXPECT_EQ(p->scale, 3);
  EXPECT_EQ(p->offset, 1);
  // The product form multiplies the constant out, (a+1)*2 = a*2+2, which linear_form refuses
  // above. With b as the factor the result would be a*b+b, which has two symbol terms and so no
  // form.
  const auto q = linear_form_product(a.context, a.tree("(a+1)*2"));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->scale, 2);
  EXPECT_EQ(q->offset, 2);
  EXPECT_FALSE(linear_form_product(a.context, a.tree("(a+1)*b")));

  // A tree deeper than the bound has no form; analysis stays bounded.
  std::string deep = "label";
  for (int i = 0; i < 400; ++i) deep += "+1";
  EXPECT_FALSE(linear_form(a.context, a.tree(deep)));
  EXPECT_TRUE(split_symbol_terms(a.context, a.tree(deep)));
}

TEST(ExprAnalysis, ContextCopyTakesTheNewMap) {
  Analysis a;
  auto map = std::make_shared<std::unordered_map<std::string, std::int64_t>>();
  (*map)["x"] = 5;
  const EvalContext copy = copy_eval_context(a.context, map);
  EXPECT_EQ(copy.defined_values, map);
  EXPECT_EQ(copy.symbols, a.context.symbols);
  EXPECT_EQ(copy.scope, "main");
  // The map goes only into the copy; the context it was copied from still has none.
  EXPECT_FALSE(a.context.defined_values);
}

}  // namespace
}  // namespace vq::assembler
