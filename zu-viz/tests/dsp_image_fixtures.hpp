// Bytes of the DSP56001 images that 68k programs store: big-endian fields
// and P56 records (space, origin and word count, then the words, 24 bits
// each), built by hand so a test states every byte it feeds the scan.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zuviz::dsp_fixtures {

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint32_t>;

inline void put24(Bytes& b, std::uint32_t v) {
  for (int k = 2; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

inline void put32(Bytes& b, std::uint32_t v) {
  for (int k = 3; k >= 0; --k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

inline Bytes p56_record(std::uint32_t space, std::uint32_t org, const Words& words) {
  Bytes b;
  put24(b, space);
  put24(b, org);
  put24(b, static_cast<std::uint32_t>(words.size()));
  for (const std::uint32_t w : words) put24(b, w);
  return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace zuviz::dsp_fixtures
