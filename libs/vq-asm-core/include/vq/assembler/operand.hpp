// The small readers of index registers, size suffixes, register lists and
// raw FPU immediates that the effective-address grammar uses.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_node.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/register_names.hpp"

namespace vq::assembler {

// Register aliases, found ignoring case; an exact entry first.
std::optional<std::uint8_t> lookup_register_alias(const AsmParser& parser, std::string_view name);
// 0 data, 1 address, 2 not a register (aliases first after Dn/Rn).
RegisterRef parse_register_token(const AsmParser& parser, const AsmToken& token);

// Index registers and size suffixes.
AsmIndexReg parse_index_register(AsmParser& parser, DiagnosticSink& sink);
std::uint8_t parse_size_suffix(AsmParser& parser);
std::uint8_t parse_dot_size_bwl(AsmParser& parser);
std::pair<ExprNode, std::uint8_t> parse_sized_expression(AsmParser& parser, DiagnosticSink& sink);
// Takes a size suffix off the expression's last name, in place.
std::uint8_t expr_size_suffix(ExprNode& expression);
bool eat_comma(AsmParser& parser);
void skip_past_close_paren(AsmParser& parser);

// Register lists and raw FPU immediates.
std::uint16_t parse_register_mask(AsmParser& parser, std::uint8_t first_class, std::uint8_t first_number);
std::uint8_t parse_fp_register_list(AsmParser& parser, std::uint8_t first_number);
bool starts_register_range(const AsmParser& parser);
AsmOperand parse_fpu_raw_immediate(AsmParser& parser, std::uint32_t hash_start, std::uint32_t hash_end,
                                   DiagnosticSink& sink);
// After an FPU control register's name (consumed): the rest of a list
// such as fpcr/fpsr, as FpuControlList, or the one name as SpecialReg.
AsmOperand parse_fpu_control_list(AsmParser& parser, const AsmToken& first_name, std::uint8_t first_bit);

// Dn/Rn, An, R8-R15, SP or an alias: the register's index 0-15 in a list.
std::optional<std::uint8_t> list_register_index(const AsmParser& parser, const AsmToken& token);

}  // namespace vq::assembler
