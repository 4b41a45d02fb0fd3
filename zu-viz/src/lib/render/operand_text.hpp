// The text of one operand of a decoded 680x0 instruction: register names,
// special registers, register lists, immediates, MMU and cache operands and
// the ColdFire MAC registers, in the listing's letter case. Memory modes and
// every operand that may become a label go through the effective-address
// syntax and the symbolic look-ups; this module decides which goes where.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/option_codes.hpp"
#include "core/text_fields.hpp"
#include "render/operand_values.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct AnalysisContext;
struct SymbolLabels;

// What one instruction's operands are written with.
struct OperandContext {
  std::string_view mnemonic;
  const AnalysisContext* analysis = nullptr;
  const LineContext& line;
  std::uint32_t insn_address = 0;
  std::uint32_t lowest_target = 0;
  std::uint8_t insn_length = 0;
  // A byte immediate whose extension word has a non-zero high byte is
  // written as the whole word, so that the listing gives the same bytes back.
  bool whole_word = false;
  // ... or, where the assembler sign-extends a negative byte, as that
  // negative number.
  bool negative_byte = false;
  std::uint16_t extension_word = 0;
  std::uint8_t size_code = 0xFF;
  ImmFormat imm_format = ImmFormat::Hex;
  bool abs_parens = true;
  bool lower_case = false;
  bool sp_for_a7 = false;
  // Unnamed branch targets are written relative to the instruction even in
  // a section based at 0: the assembler places no section at an absolute
  // address (GNU as in either mode), so "$001234" would name no target.
  bool relative_branch_targets = false;
  // Where the operand's extension words start, from the instruction's
  // address: an absolute address after an immediate source is not at 2.
  std::uint32_t extension_offset = 2;
};

// Appends the operand's text. Never fails.
void format_operand(std::string& out, const vq::m68k::Operand& operand, const SymbolLabels& labels,
                    LabelTargetView symbol_index, const OperandContext& ctx);

// The number part of an immediate: "#200", "#-5", "#$12C", "#'TEXT'".
void format_int_immediate(std::string& out, std::uint32_t value, std::uint8_t size_code,
                          ImmFormat format, bool lower_case);

// The register numbers of the set bits of a MOVEM mask, ascending: data
// registers from bits 0-7, address registers from bits 8-15.
std::vector<std::uint8_t> collect_data_register_names(std::uint16_t mask);
std::vector<std::uint8_t> collect_address_register_names(std::uint16_t mask);

// "D0-D3/A0-A2", "A0/SP" with `sp_for_a7`; "#0" for an empty mask.
void format_register_list(std::string& out, std::uint16_t mask, bool lower_case, bool sp_for_a7);

}  // namespace zuviz
