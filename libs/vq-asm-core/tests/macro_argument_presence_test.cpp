// `\?d` and `\?name` at the edge of the argument list: the last argument
// given and the first one not given, for every count of arguments.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/macro.hpp"

namespace vq::assembler {
namespace {

std::string expand_with_args(std::string_view text, const std::vector<std::string_view>& args, bool block_escapes) {
  static const std::vector<std::string> params{"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"};
  static const std::vector<std::optional<std::string>> defaults;
  static const std::vector<std::string> locals;
  MacroArgs in;
  in.params = &params;
  in.defaults = &defaults;
  in.locals = &locals;
  in.args = args;
  in.question_escapes = true;
  in.block_escapes = block_escapes;
  MacroState state;
  int cursor = 1;
  return substitute_macro_args(text, in, state, cursor);
}

// Argument k (from 1) is k letters long, so each length says which argument
// was measured.
TEST(MacroArgumentPresence, LengthsUpToTheLastArgumentThenZero) {
  static constexpr std::string_view kArgs[] = {"a", "bb", "ccc", "dddd", "eeeee", "ffffff", "ggggggg", "hhhhhhhh"};
  struct Case {
    std::size_t count;
    const char* lengths;   // \?1 to \?9
    const char* supplied;  // \?p<count> \?p<count+1>, block escapes on
  };
  const Case cases[] = {
      {0, "0 0 0 0 0 0 0 0 0", ""},
      {1, "1 0 0 0 0 0 0 0 0", "1 0"},
      {2, "1 2 0 0 0 0 0 0 0", "1 0"},
      {3, "1 2 3 0 0 0 0 0 0", "1 0"},
      {5, "1 2 3 4 5 0 0 0 0", "1 0"},
      {8, "1 2 3 4 5 6 7 8 0", "1 0"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> args(std::begin(kArgs), std::begin(kArgs) + c.count);
    EXPECT_EQ(expand_with_args("\\?1 \\?2 \\?3 \\?4 \\?5 \\?6 \\?7 \\?8 \\?9", args, false), c.lengths)
        << c.count << " arguments";
    if (c.count == 0) continue;
    const std::string names = "\\?p" + std::to_string(c.count) + " \\?p" + std::to_string(c.count + 1);
    EXPECT_EQ(expand_with_args(names, args, true), c.supplied) << c.count << " arguments";
  }
}

}  // namespace
}  // namespace vq::assembler
