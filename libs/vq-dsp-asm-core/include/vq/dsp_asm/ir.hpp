// Instruction lowering: one parsed instruction into a checked record whose
// operands are register codes, effective addresses and evaluated numbers,
// and the adapter that hands the record to the DSP56001 encoder. Lowering
// checks shapes and ranges; which register combinations exist is the
// encoder's answer.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/dsp56k/encode.hpp"
#include "vq/dsp56k/instruction.hpp"
#include "vq/dsp_asm/assemble.hpp"
#include "vq/dsp_asm/statement.hpp"
#include "vq/dsp_asm/tables.hpp"

namespace vq::dsp_asm {

// The lowered kinds are the instruction record's kinds: the control
// identifiers 0 to 31 and Parallel 32.
using DspIrKind = dsp56k::DspInstructionKind;
using DspAluOp = dsp56k::DspAluOp;

struct DspLowerError {
  enum class Kind : std::uint8_t { UnknownMnemonic, UnsupportedForm, BadOperands, UnresolvedSymbol, Encode };
  Kind kind = Kind::BadOperands;
  std::string text;  // the mnemonic, the detail or the symbol name
  dsp56k::DspEncodeError encode;

  static DspLowerError unknown_mnemonic(std::string_view mnemonic);
  static DspLowerError unsupported(std::string detail);
  static DspLowerError bad_operands(std::string detail);
  static DspLowerError unresolved(std::string symbol);
  static DspLowerError encoding(dsp56k::DspEncodeError error);
  friend bool operator==(const DspLowerError&, const DspLowerError&) = default;
};

// "unknown mnemonic '{}'", "unsupported instruction form: {}", "bad
// operands: {}", "unresolved symbol '{}'", "encode error: {}".
std::string fmt_dsp_lower_error(const DspLowerError& error);

// The encoder's error as a code: not available on a model 0 to 3, invalid
// operand 4, not implemented 5.
std::uint8_t dsp_encode_error_code(const dsp56k::DspEncodeError& error);

enum class DspIrEaMode : std::uint8_t { Indirect, PreDec, PostDec, PostInc, PostDecN, PostIncN, Indexed, AbsShort, AbsLong };

struct DspIrEa {
  DspIrEaMode mode = DspIrEaMode::Indirect;
  std::uint8_t n = 0;        // Indirect to Indexed
  std::uint32_t address = 0;  // AbsShort, AbsLong
  friend bool operator==(const DspIrEa&, const DspIrEa&) = default;
};

struct DspIrAluPart {
  DspAluOp op = DspAluOp::Move;
  bool negate = false;
  std::optional<DspReg> src1;
  std::optional<DspReg> src2;
  std::optional<DspReg> dst;
  friend bool operator==(const DspIrAluPart&, const DspIrAluPart&) = default;
};

// Spaces as the instruction record numbers them: X 0, Y 1, P 2.
using DspIrSpace = std::uint8_t;

struct DspIrNoOperands {
  friend bool operator==(const DspIrNoOperands&, const DspIrNoOperands&) = default;
};

// A jump's target: an effective address (register-indirect or AbsLong), or
// the 12-bit address of the one-word form.
struct DspIrShortJump {
  std::uint32_t address = 0;
  friend bool operator==(const DspIrShortJump&, const DspIrShortJump&) = default;
};
struct DspIrJump {
  DspCondition condition = DspCondition::LE;  // LE (15) for jmp and jsr
  bool subroutine = false;
  std::variant<DspIrEa, DspIrShortJump> target;
  friend bool operator==(const DspIrJump&, const DspIrJump&) = default;
};

// The count of DO and REP, a bit instruction's target and MOVEC's other
// operand share one shape: the variant and the fields it uses.
struct DspIrLocation {
  enum class Kind : std::uint8_t { Immediate, Register, AbsShort, Memory, Peripheral };
  Kind kind = Kind::Immediate;
  std::uint32_t value = 0;  // the count or immediate, the short address, the peripheral's six bits
  DspReg reg;
  DspIrSpace space = dsp56k::kSpaceX;
  DspIrEa ea;
  friend bool operator==(const DspIrLocation&, const DspIrLocation&) = default;
};

struct DspIrDo {
  DspIrLocation count;
  std::uint32_t loop_end = 0;  // the written end address minus one
  friend bool operator==(const DspIrDo&, const DspIrDo&) = default;
};
struct DspIrRep {
  DspIrLocation count;
  friend bool operator==(const DspIrRep&, const DspIrRep&) = default;
};
struct DspIrMovec {
  bool to_control = false;  // set: the control register is the destination
  DspReg control;
  DspIrLocation other;
  friend bool operator==(const DspIrMovec&, const DspIrMovec&) = default;
};
struct DspIrMovem {
  bool to_memory = false;  // set: register to program memory
  DspReg reg;
  DspIrEa ea;
  friend bool operator==(const DspIrMovem&, const DspIrMovem&) = default;
};
struct DspIrTransfer {
  DspCondition condition = DspCondition::CC;
  DspReg source;
  std::optional<DspReg> source2;
  std::optional<DspReg> destination2;
  DspReg destination;
  friend bool operator==(const DspIrTransfer&, const DspIrTransfer&) = default;
};
struct DspIrLua {
  DspIrEa ea;
  DspReg destination;
  friend bool operator==(const DspIrLua&, const DspIrLua&) = default;
};
struct DspIrImmediateControl {
  std::uint8_t immediate = 0;
  std::uint8_t control_register = 0;  // MR 0, CCR 1, OMR 2
  friend bool operator==(const DspIrImmediateControl&, const DspIrImmediateControl&) = default;
};
struct DspIrRegisterPair {
  DspReg source;
  DspReg destination;
  friend bool operator==(const DspIrRegisterPair&, const DspIrRegisterPair&) = default;
};
struct DspIrBit {
  std::uint8_t bit = 0;
  DspIrLocation target;
  friend bool operator==(const DspIrBit&, const DspIrBit&) = default;
};
struct DspIrBitJump {
  std::uint8_t bit = 0;
  DspIrLocation target;
  std::uint32_t address = 0;
  friend bool operator==(const DspIrBitJump&, const DspIrBitJump&) = default;
};

using DspControlOperands = std::variant<DspIrNoOperands, DspIrJump, DspIrDo, DspIrRep, DspIrMovec, DspIrMovem,
                                        DspIrTransfer, DspIrLua, DspIrImmediateControl, DspIrRegisterPair, DspIrBit,
                                        DspIrBitJump>;

struct DspIrInstruction {
  DspIrKind kind = DspIrKind::Nop;
  std::optional<DspIrAluPart> alu;  // Parallel only
  // The parallel moves (or the one MOVEP transfer) in the encoder's own
  // vocabulary.
  std::array<dsp56k::DspMove, 2> moves{};
  std::uint8_t move_count = 0;
  std::uint8_t immediate_size = 1;  // 2: an immediate move takes the long form
  DspControlOperands control = DspIrNoOperands{};
  friend bool operator==(const DspIrInstruction&, const DspIrInstruction&) = default;
};

template <typename T>
using DspLowered = std::expected<T, DspLowerError>;

DspLowered<DspIrInstruction> dsp_lower_instruction(const DspStmtInstruction& statement, const DspPassResolver& resolver,
                                                   bool operand_size_mode);
DspLowered<DspIrInstruction> dsp_lower_instruction_default(const DspStmtInstruction& statement,
                                                           const DspPassResolver& resolver);
DspLowered<std::vector<std::uint32_t>> dsp_lower_and_encode(const DspStmtInstruction& statement,
                                                            const DspPassResolver& resolver, bool operand_size_mode);
DspLowered<std::vector<std::uint32_t>> dsp_lower_and_encode_default(const DspStmtInstruction& statement,
                                                                    const DspPassResolver& resolver);

// The record the encoder reads; a code that has no place in it is refused.
DspLowered<dsp56k::DspInstruction> dsp_ir_to_instruction(const DspIrInstruction& ir);
dsp56k::DspEa dsp_ir_ea_to_encoder(const DspIrEa& ea);

// Shared operand conversions.
DspLowered<DspReg> lower_register_operand(const DspOperand& operand);
struct DspSignedReg {
  DspReg reg;
  bool negate = false;
};
DspLowered<DspSignedReg> lower_signed_register(const DspOperand& operand);
// The name of a Register operand or of an Expression that is a bare
// Symbol; empty for anything else.
std::string dsp_operand_name(const DspOperand& operand);
DspLowered<std::uint8_t> lower_control_register(const DspOperand& operand);
DspLowered<std::int64_t> lower_value_operand(const DspOperand& operand, const DspPassResolver& resolver);
DspLowered<std::uint32_t> lower_immediate24(const DspExpr& expr, std::string_view name, const DspPassResolver& resolver);
DspLowered<std::uint32_t> check_range(std::int64_t value, std::uint32_t limit, std::string_view name);
DspLowered<std::uint32_t> check_address(std::int64_t value);
DspLowered<std::uint32_t> check_short_address(std::int64_t value);
DspLowered<DspIrEa> lower_effective_address(const std::variant<DspEa, DspExpr>& target, DspForce force,
                                            const DspPassResolver& resolver);
DspLowered<DspIrEa> lower_ea_operand(const DspOperand& operand, const DspPassResolver& resolver);
DspLowered<std::int64_t> lower_evaluate(const DspExpr& expr, const DspPassResolver& resolver);

// Parallel moves: the entries of the move groups and the immediate size.
struct DspParallelMoves {
  std::array<dsp56k::DspMove, 2> moves{};
  std::uint8_t count = 0;
  std::uint8_t immediate_size = 1;
};
DspLowered<DspParallelMoves> lower_parallel_moves(std::span<const DspOperandGroup> groups,
                                                  const DspPassResolver& resolver, bool operand_size_mode);
DspLowered<DspReg> lower_move_register(const DspOperand& operand);
DspLowered<DspIrSpace> check_parallel_space(DspAsmSpace space);

// The forms without a data-ALU part.
DspLowered<DspIrInstruction> lower_control_instruction(const DspStmtInstruction& statement, DspMnemonicClass cls,
                                                       const DspPassResolver& resolver);
DspLowered<DspIrInstruction> lower_movec(const DspStmtInstruction& statement, const DspPassResolver& resolver);
DspLowered<DspIrInstruction> lower_movem(const DspStmtInstruction& statement, const DspPassResolver& resolver);
// ANDI and ORI: an immediate up to $FF and MR, CCR or OMR.
DspLowered<DspIrInstruction> lower_immediate_control(std::span<const DspOperand> operands, DspIrKind kind,
                                                     const DspPassResolver& resolver);
// M0-M7, SR, OMR, SP, SSH, SSL, LA and LC.
bool is_dsp_control_register(DspReg reg);

// The first symbol written in the expression, depth first; empty without one.
std::string first_symbol_name(const DspExpr& expr);
// No symbol and no call anywhere in the tree.
bool expr_is_constant(const DspExpr& expr);

}  // namespace vq::dsp_asm
