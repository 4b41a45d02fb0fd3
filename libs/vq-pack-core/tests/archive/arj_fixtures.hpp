// ARJ archives built by hand: a main header and members with every field the
// reader looks at under the test's control, CRC-32s computed as the format
// asks so that each test breaks exactly the one thing it is about.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vq/zip/crc32.hpp"

namespace vq::pack::arj_fixture {

using Bytes = std::vector<std::uint8_t>;

inline void put_le(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct Member {
  std::string name = "A.TXT";
  Bytes data;                   // as stored in the archive
  std::uint64_t original = 0;   // uncompressed size
  std::uint32_t crc = 0;        // CRC-32 of the uncompressed bytes
  std::uint8_t method = 0;
  std::uint8_t flags = 0;
  std::uint8_t file_type = 0;
  std::uint8_t host_os = 0;
  std::uint16_t file_mode = 0x20;
  std::string comment;
};

// A stored member holding `text`.
inline Member stored(std::string_view name, std::string_view text) {
  Member m;
  m.name = std::string(name);
  m.data = bytes_of(text);
  m.original = m.data.size();
  m.crc = zip::crc32(m.data);
  return m;
}

inline Bytes basic_header(const Member& m, std::uint8_t first_size = 30) {
  Bytes h;
  h.push_back(first_size);
  h.push_back(11);  // archiver version
  h.push_back(1);   // version needed
  h.push_back(m.host_os);
  h.push_back(m.flags);
  h.push_back(m.method);
  h.push_back(m.file_type);
  h.push_back(0);
  put_le(h, 0x5A918C20, 4);  // DOS date and time
  put_le(h, m.data.size(), 4);
  put_le(h, m.original, 4);
  put_le(h, m.crc, 4);
  put_le(h, 0, 2);
  put_le(h, m.file_mode, 2);
  put_le(h, 0, 2);
  h.resize(first_size, 0);
  h.insert(h.end(), m.name.begin(), m.name.end());
  h.push_back(0);
  h.insert(h.end(), m.comment.begin(), m.comment.end());
  h.push_back(0);
  return h;
}

// The block around a basic header: id, size, the header, its CRC-32, then
// the extended headers and the empty one that ends them.
inline Bytes block(const Bytes& header, const std::vector<Bytes>& extended = {}) {
  Bytes b{0x60, 0xEA};
  put_le(b, header.size(), 2);
  b.insert(b.end(), header.begin(), header.end());
  put_le(b, zip::crc32(header), 4);
  for (const Bytes& e : extended) {
    put_le(b, e.size(), 2);
    b.insert(b.end(), e.begin(), e.end());
    put_le(b, zip::crc32(e), 4);
  }
  put_le(b, 0, 2);
  return b;
}

inline Bytes main_header(std::uint8_t flags = 0, std::uint8_t file_type = 2) {
  Member m;
  m.name = "TEST.ARJ";
  m.flags = flags;
  m.file_type = file_type;
  return block(basic_header(m));
}

inline const Bytes kEndMark{0x60, 0xEA, 0x00, 0x00};

inline Bytes member_block(const Member& m) {
  Bytes b = block(basic_header(m));
  b.insert(b.end(), m.data.begin(), m.data.end());
  return b;
}

inline Bytes archive(const std::vector<Member>& members, std::uint8_t archive_flags = 0) {
  Bytes out = main_header(archive_flags);
  for (const Member& m : members) {
    const Bytes b = member_block(m);
    out.insert(out.end(), b.begin(), b.end());
  }
  out.insert(out.end(), kEndMark.begin(), kEndMark.end());
  return out;
}

}  // namespace vq::pack::arj_fixture
