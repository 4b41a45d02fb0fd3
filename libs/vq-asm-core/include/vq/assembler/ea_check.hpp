// The effective-address check every instruction encoder runs on its
// operands: the mode/register field of the operation word, a report when the
// operand position does not take the written mode, and the size choices
// that change the mode itself (absolute long to short or PC-relative, a zero
// displacement dropped, a large displacement promoted to the full format).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vq/assembler/asm_operand.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/m68k/forms.hpp"

namespace vq::assembler {

// The mode bits are those of the instruction-form table: bit 0 Dn to bit 11
// #imm.
using EaModeMask = vq::m68k::EaModes;

struct EaField {
  std::uint8_t mode = 0;
  std::uint8_t reg = 0;
  std::uint8_t bits() const { return static_cast<std::uint8_t>(mode << 3 | reg); }
  friend bool operator==(const EaField&, const EaField&) = default;
};

// The optimisation bits of EvalContext::opt_flags this check reads.
namespace opt_flag {
inline constexpr std::uint32_t kAbsShort = 0x1;
inline constexpr std::uint32_t kZeroDisplacement = 0x8;
inline constexpr std::uint32_t kAbsToPcRelative = 0x10000;
}  // namespace opt_flag

// Never fails: a refused mode is reported at its category's level and the
// written mode's field is still returned, so that every pass lays out the
// same bytes.
EaField check_ea_mode(const AsmOperand& operand, EaModeMask allowed, EvalContext& context, DiagnosticSink& sink,
                      std::string_view file);

// A (d16,An) operand that a 68020-class target writes in the full format:
// a .B or .L hint, or no hint and a constant beyond 16 bits.
bool displacement_promoted(const AsmOperand& operand, const EvalContext& context);

// Frees the slot that holds the operand's source offset; false when none
// does.
bool take_operand_slot(std::array<std::int32_t, 2>& slots, std::uint32_t operand_start);

// Whether the mode check gave this unsized absolute operand the (xxx).W
// form; the mark is taken, so that each operand is asked once.
bool take_absolute_short_choice(EvalContext& context, std::uint32_t operand_start);

// "EA mode '{}' not allowed here" unless the bit is allowed: Dn, An, SP,
// (An), (An)+ and -(An) in illegal-ea, every other mode in ea-mode.
void report_ea_mode_not_allowed(EaModeMask allowed, EaModeMask bit, std::string_view name, DiagnosticSink& sink,
                                std::string_view file, std::uint32_t start, std::uint32_t end);

// A + B of two global names.
bool is_global_sum(const EvalContext& context, const ExprNode& expression);
// An address in the current section within (d16,PC) reach of the
// instruction, where the position and the options allow that form.
bool pc_relative_in_reach(const ExprNode& expression, EaModeMask allowed, const EvalContext& context);

}  // namespace vq::assembler
