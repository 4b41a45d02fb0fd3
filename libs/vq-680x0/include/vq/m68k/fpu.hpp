// Floating-point (F-line) instructions of the 68881/68882 coprocessor and of
// the units inside the 68040, 68060 and ColdFire, decoded into a record of
// their own. decode_instruction turns these records into DecodedInstruction;
// the listing reads them directly from an instruction's stored bytes to show
// what the generic operand slots cannot carry (k-factors, FMOVECR offsets,
// the second FSINCOS destination, D/X/P immediates).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "vq/m68k/model.hpp"

namespace vq::m68k {

// Data formats, in the order B, W, L, S, D, X, P (not the order of the
// encoding's source-specifier field).
enum class FpuFormat : std::uint8_t {
  Byte = 0,      // B, integer
  Word = 1,      // W, integer
  Long = 2,      // L, integer
  Single = 3,    // S
  Double = 4,    // D
  Extended = 5,  // X
  Packed = 6,    // P, packed decimal
};

// An immediate source as read from the instruction stream, big-endian.
// B and W take two bytes (B keeps the low one), L and S four, D eight, X and
// P twelve.
struct FpuImmediate {
  FpuFormat format = FpuFormat::Long;
  std::uint8_t count = 0;
  std::array<std::uint8_t, 12> bytes{};
  friend constexpr bool operator==(const FpuImmediate&, const FpuImmediate&) = default;
};

// The k-factor of FMOVE.P to memory: a 7-bit signed value from the command
// word, or a data register that holds it.
struct FpuKFactor {
  bool dynamic = false;
  std::uint8_t value = 0;  // 7-bit static value, or the data register number
  friend constexpr bool operator==(const FpuKFactor&, const FpuKFactor&) = default;
};

// Masks of the control registers in FMOVE/FMOVEM of control registers.
inline constexpr std::uint8_t kFpcrBit = 4;
inline constexpr std::uint8_t kFpsrBit = 2;
inline constexpr std::uint8_t kFpiarBit = 1;

// Kind 0: FPm to FPn (operation code, source and destination registers).
struct FpuRegisterOp {
  std::uint8_t operation = 0;
  std::uint8_t src = 0;
  std::uint8_t dst = 0;
};

// Kind 1: <ea> or an immediate to FPn.
struct FpuSourceOp {
  std::uint8_t operation = 0;
  FpuFormat format = FpuFormat::Extended;
  std::uint8_t dst = 0;
  std::variant<Operand, FpuImmediate> source;
};

// Kind 2: FMOVECR, a constant of the unit's ROM.
struct FpuMoveConstant {
  std::uint8_t rom_offset = 0;
  std::uint8_t dst = 0;
};

// Kind 3: FMOVE FPn to <ea>.
struct FpuStore {
  FpuFormat format = FpuFormat::Extended;
  std::uint8_t src = 0;
  Operand dest;
  std::optional<FpuKFactor> k_factor;  // packed only
};

// Kind 4: FMOVE/FMOVEM of FPCR, FPSR, FPIAR. An immediate source keeps the
// last of its longs, as an Immediate operand.
struct FpuControlMove {
  bool to_control = false;
  std::uint8_t mask = 0;  // kFpcrBit | kFpsrBit | kFpiarBit
  Operand operand;
};

// Kind 5: FMOVEM of data registers; the static list stays as encoded.
struct FpuMultipleMove {
  bool to_memory = false;
  bool dynamic = false;
  std::uint8_t list = 0;      // static list
  std::uint8_t data_reg = 0;  // dynamic list register
  Operand operand;
};

// Kind 6: FBcc.
struct FpuBranch {
  std::uint8_t predicate = 0;
  bool long_displacement = false;
  std::int32_t displacement = 0;
  std::uint32_t target = 0;
};

// Kind 7: FScc.
struct FpuSet {
  std::uint8_t predicate = 0;
  Operand operand;
};

// Kind 8: FDBcc.
struct FpuDecrementBranch {
  std::uint8_t predicate = 0;
  std::uint8_t data_reg = 0;
  std::uint32_t target = 0;
};

// Kind 9: FTRAPcc, with no operand or a word or long immediate.
struct FpuTrap {
  std::uint8_t predicate = 0;
  std::optional<std::uint32_t> immediate;
  bool long_immediate = false;
};

// Kinds 10 and 11.
struct FpuSave {
  Operand operand;
};
struct FpuRestore {
  Operand operand;
};

// The alternative's position is the kind number (0-11).
using FpuForm =
    std::variant<FpuRegisterOp, FpuSourceOp, FpuMoveConstant, FpuStore, FpuControlMove, FpuMultipleMove,
                 FpuBranch, FpuSet, FpuDecrementBranch, FpuTrap, FpuSave, FpuRestore>;

struct FpuInstruction {
  FpuForm form;
  std::uint8_t length = 0;  // bytes, opcode word included
  std::uint8_t status = 0;  // 0: decoded

  std::uint8_t kind() const { return static_cast<std::uint8_t>(form.index()); }
};

// Why an F-line word did not decode.
enum class FpuErrorKind : std::uint8_t {
  Truncated = 0,          // the bytes run past the end of the input
  NoFpu = 1,              // no floating-point unit chosen
  Coprocessor = 2,        // identifier other than 1 (detail: the identifier)
  ReservedType = 3,       // instruction type 6 or 7 (detail: the type)
  Malformed = 4,          // undefined class, bad FTRAPcc mode, bad list, empty mask
  UnknownOperation = 5,   // unknown operation code, or one the ColdFire unit lacks
  InvalidAddress = 6,     // effective address not allowed (detail: mode, reg: register)
  ReservedPredicate = 7,  // predicate 32 or more (detail: the predicate)
};

struct FpuDecodeError {
  FpuErrorKind kind = FpuErrorKind::Malformed;
  std::uint8_t detail = 0;
  std::uint8_t reg = 0;
  friend constexpr bool operator==(const FpuDecodeError&, const FpuDecodeError&) = default;
};

// Decodes the F-line instruction at bytes[0] (the opcode word, whose top
// four bits the caller has found to be 1111), at guest `address`. `available`
// is clamped to bytes.size(). Unlike the integer decoder, an instruction cut
// short by the end of the input is an error. `model` only matters for the
// indexed addressing modes. Pure; allocates nothing.
std::expected<FpuInstruction, FpuDecodeError> decode_fpu_instruction(std::span<const std::uint8_t> bytes,
                                                                     std::size_t available,
                                                                     std::uint32_t address, CpuModel model,
                                                                     FpuKind fpu);

// The mnemonic as decode_instruction shows it ("FSADD", "FMOVEM", "FBNGLE").
std::string_view fpu_mnemonic(const FpuInstruction& insn);

// The name of operation code 0-127 ("FSINCOS"), empty when it is unknown.
std::string_view fpu_operation_name(std::uint8_t operation);

// Whether the bytes (opcode word, command word) hold a general operation of
// the floating-point unit, register or memory source, whose code is one of
// the single- and double-rounding forms $40-$7F (FSADD, FDMUL, ...): only the
// units inside the 68040 and 68060 have them.
bool is_fpu_rounding_operation(std::span<const std::uint8_t> bytes);

// The name of conditional predicate 0-31 ("EQ", "NGLE"), empty from 32 on.
std::string_view fpu_predicate_name(std::uint8_t predicate);

}  // namespace vq::m68k
