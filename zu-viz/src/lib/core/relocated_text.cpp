#include "core/relocated_text.hpp"

#include <algorithm>
#include <cstddef>

#include "core/tos_program.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

std::vector<std::uint8_t> relocated_text_copy(std::span<const std::uint8_t> image,
                                              std::uint32_t text_size,
                                              std::span<const std::uint32_t> relocations,
                                              std::uint32_t load_base) {
  if (image.size() <= kTosHeaderSize) return {};
  const std::size_t size = std::min<std::size_t>(text_size, image.size() - kTosHeaderSize);
  std::vector<std::uint8_t> copy(image.begin() + kTosHeaderSize,
                                 image.begin() + static_cast<std::ptrdiff_t>(kTosHeaderSize + size));
  for (const std::uint32_t r : relocations) {
    if (r < load_base) continue;
    const std::size_t at = r - load_base;
    if (at > size || size - at < 4) continue;
    const std::uint32_t value = vq::read_be32(copy, at).value_or(0) + load_base;
    for (std::size_t i = 0; i < 4; ++i) {
      copy[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
  }
  return copy;
}

std::vector<std::uint8_t> relocate_text(std::span<const std::uint8_t> bytes,
                                        const TosProgram& program) {
  return relocated_text_copy(bytes, program.text_size, program.relocs, program.text_start);
}

}  // namespace zuviz
