// The shifts and rotates ASL, ASR, LSL, LSR, ROXL, ROXR, ROL and ROR in
// their three forms: a count of 1 to 8 in the instruction, a count in a
// data register, and the memory form that shifts one word by one bit.
#include <fmt/format.h>

#include <array>
#include <string>

#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;
using OK = OperandKind;
using vq::m68k::OperandShape;
using m68000::payload;
using m68000::row_word;

constexpr EaModeMask kMemoryAlterable = 0x1FC;

// The operand kinds a shift takes as the word in memory it shifts.
bool is_memory_operand(const AsmOperand& o) {
  switch (o.kind) {
    case OK::AddrInd:
    case OK::AddrPostInc:
    case OK::AddrPreDec:
    case OK::AddrDisp:
    case OK::AddrIndex:
    case OK::AbsShort:
    case OK::Absolute: return true;
    default: return false;
  }
}

// The one-bit shift of a word in memory.
void emit_memory_form(std::string_view name, const AsmOperand& o, Assembler& a, EvalContext& c,
                      AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  const EaField field = check_ea_mode(o, kMemoryAlterable, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(row_word(name, OperandShape::One) | field.bits()));
  emit_ea_extension(o, a, symbols, c, sink, file);
}

// The memory form moves one bit whatever count is written: any other count
// would shift by another amount than the one written, so the final pass
// refuses it (the bytes stay those of the one-bit shift).
void check_memory_count(const AsmStatement& s, const AsmOperand& count, const EvalContext& c, DiagnosticSink& sink,
                        std::string_view file) {
  if (!c.final_pass) return;
  if (count.kind == OK::Immediate && count.expr) {
    const ExprValue v = eval_expr(c, *count.expr);
    if (v.is(K::Int) && v.value == 1) return;
    if (v.is(K::Int)) {
      push_asm_error_owned(sink, Cat::ImmediateRange, file, s.start, s.end,
                           fmt::format("shift/rotate count {} has no memory form — a word in memory is shifted by "
                                       "one bit; write #1 or leave the count out",
                                       v.value));
      return;
    }
  }
  push_asm_error(sink, Cat::ImmediateRange, file, s.start, s.end,
                 "a word in memory is shifted by one bit — the count must be #1 or left out");
}

}  // namespace

void encode_shift(const AsmStatement& s, std::uint8_t type, bool left, Assembler& a, EvalContext& c,
                  AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  if (!require_operand_count(s, 1, sink, file)) return;
  static constexpr std::array<std::string_view, 4> kStems{"AS", "LS", "ROX", "RO"};
  const std::string name = fmt::format("{}{}", kStems[type & 3], left ? 'L' : 'R');
  const auto& insn = payload(s);
  const AsmOperand& first = insn.operands[0];

  if (insn.operands.size() == 1) {
    if (first.kind != OK::DataReg) {
      emit_memory_form(name, first, a, c, symbols, sink, file);
      return;
    }
    const std::uint8_t size = m68000::size_bwl_or_word(s, sink, file);
    emit_word(a, static_cast<std::uint16_t>(row_word(name, OperandShape::Quick9) | 1u << 9 | size << 6 | (first.reg & 7)));
    return;
  }
  const AsmOperand& count = first;
  const AsmOperand& dst = insn.operands[1];
  if (is_memory_operand(dst)) {
    check_memory_count(s, count, c, sink, file);
    emit_memory_form(name, dst, a, c, symbols, sink, file);
    return;
  }
  const std::uint8_t size = m68000::size_bwl_or_word(s, sink, file);
  const std::uint8_t n = expect_data_register_plain(dst, sink, file);
  if (count.kind != OK::Immediate) {
    const std::uint8_t m = expect_data_register(count, &c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(row_word(name, OperandShape::Dn9) | m << 9 | size << 6 | n));
    return;
  }
  const std::uint16_t quick = static_cast<std::uint16_t>(row_word(name, OperandShape::Quick9) | size << 6 | n);
  const ExprValue v = count.expr ? eval_expr(c, *count.expr) : ExprValue::pending();
  if (v.is(K::Int)) {
    if (v.value < 1 || v.value > 8) {
      push_asm_error_owned(sink, Cat::ImmediateRange, file, s.start, s.end,
                           fmt::format("shift/rotate count {} has no immediate encoding — the count field holds "
                                       "1..8; load {} into a data register and use the register-count form",
                                       v.value, v.value));
      return;
    }
    emit_word(a, static_cast<std::uint16_t>(quick | (v.value & 7) << 9));
    return;
  }
  // A count not known yet holds the place of the one-bit word; one still
  // not known in the final pass has no encoding.
  if (c.final_pass) {
    push_asm_error(sink, Cat::ImmediateRange, file, s.start, s.end,
                   "shift/rotate count must be a constant from 1 to 8 — the count field holds 1..8");
  }
  emit_word(a, static_cast<std::uint16_t>(quick | 1u << 9));
}

}  // namespace vq::assembler
