// The floating-point branch of the instruction text: the 68881/68882/68040
// FPU instructions with their format suffixes, register lists, k-factors and
// floating-point immediates. An encoding that a reassembly would not
// reproduce is refused, and the caller writes it as data words.
#pragma once

#include <optional>
#include <string>

#include "render/operand_text.hpp"
#include "render/operand_values.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct InstructionTextOptions;
struct SymbolLabels;

// The text of an FPU instruction (no prefix, no newline), or none when it
// must be written as data words. `ctx` is the operand context of the
// instruction being written.
std::optional<std::string> format_fpu_instruction(const vq::m68k::DecodedInstruction& insn,
                                                  const SymbolLabels& labels,
                                                  const LabelTargets& symbol_index,
                                                  const OperandContext& ctx,
                                                  const InstructionTextOptions& options);

}  // namespace zuviz
