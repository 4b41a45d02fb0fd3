/*
 * Checks the small helpers that shape listing text and the byte scans that recognise strings and
 * ends of flow. The table tests put every case through one helper and print its input or name on
 * failure. No test leaves state for another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "classify/boundary_scans.hpp"
#include "core/listing_writer.hpp"
#include "drivers/listing_driver.hpp"
#include "render/listing_header.hpp"

namespace zuviz {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(TextHelpers, ThousandsGrouping) {
  struct Case {
    std::uint64_t value;
    std::string_view text;
  };
  // 999 and 1000 sit on either side of the first comma, and 100000 shows that a full leading group
  // gets none before it. The 64-bit maximum has 20 digits: a leading group of two, then six
  // commas.
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1234, "1,234"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_thousands(c.value), c.text) << c.value;
}

TEST(TextHelpers, LabelLineLowersOnlyAsciiCapitals) {
  EXPECT_EQ(format_label_line(false, "Main_Loop2"), "Main_Loop2:\n");
  EXPECT_EQ(format_label_line(true, "Main_Loop2"), "main_loop2:\n");
  // Bytes beyond ASCII are not letters to lower.
  EXPECT_EQ(format_label_line(true, "\xC3\x84X"), "\xC3\x84x:\n");
  // An empty name still yields the colon and the newline.
  EXPECT_EQ(format_label_line(true, ""), ":\n");
}

TEST(TextHelpers, StosVersionSuffix) {
  EXPECT_EQ(stos_version_suffix("2.07"), " V2.07");
  EXPECT_EQ(stos_version_suffix(""), " V");
}

TEST(TextHelpers, LabelBaseName) {
  struct Case {
    std::string_view text;
    std::string_view base;
  };
  // The base ends at the first sign of either kind: cutting at the last sign would turn "a+1-2"
  // into "a+1", and looking for '+' first would turn "b-1+2" into "b-1".
  const Case cases[] = {
      {"_L1234+$10", "_L1234"}, {"-4", ""},     {"NAME", "NAME"},  {"buf-2", "buf"},
      {"a+1-2", "a"},           {"b-1+2", "b"}, {"", ""},          {"x+", "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(label_base_name(c.text), c.base) << c.text;
}

TEST(TextHelpers, TextAtAnAddress) {
  constexpr std::uint32_t kBase = 0x10000;
  // The explicit length of 27 keeps the terminating NUL, which a view built from the bare literal
  // would drop.
  Bytes data = bytes_of(std::string_view("Press any key to continue.\0", 27));
  const std::size_t vt52_at = data.size();
  const Bytes vt52 = {0x1B, 'E', 0x1B, 'p', 'O', 'K', 0x00};
  data.insert(data.end(), vt52.begin(), vt52.end());
  const std::size_t code_at = data.size();
  data.insert(data.end(), {0x70, 0x01, 0x4E, 0x75});  // moveq #1,d0 / rts
  EXPECT_TRUE(is_text_at(kBase, data, kBase));
  EXPECT_TRUE(is_text_at(kBase, data, kBase + static_cast<std::uint32_t>(vt52_at)));
  EXPECT_FALSE(is_text_at(kBase, data, kBase + static_cast<std::uint32_t>(code_at)));
  // In unsigned arithmetic this address minus the base wraps to 0xFFFFFFFE.
  EXPECT_FALSE(is_text_at(kBase, data, kBase - 2)) << "below the section";
  EXPECT_FALSE(is_text_at(kBase, data, kBase + static_cast<std::uint32_t>(data.size())));
}

TEST(TextHelpers, FlowEndBehindPadding) {
  struct Case {
    std::string_view what;
    Bytes code;
    bool ends;
  };
  // Zero words and NOPs (4E 71) at the end count as padding. In 4E 75 4E 71 00 00, dropping them
  // leaves RTS, so flow ends. BSR.S returns to the following instruction, so it does not count.
  const Case cases[] = {
      {"empty", {}, false},
      {"one byte", {0x4E}, false},
      {"rts", {0x4E, 0x75}, true},
      {"rts then nop and zero padding", {0x4E, 0x75, 0x4E, 0x71, 0x00, 0x00}, true},
      {"rte behind zeros", {0x4E, 0x73, 0x00, 0x00, 0x00, 0x00}, true},
      {"bra.s behind a nop", {0x70, 0x00, 0x60, 0xFA, 0x4E, 0x71}, true},
      {"jmp (a0)", {0x4E, 0xD0, 0x00, 0x00}, true},
      {"only padding", {0x4E, 0x71, 0x00, 0x00}, false},
      {"moveq then padding", {0x70, 0x01, 0x4E, 0x71}, false},
      {"bsr.s is no flow end", {0x61, 0x04, 0x4E, 0x71}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ends_in_flow_end_after_padding(c.code), c.ends) << c.what;
}

TEST(TextHelpers, CommentSafeKeepsOneLine) {
  struct Case {
    std::string_view text;
    std::string_view safe;
  };
  // A line break kept in a comment would turn "    ILLEGAL" into a source line. Each bad character
  // becomes one U+FFFD (EF BF BD), not each byte: the three bytes of U+2028 give one, CR LF gives
  // two.
  const Case cases[] = {
      {"GAME.PRG", "GAME.PRG"},
      {"\xC3\x84pfel \xE2\x82\xAC", "\xC3\x84pfel \xE2\x82\xAC"},  // valid UTF-8 stays
      {"a\nb", "a\xEF\xBF\xBD" "b"},
      {"a\r\n    ILLEGAL", "a\xEF\xBF\xBD\xEF\xBF\xBD    ILLEGAL"},
      {"tab\there", "tab\xEF\xBF\xBDhere"},
      {std::string_view("nul\0!", 5), "nul\xEF\xBF\xBD!"},
      {"del\x7F", "del\xEF\xBF\xBD"},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"nel\xC2\x85", "nel\xEF\xBF\xBD"},           // U+0085
      {"ls\xE2\x80\xA8" "x", "ls\xEF\xBF\xBDx"},    // U+2028
      {"ps\xE2\x80\xA9", "ps\xEF\xBF\xBD"},         // U+2029
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},             // printable beyond C1
  };
  for (const Case& c : cases) EXPECT_EQ(comment_safe(c.text), c.safe) << c.text;
}

}  // namespace
}  // namespace zuviz
