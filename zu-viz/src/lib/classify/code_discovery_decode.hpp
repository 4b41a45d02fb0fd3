// The decoding of a sweep that walks a text item after item. A run of one
// repeated instruction (a fill of TRAP words, of NOPs) decodes to the same
// record at every step but for its address: where the bytes at an address
// are the bytes of the decode before, the decoder answers that decode moved
// to the new address instead of decoding again.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "input/decode_front.hpp"
#include "vq/m68k/model.hpp"
#include "vq/m68k/place.hpp"

namespace zuviz {

// How many words after the one at `off` decode as it does, moved, when its
// decode reads nothing of where it lies: those whose whole decode window
// (every byte a decode may read) lies in the run of that word from `off`,
// and so holds the same bytes.
inline std::size_t repeated_decodes(std::span<const std::uint8_t> bytes, std::size_t off) {
  if (off + 2 > bytes.size()) return 0;
  std::size_t end = off + 2;
  while (end + 2 <= bytes.size() && bytes[end] == bytes[off] && bytes[end + 1] == bytes[off + 1]) end += 2;
  const std::size_t words = (end - off) / 2;
  constexpr std::size_t window_words = vq::m68k::kMaxInstructionBytes / 2;
  return words > window_words ? words - window_words : 0;
}

// Whether the word at `off` is whole and the word before or after it is the
// same: it lies in a run of one word.
inline bool in_word_run(std::span<const std::uint8_t> bytes, std::size_t off) {
  if (off + 2 > bytes.size()) return false;
  const auto same_at = [&](std::size_t other) {
    return bytes[other] == bytes[off] && bytes[other + 1] == bytes[off + 1];
  };
  return (off >= 2 && same_at(off - 2)) || (off + 4 <= bytes.size() && same_at(off + 2));
}

// The latest item offsets of a sweep, which its look-back tests read (a list
// that grows to four times `kept` entries and then keeps the `kept - 1`
// latest before the next goes in), after `steps` more items one word apart,
// the last at `last`. Every entry already in the list must be of those
// words: then the list holds only them, as many as the trimming leaves.
inline void push_repeated_offsets(std::vector<std::uint64_t>& recent, std::size_t kept, std::uint64_t last,
                                  std::size_t steps) {
  std::size_t size = recent.size();
  for (std::size_t k = 0; k < steps; ++k) size = (size == 4 * kept ? kept - 1 : size) + 1;
  recent.clear();
  for (std::size_t k = size; k-- > 0;) recent.push_back(last - 2 * k);
}

class RepeatDecoder {
 public:
  RepeatDecoder(vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) : cpu_(cpu), fpu_(fpu) {}

  // What `decode_insn_at(bytes, address, cpu, fpu)` answers; the record is
  // the decoder's own and holds until the next call.
  const vq::m68k::DecodedInstruction& operator()(std::span<const std::uint8_t> bytes, std::uint32_t address) {
    const std::span<const std::uint8_t> window = bytes.first(std::min(bytes.size(), kept_bytes_.size()));
    // The window is every byte a decode may read; the parity keeps an odd
    // address from taking the reading of an even one.
    if (kept_ && window.size() == kept_size_ && (address - last_.address) % 2 == 0 && holds_kept_bytes(window)) {
      last_.address = address;
      return last_;
    }
    // Decoded straight into the record kept: a sweep decodes one per item,
    // and would pay a copy of the large record on each.
    ::new (static_cast<void*>(&last_)) vq::m68k::DecodedInstruction(decode_insn_at(bytes, address, cpu_, fpu_));
    kept_ = vq::m68k::reads_nothing_of_its_place(last_);
    if (kept_) {
      kept_size_ = window.size();
      // A copy of the whole window, the usual case, has a fixed size and
      // needs no call.
      if (window.size() == kept_bytes_.size()) {
        std::memcpy(kept_bytes_.data(), window.data(), kept_bytes_.size());
      } else {
        std::copy(window.begin(), window.end(), kept_bytes_.begin());
      }
    }
    return last_;
  }

 private:
  // Whether `window`, as long as the bytes kept, holds them. Outside a run
  // the next item's first word already differs.
  bool holds_kept_bytes(std::span<const std::uint8_t> window) const {
    if (window.size() >= 2 && (window[0] != kept_bytes_[0] || window[1] != kept_bytes_[1])) return false;
    return std::equal(window.begin(), window.end(), kept_bytes_.begin());
  }

  vq::m68k::CpuModel cpu_;
  vq::m68k::FpuKind fpu_;
  bool kept_ = false;  // `last_` may be handed out again
  vq::m68k::DecodedInstruction last_{};
  std::size_t kept_size_ = 0;
  std::array<std::uint8_t, vq::m68k::kMaxInstructionBytes> kept_bytes_{};
};

}  // namespace zuviz
