// The code layout of Unix compress, which ARC's squash method and the
// compacted-disk format took over: codes of 9 to 16 bits packed least
// significant bit first, in groups of as many bytes as the code width (eight
// codes a group). A group is abandoned whenever the width changes or the
// table is cleared: the next code starts a fresh group right after it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

namespace vq::pack {

class LzwCodeReader {
 public:
  explicit LzwCodeReader(std::span<const std::uint8_t> data, unsigned width = 9) : data_(data), width_(width) {}

  unsigned width() const { return width_; }

  // The next code of the current width; none when fewer bits than that are
  // left (trailing bits short of a code are never a code).
  std::optional<std::uint32_t> next() {
    if (!fits()) {
      group_ += group_bytes_;
      group_bytes_ = width_;
      bit_ = 0;
      if (!fits()) return std::nullopt;
    }
    const std::uint64_t at = group_ + bit_ / 8;
    const std::size_t n = data_.size();
    std::uint32_t window = data_[at];
    if (at + 1 < n) window |= std::uint32_t{data_[at + 1]} << 8;
    if (at + 2 < n) window |= std::uint32_t{data_[at + 2]} << 16;
    const std::uint32_t code = (window >> (bit_ % 8)) & ((1u << width_) - 1);
    bit_ += width_;
    return code;
  }

  // Abandons the rest of the group that the last code came from; the next
  // code has `width` bits and starts a group of its own.
  void restart(unsigned width) {
    if (bit_ > 0) {
      group_ += group_bytes_;
      group_bytes_ = 0;
      bit_ = 0;
    }
    width_ = width;
  }

  // Bytes up to the end of the last code read.
  std::uint64_t consumed() const { return group_ + (std::uint64_t{bit_} + 7) / 8; }

  // Bytes behind the group that the last code came from.
  std::uint64_t bytes_after_group() const {
    const std::uint64_t end = group_ + group_bytes_;
    return end < data_.size() ? data_.size() - end : 0;
  }

 private:
  bool fits() const {
    if (group_ >= data_.size()) return false;
    const std::uint64_t bytes = std::min<std::uint64_t>(group_bytes_, data_.size() - group_);
    return bit_ + width_ <= bytes * 8;
  }

  std::span<const std::uint8_t> data_;
  std::uint64_t group_ = 0;   // first byte of the current group
  unsigned group_bytes_ = 0;  // its length: none loaded yet
  unsigned bit_ = 0;          // bits of it already read
  unsigned width_;
};

}  // namespace vq::pack
