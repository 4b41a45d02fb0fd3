/*
 * Tests the evaluator that turns a parsed tree and a context into an integer, a float, a section
 * plus offset, a pending result or an error. Fixture supplies a symbol table and a context that
 * points to it, and its eval() runs a text through the parser and then the evaluator. Other trees
 * are put together node by node with make_binary, string_literal and query. Several tests change
 * the context or the table between evaluations, so the order of steps within them matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/eval.hpp"
#include "vq/assembler/expr.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/parser.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using K = ExprValue::Kind;
using testing::parser_over;

const SymbolSection kText{SymbolSection::kText, 0, 0};
const SymbolSection kData{SymbolSection::kData, 0, 0};

// A table with a few symbols of each kind, and a context over it.
struct Fixture {
  AsmSymbolTable table;
  EvalContext context;
  DiagnosticSink sink;
  Fixture() {
    define_symbol(table, "label", 0x100, kText, 0, 0, 1, sink, "t.s", false, false);
    define_symbol(table, "label2", 0x180, kText, 0, 0, 1, sink, "t.s", false, false);
    define_symbol(table, "data1", 0x10, kData, 0, 0, 1, sink, "t.s", false, false);
    // The value is read back as a signed 32-bit number, so k evaluates to -16.
    define_symbol(table, "k", 0xFFFFFFF0u, SymbolSection::absolute(), 0, 0, 1, sink, "t.s", false, false);
    define_symbol(table, "main .loop", 0x40, kText, 0, 0, 1, sink, "t.s", false, false);
    declare_external(table, "ext1");
    declare_external(table, "ext2");
    // The context points at the table in the same object, so a copied or moved Fixture would still
    // refer to the old table.
    context.symbols = &table;
    context.scope = "main";
    context.section_id = 1;
    context.location = 0x120;
  }
  ExprValue eval(std::string_view text, D dialect = D::Vasm) {
    AsmParser p = parser_over(text, dialect);
    DiagnosticSink parse_sink;
    const ExprNode e = parse_expr(p, 0, parse_sink);
    // An ASSERT needs a function that returns void, so a text that fails to parse is reported here
    // and still evaluated.
    EXPECT_FALSE(parse_sink.has_errors) << text;
    return eval_expr(context, e);
  }
};

TEST(ExprEval, IntegerArithmetic) {
  Fixture f;
  // Every case must come out as a plain integer, even where symbols appear. In label2-label the
  // common section cancels and leaves 0x180-0x100 = 0x80, and a zero factor settles a product even
  // if the other side is external or undefined.
  struct Case {
    const char* text;
    std::int64_t value;
  };
  // A left operand that fits in 32 bits is shifted as a signed 32-bit number: $FFFFFFFF is -1, so
  // <<4 gives -16 and >>4 gives -1. $100000000 does not fit and is shifted in 64 bits. Left shifts
  // by 32 or by -1 give 0, a right shift by 100 leaves only the sign, and one by -3 changes
  // nothing. The smallest 64-bit number divided by -1 wraps to itself, where plain C++ division
  // would overflow.
  const Case cases[] = {
      {"7%-1", 0},
      {"$8000000000000000%-1", 0},
      {"$8000000000000000/-1", std::numeric_limits<std::int64_t>::min()},
      {"-7/2", -3},
      {"-7%2", -1},
      {"$FFFFFFFF<<4", -16},
      {"$100000000<<4", 0x1000000000},
      {"1<<32", 0},
      {"1<<-1", 0},
      {"-8>>100", -1},
      {"$FFFFFFFF>>4", -1},
      {"-8>>-3", -8},
      {"(3=3)", -1},
      {"(3<>3)", 0},
      {"~0", -1},
      {"k", -16},
      {"0*ext1", 0},
      {"undefined*0", 0},
      {"label2-label", 0x80},
      {"label-*", -0x20},
      {"(*)-label", 0x20},
      {"$7FFFFFFFFFFFFFFF+1", std::numeric_limits<std::int64_t>::min()},
      {">$12345678", 0x1234},
      {"<$1234", 0x34},
  };
  for (const Case& c : cases) {
    const ExprValue v = f.eval(c.text);
    EXPECT_EQ(v, ExprValue::integer(c.value)) << c.text << " gave kind " << static_cast<int>(v.kind) << " " << v.value;
  }
  EXPECT_EQ(f.eval("7/0"), ExprValue::failure("division by zero in expression"));
  EXPECT_EQ(f.eval("7%0"), ExprValue::failure("division by zero in expression"));
}

// Both operands are moved into nodes that the new node owns, so a caller must move a named node in
// and not use it afterwards.
ExprNode make_binary(BinaryOp op, ExprNode l, ExprNode r) {
  ExprNode n;
  n.kind = ExprKind::Binary;
  n.op = static_cast<std::uint8_t>(op);
  n.left = std::make_unique<ExprNode>(std::move(l));
  n.right = std::make_unique<ExprNode>(std::move(r));
  return n;
}

ExprNode string_literal(std::string bytes) {
  ExprNode n;
  n.kind = ExprKind::StringLiteral;
  n.bytes = std::move(bytes);
  return n;
}

TEST(ExprEval, StringLiterals) {
  Fixture f;
  // Text that is not a number is packed with its first byte highest, so "AB" is 0x41*256+0x42.
  // Text that reads as a number gives that number, so "42" is 42 and not 0x3432.
  EXPECT_EQ(eval_expr(f.context, string_literal("AB")), ExprValue::integer(0x4142));
  EXPECT_EQ(eval_expr(f.context, string_literal("42")), ExprValue::integer(42));
  EXPECT_EQ(eval_expr(f.context, string_literal("")), ExprValue::integer(0));
  // Concatenation in a numeric place: the list's first text.
  const ExprNode cat = make_binary(BinaryOp::Concat, string_literal("12"), string_literal("x"));
  EXPECT_EQ(eval_expr(f.context, cat), ExprValue::integer(12));
  const StringResult r = eval_string_value(f.context, cat);
  ASSERT_TRUE(r.is_string);
  EXPECT_TRUE(r.list);
  EXPECT_EQ(r.texts, (std::vector<std::string>{"12", "x"}));
  // The list operator: a text key in a list, and a number into a list.
  ExprNode key = make_binary(BinaryOp::Concat, string_literal("x"), ExprNode{});
  key.right->kind = ExprKind::ConcatEnd;
  // The ConcatEnd on its right makes the key a list of one text, so it is matched as text. Case
  // and outer spaces are ignored and positions count from 1, so x finds " X " at 2.
  const ExprNode found = make_binary(BinaryOp::Search, std::move(key),
                                     make_binary(BinaryOp::Concat, string_literal("a"), string_literal(" X ")));
  EXPECT_EQ(eval_expr(f.context, found), ExprValue::integer(2));
  // A key that is not a list is a position: 2 picks the second item, and "$10" is then read as
  // hexadecimal 16.
  const ExprNode nth = make_binary(BinaryOp::Search, string_literal("2"),
                                   make_binary(BinaryOp::Concat, string_literal("a"), string_literal("$10")));
  EXPECT_EQ(eval_expr(f.context, nth), ExprValue::integer(16));
  // Every white-space character is trimmed from the key and the items, not
  // only spaces and tabs: a text read from a CR LF line or split at a form
  // feed still finds its item.
  const auto list_key = [](std::string text) {
    ExprNode k = make_binary(BinaryOp::Concat, string_literal(std::move(text)), ExprNode{});
    k.right->kind = ExprKind::ConcatEnd;
    return k;
  };
  const ExprNode crlf = make_binary(BinaryOp::Search, list_key("x\r\n"),
                                    make_binary(BinaryOp::Concat, string_literal("a"), string_literal("\fX\v")));
  EXPECT_EQ(eval_expr(f.context, crlf), ExprValue::integer(2));
  const ExprNode nth_crlf = make_binary(BinaryOp::Search, string_literal("\n2\r"),
                                        make_binary(BinaryOp::Concat, string_literal("a"), string_literal("$10")));
  EXPECT_EQ(eval_expr(f.context, nth_crlf), ExprValue::integer(16));
}

TEST(ExprEval, RelocatableAndPendingValues) {
  Fixture f;
  EXPECT_EQ(f.eval("label+4"), ExprValue::reloc(kText, 0x104));
  EXPECT_EQ(f.eval("4+label"), ExprValue::reloc(kText, 0x104));
  EXPECT_EQ(f.eval("label-4"), ExprValue::reloc(kText, 0xFC));
  EXPECT_EQ(f.eval("(*)"), ExprValue::reloc(kText, 0x120));
  EXPECT_EQ(f.eval(".loop"), ExprValue::reloc(kText, 0x40));
  // These have no form as one section plus an offset, so they stay Pending instead of becoming an
  // error.
  EXPECT_EQ(f.eval("data1-label").kind, K::Pending);
  EXPECT_EQ(f.eval("label+label2").kind, K::Pending);
  EXPECT_EQ(f.eval("label*2").kind, K::Pending);
  EXPECT_EQ(f.eval("ext1-label").kind, K::Pending);
  EXPECT_EQ(f.eval("label-ext1").kind, K::Pending);
  EXPECT_EQ(f.eval("ext1-ext2").error.substr(0, 31), "cannot subtract external symbol");
  EXPECT_EQ(f.eval("ext1"), ExprValue::reloc(SymbolSection::external_section(), 0));
  EXPECT_EQ(f.eval("-label"), ExprValue::failure("cannot negate a relocatable symbol"));
  EXPECT_EQ(f.eval(">label"), ExprValue::reloc(kText, 0x100));
  // The left operand decides: a pending left side hides the division by zero on the right, while a
  // failed left side gives the error.
  EXPECT_EQ(f.eval("undefined+(7/0)").kind, K::Pending);
  EXPECT_EQ(f.eval("(7/0)+label").kind, K::Error);
  // Undefined and still-pending globals: external once the pass is final.
  EXPECT_EQ(f.eval("undefined").kind, K::Pending);
  declare_global(f.table, "later");
  EXPECT_EQ(f.eval("later").kind, K::Pending);
  // The same lookups change meaning here: a name without a definition is Pending before the final
  // pass and an external at offset 0 in it.
  f.table.final_pass = true;
  EXPECT_EQ(f.eval("undefined"), ExprValue::reloc(SymbolSection::external_section(), 0));
  EXPECT_EQ(f.eval(".nowhere"), ExprValue::reloc(SymbolSection::external_section(), 0));
  EXPECT_TRUE(was_referenced(f.table, "undefined"));
  EXPECT_TRUE(was_referenced(f.table, "main .nowhere"));
  // An absolute override counts only when the context asks for it.
  f.table.absolute_overrides["k"] = 0x123456789;
  EXPECT_EQ(f.eval("k"), ExprValue::integer(-16));
  f.context.use_absolute_overrides = 1;
  EXPECT_EQ(f.eval("k"), ExprValue::integer(0x123456789));
}

TEST(ExprEval, NumericLabelsFloatsAndTruth) {
  Fixture f;
  // Each entry holds a section, a label number and an offset. The lookup for 1b passes over the
  // data entry although its number matches, and 1f takes the first text entry, 0x200, not the
  // later 0x300.
  f.context.labels_before = {{kText, 1, 0x100}, {kText, 2, 0x110}, {kData, 1, 0x8}};
  f.context.labels_after = {{kText, 1, 0x200}, {kText, 1, 0x300}};
  EXPECT_EQ(f.eval("1b", D::Gas), ExprValue::reloc(kText, 0x100));
  EXPECT_EQ(f.eval("1f", D::Gas), ExprValue::reloc(kText, 0x200));
  EXPECT_EQ(f.eval("3f", D::Gas).kind, K::Pending);
  f.table.final_pass = true;
  // Unlike a missing name, a missing numeric label does not become external in the final pass.
  EXPECT_EQ(f.eval("3f", D::Gas).kind, K::Error);
  f.table.final_pass = false;

  // Adding an integer to a float gives an integer, 2 and not 2.5, while negation alone keeps the
  // float.
  EXPECT_EQ(f.eval("1.5+1"), ExprValue::integer(2));
  EXPECT_EQ(f.eval("-1.5"), ExprValue::floating(-1.5));

  f.context.logical_not = true;
  EXPECT_EQ(f.eval("~0"), ExprValue::integer(-1));
  // This case tells the two modes apart: a bitwise ~5 would be -6, while ~0 is -1 either way.
  EXPECT_EQ(f.eval("~5"), ExprValue::integer(0));
  f.context.true_is_one = true;
  EXPECT_EQ(f.eval("~0"), ExprValue::integer(1));
  // Comparisons stay -1 whatever the truth value.
  EXPECT_EQ(f.eval("(1=1)"), ExprValue::integer(-1));
}

TEST(ExprEval, AbsoluteEvaluationReports) {
  Fixture f;
  DiagnosticSink sink;
  AsmParser p = parser_over("label+1", D::Vasm);
  const ExprNode e = parse_expr(p, 0, sink);
  EXPECT_EQ(eval_absolute(f.table, 0, e, 3, 9, sink, "a.s"), 0);
  AsmParser q = parser_over("nothing", D::Vasm);
  const ExprNode u = parse_expr(q, 0, sink);
  EXPECT_EQ(eval_absolute(f.table, 0, u, 3, 9, sink, "a.s"), 0);
  AsmParser r = parser_over("k*2", D::Vasm);
  const ExprNode w = parse_expr(r, 0, sink);
  EXPECT_EQ(eval_absolute(f.table, 0, w, 3, 9, sink, "a.s"), -32);
  // The parses and the evaluations share one sink, so the count also shows that k*2 = -32 and the
  // three parses reported nothing.
  ASSERT_EQ(sink.records.size(), 2u);
  EXPECT_EQ(sink.records[0].message, "expected absolute expression, got relocatable");
  EXPECT_EQ(sink.records[1].message, "undefined symbol in expression");
  EXPECT_EQ(sink.records[1].category, DiagnosticCategory::ExprError);
}

TEST(ExprEval, LogsNamesAndQueries) {
  Fixture f;
  f.context.eval_log = std::make_shared<EvalLog>();
  EXPECT_EQ(f.eval("label+3*2"), ExprValue::reloc(kText, 0x106));
  // Only the name is logged, with its own range and value: characters 0 to 4 and 0x100, not the
  // sum 0x106.
  ASSERT_EQ(f.context.eval_log->entries.size(), 1u);
  EXPECT_EQ(f.context.eval_log->entries[0].first, (std::pair<std::uint32_t, std::uint32_t>{0, 5}));
  EXPECT_EQ(f.context.eval_log->entries[0].second, ExprValue::reloc(kText, 0x100));
}

TEST(ExprEval, StringVariablesFirst) {
  Fixture f;
  f.table.setstr = new_setstr_state();
  {
    // The inner block destroys the guard before the evaluations below use the same state.
    SetstrGuard g = lock_setstr_state(*f.table.setstr);
    StringValue s;
    s.bytes = "abc";
    set_string_var(g.tables(), "S", false, "", s);
    StringValue n;
    n.bytes = "42";
    set_string_var(g.tables(), "label", false, "", n);
  }
  // A string variable hides the symbol of the same name.
  EXPECT_EQ(f.eval("label"), ExprValue::integer(42));
  // 2:S is the second byte of S; S:1 its element 1.
  ExprNode two;
  two.int_value = 2;
  ExprNode s_name;
  s_name.kind = ExprKind::GlobalName;
  s_name.name = "S";
  const ExprNode byte_of = make_binary(BinaryOp::ByteOf, std::move(two), std::move(s_name));
  EXPECT_EQ(eval_expr(f.context, byte_of), ExprValue::integer('b'));
  const StringResult r = [&] {
    AsmParser p = parser_over("S", D::Vasm);
    DiagnosticSink sink;
    const ExprNode e = parse_expr(p, 0, sink);
    return eval_string_value(f.context, e);
  }();
  ASSERT_TRUE(r.is_string);
  EXPECT_FALSE(r.list);
  EXPECT_EQ(r.texts, std::vector<std::string>{"abc"});
}

// Builds a query node directly. The operand count is part of the form: Defined without an operand
// gives 0 below instead of failing.
ExprNode query(MacroOperatorKind k, std::uint8_t operands, std::string_view a = {}, std::string_view b = {}) {
  ExprNode n;
  n.kind = ExprKind::MacroOperator;
  n.op = static_cast<std::uint8_t>(k);
  n.operand_count = operands;
  n.name = a;
  n.name2 = b;
  return n;
}

TEST(ExprEval, Queries) {
  using Q = MacroOperatorKind;
  Fixture f;
  note_symbol_reference(f.table, "label");
  MacroSnapshot macros;
  // The name is added in upper case and queried as mymac, so the match must ignore case, unlike
  // Streq.
  macros.add("MYMAC");
  f.context.macros = macros;
  f.context.context_number = 70000;
  f.context.context_word_a = 5;
  f.context.context_word_b = 6;
  // File sizes are answered from this map, so no file has to exist, and a name that is not in it
  // gives 0.
  auto values = std::make_shared<std::unordered_map<std::string, std::int64_t>>();
  (*values)["file.bin"] = 1234;
  f.context.defined_values = values;
  struct Case {
    ExprNode node;
    std::int64_t value;
  };
  std::vector<Case> cases;
  cases.push_back({query(Q::Defined, 1, "label"), -1});
  cases.push_back({query(Q::Defined, 1, "nothing"), 0});
  cases.push_back({query(Q::Defined, 0), 0});  // the wrong operand form
  cases.push_back({query(Q::Referenced, 1, "label"), -1});
  cases.push_back({query(Q::Referenced, 1, "label2"), 0});
  cases.push_back({query(Q::Streq, 2, "ab", "ab"), -1});
  cases.push_back({query(Q::Streq, 2, "ab", "AB"), 0});
  cases.push_back({query(Q::Macdef, 1, "mymac"), -1});
  cases.push_back({query(Q::Macdef, 1, "other"), 0});
  cases.push_back({query(Q::Abscount, 0), 70000});
  cases.push_back({query(Q::Date, 0), 5});
  cases.push_back({query(Q::Time, 0), 6});
  cases.push_back({query(Q::Filesize, 1, "file.bin"), 1234});
  cases.push_back({query(Q::Filesize, 1, "none.bin"), 0});
  cases.push_back({query(Q::Unknown, 0), 0});
  for (const Case& c : cases) {
    EXPECT_EQ(eval_expr(f.context, c.node), ExprValue::integer(c.value)) << static_cast<int>(c.node.op) << c.node.name;
  }
  f.context.true_is_one = true;
  // The truth setting reaches queries, although comparisons keep -1 under it.
  EXPECT_EQ(eval_expr(f.context, query(Q::Defined, 1, "label")), ExprValue::integer(1));
  f.context.macros.reset();
  EXPECT_EQ(eval_expr(f.context, query(Q::Macdef, 1, "mymac")), ExprValue::integer(0));
}

TEST(ExprEval, LongChainOnASmallStack) {
  std::string text = "1";
  // This makes 199999 additions nested to the left, so code that recursed once for each level
  // could run out of stack. The tree is local to the lambda, so parsing, evaluation and
  // destruction all happen on the small stack.
  for (int i = 1; i < 200000; ++i) text += "+1";
  ExprValue value;
  Fixture f;
  ASSERT_TRUE(testing::run_on_small_stack([&] {
    AsmParser p = parser_over(text, D::Devpac3);
    DiagnosticSink sink;
    const ExprNode e = parse_expr(p, 0, sink);
    value = eval_expr(f.context, e);
    // The parser asks the assembler's evaluator first when given a context.
    EXPECT_EQ(eval_expr_at_parse(p, e, &f.context, sink), 200000);
  }));
  EXPECT_EQ(value, ExprValue::integer(200000));
}

}  // namespace
}  // namespace vq::assembler
