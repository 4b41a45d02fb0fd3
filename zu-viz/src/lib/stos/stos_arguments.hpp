// How many 4-byte arguments a STOS run-time or extension routine takes from
// the argument stack that A6 addresses, and whether it leaves a result
// there: compiled callers push with -(A6); routines pop with (A6)+ or read
// in place through (A6) and d(A6).
#pragma once

#include <cstdint>
#include <optional>

#include "stos/stos_fingerprints.hpp"

namespace zuviz {

struct StosArgumentAnalysis {
  std::uint64_t count = 0;     // 4-byte arguments
  std::optional<bool> result;  // none: undetermined (the walk left the image)
  friend bool operator==(const StosArgumentAnalysis&, const StosArgumentAnalysis&) = default;
};

// Analyses the first `instructions` instructions of the routine at
// `routine`; absolute operands are header offsets from `base`.
StosArgumentAnalysis analyse_stos_routine_arguments(std::uint32_t routine, std::uint64_t instructions,
                                                    std::uint32_t base, const StosImage& image);

// Whether the code from `address` pushes onto the argument stack before its
// RTS (512 instructions at most); with `follow_jumps`, one JMP to an
// absolute long address is followed.
bool routine_pushes_result(std::uint32_t address, std::uint32_t base, const StosImage& image,
                           bool follow_jumps);

// Whether the instruction writes (A6) or d(A6) with d >= 0: as destination,
// or as the operand of NEG, NEGX, NOT and CLR; comparisons and tests never.
bool writes_a6_area(const vq::m68k::DecodedInstruction& insn);

// The same with (A6) or d(A6) of any displacement.
bool writes_a6_area_sized(const vq::m68k::DecodedInstruction& insn);

// A write through -(A6), or one that `writes_a6_area` holds.
bool is_a6_push(const vq::m68k::DecodedInstruction& insn);

}  // namespace zuviz
