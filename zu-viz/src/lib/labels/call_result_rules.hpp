// The naming rules of the smart-label pass for what a program keeps of the
// operating system and what it hands to it: the variable that receives a
// system call's result, the Line-A variable and font pointers, the two
// screens of Setscreen and the start and end of a DMA sound sample. Each
// looks at instruction i (already decoded as `insn`) and its neighbours and
// appends its candidates to `out`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "labels/smart_label_pass.hpp"
#include "labels/smart_label_windows.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

inline constexpr std::uint8_t kPrioritySoundSample = 22;
inline constexpr std::uint8_t kPrioritySavedResult = 20;
inline constexpr std::uint8_t kPriorityScreenBuffer = 15;

// A TRAP whose D0 result is stored into a program variable within five
// instructions: "SAVED_D0", "OLD_SSP", "ALLOC_MEM", "SAVED_" and the call.
void rule_call_result(const SmartLabelScan& scan, std::size_t i,
                      const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

// Line-A initialisation ($A000) whose A0, A1 and A2 are stored, or get
// pixel ($A002) whose D0 is.
void rule_linea_saves(const SmartLabelScan& scan, std::size_t i,
                      const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

// The logical and physical screens pushed for an XBIOS Setscreen.
void rule_setscreen_buffers(const SmartLabelScan& scan, std::size_t i,
                            const vq::m68k::DecodedInstruction& insn,
                            std::vector<LabelCandidate>& out);

// A program address loaded into a data register that goes on to a DMA
// sound start or end register.
void rule_dma_sound(const SmartLabelScan& scan, std::size_t i,
                    const vq::m68k::DecodedInstruction& insn, std::vector<LabelCandidate>& out);

}  // namespace zuviz
