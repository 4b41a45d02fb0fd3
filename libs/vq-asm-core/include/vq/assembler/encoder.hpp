// The statement executor, the instruction encoders and the layout driver as
// the rest of the assembler core calls them, with the small checks the
// encoders share: the operand-count requirement and the upper-case form of
// a mnemonic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/options.hpp"
#include "vq/assembler/sections.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

// Shared checks.

// The error of a service that is not built yet: "internal: {} is not
// available yet" (category none) at the span.
void report_not_available(DiagnosticSink& sink, std::string_view file, std::uint32_t start, std::uint32_t end,
                          std::string_view service);

// True when the instruction has at least `minimum` operands; too many never
// fail here. Otherwise one error "instruction requires {} operand(s)"
// (operand-error, whatever level the sink gives the category) and false:
// the caller then emits nothing.
bool require_operand_count(const AsmStatement& instruction, std::size_t minimum, DiagnosticSink& sink,
                           std::string_view source_name);

// The mnemonic buffer of the encoders: a mnemonic is matched on at most its
// first 32 bytes.
inline constexpr std::size_t kMnemonicMatchBytes = 32;
using MnemonicBuffer = std::array<char, kMnemonicMatchBytes>;

// The longest prefix of at most 32 bytes that ends on a character boundary,
// ASCII letters upper-cased, every other byte unchanged; the view points
// into `buffer`.
std::string_view uppercase_mnemonic(std::string_view text, MnemonicBuffer& buffer);

// Statement execution.

// The one door of every statement, and the executor of its kind
// (execute.hpp has the rest).
void execute_statement(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
void execute_operation(Assembler& a, const AsmStatement& statement, bool final_pass, DiagnosticSink& sink);
// One IRP or IRPC instance body, already substituted; the span is the IRP
// statement's.
void execute_irp(Assembler& a, std::string text, std::uint32_t start, std::uint32_t end, bool final_pass,
                 DiagnosticSink& sink);

// Keeps a generated text alive for the rest of the assembly against the
// run's expansion budget; past it, one macro-error "macro/REPT/IRP/IRPC
// expansion too large" at the span, and none from then on.
std::optional<std::string_view> store_expansion_text(Assembler& a, std::string text, std::uint32_t start,
                                                     std::uint32_t end, DiagnosticSink& sink);

// The pass reset: empty fixed sections (their buffers kept), no named
// sections, text selected, and the per-pass lists and pools cleared.
void reset_sections_for_pass(Assembler& a);

// Reserves an ORG gap; a gap past the section limit is reported as a
// layout-error at the position and answers false.
bool reserve_org_gap(Assembler& a, std::uint32_t gap, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink);

// True when one of the text's words (runs of letters, digits and '_';
// every other byte separates them) equals one of `words`, ASCII case
// ignored.
bool text_has_word(std::string_view text, std::span<const std::string_view> words);
// True when one of the text's words is macro, endm, include, opsyn or
// undefmac.
bool structure_word_test(std::string_view text);

// Instruction encoding.

struct EncodeResult {
  std::uint32_t encoded = 0;  // not 0: the statement encoded as an instruction
};
EncodeResult encode_instruction_statement(Assembler& a, const AsmStatement& instruction, bool final_pass,
                                          DiagnosticSink& sink);
// Each answers whether it handled the mnemonic (false: unknown to it).
bool encode_system_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                               AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                               std::string_view source_name);
bool encode_integer_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                                AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                                std::string_view source_name);
bool encode_fpu_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                            AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                            std::string_view source_name);

// The layout driver, run after the last first pass: true when the object
// may be written. After a first pass that reported a redefinition the final
// checks are skipped and the answer is false.
bool relax_layout(Assembler& a, DiagnosticSink& sink, bool pass1_redef_error);

}  // namespace vq::assembler
