// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final
// inversion): the check value of LHA and ARC members and of several packers.
#pragma once

#include <cstdint>
#include <span>

namespace vq::lzh {

std::uint16_t crc16_arc(std::span<const std::uint8_t> bytes);

}  // namespace vq::lzh
