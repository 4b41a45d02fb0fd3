// Where a raw image's fill lines lie whatever the text walk did before them:
// 16 equal bytes ahead of an even offset with no break among them, zeros in
// every dialect, other values only where the dialect writes a value fill.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "input/tos_loader.hpp"
#include "render/fill_cover.hpp"

namespace zuviz {
namespace {

using Spans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
constexpr std::span<const std::uint32_t> kNoBreaks;

// `runs` of (byte, count), in order.
std::vector<std::uint8_t> bytes_of(std::initializer_list<std::pair<std::uint8_t, std::size_t>> runs) {
  std::vector<std::uint8_t> out;
  for (const auto& [value, count] : runs) out.insert(out.end(), count, value);
  return out;
}

TEST(FillCover, SpansOfRunsAndBreaks) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> text;
    std::uint32_t base;
    std::vector<std::uint32_t> breaks;
    ListingDialect dialect;
    Spans spans;
  };
  const Case cases[] = {
      {"16 bytes start one fill", bytes_of({{0x4E, 16}}), 0, {}, ListingDialect::VqAsm, {{0, 1}}},
      {"15 bytes are too few", bytes_of({{0x4E, 15}}), 0, {}, ListingDialect::VqAsm, {}},
      {"a long run, at its place", bytes_of({{0x70, 2}, {0x4E, 40}, {0x75, 1}}), 0x1000, {}, ListingDialect::VqAsm,
       {{0x1002, 0x101B}}},
      // Offsets 1 to 5 of a run that starts at an odd offset: the odd ones
      // are written as bytes, the even ones start fills.
      {"a run at an odd offset", bytes_of({{0x00, 1}, {0x4E, 20}}), 0, {}, ListingDialect::VqAsm, {{1, 6}}},
      // A break ends the fills of the 15 offsets before it; one starts at it.
      {"a break in the middle", bytes_of({{0x4E, 32}}), 0, {16}, ListingDialect::VqAsm, {{0, 1}, {16, 17}}},
      {"a break near the start", bytes_of({{0x4E, 40}}), 0, {8}, ListingDialect::VqAsm, {{8, 25}}},
      {"two breaks six bytes apart", bytes_of({{0x4E, 64}}), 0, {20, 26}, ListingDialect::VqAsm,
       {{0, 5}, {26, 49}}},
      {"breaks outside the run or the text", bytes_of({{0x4E, 20}, {0x75, 4}}), 0x100, {0x100, 0x116, 0x50, 0x200},
       ListingDialect::VqAsm, {{0x100, 0x105}}},
      {"a break at the run's start", bytes_of({{0x75, 2}, {0x4E, 18}}), 0, {2}, ListingDialect::VqAsm, {{2, 5}}},
      // Without value fills only zeros make fills.
      {"zeros and traps in gas", bytes_of({{0x4E, 32}, {0x00, 32}}), 0, {}, ListingDialect::Gas, {{32, 49}}},
  };
  const auto raw = [](const Case& c) { return raw_image_program(c.base, static_cast<std::uint32_t>(c.text.size())); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FillCover cover = FillCover::of(c.text, raw(c), c.dialect, c.breaks);
    EXPECT_EQ(Spans(cover.spans().begin(), cover.spans().end()), c.spans);
    EXPECT_EQ(cover.empty(), c.spans.empty());
  }
}

TEST(FillCover, OnlyARawImageHasFills) {
  const std::vector<std::uint8_t> text(64, 0x4E);
  TosProgram program = raw_image_program(0, 64);
  EXPECT_FALSE(FillCover::of(text, program, ListingDialect::VqAsm, kNoBreaks).empty());
  program.kind = InputKind::Tos;
  EXPECT_TRUE(FillCover::of(text, program, ListingDialect::VqAsm, kNoBreaks).empty());
}

TEST(FillCover, TheTextEndsWhereTheProgramSaysAndNoLater) {
  // Bytes past the TEXT (the data after it, or a short input) make no fill.
  const std::vector<std::uint8_t> text(64, 0x4E);
  const FillCover cover = FillCover::of(text, raw_image_program(0, 20), ListingDialect::VqAsm, kNoBreaks);
  EXPECT_EQ(Spans(cover.spans().begin(), cover.spans().end()), (Spans{{0, 5}}));
  const FillCover cut =
      FillCover::of(std::span(text).first(10), raw_image_program(0, 64), ListingDialect::VqAsm, kNoBreaks);
  EXPECT_TRUE(cut.empty());
}

TEST(FillCover, BreaksAreAskedForOnlyBesideARun) {
  int asked = 0;
  const FillCover::BreakSource breaks = [&asked](const std::function<void(std::uint32_t)>& visit) {
    ++asked;
    visit(8);
  };
  const std::vector<std::uint8_t> code = bytes_of({{0x70, 1}, {0x01, 1}, {0x4E, 15}, {0x75, 1}});
  EXPECT_TRUE(FillCover::of(code, raw_image_program(0, 18), ListingDialect::VqAsm, breaks).empty());
  EXPECT_EQ(asked, 0);
  const FillCover cover =
      FillCover::of(bytes_of({{0x4E, 40}}), raw_image_program(0, 40), ListingDialect::VqAsm, breaks);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Spans(cover.spans().begin(), cover.spans().end()), (Spans{{8, 25}}));
}

TEST(FillCover, CoversTellsWhetherBothEndsShareASpan) {
  const std::vector<std::uint32_t> breaks = {20, 26};
  const FillCover cover =
      FillCover::of(bytes_of({{0x4E, 64}}), raw_image_program(0, 64), ListingDialect::VqAsm, breaks);
  ASSERT_EQ(Spans(cover.spans().begin(), cover.spans().end()), (Spans{{0, 5}, {26, 49}}));
  struct Ask {
    std::uint32_t a, b;
    bool covered;
  };
  const Ask asks[] = {
      {0, 4, true}, {4, 4, true}, {0, 5, false}, {4, 30, false}, {26, 48, true},
      {26, 49, false}, {6, 6, false}, {25, 26, false}, {49, 60, false}, {30, 30, true},
  };
  for (const Ask& k : asks) EXPECT_EQ(cover.covers(k.a, k.b), k.covered) << k.a << ".." << k.b;
  EXPECT_FALSE(FillCover().covers(0, 0));
}

}  // namespace
}  // namespace zuviz
