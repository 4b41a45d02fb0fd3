// An image as the stages see it, shared by the areas that read bytes by
// address without the decoder's front end.
#pragma once

#include <cstdint>
#include <span>

namespace zuviz {

// `bytes[0]` lies at `base`.
struct CodeImage {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> bytes;
};

}  // namespace zuviz
