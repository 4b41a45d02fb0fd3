// The code-span test that the judge, the region walks and the data-run
// workers share.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "classify/code_likelihood.hpp"
#include "classify/code_likelihood.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBase = 0x10000;

struct Image {
  explicit Image(Bytes b) : bytes(std::move(b)) {}
  Bytes bytes;
  InsnStartMemo memo;
  CodeSpanView view() {
    return CodeSpanView{kBase, bytes, &memo, m::CpuModel::M68000, m::FpuKind::None};
  }
};

Bytes repeated(const Bytes& unit, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

TEST(CodeLikelihood, RoutinesReadAsCode) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool likely;
  } cases[] = {
      {"MOVEQ #1,D0; RTS", {0x70, 0x01, 0x4E, 0x75}, true},
      {"RTS and a zero filler word", {0x4E, 0x75, 0x00, 0x00}, true},
      {"RTS, NOP and zero filler", {0x70, 0x01, 0x4E, 0x75, 0x4E, 0x71, 0x00, 0x00}, true},
      {"text ending in NUL", {'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', 0, 0},
       false},
      // ORI.B #$1200,D3 four times would decode; the groups of small longs
      // say table.
      {"small-long table of 16 bytes", repeated({0x00, 0x03, 0x12, 0x00}, 4), false},
      {"small-long table, third bytes free", repeated({0x00, 0x01, 0x23, 0x00}, 4), false},
  };
  for (auto& c : cases) {
    Image image(c.bytes);
    EXPECT_EQ(region_is_likely_code(image.view(), kBase, static_cast<std::uint32_t>(c.bytes.size())),
              c.likely)
        << c.what;
  }
}

TEST(CodeLikelihood, RangesOutsideTheImageAreNotCode) {
  Image image({0x70, 0x01, 0x4E, 0x75});
  const auto view = image.view();
  EXPECT_FALSE(region_is_likely_code(view, kBase, 0));
  EXPECT_FALSE(region_is_likely_code(view, kBase, 1));
  EXPECT_FALSE(region_is_likely_code(view, kBase - 2, 4));  // below the text start
  EXPECT_FALSE(region_is_likely_code(view, kBase, 6));      // past the image end
  EXPECT_FALSE(region_is_likely_code(view, kBase + 4, 2));
  EXPECT_FALSE(region_is_likely_code(view, 0xFFFFFFFEu, 0xFFFF));
  CodeSpanView no_memo = view;
  no_memo.insn_start_memo = nullptr;
  EXPECT_FALSE(region_is_likely_code(no_memo, kBase, 4));
}

TEST(CodeLikelihood, ClosureAnswersAsTheTestAndFillsTheSharedMemo) {
  Image image({0x70, 0x01, 0x4E, 0x75, 0x00, 0x03, 0x12, 0x00});
  const auto test = region_is_likely_code_at(image.view());
  EXPECT_TRUE(test(kBase, 4));
  EXPECT_FALSE(test(kBase, 1));
  EXPECT_EQ(test(kBase + 4, 4), region_is_likely_code(image.view(), kBase + 4, 4));
  const std::lock_guard lock(image.memo.mutex);
  EXPECT_TRUE(image.memo.maps.contains(kBase));
}

}  // namespace
}  // namespace zuviz
