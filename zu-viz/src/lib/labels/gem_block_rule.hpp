// The GEM rule of the smart-label pass: the parameter block that a VDI or
// AES call (TRAP #2) hands over in D1, and the arrays it points to, get
// their names: "VDI_pb" and "_VDIParBlk" for the standard layout, "vdi_pb",
// "vdi_intin" ... and the AES counterparts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "labels/smart_label_pass.hpp"
#include "labels/smart_label_windows.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

inline constexpr std::uint8_t kPriorityGemStandardArray = 27;
inline constexpr std::uint8_t kPriorityGemStandardBlock = 26;
inline constexpr std::uint8_t kPriorityGemBlock = 25;
inline constexpr std::uint8_t kPriorityGemArray = 24;

void rule_gem_blocks(const SmartLabelScan& scan, std::size_t i,
                     const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

}  // namespace zuviz
