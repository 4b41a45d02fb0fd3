// Small archives and bit streams built by the tests themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/lzh/crc16.hpp"
#include "vq/lzh/error.hpp"

namespace vq::lzh::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The parts one after another in a vector sized once. (GCC 12 at -O3 takes
// an append to a vector made from a two-byte brace list for an overflow.)
inline Bytes joined(std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  Bytes out(total);
  auto at = out.begin();
  for (const auto& p : parts) at = std::copy(p.begin(), p.end(), at);
  return out;
}

// What a decoder should give: its bytes (held in a string, any byte value)
// or the kind of its error.
using Outcome = std::variant<std::string, LzhErrorKind>;

// One row of a decoder's table: input, declared size, outcome.
struct DecodeCase {
  const char* name;
  Bytes data;
  std::uint64_t size;
  Outcome expected;
};

inline void expect_outcome(const LzhResult<Bytes>& got, const Outcome& expected) {
  if (const auto* bytes = std::get_if<std::string>(&expected)) {
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(std::string(got->begin(), got->end()), *bytes);
  } else {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, std::get<LzhErrorKind>(expected)) << got.error().message();
  }
}

// Most significant bit first, the last byte padded with zero bits.
class BitWriter {
 public:
  BitWriter& put(std::uint32_t value, unsigned nbits) {
    for (unsigned i = nbits; i > 0; --i) {
      acc_ = static_cast<std::uint8_t>((acc_ << 1) | ((value >> (i - 1)) & 1));
      if (++count_ == 8) {
        out_.push_back(acc_);
        acc_ = 0;
        count_ = 0;
      }
    }
    return *this;
  }
  Bytes bytes() const {
    Bytes b = out_;
    if (count_ != 0) b.push_back(static_cast<std::uint8_t>(acc_ << (8 - count_)));
    return b;
  }

 private:
  Bytes out_;
  std::uint8_t acc_ = 0;
  unsigned count_ = 0;
};

inline void put_le16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(Bytes& b, std::uint32_t v) {
  put_le16(b, v & 0xFFFF);
  put_le16(b, v >> 16);
}

struct MemberSpec {
  std::string method = "-lh0-";
  Bytes name = bytes_of("A.TXT");
  Bytes data;                          // the packed bytes
  std::uint32_t unpacked_size = 0;     // 0 with stored data: the data's size
  std::optional<std::uint16_t> crc;    // none: CRC-16 of `data`
  std::uint8_t attribute = 0x20;
};

inline MemberSpec spec(std::string method, Bytes name, Bytes data, std::uint32_t unpacked_size = 0,
                       std::optional<std::uint16_t> crc = std::nullopt) {
  MemberSpec m;
  m.method = std::move(method);
  m.name = std::move(name);
  m.data = std::move(data);
  m.unpacked_size = unpacked_size;
  m.crc = crc;
  return m;
}

inline std::uint32_t unpacked_of(const MemberSpec& m) {
  return m.unpacked_size != 0 ? m.unpacked_size : static_cast<std::uint32_t>(m.data.size());
}
inline std::uint16_t crc_of(const MemberSpec& m) { return m.crc ? *m.crc : crc16_arc(m.data); }

// A level-0 header and its data, with a correct header checksum.
inline Bytes level0_member(const MemberSpec& m) {
  Bytes h;
  h.insert(h.end(), m.method.begin(), m.method.end());
  put_le32(h, static_cast<std::uint32_t>(m.data.size()));
  put_le32(h, unpacked_of(m));
  put_le32(h, 0x5A8C3E21);  // DOS time stamp
  h.push_back(m.attribute);
  h.push_back(0);  // level
  h.push_back(static_cast<std::uint8_t>(m.name.size()));
  h.insert(h.end(), m.name.begin(), m.name.end());
  put_le16(h, crc_of(m));
  std::uint8_t sum = 0;
  for (auto c : h) sum = static_cast<std::uint8_t>(sum + c);
  const std::uint8_t lead[] = {static_cast<std::uint8_t>(h.size()), sum};
  return joined({lead, h, m.data});
}

struct ExtHeader {
  std::uint8_t type;
  Bytes body;
};

inline Bytes ext_chain(const std::vector<ExtHeader>& ext, std::size_t from) {
  Bytes b;
  for (std::size_t i = from; i < ext.size(); ++i) {
    b.push_back(ext[i].type);
    b.insert(b.end(), ext[i].body.begin(), ext[i].body.end());
    put_le16(b, i + 1 < ext.size() ? static_cast<std::uint32_t>(ext[i + 1].body.size() + 3) : 0);
  }
  return b;
}

// A level-1 header: the name in the base header, extended headers counted in
// the packed size.
inline Bytes level1_member(const MemberSpec& m, const std::vector<ExtHeader>& ext,
                           std::int64_t packed_adjust = 0) {
  const Bytes chain = ext_chain(ext, 0);
  Bytes h;
  h.insert(h.end(), m.method.begin(), m.method.end());
  put_le32(h, static_cast<std::uint32_t>(std::int64_t(m.data.size() + chain.size()) + packed_adjust));
  put_le32(h, unpacked_of(m));
  put_le32(h, 0x5A8C3E21);
  h.push_back(m.attribute);
  h.push_back(1);
  h.push_back(static_cast<std::uint8_t>(m.name.size()));
  h.insert(h.end(), m.name.begin(), m.name.end());
  put_le16(h, crc_of(m));
  h.push_back('U');  // operating system
  put_le16(h, ext.empty() ? 0 : static_cast<std::uint32_t>(ext[0].body.size() + 3));
  std::uint8_t sum = 0;
  for (auto c : h) sum = static_cast<std::uint8_t>(sum + c);
  const std::uint8_t lead[] = {static_cast<std::uint8_t>(h.size()), sum};
  return joined({lead, h, chain, m.data});
}

// A level-2 header; `size_override` replaces the header size field.
inline Bytes level2_member(const MemberSpec& m, const std::vector<ExtHeader>& ext,
                           std::optional<std::uint16_t> size_override = std::nullopt) {
  const Bytes chain = ext_chain(ext, 0);
  Bytes h;
  put_le16(h, size_override ? *size_override : static_cast<std::uint32_t>(26 + chain.size()));
  h.insert(h.end(), m.method.begin(), m.method.end());
  put_le32(h, static_cast<std::uint32_t>(m.data.size()));
  put_le32(h, unpacked_of(m));
  put_le32(h, 0x676A1234);  // Unix time
  h.push_back(0x20);
  h.push_back(2);
  put_le16(h, crc_of(m));
  h.push_back('U');
  put_le16(h, ext.empty() ? 0 : static_cast<std::uint32_t>(ext[0].body.size() + 3));
  h.insert(h.end(), chain.begin(), chain.end());
  h.insert(h.end(), m.data.begin(), m.data.end());
  return h;
}

inline Bytes join(std::initializer_list<Bytes> parts, bool end_mark = true) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  if (end_mark) out.push_back(0);
  return out;
}

}  // namespace vq::lzh::testing
