// Expected object bytes written as hexadecimal text, and relocation records,
// for the tests of the writers whose formats no tool here reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"

namespace vq::assembler::testing {

// "A0 01 4E75": pairs of hexadecimal digits, spaces ignored.
inline std::vector<std::uint8_t> hex_bytes(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::string digits;
  for (const char c : text) {
    if (c != ' ') digits.push_back(c);
  }
  EXPECT_EQ(digits.size() % 2, 0u) << text;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// The writer's refusal, or a mark that it wrote the file.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? std::string("(written)") : result.error();
}

inline AsmReloc reloc_at(std::uint32_t offset, AsmRelocKind kind, std::optional<std::string> symbol = std::nullopt) {
  AsmReloc r;
  r.symbol = std::move(symbol);
  r.offset = offset;
  r.kind = kind;
  return r;
}

inline void put_bytes(AsmSection& section, std::string_view hex) {
  const std::vector<std::uint8_t> bytes = hex_bytes(hex);
  section.content.insert(section.content.end(), bytes.begin(), bytes.end());
}

}  // namespace vq::assembler::testing
