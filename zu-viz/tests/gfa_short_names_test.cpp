/*
 * Checks the lookup that turns a short routine name into a description. One test feeds it chosen
 * spellings, with prefixes, type letters and near misses; the other walks the whole name table and
 * ties its order, size and texts to the same lookup. Changing a row of the table therefore usually
 * means changing the counts here too.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "gfa/gfa_short_names.hpp"

namespace zuviz {
namespace {

// Names are case-sensitive and may carry gfa_, an underscore or both. Names made of a stem and a
// type letter are stricter: dimi is described, but _dimi and gfa__dimi are not, nor is the stem
// without a letter or with an unknown one.
TEST(GfaShortNames, TableAndTypedStems) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> text;
  };
  // An empty second member means that the name must get no description. A prefix with nothing
  // behind it, gfa_, is such a case, while the bare underscores have a text of their own.
  const Case cases[] = {
      {"gfa_alert", "AES alert box"}, {"alert", "AES alert box"}, {"_alert", "AES alert box"},
      {"ALERT", {}}, {"GFA_ALERT", {}}, {"gfa__alert", "AES alert box"},
      {"dimi", "dimension a int array"}, {"locals", "declare a string local variable"},
      {"astos", "store a string into an array"}, {"varpard", "address of a double variable"},
      {"afillw", "fill a word array with a value"}, {"outl", "write a long to a channel"},
      {"gfa_inpb", "read a byte from a channel"},
      {"dimx", {}}, {"dim", {}}, {"xdimi", {}}, {"_dimi", {}}, {"gfa__dimi", {}}, {"", {}}, {"gfa_", {}},
      {"_", "return None"}, {"__", "return None"}, {"_fillbuf", "fill an internal buffer"},
      {"pred()", "PRED: predecessor"}, {"predstr", "PRED: predecessor string"},
      {"gfa_pred()", "PRED: predecessor"}, {"i", {}},
  };
  for (const Case& c : cases) {
    const auto text = describe_gfa_routine_by_short_name(c.name);
    EXPECT_EQ(text.has_value(), c.text.has_value()) << c.name;
    if (text && c.text) {
      EXPECT_EQ(*text, *c.text) << c.name;
    }
  }
}

TEST(GfaShortNames, TableCompleteness) {
  const auto table = gfa_short_name_table();
  ASSERT_EQ(table.size(), 1022u);
  std::map<std::string_view, int> uses;
  int with_parentheses = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const GfaShortNameRow& row = table[i];
    if (i > 0) {
      // Strictly rising names prove two things at once: the table is sorted and no name occurs
      // twice.
      EXPECT_LT(table[i - 1].name, row.name);
    }
    EXPECT_GE(row.name.size(), 1u);
    EXPECT_LE(row.name.size(), 8u) << row.name;
    // Printable ASCII only, so a description can go into a listing without escaping.
    for (const char ch : row.description) EXPECT_TRUE(ch >= 32 && ch < 127) << row.name;
    if (row.name.find('(') != std::string_view::npos) ++with_parentheses;
    ++uses[row.description];
    // Each row must be reachable by its own name: neither the stripping of prefixes nor the
    // reading of type letters may hide it.
    EXPECT_EQ(describe_gfa_routine_by_short_name(row.name), std::string(row.description)) << row.name;
  }
  EXPECT_EQ(with_parentheses, 1);
  // The 1022 rows share 537 different texts, so many names lead to the same description.
  EXPECT_EQ(uses.size(), 537u);
  // The texts used eight times or more, with their exact counts. Any other text must stay below
  // eight, so an eighth use elsewhere fails until it is listed here.
  const std::map<std::string_view, int> most = {
      {"string constant helper", 24}, {"report a GFA error", 13}, {"float addition", 8},
      {"float power", 8}, {"float subtraction", 8}, {"GEM AES call parameter helper", 8},
      {"print a number", 8}, {"print a number (fast path)", 8}, {"raster copy helper", 8}};
  for (const auto& [text, count] : uses) {
    const auto it = most.find(text);
    if (it != most.end()) {
      EXPECT_EQ(count, it->second) << text;
    } else {
      EXPECT_LT(count, 8) << text;
    }
  }
  // A sample with the texts spelt out, since the walk above only compares the table with itself.
  // Names hold at most eight characters, which is why graf_mouse appears as graf_mou.
  const std::map<std::string_view, std::string_view> telling = {
      {"a0000000", "data-only module"}, {"achar", "array: ASCII character at graphics position"},
      {"addrin", "AES address-in parameter block"}, {"aes", "GEM AES call"}, {"aesno", "AES call"},
      {"after", "AFTER: schedule timed code"}, {"appl_ini", "AES appl_init: initialise the application"},
      {"binstr", "format an integer as binary (BIN$)"}, {"bitblt", "BITBLT: raster block copy"},
      {"bload", "load a binary file (BLOAD)"}, {"chdir", "change the directory"},
      {"datestr", "format the date as a string"}, {"fftoi", "float to int conversion"},
      {"fread", "read from a channel"}, {"graf_mou", "AES graf_mouse: set the mouse pointer shape"},
      {"inkey", "read a key without waiting"}, {"instr1", "find a substring (INSTR)"},
      {"kontrl", "AES control block"}, {"mat1add", "matrix: add a 1x1"},
      {"onerror", "ON ERROR: install an error handler"}, {"scrp_wri", "AES scrp_write: set the desktop path"},
      {"shellit", "SHELL: run a shell command"}, {"sound1", "play a tone on a PSG channel"},
      {"trimstr", "trim spaces from a string"}, {"vdibase", "system memory / base address"},
      {"windinit", "initialise the window manager"}, {"xvdi", "VDI call dispatcher"}};
  for (const auto& [name, text] : telling) EXPECT_EQ(describe_gfa_routine_by_short_name(name), std::string(text)) << name;
}

}  // namespace
}  // namespace zuviz
