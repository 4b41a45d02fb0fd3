// The front door of every instruction statement: register aliases parsed
// with the aliases now in force, OPSYN synonyms, the encoder chain of the
// selected CPU, the FPU encoder, macro calls, and the pseudo-instructions
// that are rewritten into other instructions or directive actions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// OPSYN chains stop after this many replacements.
inline constexpr std::size_t kMaxSynonymSteps = 16;

// The fronts of the encoder chains; each encodes its own mnemonics and
// hands the rest on to the next link.
bool encode_mc68020_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view source_name);
bool encode_mc68030_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view source_name);
bool encode_mc68040_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view source_name);
bool encode_mc68060_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view source_name);

// The macro call of an instruction-form invocation: the expansion text, or
// none when the name is no macro. Each expansion leaves an expansion
// instance record in the pass records the flag chooses (final pass: true).
std::optional<std::string> expand_macro_call(Assembler& a, bool final_list, std::string_view name,
                                             const std::vector<std::string>& arguments, std::string_view size_suffix,
                                             bool final_pass, DiagnosticSink& sink);
// The expansion text as it is kept in the expansion store.
std::string expand_macro_call_args(Assembler& a, std::string expansion, bool final_pass);

// The constant value of an operand expression, else `fallback` and, in the
// final pass, the expr-fallback report naming the operand.
std::int64_t eval_constant_operand(const EvalContext& context, const ExprNode& expression, std::int64_t fallback,
                                   std::string_view name, bool final_pass, DiagnosticSink& sink,
                                   std::string_view source_name);

// Operand text tests.
bool names_base_register(std::string_view text, std::uint8_t reg, bool address);
std::vector<std::string_view> split_operand_words(std::string_view text);
AsmOperand clone_asm_operand(const AsmOperand& operand);

}  // namespace vq::assembler
