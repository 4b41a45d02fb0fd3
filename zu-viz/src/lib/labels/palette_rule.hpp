// The palette rule of the smart-label pass: a table of colour words that a
// program copies to the hardware palette, or into which it saves the
// palette, gets the name "PALETTE".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "labels/smart_label_pass.hpp"
#include "labels/smart_label_windows.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

inline constexpr std::uint8_t kPriorityPalette = 20;

// The copies between instruction i and the colour registers: a single MOVE,
// MOVEM through registers, the Setpalette argument, and a short data flow
// through an address register. The first shape that names a table ends it.
void rule_palette(const SmartLabelScan& scan, std::size_t i,
                  const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

}  // namespace zuviz
