/*
 * Pins how listing text is read back into the names it defines, the names it references and the
 * label immediates it contains. The full reader is tested first, operand by operand and then line
 * by line, together with the functions that return its labels, its symbols or its undefined names.
 * The faster reader of underscore names is then held against a slow equivalent built here from the
 * full reader's functions, so a change to the line rules has to reach both. The remaining tests
 * cover the small predicates for equates and registers and the search for label immediates.
 * Nothing is shared between tests; each one builds its own text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/listing_readback.hpp"
#include "report/verify.hpp"

namespace zuviz {
namespace {

// Lets an expected set be written as a plain list, in whatever order reads best.
NameSet names(std::initializer_list<const char*> list) {
  NameSet out;
  for (const auto* n : list) out.emplace(n);
  return out;
}

// Flattens the counts into a plain list: a name counted three times appears three times in a row.
// One vector comparison then checks names and counts together, while the line of first use is
// dropped.
std::vector<std::string> reference_names(std::string_view text) {
  std::vector<std::string> out;
  // The loop binds to a member of the temporary result, which keeps the whole result alive until
  // the loop ends.
  for (const auto& [name, count] : read_back_listing(text).references) {
    for (std::uint64_t i = 0; i < count.count; ++i) out.push_back(name);
  }
  return out;
}

struct ScanCase {
  const char* what;
  const char* line;
  std::vector<std::string> refs;  // by name order, once per reference
};

// One row per rule of the operand scanner.
TEST(ReportVerify, OperandScanner) {
  // The leading tab puts the mnemonic in the statement column, and the mnemonic itself is not
  // reported. A size suffix is removed only to recognise a register: d1.w vanishes, while _print.l
  // and loop.s keep their suffix as part of the name. Numbers swallow their digits, so 1F yields
  // nothing and $12+foo yields foo.
  const ScanCase cases[] = {
      {"comment ends the scan", "\tmove.l\t#_L00A4,d0\t; set up", {"_L00A4"}},
      {"register with size suffix", "\tmove.w\t(a0,d1.w),d2", {}},
      {"registers in any case", "\tmove.l\tA7,Sp\n\tmovec\tvbr,D0\n\tfmove\tfp0,FP7", {}},
      {"control registers", "\tmove\tsr,d0\n\tmove\td0,CCR\n\tmove\tusp,a0\n\tmovec\tsfc,d0\n"
                            "\tmovec\tdfc,d0\n\tlea\tx(pc),a0", {"x"}},
      {"size suffix stays on a name", "\tjsr\t_print.l", {"_print.l"}},
      {"trailing dots are dropped", "\tjsr\tname..", {"name"}},
      {".x is no size suffix of a register", "\tmove.l\td1.x,d0", {"d1.x"}},
      {"non-register with suffix .s kept", "\tbra\tloop.s", {"loop.s"}},
      {"quoted text with a semicolon", "\tdc.b\t\"a;b\",0", {}},
      {"apostrophes quote too", "\tdc.b\t'x;y',name", {"name"}},
      {"unclosed quote runs to the end", "\tdc.b\t\"abc,name", {}},
      {"hex with size", "\tmove.l\t$FFFF8240.w,d0", {}},
      {"hex digits then a name", "\tmove.l\t$12+foo,d0", {"foo"}},
      {"octal number", "\tmove.b\t@17,d0", {}},
      {"at-name", "\tmove.b\t@name,d0", {"@name"}},
      {"at before 8 starts a name", "\tmove.b\t@8x,d0", {"@8x"}},
      {"decimal and hex-looking numbers", "\tmoveq\t#10,d0\n\tdc.w\t1F,2", {}},
      {"dot size after a parenthesis", "\tmove.w\t(sym).w,d0", {"sym"}},
      {"lone dot then a name", "\tmove.l\t.local,d0", {"local"}},
      {"name characters", "\tjsr\tq?a!b@c_d", {"q?a!b@c_d"}},
      {"question mark starts a name", "\tjsr\t?x", {"?x"}},
      {"other characters are skipped", "\tmove.l\t-(a7),(foo+4)*2", {"foo"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reference_names(c.line), c.refs) << c.what;
  }
}

TEST(ReportVerify, LinesAndLabels) {
  // The last label has no line end and must still count.
  const std::string lf = "_L00A4:\n\tjsr\t_L00A4\nlast:";
  const std::string crlf = "_L00A4:\r\n\tjsr\t_L00A4\r\nlast:";
  EXPECT_EQ(collect_listing_labels(lf), names({"_L00A4", "last"}));
  EXPECT_EQ(collect_listing_labels(crlf), collect_listing_labels(lf));
  const auto a = read_back_listing(lf);
  const auto b = read_back_listing(crlf);
  EXPECT_EQ(a.defined_names, b.defined_names);
  EXPECT_EQ(a.references, b.references);
  EXPECT_TRUE(a.defined_names.contains("last"));

  // A label line is the name and its colon alone, starting in column 0. A comment after the colon
  // or a tab in front disqualifies it, for both functions.
  EXPECT_TRUE(collect_listing_labels("_L00A4: ; entry\n\t_L00A4:\n").empty());
  EXPECT_TRUE(read_back_listing("_L00A4: ; entry\n\t_L00A4:\n").defined_names.empty());
}

TEST(ReportVerify, ReferenceCountsAndDefinitions) {
  std::string text;
  for (int line = 1; line <= 41; ++line) {
    text += (line == 12 || line == 40 || line == 41) ? "\tbsr\tfar\n" : "; filler\n";
  }
  const auto read = read_back_listing(text);
  ASSERT_TRUE(read.references.contains("far"));
  EXPECT_EQ(read.references.at("far"), (ReferenceCount{12, 3}));

  const auto equ = read_back_listing(
      "\tFOO\tEQU\t5\n"
      "\tFOO2\tequ\tBAR\n"
      "SIZE = $10\n"
      "CNT set 3\n"
      "\t.globl\t_main\n"
      "\t.GLOBL\t_main\n"
      "\tOPT\tnosuch\n"
      "\t.text\n"
      "\t.cpu\tmc68030\n");
  EXPECT_EQ(equ.defined_names,
            (std::set<std::string, std::less<>>{"CNT", "FOO", "FOO2", "SIZE"}));
  ASSERT_EQ(equ.references.size(), 1u);
  EXPECT_EQ(equ.references.at("_main"), (ReferenceCount{5, 2}));

  const std::string both = "start:\n\tbra\tstart\n\tjsr\textern\n\tjsr\tbefore\nbefore:\n";
  EXPECT_EQ(collect_listing_symbol_set(both), names({"start", "extern", "before"}));
  const auto undefined = collect_listing_symbols(both);
  ASSERT_EQ(undefined.size(), 1u);
  EXPECT_EQ(undefined[0].first, "extern");
  EXPECT_EQ(undefined[0].second, (ReferenceCount{3, 1}));

  // Name order is byte order: upper case before lower case.
  const auto ordered = collect_listing_symbols("\tjsr\tb\n\tjsr\tB\n\tjsr\ta\n");
  // Stops the test here on a wrong size, as the checks below index the vector.
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0].first, "B");
  EXPECT_EQ(ordered[1].first, "a");
  EXPECT_EQ(ordered[2].first, "b");
}

// White space outside ASCII (here U+00A0, U+2003 and U+3000) separates and
// trims the fields of a line as a blank does.
TEST(ReportVerify, UnicodeWhiteSpaceSeparatesFields) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> defined;
    std::vector<std::string> refs;
  };
  // In UTF-8 these blanks take two or three bytes, so a test of single bytes would leave them
  // stuck to the name, as in "target" with its trailing blank. An em space in front of "start:"
  // still leaves a label line, whereas a tab there would not.
  const Case cases[] = {
      {"label after an em space", "\u2003start:\n\tbra\tstart\n", {"start"}, {"start"}},
      {"statement indented past a no-break space", "\t\u00A0bsr\u00A0far\n", {}, {"far"}},
      {"ideographic space after the mnemonic", "\tjsr\u3000target\n", {}, {"target"}},
      {"trailing no-break space", "\tjsr\ttarget\u00A0\n", {}, {"target"}},
      {"equate with an em space before the keyword", "\tSIZE\u2003EQU\t4\n\tmove.l\t#SIZE,d0\n",
       {"SIZE"}, {"SIZE"}},
  };
  for (const auto& c : cases) {
    const auto read = read_back_listing(c.text);
    EXPECT_EQ(std::vector<std::string>(read.defined_names.begin(), read.defined_names.end()),
              c.defined)
        << c.what;
    EXPECT_EQ(reference_names(c.text), c.refs) << c.what;
  }
}

// The underscore names of a listing, read the plain way: every line read
// in full, then the names kept that begin with "_" and a head letter and
// are made of name characters without a final full stop.
bool is_underscore_name(std::string_view name, std::string_view heads) {
  // The length is tested first, as name[1] needs two characters: "_" fails and "_L" passes. A full
  // stop is refused at the end only, so _L13.W is kept and _L79. is not.
  if (name.size() < 2 || name[0] != '_' || heads.find(name[1]) == std::string_view::npos ||
      name.back() == '.') {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '!' ||
           c == '.' || c == '?' || c == '@' || c == '_';
  });
}

std::vector<std::string> plain_underscore_undefined(std::string_view text, std::string_view heads) {
  std::vector<std::string> names;
  // The list already excludes defined names and comes in byte order, so _L10, _T10 and _l10 appear
  // in that order.
  for (const auto& [name, count] : collect_listing_symbols(text)) {
    if (is_underscore_name(name, heads)) names.push_back(name);
  }
  return names;
}

// Each label once, in the order of its first line; none when every name
// is defined, as the labels are wanted only beside an undefined name.
std::vector<std::string> plain_underscore_labels(std::string_view text, std::string_view heads) {
  // A vector searched by hand keeps the order of first appearance, which a sorted set would lose.
  std::vector<std::string> labels;
  for (const auto line : collect_lines(text)) {
    // The colon must be the very last character: "_L7: " with a trailing blank is passed over.
    if (!line.ends_with(':')) continue;
    const auto name = label_of_listing_line(line);
    if (name && is_underscore_name(*name, heads) && std::ranges::find(labels, *name) == labels.end()) {
      labels.emplace_back(*name);
    }
  }
  // The first case below shows the effect: it has two label lines and no undefined name, so the
  // expected list of labels is empty.
  if (plain_underscore_undefined(text, heads).empty()) labels.clear();
  return labels;
}

// Copies views into strings so that they compare with the plain lists. The texts behind the views
// must still be alive, which is why callers read from named strings.
std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

// Only the lines that mention a name of no label are read in full; the
// answer must be the full reader's, whatever the line around a mention.
TEST(ReportVerify, UnderscoreNamesAsTheFullReaderReadsThem) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> undefined;  // the expected answer, checked against the plain one too
  };
  // Several rows turn on where a name begins and ends. In $1_L1234 the number stops at the
  // underscore and _L1234 is a name of its own, but in X_L1234 it is part of a longer one.
  // Likewise _L12_L34: defines that whole name and not _L34. A .globl operand counts as one piece,
  // so "_L78 x" is no name, and the dot of _L79. stays on and rules it out, while jsr drops the
  // dots of _L12.. first.
  const Case cases[] = {
      {"defined before and after use", "_L1234:\n\tbra\t_L1234\n\tbra\t_L2000\n_L2000:\n", {}},
      {"an operand", "_L0000:\n\tlea\t_L0A39(pc),a1\n", {"_L0A39"}},
      {"every head letter", "_t10:\n\tdc.l\t_T10,_l10,_L10,_t10\n", {"_L10", "_T10", "_l10"}},
      {"other heads and plain names", "\tdc.l\t_X10,_print,L10,_\n", {}},
      {"an equate defines", "_L1234 EQU $10\n\tdc.l\t_L1234\n\t_L77\tequ\t4\n\tmove.l\t#_L77,d0\n", {}},
      {"comments and strings", "\trts\t; _L1234\n\tdc.b\t'_L99;',_L98,\"_L97\"\n", {"_L98"}},
      {"inside a longer name", "\tdc.l\tX_L1234,a_L5\n", {}},
      {"after a number", "\tdc.l\t$1_L1234\n\tmove.b\t@1_L5,d0\n\tdc.w\t12_L6\n", {"_L1234", "_L5", "_L6"}},
      {"full stops and size suffixes", "\tjsr\t_L12..\n\tmove.w\t_L13.W,d0\n\tmove.w\t(_L14).w,d0\n",
       {"_L12", "_L13.W", "_L14"}},
      {".globl takes its whole operand", "\t.globl\t_L77\n\t.globl\t_L78 x\n\t.globl _L79.\n", {"_L77"}},
      {"a repeat counter", "_L12_2:\n\tbra\t_L12_2\n\tbra\t_L12_3\n", {"_L12_3"}},
      {"a label line that is not the name alone", "_L12_L34:\n\tbra\t_L34\n\tbra\t_L12_L34\n", {"_L34"}},
      {"white space of other kinds opens a label line",
       "\v_L55:\n\tbra\t_L55\n\xC2\xA0_L56:\n\tbra\t_L56\n\f\t_L57:\n\tbra\t_L57\n", {}},
      {"no label in the statement column or with a blank after the colon",
       "\t_L6:\n\tbra\t_L6\n_L7: \n\tbra\t_L7\n_L8: ; x\n\tbra\t_L8\n", {"_L6", "_L7", "_L8"}},
      {"line ends with CR LF", "_L1:\r\n\tbra\t_L1\r\n\tbra\t_L2\r\n", {"_L2"}},
      {"a CR without LF ends no line", "\tbra\t_L3\n_L3:\r", {"_L3"}},
      {"the last line without a line end", "\tbra\t_L4\n\tbra\t_L9\n_L4:", {"_L9"}},
      {"two mentions of one line", "_L1:\n\tmove.l\t_L1,_L2\n\tmove.l\t_L2,_L1\n", {"_L2"}},
      {"a label whose name is also used as a column-0 equate", "_L5 = 4\n_L5:\n\tdc.l\t_L5\n", {}},
      {"skipped directives", "\tOPT\t_L1\n\t.text\t_L2\n\tnop\t_L3\n", {"_L3"}},
      {"a comment line", "; _L1\n\t; _L2\n*\t_L3\n", {}},
      {"an underscore ending the text", "\tdc.l\t1_", {}},
      {"a head letter ending the text", "\tdc.l\t1,_L", {"_L"}},
      {"no text", "", {}},
  };
  for (const auto& c : cases) {
    // The second argument lists the letters allowed after the underscore, so _X10 and _print are
    // ignored.
    const auto read = read_back_underscore_names(c.text, "LlTt");
    EXPECT_EQ(strings(read.undefined), plain_underscore_undefined(c.text, "LlTt")) << c.what;
    // The slow version relies on the full reader, so this list written by hand catches a mistake
    // that both would share.
    EXPECT_EQ(strings(read.undefined), c.undefined) << c.what;
    EXPECT_EQ(strings(read.labels), plain_underscore_labels(c.text, "LlTt")) << c.what;
  }

  // Thousands of labels, each used before and after its line, a few names
  // used without one and some labels defined twice.
  std::string many;
  // The labels carry even numbers, from _L0000 to _L2EDE. Each is used once before and once after
  // its line, so a reader that only looked back would report it wrongly.
  for (int i = 0; i < 6000; ++i) {
    many += fmt::format("\tbsr\t_L{:04X}\n_L{:04X}:\n\tbra\t_L{:04X}\n", 2 * i, 2 * i, 2 * i);
    // Runs for i = 999, 1999 and so on up to 5999, six times. Each run adds two names without a
    // label, which makes the 12 expected below, and repeats a label that must still be listed
    // once. Case matters here: _l03E7 is not _L03E7.
    if (i % 1000 == 999) many += fmt::format("\tdc.l\t_l{:04X},_T{:04X}\n_L{:04X}:\n", i, i, 2 * i);
  }
  const auto read = read_back_underscore_names(many, "LlTt");
  EXPECT_EQ(strings(read.undefined), plain_underscore_undefined(many, "LlTt"));
  EXPECT_EQ(read.undefined.size(), 12u);
  EXPECT_EQ(strings(read.labels), plain_underscore_labels(many, "LlTt"));
}

TEST(ReportVerify, EquateAndRegisterNames) {
  struct EquateCase {
    const char* line;
    std::optional<std::string_view> name;
  };
  // The keyword must be a field of its own, so "FOO =5" is no equate, and mixed case such as Equ
  // is refused. A missing value does not matter: "FOO = " still names FOO.
  const EquateCase equates[] = {
      {"FOO = 5", "FOO"},      {"FOO\tEQU\t5", "FOO"}, {"FOO .set 1", "FOO"},
      {"FOO .equ 1", "FOO"},   {"FOO SET 1", "FOO"},  {"FOO Equ 5", std::nullopt},
      {"FOO", std::nullopt},   {"FOO =5", std::nullopt}, {"", std::nullopt},
      {"FOO = ", "FOO"},
  };
  for (const auto& c : equates) EXPECT_EQ(equate_statement_name(c.line), c.name) << c.line;

  // Any single digit is accepted after d, a or fp, so D9 and FP9 count as registers although the
  // processor numbers them 0 to 7.
  for (const char* r : {"pc", "PC", "Sr", "ccr", "USP", "sp", "vbr", "SFC", "dfc", "d0", "D9",
                        "a7", "A9", "fp0", "FP9"}) {
    EXPECT_TRUE(is_register_name(r)) << r;
  }
  // Two digits are too many, and a size suffix has to be removed before the call, since a0.w is
  // refused.
  for (const char* r : {"", "d", "da", "d10", "fp", "fpa", "fp10", "pcx", "msp", "a0.w"}) {
    EXPECT_FALSE(is_register_name(r)) << r;
  }
}

TEST(ReportVerify, ReferencedLabelImmediates) {
  const NameSet wanted = names({"_L00A4"});
  struct Case {
    const char* what;
    const char* text;
    std::vector<LabelImmediate> found;
  };
  // Each result pairs the first field of the line, spelled as written, with the name; for "here:
  // move.l" that field is "here:". Ordinary instructions need a # and give one pair for each, so
  // cmp2 yields two. Line-a and line-f mnemonics need no # and give one pair per line. Data and
  // alignment directives give none. The name must match in full: neither _L00A4.x nor _L00A45
  // counts.
  const Case cases[] = {
      {"immediate", "\tmove.l\t#_L00A4,a0", {{"move.l", "_L00A4"}}},
      {"data directive", "\tdc.l\t_L00A4\n\tdc.l\t#_L00A4\n\t.DC.W\t#_L00A4", {}},
      {"alignment", "\teven\t#_L00A4\n\t.align\t#_L00A4", {}},
      {"inside a string", "\tmove.l\t\"#_L00A4\",d0", {}},
      {"after a closed string", "\tmove.l\t\"x\"+#_L00A4,d0", {{"move.l", "_L00A4"}}},
      {"line-a with #", "\tLINEA\t#_L00A4", {{"LINEA", "_L00A4"}}},
      {"line-a without #", "\tlinea\t_L00A4", {{"linea", "_L00A4"}}},
      {"line-f spelled with size", "\tline_f.w\t_L00A4,x", {{"line_f.w", "_L00A4"}}},
      {"only one line-a pair", "\taline\t_L00A4 #_L00A4", {{"aline", "_L00A4"}}},
      {"plain operand is no immediate", "\tjmp\t_L00A4", {}},
      {"commented out", "\tmove.l\td0,d1\t; #_L00A4", {}},
      {"two immediates", "\tcmp2\t#_L00A4,#_L00A4", {{"cmp2", "_L00A4"}, {"cmp2", "_L00A4"}}},
      {"longer name", "\tmove.l\t#_L00A4.x,d0\n\tmove.l\t#_L00A45,d0", {}},
      {"other names", "\tmove.l\t#other,d0", {}},
      {"a label line", "here: move.l #_L00A4,d0", {{"here:", "_L00A4"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_referenced_label_names(c.text, wanted), c.found) << c.what;
  }
  // Pairs come in line order.
  const auto ordered = find_referenced_label_names(
      "\tmove.l\t#b,d0\n\tmove.l\t#a,d0\n", names({"a", "b"}));
  ASSERT_EQ(ordered.size(), 2u);
  // b comes first because its line does; the symbol list above would have sorted a ahead of it.
  EXPECT_EQ(ordered[0].name, "b");
  EXPECT_EQ(ordered[1].name, "a");
}

}  // namespace
}  // namespace zuviz
