#include "core/text_fields.hpp"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zuviz {
namespace {

// The lazy line range and the line list agree on every way a text can
// begin, end and break its lines.
TEST(LineViews, GiveTheLinesSplitLinesGives) {
  const std::vector<std::string_view> cases = {
      "", "\n", "\n\n", "a", "a\n", "a\nb", "a\r\nb\r\n", "\r", "\r\n", "a\n\nb\n", "x\ry\n", "last\r"};
  for (const std::string_view text : cases) {
    std::vector<std::string_view> lazy;
    for (const std::string_view line : LineViews(text)) lazy.push_back(line);
    EXPECT_EQ(lazy, split_lines(text)) << "text: \"" << text << "\"";
  }
}

}  // namespace
}  // namespace zuviz
