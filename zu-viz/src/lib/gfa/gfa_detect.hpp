// Recognising a compiled GFA-BASIC program before the text walk: the
// run-time call scan in the pipeline's setting (the run's CPU model and FPU,
// every address with a byte left decoded, the data items kept out of the
// d16(A6) count), turned into the finding the listing keeps. The finding's
// grade is the scan's evidence, its library code the variants the pattern
// hits share (0 without a hit, 31 for all five), its signature count the
// pattern hits and its A6 base the displacement of the LEA d16(A5),A6.
// Nothing in the scan tells the variant or where the user's code begins, so
// the variant is 0 (calls dispatch through A6) when the A6 set-up was
// found and 1 otherwise, and the code offset is 0.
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

struct GfaRuntimeScan;

// The finding a scan result becomes.
GfaRuntimeFinding gfa_finding_of_scan(const GfaRuntimeScan& scan);

// The GFA-BASIC run-time finding of the program, or none.
std::optional<GfaRuntimeFinding> detect_gfa_program(const GfaDetectionInputs& inputs);

}  // namespace zuviz
