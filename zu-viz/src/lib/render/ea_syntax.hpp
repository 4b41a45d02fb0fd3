// The text of 680x0 addressing modes in a listing: register indirect,
// postincrement, predecrement, displacement, brief and full-format indexed
// forms with memory indirection, PC-relative and absolute forms, and the
// number forms of displacements and FPU immediates. The full-format writer
// reads the extension words from the instruction bytes itself and refuses
// every encoding an assembler would not reproduce byte for byte; the caller
// then writes the instruction as data words.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "render/operand_values.hpp"
#include "vq/m68k/model.hpp"

namespace vq::m68k {
struct FpuImmediate;
}

namespace zuviz {

// Everything an indexed operand's text depends on. `values.lowest_target`
// is the section base: a relocated full-format field holds an offset from
// it, which is added before the name look-up.
struct EaContext {
  const vq::m68k::DecodedInstruction& insn;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  ValueContext values;
  bool sp_for_a7 = false;
  // The assembler picks the displacement form from the value where the
  // operand leaves it free (GNU as): a full-format operand whose index is
  // suppressed then names the suppressed index, ZD0, which only the full
  // format can hold.
  bool name_suppressed_index = false;
};

// The effective address at `extension_offset` (bytes into the instruction)
// of an indexed or PC-indexed operand. False: the instruction must be
// written as data words. True with `text` set: use that text. True without
// text: the caller's brief indexed form applies.
bool format_effective_address(const EaContext& ctx, std::optional<std::string>& text,
                              std::uint32_t extension_offset, const vq::m68k::Operand& operand);

// "D3.W*4", "a0.l"; none for a suppressed index. The full format writes
// address register 7 as "A7" even when "SP" is asked for.
std::optional<std::string> format_index_register(const vq::m68k::IndexReg& index, bool lower_case);

// Base displacements of the full format: "$0010", "-$0010", "-$8000"; and
// "$00012345", "-$00000080".
std::string format_word_displacement(std::int32_t value);
std::string format_long_displacement(std::int32_t value);

std::string address_register_name(bool sp_for_a7, bool lower_case, std::uint8_t reg);
// The name `address_register_name` gives, appended without a string of its
// own: register operands are written on nearly every line.
void append_address_register(std::string& out, bool sp_for_a7, bool lower_case, std::uint8_t reg);
// The digits of `value` in hex, without leading zeros, at `at` (room for 8);
// answers the end.
char* put_bare_hex(char* at, std::uint32_t value, bool lower_case);
std::string data_register_name(bool lower_case, std::uint8_t reg);
std::string fp_register_name(bool lower_case, std::uint8_t reg);

// A PACK/UNPK operand: "D1", "-(A2)", "-(SP)"; empty for anything else.
std::string format_pack_operand(bool lower_case, bool sp_for_a7, const vq::m68k::Operand& operand);

// "({}).W" with parentheses, "{}.W" without; ".w" in lower-case listings.
void with_abs_short_suffix(std::string& out, bool lower_case, bool parenthesised,
                           std::string_view text);
void with_abs_long_suffix(std::string& out, bool lower_case, bool parenthesised,
                          std::string_view text);
// As `with_abs_short_suffix`, lowering the text's A-Z first in lower-case
// listings.
void with_abs_short_suffix_lowered(std::string& out, bool lower_case, bool parenthesised,
                                   std::string_view text);

// "$" and the address without leading zeros, digits in the listing's case.
void write_absolute_address(std::string& out, std::uint32_t address, bool lower_case);

// "D0-D3/D5" from register numbers in ascending order; false (nothing
// written) for an empty list.
bool format_register_ranges(std::string& out, std::span<const std::uint8_t> registers,
                            std::string_view prefix);

// The 64-bit value of a single or double immediate; none for other formats.
std::optional<double> fpu_immediate_as_float(const vq::m68k::FpuImmediate& immediate);

// How a floating-point immediate is written as its bits: "#{$3F800000}", or
// one hexadecimal number of the operand's width, "#$3F800000", which is how
// GNU as takes a bit pattern (it reads the braced form as a syntax error).
enum class FpuRawForm : std::uint8_t { Braced, BitPattern };

// "#1.5", "#1.0" (a whole number keeps its point: "#1" is the integer 1 to
// an assembler), or with `raw` (or for values that have no decimal form:
// infinities, NaNs, extended and packed values) the hexadecimal forms
// "#$12", "#{$3F800000}" in `raw_form`.
void format_fpu_immediate(std::string& out, const vq::m68k::FpuImmediate& immediate, bool raw,
                          FpuRawForm raw_form = FpuRawForm::Braced);

// The digits of a number, as "{:X}" (or "{:x}") and "{}" write them, without
// a format string: operands are written for every line of a listing.
void append_bare_hex(std::string& out, std::uint32_t value, bool lower_case = false);
void append_decimal(std::string& out, std::int64_t value);

// -9 to 9 in decimal, other values "$1A" / "-$80".
void write_asm_int(std::string& out, std::int32_t value);

// "*-6" below the instruction, "*+10" at or above it.
void format_relative_offset(std::string& out, std::uint32_t target, std::uint32_t insn_address);

// "*+10(PC,D0.W*2)".
void format_pc_index_operand(std::string& out, const vq::m68k::PcIdx& operand,
                             std::uint32_t insn_address, bool lower_case, bool sp_for_a7);

// Register indirect, postincrement, predecrement, displacement (with
// `displacement_name` in place of the number when the caller has one) and
// brief indexed operands. False (nothing written) for other operand kinds.
bool format_register_memory_operand(std::string& out, const vq::m68k::Operand& operand,
                                    bool lower_case, bool sp_for_a7,
                                    std::optional<std::string_view> displacement_name = {});

}  // namespace zuviz
