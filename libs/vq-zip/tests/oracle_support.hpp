// The raw DEFLATE stream inside a gzip file, for holding the decoder to the
// gzip tools.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vq::zip::testing {

using Bytes = std::vector<std::uint8_t>;

// The RFC 1952 wrapper around a raw DEFLATE stream.
struct GzipMember {
  std::span<const std::uint8_t> body;  // the DEFLATE stream and the 8-byte trailer
  std::uint32_t crc = 0;
  std::uint32_t size = 0;  // ISIZE: the inflated size modulo 2^32
};

inline std::optional<GzipMember> parse_gzip(std::span<const std::uint8_t> g) {
  if (g.size() < 18 || g[0] != 0x1F || g[1] != 0x8B || g[2] != 8) return std::nullopt;
  const std::uint8_t flags = g[3];
  std::size_t pos = 10;
  auto skip_zero_terminated = [&] {
    while (pos < g.size() && g[pos] != 0) ++pos;
    ++pos;
  };
  if ((flags & 4) != 0) pos += 2 + (g[pos] | (std::size_t{g[pos + 1]} << 8));  // FEXTRA
  if ((flags & 8) != 0) skip_zero_terminated();                                // FNAME
  if ((flags & 16) != 0) skip_zero_terminated();                               // FCOMMENT
  if ((flags & 2) != 0) pos += 2;                                              // FHCRC
  if (pos + 8 > g.size()) return std::nullopt;
  auto le32 = [&](std::size_t at) {
    return std::uint32_t{g[at]} | (std::uint32_t{g[at + 1]} << 8) | (std::uint32_t{g[at + 2]} << 16) |
           (std::uint32_t{g[at + 3]} << 24);
  };
  return GzipMember{g.subspan(pos), le32(g.size() - 8), le32(g.size() - 4)};
}

}  // namespace vq::zip::testing
