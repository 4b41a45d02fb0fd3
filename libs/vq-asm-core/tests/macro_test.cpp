/*
 * Checks the macro table and the functions that rewrite a body's text. The table test follows
 * definitions through lookup, snapshot and removal, while the substitution tests call the
 * rewriters directly with hand-made arguments and need no table entry. A MacroState still goes
 * into each rewrite, because it holds the label stack, the expansion number and the mode flags.
 * Where one state serves several calls, each result depends on the calls before it, so those lines
 * must keep their order.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vq/assembler/dialect_config.hpp"
#include "vq/assembler/macro.hpp"

namespace vq::assembler {
namespace {

using D = AsmDialect;

TEST(MacroTable, NamesCaseAndSnapshots) {
  MacroState s;
  // The built-in counts as a macro name in any case although the table has no entry for it.
  EXPECT_TRUE(is_macro_name(s, "MAKE_COM"));
  EXPECT_FALSE(macro_table_contains(s, "make_com"));
  define_macro(s, "FOO", "nop", {}, {}, {}, MacroKind::Line);
  // Keys keep their case, so this is a second macro and not a redefinition.
  define_macro(s, "Foo", "rts", {}, {}, {}, MacroKind::Line);
  EXPECT_EQ(s.definitions.size(), 2u);
  EXPECT_TRUE(macro_table_contains(s, "foo"));
  ASSERT_NE(find_macro(s, "FOO"), nullptr);
  EXPECT_EQ(find_macro(s, "FOO")->body, "nop");
  // foo has no exact key and matches both FOO and Foo without regard to case, so the lookup
  // returns nothing instead of choosing one.
  EXPECT_EQ(find_macro(s, "foo"), nullptr);
  define_macro(s, "FOO", "bra", {}, {}, {}, MacroKind::Line);
  EXPECT_EQ(find_macro(s, "FOO")->body, "bra");
  // The .SIZE ending is not part of the name to look up: plain move finds this macro.
  define_macro(s, "move.SIZE", "x", {}, {}, {}, MacroKind::Line);
  EXPECT_NE(find_macro(s, "move"), nullptr);

  const MacroSnapshot before = macro_table_snapshot(s);
  EXPECT_TRUE(macro_table_snapshot(s).shares_with(before));  // cached until a change
  EXPECT_TRUE(before.contains("MOVE"));
  undefine_macro(s, "nothing");
  undefine_macro(s, "MOVE");  // no exact key: the case-insensitive match goes
  EXPECT_EQ(find_macro(s, "move"), nullptr);
  // A snapshot keeps the content it was taken with; only one taken after the removal lacks the
  // name.
  EXPECT_TRUE(before.contains("MOVE"));
  EXPECT_FALSE(macro_table_snapshot(s).contains("MOVE"));
  clear_macros(s);
  EXPECT_EQ(macro_table_snapshot(s).size(), 0u);
}

TEST(MacroTable, KindsMatchTheLexerRows) {
  for (std::size_t d = 0; d < kAsmDialectCount; ++d) {
    const D dialect = static_cast<D>(d);
    // The two enumerations are compared by number, so reordering MacroKind without the lexer's
    // macro_form values breaks this for some dialect.
    EXPECT_EQ(static_cast<std::uint8_t>(macro_kind_for_dialect(dialect)), lexer_options_for_dialect(dialect).macro_form)
        << d;
  }
}

// The cases fill this by position, so a field may only be added at the end. args holds views, and
// the strings behind them must outlive the call.
struct Call {
  std::vector<std::string> params;
  std::vector<std::optional<std::string>> defaults;
  std::vector<std::string> locals;
  std::vector<std::string_view> args;
  std::uint32_t number = 0;
  const char* size = "";
  bool question = true;
  bool block = false;
  bool bare = false;
};

std::string expand(std::string_view text, const Call& c, MacroState& s) {
  MacroArgs in;
  in.params = &c.params;
  in.defaults = &c.defaults;
  in.locals = &c.locals;
  in.args = c.args;
  in.number = c.number;
  in.size_suffix = c.size;
  in.question_escapes = c.question;
  in.block_escapes = c.block;
  in.bare = c.bare;
  // The cursor is the argument position used by \+, \- and \. and starts at the first argument for
  // each text.
  int cursor = 1;
  return substitute_macro_args(text, in, s, cursor);
}

TEST(MacroSubstitution, ParametersCountsAndEscapes) {
  struct Case {
    const char* text;
    Call call;
    const char* result;
  };
  const Call src_dst{{"src", "dst"}, {}, {}, {"d0", "d1"}};
  const Call three{{}, {}, {}, {"a", "bb", "c"}};
  // Ten arguments make \0 visible as the tenth one when block escapes are on. With them off, \0 is
  // the size suffix, or the whole list joined by a comma and a blank when the suffix is empty.
  const std::vector<std::string_view> ten{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  // \+ inserts the current argument and then advances, \- steps back first and stops at the first,
  // and \. stays. With a, bb, c the three \+ give a, bb, c and leave the cursor at 4; \- gives c,
  // \. gives c again, and the last three \- give bb, a, a. Note also that \2 falls back to a
  // default but ?2 does not.
  const Case cases[] = {
      {"move \\src,\\dst", src_dst, "move d0,d1"},
      {"move \\{src},\\{dst}", src_dst, "move d0,d1"},
      {"move &src,&dst", src_dst, "move d0,d1"},
      {"x \\2", {{"a", "b"}, {std::nullopt, "dflt"}, {}, {"one"}}, "x dflt"},
      {"x ?2", {{"a", "b"}, {std::nullopt, "dflt"}, {}, {"one"}}, "x "},
      {"\\# NARG narg", three, "3 3 3"},
      {"Narg", three, "Narg"},
      {"Narg NARG", three, "3 3"},
      {"xNARG NARG.l", three, "xNARG NARG.l"},
      {"\\@ \\~ ?0", {}, "_000001 M0 _000001"},
      {"\\@x", {{}, {}, {}, {}, 41}, "_000042x"},
      {"\\!", {{}, {}, {}, {}, 0, "w", true, true}, ".w"},
      {"\\!", {{}, {}, {}, {}, 0, "w", true, false}, "\\!"},
      {"\\0", {{}, {}, {}, ten, 0, "w", true, true}, "10"},
      {"\\0", {{}, {}, {}, {"a", "b"}, 0, "w", true, false}, "w"},
      {"\\0", {{}, {}, {}, {"a", "b"}, 0, "", true, false}, "a, b"},
      {"\\\\1", {{}, {}, {}, {"z"}}, "\\1"},
      {"\\foo \\{foo}", {{"a"}, {}, {}, {"z"}}, "\\foo \\foo"},
      {"\\?1 \\?2 \\?4 \\?0", three, "1 2 0 0"},
      {"\\?bb \\?c \\?a", {{"a", "bb", "c"}, {}, {}, {"x", ""}, 0, "", true, true}, "0 0 1"},
      {"\\+\\+\\+\\-\\.\\-\\-\\-", three, "abbcccbbaa"},
      {"\\1\\3\\4", three, "ac"},
      {"?", three, "?"},
      {"?x", three, "?x"},
      {"\\", three, "\\"},
  };
  for (const Case& c : cases) {
    // A fresh state for each case keeps pushed labels and flags from reaching the next one.
    MacroState s;
    EXPECT_EQ(expand(c.text, c.call, s), c.result) << c.text;
  }
}

TEST(MacroSubstitution, LocalsBareWordsAndTheLabelStack) {
  MacroState s;
  const Call local{{}, {}, {"loop"}, {}, 5};
  EXPECT_EQ(expand(" LOCAL loop\nloop: dbra d0,loop", local, s), " LOCAL loop5\nloop5: dbra d0,loop5");
  EXPECT_EQ(expand(" LOCAL loop\n nop", local, s), " LOCAL loop\n nop");
  const Call bare{{"x"}, {}, {}, {"d0"}, 0, "", true, false, true};
  // Only x as a whole word is replaced. A digit after it, a dot on either side or a leading @
  // makes it part of another word.
  EXPECT_EQ(expand("move x,y x1 .x x.l @x", bare, s), "move d0,y x1 .x x.l @x");
  // A value naming a later parameter is rewritten again.
  const Call chain{{"a", "b"}, {}, {}, {"&b", "z"}};
  EXPECT_EQ(expand("&a", chain, s), "z");

  MacroState st;
  // \@! pushes its label, made from number + 1, and plain \@ leaves the stack alone. \@@ then pops
  // _000003 although its own number would give _000008; once the stack is empty it falls back to
  // that.
  EXPECT_EQ(expand("\\@!", {{}, {}, {}, {}, 2}, st), "_000003");
  EXPECT_EQ(expand("\\@", {{}, {}, {}, {}, 7}, st), "_000008");
  EXPECT_EQ(expand("\\@@", {{}, {}, {}, {}, 7}, st), "_000003");
  EXPECT_TRUE(st.unique_stack.empty());
  EXPECT_EQ(expand("\\@@", {{}, {}, {}, {}, 7}, st), "_000008");
  EXPECT_EQ(expand("\\@?\\@?", {{}, {}, {}, {}, 1}, st), "_000002_000002");
  EXPECT_EQ(st.unique_stack.size(), 2u);

  MacroState lower;
  lower.lowercase_args = true;
  std::vector<std::string_view> eleven(11, "v");
  eleven[10] = "eleventh";
  // With lowercase_args the letters continue after \9: \a is the tenth argument and \b the
  // eleventh.
  EXPECT_EQ(expand("\\b \\a", {{}, {}, {}, eleven}, lower), "eleventh v");
}

TEST(MacroSubstitution, ParameterPassesStopAtTheBudget) {
  // Twenty parameters each naming the next twice: the text would double
  // twenty times.
  Call c;
  for (int i = 0; i < 24; ++i) c.params.push_back(fmt::format("p{}", i));
  std::vector<std::string> values;
  for (int i = 0; i < 24; ++i) values.push_back("&p" + std::to_string(i + 1) + "&p" + std::to_string(i + 1));
  // The views are taken only after values is complete, because a growing vector moves its strings
  // and would leave them dangling.
  for (const std::string& v : values) c.args.push_back(v);
  MacroState s;
  const std::string out = expand("&p0", c, s);
  EXPECT_TRUE(s.aborted);
  EXPECT_LE(out.size(), kMaxExpansionText);
}

TEST(NamedSubstitution, GasBodiesAndIrp) {
  MacroState s;
  const std::vector<std::string> params{"a", "ab"};
  const std::vector<std::string_view> args{"1", "2"};
  // The flag before the state allows bare names; without it a name needs its backslash, as in the
  // next check.
  EXPECT_EQ(substitute_named_args("ab a", params, {}, args, 0, true, s), "2 1");
  EXPECT_EQ(substitute_named_args("\\ab \\a", params, {}, args, 0, false, s), "2 1");
  // Neither \1 nor \(x) names a parameter, so both stay, while the doubled backslash becomes one.
  EXPECT_EQ(substitute_named_args("\\1 \\(x) \\\\", params, {}, args, 0, false, s), "\\1 \\(x) \\");
  EXPECT_EQ(substitute_named_args("\\@! \\@x \\~", params, {}, args, 4, false, s), "_000005 _000005x M4");
  EXPECT_EQ(substitute_named_args("\\zz ab", params, {}, args, 0, false, s), "\\zz ab");
  EXPECT_EQ(substitute_named_args("\\ab", params, {}, {"1"}, 0, false, s), "");
  // The longer name first, the same lengths in their order: an inserted
  // value naming another parameter is replaced in turn.
  EXPECT_EQ(substitute_named_args("xy y", {"x", "xy", "y"}, {}, {"0", "y", "9"}, 0, true, s), "9 9");

  s.altmacro = false;
  // With altmacro off a bare x is ordinary text and only \x is replaced.
  EXPECT_EQ(instantiate_irp_body(s, "dc.b x", "x", "1"), "dc.b x");
  EXPECT_EQ(instantiate_irp_body(s, "dc.b \\x", "x", "1"), "dc.b 1");
  s.altmacro = true;
  const std::uint32_t first = s.expansion_number;
  EXPECT_EQ(instantiate_irp_body(s, "dc.b x", "x", "1"), "dc.b 1");
  instantiate_irp_body(s, "dc.b x", "x", "2");
  instantiate_irp_body(s, "dc.b x", "x", "3");
  EXPECT_EQ(s.expansion_number, first + 3);
  // The stable form gives no text for the bare x and then takes no number; with \x it succeeds and
  // uses one.
  EXPECT_FALSE(instantiate_irp_body_stable(s, "dc.b x", "x", "1"));
  EXPECT_EQ(s.expansion_number, first + 3);
  EXPECT_EQ(instantiate_irp_body_stable(s, "dc.b \\x", "x", "1"), "dc.b 1");
  EXPECT_EQ(s.expansion_number, first + 4);
}

}  // namespace
}  // namespace vq::assembler
