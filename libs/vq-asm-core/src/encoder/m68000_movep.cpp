// MOVEP: a data register to or from alternate bytes of memory at (d16,An).
// It is always two words, the operation word and the displacement.
#include "m68000_forms.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using OK = OperandKind;
using vq::m68k::OperandShape;
using vq::m68k::SizeRule;
using m68000::payload;
using m68000::row_word;

// The defaults are what a refused operand reads as, so both words are still emitted after the
// error.
struct MemoryOperand {
  std::uint8_t reg = 0;
  std::uint16_t displacement = 0;
};

// (An) or (d16,An); any other operand is an error and reads as 0(A0).
MemoryOperand memory_operand(const AsmOperand& o, const EvalContext& c, DiagnosticSink& sink,
                             std::string_view file) {
  // MOVEP has no form without a displacement, so a plain (An) is encoded with 0.
  if (o.kind == OK::AddrInd) return {static_cast<std::uint8_t>(o.reg & 7), 0};
  if (o.kind == OK::AddrDisp) {
    MemoryOperand m{static_cast<std::uint8_t>(o.reg & 7), 0};
    if (o.expr) {
      const ExprValue v = eval_expr(c, *o.expr);
      // A value that is not a plain integer leaves the displacement at 0 without a message. A
      // negative one keeps its low 16 bits: -2 is stored as 0xFFFE.
      if (v.is(ExprValue::Kind::Int)) m.displacement = static_cast<std::uint16_t>(v.value);
    }
    return m;
  }
  push_asm_error(sink, DiagnosticCategory::OperandError, file, o.start, o.end, "expected (d16,An)");
  return {};
}

}  // namespace

void encode_movep(const AsmStatement& s, Assembler& a, EvalContext& c, DiagnosticSink& sink, std::string_view file) {
  const auto& insn = payload(s);
  if (insn.operands.size() < 2) {
    push_diagnostic(sink, diag_error(DiagnosticCategory::OperandError, file, s.start, s.end,
                                     "instruction requires 2 operands"));
    return;
  }
  // Any size but long, a missing suffix included, is taken as a word.
  const SizeRule size = insn.size == 2 ? SizeRule::Long : SizeRule::Word;
  const AsmOperand& first = insn.operands[0];
  const AsmOperand& second = insn.operands[1];
  // The first operand alone decides the direction; if it is no data register it must be the memory
  // side, and the second must then be the register.
  const bool to_memory = first.kind == OK::DataReg;
  std::uint8_t n = 0;
  MemoryOperand m;
  std::uint16_t base = 0;
  if (to_memory) {
    n = static_cast<std::uint8_t>(first.reg & 7);
    m = memory_operand(second, c, sink, file);
    base = row_word("MOVEP", OperandShape::Dn9, size);
  } else {
    m = memory_operand(first, c, sink, file);
    n = expect_data_register(second, &c, sink, file);
    base = row_word("MOVEP", OperandShape::AnDisp0, size);
  }
  // MOVEP.W (4,A2),D1 is 0x0108 with 1 << 9 and 2 added, 0x030A, followed by the word 0x0004.
  emit_word(a, static_cast<std::uint16_t>(base | n << 9 | m.reg));
  emit_word(a, m.displacement);
}

}  // namespace vq::assembler
