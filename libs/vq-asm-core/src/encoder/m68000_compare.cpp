// CMP and the compare instructions it stands for by its operands (CMPA to
// an address register, CMPI of an immediate to memory, CMPM between two
// (An)+), and the CMPA and CMPM mnemonics themselves.
#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using K = ExprValue::Kind;
using OK = OperandKind;
using vq::m68k::OperandShape;
using vq::m68k::SizeRule;
using m68000::payload;
using m68000::row_word;

// One bit per addressing mode, from Dn at bit 0 to the immediate at bit 11. kData drops An (bit
// 1), and kDataAlterable also drops the PC-relative modes and the immediate (bits 9 to 11).
constexpr EaModeMask kAll = 0xFFF;
constexpr EaModeMask kData = 0xFFD;
constexpr EaModeMask kImmediateOnly = 0x800;
constexpr EaModeMask kDataAlterable = 0x1FD;
// With the 68020 the immediate compare also reads PC-relative operands.
constexpr EaModeMask kDataAlterableOrPc = 0x7FD;
// CMPA.L of an immediate that fits a word as CMPA.W, which the processor
// sign-extends to the same long.
constexpr std::uint32_t kWordCmpa = 0x20000;

// Puts the size into bits 6 and 7: byte 0, word 0x40, long 0x80. It holds for sizes 0 to 2 only;
// the no-suffix value 255 must be replaced before.
std::uint16_t size_field(std::uint8_t size) { return static_cast<std::uint16_t>(size << 6); }

bool both_post_increment(const AsmOperand& x, const AsmOperand& y) {
  return x.kind == OK::AddrPostInc && y.kind == OK::AddrPostInc;
}

std::uint16_t cmpm_word(const AsmOperand& x, const AsmOperand& y, std::uint8_t size) {
  return static_cast<std::uint16_t>(row_word("CMPM") | (y.reg & 7) << 9 | size_field(size) | (x.reg & 7));
}

bool fits_word(std::int64_t v) { return v >= -32768 && v <= 32767; }

}  // namespace

// Picks the instruction from the operands, testing for an immediate source first, then an address
// register destination, then a pair of (An)+. What remains is a CMP to a data register.
void encode_cmp(const AsmStatement& s, bool cpu_68020_class, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                DiagnosticSink& sink, std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  const std::uint8_t size = m68000::size_bwl_or_word(s, sink, file);
  const AsmOperand& src = payload(s).operands[0];
  const AsmOperand& dst = payload(s).operands[1];
  const bool to_address = m68000::is_address_register(dst);

  if (src.kind == OK::Immediate) {
    if (to_address) {
      // encode_cmpa reads the suffix from the statement again, so a compare without one is long
      // there, whatever size was worked out above.
      encode_cmpa(s, a, c, symbols, sink, file);
      return;
    }
    if (dst.kind == OK::DataReg) {
      // An immediate against a data register stays a CMP with the immediate as its source mode,
      // not a CMPI: CMP.W #5,D3 is 0xB67C followed by 0x0005.
      const EaField field = check_ea_mode(src, kImmediateOnly, c, sink, file);
      emit_word(a, static_cast<std::uint16_t>(row_word("CMP") | size_field(size) | (dst.reg & 7) << 9 | field.bits()));
      emit_immediate(src, size, a, c, symbols, sink, file);
      return;
    }
    const EaField field = check_ea_mode(dst, cpu_68020_class ? kDataAlterableOrPc : kDataAlterable, c, sink, file);
    emit_word(a, static_cast<std::uint16_t>(m68000::immediate_base("CMPI") | size_field(size) | field.bits()));
    // The immediate data must come before the destination's extension words, which is the order
    // the processor reads them in.
    emit_immediate(src, size, a, c, symbols, sink, file);
    emit_ea_extension(dst, a, symbols, c, sink, file);
    return;
  }
  if (to_address) {
    // CMPA has no byte size, so the statement is refused and nothing is emitted.
    if (size == 0) {
      m68000::report_byte_size_to_address(dst, "CMPA", sink, file);
      return;
    }
    const std::uint8_t n = expect_address_register(dst, &c, sink, file);
    const EaField field = check_ea_mode(src, kAll, c, sink, file);
    const std::uint16_t word = row_word("CMPA", OperandShape::Ea, size == 2 ? SizeRule::Long : SizeRule::Word);
    emit_word(a, static_cast<std::uint16_t>(word | n << 9 | field.bits()));
    emit_ea_extension(src, a, symbols, c, sink, file);
    return;
  }
  // This has to be tested before the destination is required to be a data register, which (An)+ is
  // not.
  if (both_post_increment(src, dst)) {
    emit_word(a, cmpm_word(src, dst, size));
    return;
  }
  const std::uint8_t n = expect_data_register(dst, &c, sink, file);
  // A byte cannot be read from an address register, so the byte size drops An from the allowed
  // sources.
  const EaField field = check_ea_mode(src, size == 0 ? kData : kAll, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(row_word("CMP") | size_field(size) | n << 9 | field.bits()));
  emit_ea_extension(src, a, symbols, c, sink, file);
}

void encode_cmpa(const AsmStatement& s, Assembler& a, EvalContext& c, AsmSymbolTable& symbols, DiagnosticSink& sink,
                 std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  const AsmOperand& src = payload(s).operands[0];
  const AsmOperand& dst = payload(s).operands[1];
  const std::uint8_t n = expect_address_register(dst, &c, sink, file);
  // No suffix means long for CMPA, which compares the whole address register.
  const std::uint8_t size = payload(s).size == 255 ? 2 : payload(s).size;
  if (size == 0 && m68000::is_address_register(dst)) {
    m68000::report_byte_size_to_address(dst, "CMPA", sink, file);
    return;
  }
  bool long_form = size == 2;
  if (long_form && (c.opt_flags & kWordCmpa) != 0 && src.kind == OK::Immediate && src.expr) {
    const ExprValue v = eval_expr(c, *src.expr);
    // The word form saves two bytes of immediate. -1 qualifies, as 0xFFFF is extended to
    // 0xFFFFFFFF; 32768 does not, because 0x8000 would be extended to 0xFFFF8000.
    if (v.is(K::Int) && fits_word(v.value)) long_form = false;
  }
  const std::uint16_t word = row_word("CMPA", OperandShape::Ea, long_form ? SizeRule::Long : SizeRule::Word);
  const EaField field = check_ea_mode(src, kAll, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(word | n << 9 | field.bits()));
  // The source is written at the size of the form chosen, not of the suffix, so that a shortened
  // compare gets one word of data and not two.
  m68000::emit_source(src, long_form ? 2 : 1, a, c, symbols, sink, file);
}

void encode_cmpm(const AsmStatement& s, Assembler& a, DiagnosticSink& sink, std::string_view file) {
  if (!m68000::has_two_operands(s, sink, file)) return;
  // The size is checked before the operands, so that a wrong size is
  // reported even when the operands are refused next.
  const std::uint8_t size = m68000::size_bwl_or_word(s, sink, file);
  const AsmOperand& src = payload(s).operands[0];
  const AsmOperand& dst = payload(s).operands[1];
  if (!both_post_increment(src, dst)) {
    push_asm_error(sink, Cat::OperandError, file, s.start, s.end, "CMPM requires (An)+,(An)+");
    return;
  }
  emit_word(a, cmpm_word(src, dst, size));
}

}  // namespace vq::assembler
