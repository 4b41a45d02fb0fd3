// Bounds-checked big-endian access to guest bytes. Every read says whether the
// bytes were there; nothing here casts pointers or reads past the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vq {

using Bytes = std::span<const std::uint8_t>;

inline std::optional<std::uint8_t> read_u8(Bytes b, std::size_t off) {
  if (off >= b.size()) return std::nullopt;
  return b[off];
}

inline std::optional<std::uint16_t> read_be16(Bytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 2) return std::nullopt;
  return static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
}

inline std::optional<std::uint32_t> read_be24(Bytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 3) return std::nullopt;
  return (std::uint32_t{b[off]} << 16) | (std::uint32_t{b[off + 1]} << 8) | b[off + 2];
}

inline std::optional<std::uint32_t> read_be32(Bytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 4) return std::nullopt;
  return (std::uint32_t{b[off]} << 24) | (std::uint32_t{b[off + 1]} << 16) |
         (std::uint32_t{b[off + 2]} << 8) | b[off + 3];
}

// Little-endian twins, for the few containers (ZIP, LZH, MSA tails) that use them.
inline std::optional<std::uint16_t> read_le16(Bytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 2) return std::nullopt;
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}

inline std::optional<std::uint32_t> read_le32(Bytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 4) return std::nullopt;
  return std::uint32_t{b[off]} | (std::uint32_t{b[off + 1]} << 8) |
         (std::uint32_t{b[off + 2]} << 16) | (std::uint32_t{b[off + 3]} << 24);
}

// The sub-span [off, off+len), or nullopt when it does not lie inside `b`.
inline std::optional<Bytes> sub_bytes(Bytes b, std::size_t off, std::size_t len) {
  if (off > b.size() || b.size() - off < len) return std::nullopt;
  return b.subspan(off, len);
}

inline void put_be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A forward cursor over big-endian data. Reads past the end fail and leave
// the cursor where it was.
class ByteReader {
 public:
  explicit ByteReader(Bytes data, std::size_t pos = 0) : data_(data), pos_(pos) {}

  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
  bool at_end() const { return remaining() == 0; }
  Bytes data() const { return data_; }

  bool seek(std::size_t pos) {
    if (pos > data_.size()) return false;
    pos_ = pos;
    return true;
  }
  bool skip(std::size_t n) {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }

  std::optional<std::uint8_t> u8() { return advance(read_u8(data_, pos_), 1); }
  std::optional<std::uint16_t> be16() { return advance(read_be16(data_, pos_), 2); }
  std::optional<std::uint32_t> be24() { return advance(read_be24(data_, pos_), 3); }
  std::optional<std::uint32_t> be32() { return advance(read_be32(data_, pos_), 4); }
  std::optional<Bytes> bytes(std::size_t n) { return advance(sub_bytes(data_, pos_, n), n); }

 private:
  template <typename T>
  std::optional<T> advance(std::optional<T> v, std::size_t n) {
    if (v) pos_ += n;
    return v;
  }

  Bytes data_;
  std::size_t pos_;
};

}  // namespace vq
