// Instructions without an effective address: the operandless ones, VSYNC,
// TRAP, STOP and the line-A and line-F words. Only the bits each word has
// room for are taken from a value; no range is tested.
#include "m68000_forms.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler::m68000 {

namespace {

using Cat = DiagnosticCategory;
using OK = OperandKind;
using vq::m68k::OperandShape;

constexpr std::array<std::string_view, 7> kOperandless{"NOP", "RTS", "RTR", "RTE", "RESET", "TRAPV", "ILLEGAL"};

// The line-A and line-F words are no instruction of the table: the
// processor takes an exception on each.
constexpr std::uint16_t kLineA = 0xA000;
constexpr std::uint16_t kLineF = 0xF000;

std::optional<std::int64_t> constant_of(const AsmOperand& o, const EvalContext& c) {
  if (!o.expr) return std::nullopt;
  const ExprValue v = eval_expr(c, *o.expr);
  if (!v.is(ExprValue::Kind::Int)) return std::nullopt;
  return v.value;
}

}  // namespace

bool is_implicit(std::string_view m) {
  return m == "VSYNC" || std::find(kOperandless.begin(), kOperandless.end(), m) != kOperandless.end();
}

void encode_implicit(std::string_view m, Assembler& a) {
  if (m == "VSYNC") {
    // XBIOS 37, wait for the vertical blank: MOVE.W #37,-(SP), TRAP #14,
    // ADDQ.L #2,SP.
    for (const std::uint16_t w : {std::uint16_t{0x3F3C}, std::uint16_t{0x0025}, std::uint16_t{0x4E4E},
                                  std::uint16_t{0x548F}}) {
      emit_word(a, w);
    }
    return;
  }
  emit_word(a, row_word(m));
}

void encode_trap_or_line(const AsmStatement& s, std::string_view m, Assembler& a, EvalContext& c,
                         DiagnosticSink& sink, std::string_view file) {
  const AsmOperand& o = payload(s).operands.front();
  if (m == "TRAP" || m == "STOP") {
    const bool trap = m == "TRAP";
    const std::uint16_t base = row_word(m, trap ? OperandShape::Vector4 : OperandShape::ImmWord);
    std::optional<std::int64_t> v;
    if (o.kind == OK::Immediate) {
      v = constant_of(o, c);
    } else {
      push_asm_diagnostic(sink, Cat::EqurUnresolved, file, o.start, o.end, "expected immediate #n");
    }
    if (trap) {
      // The vector has four bits: a larger number is a mistake the final
      // pass reports, with the same word.
      if (v && (*v < 0 || *v > 15) && c.final_pass) {
        push_asm_error_owned(sink, Cat::ImmediateRange, file, o.start, o.end,
                             fmt::format("TRAP vector {} out of range (0..15)", *v));
      }
      emit_word(a, static_cast<std::uint16_t>(base | (v ? static_cast<std::uint64_t>(*v) & 15 : 0)));
      return;
    }
    emit_word(a, base);
    emit_word(a, v ? static_cast<std::uint16_t>(static_cast<std::uint64_t>(*v)) : 0);
    return;
  }
  const bool line_a = m == "LINE_A" || m == "LINEA" || m == "ALINE";
  const std::uint16_t base = line_a ? kLineA : kLineF;
  std::optional<std::int64_t> v;
  if (o.kind == OK::AbsShort || o.kind == OK::Absolute || o.kind == OK::Immediate) {
    v = constant_of(o, c);
  } else {
    push_asm_error(sink, Cat::OperandError, file, o.start, o.end,
                   line_a ? "line_a requires a numeric trap vector" : "line_f requires a numeric trap vector");
  }
  emit_word(a, static_cast<std::uint16_t>(base | (v ? static_cast<std::uint64_t>(*v) & 0x0FFF : 0)));
}

}  // namespace vq::assembler::m68000
