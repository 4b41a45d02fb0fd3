// Hand-made DEFLATE streams and ZIP archives for the cases that real tools
// never write: every field can be set to what a damaged or hostile file holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vq/zip/crc32.hpp"

namespace vq::zip::testing {

// Bits least significant first, as DEFLATE packs them.
class BitWriter {
 public:
  BitWriter& bits(std::uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) put((value >> i) & 1U);
    return *this;
  }
  // A Huffman code goes most significant bit first.
  BitWriter& code(std::uint32_t value, unsigned len) {
    for (unsigned i = len; i-- > 0;) put((value >> i) & 1U);
    return *this;
  }
  BitWriter& align() {
    while (count_ != 0) put(0);
    return *this;
  }
  BitWriter& bytes(const std::vector<std::uint8_t>& b) {
    align();
    out_.insert(out_.end(), b.begin(), b.end());
    return *this;
  }
  // A block header: final flag, then the 2-bit type.
  BitWriter& header(bool final, unsigned type) { return bits(final ? 1 : 0, 1).bits(type, 2); }

  // Symbols of the fixed code of RFC 1951.
  BitWriter& fixed_lit(unsigned sym) {
    if (sym < 144) return code(0x30 + sym, 8);
    if (sym < 256) return code(0x190 + (sym - 144), 9);
    if (sym < 280) return code(sym - 256, 7);
    return code(0xC0 + (sym - 280), 8);
  }
  BitWriter& fixed_dist(unsigned sym) { return code(sym, 5); }

  std::vector<std::uint8_t> finish() {
    align();
    return out_;
  }

 private:
  void put(std::uint32_t bit) {
    if (count_ == 0) out_.push_back(0);
    out_.back() = static_cast<std::uint8_t>(out_.back() | (bit << count_));
    count_ = (count_ + 1) % 8;
  }
  std::vector<std::uint8_t> out_;
  unsigned count_ = 0;
};

// One final stored block holding `data` (at most 65535 bytes).
inline std::vector<std::uint8_t> stored_stream(const std::vector<std::uint8_t>& data) {
  const auto len = static_cast<std::uint16_t>(data.size());
  const auto nlen = static_cast<std::uint16_t>(~len);
  std::vector<std::uint8_t> out = {0x01, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                                   static_cast<std::uint8_t>(nlen), static_cast<std::uint8_t>(nlen >> 8)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline std::vector<std::uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

inline void put16(std::vector<std::uint8_t>& o, std::uint32_t v) {
  o.push_back(static_cast<std::uint8_t>(v));
  o.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
  put16(o, v & 0xFFFFU);
  put16(o, v >> 16);
}

// One member: `payload` is what the archive holds (stored bytes or a DEFLATE
// stream); the sizes and CRC default to an honest stored entry.
struct FixtureEntry {
  std::string name;
  std::vector<std::uint8_t> payload;
  std::uint16_t method = 0;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> compressed_size;
  std::optional<std::uint32_t> uncompressed_size;
  std::uint16_t flags = 0;
  std::uint16_t made_by = 20;
  std::uint32_t external_attributes = 0;
  std::optional<std::uint32_t> local_offset;
};

// What the end record says, where a case wants it to lie:
// FixtureEnd().on_disk(3).total(4).
struct FixtureEnd {
  std::optional<std::uint16_t> disk_, dir_disk_, on_disk_, total_;
  std::optional<std::uint32_t> dir_offset_;
  std::string comment_;

  FixtureEnd& disk(std::uint16_t v) { return set(disk_, v); }
  FixtureEnd& dir_disk(std::uint16_t v) { return set(dir_disk_, v); }
  FixtureEnd& on_disk(std::uint16_t v) { return set(on_disk_, v); }
  FixtureEnd& total(std::uint16_t v) { return set(total_, v); }
  FixtureEnd& dir_offset(std::uint32_t v) { return set(dir_offset_, v); }
  FixtureEnd& comment(std::string v) {
    comment_ = std::move(v);
    return *this;
  }

 private:
  template <class T>
  FixtureEnd& set(std::optional<T>& field, T v) {
    field = v;
    return *this;
  }
};

inline std::vector<std::uint8_t> build_zip(const std::vector<FixtureEntry>& entries, const FixtureEnd& end = {}) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> central;
  for (const auto& e : entries) {
    const auto size = static_cast<std::uint32_t>(e.payload.size());
    const std::uint32_t csize = e.compressed_size.value_or(size);
    const std::uint32_t usize = e.uncompressed_size.value_or(size);
    const std::uint32_t crc = e.crc.value_or(crc32(e.payload));
    const auto local = static_cast<std::uint32_t>(out.size());
    // The local header carries zeros for sizes and CRC: the reader must take
    // them from the central directory.
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.payload.begin(), e.payload.end());

    put32(central, 0x02014b50);
    put16(central, e.made_by);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put32(central, 0);
    put32(central, crc);
    put32(central, csize);
    put32(central, usize);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, e.external_attributes);
    put32(central, e.local_offset.value_or(local));
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  const auto dir_offset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  const auto count = static_cast<std::uint16_t>(entries.size());
  put32(out, 0x06054b50);
  put16(out, end.disk_.value_or(0));
  put16(out, end.dir_disk_.value_or(0));
  put16(out, end.on_disk_.value_or(count));
  put16(out, end.total_.value_or(count));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, end.dir_offset_.value_or(dir_offset));
  put16(out, static_cast<std::uint32_t>(end.comment_.size()));
  out.insert(out.end(), end.comment_.begin(), end.comment_.end());
  return out;
}

}  // namespace vq::zip::testing
