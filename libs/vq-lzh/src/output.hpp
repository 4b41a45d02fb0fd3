// The decoders' output buffer: the first reservation is capped so that a
// header declaring gigabytes costs nothing until data actually arrives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq::lzh::detail {

inline constexpr std::uint64_t kFirstReservation = 0x100000;

inline std::vector<std::uint8_t> reserve_output(std::uint64_t unpacked_size) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(std::min(unpacked_size, kFirstReservation)));
  return out;
}

}  // namespace vq::lzh::detail
