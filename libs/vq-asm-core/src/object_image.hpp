// What the object writers share of a section: the copy of its image they
// patch, and the one way a relocated field's value is stored into it.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/encoder.hpp"

namespace vq::assembler {

// The content and its pending zero fill, owned.
inline std::vector<std::uint8_t> copy_section_image(const AsmSection& s) {
  const SectionImage image = section_image_bytes(s);
  return {image.bytes.begin(), image.bytes.end()};
}

// The low `width` bytes of `value`, most significant first, as far as they
// lie inside the image.
inline void store_field_bytes(std::vector<std::uint8_t>& image, std::uint32_t offset, std::uint32_t width,
                              std::uint32_t value) {
  for (std::uint32_t i = 0; i < width; ++i) {
    const std::uint64_t at = std::uint64_t{offset} + i;
    if (at >= image.size()) break;
    image[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
  }
}

}  // namespace vq::assembler
