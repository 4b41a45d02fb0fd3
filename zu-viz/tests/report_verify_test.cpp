#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/verify.hpp"

namespace zuviz {
namespace {

NameSet names(std::initializer_list<const char*> list) {
  NameSet out;
  for (const auto* n : list) out.emplace(n);
  return out;
}

std::vector<std::string> reference_names(std::string_view text) {
  std::vector<std::string> out;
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
  const std::string lf = "_L00A4:\n\tjsr\t_L00A4\nlast:";
  const std::string crlf = "_L00A4:\r\n\tjsr\t_L00A4\r\nlast:";
  EXPECT_EQ(collect_listing_labels(lf), names({"_L00A4", "last"}));
  EXPECT_EQ(collect_listing_labels(crlf), collect_listing_labels(lf));
  const auto a = read_back_listing(lf);
  const auto b = read_back_listing(crlf);
  EXPECT_EQ(a.defined_names, b.defined_names);
  EXPECT_EQ(a.references, b.references);
  EXPECT_TRUE(a.defined_names.contains("last"));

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

TEST(ReportVerify, EquateAndRegisterNames) {
  struct EquateCase {
    const char* line;
    std::optional<std::string_view> name;
  };
  const EquateCase equates[] = {
      {"FOO = 5", "FOO"},      {"FOO\tEQU\t5", "FOO"}, {"FOO .set 1", "FOO"},
      {"FOO .equ 1", "FOO"},   {"FOO SET 1", "FOO"},  {"FOO Equ 5", std::nullopt},
      {"FOO", std::nullopt},   {"FOO =5", std::nullopt}, {"", std::nullopt},
      {"FOO = ", "FOO"},
  };
  for (const auto& c : equates) EXPECT_EQ(equate_statement_name(c.line), c.name) << c.line;

  for (const char* r : {"pc", "PC", "Sr", "ccr", "USP", "sp", "vbr", "SFC", "dfc", "d0", "D9",
                        "a7", "A9", "fp0", "FP9"}) {
    EXPECT_TRUE(is_register_name(r)) << r;
  }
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
  EXPECT_EQ(ordered[0].name, "b");
  EXPECT_EQ(ordered[1].name, "a");
}

}  // namespace
}  // namespace zuviz
