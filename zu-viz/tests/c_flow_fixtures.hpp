#pragma once

// What the C-flow tests build their cases from: registers, symbolic values
// and instructions decoded from their words.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cview/c_flow_values.hpp"
#include "vq/m68k/decode.hpp"

namespace zuviz::c_flow_testing {

constexpr Register d(std::uint8_t n) { return {RegisterBank::Data, n}; }
constexpr Register a(std::uint8_t n) { return {RegisterBank::Address, n}; }

inline SymbolicValue val(SymbolicValueKind kind, std::uint8_t bytes = 4, EvidenceList evidence = {}) {
  return SymbolicValue{std::move(kind), bytes, std::move(evidence)};
}
inline SymbolicValue unknown(std::uint8_t bytes) { return val(SymUnknown{}, bytes); }

// The instruction of `words` at `at`; a test fails when they do not make a
// whole instruction.
inline vq::m68k::DecodedInstruction decode_words(std::uint32_t at, std::span<const std::uint16_t> words,
                                                 vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint16_t w : words) {
    bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    bytes.push_back(static_cast<std::uint8_t>(w));
  }
  const auto insn = vq::m68k::decode_instruction(bytes, at, cpu, vq::m68k::FpuKind::None);
  EXPECT_EQ(insn.status, vq::m68k::kStatusComplete) << fmt::format("${:X}", at);
  return insn;
}
inline vq::m68k::DecodedInstruction decode_words(std::uint32_t at, std::initializer_list<std::uint16_t> words,
                                                 vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000) {
  return decode_words(at, std::span<const std::uint16_t>(words.begin(), words.size()), cpu);
}

}  // namespace zuviz::c_flow_testing
