// The first pieces of an HD63xx execution core: the 64 KB memory, decimal
// adjust, branch conditions and the unary operations on an accumulator.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "vq/hd63xx/hd63xx.hpp"

namespace vq::hd63xx {

// The whole address space, zero-filled; every 16-bit address is inside.
class Hd63Bus {
 public:
  static constexpr std::size_t kSize = 0x10000;
  Hd63Bus() : memory_(std::make_unique<std::uint8_t[]>(kSize)) {}

  std::uint8_t read(std::uint16_t address) const { return memory_[address]; }
  void write(std::uint16_t address, std::uint8_t value) { memory_[address] = value; }

 private:
  std::unique_ptr<std::uint8_t[]> memory_;
};

// Consecutive addresses from `address`, wrapping from $FFFF to $0000.
void hd63_bus_write_block(Hd63Bus& bus, std::uint16_t address, std::span<const std::uint8_t> bytes);

// Condition-code bits.
inline constexpr std::uint8_t kHd63Carry = 0x01;
inline constexpr std::uint8_t kHd63Overflow = 0x02;
inline constexpr std::uint8_t kHd63Zero = 0x04;
inline constexpr std::uint8_t kHd63Negative = 0x08;
inline constexpr std::uint8_t kHd63InterruptMask = 0x10;
inline constexpr std::uint8_t kHd63HalfCarry = 0x20;

struct Hd63Cpu {
  std::uint16_t pc = 0;
  std::uint8_t a = 0;
  std::uint8_t b = 0;
  std::uint8_t ccr = 0;
};

struct Hd63ExecError {
  enum class Kind : std::uint8_t { UndefinedOpcode, Truncated, NotImplemented, ImpossibleOperands };
  Kind kind = Kind::ImpossibleOperands;
  Hd63DecodeError decode{};                   // UndefinedOpcode, Truncated
  Hd63Mnemonic mnemonic = Hd63Mnemonic::NOP;  // NotImplemented, ImpossibleOperands

  static Hd63ExecError from(const Hd63DecodeError& e);
  std::string message() const;
};

// A's decimal-adjusted value; CCR's negative, zero and carry follow it.
std::uint8_t hd63_daa(Hd63Cpu& cpu, std::uint8_t a);

// Condition 0..15 in the order BRA..BLE. When it holds, PC becomes the
// branch's target. A branch without a Relative target, or a condition
// outside 0..15, is ImpossibleOperands and changes nothing.
std::expected<void, Hd63ExecError> hd63_branch_taken(Hd63Cpu& cpu, const Hd63Instruction& branch,
                                                     std::uint8_t condition);

// Operations 0..10 in the order NEG, COM, LSR, ROR, ASR, ASL, ROL, DEC, INC,
// TST, CLR.
enum class Hd63UnaryOp : std::uint8_t { NEG, COM, LSR, ROR, ASR, ASL, ROL, DEC, INC, TST, CLR };
enum class Hd63Accumulator : std::uint8_t { A, B };

// An operation number outside 0..10 changes nothing.
void hd63_unary_op(Hd63Cpu& cpu, Hd63UnaryOp op, Hd63Accumulator accumulator);

}  // namespace vq::hd63xx
