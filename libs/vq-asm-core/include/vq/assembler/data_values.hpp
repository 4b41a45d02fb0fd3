// Data values as the DC family and the plain data words of the encoders
// put them into the current section: one value at a time, the same number
// of bytes whatever the value turned out to be, a relocation where the
// linker or the program loader must finish the field, and the longs that
// the shadow values show to be addresses inside the program image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/expr_eval.hpp"

namespace vq::assembler {

// The size codes of the data directives.
namespace data_size {
inline constexpr std::uint8_t kByte = 0;
inline constexpr std::uint8_t kWord = 1;
inline constexpr std::uint8_t kLong = 2;
inline constexpr std::uint8_t kSingle = 3;
inline constexpr std::uint8_t kDouble = 4;
inline constexpr std::uint8_t kExtended = 5;
inline constexpr std::uint8_t kPacked = 6;
}  // namespace data_size

// A shadow value exceeds the plain value of an image address by this much.
inline constexpr std::int64_t kShadowDelta = 0x12345678;

// `pc_relocs`: references into the current section get a relocation too;
// `alcyon`: the dialect notes the offset of every constant long.
void emit_data_value(Assembler& a, std::uint8_t size, const ExprNode& expression, const EvalContext& context,
                     DiagnosticSink& sink, std::string_view file, bool pc_relocs, bool alcyon);

// Single, double, extended or packed; other size codes emit nothing.
void emit_float_data(Assembler& a, std::uint8_t size, double value);

// A double in the 96-bit extended format, converted exactly, and in the
// packed-decimal format with seventeen significant digits correctly rounded
// (zero of either sign: twelve zero bytes). One conversion for data and
// floating-point immediates alike.
std::array<std::uint8_t, 12> double_to_extended_bytes(double value);
// Rounded to nearest; beyond the single range an infinity.
std::uint32_t double_to_single_bits(double value);
std::array<std::uint8_t, 12> double_to_packed_bytes(double value);

// The bytes a floating-point size takes; 0 for the integer sizes.
std::uint32_t float_data_size(std::uint8_t size);

// The first global name, operands before the right side; empty when none.
std::string first_symbol_name(const ExprNode& expression);

// The image-relative long of a final pass with shadow values: true when it
// emitted the long (and recorded it in the image relocations).
bool emit_image_relative_long(Assembler& a, const ExprNode& expression, const EvalContext& context);

bool refers_to_shadow_symbol(const AsmSymbolTable& table, const ExprNode& expression);

// The plain value of the expression over literals, absolute symbols not
// excluded, negation and + - * /; none on anything else or an overflow.
std::pair<bool, std::int64_t> eval_shadow_expr(const AsmSymbolTable& table, const ExprNode& expression);

// A floating value as a 64-bit integer: toward zero, NaN 0, both ends
// saturated.
std::int64_t float_to_int64(double value);

}  // namespace vq::assembler
