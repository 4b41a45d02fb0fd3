#include "decode/mac.hpp"

#include "decode/ea.hpp"
#include "decode/form_table.hpp"

namespace vq::m68k::detail {
namespace {

using C = MnemonicClass;

constexpr std::uint8_t u8(unsigned v) { return static_cast<std::uint8_t>(v); }

// A refused MAC word has had its extension word read.
constexpr std::size_t kRefusedLength = 4;

// The MAC register of a MOVE to or from the unit, by opcode bits 11-9.
Operand mac_register(const DecodeRequest& req) {
  switch (req.cls) {
    case C::MoveMacsr: return Macsr{};
    case C::MoveMask: return Mask{};
    default: break;
  }
  switch ((req.opcode >> 9) & 7u) {
    case 5: return AccExt01{};
    case 7: return AccExt23{};
    default: return Acc{u8((req.opcode >> 9) & 3u)};
  }
}

// A MAC operand register: 4 bits, bit 3 selecting an address register.
Operand mac_operand(unsigned reg, bool is_an, bool word, bool upper) {
  const auto n = u8(reg & 7u);
  if (word) return MacRegHalf{n, is_an, upper};
  if (is_an) return AddrReg{n};
  return DataReg{n};
}

// Whether the extension word is one the unit defines for this form.
bool multiply_word_allowed(std::uint16_t op, std::uint16_t x) {
  const bool long_operands = (x & 0x0800) != 0;
  const unsigned form = (op >> 4) & 3u;
  if (((x >> 9) & 3u) == 2) return false;  // reserved scale factor
  if ((x & 0x20) != 0) return false;
  if (long_operands && (x & 0xC0u) != 0) return false;  // half selectors mean nothing
  if (form == 0) return (x & 0xF00Fu) == 0;
  const unsigned mode = (op >> 3) & 7u;
  return mode >= 2 && mode <= 5;
}

void decode_multiply(const DecodeRequest& req, DecodedInstruction& rec) {
  const std::uint16_t op = req.opcode;
  ExtReader in = req.reader();
  const std::uint16_t x = in.word();
  if (!multiply_word_allowed(op, x)) return set_data_word(rec, req, kRefusedLength);

  const bool word = (x & 0x0800) == 0;
  unsigned ry;
  unsigned rx;
  bool rx_an;
  if (((op >> 4) & 3u) == 0) {
    ry = op & 15u;
    rx = (op >> 9) & 7u;
    rx_an = (op & 0x40) != 0;
  } else {
    ry = x & 15u;
    rx = (x >> 12) & 7u;
    rx_an = (x & 0x8000) != 0;
    // The loaded value's address: its extension words belong to the
    // instruction but the address is not an operand.
    (void)decode_ea_bits(in, op & 63u, 4, req.model);
  }
  rec.operands[0] = mac_operand(ry, (ry & 8u) != 0, word, (x & 0x40) != 0);
  rec.operands[1] = mac_operand(rx, rx_an, word, (x & 0x80) != 0);
  const bool subtract = (x & 0x0100) != 0;
  const C cls = subtract ? C::Msac : C::Mac;
  finish_record(rec, req, in, class_mnemonic(cls), cls,
                word ? InstructionSize::word() : InstructionSize::longword());
}

}  // namespace

void decode_mac(const DecodeRequest& req, DecodedInstruction& rec) {
  const auto ry = u8(req.opcode & 7u);
  const ExtReader in = req.reader();
  switch (req.cls) {
    case C::Mac: return decode_multiply(req, rec);
    case C::MoveAcc:
    case C::MoveMacsr:
    case C::MoveMask:
      // Bit 7 set moves out of the unit.
      if ((req.opcode & 0x80) != 0) {
        rec.operands[0] = mac_register(req);
        rec.operands[1] = DataReg{ry};
      } else {
        rec.operands[0] = DataReg{ry};
        rec.operands[1] = mac_register(req);
      }
      return finish_record(rec, req, in, class_mnemonic(req.cls), req.cls, InstructionSize::longword());
    case C::Movclr:
      rec.operands[0] = Acc{u8((req.opcode >> 9) & 3u)};
      rec.operands[1] = DataReg{ry};
      return finish_record(rec, req, in, class_mnemonic(C::Movclr), C::Movclr, InstructionSize::longword());
    default: return set_data_word(rec, req);
  }
}

}  // namespace vq::m68k::detail
