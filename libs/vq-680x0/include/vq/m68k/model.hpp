// The value types of the 680x0 decoder: decoded instruction records, their
// operands, instruction sizes, processor models and register sets. Every 68k
// consumer reads these; they carry no behaviour beyond copying, comparison and
// a diagnostic text form.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vq::m68k {

// ---------------------------------------------------------------------------
// Processor models and floating-point units

// The processor that decoding assumes. ColdFire stands for the ISA_C
// revision, the most complete of the four.
enum class CpuModel : std::uint8_t {
  M68000 = 0,
  M68010 = 1,
  M68020 = 2,
  M68030 = 3,
  M68040 = 4,
  M68060 = 5,
  ColdFire = 6,
};
inline constexpr int kCpuModelCount = 7;

// The floating-point unit that decoding assumes. None turns every F-line word
// into data; ColdFire refuses what the ColdFire unit lacks; the other four
// decode the full 68881/68882 set alike.
enum class FpuKind : std::uint8_t {
  None = 0,
  M68881 = 1,
  M68882 = 2,
  M68040 = 3,
  M68060 = 4,
  ColdFire = 5,
};

// A set of processors: bits 0-5 the 68000 to 68060, bits 6-9 the ColdFire
// instruction-set revisions A, A+, B and C.
struct CpuSet {
  std::uint16_t bits = 0;

  static constexpr unsigned kM68000 = 0;
  static constexpr unsigned kM68010 = 1;
  static constexpr unsigned kM68020 = 2;
  static constexpr unsigned kM68030 = 3;
  static constexpr unsigned kM68040 = 4;
  static constexpr unsigned kM68060 = 5;
  static constexpr unsigned kCfA = 6;
  static constexpr unsigned kCfAPlus = 7;
  static constexpr unsigned kCfB = 8;
  static constexpr unsigned kCfC = 9;
  static constexpr unsigned kBitCount = 10;

  constexpr bool has(unsigned bit) const { return bit < 16 && ((bits >> bit) & 1u) != 0; }
  constexpr bool empty() const { return bits == 0; }
  friend constexpr bool operator==(CpuSet, CpuSet) = default;
};

// The set bit that stands for a decoding model: the ColdFire model accepts
// exactly what ISA_C accepts.
constexpr unsigned cpu_set_bit(CpuModel model) {
  return model == CpuModel::ColdFire ? CpuSet::kCfC : static_cast<unsigned>(model);
}

// "CpuSet{68000|68010}", "CpuSet{}" when empty.
std::string debug_string(CpuSet set);

// A set of registers: bits 0-7 D0-D7, 8-15 A0-A7, 16-23 FP0-FP7, bit 25 the
// condition codes. Bit 24 and bits 26-31 stay clear.
struct RegSet {
  std::uint32_t bits = 0;

  static constexpr std::uint32_t kCcrBit = 25;

  static constexpr RegSet d(unsigned n) { return {1u << (n & 7u)}; }
  static constexpr RegSet a(unsigned n) { return {1u << (8u + (n & 7u))}; }
  static constexpr RegSet fp(unsigned n) { return {1u << (16u + (n & 7u))}; }
  static constexpr RegSet ccr() { return {1u << kCcrBit}; }

  constexpr bool contains(RegSet other) const { return (bits & other.bits) == other.bits; }
  constexpr bool empty() const { return bits == 0; }
  constexpr RegSet operator|(RegSet o) const { return {bits | o.bits}; }
  constexpr RegSet operator&(RegSet o) const { return {bits & o.bits}; }
  constexpr RegSet& operator|=(RegSet o) {
    bits |= o.bits;
    return *this;
  }
  friend constexpr bool operator==(RegSet, RegSet) = default;
};

// "RegSet({d0,a7,ccr})"; floating-point registers are not shown.
std::string debug_string(RegSet set);

// ---------------------------------------------------------------------------
// Instruction families

// The instruction family of an opcode word. The numbering is stable: other
// subsystems key tables by it.
enum class MnemonicClass : std::uint8_t {
  Move, Movea, Moveq, Movem, Movep, Lea, Pea, Swap, Exg, Ext,
  Link, Unlk, MoveUsp, Add, Adda, Addi, Addq, Addx, Sub, Suba,
  Subi, Subq, Subx, And, Andi, Or, Ori, Eor, Eori, Not,
  Neg, Negx, Clr, Mulu, Muls, Divu, Divs, Cmp, Cmpa, Cmpi,
  Cmpm, Tst, Lsl, Lsr, Asl, Asr, Rol, Ror, Roxl, Roxr,
  Btst, Bset, Bclr, Bchg, Bra, Bsr, Bcc, Dbcc, Scc, Jmp,
  Jsr, Rts, Rtr, Rte, Abcd, Sbcd, Nbcd, Chk, Tas, Trapv,
  Trap, Nop, Stop, Reset, Illegal, MoveSrFrom, MoveCcrFrom, MoveCcr, MoveSr, Moves,
  Bkpt, Rtd, Movec, Bfextu, Bfexts, Bfchg, Bfclr, Bfins, Bfset, Bftst,
  Bfffo, Chk2Cmp2, MulDivL, Trapcc, Cas, Cas2, Pack, Unpk, Callm, Rtm,
  Pmove, PtestPflush, MmuBuiltin, MmuLpa, CacheOp, Move16, Mvs, Mvz, Mov3q, Byterev,
  Bitrev, Ff1, Sats, Intouch, Stldsr, Tpf, Wdebug, Wddata, Halt, Pulse,
  Mac, Msac, Maac, MoveAcc, MoveMacsr, MoveMask, Movclr, ALine, FLine,
};
inline constexpr int kMnemonicClassCount = 129;

// The class's name as written above ("Move", "MulDivL").
std::string_view class_name(MnemonicClass cls);

// ---------------------------------------------------------------------------
// Operation size

enum class SizeKind : std::uint8_t {
  Integer = 0,  // code: 0 byte, 1 word, 2 long
  Float = 1,    // code: 0 single, 1 double, 2 extended, 3 packed decimal
  None = 2,     // no code
};

struct InstructionSize {
  SizeKind kind = SizeKind::None;
  std::uint8_t code = 0;

  static constexpr std::uint8_t kByte = 0;
  static constexpr std::uint8_t kWord = 1;
  static constexpr std::uint8_t kLong = 2;
  static constexpr std::uint8_t kSingle = 0;
  static constexpr std::uint8_t kDouble = 1;
  static constexpr std::uint8_t kExtended = 2;
  static constexpr std::uint8_t kPacked = 3;

  static constexpr InstructionSize none() { return {SizeKind::None, 0}; }
  static constexpr InstructionSize integer(std::uint8_t code) { return {SizeKind::Integer, code}; }
  static constexpr InstructionSize floating(std::uint8_t code) { return {SizeKind::Float, code}; }
  static constexpr InstructionSize byte() { return integer(kByte); }
  static constexpr InstructionSize word() { return integer(kWord); }
  static constexpr InstructionSize longword() { return integer(kLong); }

  friend constexpr bool operator==(InstructionSize, InstructionSize) = default;
};

// ---------------------------------------------------------------------------
// Operands

// The index register of an indexed operand. When suppressed, every other
// field is 0 and the scale 1.
struct IndexReg {
  std::uint8_t kind = 0;  // 0 data register, 1 address register
  std::uint8_t reg = 0;   // 0-7
  std::uint8_t size = 0;  // 0 sign-extended word, 1 long
  std::uint8_t scale = 1; // 1, 2, 4 or 8
  bool suppressed = false;

  static constexpr IndexReg none() { return {0, 0, 0, 1, true}; }
  friend constexpr bool operator==(const IndexReg&, const IndexReg&) = default;
};

// "IndexReg { kind: Data, reg: 2, size: Word, scale: 1, suppressed: false }"
std::string debug_string(const IndexReg& idx);

// Base register value of an indexed operand whose base is suppressed.
inline constexpr std::uint8_t kSuppressedBase = 255;

// The 34 operand variants, in tag order.
struct DataReg { std::uint8_t reg = 0; friend constexpr bool operator==(const DataReg&, const DataReg&) = default; };
struct RegPair { std::uint8_t hi = 0, lo = 0; friend constexpr bool operator==(const RegPair&, const RegPair&) = default; };
struct AddrReg { std::uint8_t reg = 0; friend constexpr bool operator==(const AddrReg&, const AddrReg&) = default; };
struct AddrInd { std::uint8_t reg = 0; friend constexpr bool operator==(const AddrInd&, const AddrInd&) = default; };
struct AddrPostInc { std::uint8_t reg = 0; friend constexpr bool operator==(const AddrPostInc&, const AddrPostInc&) = default; };
struct AddrPreDec { std::uint8_t reg = 0; friend constexpr bool operator==(const AddrPreDec&, const AddrPreDec&) = default; };
struct AddrDisp {
  std::uint8_t an = 0;
  std::int16_t disp = 0;
  friend constexpr bool operator==(const AddrDisp&, const AddrDisp&) = default;
};
struct AddrIdx {
  std::uint8_t an = 0;  // kSuppressedBase when the base register is suppressed
  IndexReg idx;
  std::int32_t disp = 0;  // base displacement (brief format: the byte sign-extended)
  std::optional<std::int32_t> outer;
  bool indirect = false;  // memory-indirect with an outer displacement
  friend constexpr bool operator==(const AddrIdx&, const AddrIdx&) = default;
};
struct AbsShort { std::uint32_t addr = 0; friend constexpr bool operator==(const AbsShort&, const AbsShort&) = default; };
struct AbsLong { std::uint32_t addr = 0; friend constexpr bool operator==(const AbsLong&, const AbsLong&) = default; };
// The name a symbol operand carries. The text lives, once per distinct
// name, for the rest of the process, so that the handle is a plain value:
// with every operand kind trivially copied and destroyed, a decoded record
// costs no per-operand dispatch to fill, copy or drop.
class SymbolName {
 public:
  SymbolName() = default;
  SymbolName(std::string_view text);  // NOLINT: implicit by design
  SymbolName(const char* text) : SymbolName(std::string_view(text)) {}  // NOLINT
  SymbolName(const std::string& text) : SymbolName(std::string_view(text)) {}  // NOLINT

  std::string_view view() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT: implicit by design

  friend bool operator==(const SymbolName& a, const SymbolName& b) { return a.text_ == b.text_; }
  friend bool operator==(const SymbolName& a, std::string_view b) { return a.text_ == b; }
  friend bool operator==(const SymbolName& a, const char* b) { return a.text_ == b; }
  friend bool operator==(const SymbolName& a, const std::string& b) { return a.text_ == b; }

 private:
  std::string_view text_{};
};
std::ostream& operator<<(std::ostream& os, const SymbolName& name);

// The three name-carrying variants are never made by the decoder; later
// stages put them in place of decoded operands when they attach symbols.
struct Sym {
  SymbolName name;
  std::int32_t disp = 0;
  friend bool operator==(const Sym&, const Sym&) = default;
};
struct SymPc {
  SymbolName name;
  std::int32_t disp = 0;
  friend bool operator==(const SymPc&, const SymPc&) = default;
};
struct SymBase {
  SymbolName name;
  std::int32_t disp = 0;
  std::uint8_t an = 0;
  friend bool operator==(const SymBase&, const SymBase&) = default;
};
struct PcDisp { std::uint32_t addr = 0; friend constexpr bool operator==(const PcDisp&, const PcDisp&) = default; };
struct PcIdx {
  std::uint32_t addr = 0;  // extension-word address plus displacement
  IndexReg idx;
  friend constexpr bool operator==(const PcIdx&, const PcIdx&) = default;
};
struct PcIdxEnc {
  std::int32_t disp = 0;
  IndexReg idx;
  friend constexpr bool operator==(const PcIdxEnc&, const PcIdxEnc&) = default;
};
struct BranchTarget { std::uint32_t addr = 0; friend constexpr bool operator==(const BranchTarget&, const BranchTarget&) = default; };
struct Immediate { std::uint32_t value = 0; friend constexpr bool operator==(const Immediate&, const Immediate&) = default; };
struct Sr { friend constexpr bool operator==(const Sr&, const Sr&) = default; };
struct Ccr { friend constexpr bool operator==(const Ccr&, const Ccr&) = default; };
struct Usp { friend constexpr bool operator==(const Usp&, const Usp&) = default; };
// MOVEM: bit 0 D0 ... bit 7 D7, bit 8 A0 ... bit 15 A7. FMOVEM: the 8-bit list as encoded.
struct RegList { std::uint16_t mask = 0; friend constexpr bool operator==(const RegList&, const RegList&) = default; };
struct FpReg { std::uint8_t reg = 0; friend constexpr bool operator==(const FpReg&, const FpReg&) = default; };
struct CtrlReg { std::uint16_t code = 0; friend constexpr bool operator==(const CtrlReg&, const CtrlReg&) = default; };
// 68030 MMU register: 2 TT0, 3 TT1, 16 TC, 18 SRP, 19 CRP, 24 MMUSR.
struct MmuReg { std::uint8_t code = 0; friend constexpr bool operator==(const MmuReg&, const MmuReg&) = default; };
struct MmuFc { std::uint8_t fc = 0; friend constexpr bool operator==(const MmuFc&, const MmuFc&) = default; };
struct CacheSpec { std::uint8_t cache = 0; friend constexpr bool operator==(const CacheSpec&, const CacheSpec&) = default; };
// A word shown as data, or packed register fields (CAS, CAS2, FMOVE masks).
struct RawWord { std::uint16_t word = 0; friend constexpr bool operator==(const RawWord&, const RawWord&) = default; };
struct Acc { std::uint8_t n = 0; friend constexpr bool operator==(const Acc&, const Acc&) = default; };
struct Macsr { friend constexpr bool operator==(const Macsr&, const Macsr&) = default; };
struct Mask { friend constexpr bool operator==(const Mask&, const Mask&) = default; };
struct AccExt01 { friend constexpr bool operator==(const AccExt01&, const AccExt01&) = default; };
struct AccExt23 { friend constexpr bool operator==(const AccExt23&, const AccExt23&) = default; };
struct MacRegHalf {
  std::uint8_t reg = 0;
  bool is_an = false;
  bool upper = false;
  friend constexpr bool operator==(const MacRegHalf&, const MacRegHalf&) = default;
};
// The marker of an operand slot that holds nothing.
struct NoOperand { friend constexpr bool operator==(const NoOperand&, const NoOperand&) = default; };

// A tagged operand: the tag is the variant's position (0-33) and 255 for an
// empty slot. Copies are deep (the symbol variants own their names).
class Operand {
 public:
  using Value = std::variant<DataReg, RegPair, AddrReg, AddrInd, AddrPostInc, AddrPreDec,
                             AddrDisp, AddrIdx, AbsShort, AbsLong, Sym, SymPc, SymBase, PcDisp,
                             PcIdx, PcIdxEnc, BranchTarget, Immediate, Sr, Ccr, Usp, RegList,
                             FpReg, CtrlReg, MmuReg, MmuFc, CacheSpec, RawWord, Acc, Macsr,
                             Mask, AccExt01, AccExt23, MacRegHalf, NoOperand>;

  static constexpr std::uint8_t kEmptyTag = 255;
  static constexpr std::uint8_t kVariantCount = 34;

  enum Tag : std::uint8_t {
    kDataReg, kRegPair, kAddrReg, kAddrInd, kAddrPostInc, kAddrPreDec, kAddrDisp, kAddrIdx,
    kAbsShort, kAbsLong, kSym, kSymPc, kSymBase, kPcDisp, kPcIdx, kPcIdxEnc, kBranchTarget,
    kImmediate, kSr, kCcr, kUsp, kRegList, kFpReg, kCtrlReg, kMmuReg, kMmuFc, kCacheSpec,
    kRawWord, kAcc, kMacsr, kMask, kAccExt01, kAccExt23, kMacRegHalf,
  };

  Operand() : value_(NoOperand{}) {}
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Operand> &&
             std::is_constructible_v<Value, T &&>)
  constexpr Operand(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: implicit by design
  // Writes the payload in place: going through a temporary Operand would
  // store the payload narrowly and reload it whole, which stalls the store
  // buffer on every operand a decoder fills.
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Operand> &&
             std::is_constructible_v<Value, T &&>)
  Operand& operator=(T&& v) {
    value_ = std::forward<T>(v);
    return *this;
  }

  // 0-33, or 255 for an empty slot.
  std::uint8_t tag() const {
    return value_.index() == kVariantCount ? kEmptyTag : static_cast<std::uint8_t>(value_.index());
  }
  bool empty() const { return value_.index() == kVariantCount; }
  template <typename T>
  bool is() const { return std::holds_alternative<T>(value_); }
  // The payload when the operand holds a T, else null.
  template <typename T>
  const T* get() const { return std::get_if<T>(&value_); }
  const Value& value() const { return value_; }

  friend bool operator==(const Operand&, const Operand&) = default;

 private:
  Value value_;
};

// The diagnostic form: "DataReg(3)", "AddrDisp { an: 6, disp: -4 }", "Sr",
// "Empty" for an empty slot.
std::string debug_string(const Operand& op);
void PrintTo(const Operand& op, std::ostream* os);

// ---------------------------------------------------------------------------
// The decoded instruction

inline constexpr std::size_t kMaxInstructionBytes = 22;

// Values of DecodedInstruction::status.
inline constexpr std::uint8_t kStatusComplete = 0;
// A data word, an encoding the model lacks, a malformed extension word, or an
// instruction cut short by the end of the input.
inline constexpr std::uint8_t kStatusNotInstruction = 1;
// An F-line operation that the chosen floating-point unit does not implement.
inline constexpr std::uint8_t kStatusFpuUnsupported = 2;

struct DecodedInstruction {
  // The empty record: no operands, "dc.w", address 0, no bytes, class
  // Illegal, no size, status 1.
  DecodedInstruction()
      : mnemonic("dc.w"), address(0), bytes{}, length(0), mnemonic_class(MnemonicClass::Illegal),
        status(kStatusNotInstruction) {}

  // A record whose operand slots are empty and size none, and whose other
  // fields are left for the maker to write, every one of them, before it is
  // read: the decoder fills a record per instruction and would otherwise
  // store each field twice.
  struct ToBeFilled {};
  explicit DecodedInstruction(ToBeFilled) {}

  // Slot 0 is the first operand in assembler order (the source where there
  // are two), slot 1 the second. Slots 2 and 3 only for 68030 PFLUSH with an
  // address and PTEST.
  std::array<Operand, 4> operands{};
  // Upper case, without size suffix except where it belongs to the text
  // ("DIVU.L"); "dc.w" for a data word, "fpu" for an F-line word that did not
  // decode. Always static text.
  std::string_view mnemonic;
  std::uint32_t address;
  // The instruction's bytes as far as they were given, zero-filled.
  std::array<std::uint8_t, kMaxInstructionBytes> bytes;
  // The bytes the encoding needs (2 to 22), even when the input ended early;
  // 0 or 1 only when fewer than two bytes were given. Never read it as the
  // number of bytes present.
  std::uint8_t length;
  MnemonicClass mnemonic_class;
  InstructionSize size{};
  std::uint8_t status;

  // True when slot 0 or slot 1 holds a RawWord that stands for a data word.
  // The register fields that CAS and CAS2 pack into one, and the register
  // mask of an FPU control-register move (the only complete F-line record
  // with a RawWord), are parts of a real instruction: reading them as data
  // would end the flow of code at every FMOVE to FPCR.
  bool holds_data_word() const {
    if (!operands[0].is<RawWord>() && !operands[1].is<RawWord>()) return false;
    if (status != kStatusComplete) return true;
    return mnemonic_class != MnemonicClass::Cas && mnemonic_class != MnemonicClass::Cas2 &&
           mnemonic_class != MnemonicClass::FLine;
  }

  // True when consumers should treat the record as data rather than code.
  bool is_data() const { return status == kStatusNotInstruction || holds_data_word(); }
};
// Records are filled, copied and dropped once per instruction on every pass
// over a program: they must stay plain values.
static_assert(std::is_trivially_copyable_v<DecodedInstruction>);
static_assert(std::is_trivially_destructible_v<DecodedInstruction>);

}  // namespace vq::m68k
