/*
 * Decodes the instructions that only ColdFire has into a fresh record. decode_coldfire sends the
 * multiply-accumulate classes to decode_mac and the rest to decode_cf, which reads extension words
 * in the order they lie in memory. An encoding that does not fit its class becomes a data word
 * instead of an instruction.
 */
#include "decode/coldfire.hpp"

#include <string_view>

#include "decode/ea.hpp"
#include "decode/form_table.hpp"
#include "decode/mac.hpp"

namespace vq::m68k::detail {
namespace {

using C = MnemonicClass;

constexpr std::uint8_t u8(unsigned v) { return static_cast<std::uint8_t>(v); }

// STLDSR is $40E7 (MOVE SR,-(A7)) followed by the MOVE #imm,SR opcode.
constexpr std::uint16_t kStldsrSecond = 0x46FC;
// WDEBUG's second word is fixed.
constexpr std::uint16_t kWdebugSecond = 0x0003;

// Each case fills the operands and size, then finish_record completes the record. The refusals
// return early and skip that step.
void decode_cf(const DecodeRequest& req, DecodedInstruction& rec) {
  const std::uint16_t op = req.opcode;
  const unsigned rx = (op >> 9) & 7u;
  const unsigned ry = op & 7u;
  const unsigned ea = op & 63u;

  ExtReader in = req.reader();
  auto& o = rec.operands;
  InstructionSize size = InstructionSize::none();
  // Takes the mode's extension words from the shared reader, so a case must first read any fixed
  // word that lies before them.
  auto ea_op = [&](unsigned bytes) { return decode_ea_bits(in, ea, bytes, req.model); };

  switch (req.cls) {
    case C::Mvs:
    case C::Mvz: {
      const bool word = (op & 0x40) != 0;
      o[0] = ea_op(word ? 2 : 1);
      o[1] = DataReg{u8(rx)};
      size = word ? InstructionSize::word() : InstructionSize::byte();
      break;
    }
    case C::Mov3q:
      // The three-bit field has no use for zero, so 0 stands for -1 and 1 to 7 for themselves.
      o[0] = Immediate{rx == 0 ? 0xFFFFFFFFu : rx};
      o[1] = ea_op(4);
      break;
    case C::Byterev:
    case C::Bitrev:
    case C::Ff1:
    case C::Sats:
      o[0] = DataReg{u8(ry)};
      size = InstructionSize::longword();
      break;
    case C::Intouch:
      o[0] = AddrReg{u8(ry)};
      break;
    case C::Stldsr:
      // This read also moves past the second opcode word, so the next one yields the immediate. On
      // a mismatch both words go into the data word.
      if (in.word() != kStldsrSecond) return set_data_word(rec, req, 4);
      o[0] = Immediate{in.word()};
      break;
    case C::Tpf:
      // The opcode alone tells how much follows: one word, two words or, for any other form,
      // nothing.
      if (op == 0x51FA) {
        o[0] = Immediate{in.word()};
        size = InstructionSize::word();
      } else if (op == 0x51FB) {
        o[0] = Immediate{in.longword()};
        size = InstructionSize::longword();
      }
      break;
    case C::Wdebug:
      if (in.word() != kWdebugSecond) return set_data_word(rec, req, 4);
      o[0] = ea_op(4);
      break;
    case C::Wddata: {
      const unsigned field = (op >> 6) & 3u;
      // Field 0 is a byte and 1 a word; both remaining values are taken as long, matching the
      // operand width of 4 below.
      const std::uint8_t code = field == 0 ? InstructionSize::kByte
                                : field == 1 ? InstructionSize::kWord
                                             : InstructionSize::kLong;
      o[0] = ea_op(field == 0 ? 1u : field == 1 ? 2u : 4u);
      size = InstructionSize::integer(code);
      break;
    }
    case C::Halt:
    case C::Pulse: break;
    default: return set_data_word(rec, req);
  }
  finish_record(rec, req, in, class_mnemonic(req.cls), req.cls, size);
}

}  // namespace

DecodedInstruction decode_coldfire(const DecodeRequest& req) {
  // One record, filled in place and returned by name.
  DecodedInstruction rec;
  switch (req.cls) {
    case C::Mac:
    case C::Msac:
    case C::MoveAcc:
    case C::MoveMacsr:
    case C::MoveMask:
    case C::Movclr: decode_mac(req, rec); break;
    default: decode_cf(req, rec); break;
  }
  return rec;
}

}  // namespace vq::m68k::detail
