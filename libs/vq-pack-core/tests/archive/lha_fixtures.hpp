// LHA members built by hand: level-0 headers with their checksum and the
// CRC-16 of the data.
#pragma once

#include <cstdint>
#include <numeric>
#include <string_view>
#include <vector>

#include "tests/archive/arj_fixtures.hpp"
#include "vq/lzh/crc16.hpp"

namespace vq::pack::lha_fixture {

using arj_fixture::Bytes;
using arj_fixture::put_le;

inline std::uint8_t header_sum(const Bytes& h) {
  return static_cast<std::uint8_t>(std::accumulate(h.begin() + 2, h.end(), 0u));
}

// A level-0 member header of `method` and its coded data, which unpacks to
// `original`.
inline Bytes lha_coded_member(std::string_view name, const Bytes& coded, const Bytes& original,
                              std::string_view method) {
  Bytes h{static_cast<std::uint8_t>(22 + name.size()), 0};
  h.insert(h.end(), method.begin(), method.end());
  put_le(h, coded.size(), 4);
  put_le(h, original.size(), 4);
  put_le(h, 0x5A918C20, 4);
  h.push_back(0x20);
  h.push_back(0);
  h.push_back(static_cast<std::uint8_t>(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  put_le(h, lzh::crc16_arc(original), 2);
  h[1] = header_sum(h);
  h.insert(h.end(), coded.begin(), coded.end());
  return h;
}

// A level-0 "-lh0-" member header and its data.
inline Bytes lha_member(std::string_view name, const Bytes& data, std::string_view method = "-lh0-") {
  return lha_coded_member(name, data, data, method);
}

// The checksum again after a test changed header bytes of a member.
inline void reseal(Bytes& member) {
  const Bytes header(member.begin(), member.begin() + member[0] + 2);
  member[1] = header_sum(header);
}

}  // namespace vq::pack::lha_fixture
