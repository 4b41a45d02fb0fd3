// The instruction forms of the 680x0 family as one table: one row per form
// (an opcode pattern with its operands, size, spelling and processors). The
// classification of opcode words, the processor sets of the classes, the
// decoder's mnemonics and the questions the tool asks of an instruction
// (does it end the flow, is it a call, does it write memory) are all read
// from these rows; an encoder reads them the other way round, from a
// mnemonic to the opcode bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vq/m68k/model.hpp"

namespace vq::m68k {

// Decoding models as a bit set: bit n stands for CpuModel n.
struct ModelSet {
  std::uint8_t bits = 0;
  constexpr bool has(CpuModel m) const {
    return static_cast<unsigned>(m) < 8 && ((bits >> static_cast<unsigned>(m)) & 1u) != 0;
  }
  friend constexpr bool operator==(ModelSet, ModelSet) = default;
};

// Addressing modes of an effective-address field, one bit per kind: 0 Dn,
// 1 An, 2 (An), 3 (An)+, 4 -(An), 5 (d16,An), 6 (d8,An,Xn), 7 (xxx).W,
// 8 (xxx).L, 9 (d16,PC), 10 (d8,PC,Xn), 11 #imm; bit 12 stands for mode 7
// with register 5 to 7, which names no mode (only a row that does not test
// its field accepts it).
using EaModes = std::uint16_t;
namespace ea {
inline constexpr EaModes kDn = 1u << 0;
inline constexpr EaModes kAn = 1u << 1;
inline constexpr EaModes kInd = 1u << 2;
inline constexpr EaModes kPostInc = 1u << 3;
inline constexpr EaModes kPreDec = 1u << 4;
inline constexpr EaModes kDisp = 1u << 5;
inline constexpr EaModes kIndex = 1u << 6;
inline constexpr EaModes kAbsW = 1u << 7;
inline constexpr EaModes kAbsL = 1u << 8;
inline constexpr EaModes kPcDisp = 1u << 9;
inline constexpr EaModes kPcIndex = 1u << 10;
inline constexpr EaModes kImm = 1u << 11;
inline constexpr EaModes kNoMode = 1u << 12;
inline constexpr EaModes kMemoryAlterable = 0x1FC;
inline constexpr EaModes kDataAlterable = 0x1FD;
inline constexpr EaModes kAlterable = 0x1FF;
inline constexpr EaModes kControl = 0x7E4;
inline constexpr EaModes kData = 0xFFD;
inline constexpr EaModes kValid = 0xFFF;
// The field is read whatever it holds.
inline constexpr EaModes kUntested = 0x1FFF;
}  // namespace ea

// The bit of mode/register in an EaModes set.
constexpr EaModes ea_mode_bit(unsigned mode, unsigned reg) {
  mode &= 7u;
  reg &= 7u;
  if (mode < 7) return static_cast<EaModes>(1u << mode);
  return reg <= 4 ? static_cast<EaModes>(1u << (7 + reg)) : ea::kNoMode;
}

// Where an operand of a form comes from. The digit is the lowest bit of a
// register field in the opcode word; "Ext" shapes sit in the extension word
// that the form reads before its effective address's own words.
enum class OperandShape : std::uint8_t {
  None,
  Ea,          // bits 5-0, mode above register
  EaMoveDest,  // MOVE's destination, bits 11-6, register above mode
  Dn0, Dn9, An0, An9, AnInd0, PreDec0, PreDec9, PostInc0, PostInc9,
  AnDisp0,     // (d16,An): An in bits 2-0, the displacement in an extension word
  Quick9,      // 1 to 8 in bits 11-9 (0 reads 8)
  Quick8,      // a signed byte in bits 7-0
  Vector4,     // bits 3-0 (TRAP)
  Vector3,     // bits 2-0 (BKPT)
  Mov3q9,      // -1 or 1 to 7 in bits 11-9 (0 reads -1)
  One,         // the implied count 1 of a memory shift
  Imm,         // extension words by the operation size (a byte in a word's low half)
  ImmByte,     // one extension word, its low byte
  ImmWord,     // one extension word
  ImmLong,     // two extension words, high first
  Disp16,      // one extension word, sign-extended
  BranchShort, // a displacement in bits 7-0
  BranchWord,  // one extension word
  BranchLong,  // two extension words
  AbsLong,     // an address in two extension words
  Sr, Ccr, Usp,
  RegList,     // MOVEM's mask, an extension word
  CtrlRegExt,  // MOVEC's control register, extension bits 11-0
  GenRegExt,   // a D or A register in extension bits 15-12
  DnExt,       // a data register in extension bits 14-12
  PairExt,     // a data register pair, extension bits 2-0 and 14-12
  BitFieldExt, // offset and width in the extension word
  CasExt,      // CAS's compare and update registers
  Cas2Ext,     // CAS2's two extension words
  CacheSel6,   // the cache selector, bits 7-6
  MacUnit,     // a register of the ColdFire MAC unit
  MacExt,      // the MAC operands (opcode and extension word)
  MmuExt,      // operands named by the 68030 MMU command word
  FpuExt,      // operands named by the floating-point command word
};

// How the operation size follows from the words.
enum class SizeRule : std::uint8_t {
  None,
  Byte,
  Word,
  Long,
  Standard,  // bits 7-6: 0 byte, 1 word, 2 long; 3 does not match the row
  ByDecoder, // the extension word's: the floating-point formats, MAC's word or long
};

// How the mnemonic is spelt from the row's text.
enum class Spelling : std::uint8_t {
  Fixed,            // the text as it stands
  Branch,           // "B" and the condition of bits 11-8
  DecrementBranch,  // "DB" and the condition
  Set,              // "S" and the condition
  TrapOnCondition,  // "TRAP" and the condition
  DivideLong,       // the row's text, or its second text for Dr:Dq with Dq ≠ Dr and no 64-bit dividend
  ByDecoder,        // the floating-point and the 68030 MMU decoders name their forms
};

// What an instruction of the form does to the flow of control.
enum class FlowKind : std::uint8_t {
  Next,       // goes on with the next instruction
  Branch,     // may go to a target or on (Bcc, DBcc)
  Jump,       // goes to a target (BRA, JMP)
  Call,       // calls a subroutine and comes back (BSR, JSR)
  Return,     // RTS, RTR, RTE, RTD
  Trap,       // raises an exception that may come back (TRAP, TRAPV)
  Stop,       // STOP, RESET and the illegal-instruction word: the straight line ends
};

// The parts the operand slots play: normally slot 0 is the source and slot 1
// the destination.
enum class OperandRoles : std::uint8_t {
  SourceDest,
  Dest,      // the one operand, in slot 0, is read and written
  Frame,     // LINK: the address register in slot 0 is written, the displacement in slot 1 read
  Exchange,  // EXG: both are read and written
};

// How the registers used and defined follow from the operands.
enum class EffectKey : std::uint8_t {
  Arithmetic,      // destination and CCR defined, both operands used
  Move, Movea, Moveq, Movem, Lea, Pea, Swap, Exchange,
  Unary,           // EXT, NOT, CLR, NEG
  UnaryX,          // NEGX reads X
  Frame,           // LINK, UNLK: the register and A7
  AddressArith,    // ADDA, SUBA: no CCR
  Quick,           // ADDQ, SUBQ: no CCR for an address register
  Compare,         // CMP, CMPI, TST, BTST: CCR and the stepped registers only
  CompareAddress,  // CMPA
  Shift,
  ShiftX,          // ROXL, ROXR read X
  Nothing,         // BRA, NOP
  Call,            // BSR, JSR: the scratch registers and A7
  Condition,       // Bcc reads CCR
  DecrementBranch, // DBcc: the counter
  Set,             // Scc
  Return,          // RTS: A7
  Extended,        // ADDX, SUBX read X
  Unmodelled,      // every integer register and CCR, used and defined
};

// Which of its operands an instruction reads from memory and writes to it.
enum class MemoryKey : std::uint8_t {
  Operands,    // reads the memory operands, writes the destination (or the only operand)
  MoveLike,    // reads the source, writes the destination
  None,        // LEA
  Pushes,      // PEA, LINK, BSR, JSR
  Pops,        // UNLK and the returns
  ReadsOnly,   // the compares
};

// What an instruction does with the condition codes beyond setting them.
enum class ConditionUse : std::uint8_t {
  None,
  Tests,     // takes its course from a condition (Bcc, DBcc, Scc, TRAPV, TRAPcc)
  Copies,    // MOVE from SR or CCR
  Replaces,  // MOVE to SR or CCR
};

// What a form computes: what its destination (or its only operand)
// receives, for the analyses that follow values through code rather than
// registers alone.
enum class Operation : std::uint8_t {
  Other,           // nothing such an analysis follows
  Move,            // the source (MOVE, MOVEA, MOVEQ, FMOVE)
  MoveSpecial,     // the source, where one side is SR, CCR, USP or a MAC register
  LoadAddress,     // the source's address (LEA)
  PushAddress,     // the source's address goes on the stack (PEA)
  Add,             // itself plus the source (ADD, ADDA, ADDI, ADDQ)
  Subtract,        // itself less the source (SUB, SUBA, SUBI, SUBQ)
  And,             // AND, ANDI
  Or,              // OR, ORI
  Xor,             // EOR, EORI
  ShiftLeft,       // itself shifted left, zeros in (ASL, LSL)
  Clear,           // zero (CLR)
  SignExtendByte,  // its low byte, sign-extended to the size (EXT.W, EXTB.L)
  SignExtendWord,  // its low word, sign-extended (EXT.L)
  TestBit,         // nothing: Z tells one bit of it (BTST)
  Negate,          // zero less itself (NEG)
  Complement,      // its bits inverted (NOT)
};

// How the cycle cost follows from the operands, with the row's cost (the
// byte or word entry of a sized family, the short form of a branch).
enum class TimingKey : std::uint8_t {
  Flat,               // a flat price of 4
  Fixed,              // the cost alone
  Move, Movem, LeaPea,
  WordLong,           // the word or long cost
  WordLongSource,     // and the source's addressing
  Arithmetic,         // ADD, SUB, AND, OR in either direction
  AddressArith,       // ADDA, SUBA
  Immediate,          // ADDI, SUBI, ORI: 2 more for a long into a data register but on the 68010
  Immediate68000,     // ANDI: 2 more for a long into a data register on the 68000
  ImmediatePlain,     // EOR, EORI
  Quick,              // ADDQ
  QuickSub,           // SUBQ: a word into an address register is cheaper on the 68010
  Extended,           // ADDX, SUBX
  UnaryRmw,           // NOT, NEG, NEGX, CLR
  CostSourceWord,     // the cost and the source's word addressing
  Compare, CompareImmediate, Sized, SizedSource,
  Shift, BitTest, BitChange, Branch, Set, Jump, Bcd, Nbcd, Tas,
  MoveFromSr, MoveToSr,
};

// The facts of an instruction family: every row of a class names the same.
struct ClassFacts {
  FlowKind flow = FlowKind::Next;
  OperandRoles roles = OperandRoles::SourceDest;
  bool writes_operands = true;
  EffectKey effect = EffectKey::Unmodelled;
  MemoryKey memory = MemoryKey::Operands;
  ConditionUse condition = ConditionUse::None;
  TimingKey timing = TimingKey::Flat;
  std::uint8_t cost = 0;
  // Some form of the family needs a later processor than the family's first
  // (EXTB, LINK.L, the 32-bit branches, TST and CMPI with 68020 operands):
  // set in the table by class, not in the rows.
  bool later_forms = false;
  // The family's forms name floating-point operands in their command word
  // (the F-line), so they may read and write the floating-point registers:
  // set in the table by class, from the rows.
  bool floating_point = false;
  friend constexpr bool operator==(const ClassFacts&, const ClassFacts&) = default;
};

struct InstructionForm {
  MnemonicClass cls = MnemonicClass::Illegal;
  // The spelling's text: the whole mnemonic, or the head of a conditional family.
  std::string_view mnemonic;
  // The second text of the DivideLong spelling.
  std::string_view alternative;
  std::uint16_t match = 0;
  std::uint16_t mask = 0;
  // The first extension word, where it chooses among forms of one opcode
  // pattern (mask 0: it does not).
  std::uint16_t ext_match = 0;
  std::uint16_t ext_mask = 0;
  // The models whose decoding reads the word as this form.
  ModelSet models{0x7F};
  // Of those, the models where the decoder answers the data word all the same.
  ModelSet data_on{};
  // The processors that implement the form.
  CpuSet cpus{0x3FF};
  // The modes the decoder reads in bits 5-0, and in MOVE's destination field.
  EaModes ea = ea::kUntested;
  EaModes dest_ea = 0;
  SizeRule size = SizeRule::None;
  // Operand bytes of the effective address (the immediate's width); 0 takes
  // them from the size.
  std::uint8_t ea_bytes = 0;
  // Extension words the form reads before its operands' own.
  std::uint8_t ext_words = 0;
  std::array<OperandShape, 3> operands{};
  Spelling spelling = Spelling::Fixed;
  Operation operation = Operation::Other;
  ClassFacts family{};

  // Whether the opcode word (and, where the row selects by it, the
  // extension word) has this form's bits; the models are not looked at.
  constexpr bool word_fits(std::uint16_t word) const {
    if ((word & mask) != match) return false;
    if ((ea_mode_bit(word >> 3, word) & ea) == 0) return false;
    if (dest_ea != 0 && (ea_mode_bit(word >> 6, word >> 9) & dest_ea) == 0) return false;
    return size != SizeRule::Standard || ((word >> 6) & 3u) != 3;
  }
  constexpr bool ext_fits(std::uint16_t ext) const { return (ext & ext_mask) == ext_match; }
};

// Every row, in the order in which they are tried: for a word, the first row
// whose bits fit and whose models hold the decoding model is its form.
std::span<const InstructionForm> instruction_forms();

// The form a decoding model reads for the opcode word, by the first word
// alone (the first of the rows that differ only in the extension word); none
// where the word is no instruction on that model.
const InstructionForm* form_of_word(std::uint16_t word, CpuModel model);

// The same, choosing among the rows that differ in the extension word.
const InstructionForm* form_of_words(std::uint16_t word, std::uint16_t ext, CpuModel model);

// The form a decoded instruction took: the first row of the record's class
// whose bits fit the record's words and whose length (where the first word
// fixes it) is the record's, whatever model decoded it. None for data words.
const InstructionForm* form_of(const DecodedInstruction& insn);

// The class of the word on the model by the rows ("Illegal" where none fits).
MnemonicClass classify_by_forms(std::uint16_t word, CpuModel model);

// The size the form gives the word.
InstructionSize form_size(const InstructionForm& form, std::uint16_t word);

// The mnemonic the form gives the words ("" for a ByDecoder spelling).
std::string_view form_mnemonic(const InstructionForm& form, std::uint16_t word, std::uint16_t ext);

// The instruction's byte length by the form when every index word is in the
// brief format; none where the words after the first decide it (F-line and
// 68030 MMU forms, MAC loads).
std::optional<unsigned> form_length(const InstructionForm& form, std::uint16_t word);

// What the instruction computes: its form's operation, and for an F-line
// instruction FMOVE's (between a register, memory or an immediate and a
// floating-point or control register) as Move. Other for data words and
// records no row fits.
Operation operation_of(const DecodedInstruction& insn);

// The conditions of the 4-bit condition field, in its order.
enum class Condition : std::uint8_t { T, F, HI, LS, CC, CS, NE, EQ, VC, VS, PL, MI, GE, LT, GT, LE };

// The condition a conditional form tests (Bcc, DBcc, Scc, TRAPcc): none for
// the other forms, BRA and BSR among them, and for data words.
std::optional<Condition> condition_of(const DecodedInstruction& insn);

// The condition names in the order of the 4-bit condition field, "T" to "LE";
// DBcc and TRAPcc spell condition 1 this way too, Bcc does not (BSR).
std::string_view condition_name(unsigned condition);

// The condition a name gives, as the field holds it: "T" to "LE" as
// condition_name spells them, and HS and LO, the other names of CC and CS.
// None for any other text (upper case only).
std::optional<unsigned> condition_named(std::string_view name);

// The rows an assembler's mnemonic names (upper case, as the decoder spells
// it: without a size suffix except where the suffix is part of the text, as
// in "MULU.L" and "DIVSL.L"): a fixed spelling by its text, a conditional
// family by its head and condition. `condition` is the condition number for
// conditional rows.
//
// An encoder reads the table the other way round: of the rows named, in
// table order, the first whose operand shapes take the statement's operands
// (an Ea shape takes an operand whose mode bit is in `ea`, a register shape
// one of its kind), whose size rule takes its size and whose processors hold
// the target is the form; its word is `match` with the fields filled in at
// the places the shapes name (bits 5-0 for Ea, 11-9 or 2-0 for registers,
// 7-6 for a Standard size, 11-8 for the condition), `ext_match` starts the
// extension word of a row that selects by it, then come `ext_words` words
// and each operand's own extension words in operand order.
struct NamedForm {
  const InstructionForm* form = nullptr;
  std::uint8_t condition = 0;
};
// Up to 24 rows, in table order; `count` says how many.
struct NamedForms {
  std::array<NamedForm, 24> rows{};
  std::size_t count = 0;
  std::span<const NamedForm> view() const { return std::span(rows).first(count); }
};
NamedForms forms_named(std::string_view mnemonic);

// By class byte; bytes past the last class read as an unmodelled family.
extern const std::array<ClassFacts, 256> kClassFacts;
// Asked of every instruction by the passes that walk code: a load in line.
inline const ClassFacts& class_facts(MnemonicClass cls) { return kClassFacts[static_cast<std::uint8_t>(cls)]; }
inline FlowKind flow_of(MnemonicClass cls) { return class_facts(cls).flow; }
// The facts of a decoded instruction's family.
inline const ClassFacts& class_facts(const DecodedInstruction& insn) { return class_facts(insn.mnemonic_class); }
// Whether the family writes its one operand without reading it (CLR).
inline bool clears_operand(const ClassFacts& facts) {
  return facts.effect == EffectKey::Unary && facts.memory == MemoryKey::MoveLike;
}

// Whether the instruction compares its operands, or tests its one, for the
// condition codes alone: CMP, CMPA, CMPI, CMPM, CMP2 and TST. The test of
// one bit (BTST) and the bound checks that may trap (CHK, CHK2) are not.
bool compares_or_tests(const DecodedInstruction& insn);

// Whether the straight line of code ends at an instruction of the family,
// for the analyses that look along it without following any flow: every
// flow other than Next, and TRAPcc, which may raise its exception as TRAPV
// does (its flow stays Next for the walks that follow the course past it).
inline bool ends_straight_line(MnemonicClass cls) {
  return flow_of(cls) != FlowKind::Next || cls == MnemonicClass::Trapcc;
}

// Whether the family is a trap instruction: TRAP, TRAPV and TRAPcc (whose
// flow stays Next, as ends_straight_line says); not the floating-point
// FTRAPcc, CHK or the illegal-instruction word.
inline bool raises_trap(MnemonicClass cls) {
  return flow_of(cls) == FlowKind::Trap || cls == MnemonicClass::Trapcc;
}

// Whether the instruction returns and names no operand: RTS, RTE and RTR;
// not RTD, which also frees the bytes of its displacement.
inline bool returns_plainly(const DecodedInstruction& insn) {
  return flow_of(insn.mnemonic_class) == FlowKind::Return && insn.operands[0].empty();
}

// Whether the family's jump or call takes its target from an effective
// address (JMP, JSR), not from a displacement (BRA, BSR): read off the
// rows' operand shapes.
bool jumps_by_address(MnemonicClass cls);

// Whether the instruction sets the condition codes from what it computes, so
// that a condition set before it is gone: MOVE and MOVEQ, the integer
// arithmetic and logic (the immediate forms into CCR and SR among them), the
// one-operand operations (CLR, NEG, NEGX, NOT, EXT, SWAP), the shifts and
// rotates, the bit tests and changes, and the compares and tests. Not MOVEA,
// ADDA, SUBA, ADDQ and SUBQ into an address register, LEA, MOVEM or a flow
// instruction, which leave them; nor the families whose effects the table
// does not model (ABCD, the bit fields, MOVE to CCR ...).
bool sets_condition_codes(const DecodedInstruction& insn);

// What a bit instruction does to the one bit it names.
enum class BitAction : std::uint8_t {
  Test,    // BTST: Z tells the bit
  Set,     // BSET
  Clear,   // BCLR
  Change,  // BCHG
};

// The bit action of BTST, BSET, BCLR and BCHG (a bit number in a register
// or an immediate); none for every other instruction, the bit fields among
// them, and for data words.
std::optional<BitAction> bit_action_of(const DecodedInstruction& insn);

}  // namespace vq::m68k
