// A 720 KB FAT12 floppy laid out by hand, so that each test can place
// slots, chains and damage exactly where it wants them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "vq/fat12/lib.hpp"

namespace vq::fat12::testing {

class Floppy {
 public:
  // Boot sector with the standard 720 KB BPB, both FATs started.
  explicit Floppy(std::size_t size = 737280) : image(size, 0) {
    le16(11, 512);
    image[13] = 2;
    le16(14, 1);
    image[16] = 2;
    le16(17, 112);
    le16(19, 1440);
    image[21] = 0xF9;
    le16(22, 3);
    le16(24, 9);
    le16(26, 2);
    fat(0, 0xFF9);
    fat(1, 0xFFF);
  }

  static constexpr std::size_t kRoot = 7 * 512;
  static constexpr std::size_t kData = 14 * 512;

  static std::size_t root_slot(std::size_t i) { return kRoot + 32 * i; }
  static std::size_t cluster_at(std::uint16_t c) { return kData + std::size_t{c - 2u} * 1024; }

  void le16(std::size_t at, std::uint16_t v) {
    image[at] = static_cast<std::uint8_t>(v);
    image[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }

  // Sets the 12-bit entry of `c` in both FAT copies.
  void fat(std::uint16_t c, std::uint16_t value) {
    for (const std::size_t base : {std::size_t{512}, std::size_t{512 + 3 * 512}}) {
      const std::size_t at = base + (c / 2u) * 3;
      if (c % 2 == 0) {
        image[at] = static_cast<std::uint8_t>(value);
        image[at + 1] = static_cast<std::uint8_t>((image[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      } else {
        image[at + 1] = static_cast<std::uint8_t>((image[at + 1] & 0x0F) | ((value & 0x0F) << 4));
        image[at + 2] = static_cast<std::uint8_t>(value >> 4);
      }
    }
  }

  // Links the clusters in order; the last one ends the chain.
  void chain(std::initializer_list<std::uint16_t> clusters) {
    const std::uint16_t* c = clusters.begin();
    for (; c + 1 < clusters.end(); ++c) fat(*c, *(c + 1));
    if (c < clusters.end()) fat(*c, 0xFFF);
  }

  // A slot with an 11-byte raw name ("README  TXT").
  void slot(std::size_t at, std::string_view name11, std::uint8_t attributes, std::uint16_t start,
            std::uint32_t size) {
    for (std::size_t i = 0; i < 11; ++i) image[at + i] = static_cast<std::uint8_t>(name11[i]);
    image[at + 11] = attributes;
    le16(at + 26, start);
    for (int i = 0; i < 4; ++i) image[at + 28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  }

  // The "." and ".." slots of a sub-directory written at `at`.
  void dots(std::size_t at, std::uint16_t self, std::uint16_t parent) {
    slot(at, ".          ", kAttrDirectory, self, 0);
    slot(at + 32, "..         ", kAttrDirectory, parent, 0);
  }

  // A file's bytes across its clusters, one after the other.
  void fill(std::initializer_list<std::uint16_t> clusters, std::vector<std::uint8_t> bytes) {
    std::size_t done = 0;
    for (const std::uint16_t c : clusters) {
      for (std::size_t i = 0; i < 1024 && done < bytes.size(); ++i) image[cluster_at(c) + i] = bytes[done++];
    }
  }

  std::vector<std::uint8_t> image;
};

// Bytes that tell their position apart.
inline std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  return out;
}

}  // namespace vq::fat12::testing
