// The CRC-32 of ZIP and gzip: reflected IEEE 802.3 polynomial 0xEDB88320,
// initial value and final inversion 0xFFFFFFFF. The CRC of no bytes is 0.
#pragma once

#include <cstdint>
#include <span>

namespace vq::zip {

std::uint32_t crc32(std::span<const std::uint8_t> data);

// Continues a running CRC: crc32_update(crc32(a), b) == crc32(a + b).
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data);

}  // namespace vq::zip
