// The tokens of the bit stream MCA and Multi-Pak share, read back from a
// container, and the search their format states, scanned in full, as the
// reference the indexed search is held to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "vq/pack/registry.hpp"

namespace vq::pack::testing {

// The tokens of a stream behind `header_len` bytes that makes `declared`
// bytes, as "L41" for a literal and "M4@2" for a copy of four bytes from two
// back; "?" where the stream ends inside a token.
inline std::string lsb_tagged_tokens(const ByteVec& c, std::size_t header_len, std::uint64_t declared) {
  std::size_t pos = header_len * 8;
  const auto field = [&](unsigned n) -> std::optional<std::uint32_t> {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i, ++pos) {
      if (pos / 8 >= c.size()) return std::nullopt;
      v |= std::uint32_t{c[pos / 8] >> (pos % 8) & 1u} << i;
    }
    return v;
  };
  std::uint64_t made = 0;
  std::string out;
  while (made < declared) {
    if (!out.empty()) out += ' ';
    const auto tag = field(1);
    if (!tag) return out + "?";
    if (*tag == 0) {
      const auto b = field(8);
      if (!b) return out + "?";
      out += fmt::format("L{:02x}", *b);
      ++made;
      continue;
    }
    unsigned ones = 1;
    while (ones < 4) {
      const auto b = field(1);
      if (!b) return out + "?";
      if (*b == 0) break;
      ++ones;
    }
    std::uint32_t len = ones + 1;
    unsigned width = 7 + ones;
    if (ones == 4) {
      const auto m = field(8);
      if (!m) return out + "?";
      len = *m + 5;
      width = 12;
    }
    const auto v = field(width);
    if (!v) return out + "?";
    out += fmt::format("M{}@{}", len, *v + 1);
    made += len;
  }
  return out;
}

// The search as the format's rule states it: every window position, oldest
// first, compared byte by byte; the longest allowed, the farthest of equals.
inline std::string reference_tokens(const ByteVec& in) {
  const auto limit = [](std::size_t len) -> std::size_t {
    return len == 2 ? 257 : len == 3 ? 513 : len == 4 ? 1025 : 4097;
  };
  std::string out;
  for (std::size_t pos = 0; pos < in.size();) {
    if (!out.empty()) out += ' ';
    const std::size_t most = std::min<std::size_t>(in.size() - pos, 260);
    std::size_t best = 0;
    std::size_t dist = 0;
    for (std::size_t c = pos > 4096 ? pos - 4096 : 0; c < pos; ++c) {
      std::size_t len = 0;
      while (len < most && in[c + len] == in[pos + len]) ++len;
      if (len >= 2 && pos - c < limit(len) && len > best) {
        best = len;
        dist = pos - c;
        if (len == most) break;
      }
    }
    if (best >= 2) {
      out += fmt::format("M{}@{}", best, dist);
      pos += best;
    } else {
      out += fmt::format("L{:02x}", in[pos]);
      ++pos;
    }
  }
  return out;
}

}  // namespace vq::pack::testing
