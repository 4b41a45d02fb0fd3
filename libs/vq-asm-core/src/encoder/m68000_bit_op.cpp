// BTST, BCHG, BCLR and BSET: the static form with the bit number in an
// extension word and the dynamic form with it in a data register. The
// operand alone decides whether a long (data register) or a byte (memory)
// is tested, so the size suffix is not read.
#include <array>

#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using OK = OperandKind;
using vq::m68k::OperandShape;
using m68000::payload;
using m68000::row_word;

// BTST reads every data mode, PC-relative and immediate included; the
// others write their operand.
constexpr EaModeMask kTested = 0xFFD;
constexpr EaModeMask kChanged = 0x1FD;

}  // namespace

void encode_bit_op(const AsmStatement& s, std::uint8_t operation, Assembler& a, EvalContext& c,
                   AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  static constexpr std::array<std::string_view, 4> kNames{"BTST", "BCHG", "BCLR", "BSET"};
  const std::string_view name = kNames[operation & 3];
  const EaModeMask mask = operation == 0 ? kTested : kChanged;
  const AsmOperand& bit = payload(s).operands[0];
  const AsmOperand& dst = payload(s).operands[1];
  if (bit.kind == OK::Immediate) {
    const EaField field = check_ea_mode(dst, mask, c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(row_word(name, OperandShape::ImmByte) | field.bits()));
    // The low byte of the bit number, with no range test: the processor
    // takes it modulo 8 or 32 itself.
    emit_word(a, static_cast<std::uint16_t>(expect_immediate(bit, c, sink, file) & 0xFF));
    // An immediate operand's data is its byte in one word, as the processor
    // reads it; any other operand's extension words.
    m68000::emit_source(dst, 0, a, c, symbols, sink, file);
    return;
  }
  const std::uint8_t n = expect_data_register(bit, &c, sink, file);
  const EaField field = check_ea_mode(dst, mask, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(row_word(name, OperandShape::Dn9) | n << 9 | field.bits()));
  m68000::emit_source(dst, 0, a, c, symbols, sink, file);
}

}  // namespace vq::assembler
