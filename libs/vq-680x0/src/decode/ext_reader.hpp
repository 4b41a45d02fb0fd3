// The extension-word reader shared by the integer, FPU and MMU/ColdFire
// decoders. Reads are big-endian and always advance by their width, present
// or not; bytes past `available` read as zero. The position after the last
// read is the instruction's consumed length, which may exceed `available`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vq/base/bytes.hpp"

namespace vq::m68k::detail {

class ExtReader {
 public:
  // `available` is clamped to the span; the position starts after the opcode word.
  ExtReader(std::span<const std::uint8_t> bytes, std::size_t available, std::uint32_t address)
      : bytes_(bytes.first(available < bytes.size() ? available : bytes.size())),
        address_(address) {}

  std::size_t pos() const { return pos_; }
  std::uint32_t address() const { return address_; }
  std::size_t available() const { return bytes_.size(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  // The guest address of the next word to be read (the base of PC-relative modes).
  std::uint32_t next_address() const { return address_ + static_cast<std::uint32_t>(pos_); }
  // True once a read went past the available bytes.
  bool overran() const { return pos_ > bytes_.size(); }

  // The opcode word, zero when fewer than two bytes exist.
  std::uint16_t opcode() const { return word_at(0); }

  // A word, or 0 when fewer than 2 bytes remain. In line wherever it is
  // read: a call would hold the reader in memory.
  [[gnu::always_inline]] std::uint16_t word() {
    const std::uint16_t v = word_at(pos_);
    pos_ += 2;
    return v;
  }

  // Two word reads, high half first.
  [[gnu::always_inline]] std::uint32_t longword() {
    const std::uint32_t hi = word();
    const std::uint32_t lo = word();
    return (hi << 16) | lo;
  }

  // `out.size()` bytes, all zero unless every one of them is available.
  void block(std::span<std::uint8_t> out) {
    const auto present = vq::sub_bytes(bytes_, pos_, out.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = present ? (*present)[i] : 0;
    pos_ += out.size();
  }

  void skip(std::size_t n) { pos_ += n; }

 private:
  [[gnu::always_inline]] std::uint16_t word_at(std::size_t at) const {
    return vq::read_be16(bytes_, at).value_or(0);
  }

  std::span<const std::uint8_t> bytes_;
  std::uint32_t address_;
  std::size_t pos_ = 2;
};

}  // namespace vq::m68k::detail
