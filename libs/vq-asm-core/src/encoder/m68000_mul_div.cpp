// The 16-bit multiply and divide instructions MULU, MULS, DIVU and DIVS:
// a data register destination and any data operand as the source. The
// size suffix is not read; the 32-bit forms are the 68020 encoder's.
#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

void encode_mul_div(const AsmStatement& s, std::uint16_t base, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                    DiagnosticSink& sink, std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  const AsmOperand& src = m68000::payload(s).operands[0];
  const std::uint8_t n = expect_data_register(m68000::payload(s).operands[1], &c, sink, file);
  const EaField field = check_ea_mode(src, 0xFFD, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(base | n << 9 | field.bits()));
  // The source operand is a word: an immediate's data is one word.
  m68000::emit_source(src, 1, a, c, symbols, sink, file);
}

}  // namespace vq::assembler
