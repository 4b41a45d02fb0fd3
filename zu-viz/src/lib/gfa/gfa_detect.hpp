// Recognising a compiled GFA-BASIC program before the text walk: whether
// its code carries the GFA-BASIC run-time, which variant, where the A6
// dispatch base lies and where the user's code begins.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "gfa/gfa_finding.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// What the recogniser examines: the TEXT with its relocations applied, the
// instruction starts found by following flow, the models to decode with and
// the data items already known, which it does not read as code.
struct GfaDetectionInputs {
  std::span<const std::uint8_t> relocated_image;  // [0] lies at `text_start`
  std::span<const std::uint32_t> flow_insn_list;  // ascending
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  std::span<const std::pair<std::uint32_t, std::uint32_t>> item_extents;  // ascending
};

// The GFA-BASIC run-time finding of the program, or none.
std::optional<GfaRuntimeFinding> detect_gfa_program(const GfaDetectionInputs& inputs);

}  // namespace zuviz
