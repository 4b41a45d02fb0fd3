// The floating-point branch of the instruction text: the 68881/68882/68040
// FPU instructions with their format suffixes, register lists, k-factors and
// floating-point immediates. An encoding that a reassembly would not
// reproduce is refused, and the caller writes it as data words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "render/operand_text.hpp"
#include "render/operand_values.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct InstructionTextOptions;
struct SymbolLabels;

// The FMOVEM data-register list of a mask whose bit 7 is FP0 and bit 0 FP7:
// "FP0-FP3/FP7", "#0" when empty.
void format_fp_register_list(std::string& out, std::uint8_t mask, bool lower_case);

// "FPCR/FPSR/FPIAR" for the mask bits 4, 2 and 1, in that order; "#0" when
// empty.
void format_fp_control_list(std::string& out, std::uint8_t mask, bool lower_case);

// The text of an FPU instruction (no prefix, no newline), or none when it
// must be written as data words. `ctx` is the operand context of the
// instruction being written.
std::optional<std::string> format_fpu_instruction(const vq::m68k::DecodedInstruction& insn,
                                                  const SymbolLabels& labels,
                                                  LabelTargetView symbol_index,
                                                  const OperandContext& ctx,
                                                  const InstructionTextOptions& options);

}  // namespace zuviz
