#include "core/address_set.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace zuviz {
namespace {

std::vector<std::uint32_t> listed(const AddressSet& s) { return {s.begin(), s.end()}; }

// The same operations on a windowed set, a set without a window and a
// std::set must give the same members, in ascending order.
TEST(AddressSet, AgreesWithAnOrderedSetInsideAndOutsideTheWindow) {
  AddressSet windowed(0x1000, 0x100);
  AddressSet plain;
  std::set<std::uint32_t> model;
  // Below, at the edges of, inside and above the window, and at both ends of
  // the address space.
  const std::vector<std::uint32_t> values = {0x10FF, 0x0FFF, 0x1000, 0x1100, 0x1040, 0,
                                             0xFFFFFFFF, 0x1041, 0x1080, 0x0FFF, 0x1040};
  for (const std::uint32_t v : values) {
    const bool fresh = model.insert(v).second;
    EXPECT_EQ(windowed.insert(v).second, fresh) << v;
    EXPECT_EQ(plain.add(v), fresh) << v;
  }
  const std::vector<std::uint32_t> expected(model.begin(), model.end());
  EXPECT_EQ(listed(windowed), expected);
  EXPECT_EQ(listed(plain), expected);
  EXPECT_EQ(windowed.size(), model.size());
  EXPECT_EQ(windowed, plain);

  EXPECT_EQ(windowed.erase(0x1040), 1u);
  EXPECT_EQ(windowed.erase(0x1040), 0u);
  EXPECT_EQ(windowed.erase(0xFFFFFFFF), 1u);
  EXPECT_FALSE(windowed.contains(0x1040));
  EXPECT_TRUE(windowed.contains(0x1041));
  EXPECT_EQ(windowed.count(0x0FFF), 1u);
  EXPECT_EQ(listed(windowed), (std::vector<std::uint32_t>{0, 0x0FFF, 0x1000, 0x1041, 0x1080, 0x10FF,
                                                          0x1100}));
  EXPECT_NE(windowed, plain);
}

std::vector<std::uint32_t> visited(const AddressSet& s) {
  std::vector<std::uint32_t> out;
  s.for_each([&out](std::uint32_t a) { out.push_back(a); });
  return out;
}

// Steps and for_each read the window a word of bits at a time: members at
// both ends of a word, in neighbouring and far-apart words, a lone one in the
// last partial word, and side members below and above, each against the
// ordered set.
TEST(AddressSet, StepsAndForEachVisitEveryMemberInOrder) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> values;
  };
  const std::vector<Case> cases = {
      {"first and last bit of a word", {0x1000, 0x103F}},
      {"across a word boundary", {0x103F, 0x1040}},
      {"words apart", {0x1001, 0x10C2, 0x1180}},
      {"last partial word", {0x1000, 0x11C4}},
      {"side members around the window", {0x0FFF, 0x1005, 0x11C5, 0xFFFFFFFF, 0}},
      {"a whole word", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> values = c.values;
    if (values.empty()) {
      for (std::uint32_t a = 0x1040; a < 0x1080; ++a) values.push_back(a);
    }
    const std::set<std::uint32_t> model(values.begin(), values.end());
    const std::vector<std::uint32_t> want(model.begin(), model.end());
    for (const bool windowed : {true, false}) {
      AddressSet s;
      if (windowed) s.set_window(0x1000, 0x1C5);
      s.insert(values.begin(), values.end());
      EXPECT_EQ(listed(s), want) << c.what << " " << windowed;
      EXPECT_EQ(visited(s), want) << c.what << " " << windowed;
    }
  }
}

// A member added ahead of a step, in the word the step stands in, is still
// reached, as with an ordered set; one erased ahead is not.
TEST(AddressSet, StepsSeeMembersChangedAheadOfThem) {
  AddressSet s(0x1000, 0x100);
  s.insert({0x1000, 0x1010, 0x1020});
  std::vector<std::uint32_t> seen;
  for (const std::uint32_t a : s) {
    seen.push_back(a);
    if (a == 0x1000) {
      s.insert(0x1008);
      s.erase(0x1010);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x1000, 0x1008, 0x1020}));
}

TEST(AddressSet, FindAndIncrementContinueInOrderAcrossTheWindowEdges) {
  AddressSet s(0x100, 0x10);
  s.insert({0x50, 0x104, 0x10F, 0x200});
  auto it = s.find(0x50);
  ASSERT_NE(it, s.end());
  EXPECT_EQ(*++it, 0x104u);
  EXPECT_EQ(*++it, 0x10Fu);
  EXPECT_EQ(*++it, 0x200u);
  EXPECT_EQ(++it, s.end());
  EXPECT_EQ(*++s.find(0x10F), 0x200u);
  EXPECT_EQ(s.find(0x105), s.end());
}

// The least member of a stretch, against a std::set's lower_bound, for
// every stretch of a small range that crosses the window's edges and the
// word boundaries inside it, windowed and not.
TEST(AddressSet, FirstInAStretchIsTheOrderedSetsLowerBound) {
  const std::vector<std::uint32_t> values = {0x0F80, 0x0FFF, 0x1000, 0x103F, 0x1040, 0x10BE,
                                             0x10FF, 0x1100, 0x1181};
  std::set<std::uint32_t> model(values.begin(), values.end());
  for (const bool windowed : {true, false}) {
    AddressSet s;
    if (windowed) s.set_window(0x1000, 0x100);
    s.insert(values.begin(), values.end());
    for (std::uint32_t from = 0x0F70; from < 0x1190; ++from) {
      for (const std::uint64_t to : {std::uint64_t{from}, std::uint64_t{from} + 1, std::uint64_t{from} + 2,
                                     std::uint64_t{from} + 0x41, std::uint64_t{from} + 0x200}) {
        const auto it = model.lower_bound(from);
        const std::optional<std::uint32_t> want =
            it != model.end() && *it < to ? std::optional<std::uint32_t>(*it) : std::nullopt;
        ASSERT_EQ(s.first_in(from, to), want) << windowed << " " << from << " " << to;
      }
    }
  }
  // A stretch that reaches past the top of the address space.
  AddressSet top(0xFFFFFF00, 0x100);
  top.insert({0xFFFFFFFE, 0xFFFFFFFF});
  EXPECT_EQ(top.first_in(0xFFFFFFFF, std::uint64_t{1} << 33), 0xFFFFFFFFu);
  EXPECT_EQ(top.first_in(0xFFFFFF00, 0xFFFFFFFE), std::nullopt);
}

TEST(AddressSet, EraseIfRemovesFromBitsAndSideSet) {
  AddressSet s(0, 200);
  for (std::uint32_t v = 0; v < 300; v += 3) s.insert(v);
  const std::size_t removed = erase_if(s, [](std::uint32_t v) { return v % 2 == 0; });
  EXPECT_EQ(removed, 50u);
  EXPECT_EQ(s.size(), 50u);
  for (const std::uint32_t v : s) EXPECT_EQ(v % 6, 3u);
}

TEST(AddressSet, WindowAtTheTopOfTheAddressSpaceStopsThere) {
  AddressSet s(0xFFFFFFF0, 0x100);
  EXPECT_EQ(s.window_size(), 0x10u);
  s.insert({0xFFFFFFFF, 0, 0xFFFFFFF0});
  EXPECT_EQ(listed(s), (std::vector<std::uint32_t>{0, 0xFFFFFFF0, 0xFFFFFFFF}));
}

TEST(AddressSet, GivingAWindowKeepsTheMembersAndMovingLeavesAnEmptySet) {
  AddressSet s{5, 0x2000, 7};
  s.set_window(0, 16);
  EXPECT_EQ(listed(s), (std::vector<std::uint32_t>{5, 7, 0x2000}));
  AddressSet taken = std::move(s);
  EXPECT_EQ(taken.size(), 3u);
  EXPECT_TRUE(s.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(s.begin(), s.end());
  s = taken;
  AddressSet other;
  other = std::move(taken);
  EXPECT_EQ(other, s);
  EXPECT_TRUE(taken.empty());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace zuviz
