// A DSP56001 program found stored inside a 68k program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zuviz {

// `kind` of a candidate that could not be classified.
inline constexpr std::uint8_t kDspKindUnclassified = 2;

struct EmbeddedDspFinding {
  std::uint32_t address = 0;  // 68k address
  std::uint32_t byte_size = 0;
  std::string format;  // "p56" for a P56 microkernel image
  // Absent for a definite program; present for a candidate.
  std::optional<std::string> candidate_note;
  std::uint8_t kind = 0;
  friend bool operator==(const EmbeddedDspFinding&, const EmbeddedDspFinding&) = default;
};

}  // namespace zuviz
