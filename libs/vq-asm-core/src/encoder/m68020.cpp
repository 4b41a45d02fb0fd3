/*
 * Encodes the 68020 additions and the 68030 MMU instructions as an operation word, mostly followed
 * by an extension word and the operand's own words. encode_pmmu_instruction tries the MMU
 * mnemonics for CPU 3 and hands the rest to encode_68020_instruction, which tries TRAPcc, then the
 * 68020 table, and finally passes on to encode_system_instruction. Both pack their arguments into
 * one Statement, through which the encoders check operands, find the form row, report and write.
 * An encoder looks up its row before its first word, so a failed lookup leaves no bytes from it.
 */
#include "vq/assembler/m68020.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "encoder/form_rows.hpp"
#include "vq/assembler/conditions.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/keywords.hpp"
#include "vq/assembler/section.hpp"
#include "vq/base/ascii.hpp"

namespace vq::assembler {

namespace {

using OK = OperandKind;
using m68k::InstructionForm;
using m68k::NamedForm;
using m68k::OperandShape;
using m68k::SizeRule;

// The effective-address sets of these instructions, as the form table's
// mode bits.
constexpr EaModeMask kData = m68k::ea::kData;
constexpr EaModeMask kMemoryAlterable = m68k::ea::kMemoryAlterable;
constexpr EaModeMask kControl = m68k::ea::kControl;
// Bits 0, 2 and 5 to 8: Dn, (An), the displacement and index modes and both absolute modes. Bits 3
// and 4 are off, because a bit field has no operand size by which (An)+ or -(An) could step.
constexpr EaModeMask kBitFieldAlterable = 0x1E5;
// Adds bits 9 and 10, the PC-relative modes, for instructions that do not write the field.
constexpr EaModeMask kBitFieldReadable = 0x7E5;
// The same set as kBitFieldAlterable without bit 0, so Dn is refused as well; the MMU instructions
// below use it.
constexpr EaModeMask kControlAlterable = 0x1E4;

// Keeps the low 16 bits and drops the rest, so callers may pass a wider value whose upper half
// they have already written.
std::uint16_t u16(unsigned v) { return static_cast<std::uint16_t>(v); }

// What every encoder of this file works with for one statement.
struct Statement {
  // The members are references to the caller's objects, so a Statement must not outlive the call
  // that builds it. Its const methods still write code and reports through them.
  const AsmStatement& st;
  const InstructionPayload& insn;
  EvalContext& context;
  Assembler& a;
  AsmSymbolTable& symbols;
  DiagnosticSink& sink;
  std::string_view file;

  const std::vector<AsmOperand>& ops() const { return insn.operands; }
  std::size_t count() const { return insn.operands.size(); }
  // The index is not checked; callers test the count first or go through is().
  const AsmOperand& op(std::size_t i) const { return insn.operands[i]; }
  // Answers false for an index past the end, so an encoder can ask about an optional operand
  // without testing the count itself.
  bool is(std::size_t i, OK kind) const { return i < count() && op(i).kind == kind; }

  void error_at(DiagnosticCategory category, std::uint32_t start, std::uint32_t end, std::string message) const {
    push_diagnostic(sink, diag_error_owned(category, file, start, end, std::move(message)));
  }
  void error(DiagnosticCategory category, std::string message) const {
    error_at(category, st.start, st.end, std::move(message));
  }
  void error_at(DiagnosticCategory category, const AsmOperand& o, std::string message) const {
    error_at(category, o.start, o.end, std::move(message));
  }
  bool require(std::size_t minimum) const { return require_operand_count(st, minimum, sink, file); }

  // The value of an #imm operand when it is a constant; anything else counts
  // as 0, unreported.
  std::int64_t constant(std::size_t i) const {
    // Nothing is reported here, and a pending value yields 0 just like a missing operand. Where
    // the two must be told apart, immediate_constant is used instead.
    if (!is(i, OK::Immediate) || !op(i).expr) return 0;
    const ExprValue v = eval_expr(context, *op(i).expr);
    return v.kind == ExprValue::Kind::Int ? v.value : 0;
  }

  EaField ea(std::size_t i, EaModeMask allowed) const { return check_ea_mode(op(i), allowed, context, sink, file); }
  void ea_words(std::size_t i) const { emit_ea_extension(op(i), a, symbols, context, sink, file); }
  void word(unsigned w) const { emit_word(a, u16(w)); }
  // The operation word with operand i's mode and register, one extension
  // word, then the operand's own words.
  void with_ea(unsigned operation, unsigned extension, std::size_t i, EaModeMask allowed) const {
    // The field is needed inside the operation word, so the mode check, with any report of it,
    // comes before the first word is written. The processor reads the extension word ahead of the
    // operand's words, which fixes the order of the next three lines.
    const EaField f = ea(i, allowed);
    word(operation | f.bits());
    word(extension);
    ea_words(i);
  }

  std::optional<NamedForm> row(std::string_view mnemonic) const {
    return detail::find_form_row(mnemonic, st, sink, file);
  }
  template <class Fits>
  std::optional<NamedForm> row(std::string_view mnemonic, Fits fits) const {
    // Several rows can share a mnemonic; `fits` picks the one whose form suits the operands or the
    // size.
    return detail::find_form_row(mnemonic, fits, st, sink, file);
  }
  // The row of a family whose forms differ by operation size.
  std::optional<NamedForm> sized_row(std::string_view mnemonic, SizeRule size) const {
    return row(mnemonic, [size](const InstructionForm& f) { return f.size == size; });
  }
};

SizeRule byte_word_long(std::uint8_t size) {
  if (size == kSizeByte) return SizeRule::Byte;
  if (size == kSizeLong) return SizeRule::Long;
  // Anything that is neither byte nor long counts as word, including an instruction written
  // without a size. Encoders that refuse other sizes have to do so before calling this.
  return SizeRule::Word;
}

// TRAPcc: the operand decides the form; a wrong one is dropped silently.
void encode_trapcc(const Statement& s, std::uint8_t condition) {
  // None stands for the form without an operand, which writes no data words after the operation
  // word.
  SizeRule size = SizeRule::None;
  if (s.is(0, OK::Immediate)) {
    if (s.insn.size == kSizeLong) size = SizeRule::Long;
    if (s.insn.size == kSizeWord || s.insn.size == kSizeNone) size = SizeRule::Word;
  }
  const std::string name = fmt::format("TRAP{}", m68k::condition_name(condition));
  const auto r = s.row(name, [size](const InstructionForm& f) { return f.size == size; });
  if (!r) return;
  // The condition goes into bits 11-8: NE, number 6, adds 0x0600.
  s.word(r->form->match | unsigned{condition} << 8);
  const auto value = static_cast<std::uint32_t>(s.constant(0));
  // A long value goes out high word first: 0x00012345 becomes 0x0001, then 0x2345. The word form
  // keeps the low 16 bits alone.
  if (size == SizeRule::Long) s.word(value >> 16);
  if (size != SizeRule::None) s.word(value & 0xFFFFu);
}

void encode_cas(const Statement& s) {
  if (!s.require(3)) return;
  const auto r = s.sized_row("CAS", byte_word_long(s.insn.size));
  if (!r) return;
  const unsigned dc = s.is(0, OK::DataReg) ? s.op(0).reg & 7u : 0;
  const unsigned du = s.is(1, OK::DataReg) ? s.op(1).reg & 7u : 0;
  // The extension word holds the update register in bits 8-6 and the compare register in bits 2-0:
  // CAS D1,D2,(A0) gives 2 << 6 | 1 = 0x0081.
  s.with_ea(r->form->match, du << 6 | dc, 2, kMemoryAlterable);
}

// The checks run in the order a reader fixes the source: count, size, then
// each operand from the left.
void encode_cas2(const Statement& s) {
  using Cat = DiagnosticCategory;
  if (s.count() != 3) {
    s.error(Cat::OperandError, "CAS2 requires three operands: Dc1:Dc2,Du1:Du2,(Rn1):(Rn2)");
    return;
  }
  const std::uint8_t size = s.insn.size;
  if (size != kSizeWord && size != kSizeLong && size != kSizeNone) {
    s.error(Cat::NonstandardSize,
            size == kSizeByte ? "CAS2 requires a .W or .L size (not .B)" : "CAS2 requires a .W or .L size");
    return;
  }
  if (!s.is(0, OK::DataRegPair)) {
    s.error_at(Cat::OperandError, s.op(0), "CAS2 first operand must be a data-register pair Dc1:Dc2");
    return;
  }
  if (!s.is(1, OK::DataRegPair)) {
    s.error_at(Cat::OperandError, s.op(1), "CAS2 second operand must be a data-register pair Du1:Du2");
    return;
  }
  if (!s.is(2, OK::IndirectPair)) {
    s.error_at(Cat::OperandError, s.op(2), "CAS2 third operand must be a memory pair (Rn1):(Rn2)");
    return;
  }
  // A missing size has passed the check above and selects the word row.
  const auto r = s.sized_row("CAS2", size == kSizeLong ? SizeRule::Long : SizeRule::Word);
  if (!r) return;
  const AsmOperand& c = s.op(0);
  const AsmOperand& u = s.op(1);
  const AsmOperand& m = s.op(2);
  // Builds the extension word for one half of the pairs: bit 15 tells An from Dn for the memory
  // pointer, whose number is in bits 14-12, then come the update register in bits 8-6 and the
  // compare register in bits 2-0.
  const auto ext = [](bool address, unsigned rn, unsigned du, unsigned dc) {
    return (address ? 0x8000u : 0u) | (rn & 7u) << 12 | (du & 7u) << 6 | (dc & 7u);
  };
  s.word(r->form->match);
  // The first members of the three pairs share one word and the second members the next. CAS2
  // D0:D1,D2:D3,(A0):(A1) gives 0x8080 and 0x90C1.
  s.word(ext(m.first_is_addr, m.first, u.first, c.first));
  s.word(ext(m.second_is_addr, m.second, u.second, c.second));
}

void encode_chk2_cmp2(const Statement& s, std::string_view mnemonic) {
  if (!s.require(2)) return;
  std::uint8_t size = s.insn.size;
  if (size != kSizeByte && size != kSizeWord && size != kSizeLong && size != kSizeNone) {
    // The report does not end the encoding; it goes on as a word operation, so the instruction
    // still takes up its place.
    push_asm_diagnostic(s.sink, DiagnosticCategory::NonstandardSize, s.file, s.st.start, s.st.end,
                        "instruction requires .B, .W, or .L size");
    size = kSizeWord;
  }
  const auto r = s.sized_row(mnemonic, byte_word_long(size));
  if (!r) return;
  unsigned rn = 0;
  if (s.is(1, OK::DataReg)) rn = (s.op(1).reg & 7u) << 12;
  // Bit 15 marks an address register, with the number in bits 14-12: A3 gives 0x8000 | 0x3000 =
  // 0xB000.
  if (s.is(1, OK::AddrReg)) rn = 0x8000u | (s.op(1).reg & 7u) << 12;
  // The bounds in memory are operand 0, although the register was written second. The fixed bits
  // of the extension word come from the row.
  s.with_ea(r->form->match, rn | r->form->ext_match, 0, kControl);
}

// The register fields of the 32-bit multiply and divide: (high or remainder,
// low or quotient), and whether a pair was written.
struct PairFields {
  // For a single register both fields hold the same number, and `pair` alone tells D2 from D2:D2.
  // Division needs that difference, multiplication does not.
  unsigned high = 0;
  unsigned low = 0;
  bool pair = false;
};

PairFields pair_fields(const Statement& s) {
  PairFields p;
  if (s.is(1, OK::DataReg)) {
    p.high = p.low = s.op(1).reg & 7u;
  } else if (s.is(1, OK::DataRegPair)) {
    // The first register written is the high one: D4:D1 gives high 4 and low 1.
    p.high = s.op(1).first & 7u;
    p.low = s.op(1).second & 7u;
    p.pair = true;
  }
  return p;
}

void emit_source(const Statement& s) {
  // These instructions work on long operands, so immediate data takes two words whatever its
  // value. Other modes bring their own extension words.
  if (s.is(0, OK::Immediate)) {
    emit_immediate(s.op(0), kSizeLong, s.a, s.context, s.symbols, s.sink, s.file);
  } else {
    s.ea_words(0);
  }
}

// MULS.L, MULU.L: the 64-bit product is asked for by a pair of two
// different registers; Dh:Dh is the 32-bit form, so the bit stays clear.
void encode_mul_long(const Statement& s, std::string_view row_name) {
  if (!s.require(1)) return;
  const auto r = s.row(row_name);
  if (!r) return;
  const PairFields p = pair_fields(s);
  const EaField f = s.ea(0, kData);
  s.word(r->form->match | f.bits());
  // MULU.L D0,D2:D3 adds 3 << 12 | 2 | 0x0400 = 0x3402 to the row's fixed bits. With the single
  // register D3 both fields are 3 and bit 10 stays clear.
  s.word(p.low << 12 | p.high | r->form->ext_match | (p.high != p.low ? 0x0400u : 0u));
  emit_source(s);
}

// DIVS.L, DIVU.L (a pair asks for the 64-bit dividend) and DIVSL, DIVUL
// (always the 32-bit dividend with a remainder).
void encode_div_long(const Statement& s, std::string_view row_name, bool with_remainder) {
  if (!s.require(1)) return;
  const auto r = s.row(row_name);
  if (!r) return;
  const PairFields p = pair_fields(s);
  const EaField f = s.ea(0, kData);
  s.word(r->form->match | f.bits());
  // Bit 10 asks for the 64-bit dividend. For D1:D2, DIVU.L gives 0x2401 and DIVUL gives 0x2001, on
  // top of the row's bits. Unlike the multiply, the test is whether a pair was written, so D2:D2
  // sets the bit too.
  s.word(p.low << 12 | p.high | r->form->ext_match | (p.pair && !with_remainder ? 0x0400u : 0u));
  emit_source(s);
}

void encode_pack_unpk(const Statement& s, std::string_view mnemonic) {
  if (s.count() < 2) {
    s.error(DiagnosticCategory::OperandError, "PACK/UNPK requires 2 operands");
    return;
  }
  // None doubles as the mark for no match: it stays when the operands are of different kinds, such
  // as Dn with -(An), and leads to the error below.
  OperandShape shape = OperandShape::None;
  if (s.is(0, OK::DataReg) && s.is(1, OK::DataReg)) shape = OperandShape::Dn0;
  if (s.is(0, OK::AddrPreDec) && s.is(1, OK::AddrPreDec)) shape = OperandShape::PreDec0;
  if (shape == OperandShape::None) {
    s.error(DiagnosticCategory::OperandError, "PACK/UNPK requires Dn,Dn,#adj or -(An),-(An),#adj");
    return;
  }
  const auto r = s.row(mnemonic, [shape](const InstructionForm& f) { return f.operands[0] == shape; });
  if (!r) return;
  // The destination, operand 1, goes into bits 11-9 and the source into bits 2-0: PACK D1,D2 adds
  // 2 << 9 | 1 = 0x0401.
  s.word(r->form->match | (s.op(1).reg & 7u) << 9 | (s.op(0).reg & 7u));
  // The adjustment is cut to 16 bits, so -1 goes out as 0xFFFF.
  s.word(static_cast<std::uint32_t>(s.constant(2)) & 0xFFFFu);
}

void encode_extb(const Statement& s) {
  if (!s.require(1)) return;
  if (!s.is(0, OK::DataReg)) {
    s.error(DiagnosticCategory::OperandError, "EXTB requires Dn");
    return;
  }
  if (const auto r = s.row("EXTB")) s.word(r->form->match | (s.op(0).reg & 7u));
}

void encode_rtm(const Statement& s) {
  if (!s.require(1)) return;
  const auto r = s.row("RTM");
  if (!r) return;
  unsigned reg = 0;
  if (s.is(0, OK::DataReg)) {
    reg = s.op(0).reg & 7u;
  } else if (s.is(0, OK::AddrReg)) {
    // Bit 3 of the field separates An from Dn: A2 gives 8 | 2 = 0xA, D2 gives 2.
    reg = 8u | (s.op(0).reg & 7u);
  } else {
    // After this report the word is still written, with register field 0, so the instruction keeps
    // its length.
    s.error(DiagnosticCategory::OperandError, "RTM requires Dn or An");
  }
  s.word(r->form->match | reg);
}

void encode_callm(const Statement& s) {
  if (!s.require(2)) return;
  const auto r = s.row("CALLM");
  if (!r) return;
  // Operand 0 is the argument byte count, of which the low eight bits go into the extension word;
  // operand 1 is the module descriptor's address.
  s.with_ea(r->form->match, static_cast<std::uint32_t>(s.constant(0)) & 0xFFu, 1, kControl);
}

// An offset or width operand: #imm (taken modulo 32, so a width of 32 is
// 0) or Dn.
unsigned bit_field_offset(const Statement& s, std::size_t i) {
  // The offset sits in bits 10-6: #35 becomes 3, which gives 0x00C0. In the register form bit 11
  // is set, so D3 gives 0x0800 | 0x00C0 = 0x08C0.
  if (s.is(i, OK::Immediate)) return (static_cast<std::uint32_t>(s.constant(i)) & 31u) << 6;
  if (s.is(i, OK::DataReg)) return 0x0800u | (s.op(i).reg & 7u) << 6;
  return 0;
}

unsigned bit_field_width(const Statement& s, std::size_t i) {
  // The width sits in bits 4-0, where the processor reads 0 as 32. In the register form bit 5 is
  // set, so D3 gives 0x0023.
  if (s.is(i, OK::Immediate)) return static_cast<std::uint32_t>(s.constant(i)) & 31u;
  if (s.is(i, OK::DataReg)) return 0x0020u | (s.op(i).reg & 7u);
  return 0;
}

// The kind settles three things in encode_bit_field: how many operands there must be, which of
// them is the data register, and whether the addressed field has to be writable.
enum class BitFieldKind : std::uint8_t { Alter, Test, Extract, Insert };

void encode_bit_field(const Statement& s, std::string_view mnemonic, BitFieldKind kind) {
  using Cat = DiagnosticCategory;
  if (!s.require(kind == BitFieldKind::Insert ? 2 : 1)) return;
  const bool with_register = kind == BitFieldKind::Extract || kind == BitFieldKind::Insert;
  // Offset and width arrive as operands of their own after the field, so the count is three, or
  // four where a data register takes part.
  if (s.count() != (with_register ? 4u : 3u)) {
    s.error(Cat::OperandError, "bitfield instruction requires a full `{offset:width}` specifier");
    return;
  }
  const auto r = s.row(mnemonic);
  if (!r) return;
  // BFINS names its register first; the others name the field first.
  const std::size_t field = kind == BitFieldKind::Insert ? 1 : 0;
  // Index 3 is where the Extract kinds have their destination; for Alter and Test it is never
  // used, because with_register is false.
  const std::size_t reg = kind == BitFieldKind::Insert ? 0 : 3;
  unsigned dn = 0;
  if (with_register) {
    if (s.is(reg, OK::DataReg)) {
      dn = (s.op(reg).reg & 7u) << 12;
    } else {
      // The words still follow this report, with 0 in the register field.
      s.error(Cat::OperandError, kind == BitFieldKind::Insert ? "BFINS requires source Dn"
                                                             : "BFEXTS/BFEXTU/BFFFO requires destination Dn");
    }
  }
  const bool alterable = kind == BitFieldKind::Alter || kind == BitFieldKind::Insert;
  // The field's operand is directly followed by its offset and width, hence field + 1 and field +
  // 2. BFEXTU (A0){4:8},D1 gives 0x1000 | 0x0100 | 0x0008 = 0x1108.
  s.with_ea(r->form->match, dn | bit_field_offset(s, field + 1) | bit_field_width(s, field + 2), field,
            alterable ? kBitFieldAlterable : kBitFieldReadable);
}

// What the 68020 set holds, by the upper-case mnemonic and the size.
enum class Op020 : std::uint8_t {
  // Mind the last letter: DivsL is DIVS with size .L, while Divsl is the separate mnemonic DIVSL.
  // The same holds for DivuL and Divul.
  None, Cas, Rtm, Extb, Cas2, Chk2, Cmp2, Pack, Unpk, DivsL, DivuL, MulsL, MuluL, Bfchg, Bfclr, Bfset, Bftst,
  Bfffo, Bfins, Divsl, Divul, Callm, Bfexts, Bfextu,
};

Op020 op_020(std::string_view m, std::uint8_t size) {
  static constexpr std::array<std::pair<std::string_view, Op020>, 19> kAnySize{{
      {"CAS", Op020::Cas},      {"RTM", Op020::Rtm},       {"EXTB", Op020::Extb},     {"CAS2", Op020::Cas2},
      {"CHK2", Op020::Chk2},    {"CMP2", Op020::Cmp2},     {"PACK", Op020::Pack},     {"UNPK", Op020::Unpk},
      {"BFCHG", Op020::Bfchg},  {"BFCLR", Op020::Bfclr},   {"BFSET", Op020::Bfset},   {"BFTST", Op020::Bftst},
      {"BFFFO", Op020::Bfffo},  {"BFINS", Op020::Bfins},   {"DIVSL", Op020::Divsl},   {"DIVUL", Op020::Divul},
      {"CALLM", Op020::Callm},  {"BFEXTS", Op020::Bfexts}, {"BFEXTU", Op020::Bfextu},
  }};
  // The 16-bit forms of these belong to the 68000 set.
  static constexpr std::array<std::pair<std::string_view, Op020>, 4> kLongOnly{{
      {"DIVS", Op020::DivsL}, {"DIVU", Op020::DivuL}, {"MULS", Op020::MulsL}, {"MULU", Op020::MuluL}}};
  // Names are compared exactly, so the mnemonic must already be in upper case. The size plays no
  // part for this table.
  for (const auto& [name, op] : kAnySize) {
    if (m == name) return op;
  }
  // Without .L these four give None, and the caller passes the statement on to the next encoder.
  if (size == kSizeLong) {
    for (const auto& [name, op] : kLongOnly) {
      if (m == name) return op;
    }
  }
  return Op020::None;
}

void encode_020(const Statement& s, Op020 op) {
  switch (op) {
    case Op020::None: break;
    case Op020::Cas: encode_cas(s); break;
    case Op020::Cas2: encode_cas2(s); break;
    case Op020::Rtm: encode_rtm(s); break;
    case Op020::Extb: encode_extb(s); break;
    case Op020::Chk2: encode_chk2_cmp2(s, "CHK2"); break;
    case Op020::Cmp2: encode_chk2_cmp2(s, "CMP2"); break;
    case Op020::Pack: encode_pack_unpk(s, "PACK"); break;
    case Op020::Unpk: encode_pack_unpk(s, "UNPK"); break;
    case Op020::DivsL: encode_div_long(s, "DIVS.L", false); break;
    case Op020::DivuL: encode_div_long(s, "DIVU.L", false); break;
    // DIVSL and DIVUL share the rows of DIVS.L and DIVU.L; the flag is what keeps bit 10 clear for
    // them.
    case Op020::Divsl: encode_div_long(s, "DIVS.L", true); break;
    case Op020::Divul: encode_div_long(s, "DIVU.L", true); break;
    case Op020::MulsL: encode_mul_long(s, "MULS.L"); break;
    case Op020::MuluL: encode_mul_long(s, "MULU.L"); break;
    case Op020::Callm: encode_callm(s); break;
    case Op020::Bfchg: encode_bit_field(s, "BFCHG", BitFieldKind::Alter); break;
    case Op020::Bfclr: encode_bit_field(s, "BFCLR", BitFieldKind::Alter); break;
    case Op020::Bfset: encode_bit_field(s, "BFSET", BitFieldKind::Alter); break;
    case Op020::Bftst: encode_bit_field(s, "BFTST", BitFieldKind::Test); break;
    case Op020::Bfexts: encode_bit_field(s, "BFEXTS", BitFieldKind::Extract); break;
    case Op020::Bfextu: encode_bit_field(s, "BFEXTU", BitFieldKind::Extract); break;
    case Op020::Bfffo: encode_bit_field(s, "BFFFO", BitFieldKind::Extract); break;
    case Op020::Bfins: encode_bit_field(s, "BFINS", BitFieldKind::Insert); break;
  }
}

// The processors before the 68020 trap on these words; the bytes are still
// written, so that a source meant for a later target assembles the same.
void report_before_68020(const Statement& s, std::string_view mnemonic, std::uint8_t cpu) {
  // CPU numbers 0 and 1 are the 68000 and the 68010; from 2 upward nothing is reported.
  if (cpu > 1) return;
  push_asm_diagnostic_owned(s.sink, DiagnosticCategory::CpuAvailability, s.file, s.st.start, s.st.end,
                            fmt::format("{} is not available on the {} (68020 or later)", mnemonic,
                                        cpu == 0 ? "68000" : "68010"));
}

// ---- 68030 MMU

// The 68040 shares some of these names (PFLUSH, PFLUSHA, PTESTR, PTESTW) in
// the same table; the 68030's rows are those that select by a command word.
bool selects_by_command_word(const InstructionForm& f) { return f.ext_mask != 0; }

void encode_pmove(const Statement& s, bool flush_disable) {
  using Cat = DiagnosticCategory;
  if (s.count() != 2) {
    s.error(Cat::OperandError, "PMOVE requires two operands");
    return;
  }
  constexpr std::string_view kFdMessage =
      "PMOVEFD is only valid loading memory into a paged MMU register (TC/CRP/SRP/TT0/TT1)";
  constexpr unsigned kMmusr = 0x18;
  std::size_t ea = 0;
  unsigned ext = 0;
  // Operand 0 is tried first. If it names an MMU register the instruction stores that register,
  // and operand 1 has to be a memory address.
  if (const auto reg = mmu_register_code(s.op(0))) {
    if (flush_disable) {
      s.error(Cat::OperandError, std::string(kFdMessage));
      return;
    }
    ea = 1;
    // The register code fills the bits from 10 upward and 0x0200 marks the direction from register
    // to memory: PMOVE TC,(A0) gives 0x10 << 10 | 0x0200 = 0x4200.
    ext = unsigned{*reg} << 10 | 0x0200u;
  } else if (const auto reg2 = mmu_register_code(s.op(1))) {
    // Loading MMUSR has no flush to switch off, so PMOVEFD is refused for it while plain PMOVE
    // passes.
    if (flush_disable && *reg2 == kMmusr) {
      s.error(Cat::OperandError, std::string(kFdMessage));
      return;
    }
    ea = 0;
    // PMOVEFD (A0),CRP gives 0x13 << 10 | 0x0100 = 0x4D00.
    ext = unsigned{*reg2} << 10 | (flush_disable ? 0x0100u : 0u);
  } else {
    s.error(Cat::OperandError, "PMOVE requires one MMU register operand (TC/CRP/SRP/TT0/TT1/MMUSR)");
    return;
  }
  const auto r = s.row(flush_disable ? "PMOVEFD" : "PMOVE");
  if (!r) return;
  s.with_ea(r->form->match, ext, ea, kControlAlterable);
}

void encode_pload(const Statement& s, std::string_view mnemonic) {
  if (s.count() != 2) {
    s.error(DiagnosticCategory::OperandError, "PLOAD requires fc,<ea>");
    return;
  }
  const auto fc = parse_mmu_function_code(s.op(0), s.context, s.sink, s.file);
  if (!fc) return;
  // PLOADR and PLOADW differ in the command word, so the direction bit comes from the row's
  // ext_match and not from code here.
  const auto r = s.row(mnemonic, selects_by_command_word);
  if (!r) return;
  s.with_ea(r->form->match, r->form->ext_match | *fc, 1, kControlAlterable);
}

// The function code of operand 0, then the level or mask of operand i;
// none after the first report.
std::optional<std::pair<unsigned, unsigned>> function_code_and_level(const Statement& s, std::size_t i,
                                                                     std::string_view name) {
  // Stopping at a bad function code keeps the statement to one report, even if the second value is
  // wrong too.
  const auto fc = parse_mmu_function_code(s.op(0), s.context, s.sink, s.file);
  if (!fc) return std::nullopt;
  const auto level = parse_mmu_level(s.op(i), name, s.context, s.sink, s.file);
  if (!level) return std::nullopt;
  return std::pair<unsigned, unsigned>{*fc, *level};
}

void encode_ptest(const Statement& s, std::string_view mnemonic) {
  using Cat = DiagnosticCategory;
  if (s.count() != 3 && s.count() != 4) {
    s.error(Cat::OperandError, "PTEST requires fc,<ea>,#level[,An]");
    return;
  }
  const auto fc_level = function_code_and_level(s, 2, "PTEST level");
  if (!fc_level) return;
  const auto [fc, level] = *fc_level;
  unsigned an = 0;
  if (s.count() == 4) {
    if (s.is(3, OK::AddrReg)) {
      // Bit 8 says that an address register is to receive the descriptor address, and bits 7-5
      // name it: A2 gives 0x0140.
      an = 0x0100u | (s.op(3).reg & 7u) << 5;
    } else if (s.is(3, OK::StackReg)) {
      an = 0x0100u | 7u << 5;
    } else {
      s.error_at(Cat::OperandError, s.op(3), "PTEST fourth operand must be An");
      return;
    }
  }
  const auto r = s.row(mnemonic, selects_by_command_word);
  if (!r) return;
  // For #1,(A0),#7 the function code is 17 and the level gives 7 << 10, so 0x1C11 joins the row's
  // fixed bits.
  s.with_ea(r->form->match, r->form->ext_match | level << 10 | an | fc, 1, kControlAlterable);
}

void encode_pflush(const Statement& s) {
  if (s.count() != 2 && s.count() != 3) {
    s.error(DiagnosticCategory::OperandError, "PFLUSH requires fc,#mask[,<ea>]");
    return;
  }
  const auto fc_mask = function_code_and_level(s, 1, "PFLUSH mask");
  if (!fc_mask) return;
  const auto [fc, mask] = *fc_mask;
  const auto r = s.row("PFLUSH", selects_by_command_word);
  if (!r) return;
  // The mask goes into bits 7-5 above the five-bit function code: #1,#4 gives 4 << 5 | 17 = 0x91.
  const unsigned ext = r->form->ext_match | mask << 5 | fc;
  if (s.count() == 2) {
    s.word(r->form->match);
    s.word(ext);
    return;
  }
  // The mode bits 12-10 = 110 name the form with an address.
  s.with_ea(r->form->match, ext | 0x0800u, 2, kControlAlterable);
}

void encode_pflusha(const Statement& s) {
  if (s.count() != 0) {
    s.error(DiagnosticCategory::OperandError, "PFLUSHA takes no operands on the 68030");
    return;
  }
  const auto r = s.row("PFLUSHA", selects_by_command_word);
  if (!r) return;
  s.word(r->form->match);
  s.word(r->form->ext_match);
}

// Answers whether the mnemonic belongs to the 68030 MMU set.
bool encode_030_mmu(const Statement& s, std::string_view m) {
  if (m == "PMOVEFD") {
    encode_pmove(s, true);
  } else if (m == "PMOVE") {
    encode_pmove(s, false);
  } else if (m == "PFLUSHA") {
    encode_pflusha(s);
  } else if (m == "PTESTR" || m == "PTESTW") {
    encode_ptest(s, m);
  } else if (m == "PLOADR" || m == "PLOADW") {
    encode_pload(s, m);
  } else if (m == "PFLUSH") {
    encode_pflush(s);
  } else if (m == "PFLUSHR" || m == "PFLUSHS" || m == "PVALID" || m == "PTEST" || m == "PLOAD") {
    // The name is recognized here only to be refused. The function still answers true, so no later
    // encoder sees the statement and the caller does not treat it as unknown.
    s.error(DiagnosticCategory::OperandError,
            fmt::format("{}: 68851-only MMU instruction — not available on the 68030", m));
  } else {
    return false;
  }
  return true;
}

// A constant from an #imm operand: the value, or none when it is not one. A
// value still unknown before the final pass reads as 0, so that every pass
// lays out the same words; the final pass reports it.
struct Constant {
  bool is_constant = false;
  std::int64_t value = 0;
};

// Does not look at the operand's kind; both callers have made sure of an immediate before they
// call.
Constant immediate_constant(const AsmOperand& operand, const EvalContext& context) {
  if (!operand.expr) return {};
  const ExprValue v = eval_expr(context, *operand.expr);
  if (v.kind == ExprValue::Kind::Int) return {true, v.value};
  if (v.kind == ExprValue::Kind::Pending && !context.final_pass) return {true, 0};
  return {};
}

}  // namespace

// True means the mnemonic was taken, even if errors were reported and nothing was written. A false
// answer can come only from encode_system_instruction.
bool encode_68020_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                              AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                              std::string_view source_name) {
  const auto* insn = std::get_if<InstructionPayload>(&instruction.payload);
  if (insn == nullptr) {
    return encode_system_instruction(instruction, context, a, symbols, options, sink, source_name);
  }
  MnemonicBuffer buffer;
  const std::string_view m = uppercase_mnemonic(insn->mnemonic, buffer);
  const Statement s{instruction, *insn, context, a, symbols, sink, source_name};
  // TRAPcc carries its condition in the mnemonic and has no entry in the op_020 table, so it has
  // to be tried before the lookup.
  if (const auto condition = trapcc_condition(m)) {
    report_before_68020(s, m, options.cpu);
    encode_trapcc(s, *condition);
    return true;
  }
  const Op020 op = op_020(m, insn->size);
  if (op == Op020::None) {
    return encode_system_instruction(instruction, context, a, symbols, options, sink, source_name);
  }
  report_before_68020(s, m, options.cpu);
  encode_020(s, op);
  return true;
}

bool encode_pmmu_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                             AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                             std::string_view source_name) {
  const auto* insn = std::get_if<InstructionPayload>(&instruction.payload);
  if (options.cpu == 3 && insn != nullptr) {
    MnemonicBuffer buffer;
    const std::string_view m = uppercase_mnemonic(insn->mnemonic, buffer);
    const Statement s{instruction, *insn, context, a, symbols, sink, source_name};
    // A mnemonic outside the MMU set has written and reported nothing at this point, so it can go
    // on to the 68020 encoder untouched.
    if (encode_030_mmu(s, m)) return true;
  }
  return encode_68020_instruction(instruction, context, a, symbols, options, sink, source_name);
}

// Returns the five-bit field of the command word: 0 for SFC, 1 for DFC, 8 + n for Dn and 16 + n
// for #n. D3 gives 11 and #5 gives 21. Any failure is reported at the operand, and none is
// returned.
std::optional<std::uint8_t> parse_mmu_function_code(const AsmOperand& operand, const EvalContext& context,
                                                    DiagnosticSink& sink, std::string_view source_name) {
  using Cat = DiagnosticCategory;
  const auto fail = [&](Cat category, std::string_view message) -> std::optional<std::uint8_t> {
    push_diagnostic(sink, diag_error(category, source_name, operand.start, operand.end, message));
    return std::nullopt;
  };
  switch (operand.kind) {
    case OK::SpecialReg:
      // Another special register leaves the switch and ends in the general message at the bottom.
      if (equals_ascii_nocase(operand.name, "SFC")) return 0;
      if (equals_ascii_nocase(operand.name, "DFC")) return 1;
      break;
    case OK::DataReg: return static_cast<std::uint8_t>(8u | (operand.reg & 7u));
    case OK::Immediate: {
      const Constant c = immediate_constant(operand, context);
      if (!c.is_constant) return fail(Cat::ImmediateRange, "MMU function code must be a constant 0..=7");
      if (c.value < 0 || c.value > 7) return fail(Cat::ImmediateRange, "MMU function-code immediate must be 0..=7");
      return static_cast<std::uint8_t>(16 + c.value);
    }
    default: break;
  }
  return fail(Cat::OperandError, "MMU function code must be SFC, DFC, Dn, or #0..#7");
}

// Serves both the PTEST level and the PFLUSH mask, which are three-bit values; `name` appears in
// the messages alone.
std::optional<std::uint8_t> parse_mmu_level(const AsmOperand& operand, std::string_view name,
                                            const EvalContext& context, DiagnosticSink& sink,
                                            std::string_view source_name) {
  using Cat = DiagnosticCategory;
  const auto fail = [&](Cat category, std::string message) -> std::optional<std::uint8_t> {
    push_diagnostic(sink, diag_error_owned(category, source_name, operand.start, operand.end, std::move(message)));
    return std::nullopt;
  };
  if (operand.kind != OK::Immediate) return fail(Cat::OperandError, fmt::format("{} must be an immediate #N", name));
  const Constant c = immediate_constant(operand, context);
  if (!c.is_constant) return fail(Cat::ImmediateRange, fmt::format("{} must be a constant {}..={}", name, 0, 7));
  if (c.value < 0 || c.value > 7) return fail(Cat::OperandError, fmt::format("{} must be {}..={}", name, 0, 7));
  return static_cast<std::uint8_t>(c.value);
}

// Reports nothing itself: encode_pmove takes none as the sign to try its other operand. The codes
// are unshifted and belong at bit 10 of the command word, so 0x10 for TC becomes 0x4000. MMUSR and
// PSR are two names for one code.
std::optional<std::uint8_t> mmu_register_code(const AsmOperand& operand) {
  if (operand.kind != OK::SpecialReg) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 7> kRegisters{{
      {"TC", 0x10}, {"SRP", 0x12}, {"CRP", 0x13}, {"MMUSR", 0x18}, {"PSR", 0x18}, {"TT0", 0x02}, {"TT1", 0x03}}};
  for (const auto& [name, code] : kRegisters) {
    if (equals_ascii_nocase(operand.name, name)) return code;
  }
  return std::nullopt;
}

}  // namespace vq::assembler
