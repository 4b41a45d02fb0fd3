/*
 * Checks the three ways of presenting a 32-bit program flags word: a table of labelled rows, also
 * written out as text lines, a one-line description, and assembler equates with the expression
 * that uses them. Each test feeds flag words to one view and compares the exact text. The equates
 * name bit 11 and leave bit 12 to the remainder, while the rows and the description do the
 * reverse, so expectations must not be copied between them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/prgflags.hpp"

namespace zuviz {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Returns the first match by value, since callers pass a temporary table. A missing key gives a
// marker text, so a case can expect a row not to exist. Keys include their two leading spaces.
std::string row(const Rows& rows, std::string_view key) {
  for (const auto& [k, v] : rows) {
    if (k == key) return v;
  }
  return "<absent>";
}

TEST(PrgflagsReport, ZeroWordReadsAsDefaults) {
  const Rows rows = render_prgflags_report(0);
  const Rows expected = {
      {"flags", "0x00000000"},
      {"  fastload", "no (clear heap on load)"},
      {"  ttramload", "no (load into ST-RAM only)"},
      {"  ttrammem", "no (malloc from ST-RAM)"},
      {"  shlib", "no"},
      {"  protect", "private (MiNT memory protection)"},
      {"  sharedtext", "no"},
      {"  tpa", "128 KiB (TT-RAM limit, nibble 0)"},
  };
  // Comparing the whole table also fixes the row order and shows that a zero word has no reserved
  // row.
  EXPECT_EQ(rows, expected);
}

TEST(PrgflagsReport, RowsOfSetFields) {
  struct Case {
    std::uint32_t flags;
    std::string_view key;
    std::string_view value;
  };
  // The top nibble n gives (n + 1) * 128 KiB: 1 gives 256 and 15 gives 2048. Protection is bits 4
  // to 7, so 0x50 is 5, which has no name and is shown as a number. With every bit set, taking out
  // 0xF0000000, 0x1000 and 0xFF leaves 0x0FFFEF00 as reserved.
  const Case cases[] = {
      {0x00000800, "  sharedtext", "no"},
      {0x00000800, "  reserved", "0x00000800"},
      {0x00001000, "  sharedtext", "yes"},
      {0x00001000, "  reserved", "<absent>"},
      {0x10000007, "  tpa", "256 KiB (TT-RAM limit, nibble 1)"},
      {0x10000007, "  fastload", "yes (do not clear heap on load)"},
      {0x10000007, "  ttramload", "yes (load into alternate/TT-RAM)"},
      {0x10000007, "  ttrammem", "yes (malloc allocates from TT-RAM)"},
      {0x00000008, "  shlib", "yes"},
      {0x00000010, "  protect", "global (MiNT memory protection)"},
      {0x00000020, "  protect", "super (MiNT memory protection)"},
      {0x00000030, "  protect", "readable (MiNT memory protection)"},
      {0x00000050, "  protect", "other(5) (MiNT memory protection)"},
      {0x000000F0, "  protect", "other(15) (MiNT memory protection)"},
      {0xF0000000, "  tpa", "2048 KiB (TT-RAM limit, nibble 15)"},
      {0xFFFFFFFF, "  reserved", "0x0FFFEF00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(row(render_prgflags_report(c.flags), c.key), c.value)
        << std::hex << c.flags << " " << c.key;
  }
  // Eight fixed rows plus the reserved one.
  EXPECT_EQ(render_prgflags_report(0xFFFFFFFF).size(), 9u);
}

TEST(PrgflagsReport, TextLines) {
  // The existing text must survive, because the report is appended to it.
  std::string out = "head\n";
  append_prgflags_report(out, 0x00000007);
  EXPECT_EQ(out,
            "head\n"
            "flags:        0x00000007\n"
            "  fastload: yes (do not clear heap on load)\n"
            "  ttramload: yes (load into alternate/TT-RAM)\n"
            "  ttrammem: yes (malloc allocates from TT-RAM)\n"
            "  shlib: no\n"
            "  protect: private (MiNT memory protection)\n"
            "  sharedtext: no\n"
            "  tpa: 128 KiB (TT-RAM limit, nibble 0)\n");
}

TEST(PrgflagsDescription, WordsInOrder) {
  struct Case {
    std::uint32_t flags;
    std::string_view text;
  };
  // Fields at zero add no word, so private protection and nibble 0 stay silent. The tpa figure is
  // in bytes here: 256 * 1024 = 262144. Reserved bits lose the leading zeros that the rows keep.
  const Case cases[] = {
      {0x00000000, ""},
      {0x00000800, "reserved=0x800"},
      {0x00001000, "sharedtext"},
      {0x10000007, "fastload, ttramload, ttrammem, tpa=262144"},
      {0x00000008, "shlib"},
      {0x00000010, "global"},
      {0x00000020, "super"},
      {0x00000030, "readable"},
      {0x00000050, "protect(5)"},
      {0xFFFFFFFF,
       "fastload, ttramload, ttrammem, shlib, protect(15), sharedtext, tpa=2097152, "
       "reserved=0xFFFEF00"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_prgflags(c.flags), c.text) << std::hex << c.flags;
}

TEST(PrgflagsEquates, LinesAndExpression) {
  struct Case {
    std::uint32_t flags;
    std::string_view equates;
    std::string_view expression;
  };
  // The protection nibble stays one equate: 0x58 splits into 0x08 and 0x50. Bits without a name
  // share a single equate named after their hex value, and a name longer than the column still
  // gets one space before EQU.
  const Case cases[] = {
      {0x00000000, "", "$00000000"},
      // Bit 11 is the shared-text equate although the views call it reserved.
      {0x00000800, "Shared_Text   EQU $00000800\n", "Shared_Text"},
      // Bit 12 is left to the remainder; its name fills the column exactly.
      {0x00001000, "PrgFlags_1000 EQU $00001000\n", "PrgFlags_1000"},
      {0x10000007,
       "Fastload      EQU $00000001\n"
       "TTRAM_RUN     EQU $00000002\n"
       "TTRAM_Malloc  EQU $00000004\n"
       "PrgFlags_10000000 EQU $10000000\n",
       "Fastload+TTRAM_RUN+TTRAM_Malloc+PrgFlags_10000000"},
      {0x00000058, "Shared_Lib    EQU $00000008\nProtection    EQU $00000050\n",
       "Shared_Lib+Protection"},
  };
  for (const Case& c : cases) {
    const PrgflagsEquates eq = emit_prgflags_equates(c.flags);
    EXPECT_EQ(eq.equates, c.equates) << std::hex << c.flags;
    EXPECT_EQ(eq.expression, c.expression) << std::hex << c.flags;
  }
  const PrgflagsEquates all = emit_prgflags_equates(0xFFFFFFFF);
  // The named equates cover 0x8FF, so the remainder of a full word is 0xFFFFF700.
  EXPECT_TRUE(all.equates.ends_with("PrgFlags_FFFFF700 EQU $FFFFF700\n")) << all.equates;
  EXPECT_EQ(all.expression,
            "Fastload+TTRAM_RUN+TTRAM_Malloc+Shared_Lib+Protection+Shared_Text+PrgFlags_FFFFF700");
}

}  // namespace
}  // namespace zuviz
