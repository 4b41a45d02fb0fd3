// The integer instructions the 68020 added to the 68000 set (bit fields,
// CAS and CAS2, CHK2 and CMP2, the 32-bit multiply and divide, PACK and
// UNPK, EXTB, module calls, TRAPcc) and the MMU instructions of the 68030.
// Each encoder is one link of the CPU chains: a mnemonic it does not know is
// handed on unchanged, and the next link's answer is returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

// Handled (true) for every mnemonic of the 68020 set, errors or not; any
// other goes on to encode_system_instruction. On a 68000 or 68010 target
// the instruction is still encoded, after a cpu-availability report.
bool encode_68020_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                              AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                              std::string_view source_name);

// The 68030's own MMU instructions, and a refusal of those only the 68851
// knows; on any other target, and for every other mnemonic, the statement
// goes on to encode_68020_instruction.
bool encode_pmmu_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                             AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                             std::string_view source_name);

// The 5-bit function-code field of SFC, DFC, Dn or #0..#7; none after a
// report at the operand.
std::optional<std::uint8_t> parse_mmu_function_code(const AsmOperand& operand, const EvalContext& context,
                                                    DiagnosticSink& sink, std::string_view source_name);

// A constant #0..#7; none after a report at the operand whose text begins
// with `name` ("PTEST level", "PFLUSH mask").
std::optional<std::uint8_t> parse_mmu_level(const AsmOperand& operand, std::string_view name,
                                            const EvalContext& context, DiagnosticSink& sink,
                                            std::string_view source_name);

// PMOVE's 6-bit selector of an MMU register name (TC, SRP, CRP, MMUSR or
// PSR, TT0, TT1; any letter case); none for every other operand.
std::optional<std::uint8_t> mmu_register_code(const AsmOperand& operand);

}  // namespace vq::assembler
