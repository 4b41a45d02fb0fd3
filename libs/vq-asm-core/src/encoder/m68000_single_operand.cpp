// The single-operand data instructions (NEGX, NEG, NOT, CLR, TST, TAS,
// NBCD, Scc, SWAP, EXT) and EXG and CHK: a base word from the form table,
// the size field and the operand's mode field, then its extension words.
#include <fmt/format.h>

#include "m68000_forms.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/section.hpp"

namespace vq::assembler::m68000 {

namespace {

using Cat = DiagnosticCategory;
using OK = OperandKind;
using vq::m68k::OperandShape;
using vq::m68k::SizeRule;

// Bit 1 stands for address register direct and is clear in both masks, so an An operand never
// passes them and needs a path of its own. This mask ends at bit 8, the absolute long mode; kData
// adds bits 9 to 11, the two PC-relative modes and the immediate.
constexpr EaModeMask kDataAlterable = 0x1FD;
constexpr EaModeMask kData = 0xFFD;


std::string_view cpu_name(std::uint8_t cpu) {
  static constexpr std::array<std::string_view, 7> kNames{"68000", "68010", "68020", "68030",
                                                          "68040", "68060", "ColdFire"};
  // An index past the table reads as the first name, so a message can be built for any value of
  // options.cpu.
  return cpu < kNames.size() ? kNames[cpu] : kNames[0];
}


// The word with the operand's field, then its extension words (or, for an
// immediate, its data at `size`).
void emit_with_operand(std::uint16_t word, const AsmOperand& o, EaModeMask mask, std::uint8_t size, Assembler& a,
                       EvalContext& c, AsmSymbolTable& symbols, DiagnosticSink& sink, std::string_view file) {
  // The mode field is part of the operation word, so the operand is checked before the word goes
  // out, and its extension words must follow directly after. The size is not merged in here:
  // callers put their size bits into `word` beforehand.
  const EaField field = check_ea_mode(o, mask, c, sink, file);
  emit_word(a, static_cast<std::uint16_t>(word | field.bits()));
  emit_source(o, size, a, c, symbols, sink, file);
}

// Writes CLR An as SUBA An,An, since CLR itself has no address-register mode. A byte size is
// refused and writes nothing; the other sizes write one word.
void encode_clr_address(const AsmStatement& s, const AsmOperand& o, Assembler& a, const AsmOptions& options,
                        const DialectEncodingRules& rules, DiagnosticSink& sink, std::string_view file) {
  const std::uint8_t size = payload(s).size;
  if (size == 0) {
    push_asm_error(sink, Cat::OperandError, file, s.start, s.end, "cannot use '.b' with an address register");
    return;
  }
  const std::uint8_t n = address_number(o);
  bool long_form = size == 2;
  // Size 255 is an instruction written without a size and takes the word form without a report.
  // Any other unexpected code is reported here but still goes out as the word form.
  if (size != 1 && size != 2 && size != 255) {
    push_asm_diagnostic(sink, Cat::NonstandardSize, file, s.start, s.end, "instruction requires .B, .W, or .L size");
    long_form = false;
  }
  // SUBA An,An clears the register: the rows of SUBA give the word.
  const std::uint16_t base = row_word("SUBA", OperandShape::Ea, long_form ? SizeRule::Long : SizeRule::Word);
  // The register stands twice in the word: in bits 11-9 as destination and in the low six bits as
  // source, where 1 << 3 selects address register direct. For A3 the fields add 0x0600 | 0x0008 |
  // 0x0003 = 0x060B to the base.
  emit_word(a, static_cast<std::uint16_t>(base | n << 9 | 1u << 3 | n));
  // The dialect rule silences the report alone; the word above is the same either way.
  if (!rules.quiet_clr_address_register) {
    push_asm_diagnostic_owned(sink, Cat::CpuAvailability, file, s.start, s.end,
                              fmt::format("CLR An is not valid on {} (synthesized as {} An,An)",
                                          cpu_name(options.cpu), long_form ? "SUBA.L" : "SUBA.W"));
  }
}

void encode_tst(const AsmStatement& s, const AsmOperand& o, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                const AsmOptions& options, DiagnosticSink& sink, std::string_view file) {
  const std::uint8_t size = size_bwl_or_word(s, sink, file);
  const std::uint16_t base = row_word("TST");
  // CPU numbers 2 to 5 are the 68020 to the 68060, the same numbering as in cpu_name. They accept
  // TST An and, through kData, PC-relative and immediate operands; the other numbers get the
  // narrower mask.
  const bool cpu_68020_class = options.cpu >= 2 && options.cpu <= 5;
  if (is_address_register(o)) {
    if (size == 0) {
      push_asm_diagnostic(sink, Cat::CpuAvailability, file, s.start, s.end,
                          "TST.B An is not encodable on any 680x0: the address-register form is word/long only "
                          "(write TST.W An or TST.L An)");
    } else if (!cpu_68020_class) {
      push_asm_diagnostic(sink, Cat::CpuAvailability, file, s.start, s.end,
                          "TST An is not valid on 68000 (use TST on a Dn after MOVEA, or compare against 0)");
    }
    // The word is written even after a report above. TST.L A2 adds 2 << 6 | 8 | 2 = 0x8A to the
    // base, the 8 being address register direct.
    emit_word(a, static_cast<std::uint16_t>(base | size << 6 | 8 | address_number(o)));
    return;
  }
  emit_with_operand(static_cast<std::uint16_t>(base | size << 6), o, cpu_68020_class ? kData : kDataAlterable, size,
                    a, c, symbols, sink, file);
}

}  // namespace

// Picks the encoding by the upper-case mnemonic; NEGX, NEG, NOT and what remains of CLR fall
// through to the common tail. The operand list must not be empty, because its front is read before
// any check.
void encode_single_operand(const AsmStatement& s, std::string_view m, Assembler& a, EvalContext& c,
                           AsmSymbolTable& symbols, const AsmOptions& options, const DialectEncodingRules& rules,
                           DiagnosticSink& sink, std::string_view file) {
  const AsmOperand& o = payload(s).operands.front();
  if (m == "TST") {
    encode_tst(s, o, a, c, symbols, options, sink, file);
    return;
  }
  if (m == "TAS" || m == "NBCD") {
    // TAS and NBCD exist for bytes alone, so the table word already is complete except for the
    // operand field, and size 0 (byte) is passed on.
    emit_with_operand(row_word(m), o, kDataAlterable, 0, a, c, symbols, sink, file);
    return;
  }
  if (m == "SWAP") {
    emit_word(a, static_cast<std::uint16_t>(row_word("SWAP") | expect_data_register(o, &c, sink, file)));
    return;
  }
  if (m == "EXT") {
    const std::uint8_t size = payload(s).size;
    const std::uint8_t n = expect_data_register(o, &c, sink, file);
    // An unsuitable size is reported, yet the word form is still written. An instruction without a
    // size (255) means EXT.W.
    if (size != 1 && size != 2 && size != 255) {
      push_asm_error(sink, Cat::NonstandardSize, file, s.start, s.end, "EXT needs .W or .L");
    }
    emit_word(a, static_cast<std::uint16_t>(row_word("EXT", OperandShape::Dn0, size == 2 ? SizeRule::Long : SizeRule::Word) | n));
    return;
  }
  // NEGX, NEG, NOT, CLR.
  if (m == "CLR") {
    // The exchange is limited to .L because MOVEQ writes all 32 bits, while CLR.B and CLR.W leave
    // the upper part of the register as it was. It also needs bit 0x80 in the optimization flags.
    if (payload(s).size == 2 && o.kind == OK::DataReg && (c.opt_flags & 0x80) != 0) {
      // MOVEQ #0,Dn: shorter and faster, the same register contents.
      emit_word(a, static_cast<std::uint16_t>(row_word("MOVEQ") | (o.reg & 7) << 9));
      return;
    }
    // This must come before the common tail, whose mask refuses an address register.
    if (is_address_register(o)) {
      encode_clr_address(s, o, a, options, rules, sink, file);
      return;
    }
  }
  const std::uint8_t size = size_bwl_or_word(s, sink, file);
  // The size code goes straight into bits 7-6: byte 0x00, word 0x40, long 0x80.
  emit_with_operand(static_cast<std::uint16_t>(row_word(m) | size << 6), o, kDataAlterable, size, a, c, symbols, sink,
                    file);
}

void encode_set(const AsmStatement& s, std::string_view m, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                DiagnosticSink& sink, std::string_view file) {
  const auto& insn = payload(s);
  if (insn.operands.empty()) {
    push_asm_error(sink, Cat::OperandError, file, s.start, s.end, "Scc requires a destination operand");
    return;
  }
  // Drops the leading S, then turns the letters into a condition number and back into a name. Two
  // spellings with the same number therefore reach the same table row.
  const std::string_view letters = m.substr(1);
  const std::optional<unsigned> condition = vq::m68k::condition_named(letters);
  const std::string name = fmt::format("S{}", vq::m68k::condition_name(condition.value_or(0)));
  emit_with_operand(row_word(name), insn.operands.front(), kDataAlterable, 0, a, c, symbols, sink, file);
}

// Both operands are read without a count check, so the caller must have made sure there are two.
void encode_exg_chk(const AsmStatement& s, std::string_view m, Assembler& a, EvalContext& c, AsmSymbolTable& symbols,
                    DiagnosticSink& sink, std::string_view file) {
  const auto& insn = payload(s);
  const AsmOperand& first = insn.operands[0];
  const AsmOperand& second = insn.operands[1];
  if (m == "CHK") {
    const std::uint8_t n = expect_data_register(second, &c, sink, file);
    const bool long_form = insn.size == 2;
    // The 68020's CHK.L differs from CHK.W in bit 7 alone; the table holds the
    // word form.
    const std::uint16_t word = row_word("CHK", OperandShape::Ea, SizeRule::Word);
    // Clearing 0x80 turns the CHK.W word 0x4180 into 0x4100 for CHK.L. The size passed below keeps
    // an immediate bound at the matching width.
    const std::uint16_t base = long_form ? static_cast<std::uint16_t>(word & ~0x80u) : word;
    emit_with_operand(static_cast<std::uint16_t>(base | n << 9), first, kData, long_form ? 2 : 1, a, c, symbols, sink,
                      file);
    return;
  }
  const ExgRegister x = classify_exg_register(first, c);
  const ExgRegister y = classify_exg_register(second, c);
  if (x.cls == ExgClass::None || y.cls == ExgClass::None) {
    push_asm_error(sink, Cat::OperandError, file, s.start, s.end, "EXG requires two data or address registers");
    return;
  }
  // Two registers of one class keep their written order: EXG D1,D2 adds 1 << 9 | 2 = 0x0202 to the
  // base.
  if (x.cls == y.cls) {
    const bool data = x.cls == ExgClass::Data;
    const std::uint16_t base =
        data ? row_word("EXG", OperandShape::Dn9, SizeRule::None, OperandShape::Dn0)
             : row_word("EXG", OperandShape::An9, SizeRule::None, OperandShape::An0);
    emit_word(a, static_cast<std::uint16_t>(base | x.number << 9 | y.number));
    return;
  }
  // The data register goes into bits 11-9 whichever order it was written in.
  const ExgRegister& d = x.cls == ExgClass::Data ? x : y;
  const ExgRegister& an = x.cls == ExgClass::Data ? y : x;
  const std::uint16_t base = row_word("EXG", OperandShape::Dn9, SizeRule::None, OperandShape::An0);
  // EXG A1,D2 and EXG D2,A1 both add 2 << 9 | 1 = 0x0401 to the base.
  emit_word(a, static_cast<std::uint16_t>(base | d.number << 9 | an.number));
}

}  // namespace vq::assembler::m68000
