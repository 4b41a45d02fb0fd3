// STOS BASIC expressions and statements as text, the expression builders of
// the argument replay, and the string constants of the string pool. Texts
// are built from the header layout (the pool between the stored string
// pool and variable table offsets) and instructions are assembled at test
// time; no compiled STOS program is at hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stos/stos_annotation.hpp"
#include "stos/stos_expressions.hpp"
#include "stos/stos_strings.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using stos_test::assemble_68k;
using stos_test::StosText;
using E = StosExpression;
using vq::m68k::Operation;

// The first instruction of `source`.
std::optional<vq::m68k::DecodedInstruction> first_of(std::string_view source) {
  // The result is empty when the assembler gives no bytes as well as when nothing decodes, so
  // callers assert on it before they dereference it.
  const auto bytes = assemble_68k(source);
  if (!bytes) return std::nullopt;
  return decode_stos_instruction_at(StosImage{*bytes, 0}, 0);
}

// A text whose string pool runs from 280 to 400, with "HELLO" at 300.
StosText pooled_text() {
  StosText text(1000);
  // The longs at 146 and 166 are the header offsets that bound the pool; several tests move the
  // pool by overwriting just these.
  text.put32(146, 280).put32(166, 400);
  // An entry named by offset s keeps its length word at s + 2 and its characters from s + 4, which
  // for 300 means 302 and 304.
  text.put16(302, 5).put_text(304, "HELLO");
  return text;
}

TEST(StosStrings, StringConstantsOfThePool) {
  StosText text = pooled_text();
  // The 100 letters cover 324 to 423, so they have to be written before the entries at 330, 340,
  // 350 and 420, whose bytes overlay them.
  text.put16(312, 0).put16(322, 256).put_text(324, std::string(100, 'x'));  // n = 256 is too long
  // Three entries probe the accepted characters: 0x1F and 0x7F spoil a string, while '~' (0x7E) is
  // still allowed.
  text.put16(332, 2).put_text(334, "a\x1F").put16(342, 2).put_text(344, "a\x7F").put16(352, 2).put_text(354, "a~");
  text.put16(422, 5).put_text(424, "OUTSIDE");  // a valid string beyond the pool
  // Offsets name entries, not characters. At 301 the length word would be read from 303 as 0x0548,
  // or 1352, which cannot fit in the 1000-byte text.
  struct Case {
    std::uint32_t offset;
    std::optional<std::string_view> chars;
  } cases[] = {
      {300, "HELLO"}, {301, std::nullopt}, {310, std::nullopt}, {320, std::nullopt}, {330, std::nullopt},
      {340, std::nullopt}, {350, "a~"}, {420, std::nullopt}, {279, std::nullopt}, {400, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto chars = stos_string_bytes_at(text.bytes(), c.offset);
    ASSERT_EQ(chars.has_value(), c.chars.has_value()) << c.offset;
    if (chars) {
      EXPECT_EQ(std::string(chars->begin(), chars->end()), *c.chars) << c.offset;
    }
  }
  // stos_string_at looks at the entry alone and accepts 420, so the refusal of 420 in the table
  // comes from the pool bounds.
  EXPECT_TRUE(stos_string_at(text.bytes(), 420).has_value());
  EXPECT_FALSE(is_in_stos_string_pool(text.bytes(), 420));
  EXPECT_TRUE(is_in_stos_string_pool(text.bytes(), 280));
  // A string that would end past the text, or whose length word is cut.
  StosText edge = pooled_text();
  // With characters from 994, a length of 7 ends at 1001, one past the 1000-byte text; the length
  // of 6 set next ends exactly at 1000 and is accepted.
  edge.put32(166, 1000).put16(992, 7).put_text(994, "ABCDEF");
  EXPECT_EQ(stos_string_at(edge.bytes(), 990), std::nullopt);
  edge.put16(992, 6);
  EXPECT_TRUE(stos_string_at(edge.bytes(), 990).has_value());
  // The length word of entry 998 would start at 1000, where no bytes are left.
  EXPECT_EQ(stos_string_at(edge.bytes(), 998), std::nullopt);
}

TEST(StosStrings, WithoutAUsablePool) {
  // No layout: offsets from 256 on.
  StosText plain(600);
  plain.bytes()[546] = 0;
  plain.put16(258, 2).put_text(260, "OK").put16(202, 2).put_text(204, "NO");
  EXPECT_TRUE(stos_string_bytes_at(plain.bytes(), 256).has_value());
  EXPECT_FALSE(stos_string_bytes_at(plain.bytes(), 200).has_value());
  // A pool whose start is not below the variable table.
  StosText upside = pooled_text();
  // With the bounds reversed neither is used: the lower limit is 256 again, and 500 counts as
  // inside although it exceeds both stored offsets.
  upside.put32(146, 400).put32(166, 280);
  EXPECT_TRUE(is_in_stos_string_pool(upside.bytes(), 500));
  EXPECT_FALSE(is_in_stos_string_pool(upside.bytes(), 255));
  StosText zero = pooled_text();
  zero.put32(146, 0);
  EXPECT_TRUE(is_in_stos_string_pool(zero.bytes(), 256));
}

TEST(StosStrings, OperandComments) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  StosText text = pooled_text();
  // 61 and 60 characters lie on either side of the comment limit: the longer string is cut to 60
  // with dots added, the shorter is shown whole.
  const std::string sixty_one(61, 'a');
  const std::string sixty(60, 'b');
  text.put16(362, 61).put_text(364, sixty_one).put16(502, 60).put_text(504, sixty);
  text.put32(166, 600);
  text.put16(572, 7).put_text(574, "say \"a\"");
  // A comment needs a long MOVE or MOVEA whose immediate source names a string; the word move, the
  // ADD and the register source each miss one of these conditions.
  struct Case {
    std::string_view source;
    std::optional<std::string> comment;
  } cases[] = {
      {" move.l #300,-(%a6)", "\"HELLO\""},
      {" movea.l #300,%a0", "\"HELLO\""},
      {" move.l #300,%d0", "\"HELLO\""},
      {" move.w #300,-(%a6)", std::nullopt},
      {" add.l #300,%d0", std::nullopt},
      {" move.l %d0,-(%a6)", std::nullopt},
      {" move.l #360,-(%a6)", "\"" + std::string(60, 'a') + "...\""},
      {" move.l #500,-(%a6)", "\"" + sixty + "\""},
      {" move.l #570,-(%a6)", "\"say \"a\"\""},
  };
  for (const Case& c : cases) {
    const auto insn = first_of(c.source);
    ASSERT_TRUE(insn) << c.source;
    EXPECT_EQ(stos_string_operand(*insn, text.bytes()), c.comment) << c.source;
  }
}

TEST(StosStrings, CommentsByInstructionAddress) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  // The three encodings take 6, 4 and 6 bytes, which puts them at offsets 0, 6 and 10 from the
  // first.
  const auto code = assemble_68k(" move.l #300,-(%a6)\n move.w #300,-(%a6)\n move.l #300,%d1");
  ASSERT_TRUE(code);
  StosText text = pooled_text();
  text.put_bytes(700, *code);
  const std::uint32_t base = 0x40000;
  const StosDecodeContext context{text.bytes(), base, vq::m68k::CpuModel::M68000, vq::m68k::FpuKind::None};
  const std::uint32_t at = base + 700;
  const std::vector<std::uint32_t> list = {at, at, at + 6, at + 10, base - 2, base + 1000};
  // The repeated address gives one entry, the word-sized move at + 6 gives none, and the addresses
  // before and past the image are passed over.
  EXPECT_EQ(stos_string_constant_comments(list, text.bytes(), context),
            (StosComments{{at, "\"HELLO\""}, {at + 10, "\"HELLO\""}}));
}

// The keys are the values given to E::variable. A name ending in "()" marks an array: subscripts
// replace the brackets, while a plain reference keeps them in expression text.
const StosNameMap kNames = {{0x100, "SCORE"}, {0x104, "A"}, {0x108, "X()"}, {0x10C, "NAMES()"}, {0x110, "B"}};

TEST(StosExpressionText, Forms) {
  // An unresolved expression prints as a question mark, an unnamed variable as a dollar sign and
  // six hex digits. Strings are cut after 24 characters, not the 60 of operand comments. NOT gets
  // a blank before its operand, the minus sign does not.
  struct Case {
    E expression;
    std::string text;
  } cases[] = {
      {E{}, "?"},
      {E::int_const(-12), "-12"},
      {E::variable(0x100), "SCORE"},
      {E::variable(0x108), "X()"},
      {E::variable(0x12), "$000012"},
      {E::array_element(0x10C, {E::int_const(3)}), "NAMES(3)"},
      {E::array_element(0x108, {E::int_const(1), E::variable(0x104)}), "X(1, A)"},
      {E::array_element(0xABCDEF, {E{}}), "$ABCDEF(?)"},
      {E::string_const(std::string(24, 's')), "\"" + std::string(24, 's') + "\""},
      {E::string_const(std::string(25, 's')), "\"" + std::string(24, 's') + "...\""},
      {E::string_const(std::string(30, 's')), "\"" + std::string(24, 's') + "...\""},
      {E::named("=XMOUSE"), "XMOUSE"},
      {E::named("FREE"), "FREE"},
      {E::infix("+", E::variable(0x104), E::int_const(1)), "A + 1"},
      {E::prefix("-", E::variable(0x100)), "-SCORE"},
      {E::prefix("NOT", E::variable(0x100)), "NOT SCORE"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_stos_expression(c.expression, kNames), c.text) << c.text;
  EXPECT_EQ(render_stos_expression(E::variable(0x100)), "$000100");
}

TEST(StosExpressionText, RunTimeCallsAsBasic) {
  const E score = E::variable(0x100);
  const E ten = E::int_const(10);
  // The argument count has to suit the pattern: two arguments turn MID$(a$,xx) into BASIC, three
  // leave the catalogue name as it is. Float To Int is looser and uses the first of two. EXT_Q,
  // UNPACK and TML P LENGTH get an argument list, while POINT and PRINTING an INTEGER stay bare.
  struct Case {
    std::string name;
    std::vector<E> arguments;
    std::string_view text;
  } cases[] = {
      {"ADD float", {score, ten}, "SCORE + 10"},
      {"Operator GREATER THAN - integers", {E::variable(0x104), E::int_const(3)}, "A > 3"},
      {"Operator MODULO (integers only)", {score, ten}, "SCORE MOD 10"},
      {"Operator NOT EQUAL - strings", {score, ten}, "SCORE <> 10"},
      {"MID$(a$,xx) FUNCTION", {score, ten}, "MID$(SCORE, 10)"},
      {"MID$(a$,xx) FUNCTION", {score, ten, ten}, "MID$(a$,xx) FUNCTION"},
      {"MID$(a$,xx,yy) FUNCTION", {score, ten, ten}, "MID$(SCORE, 10, 10)"},
      {"LENGHT(xx)", {ten}, "LENGTH(10)"},
      {"STRING$(\"a\",xx)", {E::string_const("*"), ten}, "STRING$(\"*\", 10)"},
      {"=SCREEN$", {E::int_const(1), E::int_const(2), E::int_const(3), E::int_const(4), E::int_const(5)},
       "SCREEN$(1, 2, 3 TO 4, 5)"},
      {"Int To Float", {score}, "SCORE"},
      {"Int To Float", {score, ten}, "Int To Float"},
      {"Float To Int", {score}, "INT(SCORE)"},
      {"Float To Int", {score, ten}, "INT(SCORE)"},
      {"EXT_Q", {E::variable(0x104), E::variable(0x110)}, "EXT_Q(A, B)"},
      {"EXT_Q", {}, "EXT_Q()"},
      {"UNPACK", {}, "UNPACK()"},
      {"TML P LENGTH", {ten}, "TML P LENGTH(10)"},
      {"POINT", {score}, "POINT"},
      {"point", {score, ten}, "point"},
      {"PRINTING an INTEGER", {score}, "PRINTING an INTEGER"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render_stos_call(c.name, c.arguments, kNames), c.text) << c.name;
    EXPECT_EQ(render_stos_expression(E::call(c.name, c.arguments), kNames), c.text) << c.name;
  }
}

TEST(StosExpressionText, StatementsAndDisplayNames) {
  // The target of an assignment or of a one-operand command loses the array brackets (X = 4, INC
  // X); the same variable keeps them as a value or as a POKE operand.
  const std::map<std::uint32_t, StosStatement> statements = {
      {0x10, {StosStatement::Assign{E::variable(0x108), E::int_const(4)}}},
      {0x12, {StosStatement::If{E::call("Operator GREATER THAN - integers", {E::variable(0x104), E::int_const(3)})}}},
      {0x14, {StosStatement::Command2{E::variable(0x108), E::int_const(7), "POKE"}}},
      {0x16, {StosStatement::Command{"INC", E::variable(0x108)}}},
      {0x18, {StosStatement::Assign{E::array_element(0x10C, {E::int_const(2)}), E::variable(0x108)}}},
      {0x1A, {StosStatement::Assign{E::variable(0x40), E::string_const("HI")}}},
  };
  EXPECT_EQ(reconstruct_stos_statements(statements, kNames),
            (StosComments{{0x10, "X = 4"},
                          {0x12, "IF A > 3 THEN"},
                          {0x14, "POKE X(), 7"},
                          {0x16, "INC X"},
                          {0x18, "NAMES(2) = X()"},
                          {0x1A, "$000040 = \"HI\""}}));
  EXPECT_EQ(ref_display_name(E::variable(0x108), kNames), "X");
  EXPECT_EQ(ref_display_name(E::variable(0x12), kNames), "$000012");
  EXPECT_EQ(ref_display_name(E::int_const(5), kNames), "5");
  // The cut takes the blank and the bracketed list together; "ADD float(", with neither a blank
  // nor a closing bracket, stays whole.
  EXPECT_EQ(stos_display_name("ADD float (SCORE, 10)"), "ADD float");
  EXPECT_EQ(stos_display_name("ADD float"), "ADD float");
  EXPECT_EQ(stos_display_name("ADD floats"), "ADD floats");
  EXPECT_EQ(stos_display_name("TML P LENGTH (1)"), "TML P LENGTH");
  EXPECT_EQ(stos_display_name("ADD float("), "ADD float(");
}

TEST(StosExpressionText, FormatCall) {
  const std::vector<E> arguments = {E::variable(0x104), E::int_const(3)};
  const StosVariableNames names = {{0x104, "X"}};
  EXPECT_EQ(format_stos_call("POINT", &arguments, names), "POINT (X, 3)");
  // An empty name leaves out the separating blank too. Below, a null list and an empty list both
  // print without brackets.
  EXPECT_EQ(format_stos_call("", &arguments, names), "(X, 3)");
  EXPECT_EQ(format_stos_call("POINT", nullptr, names), "POINT");
  const std::vector<E> none;
  EXPECT_EQ(format_stos_call("POINT", &none, names), "POINT");
}

TEST(StosExpressionBuilders, FromOperands) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  StosText text = pooled_text();
  const std::optional<E> a0 = E::variable(0x104);
  const std::optional<E> d0 = E::int_const(9);
  // Immediates are sign-extended from the operation size: 0xff is -1 as a byte and 255 as a long.
  // A long move of 300 becomes the string, but 302 stays a number, because its length word at 304
  // would be "HE", 0x4845. A0 and (A0) give the same expression; D1, A1 and 4(A6) are unknown.
  struct Case {
    std::string_view source;
    bool registers_set;
    E expression;
  } cases[] = {
      {" move.b #0xff,%d1", true, E::int_const(-1)},
      {" move.l #0xff,%d1", true, E::int_const(255)},
      {" move.w #0x8000,-(%a6)", true, E::int_const(-32768)},
      {" move.l #0x80000000,-(%a6)", true, E::int_const(std::numeric_limits<std::int32_t>::min())},
      {" move.l #300,-(%a6)", true, E::string_const("HELLO")},
      {" movea.l #300,%a1", true, E::string_const("HELLO")},
      {" move.w #300,-(%a6)", true, E::int_const(300)},
      {" add.l #300,%d1", true, E::int_const(300)},
      {" move.l #302,-(%a6)", true, E::int_const(302)},
      {" move.l %d0,-(%a6)", true, E::int_const(9)},
      {" move.l %d0,-(%a6)", false, E{}},
      {" move.l %d1,-(%a6)", true, E{}},
      {" move.l %a0,-(%a6)", true, E::variable(0x104)},
      {" move.l (%a0),-(%a6)", true, E::variable(0x104)},
      {" move.l (%a0),-(%a6)", false, E{}},
      {" move.l %a1,-(%a6)", true, E{}},
      {" move.l (%a1),-(%a6)", true, E{}},
      {" move.l 4(%a6),-(%a6)", true, E{}},
  };
  for (const Case& c : cases) {
    const auto insn = first_of(c.source);
    ASSERT_TRUE(insn) << c.source;
    const E got = c.registers_set ? expr_from_operand(*insn, a0, d0, text.bytes())
                                  : expr_from_operand(*insn, std::nullopt, std::nullopt, text.bytes());
    EXPECT_EQ(got, c.expression) << c.source << " gave " << render_stos_expression(got);
  }
}

TEST(StosExpressionBuilders, UnaryInstructions) {
  const E x = E::variable(0x108);
  // A negated constant folds into a new constant, another known operand gets a minus node, and an
  // unknown one stays unknown instead of becoming "-?".
  EXPECT_EQ(expr_from_unary_instruction(E::int_const(-5), Operation::Negate), E::int_const(5));
  // The smallest 32-bit value has no positive counterpart, so the fold has to wrap: 0x80000000
  // negated is 0x80000000 again.
  const std::int32_t min = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(expr_from_unary_instruction(E::int_const(min), Operation::Negate), E::int_const(min));
  EXPECT_EQ(expr_from_unary_instruction(x, Operation::Negate), E::prefix("-", x));
  EXPECT_EQ(expr_from_unary_instruction(E{}, Operation::Negate), E{});
  EXPECT_EQ(expr_from_unary_instruction(x, Operation::Complement), E::prefix("NOT", x));
  EXPECT_EQ(expr_from_unary_instruction(E::int_const(3), Operation::Complement), E::prefix("NOT", E::int_const(3)));
  EXPECT_EQ(expr_from_unary_instruction(E{}, Operation::Complement), E{});
  // Clearing gives 0 whatever the operand held, whereas Add and Other, which are not unary, give
  // unknown.
  EXPECT_EQ(expr_from_unary_instruction(x, Operation::Clear), E::int_const(0));
  EXPECT_EQ(expr_from_unary_instruction(x, Operation::Add), E{});
  EXPECT_EQ(expr_from_unary_instruction(x, Operation::Other), E{});
  EXPECT_EQ(render_stos_expression(E::prefix("-", x), kNames), "-X()");
}

TEST(StosExpressionBuilders, TreesStayBounded) {
  // A tree that doubles at every step: each copy shares its subtrees, and
  // past the node bound the result is unknown.
  E e = E::int_const(1);
  int steps = 0;
  for (; steps < 200 && !e.is_unresolved(); ++steps) e = E::infix("+", e, e);
  EXPECT_TRUE(e.is_unresolved());
  // Each step turns n nodes into 2n + 1, so seven steps reach 255; the eighth is counted too,
  // although its result is unknown.
  EXPECT_EQ(steps, 8);  // 2^8 - 1 = 255 nodes fit, 511 do not
  // A chain as deep as the depth bound, and one more level.
  E deep = E::int_const(0);
  // The constant is itself level 1, so kMaxDepth - 1 prefixes reach the bound exactly.
  for (std::uint32_t i = 1; i < E::kMaxDepth; ++i) deep = E::prefix("-", deep);
  EXPECT_EQ(deep.depth(), E::kMaxDepth);
  // One minus per prefix and one digit make kMaxDepth characters, as nested signs get no brackets.
  EXPECT_EQ(render_stos_expression(deep).size(), E::kMaxDepth);
  EXPECT_TRUE(E::prefix("-", deep).is_unresolved());
  // The call is a node as well, so kMaxNodes arguments exceed the bound by one and kMaxNodes - 1
  // fill it exactly.
  EXPECT_TRUE(E::call("X", std::vector<E>(E::kMaxNodes, E::int_const(1))).is_unresolved());
  EXPECT_FALSE(E::call("X", std::vector<E>(E::kMaxNodes - 1, E::int_const(1))).is_unresolved());
}

}  // namespace
}  // namespace zuviz
