// Assembling one HD63xx instruction from its mnemonic and operand values.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "vq/hd63xx/hd63xx.hpp"

namespace vq::hd63xx {

struct Hd63Statement {
  Hd63Operand first;
  Hd63Operand second;
  Hd63Mnemonic mnemonic = Hd63Mnemonic::NOP;
};

// Only the first `length` bytes, opcode first, are meaningful.
struct Hd63Encoding {
  std::uint8_t opcode = 0;
  std::uint8_t extra1 = 0;
  std::uint8_t extra2 = 0;
  std::uint8_t length = 1;

  friend bool operator==(const Hd63Encoding&, const Hd63Encoding&) = default;
};

enum class Hd63BitOp : std::uint8_t { BCLR = 0, BSET = 1, BTGL = 2, BTST = 3 };

struct Hd63EncodeError {
  enum class Kind : std::uint8_t { NoForm, NoModeOnPart, BitOutOfRange, BranchOutOfRange };
  Kind kind = Kind::NoForm;
  Hd63Mnemonic mnemonic = Hd63Mnemonic::NOP;  // NoForm, NoModeOnPart
  Hd63Mode mode = Hd63Mode::Inherent;         // NoModeOnPart
  Hd63BitOp bit_op = Hd63BitOp::BCLR;         // BitOutOfRange
  std::uint32_t bit = 0;                      // BitOutOfRange
  std::uint16_t from = 0;                     // BranchOutOfRange
  std::uint16_t target = 0;                   // BranchOutOfRange
  std::int32_t displacement = 0;              // BranchOutOfRange

  std::string message() const;
  friend bool operator==(const Hd63EncodeError&, const Hd63EncodeError&) = default;
};

// `address` is where the instruction will stand (branches count from it).
std::expected<Hd63Encoding, Hd63EncodeError> hd63_encode(const Hd63Statement& statement, std::uint16_t address);
std::expected<Hd63Encoding, Hd63EncodeError> hd63_encode_with(const Hd63Statement& statement, std::uint16_t address,
                                                              Hd63PartFeatures features);

// The defined entry of `mnemonic` in `mode` that the part has, if any.
std::optional<Hd63Opcode> hd63_lookup_opcode(Hd63Mnemonic mnemonic, Hd63Mode mode, Hd63PartFeatures features);

}  // namespace vq::hd63xx
