/*
 * Checks macro expansion as finished text: a macro is put into a MacroState table, expanded by
 * name, and the returned string is compared with the expected one. One MacroState usually serves a
 * whole test, so its expansion number, depth and abort flag carry over from call to call and the
 * order of the checks matters. The last two tests cover the built-in make_com, which answers
 * without a definition until the table holds a macro of that name whose body decides between the
 * two.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vq/assembler/macro.hpp"

namespace vq::assembler {
namespace {

void line_macro(MacroState& s, const char* name, const char* body, std::vector<std::string> params = {}) {
  define_macro(s, name, body, std::move(params), {}, {}, MacroKind::Line);
}

TEST(MacroExpansion, BodiesSizesAndLineEnds) {
  MacroState s;
  line_macro(s, "empty", "");
  EXPECT_EQ(expand_macro(s, "empty", {}, {}), "");
  line_macro(s, "mymacro", " move.size \\1,\\2\n");
  // The name matches in any case. The suffix w turns .size into .w; the empty suffix below removes
  // the dot as well.
  EXPECT_EQ(expand_macro(s, "MyMacro", {"a", "b"}, "w"), " move.w a,b\n");
  EXPECT_EQ(expand_macro(s, "mymacro", {"a", "b"}, ""), " move a,b\n");
  // The body mixes CRLF and LF, but the result has CRLF throughout, with one added after the
  // unterminated last line.
  line_macro(s, "crlf", " nop\r\n rts\n x");
  EXPECT_EQ(expand_macro(s, "crlf", {}, ""), " nop\r\n rts\r\n x\r\n");
  // A failed lookup must not use up an expansion number, since unique labels are built from it.
  const std::uint32_t before = s.expansion_number;
  EXPECT_FALSE(expand_macro(s, "nothing", {}, ""));
  EXPECT_EQ(s.expansion_number, before);

  MacroState named;
  define_macro(named, "m", "\\a \\b \\c", {"a", "b", "c"}, {std::nullopt, "B", "C"}, {}, MacroKind::Named);
  EXPECT_EQ(expand_macro(named, "m", {"1"}, ""), "1 B C");
  define_macro(named, "n", "\\a.\\b.\\c", {"a", "b", "c"}, {std::nullopt, std::nullopt, "C"}, {},
               MacroKind::Named);
  EXPECT_EQ(expand_macro(named, "n", {"1"}, ""), "1..C");

  MacroState block;
  // The suffix l arrives through \! with its dot. Unlike a Line body, a Block body gets no final
  // line end.
  define_macro(block, "b", " dc\\! \\1\n dc\\! \\2", {}, {}, {}, MacroKind::Block);
  EXPECT_EQ(expand_macro(block, "b", {"1", "2"}, "l"), " dc.l 1\n dc.l 2");
}

TEST(MacroExpansion, InlineNestedCalls) {
  MacroState s;
  line_macro(s, "inner", " dc.w \\1+\\2");
  // Only the first line is expanded. A call behind a label, an operand with = or :, and a comment
  // all stay as text.
  line_macro(s, "outer", " inner 1,2\nx: inner 1,2\n inner 1=2\n inner 1:2\n; inner\n nop");
  EXPECT_EQ(expand_macro(s, "outer", {}, ""), " dc.w 1+2\nx: inner 1,2\n inner 1=2\n inner 1:2\n; inner\n nop\n");
  // Quotes do not protect the comma: \1 is "a and \2 is b", with one quote each, and the plus of
  // inner's body joins them.
  line_macro(s, "quoted", " inner \"a,b\"");
  EXPECT_EQ(expand_macro(s, "quoted", {}, ""), " dc.w \"a+b\"\n");
  // Any Unicode white space is a blank of the call line: a no-break space
  // before the name or after it, an ideographic space around an argument.
  line_macro(s, "spaced", "\u00A0inner\u00A01 ,\u30002\u3000");
  EXPECT_EQ(expand_macro(s, "spaced", {}, ""), " dc.w 1+2\n");
  // A macro calling itself: inline expansion stops at 64 levels, and the
  // call line is left as text.
  line_macro(s, "self", " self");
  const auto text = expand_macro(s, "self", {}, "");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, " self\n");
  EXPECT_FALSE(s.aborted);
  EXPECT_EQ(s.depth, 0u);
  // Two calls a line, nested: the output bound stops it.
  line_macro(s, "twice", " twice\n twice\n dc.l 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
  const auto big = expand_macro(s, "twice", {}, "");
  ASSERT_TRUE(big);
  // Every level doubles the calls, so the size bound is reached long before 64 levels are worked
  // through. The text built so far is still returned and may run slightly past the bound, hence
  // the margin of 200.
  EXPECT_TRUE(s.aborted);
  EXPECT_LE(big->size(), kMaxLineExpansionOutput + 200);
}

TEST(MacroExpansion, TextTests) {
  EXPECT_FALSE(apply_size_placeholder("move d0,d1", "w"));
  // The placeholder needs no word end after it: .SIZEy becomes .by.
  EXPECT_EQ(apply_size_placeholder("x.SIZEy.Size", "b"), "x.by.b");
  EXPECT_TRUE(body_uses_backslash_refs(" move \\1,d0"));
  EXPECT_TRUE(body_uses_backslash_refs(" move \\{x},d0"));
  EXPECT_FALSE(body_uses_backslash_refs(" move x,d0 ; \\1\n* \\2\n dc.b '\\1'\n lab\\@:"));
  EXPECT_TRUE(line_has_question_escape(" dc.b ?1"));
  EXPECT_TRUE(line_has_question_escape("?1"));
  EXPECT_FALSE(line_has_question_escape(" dc.b \"?1\""));
  EXPECT_FALSE(line_has_question_escape(" dc.b \\?1"));
  EXPECT_FALSE(line_has_question_escape(" nop ; ?1"));
  EXPECT_FALSE(line_has_question_escape("*?1"));
}

TEST(MakeCom, RecordsAndPatterns) {
  // The length byte sits between the two pattern bytes. (.L_com_3-*)-1 counts what follows it up
  // to the label, here 1 for $75.
  EXPECT_EQ(emit_macro_end_lines("$4E75", "\"rts\"", 3),
            " DC.W .L_end_3-*\n DC.B $4E\n DC.B (.L_com_3-*)-1\n DC.B $75\n.L_com_3:\n DC.B \"rts\",0\n EVEN\n"
            ".L_end_3:\n");
  struct Case {
    const char* pattern;
    const char* bytes;  // line 2 and, after '|', line 4 (empty when absent)
  };
  const auto lines = [](const std::string& record) {
    std::string f = record.substr(record.find("DC.B ") + 5, 3);
    const std::size_t four = record.find("-1\n DC.B ");
    std::string r = four == std::string::npos ? "" : record.substr(four + 9, record.find('\n', four + 9) - four - 9);
    return f + "|" + r;
  };
  for (const Case c : {Case{"$4E??", "$4E|$AA"}, Case{"$??75", "$AA|$AA,$75"}, Case{"%0100????", "$AB|$AB,$F0,$40"},
                       Case{"$AB", "$AB|$AB,$00"}, Case{"$AA", "$AA|$AA,$AA"}, Case{"$4E7", "$4E|"},
                       Case{"$?4", "$AB|$AB,$0F,$04"}, Case{"$4?", "$AB|$AB,$F0,$40"},
                       Case{"%00000001????????", "$01|$AA"}}) {
    const auto r = emit_macro_end_lines(c.pattern, "\"x\"", 0);
    ASSERT_TRUE(r) << c.pattern;
    EXPECT_EQ(lines(*r), c.bytes) << c.pattern;
  }
  for (const char* bad : {"$4", "4E75", "$4G", "", "%0101", "%0101010x"}) EXPECT_FALSE(emit_macro_end_lines(bad, "x", 0)) << bad;
}

TEST(MakeCom, DispatchAndOverride) {
  MacroState s;
  // The pattern alone is not enough for the built-in; it needs at least one text argument, and the
  // refused call takes no number.
  EXPECT_FALSE(expand_macro(s, "make_com", {"$4E75"}, ""));
  const auto r = expand_macro(s, "MAKE_COM", {"$4E75", "\"a\"", "\"b\""}, "");
  ASSERT_TRUE(r);
  EXPECT_NE(r->find(" DC.B \"a\",\"b\",0\n"), std::string::npos);
  EXPECT_EQ(s.expansion_number, 1u);
  EXPECT_FALSE(expand_macro(s, "make_com", {"$4G", "x"}, ""));
  EXPECT_EQ(s.expansion_number, 1u);

  EXPECT_TRUE(make_com_body_selects_builtin("name SETSTR 'x'"));
  EXPECT_TRUE(make_com_body_selects_builtin(" setstr x"));
  EXPECT_FALSE(make_com_body_selects_builtin("name SETSTR"));
  EXPECT_FALSE(make_com_body_selects_builtin("even SETSTR 'x'"));
  EXPECT_FALSE(make_com_body_selects_builtin("; name SETSTR 'x'"));
  EXPECT_FALSE(make_com_body_selects_builtin("/* name SETSTR 'x' */"));
  EXPECT_FALSE(make_com_body_selects_builtin(" dc.b \"SETSTR x\""));
  EXPECT_FALSE(make_com_body_selects_builtin("SETSTR: x"));

  // A user body without a SETSTR statement wins over the built-in; the next definition has one and
  // hands the call back.
  line_macro(s, "make_com", " user \\1");
  EXPECT_EQ(expand_macro(s, "make_com", {"$4E75", "x"}, ""), " user $4E75\n");
  line_macro(s, "make_com", "n SETSTR 'q'");
  const auto built = expand_macro(s, "make_com", {"$4E75", "x"}, "");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->substr(0, 9), " DC.W .L_");
  // A malformed pattern falls back to the user's macro.
  EXPECT_EQ(expand_macro(s, "make_com", {"$4G", "x"}, ""), "n SETSTR 'q'\n");
}

}  // namespace
}  // namespace vq::assembler
