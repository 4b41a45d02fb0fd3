// Small GEMDOS programs for the inspect report tests, and the two
// selections most of them start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "input/tos_loader.hpp"
#include "report/inspect_selection.hpp"

namespace zuviz::testing {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kReportBase = 0x10000;

inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

inline void put_be16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Header, text, data, no symbols; the relocation offsets lie within 254
// bytes of each other.
inline Bytes make_prg(const Bytes& text, const Bytes& data, const std::vector<std::uint32_t>& relocs) {
  Bytes out;
  put_be16(out, 0x601A);
  put_be32(out, static_cast<std::uint32_t>(text.size()));
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  for (int i = 0; i < 4; ++i) put_be32(out, 0);
  put_be16(out, 0);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  put_be32(out, relocs.empty() ? 0 : relocs[0]);
  for (std::size_t i = 1; i < relocs.size(); ++i) out.push_back(static_cast<std::uint8_t>(relocs[i] - relocs[i - 1]));
  if (!relocs.empty()) out.push_back(0);
  return out;
}

inline Bytes nops(std::size_t words) {
  Bytes b;
  for (std::size_t i = 0; i < words; ++i) put_be16(b, 0x4E71);
  return b;
}

inline TosProgram load_report_program(const Bytes& file) {
  auto p = parse_tos_program(file, kReportBase);
  EXPECT_TRUE(p.has_value());
  return p ? *p : TosProgram{};
}

inline InspectSelection views() {
  InspectSelection s;
  s.mode = InspectMode::Views;
  return s;
}

// A bare --inspect.
inline InspectSelection bare() {
  InspectSelection s;
  s.header = s.sections = true;
  s.mode = InspectMode::Summary;
  return s;
}

}  // namespace zuviz::testing
