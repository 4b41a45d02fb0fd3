// Little programs for the smart-label pass, whose instruction words are
// spelled out: TEXT at $1000 (padded with NOPs to $1100), DATA at $1100,
// BSS at $1200 to $1300.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "input/decode_front.hpp"
#include "labels/smart_label_pass.hpp"

namespace zuviz::smart_label_testing {

using Words = std::vector<std::uint16_t>;

inline constexpr std::uint32_t kText = 0x1000;
inline constexpr std::uint32_t kData = 0x1100;  // "old": the variable a rule names
inline constexpr std::uint32_t kBss = 0x1200;
inline constexpr std::uint32_t kEnd = 0x1300;
inline constexpr std::uint32_t kRoutine = 0x10F0;  // a routine of the program
inline constexpr std::uint16_t kNop = 0x4E71;

// A program and the pass's input over it. Instruction starts come from
// straight decoding through the whole TEXT; the text start is the only entry
// point unless a test adds more.
struct Program {
  std::vector<std::uint8_t> bytes;
  SmartLabelInput input;

  explicit Program(const Words& text) {
    Words words = text;
    words.resize((kData - kText) / 2, kNop);
    for (const std::uint16_t w : words) {
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
      bytes.push_back(static_cast<std::uint8_t>(w));
    }
    bytes.resize(kBss - kText, 0);
    input.bounds = SectionBounds{kText, kData, kData, kBss, kBss, kEnd,
                                 kData - kText, kBss - kData, kEnd - kBss, kText};
    input.decode_at = [this](std::uint32_t a) -> std::optional<vq::m68k::DecodedInstruction> {
      if (a < kText || a - kText >= bytes.size()) return std::nullopt;
      return decode_insn_at(std::span(bytes).subspan(a - kText), a, vq::m68k::CpuModel::M68030,
                            vq::m68k::FpuKind::M68882);
    };
    input.read_u16 = [this](std::uint32_t a) -> std::optional<std::uint16_t> {
      if (a < kText || a - kText + 2 > bytes.size()) return std::nullopt;
      return static_cast<std::uint16_t>(bytes[a - kText] << 8 | bytes[a - kText + 1]);
    };
    input.bytes_from = [this](std::uint32_t a) -> std::optional<std::span<const std::uint8_t>> {
      if (a < kText || a - kText >= bytes.size()) return std::nullopt;
      return std::span<const std::uint8_t>(bytes).subspan(a - kText);
    };
    for (std::uint32_t a = kText; a < kData;) {
      input.instruction_starts.push_back(a);
      a += std::max<std::uint32_t>(input.decode_at(a)->length, 2);
    }
    input.code_entry_points.insert(kText);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  std::size_t index_of(std::uint32_t a) const {
    const auto& s = input.instruction_starts;
    return static_cast<std::size_t>(std::find(s.begin(), s.end(), a) - s.begin());
  }

  // Writes words into the data section (or anywhere below the bss).
  void poke(std::uint32_t a, const Words& words) {
    for (const std::uint16_t w : words) {
      bytes.at(a - kText) = static_cast<std::uint8_t>(w >> 8);
      bytes.at(a - kText + 1) = static_cast<std::uint8_t>(w);
      a += 2;
    }
  }
  void poke32(std::uint32_t a, std::uint32_t value) {
    poke(a, {static_cast<std::uint16_t>(value >> 16), static_cast<std::uint16_t>(value)});
  }
};

}  // namespace zuviz::smart_label_testing
