// The strings section and the classified-regions table of the text reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/strings_section.hpp"

namespace zuviz {
namespace {

// The length is passed apart from the text, so a row can claim a length its text does not have.
// The fields not set here keep their defaults.
StringCandidate row(std::string text, std::uint32_t addr, StringSegment segment, std::uint64_t length,
                    bool referenced, std::optional<std::string> label = std::nullopt) {
  StringCandidate c;
  c.text = std::move(text);
  c.addr = addr;
  c.segment = std::move(segment);
  c.bytes_len = length;
  c.referenced = referenced;
  c.label = std::move(label);
  return c;
}

// Without rows the section is its heading line alone, with no placeholder text below it. The first
// check also pins the default options, a minimum length of 4 and the Ascii charset.
TEST(StringsSection, HeadingAlone) {
  StringsOptions options;
  EXPECT_EQ(render_strings_section({}, options), "=== Strings  (0 entries, min-len 4, charset Ascii) ===\n");
  options.min_len = 6;
  options.charset = StringCharset::Printable;
  EXPECT_EQ(render_strings_section({}, options), "=== Strings  (0 entries, min-len 6, charset Printable) ===\n");
  options.charset = StringCharset::Atari;
  EXPECT_EQ(render_strings_section({}, options), "=== Strings  (0 entries, min-len 6, charset Atari) ===\n");
}

// Rows: text padded to 36 characters, address, segment cell of 8, length
// right-aligned in 5 (longer ones whole), the reference mark, the label
// only when it has text.
TEST(StringsSection, RowsAtTheNarrowestWidth) {
  // The label "" must print like a missing one, with nothing after the reference mark. Section
  // names are cut to eight characters, not bytes: .text_long_name becomes .text_lo, and nine
  // two-byte umlauts become eight whole ones.
  const std::vector<StringCandidate> rows = {
      row("Hello", 0x10020, SegmentText{}, 6, true, "hello_msg"),
      row("Press any key", 0x10100, SegmentData{}, 13, false, ""),
      row("\xC3\xA4rger", 0x20000, SegmentUnknown{}, 123456, false),  // five characters, six bytes
      row("abc", 0x30, SegmentSection{".text_long_name"}, 3, true),
      row("xyz", 0x40, SegmentSection{"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"}, 3,
          false),
  };
  // Five characters plus 31 blanks make 36. The same padding serves the umlaut row, which has five
  // characters in six bytes; padding by bytes would leave it one blank short.
  const std::string pad31(31, ' ');
  EXPECT_EQ(render_strings_section(rows, StringsOptions{}),
            "=== Strings  (5 entries, min-len 4, charset Ascii) ===\n"
            "Hello" + pad31 + "  0x00010020  TEXT          6  Y  hello_msg\n"
            "Press any key" + std::string(23, ' ') + "  0x00010100  DATA         13  -\n"
            "\xC3\xA4rger" + pad31 + "  0x00020000  UNKNOWN   123456  -\n"
            "abc" + std::string(33, ' ') + "  0x00000030  .text_lo      3  Y\n"
            "xyz" + std::string(33, ' ') +
                "  0x00000040  \xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4      3  -\n");
}

// The widest text sets the column for every row, counted in characters.
TEST(StringsSection, WidestTextSetsTheColumn) {
  const std::string wide(50, 'w');
  std::string umlauts;
  for (int i = 0; i < 40; ++i) umlauts += "\xC3\xBC";  // 40 characters, 80 bytes
  // A text of exactly 36 characters leaves the column at its minimum, and 40 two-byte umlauts
  // widen it to 40, where counting bytes would give 80.
  const struct {
    std::vector<std::string> texts;
    std::size_t width;
  } cases[] = {
      {{"short", wide}, 50},
      {{"short", std::string(36, 's')}, 36},
      {{"short", umlauts}, 40},
  };
  for (const auto& c : cases) {
    std::vector<StringCandidate> rows;
    for (const std::string& t : c.texts) rows.push_back(row(t, 0, SegmentText{}, t.size(), false));
    const std::string text = render_strings_section(rows, StringsOptions{});
    // Skips the heading line, so the substring below starts at the "short" row.
    const std::size_t first_row = text.find('\n') + 1;
    // The four extra characters are the two separating blanks and "0x". For width 50 that means 45
    // blanks after "short"; a column of another width would move the address out of the compared
    // piece.
    EXPECT_EQ(text.substr(first_row, c.width + 4), "short" + std::string(c.width - 5, ' ') + "  0x") << c.width;
  }
}

// A text wider than a 16-bit width is written unpadded, and so is every
// other row of that section; the report still comes.
TEST(StringsSection, TextsBeyondSixtyFiveThousandCharacters) {
  // 70000 is above 65535, the largest 16-bit value.
  const std::vector<StringCandidate> rows = {row(std::string(70000, 'a'), 0, SegmentText{}, 70000, false),
                                             row("b", 4, SegmentData{}, 1, false)};
  const std::string text = render_strings_section(rows, StringsOptions{});
  EXPECT_NE(text.find('\n' + std::string(70000, 'a') + "  0x00000000  TEXT      70000  -\n"), std::string::npos);
  // The newline in front and the two blanks right after "b" show that the short row got no padding
  // either.
  EXPECT_TRUE(text.ends_with("\nb  0x00000004  DATA          1  -\n"));
}

// Takes the kind first for readable tables. The designated initializers below must stay in the
// order in which Region declares its members, or the code does not compile.
Region region(RegionKind kind, std::uint32_t start, std::uint32_t end, std::string_view why,
              std::optional<std::string_view> rule = std::nullopt) {
  return Region{.why = why, .rule = rule, .start = start, .end = end, .kind = kind};
}

// An empty table has neither the column heads nor a totals line.
TEST(RegionTable, NoRegions) {
  EXPECT_EQ(render_region_table({}), "=== Classified Regions  [0 regions] ===\n(no classified regions)\n");
}

// The last column shows the rule if there is one and otherwise the reason, as for "bss". The end
// is exclusive: 0x10064 - 0x10000 gives 100. The backwards region must count as 0, since a plain
// unsigned subtraction would wrap to a huge size. Totals come in a fixed order of kinds, and the
// image sum leaves bss out: 100 + 1234567 + 0 + 10 = 1234677.
TEST(RegionTable, RowsAndTotals) {
  const std::vector<Region> regions = {
      region(RegionKind::Code, 0x10000, 0x10064, "reachability", "code.flow_run"),
      region(RegionKind::Bss, 0x10064, 0x10096, "bss"),
      region(RegionKind::Unknown, 0x10096, 0x100A0, "uncovered"),
      region(RegionKind::String, 0x200, 0x100, "backwards"),  // end below start: size 0
      region(RegionKind::Data, 0, 1234567, "walked", "unreachable.zerofill"),
  };
  EXPECT_EQ(render_region_table(regions),
            "=== Classified Regions  [5 regions] ===\n"
            "kind     start      end        bytes  rule\n"
            "code     0x00010000 0x00010064    100  code.flow_run\n"
            "bss      0x00010064 0x00010096     50  bss\n"
            "unknown  0x00010096 0x000100A0     10  uncovered\n"
            "string   0x00000200 0x00000100      0  backwards\n"
            "data     0x00000000 0x0012D687 1234567  unreachable.zerofill\n"
            "totals: code 100 B \u00B7 data 1234567 B \u00B7 string 0 B \u00B7 bss 50 B \u00B7 unknown 10 B "
            "(image 1234677 B)\n");
}

// Kinds without a region are still listed with 0 B. The image size is 100 + 10 = 110, again
// without the 50 bytes of bss.
TEST(RegionTable, TotalsOfThreeKinds) {
  const std::vector<Region> regions = {region(RegionKind::Code, 0, 100, "reachability"),
                                       region(RegionKind::Bss, 100, 150, "bss"),
                                       region(RegionKind::Unknown, 150, 160, "uncovered")};
  const std::string text = render_region_table(regions);
  EXPECT_TRUE(text.ends_with("totals: code 100 B \u00B7 data 0 B \u00B7 string 0 B \u00B7 bss 50 B \u00B7 "
                             "unknown 10 B (image 110 B)\n"))
      << text;
}

}  // namespace
}  // namespace zuviz
