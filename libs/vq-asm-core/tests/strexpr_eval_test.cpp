/*
 * Checks two evaluators over one set of variables: the string evaluator, which yields bytes or a
 * list, and the parse-time evaluator, which yields a 64-bit integer or no value. The helpers build
 * a new state, fill it through define_variables, run one text and reduce the result to something a
 * table row can compare. String results pass through show, numeric ones come back as an optional.
 * The later tests leave the tables to pin down limits: value size, search nesting and stack depth.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"
#include "vq/assembler/eval.hpp"
#include "vq/assembler/strexpr.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;
using testing::parser_over;

StringValue bytes(std::string b) { return StringValue::from_bytes(std::move(b)); }
StringValue list(std::vector<std::string> items) { return StringValue::from_list(std::move(items)); }

// The variables of the tables: S = abc, K = -5, L = [a, b, c], M = [b].
void define_variables(SetstrState& state) {
  // The guard gives access to the tables and holds the lock until the function returns, so a
  // caller must not already hold it.
  SetstrGuard g = lock_setstr_state(state);
  set_string_var(g.tables(), "S", false, "", bytes("abc"));
  set_numeric_var(g.tables(), "K", -5);
  set_string_var(g.tables(), "L", false, "", list({"a", "b", "c"}));
  set_string_var(g.tables(), "M", false, "", list({"b"}));
  set_numeric_var(g.tables(), "ten", 10);
  set_string_var(g.tables(), "n42", false, "", bytes("42"));
  set_string_var(g.tables(), "ab", false, "", bytes("AB"));
  // Stored under scope Main, so the lookups of .loc rely on evaluate and value_of both naming that
  // scope.
  set_string_var(g.tables(), ".loc", false, "Main", bytes("7"));
}

// The prefix keeps the two kinds apart: the text a prints as B:a and the one-item list as L[a],
// while empty values print as B: and L[].
std::string show(const StringValue& v) {
  if (!v.is_list()) return "B:" + v.bytes;
  std::string s = "L[";
  for (std::size_t i = 0; i < v.items.size(); ++i) s += (i ? "," : "") + v.items[i];
  return s + "]";
}

struct Evaluated {
  std::string value;
  std::vector<std::string> messages;
  std::vector<std::string> names;
};

// The state is new on each call, so no row can see what an earlier row changed.
Evaluated evaluate(std::string_view text, D dialect = D::Devpac3) {
  SetstrRef state = new_setstr_state();
  define_variables(*state);
  DiagnosticSink sink;
  const StringEvaluation r = eval_string_text(text, "t.s", dialect, MacroSnapshot(), state, "Main", nullptr, sink);
  return {show(r.value), testing::describe_diagnostics(sink), r.names};
}

TEST(StringExpressions, Primaries) {
  struct Case {
    const char* text;
    const char* value;
  };
  // Outside parentheses + joins text, so 3+4 is 34, while (3+4) is 7. Text used as a number is
  // read as big-endian bytes: abc is $616263, or 6382179, and S*2 doubles that. ('A'+1) still
  // joins, but ('B'-1) computes 66-1=65 and returns the character A; a difference of zero gives
  // empty text. A name without a variable stands for itself as text, yet counts as 0 in
  // (undefined*2).
  for (const Case& c : {Case{"S", "B:abc"},
                        Case{"[S]", "B:abc"},
                        Case{"N", "B:N"},
                        Case{"K", "B:-5"},
                        Case{"[K]", "B:-5"},
                        Case{"[.loc]", "B:7"},
                        Case{"S+'de'", "B:abcde"},
                        Case{"S+\"de\"", "B:abcde"},
                        Case{"$(1,2)", "L[1,2]"},
                        Case{"$()", "L[]"},
                        Case{"$", "B:"},
                        Case{"$(S)", "L[6382179]"},
                        Case{"$([S])", "L[abc]"},
                        Case{"$([L],'x',[K],[Q])", "L[a,b,c,x,-5,Q]"},
                        Case{"(S)", "B:abc"},
                        Case{"(S*2)", "B:12764358"},
                        Case{"('A'+1)", "B:A1"},
                        Case{"('B'-1)", "B:A"},
                        Case{"('A'-'A')", "B:"},
                        Case{"('A'*10)", "B:650"},
                        Case{"(300-1)", "B:299"},
                        Case{"(S,'x')", "L[abc,x]"},
                        Case{"12", "B:12"},
                        Case{"3+4", "B:34"},
                        Case{"(3+4)", "B:7"},
                        Case{"(ten*2)", "B:20"},
                        Case{"ten*2", "B:10"},
                        Case{"(undefined*2)", "B:0"},
                        Case{".x", "B:.x"},
                        Case{"'it''s'", "B:it's"},
                        Case{"'a\\tb'", "B:a\tb"}}) {
    EXPECT_EQ(evaluate(c.text).value, c.value) << c.text;
  }
}

TEST(StringExpressions, ItemsPositionsAndSearches) {
  struct Case {
    const char* text;
    const char* value;
  };
  // Positions to the left of the colon count from 1 and indexes to the right count from 0. So 1:S
  // is 97, the a of abc, and S:0 is that same a, while 2:L is 44, the comma in a,b,c. A list
  // before :: is searched for and gives its position, or 0 if absent; $(B) finds b, so case is
  // ignored. A number before :: selects an item as a list, empty when out of range.
  for (const Case& c : {Case{"M::L", "B:2"}, Case{"2::L", "L[b]"}, Case{"4::L", "L[]"}, Case{"x::L", "L[]"},
                        Case{"0::L", "L[]"}, Case{"$(B)::L", "B:2"}, Case{"$(z)::L", "B:0"}, Case{"2:L", "B:44"},
                        Case{"L:1", "B:b"}, Case{"L:7", "B:"}, Case{"S:0", "B:a"}, Case{"1:S", "B:97"},
                        Case{"S:S", "B:abcabc"}}) {
    EXPECT_EQ(evaluate(c.text).value, c.value) << c.text;
  }
}

TEST(StringExpressions, TextsWithCommas) {
  // A comma between plain texts just joins them; once one side is a list, the other is appended as
  // an item.
  EXPECT_EQ(evaluate("x,y").value, "B:xy");
  EXPECT_EQ(evaluate("L,y").value, "L[a,b,c,y]");
  EXPECT_EQ(evaluate("x,").value, "B:x");
  // The first two parts join to abc-5 before the list turns them into its first item. The name
  // ten, read inside $(...), is not reported.
  const Evaluated r = evaluate("S+[K]+$(ten)");
  EXPECT_EQ(r.value, "L[abc-5,10]");
  EXPECT_EQ(r.names, (std::vector<std::string>{"S", "K"}));
}

TEST(StringExpressions, EasyriderLiteralsUseTheAtariCharacterSet) {
  // e acute is $82 in the Atari ST character set.
  EXPECT_EQ(evaluate("\"caf\xC3\xA9\"", D::Easyrider).value, "B:caf\x82");
  EXPECT_EQ(evaluate("'\xC3\xA9\\n'", D::Easyrider).value, "B:\x82\n");
  // U+E000 marks a raw byte: the next character, U+E0FF, stands for U+E000 plus $FF and comes out
  // as the single byte $FF.
  EXPECT_EQ(evaluate("\"\xEE\x80\x80\xEE\x83\xBF\"", D::Easyrider).value, "B:\xFF");
  EXPECT_EQ(atari_byte_of(U'\u00E9'), 0x82);
  EXPECT_FALSE(atari_byte_of(U'A'));
  std::string out;
  // U+E000 U+E000 is one U+E000.
  std::string_view rest = "\xEE\x80\x80" "x";
  encode_atari_char(out, 0xE000, rest);
  EXPECT_EQ(out, "\xEE\x80\x80");
  EXPECT_EQ(rest, "x");
  out.clear();
  rest = "\xEE\x80\x80" "x";
  // U+E000 takes three bytes in UTF-8, so this leaves just x. With no second private-use character
  // to pair with, the marker is written out unchanged and x is not consumed.
  std::string_view after_marker = rest.substr(3);
  encode_atari_char(out, 0xE000, after_marker);
  EXPECT_EQ(out, "\xEE\x80\x80");
  EXPECT_EQ(after_marker, "x");
  EXPECT_EQ(quoted_literal_bytes("'a''b\\n'"), "a'b\n");
}

TEST(StringExpressions, ValuesStopAtTheCap) {
  SetstrRef state = new_setstr_state();
  {
    SetstrGuard g = lock_setstr_state(*state);
    // Two copies come to 2 * 524289 = 1048578 bytes, two above the cap. The join is refused whole:
    // the value keeps the first operand instead of being cut at the limit.
    set_string_var(g.tables(), "big", false, "", bytes(std::string(kMaxStringValueBytes / 2 + 1, 'x')));
  }
  DiagnosticSink sink;
  const StringValue v = eval_string_text_value("big+big", "t.s", D::Devpac3, MacroSnapshot(), state, "", nullptr, sink);
  EXPECT_EQ(v.bytes.size(), kMaxStringValueBytes / 2 + 1);
  EXPECT_EQ(testing::describe_diagnostics(sink),
            std::vector<std::string>{"E:string value exceeds 1048576 bytes or 65536 items"});
  EXPECT_EQ(sink.records[0].category, DiagnosticCategory::ExprError);
}

// Returns no value when the expression can't be determined while parsing. The variables must be in
// the parser's state before the evaluation reads them.
std::optional<std::int64_t> value_of(std::string_view text, D dialect = D::Devpac3) {
  AsmParser p = parser_over(text, dialect);
  p.scope = "Main";
  define_variables(*p.setstr);
  DiagnosticSink sink;
  const ExprNode e = parse_expr(p, 0, sink);
  return eval_expr_at_parse(p, e, nullptr, sink);
}

TEST(ParseTimeEvaluation, Arithmetic) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const std::optional<std::int64_t> none;
  // Shifts treat a value that fits 32 bits as a 32-bit one: $FFFFFFFF<<4 acts on -1 and gives -16,
  // and 1<<32 is 0, but $100000000<<4 keeps its 64 bits. A negative count shifts everything out,
  // leaving 0, or -1 for a negative value shifted right. Overflow wraps, also for the smallest
  // integer divided by -1, which plain C++ division leaves undefined. True is -1. & binds tighter
  // than *, so 3*5&7 is 3*(5&7)=15.
  for (const Case& c : std::vector<Case>{
           {"7/0", none},
           {"7%0", none},
           {"(-9223372036854775807-1)/-1", INT64_MIN},
           {"5%-1", 0},
           {"-7/2", -3},
           {"-7%2", -1},
           {"1<<32", 0},
           {"$FFFFFFFF<<4", -16},
           {"1<<-1", 0},
           {"1<<31", INT64_C(2147483648)},
           {"-8>>1", -4},
           {"1>>100", 0},
           {"$80000000>>4", -134217728},
           {"-1>>-1", -1},
           {"$100000000<<4", INT64_C(0x1000000000)},
           {"(-9223372036854775807-1)%-1", 0},
           {"(3=3)", -1},
           {"(3<>3)", 0},
           {"(2<3)", -1},
           {"(2>=3)", 0},
           {"undefined", none},
           {"undefined+1-undefined", none},
           {"ten+1", 11},
           {"n42", 42},
           {"ab", 0x4142},
           {".loc", 7},
           {"2:S", 0x62},
           {"2:X", 0},
           {"L:1", 'b'},
           {">$12345678", 0x1234},
           {"<$1234", 0x34},
           {"-$8000000000000000", INT64_MIN},
           {"9223372036854775807+1", INT64_MIN},
           {"~0", -1},
           {"3*5&7", 15},
           {"(3*5)&7", 7},
           {"1.5", none},
       }) {
    EXPECT_EQ(value_of(c.text), c.value) << c.text;
  }
  EXPECT_FALSE(value_of("*", D::Gas));
  EXPECT_FALSE(value_of("?4", D::Assempro));
  EXPECT_FALSE(value_of("1f", D::Gas));
  EXPECT_FALSE(value_of("^^date", D::Madmac));
}

TEST(ParseTimeEvaluation, SearchReadsItsOwnText) {
  EXPECT_EQ(value_of("M::L", D::Easyrider), 2);
  // The list [b] reads as the byte of b.
  EXPECT_EQ(value_of("2::L+1", D::Easyrider), 'b' + 1);
  EXPECT_FALSE(value_of("M::Q", D::Easyrider));              // Q is no variable
  // An undetermined operand passes the text's messages on, shifted to the
  // expression's place.
  const auto levels = testing::levels_with(DiagnosticCategory::ParserHeuristic, 2);
  AsmParser p = parser_over("  (1+)::L", D::Easyrider);
  define_variables(*p.setstr);
  // A sink of its own for the parse, so that the records checked below come from the evaluation
  // alone.
  DiagnosticSink parse_sink = new_diagnostic_sink(levels);
  const ExprNode e = parse_expr(p, 0, parse_sink);
  DiagnosticSink sink = new_diagnostic_sink(levels);
  EXPECT_FALSE(eval_expr_at_parse(p, e, nullptr, sink));
  ASSERT_EQ(testing::describe_diagnostics(sink), std::vector<std::string>{"E:expected expression"});
  // Offset 5 is the closing parenthesis, where the operand after + is missing; the two leading
  // spaces count.
  EXPECT_EQ(sink.records[0].start, 5u);
  // A determined text passes nothing on.
  AsmParser q = parser_over("  (ten/0)::L", D::Easyrider);
  define_variables(*q.setstr);
  DiagnosticSink quiet;
  // Parse and evaluation share this sink, so its being empty shows that neither reported the
  // division by zero.
  EXPECT_FALSE(eval_expr_at_parse(q, parse_expr(q, 0, quiet), nullptr, quiet));
  EXPECT_TRUE(quiet.records.empty());
}

TEST(ParseTimeEvaluation, SearchNestingIsBounded) {
  // Each '::' text holds the next one inside a $(...) list, so that each
  // evaluation of a text evaluates the next again.
  const auto nested = [](int depth) {
    std::string text = "M";
    // Depth 1 gives $(M)::L and depth 2 gives $($(M)::L)::L.
    for (int i = 0; i < depth; ++i) text = "$(" + text + ")::L";
    return text;
  };
  EXPECT_EQ(value_of(nested(1), D::Easyrider), 0);
  EXPECT_EQ(value_of(nested(kMaxSearchNesting), D::Easyrider), 0);
  // One level past the limit the result changes from 0, not found, to no value at all.
  EXPECT_EQ(value_of(nested(kMaxSearchNesting + 1), D::Easyrider), std::nullopt);
  // If a level ran the next one just twice, 40 levels would mean about 2^40 evaluations, so the
  // test finishes only because the limit cuts the descent short.
  const std::string deep = nested(40);
  AsmParser p = parser_over(deep, D::Easyrider);
  define_variables(*p.setstr);
  DiagnosticSink sink;
  const ExprNode e = parse_expr(p, 0, sink);
  EXPECT_FALSE(eval_expr_at_parse(p, e, nullptr, sink));
  EXPECT_TRUE(sink.records.empty());
}

// A chain of 200,000 terms parses, evaluates and is freed on a thread with
// a 256 KiB stack.
TEST(ParseTimeEvaluation, LongChainsOnASmallStack) {
  std::string text = "1";
  for (int i = 1; i < 200000; ++i) text += "+1";
  std::optional<std::int64_t> value;
  // The parser and the tree are locals of the lambda, so they are destroyed on the small stack
  // too. 256 KiB over 200,000 terms is little more than one byte per term, so recursion along the
  // chain would overflow in any of the three phases.
  ASSERT_TRUE(testing::run_on_small_stack([&] {
    AsmParser p = parser_over(text, D::Devpac3);
    DiagnosticSink sink;
    const ExprNode e = parse_expr(p, 0, sink);
    value = eval_expr_at_parse(p, e, nullptr, sink);
  }));
  EXPECT_EQ(value, 200000);
}

TEST(ParseTimeEvaluation, DialectOfFeatures) {
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    DialectFeatures f = dialect_features(static_cast<D>(d));
    // Both flags are forced on to show that the dialect is still recognised from the remaining
    // features. The loop needs the enumerators to run from 0 without gaps.
    f.strict_dialect = 1;
    f.gas_syntax = 1;
    EXPECT_EQ(dialect_of_features(f), static_cast<D>(d)) << d;
  }
}

}  // namespace
}  // namespace vq::assembler
