// The HD63xx family (the keyboard processor's HD6301V1 among them): one
// opcode table, the decoder that reads an instruction from bytes at an
// address, and the instruction's text forms.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vq::hd63xx {

// The addressing mode; the length of an instruction follows from it alone.
enum class Hd63Mode : std::uint8_t {
  Inherent = 0,
  Imm8 = 1,
  Imm16 = 2,
  Direct = 3,
  Extended = 4,
  Indexed = 5,
  Relative = 6,
  ImmDirect = 7,
  ImmIndexed = 8,
};

// The order is load-bearing: the unary operations of memory, A and B run in
// the same order (NEG..CLR, NEGA..CLRA, NEGB..CLRB), and the sixteen
// branches BRA..BLE are numbered by their distance from BRA.
enum class Hd63Mnemonic : std::uint8_t {
  NOP, TAP, TPA, CLV, SEV, CLC, SEC, CLI, SEI, INX, DEX, TAB, TBA, SBA, CBA, ABA,
  ABX, TSX, TXS, INS, DES, XGDX, SLP, DAA, LSRD, ASLD, MUL, PSHA, PSHB, PSHX, PULA, PULB,
  PULX, NEG, COM, LSR, ROR, ASR, ASL, ROL, DEC, INC, TST, CLR, NEGA, COMA, LSRA, RORA,
  ASRA, ASLA, ROLA, DECA, INCA, TSTA, CLRA, NEGB, COMB, LSRB, RORB, ASRB, ASLB, ROLB, DECB,
  INCB, TSTB, CLRB, BRA, BRN, BHI, BLS, BCC, BCS, BNE, BEQ, BVC, BVS, BPL, BMI, BGE,
  BLT, BGT, BLE, BSR, JMP, JSR, RTS, RTI, SWI, WAI, SUBA, CMPA, SBCA, ANDA, BITA, LDAA,
  STAA, EORA, ADCA, ORAA, ADDA, SUBB, CMPB, SBCB, ANDB, BITB, LDAB, STAB, EORB, ADCB, ORAB,
  ADDB, SUBD, ADDD, CPX, LDS, STS, LDD, STD, LDX, STX, AIM, OIM, EIM, TIM,
};
inline constexpr std::size_t kHd63MnemonicCount = 124;

// Part classes of the opcode table: which parts of the family have an opcode.
inline constexpr std::uint8_t kHd63ClassEveryPart = 0;
inline constexpr std::uint8_t kHd63ClassBitOps = 1;  // AIM, OIM, EIM, TIM
inline constexpr std::uint8_t kHd63ClassSlp = 2;
inline constexpr std::uint8_t kHd63ClassXgdx = 3;
inline constexpr std::uint8_t kHd63ClassUndefined = 255;

struct Hd63Opcode {
  std::uint8_t part_class = kHd63ClassUndefined;
  Hd63Mode mode = Hd63Mode::Inherent;
  Hd63Mnemonic mnemonic = Hd63Mnemonic::NOP;
  std::uint8_t opcode = 0;
  std::uint8_t cycles = 0;
};

// What the part in hand has of the classes 1 to 3; all on is the HD6301.
struct Hd63PartFeatures {
  bool bit_ops = true;
  bool slp = true;
  bool xgdx = true;
};

// Whether an opcode of `part_class` exists on a part with `features`.
bool hd63_class_allowed(std::uint8_t part_class, Hd63PartFeatures features);

enum class Hd63Register : std::uint8_t { A, B, D, X, SP, PC, CCR };

// A tagged operand value. Register carries the register in `value`; Relative
// carries the branch target, already resolved.
struct Hd63Operand {
  enum class Kind : std::uint8_t { None, Register, Imm8, Imm16, Direct, Extended, Indexed, Relative };
  Kind kind = Kind::None;
  std::uint16_t value = 0;

  static constexpr Hd63Operand none() { return {}; }
  static constexpr Hd63Operand reg(Hd63Register r) { return {Kind::Register, static_cast<std::uint16_t>(r)}; }
  static constexpr Hd63Operand imm8(std::uint8_t v) { return {Kind::Imm8, v}; }
  static constexpr Hd63Operand imm16(std::uint16_t v) { return {Kind::Imm16, v}; }
  static constexpr Hd63Operand direct(std::uint8_t v) { return {Kind::Direct, v}; }
  static constexpr Hd63Operand extended(std::uint16_t v) { return {Kind::Extended, v}; }
  static constexpr Hd63Operand indexed(std::uint8_t v) { return {Kind::Indexed, v}; }
  static constexpr Hd63Operand relative(std::uint16_t target) { return {Kind::Relative, target}; }

  friend bool operator==(const Hd63Operand&, const Hd63Operand&) = default;
};

struct Hd63Instruction {
  Hd63Operand first;
  Hd63Operand second;
  std::uint16_t address = 0;
  Hd63Mode mode = Hd63Mode::Inherent;
  Hd63Mnemonic mnemonic = Hd63Mnemonic::NOP;
  std::uint8_t length = 1;
  std::uint8_t cycles = 0;

  friend bool operator==(const Hd63Instruction&, const Hd63Instruction&) = default;
};

struct Hd63DecodeError {
  enum class Kind : std::uint8_t { UndefinedOpcode, Truncated };
  Kind kind = Kind::UndefinedOpcode;
  std::uint8_t opcode = 0;      // UndefinedOpcode
  std::uint16_t address = 0;
  std::uint8_t needed = 0;      // Truncated
  std::uint64_t available = 0;  // Truncated

  std::string message() const;
  friend bool operator==(const Hd63DecodeError&, const Hd63DecodeError&) = default;
};

// The 256 entries, indexed by opcode; undefined ones have class 255.
std::span<const Hd63Opcode, 256> hd63_opcode_table();
// The defined entries alone, in opcode order, for searches by mnemonic.
std::span<const Hd63Opcode> hd63_defined_opcodes();

// The length of an instruction in `mode` (1 to 3).
std::uint8_t hd63_mode_length(Hd63Mode mode);

// `bytes` are those available from the instruction's first byte on.
std::expected<Hd63Instruction, Hd63DecodeError> hd63_decode(std::span<const std::uint8_t> bytes,
                                                            std::uint16_t address);
std::expected<Hd63Instruction, Hd63DecodeError> hd63_decode_with(std::span<const std::uint8_t> bytes,
                                                                 std::uint16_t address, Hd63PartFeatures features);

std::string_view hd63_mnemonic_name(Hd63Mnemonic mnemonic);
std::string_view hd63_mode_name(Hd63Mode mode);
std::string_view hd63_register_name(Hd63Register reg);

std::string fmt_hd63_operand(const Hd63Operand& operand);
// "AIM #$FE,$80", "BNE $F012", "NOP".
std::string fmt_hd63_instruction(const Hd63Instruction& insn);
// The mnemonic in a field of five before the operands.
std::string fmt_hd63_instruction_padded(const Hd63Instruction& insn);
// OIM/EIM/TIM with a one-bit mask as BSET/BTGL/BTST, AIM with a seven-bit
// mask as BCLR; anything else as fmt_hd63_instruction.
std::string fmt_hd63_instruction_bits(const Hd63Instruction& insn);

}  // namespace vq::hd63xx
