/*
 * Computes a reflected 16-bit CRC, starting from 0, one byte per step through a 256-entry table
 * built at compile time.
 */
#include "vq/lzh/crc16.hpp"

#include <array>

namespace vq::lzh {
namespace {

constexpr std::array<std::uint16_t, 256> make_table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xA001u : c >> 1;
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}

constexpr auto kTable = make_table();

}  // namespace

std::uint16_t crc16_arc(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0;
  for (const std::uint8_t b : bytes) {
    // The low byte picks the entry and is then shifted out; empty input gives 0.
    crc = static_cast<std::uint16_t>(kTable[(crc ^ b) & 0xFF] ^ (crc >> 8));
  }
  return crc;
}

}  // namespace vq::lzh
