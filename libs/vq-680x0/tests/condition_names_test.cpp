// The names of the conditions the 4-bit field holds, read back: every name
// the decoder spells, the two other names of CC and CS, and texts that name
// none.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "vq/m68k/forms.hpp"

namespace vq::m68k {
namespace {

TEST(ConditionNames, EveryNameReadsBackAsItsField) {
  for (unsigned c = 0; c < 16; ++c) EXPECT_EQ(condition_named(condition_name(c)), c) << condition_name(c);
  const struct {
    std::string_view name;
    std::optional<unsigned> condition;
  } cases[] = {
      {"HS", 4u}, {"LO", 5u}, {"CC", 4u}, {"CS", 5u}, {"RA", std::nullopt}, {"SR", std::nullopt},
      {"eq", std::nullopt}, {"", std::nullopt}, {"EQ ", std::nullopt}, {"V", std::nullopt}, {"LEQ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(condition_named(c.name), c.condition) << c.name;
}

}  // namespace
}  // namespace vq::m68k
