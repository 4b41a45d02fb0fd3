#include "vq/link/string_merge.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vq::link {
namespace {

using namespace std::string_literals;

std::uint32_t remap(const MergedStringState& state, std::uint32_t object, std::uint32_t section, std::uint32_t offset) {
  return remap_merged_string_offset({state, object, section}, offset);
}

// Two objects whose string sections share "hello": the merged section holds
// "hello\0world\0x\0" once.
MergedStringState two_objects() {
  MergedStringState state;
  state.add_span({"hello\0"s, 0, 1, 0, 6});
  state.add_span({"world\0"s, 0, 1, 6, 6});
  state.add_span({"x\0"s, 1, 2, 4, 2});
  state.add_span({"hello\0"s, 1, 2, 10, 6});
  state.set_position("hello\0"s, 0);
  state.set_position("world\0"s, 6);
  state.set_position("x\0"s, 12);
  return state;
}

TEST(MergedStringRemap, MovesOffsetsIntoTheMergedSection) {
  const MergedStringState state = two_objects();
  struct Case {
    std::uint32_t object, section, offset, remapped;
  };
  const Case cases[] = {
      {0, 1, 0, 0},    {0, 1, 3, 3},    {0, 1, 6, 6},   {0, 1, 11, 11},
      {1, 2, 4, 12},   {1, 2, 5, 13},
      // Equal texts share one place; each offset keeps its distance.
      {1, 2, 10, 0},   {1, 2, 13, 3},   {1, 2, 15, 5},
      // Outside every string, or in a section that was not merged.
      {0, 1, 12, 12},  {0, 1, 500, 500}, {1, 2, 0, 0},  {1, 2, 6, 6}, {1, 2, 16, 16},
      {0, 2, 3, 3},    {1, 1, 3, 3},    {7, 1, 3, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remap(state, c.object, c.section, c.offset), c.remapped)
        << "object " << c.object << " section " << c.section << " offset " << c.offset;
  }
}

TEST(MergedStringRemap, FirstRecordedStringWinsWhereStringsOverlap) {
  struct Case {
    std::vector<MergedStringSpan> spans;
    std::uint32_t offset, remapped;
  };
  // "a" at 0..9 placed at 100, "b" at 5..14 placed at 200, "c" at 2..19 placed at 300.
  const MergedStringSpan a{"a", 0, 0, 0, 10}, b{"b", 0, 0, 5, 10}, c{"c", 0, 0, 2, 18};
  const Case cases[] = {
      {{a, b}, 7, 107},     {{a, b}, 12, 207},    {{b, a}, 7, 202},     {{b, a}, 3, 103},
      {{a, b, c}, 7, 107},  {{a, b, c}, 14, 209}, {{a, b, c}, 17, 315}, {{c, a, b}, 7, 305},
      {{b, c, a}, 3, 301},  {{b, c, a}, 0, 100},  {{a, b, c}, 20, 20},
  };
  for (const Case& t : cases) {
    MergedStringState state;
    for (const auto& s : t.spans) state.add_span(s);
    state.set_position("a", 100);
    state.set_position("b", 200);
    state.set_position("c", 300);
    EXPECT_EQ(remap(state, 0, 0, t.offset), t.remapped) << "offset " << t.offset;
  }
}

TEST(MergedStringRemap, EdgesOfTheOffsetRange) {
  MergedStringState state;
  state.add_span({"end", 0, 0, 0xFFFFFFF0u, 0x20});  // runs past the last offset
  state.add_span({"empty", 0, 0, 8, 0});
  state.add_span({"unplaced", 0, 0, 16, 4});
  state.set_position("end", 0x40);
  state.set_position("empty", 0x80);
  EXPECT_EQ(remap(state, 0, 0, 0xFFFFFFFFu), 0x4Fu);
  EXPECT_EQ(remap(state, 0, 0, 0xFFFFFFEFu), 0xFFFFFFEFu);
  EXPECT_EQ(remap(state, 0, 0, 8), 8u);  // an empty string holds no offset
  EXPECT_EQ(remap(state, 0, 0, 18), 2u); // a text without a position counts as placed at 0
  state.set_position("unplaced", 0x90);
  EXPECT_EQ(remap(state, 0, 0, 18), 0x92u);
}

// The lookup against a plain scan of the recorded strings in order, on
// random overlapping strings of a few sections.
TEST(MergedStringRemap, AgreesWithAScanOfTheRecordedStrings) {
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<std::uint32_t> small(0, 2), start(0, 200), len(0, 30), offset(0, 240);
  for (int round = 0; round < 200; ++round) {
    MergedStringState state;
    for (int n = 0; n < 40; ++n) {
      const std::string text = fmt::format("s{}", n);
      state.add_span({text, small(rng), small(rng), start(rng), len(rng)});
      state.set_position(text, static_cast<std::uint32_t>(1000 * (n + 1)));
    }
    for (int q = 0; q < 100; ++q) {
      const std::uint32_t object = small(rng), section = small(rng), at = offset(rng);
      std::uint32_t expected = at;
      for (const MergedStringSpan& s : state.spans()) {
        if (s.object == object && s.section == section && s.start <= at && at - s.start < s.len) {
          expected = at - s.start + state.positions().at(s.text);
          break;
        }
      }
      ASSERT_EQ(remap(state, object, section, at), expected) << "round " << round << " offset " << at;
    }
  }
}

}  // namespace
}  // namespace vq::link
