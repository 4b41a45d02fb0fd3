#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/text_walk_state.hpp"

namespace zuviz {
namespace {

// Every answer must be the tree's own, whatever order the addresses come
// in: up in small steps, up past many elements at once, back down, to the
// last address there is.
// The same questions of a tree and of a sorted vector of the same
// addresses; the vector's answers are checked against std::lower_bound.
template <typename Addresses>
class AscendingLookupOver : public ::testing::Test {};
using AddressContainers = ::testing::Types<std::set<std::uint32_t>, std::vector<std::uint32_t>>;
TYPED_TEST_SUITE(AscendingLookupOver, AddressContainers);

TYPED_TEST(AscendingLookupOver, AnswersAsASearchDoes) {
  TypeParam targets;
  for (std::uint32_t a = 0x100; a < 0x400; a += 6) targets.insert(targets.end(), a);
  targets.insert(targets.end(), 0xFFFFFFFFu);
  const auto lower = [&](std::uint64_t a) {
    return a > 0xFFFFFFFFu ? targets.end()
                           : std::lower_bound(targets.begin(), targets.end(),
                                              static_cast<std::uint32_t>(a));
  };
  const std::vector<std::uint32_t> asked = {0,     0x100, 0x101, 0x106, 0x107, 0x140, 0x3FF,
                                            0x200, 0x200, 0x1FF, 0x400, 0x10,  0xFFFFFFFEu,
                                            0xFFFFFFFFu, 0x106, 0xFFFFFFFFu};
  AscendingLookup<TypeParam> lookup(targets);
  for (const std::uint32_t a : asked) {
    EXPECT_EQ(lookup.upper_bound(a), lower(std::uint64_t{a} + 1)) << "above " << a;
    EXPECT_EQ(lookup.lower_bound(a), lower(a)) << "from " << a;
    const auto at = lower(a);
    EXPECT_EQ(lookup.find(a), at != targets.end() && *at == a ? at : targets.end()) << "at " << a;
  }

  const TypeParam none;
  AscendingLookup<TypeParam> empty(none);
  EXPECT_EQ(empty.upper_bound(5), none.end());
  EXPECT_EQ(empty.find(0), none.end());
}

TEST(AscendingLookup, FindsMapEntriesByAddress) {
  const std::map<std::uint32_t, std::string> comments = {
      {0x10, "a"}, {0x20, "b"}, {0x30, "c"}, {0x1000, "d"}};
  AscendingLookup<std::map<std::uint32_t, std::string>> lookup(comments);
  for (const std::uint32_t a : {0x0u, 0x10u, 0x12u, 0x20u, 0x30u, 0x800u, 0x1000u, 0x20u, 0x2000u}) {
    EXPECT_EQ(lookup.find(a), comments.find(a)) << a;
  }
}

}  // namespace
}  // namespace zuviz
