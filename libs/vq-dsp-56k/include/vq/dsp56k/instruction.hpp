// One decoded DSP56001 instruction and the vocabulary it is built from:
// registers, effective addresses, conditions, the data-ALU part, parallel
// moves and the operand sets of the non-parallel instructions.
//
// The numeric values of the enumerations are part of the contract: the
// listing, classification and export code compare them, and the JSON
// records carry some of them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

namespace vq::dsp56k {

// Memory spaces as the decoder numbers them. The raw-image formats number
// them differently (P 0, X 1, Y 2); that numbering never enters a record.
inline constexpr std::uint8_t kSpaceX = 0;
inline constexpr std::uint8_t kSpaceY = 1;
inline constexpr std::uint8_t kSpaceP = 2;

enum class DspReg : std::uint8_t {
  X0 = 0, X1 = 1, Y0 = 2, Y1 = 3,
  X = 4,  // X1:X0
  Y = 5,  // Y1:Y0
  A = 6, B = 7,
  A0 = 8, A1 = 9, A2 = 10, B0 = 11, B1 = 12, B2 = 13,
  Rn = 14, Nn = 15, Mn = 16,
  PC = 17, SR = 18, OMR = 19, SP = 20, SSH = 21, SSL = 22, LA = 23, LC = 24,
  Raw = 25,     // a register field value that names no register
  None = 255,   // no operand
};

// A register: its code and, for Rn, Nn and Mn, the number n; for the raw
// code the field value itself.
struct DspRegRef {
  DspReg code = DspReg::None;
  std::uint8_t index = 0;
  friend bool operator==(const DspRegRef&, const DspRegRef&) = default;
};

enum class DspEaMode : std::uint8_t {
  Indirect = 0,       // (Rn)
  PreDecrement = 1,   // -(Rn)
  PostDecrement = 2,  // (Rn)-
  PostIncrement = 3,  // (Rn)+
  PostDecrementN = 4, // (Rn)-Nn
  PostIncrementN = 5, // (Rn)+Nn
  IndexedN = 6,       // (Rn+Nn)
  ShortAbsolute = 7,  // the 6-bit address of the instruction word
  LongAbsolute = 8,   // the low 16 bits of the extension word
  Immediate = 9,      // the 24-bit extension word
  Jump12 = 255,       // the 12-bit address of a short jump
};

struct DspEa {
  DspEaMode mode = DspEaMode::Indirect;
  std::uint8_t n = 0;
  std::uint32_t value = 0;
  friend bool operator==(const DspEa&, const DspEa&) = default;
};

// CC, GE, NE, PL, NN, EC, LC, GT, CS, LT, EQ, MI, NR, ES, LS, LE.
enum class DspCondition : std::uint8_t {
  CC = 0, GE, NE, PL, NN, EC, LC, GT, CS, LT, EQ, MI, NR, ES, LS, LE,
};

enum class DspAluOp : std::uint8_t {
  Move = 0, Tfr, Add, Sub, Addr, Subr, Addl, Subl, Cmp, Cmpm, Tst, Abs, Neg, Clr, Rnd,
  Mpy, Mpyr, Mac, Macr, And, Or, Eor, Not, Asl, Asr, Lsl, Lsr, Rol, Ror, Adc, Sbc,
};

inline constexpr std::uint8_t kAluPlain = 0;
inline constexpr std::uint8_t kAluNegated = 1;  // the "-" product of MPY, MPYR, MAC, MACR
inline constexpr std::uint8_t kAluNone = 2;     // no ALU operation, or an invalid ALU byte

struct DspAluPart {
  DspAluOp operation = DspAluOp::Move;
  std::uint8_t flag = kAluNone;
  DspRegRef source1;
  DspRegRef source2;
  DspRegRef destination;
  friend bool operator==(const DspAluPart&, const DspAluPart&) = default;
};

// Move directions of the memory moves: memory to register, or back.
inline constexpr std::uint8_t kToRegister = 1;
inline constexpr std::uint8_t kToMemory = 0;

enum class DspMoveKind : std::uint8_t {
  Memory = 0,
  Register = 1,
  Immediate = 2,
  AddressUpdate = 3,
  LongPair = 4,
  LongAccumulator = 5,
  PeripheralToMemory = 6,
  ToPeripheral = 7,
  ProgramPeripheral = 8,
  Empty = 255,
};

struct DspEmptyMove {
  friend bool operator==(const DspEmptyMove&, const DspEmptyMove&) = default;
};
struct DspMemoryMove {
  DspEa ea;
  DspRegRef reg;
  std::uint8_t space = kSpaceX;
  std::uint8_t direction = kToRegister;
  friend bool operator==(const DspMemoryMove&, const DspMemoryMove&) = default;
};
struct DspRegisterMove {
  DspRegRef source;
  DspRegRef destination;
  friend bool operator==(const DspRegisterMove&, const DspRegisterMove&) = default;
};
struct DspImmediateMove {
  DspRegRef destination;
  std::uint32_t value = 0;
  friend bool operator==(const DspImmediateMove&, const DspImmediateMove&) = default;
};
struct DspAddressUpdate {
  DspEa ea;
  friend bool operator==(const DspAddressUpdate&, const DspAddressUpdate&) = default;
};
struct DspLongPairMove {
  std::uint8_t w = 0;  // 1: memory to registers
  DspReg high = DspReg::None;
  DspReg low = DspReg::None;
  DspEa ea;
  friend bool operator==(const DspLongPairMove&, const DspLongPairMove&) = default;
};
struct DspLongAccumulatorMove {
  std::uint8_t w = 0;
  DspRegRef reg;  // A or B
  DspEa ea;
  friend bool operator==(const DspLongAccumulatorMove&, const DspLongAccumulatorMove&) = default;
};
// MOVEP from a peripheral into X: or Y: memory.
struct DspPeripheralToMemoryMove {
  std::uint8_t peripheral_space = kSpaceX;
  DspEa peripheral;  // long absolute $FFC0 + pp
  std::uint8_t memory_space = kSpaceX;
  DspEa memory;
  friend bool operator==(const DspPeripheralToMemoryMove&, const DspPeripheralToMemoryMove&) = default;
};
// MOVEP from memory or an immediate into a peripheral.
struct DspToPeripheralMove {
  std::uint8_t pp = 0;
  std::uint8_t peripheral_space = kSpaceX;
  std::uint8_t from_memory = 1;  // 0: the source is the immediate
  std::uint8_t source_space = kSpaceX;
  DspEa source;
  std::uint32_t immediate = 0;
  friend bool operator==(const DspToPeripheralMove&, const DspToPeripheralMove&) = default;
};
// MOVEP between a peripheral and P memory.
struct DspProgramPeripheralMove {
  std::uint8_t pp = 0;
  std::uint8_t peripheral_space = kSpaceX;
  std::uint8_t w = 0;  // 1: P memory to the peripheral
  DspEa ea;
  friend bool operator==(const DspProgramPeripheralMove&, const DspProgramPeripheralMove&) = default;
};

// One parallel-move slot; the alternatives are in DspMoveKind's order with
// the empty slot first.
using DspMove = std::variant<DspEmptyMove, DspMemoryMove, DspRegisterMove, DspImmediateMove, DspAddressUpdate,
                             DspLongPairMove, DspLongAccumulatorMove, DspPeripheralToMemoryMove, DspToPeripheralMove,
                             DspProgramPeripheralMove>;

DspMoveKind dsp_move_kind(const DspMove& move);

// Where the count of DO and REP comes from.
enum class DspCountSourceKind : std::uint8_t { Immediate = 0, Register = 1, ShortAbsolute = 2, EffectiveAddress = 3 };
struct DspCountSource {
  DspCountSourceKind kind = DspCountSourceKind::Immediate;
  std::uint32_t value = 0;  // the 12-bit count, or the 6-bit address aa
  DspRegRef reg;
  std::uint8_t space = kSpaceX;
  DspEa ea;
  friend bool operator==(const DspCountSource&, const DspCountSource&) = default;
};

// The other operand of MOVEC.
enum class DspControlOperandKind : std::uint8_t { Register = 0, Immediate = 1, ShortAbsolute = 2, EffectiveAddress = 3 };
struct DspControlOperand {
  DspControlOperandKind kind = DspControlOperandKind::Register;
  std::uint32_t value = 0;  // the 8-bit immediate, or aa
  DspRegRef reg;
  std::uint8_t space = kSpaceX;
  DspEa ea;
  friend bool operator==(const DspControlOperand&, const DspControlOperand&) = default;
};

// The operand of the bit operations and bit jumps.
enum class DspBitLocationKind : std::uint8_t { ShortAbsolute = 0, EffectiveAddress = 1, Peripheral = 2, Register = 3 };
struct DspBitLocation {
  DspBitLocationKind kind = DspBitLocationKind::ShortAbsolute;
  std::uint32_t value = 0;  // aa or pp
  std::uint8_t space = kSpaceX;
  DspEa ea;
  DspRegRef reg;
  friend bool operator==(const DspBitLocation&, const DspBitLocation&) = default;
};

enum class DspOperandKind : std::uint8_t {
  None = 0,
  Jump = 1,
  Loop = 2,
  Repeat = 3,
  ControlMove = 4,
  ProgramMove = 5,
  Transfer = 7,
  LoadAddress = 8,
  ImmediateLogic = 9,
  RegisterPair = 10,
  BitOperation = 11,
  BitJump = 12,
  InMoves = 255,  // parallel instructions and MOVEP: the operands are the moves
};

struct DspNoOperands {
  friend bool operator==(const DspNoOperands&, const DspNoOperands&) = default;
};
struct DspJumpOperands {
  DspCondition condition = DspCondition::CC;  // Jcc and JScc only
  std::uint8_t subroutine = 0;
  DspEa target;
  friend bool operator==(const DspJumpOperands&, const DspJumpOperands&) = default;
};
struct DspLoopOperands {
  std::uint32_t loop_end = 0;  // as encoded: the last address of the loop
  DspCountSource source;
  friend bool operator==(const DspLoopOperands&, const DspLoopOperands&) = default;
};
struct DspRepeatOperands {
  DspCountSource source;
  friend bool operator==(const DspRepeatOperands&, const DspRepeatOperands&) = default;
};
struct DspControlMoveOperands {
  std::uint8_t w = 0;  // 1: into the control register
  DspRegRef control;
  DspControlOperand other;
  friend bool operator==(const DspControlMoveOperands&, const DspControlMoveOperands&) = default;
};
struct DspProgramMoveOperands {
  std::uint8_t register_to_memory = 0;
  DspRegRef reg;
  DspEa ea;  // short absolute or an effective address in P
  friend bool operator==(const DspProgramMoveOperands&, const DspProgramMoveOperands&) = default;
};
struct DspTransferOperands {
  DspCondition condition = DspCondition::CC;
  DspRegRef source1;       // code None for an unsupported source field
  DspRegRef destination1;
  DspRegRef source2;       // code None without the second pair
  DspRegRef destination2;
  friend bool operator==(const DspTransferOperands&, const DspTransferOperands&) = default;
};
struct DspLoadAddressOperands {
  DspRegRef destination;  // Rn or Nn
  DspEa ea;
  friend bool operator==(const DspLoadAddressOperands&, const DspLoadAddressOperands&) = default;
};
// ANDI and ORI: the destination field EE.
inline constexpr std::uint8_t kLogicMr = 0;
inline constexpr std::uint8_t kLogicCcr = 1;
inline constexpr std::uint8_t kLogicOmr = 2;
struct DspImmediateLogicOperands {
  std::uint8_t immediate = 0;
  std::uint8_t destination = kLogicMr;  // 3 names nothing
  friend bool operator==(const DspImmediateLogicOperands&, const DspImmediateLogicOperands&) = default;
};
struct DspRegisterPairOperands {
  DspRegRef source;
  DspRegRef destination;
  friend bool operator==(const DspRegisterPairOperands&, const DspRegisterPairOperands&) = default;
};
struct DspBitOperands {
  std::uint8_t bit = 0;
  DspBitLocation location;
  friend bool operator==(const DspBitOperands&, const DspBitOperands&) = default;
};
struct DspBitJumpOperands {
  std::uint8_t bit = 0;
  std::uint16_t target = 0;
  DspBitLocation location;
  friend bool operator==(const DspBitJumpOperands&, const DspBitJumpOperands&) = default;
};
struct DspOperandsInMoves {
  friend bool operator==(const DspOperandsInMoves&, const DspOperandsInMoves&) = default;
};

using DspOperands = std::variant<DspNoOperands, DspJumpOperands, DspLoopOperands, DspRepeatOperands,
                                 DspControlMoveOperands, DspProgramMoveOperands, DspTransferOperands,
                                 DspLoadAddressOperands, DspImmediateLogicOperands, DspRegisterPairOperands,
                                 DspBitOperands, DspBitJumpOperands, DspOperandsInMoves>;

DspOperandKind dsp_operand_kind(const DspOperands& operands);

enum class DspInstructionKind : std::uint8_t {
  Nop = 0, Rts = 1, Rti = 2, Stop = 3, Wait = 4, Enddo = 5, Swi = 6, Reset = 7, Illegal = 8,
  Jmp = 9, Jsr = 10, Jcc = 11, Jscc = 12, Do = 13, Rep = 14, Movec = 15, Movem = 16, Movep = 17,
  Tcc = 18, Lua = 19, Andi = 20, Ori = 21, Div = 22, Norm = 23,
  Bclr = 24, Bset = 25, Btst = 26, Bchg = 27, Jclr = 28, Jset = 29, Jsclr = 30, Jsset = 31,
  Parallel = 32,
  Unknown = 33,
};

enum class DspDecodeStatus : std::uint8_t { Decoded = 0, Illegal = 1, Unknown = 2 };

struct DspInstruction {
  DspAluPart alu;
  std::string_view mnemonic = "???";  // always a static text
  std::array<DspMove, 2> moves{};
  std::uint8_t move_count = 0;
  DspOperands operands = DspNoOperands{};
  std::uint32_t address = 0;
  std::uint32_t opcode = 0;
  std::uint32_t extension = 0;
  std::uint32_t third = 0;
  DspDecodeStatus status = DspDecodeStatus::Unknown;
  DspInstructionKind kind = DspInstructionKind::Unknown;
  std::uint8_t word_count = 1;
  friend bool operator==(const DspInstruction&, const DspInstruction&) = default;
};

}  // namespace vq::dsp56k
