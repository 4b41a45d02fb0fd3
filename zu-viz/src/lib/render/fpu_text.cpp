#include "render/fpu_text.hpp"

#include "render/insn_text.hpp"

namespace zuviz {

std::optional<std::string> format_fpu_instruction(const vq::m68k::DecodedInstruction& insn,
                                                  const SymbolLabels& labels,
                                                  const LabelTargets& symbol_index,
                                                  const OperandContext& ctx,
                                                  const InstructionTextOptions& options) {
  // PENDING: the FPU instruction writer (decode through the FPU decoder,
  // validity tests, suffixes and operand forms by kind) replaces this
  // refusal; until then every FPU instruction is written as data words,
  // which re-assemble to the same bytes.
  (void)insn;
  (void)labels;
  (void)symbol_index;
  (void)ctx;
  (void)options;
  return std::nullopt;
}

}  // namespace zuviz
