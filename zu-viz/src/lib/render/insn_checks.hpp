// The predicates behind the instruction renderer's refusals. An instruction
// whose bytes would not come back from an assembler, or whose bytes look
// like data that happens to decode, is written as data words instead; these
// functions answer the questions that decide it, and hold the small mnemonic
// tables that decide how an immediate is sized and written. Every function
// is a pure function of its inputs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "core/dis_error.hpp"
#include "render/operand_values.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct AnalysisContext;
struct SymbolLabels;

// The operand slots that take part in the checks: the source (or only
// operand) and the destination. Empty slots are skipped by every check.
inline std::span<const vq::m68k::Operand> checked_operands(const vq::m68k::DecodedInstruction& insn) {
  return std::span<const vq::m68k::Operand>(insn.operands).first(2);
}

// The first branch target that has neither a symbol or label text nor a
// place among the label targets.
std::optional<std::uint32_t> first_unnamed_branch_target(std::span<const vq::m68k::Operand> operands,
                                                         const SymbolLabels& labels,
                                                         LabelTargetView targets,
                                                         const AnalysisContext* analysis);

// A MOVEC code beyond the 68010-68060 tables ($000-$008, $800-$808).
bool has_extended_control_register(std::span<const vq::m68k::Operand> operands);

// A register pair that names the same register twice.
bool has_repeated_register_pair(std::span<const vq::m68k::Operand> operands);

// A word that the decoder left undecoded.
bool has_raw_word_operand(std::span<const vq::m68k::Operand> operands);

// A branch to an address that is no label target but carries a data or bss
// symbol with a usable name.
bool branch_into_data_symbol(std::span<const vq::m68k::Operand> operands,
                             LabelTargetView targets, const SymbolLabels& labels);

// The first immediate whose value fits a byte.
std::optional<vq::m68k::Operand> first_byte_immediate(std::span<const vq::m68k::Operand> operands);

std::optional<std::uint32_t> branch_target_of(const vq::m68k::DecodedInstruction& insn);

// In `code_addresses`, in a `code_ranges` range (end excluded), or strictly
// inside an `inner_code_ranges` range.
bool is_known_code_address(const AnalysisContext& analysis, std::uint32_t address);

// A coprocessor instruction at a site the analysis has not confirmed.
bool coprocessor_site_unconfirmed(const vq::m68k::DecodedInstruction& insn,
                                  const AnalysisContext& analysis);

// Whether a short branch at `address` (first byte `first_byte`, displacement
// byte `displacement`) is rather a letter and a control character inside a
// line of text: a printable byte before it and a line end after it.
bool looks_like_text_branch(const AnalysisContext& analysis, std::uint32_t address,
                            std::uint8_t first_byte, std::uint8_t displacement);

// Whether a relocated longword within 128 bytes of `address` points into
// `target_set`.
bool has_pointer_into_set_near(std::uint32_t section_base, std::span<const std::uint8_t> section_bytes,
                               std::span<const std::uint32_t> relocations,
                               const AddressSet& target_set,
                               std::uint32_t address);

// Whether the bytes at `address` of the region [region_start, region_end)
// (held in `bytes`, which begin at region_start) read as text rather than
// code: no library routine starts there, and either a printable run of 4 or
// more ends at the region end or at NUL, LF or CR, or the bytes are a run of
// one-word instructions.
bool looks_like_text_at(std::span<const std::uint8_t> bytes, std::uint32_t region_start,
                        std::uint32_t address, std::uint32_t region_end, vq::m68k::CpuModel cpu,
                        vq::m68k::FpuKind fpu);

// The mnemonics (exact, upper case, no suffix) whose immediate lives in the
// opcode word and takes no extension bytes.
bool immediate_in_opcode_word(std::string_view base_mnemonic);

// The mnemonics (any case, suffix ignored) whose immediate is always a
// number, never a name.
bool immediate_is_plain_number(std::string_view mnemonic);

// The instruction's bytes as "dc.w" words appended to `out`: the separator
// is a tab when `indent` begins with one, else four spaces; every word after
// the first starts a new line that begins with `prefix`. A stray final byte
// (an instruction cut short) gets a "dc.b" line of its own. More bytes than
// an instruction can hold is an internal error.
std::expected<void, DisError> emit_instruction_as_words(std::string& out, std::string_view indent,
                                                        std::string_view prefix,
                                                        const vq::m68k::DecodedInstruction& insn);

// Every `"` written as `\"`.
std::string escape_double_quotes(std::string_view text);

}  // namespace zuviz
