// The naming rules of the smart-label pass for programs that take over
// vectors: the variable that keeps an old vector or system value, the
// routine stored into a vector, and the routine handed to Setexc, Xbtimer,
// Mfpint or Supexec. Each looks at instruction i (already decoded as
// `insn`) and its neighbours and appends its candidates to `out`.
#pragma once

#include <cstddef>
#include <vector>

#include "labels/smart_label_pass.hpp"
#include "labels/smart_label_windows.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// Installed handlers and routines passed to system calls.
inline constexpr std::uint8_t kPriorityInstalledRoutine = 25;
// A variable that keeps the old contents of a vector.
inline constexpr std::uint8_t kPriorityOldVector = 22;
// A variable that keeps the old contents of another system address.
inline constexpr std::uint8_t kPriorityOldSystemValue = 20;

// MOVE of a vector or system address into a program variable, directly or
// through a register loaded at most three instructions before.
void rule_old_copy(const SmartLabelScan& scan, std::size_t i,
                   const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

// MOVE of a routine's address into a vector: as an immediate or absolute
// source, popped from the stack, or through a register loaded shortly before.
void rule_installed_handler(const SmartLabelScan& scan, std::size_t i,
                            const vq::m68k::DecodedInstruction& insn,
                            std::vector<LabelCandidate>& out);

// A routine's address pushed for the system call that follows within
// eight instructions.
void rule_call_routine(const SmartLabelScan& scan, std::size_t i,
                       const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

}  // namespace zuviz
