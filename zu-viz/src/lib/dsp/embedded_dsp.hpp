// A DSP56001 program found stored inside a 68k program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zuviz {

// The system call through which the 68k code hands a program to the DSP.
struct DspProgramReference {
  std::uint32_t trap_address = 0;  // of the call site
  std::string call_name;           // "Dsp_LodToBinary", "Dsp_ExecBoot", ...
  friend bool operator==(const DspProgramReference&, const DspProgramReference&) = default;
};

// `kind` of a candidate that could not be classified.
inline constexpr std::uint8_t kDspKindUnclassified = 2;

struct EmbeddedDspFinding {
  std::uint32_t address = 0;  // 68k address
  std::uint32_t byte_size = 0;
  std::string format;  // "p56" for a P56 microkernel image
  // Absent for a definite program; present for a candidate.
  std::optional<std::string> candidate_note;
  std::uint8_t kind = 0;
  std::uint64_t p_words = 0;  // of a stored image
  std::optional<DspProgramReference> reference{};  // the call that loads a stored image
  friend bool operator==(const EmbeddedDspFinding&, const EmbeddedDspFinding&) = default;
};

}  // namespace zuviz
