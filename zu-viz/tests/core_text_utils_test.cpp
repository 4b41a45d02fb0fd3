// The small text rules of the core: hexadecimal digits, word characters and
// the label a listing line defines.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "core/listing_readback.hpp"
#include "core/text_utils.hpp"

namespace zuviz {
namespace {

TEST(SmallFunctions, TextHelpers) {
  EXPECT_FALSE(has_non_hex_char("09AF"));
  // Only upper-case letters count as hex digits here, so the "a" in "09af" is enough to make the
  // answer true.
  EXPECT_TRUE(has_non_hex_char("09af"));
  EXPECT_TRUE(has_non_hex_char("0G"));
  EXPECT_FALSE(has_non_hex_char(""));

  // Trimming stops at the first word character from each end: the underscore stays, and so does
  // the inner dot.
  EXPECT_EQ(trim_non_word_chars("  (_a.b9)! "), "_a.b9");
  EXPECT_EQ(trim_non_word_chars("-+-"), "");

  struct Line {
    std::string_view line;
    // No value means the line defines no label; ":" differs, giving a label that is present but
    // empty.
    std::optional<std::string_view> label;
  };
  for (const auto& c : std::vector<Line>{{"start:", "start"},
                                         {"start: ", "start"},
                                         {"  start:", std::nullopt},
                                         {"\tstart:", std::nullopt},
                                         {";start:", std::nullopt},
                                         {"start", std::nullopt},
                                         {"", std::nullopt},
                                         {":", ""}}) {
    EXPECT_EQ(label_of_listing_line(c.line), c.label) << c.line;
  }
}

}  // namespace
}  // namespace zuviz
