/*
 * Turns one coprocessor statement into machine words. encode_fpu_instruction upper-cases the
 * mnemonic, splits off a glued size in the Gas dialect and builds an Fpu, whose encode picks a
 * method by name. Methods with an effective address check its mode first, then write the operation
 * word, the second word and last the extension words or immediate data, which is their order in
 * memory. They share the assembler, the evaluation context and the diagnostic sink by reference.
 * Branches also leave relocations for the linker, or fixups from which the layout settles their
 * length.
 */
#include "vq/assembler/fpu.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "vq/assembler/conditions.hpp"
#include "vq/assembler/data_values.hpp"
#include "vq/assembler/ea_check.hpp"
#include "vq/assembler/ea_extension.hpp"
#include "vq/assembler/encoder.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/expr_analysis.hpp"
#include "vq/assembler/m68000.hpp"
#include "vq/assembler/operand_fixups.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"
#include "vq/base/ascii.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/m68k/fpu.hpp"

namespace vq::assembler {

namespace {

using Cat = DiagnosticCategory;
using OK = OperandKind;
using K = ExprValue::Kind;
namespace ea = vq::m68k::ea;

// Stands for a statement with no written size. It lies above the seven size codes, so the table
// lookups by size miss it and take their default.
constexpr std::uint8_t kNoSize = 255;

// The effective addresses of the coprocessor's operand positions.
constexpr EaModeMask kEveryMode = ea::kValid;
// PC-relative modes and registers are left out; arithmetic adds the data register itself for its
// stores.
constexpr EaModeMask kToMemory =
    ea::kInd | ea::kPostInc | ea::kPreDec | ea::kDisp | ea::kIndex | ea::kAbsW | ea::kAbsL;
constexpr EaModeMask kFromMemory =
    ea::kInd | ea::kPostInc | ea::kDisp | ea::kIndex | ea::kAbsW | ea::kAbsL | ea::kPcDisp | ea::kPcIndex;
// FSAVE may push through predecrement and FRESTORE may pop through postincrement, so each mask
// leaves out the other's mode. PC-relative addresses are left to the restore, which reads memory.
constexpr EaModeMask kSaveModes = ea::kInd | ea::kPreDec | ea::kDisp | ea::kIndex | ea::kAbsW | ea::kAbsL;
constexpr EaModeMask kRestoreModes =
    ea::kInd | ea::kPostInc | ea::kDisp | ea::kIndex | ea::kAbsW | ea::kAbsL | ea::kPcDisp | ea::kPcIndex;
constexpr EaModeMask kSetModes = ea::kDataAlterable;

// ---------------------------------------------------------------------------
// Immediate data.

struct IntegerRange {
  std::string_view text;
  std::int64_t minimum;
  std::int64_t maximum;
};

// Indexed by size code, so the order must stay byte, word, long. Each range joins the signed and
// unsigned readings: for .b both -1 and 255 pass, and both give the low byte $FF.
constexpr std::array<IntegerRange, 3> kIntegerRanges{{
    {".b", -128, 255},
    {".w", -32768, 65535},
    {".l", -2147483648LL, 4294967295LL},
}};

// Raw bytes by size; the integer sizes take none.
std::uint32_t raw_bytes_needed(std::uint8_t size) {
  switch (size) {
    case data_size::kSingle: return 4;
    case data_size::kExtended:
    case data_size::kPacked: return 12;
    default: return 8;  // .d, and no size: a double
  }
}

// Relies on byte, word and long having the lowest codes; kNoSize is above them and so counts as a
// floating-point size.
bool is_integer_size(std::uint8_t size) { return size <= data_size::kLong; }

void immediate_error(DiagnosticSink& sink, Cat category, std::string_view file, const AsmOperand& o,
                     std::string message) {
  push_asm_error_owned(sink, category, file, o.start, o.end, std::move(message));
}

// A byte is written as a whole word with its upper half clear, so -1 becomes $00FF. $FFFF is let
// through for .b and written unchanged. A value out of range is reported and no data follows.
void emit_integer_immediate(const AsmOperand& o, std::uint8_t size, std::int64_t value, Assembler& a,
                            DiagnosticSink& sink, std::string_view file) {
  const IntegerRange& r = kIntegerRanges[size];
  const bool byte_all_ones = size == data_size::kByte && value == 0xFFFF;
  if ((value < r.minimum || value > r.maximum) && !byte_all_ones) {
    immediate_error(sink, Cat::ImmediateRange, file, o,
                    fmt::format("FPU {} integer immediate {} out of range ({}..{})", r.text, value, r.minimum,
                                r.maximum));
    return;
  }
  const auto bits = static_cast<std::uint64_t>(value);
  switch (size) {
    case data_size::kByte: emit_word(a, byte_all_ones ? 0xFFFF : static_cast<std::uint16_t>(bits & 0xFF)); return;
    case data_size::kWord: emit_word(a, static_cast<std::uint16_t>(bits)); return;
    default: emit_long(a, static_cast<std::uint32_t>(bits)); return;
  }
}

// ---------------------------------------------------------------------------
// Mnemonics.

// The operation code of an arithmetic mnemonic, read off the decoder's
// table: the first code of the 68881/68882's own range that bears the name.
std::optional<std::uint8_t> arithmetic_opmode(std::string_view upper) {
  // A name that appears just at $40 or above yields nothing here, and encode then returns false
  // for it.
  for (std::uint8_t code = 0; code < 0x40; ++code) {
    if (vq::m68k::fpu_operation_name(code) == upper) return code;
  }
  return std::nullopt;
}

// GNU-style names with the size glued on, as the encoder takes them: the
// size letters each stem takes. The reader splits its own (wider) set of
// letters off a shorter list of stems before the encoder sees the name;
// this list is what is left to the encoder, the X forms of the
// transcendental operations among them.
struct FusedStem {
  std::string_view stem;
  std::string_view letters;
};
constexpr std::array<FusedStem, 33> kFusedStems{{
    {"FMOVE", "LWBXSDP"}, {"FMOVEM", "XLW"}, {"FADD", "XSDLWB"},   {"FSUB", "XSDLWB"},  {"FMUL", "XSDLWB"},
    {"FDIV", "XSDLWB"},   {"FABS", "XSDL"},  {"FNEG", "XSDL"},     {"FSQRT", "XSDL"},   {"FCMP", "XSDL"},
    {"FTST", "XSDL"},     {"FSIN", "X"},     {"FCOS", "X"},        {"FTAN", "X"},       {"FASIN", "X"},
    {"FACOS", "X"},       {"FATAN", "X"},    {"FATANH", "X"},      {"FSINH", "X"},      {"FCOSH", "X"},
    {"FTANH", "X"},       {"FETOXM1", "X"},  {"FLOG10", "X"},      {"FLOG2", "X"},      {"FLOGN", "X"},
    {"FLOGNP1", "X"},     {"FMOD", "X"},     {"FREM", "X"},        {"FSCALE", "X"},     {"FSGLDIV", "X"},
    {"FSGLMUL", "X"},     {"FINTRZ", "X"},   {"FINT", "X"},
}};

std::optional<std::uint8_t> size_of_letter(char letter) {
  // The position is the size code, so S gives 3; the order has to agree with data_size and with
  // the format tables below.
  constexpr std::string_view kLetters = "BWLSDXP";
  const std::size_t at = kLetters.find(letter);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<std::uint8_t>(at);
}

// The stem and size of a fused spelling ("FADDS": FADD, .s).
std::optional<std::uint8_t> fused_size(std::string_view upper) {
  // The shortest stem has four letters and the longest seven; with the size letter that makes 5 to
  // 8.
  if (upper.size() < 5 || upper.size() > 8) return std::nullopt;
  const std::string_view stem = upper.substr(0, upper.size() - 1);
  for (const FusedStem& f : kFusedStems) {
    // The letter must be one the stem takes: FABSL is split into FABS and .l, while FABSB is not
    // split at all.
    if (f.stem == stem && f.letters.find(upper.back()) != std::string_view::npos) return size_of_letter(upper.back());
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Operands.

bool is_fp(const AsmOperand& o) { return o.kind == OK::FpReg; }
bool is_fp_list(const AsmOperand& o) { return o.kind == OK::FpReg || o.kind == OK::FpRegList; }
bool is_immediate(const AsmOperand& o) { return o.kind == OK::Immediate || o.kind == OK::FpuRawImmediate; }
bool is_absolute(const AsmOperand& o) { return o.kind == OK::AbsShort || o.kind == OK::Absolute; }
bool is_pc_relative(const AsmOperand& o) { return o.kind == OK::PcDisp || o.kind == OK::PcIndex; }

// FP0 in bit 7 down to FP7 in bit 0.
std::uint8_t fp_list_mask(const AsmOperand& o) {
  // FP2 gives $80 >> 2 = $20.
  if (o.kind == OK::FpReg) return static_cast<std::uint8_t>(0x80u >> (o.reg & 7));
  return static_cast<std::uint8_t>(o.mask);
}

// Turns the mask end for end, as the predecrement form of FMOVEM wants FP0 in bit 0: FP0 and FP1
// are $C0 and become $03.
std::uint8_t reversed(std::uint8_t mask) {
  std::uint8_t out = 0;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((mask & (1u << bit)) != 0) out = static_cast<std::uint8_t>(out | (0x80u >> bit));
  }
  return out;
}

// The source-specifier bits of an effective-address source, by size code.
// An unsized immediate is written as a double, so its word says so.
std::uint16_t source_format(std::uint8_t size, const AsmOperand& source) {
  // Indexed by size code from .b to .p. The $5400 for an unsized immediate must stay in step with
  // the default in encode_fpu_immediate, or the processor would read a different number of data
  // bytes than was written.
  constexpr std::array<std::uint16_t, 7> kFormats{0x5800, 0x5000, 0x4000, 0x4400, 0x5400, 0x4800, 0x4C00};
  if (size < kFormats.size()) return kFormats[size];
  return is_immediate(source) ? 0x5400 : 0x4800;
}

// The same format codes as for a source with $2000 added, which turns the transfer round. No size
// means extended.
std::uint16_t destination_format(std::uint8_t size) {
  constexpr std::array<std::uint16_t, 7> kFormats{0x7800, 0x7000, 0x6000, 0x6400, 0x7400, 0x6800, 0x6C00};
  return size < kFormats.size() ? kFormats[size] : 0x6800;
}

std::uint16_t ea_word(std::uint16_t base, EaField f) { return static_cast<std::uint16_t>(base | f.bits()); }

// ---------------------------------------------------------------------------
// One statement.

struct Fpu {
  // Binds what the encoding of one statement needs. The methods can be const because they write
  // through the references, to the assembler and the sink; the object must not outlive what it
  // refers to.
  const AsmStatement& statement;
  const InstructionPayload& insn;
  std::uint8_t size;  // as written, or as the glued letter gives it
  EvalContext& c;
  Assembler& a;
  AsmSymbolTable& symbols;
  const AsmOptions& options;
  DiagnosticSink& sink;
  std::string_view file;

  const std::vector<AsmOperand>& ops() const { return insn.operands; }

  void error(std::string_view message) const {
    push_asm_error(sink, Cat::OperandError, file, statement.start, statement.end, message);
  }
  void error_at(const AsmOperand& o, std::string_view message, Cat category = Cat::OperandError) const {
    push_asm_error(sink, category, file, o.start, o.end, message);
  }

  // Called before the first word is written, because the mode bits go into that word, while the
  // extension words follow the second.
  EaField field(const AsmOperand& o, EaModeMask allowed) const { return check_ea_mode(o, allowed, c, sink, file); }
  void extension(const AsmOperand& o) const { emit_ea_extension(o, a, symbols, c, sink, file); }
  // The data of an immediate source, else its extension words.
  void source_words(const AsmOperand& o) const {
    // Immediate data takes the instruction's size, the same one that chose the format bits in the
    // second word.
    if (is_immediate(o)) {
      encode_fpu_immediate(o, size, a, c, sink, file);
    } else {
      extension(o);
    }
  }

  bool encode(std::string_view upper) const;
  void fnop() const;
  void fsave_restore(bool restore) const;
  void fmovecr() const;
  void fmovem() const;
  void arithmetic(std::uint8_t opmode, std::string_view upper) const;
  void fmove_packed_store() const;
  void fscc(std::uint8_t code) const;
  void fdbcc(std::uint8_t code) const;
  void ftrapcc(std::uint8_t code) const;
  void fbcc(std::string_view upper) const;

  // The target of a branch operand: trimmed, evaluated, resolved; unknown
  // without an absolute operand.
  struct Target {
    BranchResolution resolved;
    const ExprNode* expression = nullptr;
  };
  Target branch_target(const AsmOperand* o) const;
  void branch_relocation(const BranchResolution& t, AsmRelocKind kind) const;
};

// The result tells whether the name belongs here, not whether the encoding succeeded: a known
// mnemonic with bad operands is reported and still returns true.
bool Fpu::encode(std::string_view m) const {
  // 1. The five names of their own.
  if (m == "FNOP") return fnop(), true;
  if (m == "FSAVE") return fsave_restore(false), true;
  if (m == "FRESTORE") return fsave_restore(true), true;
  if (m == "FMOVEM") return fmovem(), true;
  if (m == "FMOVECR") return fmovecr(), true;
  // 2-5. The conditional families.
  if (const auto code = parse_fpu_condition(m, "FS")) return fscc(*code), true;
  if (const auto code = parse_fpu_condition(m, "FDB")) return fdbcc(*code), true;
  if (const auto code = parse_ftrap_condition(m)) return ftrapcc(*code), true;
  // Names with FB are claimed here even when the condition is unknown, so that fbcc can report it.
  // The families above pass an unknown suffix on, which lets FSIN or FSUB reach the arithmetic
  // forms.
  if (m.size() >= 2 && m.starts_with("FB")) return fbcc(m), true;
  // 6. The arithmetic forms.
  if (const auto opmode = arithmetic_opmode(m)) {
    if (require_operand_count(statement, 1, sink, file)) arithmetic(*opmode, m);
    return true;
  }
  return false;
}

// The same words as a word-sized FBF with displacement 0: the base $F280 of fbcc with condition
// code 0.
void Fpu::fnop() const {
  emit_word(a, 0xF280);
  emit_word(a, 0x0000);
}

void Fpu::fsave_restore(bool restore) const {
  if (!require_operand_count(statement, 1, sink, file)) return;
  const AsmOperand& o = ops()[0];
  const EaField f = field(o, restore ? kRestoreModes : kSaveModes);
  emit_word(a, ea_word(restore ? 0xF340 : 0xF300, f));
  extension(o);
}

void Fpu::fmovecr() const {
  if (ops().size() != 2) {
    error("FMOVECR requires 2 operands: #index,FPn");
    return;
  }
  const AsmOperand& source = ops()[0];
  const AsmOperand& dest = ops()[1];
  // Errors in the operands leave the index or the register at 0 and both words are still written,
  // so the instruction keeps its four bytes.
  std::uint8_t index = 0;
  if (source.kind != OK::Immediate || !source.expr) {
    error_at(source, "FMOVECR: expected #<index>");
  } else if (const ExprValue v = eval_expr(c, *source.expr); v.is(K::Int)) {
    index = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v.value) & 0x7F);
  } else {
    error_at(source, "FMOVECR: constant index must be resolvable");
  }
  std::uint8_t n = 0;
  if (is_fp(dest)) {
    n = dest.reg;
  } else {
    error_at(dest, "expected FPU register FPn");
  }
  emit_word(a, 0xF200);
  // The index fills the low seven bits and the register starts at bit 7: #$32,FP2 gives $5C00 +
  // $100 + $32 = $5D32.
  emit_word(a, static_cast<std::uint16_t>(0x5C00 | n << 7 | index));
}

void Fpu::fmovem() const {
  if (ops().size() < 2) {
    error("instruction requires 2 operands");
    return;
  }
  const AsmOperand& op1 = ops()[0];
  const AsmOperand& op2 = ops()[1];
  // The common tail of the forms below, which differ in the modes they allow and in the second
  // word.
  const auto emit = [&](const AsmOperand& memory, EaModeMask allowed, std::uint16_t second) {
    const EaField f = field(memory, allowed);
    emit_word(a, ea_word(0xF200, f));
    emit_word(a, second);
    extension(memory);
  };
  const auto predecrement = [](const AsmOperand& o) { return o.kind == OK::AddrPreDec; };

  // A data register holds the register mask at run time, so its number goes to bits 4 to 6 in
  // place of a mask. Bit 12 is clear for predecrement: D1 to -(A7) gives $E810, to (A0) $F810.
  if (op1.kind == OK::DataReg) {
    const auto second = static_cast<std::uint16_t>(0xE800 | op1.reg << 4 | (predecrement(op2) ? 0 : 0x1000));
    emit(op2, kToMemory, second);
    return;
  }
  if (op2.kind == OK::DataReg) {
    const auto second = static_cast<std::uint16_t>(0xC800 | op2.reg << 4 | (predecrement(op1) ? 0 : 0x1000));
    emit(op1, kFromMemory, second);
    return;
  }
  if (is_fp_list(op1)) {
    const std::uint8_t mask = fp_list_mask(op1);
    // FP0 and FP1 have the mask $C0: to (A0) that gives $F0C0, but with predecrement the bits are
    // turned round and the word is $E003.
    emit(op2, kToMemory,
         predecrement(op2) ? static_cast<std::uint16_t>(0xE000 | reversed(mask))
                           : static_cast<std::uint16_t>(0xF000 | mask));
    return;
  }
  if (is_fp_list(op2)) {
    const std::uint8_t mask = fp_list_mask(op2);
    emit(op1, kFromMemory, static_cast<std::uint16_t>((predecrement(op1) ? 0xC000 : 0xD000) | mask));
    return;
  }
  // The three mask bits land in bits 10 to 12: a mask of 4 gives $2C << 10 = $B000 for this store
  // and $24 << 10 = $9000 for the load below.
  if (const auto mask = fpu_control_register_mask(op1)) {
    emit(op2, kEveryMode, static_cast<std::uint16_t>((0x28 | *mask) << 10));
    return;
  }
  if (const auto mask = fpu_control_register_mask(op2)) {
    emit(op1, kEveryMode, static_cast<std::uint16_t>((0x20 | *mask) << 10));
    return;
  }
  error("FMOVEM: unsupported operand combination");
}

// Sorts the statement by operand count and kind, special cases first; the general form at the end
// takes a source by effective address into FPn. There and in the one-operand form a missing FP
// register is reported and FP0 stands in, so that the words are still laid down.
void Fpu::arithmetic(std::uint8_t p, std::string_view m) const {
  const bool ftst = m == "FTST";

  if (ops().size() == 1) {
    const AsmOperand& o = ops()[0];
    // FTST has no destination: its operation code $3A joins the format bits and the destination
    // field stays 0. Address registers are left out of the allowed modes.
    if (ftst && !is_fp(o)) {
      const EaField f = field(o, kEveryMode & ~ea::kAn);
      emit_word(a, ea_word(0xF200, f));
      emit_word(a, static_cast<std::uint16_t>(source_format(size, o) | 0x3A));
      source_words(o);
      return;
    }
    std::uint8_t n = 0;
    if (is_fp(o)) {
      n = o.reg;
    } else {
      error_at(o, "expected FPU register FPn");
    }
    emit_word(a, 0xF200);
    // One register serves as source and destination: FABS FP3, code $18, gives $0C00 + $0180 + $18
    // = $0D98. FTST fills the source field alone.
    emit_word(a, ftst ? static_cast<std::uint16_t>(n << 10 | 0x3A) : static_cast<std::uint16_t>(n << 10 | n << 7 | p));
    return;
  }

  // Taken before op1 and opn are picked, since the last operand here is the k-factor and not the
  // destination.
  if (m == "FMOVE" && size == data_size::kPacked && ops().size() == 3) {
    fmove_packed_store();
    return;
  }

  const AsmOperand& op1 = ops().front();
  const AsmOperand& opn = ops().back();

  if (m == "FSINCOS") {
    if (opn.kind != OK::FpRegPair) {
      error("FSINCOS destination must be an FPc:FPs register pair");
      return;
    }
    // The sine goes where other operations name their destination, the cosine into the low three
    // bits of the operation code: FP0,FP1:FP2 has cosine 1 and sine 2, which gives $0100 + $30 + 1
    // = $0131.
    const unsigned cosine = opn.first & 7;
    const unsigned sine = opn.second & 7;
    if (is_fp(op1)) {
      emit_word(a, 0xF200);
      emit_word(a, static_cast<std::uint16_t>(op1.reg << 10 | sine << 7 | 0x30 | cosine));
      return;
    }
    const EaField f = field(op1, kEveryMode);
    emit_word(a, ea_word(0xF200, f));
    emit_word(a, static_cast<std::uint16_t>(source_format(size, op1) | sine << 7 | 0x30 | cosine));
    source_words(op1);
    return;
  }

  // Either side may be the control register; its name goes along so that the callee can work out
  // the direction.
  if (op1.kind == OK::SpecialReg || opn.kind == OK::SpecialReg) {
    const std::string_view name = op1.kind == OK::SpecialReg ? op1.name : opn.name;
    encode_fmove_control_register(statement, name, c, a, symbols, sink, file);
    return;
  }

  if (is_fp(op1) && is_fp(opn)) {
    emit_word(a, 0xF200);
    // FADD FP1,FP2, code $22, gives $0400 + $0100 + $22 = $0522.
    emit_word(a, static_cast<std::uint16_t>(op1.reg << 10 | opn.reg << 7 | p));
    return;
  }

  if (is_fp(op1)) {
    // FPm to memory or a data register, whatever the mnemonic.
    const EaField f = field(opn, ea::kDn | kToMemory);
    emit_word(a, ea_word(0xF200, f));
    // The operation code has no place in this word, whose low seven bits are the k-factor for .p.
    // A packed store written with two operands thus gets k-factor 0.
    emit_word(a, static_cast<std::uint16_t>(destination_format(size) | op1.reg << 7));
    extension(opn);
    return;
  }

  std::uint8_t n = 0;
  if (is_fp(opn)) {
    n = opn.reg;
  } else {
    error_at(opn, "expected FPU register FPn");
  }
  const EaField f = field(op1, kEveryMode);
  emit_word(a, ea_word(0xF200, f));
  // FADD.S (A0),FP1 gives $4400 + $80 + $22 = $44A2.
  emit_word(a, static_cast<std::uint16_t>(source_format(size, op1) | n << 7 | p));
  source_words(op1);
}

// Takes the k-factor from a constant or, at run time, from a data register. Errors in it are
// reported but the words are still written, so the length does not change; a source that is no FP
// register ends the encoding before the first word.
void Fpu::fmove_packed_store() const {
  const AsmOperand& source = ops()[0];
  const AsmOperand& dest = ops()[1];
  const AsmOperand& k = ops()[2];
  if (!is_fp(source)) {
    error("FMOVE.P store source must be an FP register");
    return;
  }
  const EaField f = field(dest, kToMemory);
  const unsigned n = source.reg & 7;
  std::uint16_t second = 0;
  if (k.kind == OK::DataReg) {
    second = static_cast<std::uint16_t>(0x7C00 | n << 7 | (k.reg & 7) << 4);
  } else if (k.kind == OK::Immediate && k.expr) {
    const ExprValue v = eval_expr(c, *k.expr);
    std::int64_t factor = 0;
    if (v.is(K::Int)) {
      factor = v.value;
    } else if (v.is(K::Float)) {
      factor = float_to_int64(v.float_value);
    } else if (c.final_pass) {
      error_at(k, "FMOVE.P k-factor must be a constant", Cat::ImmediateRange);
    }
    if (factor < -64 || factor > 63) {
      error_at(k, "FMOVE.P static k-factor must fit in 7 bits (-64..63)", Cat::ImmediateRange);
    }
    // The seven-bit field holds two's complement: FP2 with #-3 gives $6C00 + $0100 + $7D = $6D7D.
    second = static_cast<std::uint16_t>(0x6C00 | n << 7 | (static_cast<std::uint64_t>(factor) & 0x7F));
  } else {
    error_at(k, "FMOVE.P k-factor must be `#k` or a data register");
  }
  emit_word(a, ea_word(0xF200, f));
  emit_word(a, second);
  extension(dest);
}

// ---------------------------------------------------------------------------
// Conditionals.

void Fpu::fscc(std::uint8_t code) const {
  if (ops().empty()) {
    error("FScc requires a destination operand");
    return;
  }
  const AsmOperand& o = ops()[0];
  // Tested ahead of the mode mask to give a message of its own; nothing is emitted.
  if (is_pc_relative(o)) {
    error_at(o, "FScc destination cannot be PC-relative");
    return;
  }
  const EaField f = field(o, kSetModes);
  emit_word(a, ea_word(0xF240, f));
  emit_word(a, code);
  extension(o);
}

Fpu::Target Fpu::branch_target(const AsmOperand* o) const {
  Target t;
  // Without a usable operand the default result goes back and expression stays null, which keeps
  // fbcc from recording a fixup.
  if (o == nullptr || !is_absolute(*o) || !o->expr) return t;
  const ExprNode* trimmed = trailing_comment_target(c, *o->expr, sink, file);
  // Evaluation, resolution and the later fixup must all use this one node, or a trimmed trailing
  // comment would count in one and not in another.
  t.expression = trimmed != nullptr ? trimmed : &*o->expr;
  const ExprValue v = eval_expr(c, *t.expression);
  t.resolved = resolve_branch_target(v, *t.expression, a, symbols, c.scope, options.dialect == AsmDialect::Gas,
                                     (c.features & eval_feature::kDottedL) != 0);
  return t;
}

// A zero field where the linker puts the distance to the symbol (or the
// value's section) plus the addend.
void Fpu::branch_relocation(const BranchResolution& t, AsmRelocKind kind) const {
  AsmReloc r;
  r.symbol = t.symbol;
  if (!r.symbol) r.section = RelocSection{t.section.tag, t.section.index, t.section.external};
  r.start = statement.start;
  r.end = statement.end;
  // Taken before the zero field is written, so the offset points at the field and not past it.
  r.offset = section_offset(a);
  // Cut to 32 bits by way of unsigned types, which keeps the low bits: -4 stays -4.
  r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(t.addend)));
  r.kind = kind;
  if (kind == AsmRelocKind::Pc32) {
    emit_long(a, 0);
  } else {
    emit_word(a, 0);
  }
  push_section_reloc(a, std::move(r));
}

void Fpu::fdbcc(std::uint8_t code) const {
  if (ops().size() < 2) {
    error("FDBcc requires 2 operands");
    return;
  }
  const std::uint8_t reg = expect_data_register(ops()[0], &c, sink, file);
  // Read before the first word is emitted, so this is the address of the instruction itself.
  const std::uint32_t location = section_address(a);
  const Target t = branch_target(&ops()[1]);
  using TK = BranchResolution::Kind;
  if (t.resolved.kind == TK::Relocation) {
    report_implicit_extern(t.resolved.undeclared, t.resolved.symbol, sink, file, statement.start, statement.end);
  }
  emit_word(a, static_cast<std::uint16_t>(0xF248 | (reg & 7)));
  emit_word(a, code);
  // Each case writes one word, so the length stays at six bytes from pass to pass.
  switch (t.resolved.kind) {
    case TK::Address:
      // The distance counts from the displacement word, four bytes in: an instruction at $1000
      // with target $0FF0 gives $0FF0 - $1004 = -$14, written as $FFEC.
      emit_word(a, static_cast<std::uint16_t>(t.resolved.address - (location + 4)));
      return;
    case TK::Relocation: branch_relocation(t.resolved, AsmRelocKind::Pc16); return;
    case TK::Failed:
      if (c.final_pass) {
        push_asm_error(sink, Cat::ExprError, file, statement.start, statement.end, t.resolved.message);
      }
      emit_word(a, 0);
      return;
    case TK::Unknown: emit_word(a, 0); return;
  }
}

// The first word tells the processor how much follows the condition: $F27C nothing, $F27A a word,
// $F27B a long. An operand without a size is written as a word.
void Fpu::ftrapcc(std::uint8_t code) const {
  if (ops().empty()) {
    emit_word(a, 0xF27C);
    emit_word(a, code);
    return;
  }
  const AsmOperand& o = ops()[0];
  if (o.kind != OK::Immediate || !o.expr) {
    error_at(o, "FTRAPcc immediate must be #imm");
    return;
  }
  // A value that cannot be evaluated is reported and written as 0, which keeps the length.
  std::uint64_t value = 0;
  if (const ExprValue v = eval_expr(c, *o.expr); v.is(K::Int)) {
    value = static_cast<std::uint64_t>(v.value);
  } else {
    error_at(o, "FTRAPcc immediate must be a constant integer", Cat::ImmediateRange);
  }
  if (size == data_size::kLong) {
    emit_word(a, 0xF27B);
    emit_word(a, code);
    emit_long(a, static_cast<std::uint32_t>(value));
    return;
  }
  emit_word(a, 0xF27A);
  emit_word(a, code);
  emit_word(a, static_cast<std::uint16_t>(value));
}

// Resolves the target, then goes one of two ways: a relocation that leaves the distance to the
// linker, or a distance worked out here, with a fixup that lets the layout choose between the word
// and the long form.
void Fpu::fbcc(std::string_view m) const {
  const auto code = parse_fpu_condition(m, "FB");
  if (!code) {
    error("unknown FPU branch condition (FBCC/FBRA/FBSR/FBUNE are not valid FP predicates)");
    return;
  }
  const bool explicit_long = size == data_size::kLong;
  const std::uint32_t location = section_address(a);
  const Target t = branch_target(ops().empty() ? nullptr : &ops()[0]);
  using TK = BranchResolution::Kind;

  // No fixup is recorded on this path and the size follows the suffix alone: a branch without .l
  // gets a 16-bit relocation, however far the symbol turns out to be.
  if (t.resolved.kind == TK::Relocation) {
    report_implicit_extern(t.resolved.undeclared, t.resolved.symbol, sink, file, statement.start, statement.end);
    emit_word(a, static_cast<std::uint16_t>((explicit_long ? 0xF2C0 : 0xF280) | *code));
    branch_relocation(t.resolved, explicit_long ? AsmRelocKind::Pc32 : AsmRelocKind::Pc16);
    return;
  }

  // Stays 0 while the target is not known, which gives the word form unless .l was written; a
  // fixup recorded below lets the layout lengthen it.
  std::int64_t d = 0;
  if (t.resolved.kind == TK::Address) {
    // Addresses are 32-bit: a target below 0 from the start of the space
    // is one above $FFFF8000, the same distance.
    d = static_cast<std::int32_t>(t.resolved.address - (location + 2));
  } else if (t.resolved.kind == TK::Failed && c.final_pass) {
    push_asm_error(sink, Cat::ExprError, file, statement.start, statement.end, t.resolved.message);
  }
  // The word form reaches -32768 to 32767 bytes from the displacement field; a distance of 40000
  // takes the long form.
  const bool long_form = explicit_long || d < -32768 || d > 32767;

  // The layout sizes the branch from this record; the final pass only
  // repeats what the layout settled.
  if (!c.final_pass) {
    FpuBranchFacts facts{long_form, explicit_long, false, t.expression};
    if (t.resolved.kind == TK::Address) {
      // An address that is not absolute leaves known false, and init_branch_fixup then evaluates
      // the expression to decide.
      facts.known = t.resolved.absolute;
      Fixup f = init_branch_fixup(a, facts, c, statement, 0);
      f.target_value = t.resolved.address;
      add_named_fixup(a, f, std::nullopt);
    } else if (t.resolved.kind == TK::Unknown && t.expression != nullptr) {
      // A target not yet known is recorded by what it names: a numeric local label by direction
      // and number, or a symbol with its offset. An expression of another shape leaves no fixup.
      const ExprNode& e = *t.expression;
      if (e.kind == ExprKind::NumericLocalRef) {
        Fixup f = init_branch_fixup(a, facts, c, statement, 0);
        f.ref_kind = e.direction;
        f.local_number = e.local_number;
        add_named_fixup(a, f, std::nullopt);
      } else if (const auto so = match_symbol_offset(c, e)) {
        const Fixup f = init_branch_fixup(a, facts, c, statement, so->offset);
        if (so->kind == SymbolOffset::Kind::Global) {
          add_named_fixup(a, f, so->name);
        } else {
          // A local name goes in together with the current scope, since the same name may stand in
          // several scopes.
          add_local_named_fixup(a, f, c.scope, so->name, (c.features & eval_feature::kDottedL) != 0);
        }
      }
    }
  }

  // Through the unsigned type a negative distance keeps its two's complement bits: -2 is written
  // as $FFFE, or $FFFFFFFE in the long form.
  const auto bits = static_cast<std::uint64_t>(d);
  if (long_form) {
    emit_word(a, static_cast<std::uint16_t>(0xF2C0 | *code));
    emit_long(a, static_cast<std::uint32_t>(bits));
  } else {
    emit_word(a, static_cast<std::uint16_t>(0xF280 | *code));
    emit_word(a, static_cast<std::uint16_t>(bits));
  }
}

}  // namespace

// ---------------------------------------------------------------------------

void encode_fpu_immediate(const AsmOperand& o, std::uint8_t size, Assembler& a, EvalContext& c, DiagnosticSink& sink,
                          std::string_view file) {
  // Raw bytes are copied as they stand, so their count must match the size exactly: 4 for .s, 12
  // for .x and .p, 8 otherwise.
  if (o.kind == OK::FpuRawImmediate) {
    if (is_integer_size(size)) {
      immediate_error(sink, Cat::OperandError, file, o, "raw FPU immediate is only valid for .s/.d/.x/.p");
      return;
    }
    const std::uint32_t needed = raw_bytes_needed(size);
    if (o.byte_count != needed) {
      immediate_error(sink, Cat::OperandError, file, o,
                      fmt::format("raw FPU immediate is {} bytes but the size needs {}", o.byte_count, needed));
      return;
    }
    // The count is 4, 8 or 12, so the bytes go out in whole longs, highest byte first.
    for (std::uint32_t i = 0; i < needed; i += 4) {
      emit_long(a, std::uint32_t{o.bytes[i]} << 24 | std::uint32_t{o.bytes[i + 1]} << 16 |
                       std::uint32_t{o.bytes[i + 2]} << 8 | o.bytes[i + 3]);
    }
    return;
  }
  // Other operand kinds write nothing and are not reported.
  if (o.kind != OK::Immediate || !o.expr) return;

  const ExprValue v = eval_expr(c, *o.expr);
  if (is_integer_size(size)) {
    if (v.is(K::Int)) {
      emit_integer_immediate(o, size, v.value, a, sink, file);
    } else if (v.is(K::Float) && size == data_size::kLong) {
      // A floating-point literal with .l is written as single-precision bits: 1.5 becomes
      // $3FC00000.
      emit_long(a, double_to_single_bits(v.float_value));
    } else if (v.is(K::Float)) {
      immediate_error(sink, Cat::NonstandardSize, file, o,
                      "FPU immediate: a floating-point literal needs a .l/.s/.d/.x size");
    } else {
      immediate_error(sink, Cat::ExprError, file, o, "FPU immediate: cannot evaluate expression");
    }
    return;
  }

  const bool packed = size == data_size::kPacked;
  double value = 0.0;
  if (v.is(K::Int)) {
    // A double holds 53 significant bits, so larger integers may be rounded: 2^53 + 1 becomes
    // 2^53.
    value = static_cast<double>(v.value);
  } else if (v.is(K::Float)) {
    value = v.float_value;
  } else {
    immediate_error(sink, Cat::ExprError, file, o,
                    packed ? "FPU packed immediate: cannot evaluate expression"
                           : "FPU immediate: cannot evaluate expression");
    return;
  }
  // Packed data is written as decimal digits with an exponent, so an infinity or NaN is refused;
  // the binary sizes pass it on.
  if (packed && !std::isfinite(value)) {
    immediate_error(sink, Cat::OperandError, file, o, "FPU packed immediate must be a finite value");
    return;
  }
  const bool sized = size == data_size::kSingle || size == data_size::kDouble || size == data_size::kExtended;
  emit_float_data(a, sized || packed ? size : data_size::kDouble, value);
}

// Gives the three-bit register mask for FMOVEM, from a written list or from a single name in
// either case of letters. Another operand yields nothing, which lets fmovem fall through to its
// error.
std::optional<std::uint8_t> fpu_control_register_mask(const AsmOperand& o) {
  if (o.kind == OK::FpuControlList) return static_cast<std::uint8_t>(o.mask & 7);
  if (o.kind != OK::SpecialReg) return std::nullopt;
  if (equals_ascii_nocase(o.name, "FPCR")) return vq::m68k::kFpcrBit;
  if (equals_ascii_nocase(o.name, "FPSR")) return vq::m68k::kFpsrBit;
  if (equals_ascii_nocase(o.name, "FPIAR")) return vq::m68k::kFpiarBit;
  return std::nullopt;
}

// Moves one control register to or from an effective address. Its bits are the mask bits of FMOVEM
// shifted into place, so FPCR is 4 << 10 = $1000. An unknown name is reported and encoding goes on
// with no register bit set.
void encode_fmove_control_register(const AsmStatement& instruction, std::string_view name, EvalContext& c,
                                   Assembler& a, AsmSymbolTable& symbols, DiagnosticSink& sink,
                                   std::string_view file) {
  if (!require_operand_count(instruction, 2, sink, file)) return;
  const auto& ops = std::get<InstructionPayload>(instruction.payload).operands;
  std::uint16_t bits = 0;
  if (equals_ascii_nocase(name, "FPCR")) {
    bits = 0x1000;
  } else if (equals_ascii_nocase(name, "FPSR")) {
    bits = 0x0800;
  } else if (equals_ascii_nocase(name, "FPIAR")) {
    bits = 0x0400;
  } else {
    push_asm_error_owned(sink, Cat::OperandError, file, instruction.start, instruction.end,
                         fmt::format("unknown FP control register '{}'", name));
  }
  const AsmOperand& op2 = ops[1];
  // The named register as second operand means a load: D0,FPSR gives $8000 + $0800 = $8800, while
  // FPSR,D0 gives $A800.
  const bool to_register = op2.kind == OK::SpecialReg && equals_ascii_nocase(op2.name, name);
  const AsmOperand& other = to_register ? ops[0] : op2;
  const EaField f = check_ea_mode(other, kEveryMode, c, sink, file);
  emit_word(a, ea_word(0xF200, f));
  emit_word(a, static_cast<std::uint16_t>((to_register ? 0x8000 : 0xA000) | bits));
  if (is_immediate(other)) {
    // Control registers are 32 bits wide, so the data is a long whatever size was written.
    encode_fpu_immediate(other, data_size::kLong, a, c, sink, file);
  } else {
    emit_ea_extension(other, a, symbols, c, sink, file);
  }
}

std::optional<std::uint8_t> parse_fpu_condition(std::string_view upper, std::string_view prefix) {
  return fpcc_suffix_condition(upper, prefix);
}

std::optional<std::uint8_t> parse_ftrap_condition(std::string_view upper) {
  return fpcc_suffix_condition(upper, "FTRAP");
}

// Rung 0 is the word form and rung 1 the long one. An unsized branch over 40000 bytes starts on
// rung 1 with floor 0 and ceiling 1; a written .l puts floor and ceiling both at 1 and so fixes
// the length.
Fixup init_branch_fixup(const Assembler& a, const FpuBranchFacts& facts, const EvalContext& c,
                        const AsmStatement& instruction, std::int64_t symbol_offset) {
  Fixup f = operand_fixup(a, instruction.start, instruction.end);
  f.relax_rule = &relax_rules::kFpuBranch;
  f.rung = facts.long_form ? 1 : 0;
  f.emitted_rung = f.rung;
  // A written .l keeps the long form; otherwise the word form is open.
  f.floor = facts.explicit_long ? 1 : 0;
  f.ceil = 1;
  f.fallback_rung = f.floor;
  f.target_value = 0;
  f.addend = static_cast<std::uint32_t>(static_cast<std::uint64_t>(symbol_offset));
  bool known = facts.known;
  // Evaluated when the caller has not already settled it; an integer result counts as an absolute
  // target.
  if (!known && facts.target != nullptr) known = eval_expr(c, *facts.target).is(K::Int);
  f.absolute_target = known ? 1 : 0;
  return f;
}

// Returns false, with nothing emitted, for a statement that is no instruction or a mnemonic that
// encode does not know.
bool encode_fpu_instruction(const AsmStatement& instruction, EvalContext& context, Assembler& a,
                            AsmSymbolTable& symbols, const AsmOptions& options, DiagnosticSink& sink,
                            std::string_view source_name) {
  const auto* insn = std::get_if<InstructionPayload>(&instruction.payload);
  if (insn == nullptr) return false;
  MnemonicBuffer buffer{};
  std::string_view upper = uppercase_mnemonic(insn->mnemonic, buffer);

  // Step 0: a GNU-style size glued to the name counts as written.
  std::uint8_t size = insn->size;
  // A written size wins, and other dialects keep the name whole. FADDS becomes FADD with size code
  // 3.
  if (options.dialect == AsmDialect::Gas && size == kNoSize) {
    if (const auto glued = fused_size(upper)) {
      size = *glued;
      upper = upper.substr(0, upper.size() - 1);
    }
  }
  const Fpu fpu{instruction, *insn, size, context, a, symbols, options, sink, source_name};
  return fpu.encode(upper);
}

}  // namespace vq::assembler
