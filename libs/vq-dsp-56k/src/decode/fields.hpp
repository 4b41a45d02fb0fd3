// Bit-field helpers shared by the decoder's sources.
#pragma once

#include <cstdint>
#include <span>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp56k {

inline constexpr std::uint32_t kWordMask = 0xFFFFFFu;

// Bits hi..lo of `word`, hi >= lo.
constexpr std::uint32_t bits(std::uint32_t word, unsigned hi, unsigned lo) {
  return (word >> lo) & ((1u << (hi - lo + 1)) - 1u);
}

constexpr bool bit(std::uint32_t word, unsigned n) { return ((word >> n) & 1u) != 0; }

// The i-th word of the window, masked; 0 past its end.
inline std::uint32_t window_word(std::span<const std::uint32_t> words, std::size_t i) {
  return i < words.size() && i < 3 ? words[i] & kWordMask : 0u;
}

constexpr DspRegRef reg(DspReg code, std::uint8_t index = 0) { return {code, index}; }

// A or B by one bit.
constexpr DspRegRef accumulator(bool b) { return reg(b ? DspReg::B : DspReg::A); }

}  // namespace vq::dsp56k
