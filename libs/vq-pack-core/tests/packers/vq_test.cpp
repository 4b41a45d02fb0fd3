// The tool family's own VQ-SIZE packer: the filter-mode byte of its header.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "vq/pack/packers/vq.hpp"

namespace vq::pack {
namespace {

std::string mode_text(const PackResult<std::uint8_t>& r) {
  return r ? fmt::format("mode {}", *r) : r.error().debug();
}

TEST(VqSizeFilterMode, FiveModesAndNoOther) {
  const struct {
    std::uint8_t code;
    std::string expect;
  } cases[] = {
      {0, "mode 0"},
      {3, "mode 3"},
      {4, "mode 4"},
      {5, "CorruptInput { offset: 12, detail: \"unknown VQ-SIZE filter mode 5\" }"},
      {0x80, "CorruptInput { offset: 12, detail: \"unknown VQ-SIZE filter mode 128\" }"},
      {0xFF, "CorruptInput { offset: 12, detail: \"unknown VQ-SIZE filter mode 255\" }"},
  };
  for (const auto& c : cases) EXPECT_EQ(mode_text(vq_size_filter_mode(c.code)), c.expect) << int{c.code};
  // Every byte: a mode of its own number, or refused.
  for (unsigned b = 0; b < 256; ++b) {
    const auto r = vq_size_filter_mode(static_cast<std::uint8_t>(b));
    EXPECT_EQ(r.has_value(), b <= 4) << b;
    if (r) {
      EXPECT_EQ(*r, b);
    }
  }
}

}  // namespace
}  // namespace vq::pack
