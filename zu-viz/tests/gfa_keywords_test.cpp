/*
 * Checks the GFA-BASIC keyword table and the lookup over it from three sides. One test feeds the
 * lookup accepted and refused spellings, one walks the whole table for order, uniqueness and
 * totals, and one pins chosen rows field by field. The walk also sends the names in each row back
 * through the lookup, so a change to the table or to the matching rules can fail it.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "gfa/gfa_keywords.hpp"

namespace zuviz {
namespace {

// Turns the null of a failed lookup into an empty optional, so hits and misses compare with one
// expression.
std::optional<std::string_view> keyword_of(std::string_view name) {
  const GfaKeyword* k = find_gfa_keyword(name);
  return k ? std::optional<std::string_view>(k->keyword) : std::nullopt;
}

TEST(GfaKeywords, PrefixSuffixAndFoldedLookup) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> keyword;
  };
  // The prefix matches in lower case only, with one optional underscore ahead, while the keyword
  // itself folds: "gfa_ALERT" is found and "GFA_alert" is not. A single ".O" or ".o" comes off the
  // end, so "dim.O.O" still misses. A name with nothing left between prefix and suffix misses too.
  const Case cases[] = {
      {"gfa_alert", "ALERT"}, {"_gfa_alert", "ALERT"}, {"ALERT", "ALERT"}, {"alert", "ALERT"},
      {"ALERT.O", "ALERT"}, {"alert.o", "ALERT"}, {"gfa_ALERT", "ALERT"}, {"_gfa_alert.O", "ALERT"},
      {"GFA_alert", {}}, {"__gfa_alert", {}}, {"_alert", {}},
      {"bin$", "BIN$"}, {"print#", "PRINT#"}, {"dim?", "DIM?"}, {"dim", "DIM"},
      {"gfa_.o", {}}, {"", {}}, {"fileselect", "FILESELECT"}, {"gfa_fileselectx", {}},
      {"gfa_fileselect.O", "FILESELECT"}, {"dim.O.O", {}}, {".O", {}}, {"alert.x", {}},
      // Only A to Z fold: a Latin-1 letter is compared as it is.
      {"\xC3\xA0lert", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyword_of(c.name), c.keyword) << c.name;
}

TEST(GfaKeywords, TableCompleteness) {
  const auto table = gfa_keyword_table();
  ASSERT_EQ(table.size(), 213u);
  std::set<std::string> folded;
  std::map<std::uint64_t, int> counts;
  int objects = 0;
  int routines = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const GfaKeyword& k = table[i];
    if (i > 0) {
      // The strict comparison rules out equal neighbours as well as wrong order. A shorter keyword
      // sorts before its extension, as PRINT before PRINT#.
      EXPECT_LT(table[i - 1].keyword, k.keyword);
    }
    EXPECT_LE(k.keyword.size(), 10u) << k.keyword;
    std::string lower;
    for (const char ch : k.keyword) lower += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    // Catches keywords that differ only in case, which the byte order above lets through but a
    // folded lookup could not tell apart.
    EXPECT_TRUE(folded.insert(lower).second) << k.keyword;
    EXPECT_FALSE(k.syntax.empty()) << k.keyword;
    // Every keyword is found by its own name and by its routine's.
    EXPECT_EQ(find_gfa_keyword(k.keyword), &k) << k.keyword;
    if (k.library_object) {
      ++objects;
      EXPECT_EQ(*k.library_object, std::string(k.keyword) + ".O");
    }
    if (k.runtime_routine) {
      ++routines;
      EXPECT_EQ(*k.runtime_routine, "gfa_" + lower);
      // Comparing addresses proves that the lookup returns this very row, not one with equal text.
      EXPECT_EQ(find_gfa_keyword(*k.runtime_routine), &k);
    }
    ++counts[k.argument_count];
  }
  EXPECT_EQ(objects, 61);
  EXPECT_EQ(routines, 89);
  // The counts add up to the table size: 27 + 129 + 26 + 18 + 11 + 2 = 213. A new row therefore
  // changes the size, one of these counts and, where it has them, the object and routine totals.
  EXPECT_EQ(counts, (std::map<std::uint64_t, int>{{0, 27}, {1, 129}, {2, 26}, {3, 18}, {4, 11}, {5, 2}}));
}

TEST(GfaKeywords, TellingRowsVerbatim) {
  struct Row {
    std::string_view keyword;
    std::string_view syntax;
    std::optional<std::string_view> object;
    std::optional<std::string_view> routine;
    std::uint64_t count;
  };
  const std::string_view print_line = "PRINT [ AT(X,Y) ][ ; ][ expr [ , ][ ; ][ ' ]]";
  // The count is not the number of operands in the syntax line: BLOAD has 1 beside an optional
  // second operand, and TROFF has 1 with none shown.
  const Row rows[] = {
      {"ABS", "ABS(X)", {}, {}, 1},
      {"ALERT", "ALERT A,MESSAGE$,B,BUTTON$,VAR", "ALERT.O", "gfa_alert", 5},
      {"BOX", "BOX X,Y,XX,YY", "BOX.O", "gfa_box", 4},
      {"BLOAD", "BLOAD \"FILENAME\" [,ADDRESS]", {}, "gfa_bload", 1},
      {"BSAVE", "BLOAD \"FILENAME\" [,ADDRESS]", "BSAVE.O", "gfa_bsave", 1},
      {"CRSLIN", "CRSCOL", {}, "gfa_crslin", 1},
      {"DEFFILL", "DEFFILL [C],[A],[B]     OR", "DEFFILL.O", {}, 3},
      {"DEFLINE", "DEFLINE (S),(B),(A),(E)    (COMMAS ARE OPTIONAL)", {}, {}, 1},
      {"DIM?", "DIM?(FIELD())", {}, {}, 1},
      {"INSTR", "INSTR([N,]A$,B$)      OR       INSTR(A$,B$[,N])", "INSTR.O", "gfa_instr", 2},
      {"MOUSEK", "MOUSE X,Y,K", {}, "gfa_mousek", 3},
      {"PRINT", print_line, {}, {}, 1},
      {"PRINT#", print_line, {}, {}, 1},
      {"RESUME", "RESUME    RESUME NEXT    RESUME label", "RESUME.O", "gfa_resume", 1},
      {"SETCOLOR", "SETCOLOR i,r,g,b       OR SETCOLOR i,n", "SETCOLOR.O", {}, 4},
      {"TROFF", "TRON", {}, {}, 1},
      {"UPPER$", "A$=\"basic\"", {}, {}, 1},
      {"VARPTR", "VAPTR(var)", {}, {}, 1},
      {"WAVE", "WAVE voc,env,form,len,dur", {}, {}, 5},
  };
  for (const Row& r : rows) {
    const GfaKeyword* k = find_gfa_keyword(r.keyword);
    ASSERT_NE(k, nullptr) << r.keyword;
    EXPECT_EQ(k->keyword, r.keyword);
    EXPECT_EQ(k->syntax, r.syntax) << r.keyword;
    EXPECT_EQ(k->library_object, r.object) << r.keyword;
    EXPECT_EQ(k->runtime_routine, r.routine) << r.keyword;
    EXPECT_EQ(k->argument_count, r.count) << r.keyword;
  }
  // Keywords that read a related keyword's line.
  const std::map<std::string_view, std::string_view> related = {
      {"DPEEK", "PEEK"}, {"LPEEK", "PEEK"}, {"LOG10", "LOG"}, {"MKD$", "MKI$"}, {"MKF$", "MKI$"},
      {"MKL$", "MKI$"}, {"MKS$", "MKI$"}, {"MOUSEX", "MOUSE"}, {"MOUSEY", "MOUSE"},
      {"POLYFILL", "POLYLINE"}, {"POLYMARK", "POLYLINE"}, {"PSAVE", "SAVE"}};
  for (const auto& [keyword, other] : related) {
    EXPECT_EQ(find_gfa_keyword(keyword)->syntax, find_gfa_keyword(other)->syntax) << keyword;
  }
}

}  // namespace
}  // namespace zuviz
