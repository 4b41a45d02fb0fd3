// Straight-line code for the tests, written as 68000 opcode words and decoded
// by the real decoder, so that the mnemonics and operands are the ones the
// annotators meet in a program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vq/m68k/decode.hpp"

namespace vq::annotate::testing {

inline constexpr std::uint32_t kCodeBase = 0x1000;

// Each inner list is one instruction's words.
inline std::vector<m68k::DecodedInstruction> decode_words(
    std::initializer_list<std::initializer_list<std::uint16_t>> instructions, std::uint32_t base = kCodeBase) {
  std::vector<m68k::DecodedInstruction> out;
  std::uint32_t address = base;
  for (const auto& words : instructions) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t w : words) {
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    out.push_back(m68k::decode_instruction(bytes, address, m68k::CpuModel::M68000, m68k::FpuKind::None));
    address += static_cast<std::uint32_t>(bytes.size());
  }
  return out;
}

// A text that is expected, or none when `expected` is null.
inline void expect_text(const std::optional<std::string>& got, const char* expected) {
  if (expected == nullptr) {
    EXPECT_FALSE(got.has_value()) << *got;
  } else {
    EXPECT_EQ(got, expected);
  }
}

// Opcode words used by several tests.
inline constexpr std::uint16_t kTrap1 = 0x4E41;
inline constexpr std::uint16_t kTrap14 = 0x4E4E;
inline constexpr std::uint16_t kMoveWImmPush = 0x3F3C;  // MOVE.W #imm,-(SP)
inline constexpr std::uint16_t kMoveLImmPush = 0x2F3C;  // MOVE.L #imm,-(SP)
inline constexpr std::uint16_t kPeaPc = 0x487A;         // PEA d16(PC)
inline constexpr std::uint16_t kRts = 0x4E75;
inline constexpr std::uint16_t kNop = 0x4E71;

}  // namespace vq::annotate::testing
