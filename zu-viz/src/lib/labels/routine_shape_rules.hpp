// The naming rules of the smart-label pass that name code from its shape:
// a short routine that exists to make one system call ("GEMDOS_FOPEN",
// "CALL_AES") and a computed jump through a PC-relative table, whose table,
// cases and default branch are named ("switch_table", "case_0",
// "case_default").
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "labels/smart_label_pass.hpp"
#include "labels/smart_label_windows.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

inline constexpr std::uint8_t kPriorityTrapWrapper = 22;
inline constexpr std::uint8_t kPrioritySwitchDefault = 20;
inline constexpr std::uint8_t kPrioritySwitchTable = 19;
inline constexpr std::uint8_t kPrioritySwitchCase = 18;

// The routine around the TRAP at instruction i, when it does little more
// than the call and returns.
void rule_trap_wrapper(const SmartLabelScan& scan, std::size_t i,
                       const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

// A JMP or JSR through a PC-relative indexed table bounded by a CMP of an
// immediate shortly before.
void rule_jump_table(const SmartLabelScan& scan, std::size_t i,
                     const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

}  // namespace zuviz
