// The floating-point coprocessor's instructions as the statement encoder
// hands them over (encode_fpu_instruction in encoder.hpp is the entry): the
// immediate data of each source format, the control-register forms, and the
// conditional instructions with their predicates and branch bookkeeping.
// Every opcode word names coprocessor 1 (0xF2xx/0xF3xx); the 68881, the
// 68882 and the units inside the 68040 and 68060 get the same words.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/fixup.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

// The immediate data of an expression or raw immediate source in the format
// that `size` names (0 .b ... 6 .p, 255 none: a double). Writes nothing
// but that data, and nothing at all after an error, which is reported at the
// operand. Any other operand kind is left alone.
void encode_fpu_immediate(const AsmOperand& operand, std::uint8_t size, Assembler& a, EvalContext& context,
                          DiagnosticSink& sink, std::string_view file);

// The mask of an FP control-register list, or of one control register
// written by name: FPCR 4, FPSR 2, FPIAR 1 (ASCII case ignored).
std::optional<std::uint8_t> fpu_control_register_mask(const AsmOperand& operand);

// FMOVE of one control register, `name` as written: to it when the second
// operand is that register, from it otherwise.
void encode_fmove_control_register(const AsmStatement& instruction, std::string_view name, EvalContext& context,
                                   Assembler& a, AsmSymbolTable& symbols, DiagnosticSink& sink,
                                   std::string_view file);

// The predicate code (0-31) of an upper-case mnemonic that is `prefix` and
// a predicate suffix (F, EQ, ..., ST); none otherwise.
std::optional<std::uint8_t> parse_fpu_condition(std::string_view upper_mnemonic, std::string_view prefix);
std::optional<std::uint8_t> parse_ftrap_condition(std::string_view upper_mnemonic);

// What an FBcc knows of its branch when it fills the layout's record.
struct FpuBranchFacts {
  bool long_form = false;   // the 32-bit displacement was chosen
  bool explicit_long = false;  // .l was written
  bool known = false;       // the target was already known as a constant
  const ExprNode* target = nullptr;
};

// The relaxation record of an FBcc: its rung from the chosen form, its
// floor from .l, the target to be found on the tape (target 0, the symbol
// offset as addend), the current section as its site.
Fixup init_branch_fixup(const Assembler& a, const FpuBranchFacts& facts, const EvalContext& context,
                        const AsmStatement& instruction, std::int64_t symbol_offset);

}  // namespace vq::assembler
