/*
 * Holds the processor steps that work on registers and flags alone, plus the execution error and a
 * block write to the bus. Decimal adjust, branches and the accumulator operations read the
 * condition codes left by earlier instructions and update them in place through a few small flag
 * helpers. The program counter changes here only when a branch is taken.
 */
#include <fmt/format.h>

#include <array>

#include "vq/hd63xx/bus.hpp"

namespace vq::hd63xx {
namespace {

// The decimal-adjust table of the MC6800 data sheet, row by row: the
// ranges of carry, upper nibble, half-carry and lower nibble that select a
// correction and the new carry.
struct DaaRow {
  // Both ends of each nibble range are inclusive. No two rows overlap, so at most one matches and
  // their order does not affect the result.
  bool carry;
  std::uint8_t upper_lo, upper_hi;
  bool half;
  std::uint8_t lower_lo, lower_hi;
  std::uint8_t add;
  bool new_carry;
};
constexpr std::array<DaaRow, 9> kDaaRows{{
    {false, 0x0, 0x9, false, 0x0, 0x9, 0x00, false},
    {false, 0x0, 0x8, false, 0xA, 0xF, 0x06, false},
    {false, 0x0, 0x9, true, 0x0, 0x3, 0x06, false},
    {false, 0xA, 0xF, false, 0x0, 0x9, 0x60, true},
    {false, 0x9, 0xF, false, 0xA, 0xF, 0x66, true},
    {false, 0xA, 0xF, true, 0x0, 0x3, 0x66, true},
    {true, 0x0, 0x2, false, 0x0, 0x9, 0x60, true},
    {true, 0x0, 0x2, false, 0xA, 0xF, 0x66, true},
    {true, 0x0, 0x3, true, 0x0, 0x3, 0x66, true},
}};

// Touches only N and Z; carry, overflow and half-carry stay for the caller to set.
void set_nz(std::uint8_t& ccr, std::uint8_t result) {
  ccr = static_cast<std::uint8_t>(ccr & ~(kHd63Negative | kHd63Zero));
  if (result & 0x80) ccr |= kHd63Negative;
  if (result == 0) ccr |= kHd63Zero;
}

void set_flag(std::uint8_t& ccr, std::uint8_t flag, bool on) {
  ccr = static_cast<std::uint8_t>(on ? ccr | flag : ccr & ~flag);
}

bool flag(std::uint8_t ccr, std::uint8_t f) { return (ccr & f) != 0; }

}  // namespace

void hd63_bus_write_block(Hd63Bus& bus, std::uint16_t address, std::span<const std::uint8_t> bytes) {
  // The 16-bit address wraps, so a block that starts at $FFFF continues at $0000.
  for (const std::uint8_t b : bytes) bus.write(address++, b);
}

Hd63ExecError Hd63ExecError::from(const Hd63DecodeError& e) {
  Hd63ExecError out;
  // Whatever is not an undefined opcode counts as truncated. The whole decode error is kept as
  // well, because message() takes its text from there.
  out.kind = e.kind == Hd63DecodeError::Kind::UndefinedOpcode ? Kind::UndefinedOpcode : Kind::Truncated;
  out.decode = e;
  return out;
}

std::string Hd63ExecError::message() const {
  switch (kind) {
    case Kind::UndefinedOpcode:
    case Kind::Truncated:
      return decode.message();
    case Kind::NotImplemented:
      return fmt::format("{} is not implemented yet", hd63_mnemonic_name(mnemonic));
    case Kind::ImpossibleOperands:
      return fmt::format("{} decoded with impossible operands", hd63_mnemonic_name(mnemonic));
  }
  return {};
}

// Corrects a binary sum of two packed decimal bytes, using the carry and half-carry that the
// addition left. For 19 + 28 the sum is $41 with half-carry set; the third row adds $06 and gives
// $47. For 99 + 01 the sum is $9A; $66 is added, the byte wraps to $00 and carry is set. The
// result is returned and cpu.a is not written, so storing it is up to the caller. Overflow and
// half-carry keep their values.
std::uint8_t hd63_daa(Hd63Cpu& cpu, std::uint8_t a) {
  const bool carry = flag(cpu.ccr, kHd63Carry);
  const bool half = flag(cpu.ccr, kHd63HalfCarry);
  const std::uint8_t upper = a >> 4;
  const std::uint8_t lower = a & 0x0F;
  std::uint8_t add = 0;
  bool new_carry = carry;  // a combination no row covers keeps the carry
  for (const DaaRow& r : kDaaRows) {
    if (r.carry == carry && r.half == half && upper >= r.upper_lo && upper <= r.upper_hi && lower >= r.lower_lo &&
        lower <= r.lower_hi) {
      add = r.add;
      new_carry = r.new_carry;
      break;
    }
  }
  const auto result = static_cast<std::uint8_t>(a + add);
  set_nz(cpu.ccr, result);
  set_flag(cpu.ccr, kHd63Carry, new_carry);
  return result;
}

std::expected<void, Hd63ExecError> hd63_branch_taken(Hd63Cpu& cpu, const Hd63Instruction& branch,
                                                     std::uint8_t condition) {
  // The upper limit also guards the index into the 16 conditions below. On this error the
  // registers are unchanged.
  if (branch.first.kind != Hd63Operand::Kind::Relative || condition > 15) {
    return std::unexpected(Hd63ExecError{.kind = Hd63ExecError::Kind::ImpossibleOperands, .mnemonic = branch.mnemonic});
  }
  const bool c = flag(cpu.ccr, kHd63Carry);
  const bool v = flag(cpu.ccr, kHd63Overflow);
  const bool z = flag(cpu.ccr, kHd63Zero);
  const bool n = flag(cpu.ccr, kHd63Negative);
  // The order is that of the low nibble of opcodes $20-$2F: index 12 is BGE, $2C. N equal to V
  // means signed greater or equal, because overflow inverts the sign of the true result.
  const std::array<bool, 16> holds{true,   false,  !c && !z, c || z, !c,          c,          !z,         z,
                                   !v,     v,      !n,       n,      n == v,      n != v,     !z && n == v,
                                   z || n != v};
  // When the condition fails, pc keeps its value; moving on to the next instruction is not done
  // here.
  if (holds[condition]) cpu.pc = branch.first.value;
  return {};
}

void hd63_unary_op(Hd63Cpu& cpu, Hd63UnaryOp op, Hd63Accumulator accumulator) {
  // Any selector other than A means B. The reference lets the single store at the end serve both.
  std::uint8_t& acc = accumulator == Hd63Accumulator::A ? cpu.a : cpu.b;
  const std::uint8_t value = acc;
  std::uint8_t& ccr = cpu.ccr;
  // Copied before any flag changes, since the rotates feed the old carry back into the byte.
  const bool old_carry = flag(ccr, kHd63Carry);
  std::uint8_t result = value;
  // Shifts and rotates: carry is the bit shifted out, overflow N XOR C.
  const auto shifted = [&](std::uint8_t r, bool carry_out) {
    result = r;
    set_nz(ccr, r);
    set_flag(ccr, kHd63Carry, carry_out);
    // Has to follow set_nz, because it reads the new N. ASL of $40 gives $80 with N set and carry
    // clear, so overflow is set: the sign changed.
    set_flag(ccr, kHd63Overflow, flag(ccr, kHd63Negative) != carry_out);
  };
  switch (op) {
    case Hd63UnaryOp::NEG:
      result = static_cast<std::uint8_t>(0 - value);
      set_nz(ccr, result);
      // Negation borrows for every value but zero. $80 has no positive counterpart in 8 bits, so
      // it stays $80 and sets overflow.
      set_flag(ccr, kHd63Carry, value != 0);
      set_flag(ccr, kHd63Overflow, value == 0x80);
      break;
    case Hd63UnaryOp::COM:
      result = static_cast<std::uint8_t>(value ^ 0xFF);
      set_nz(ccr, result);
      set_flag(ccr, kHd63Carry, true);
      set_flag(ccr, kHd63Overflow, false);
      break;
    case Hd63UnaryOp::LSR:
      shifted(static_cast<std::uint8_t>(value >> 1), value & 0x01);
      break;
    case Hd63UnaryOp::ROR:
      shifted(static_cast<std::uint8_t>(value >> 1 | (old_carry ? 0x80 : 0)), value & 0x01);
      break;
    case Hd63UnaryOp::ASR:
      // Bit 7 is put back to keep the sign: $81 becomes $C0 and carry takes the lost 1.
      shifted(static_cast<std::uint8_t>(value >> 1 | (value & 0x80)), value & 0x01);
      break;
    case Hd63UnaryOp::ASL:
      shifted(static_cast<std::uint8_t>(value << 1), value & 0x80);
      break;
    case Hd63UnaryOp::ROL:
      shifted(static_cast<std::uint8_t>(value << 1 | (old_carry ? 0x01 : 0)), value & 0x80);
      break;
    case Hd63UnaryOp::DEC:
      // DEC and INC leave carry alone, so a loop counter can step in the middle of a multi-byte
      // addition. Overflow marks the one step that crosses the sign boundary: $80 to $7F here, $7F
      // to $80 for INC.
      result = static_cast<std::uint8_t>(value - 1);
      set_nz(ccr, result);
      set_flag(ccr, kHd63Overflow, value == 0x80);
      break;
    case Hd63UnaryOp::INC:
      result = static_cast<std::uint8_t>(value + 1);
      set_nz(ccr, result);
      set_flag(ccr, kHd63Overflow, value == 0x7F);
      break;
    case Hd63UnaryOp::TST:
      set_nz(ccr, value);
      set_flag(ccr, kHd63Carry, false);
      set_flag(ccr, kHd63Overflow, false);
      return;  // TST only looks
    case Hd63UnaryOp::CLR:
      result = 0;
      set_nz(ccr, result);
      set_flag(ccr, kHd63Carry, false);
      set_flag(ccr, kHd63Overflow, false);
      break;
    default:
      return;
  }
  acc = result;
}

}  // namespace vq::hd63xx
