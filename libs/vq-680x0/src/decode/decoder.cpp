// The integer instruction decoder of the 68000 to 68060 (and the integer
// instructions that ColdFire shares with them). F-line, MMU and ColdFire-only
// families are handed to their own decoders.
#include <array>
#include <utility>

#include "decode/class_tables.hpp"
#include "decode/coldfire.hpp"
#include "decode/ea.hpp"
#include "decode/ext_reader.hpp"
#include "decode/form_names.hpp"
#include "decode/mmu.hpp"
#include "decode/record.hpp"
#include "fpu/fline.hpp"
#include "vq/m68k/cpu.hpp"
#include "vq/m68k/decode.hpp"

namespace vq::m68k {
namespace {

using detail::DecodeRequest;
using detail::ExtReader;
using C = MnemonicClass;

// Operand bytes of the standard size field (bits 7-6); 3 is not a size.
constexpr std::array<unsigned, 4> kStdBytes = {1, 2, 4, 0};
// MOVE size field (bits 13-12): byte count and size code.
constexpr std::array<unsigned, 4> kMoveBytes = {0, 1, 4, 2};
constexpr std::array<std::uint8_t, 4> kMoveCode = {0, InstructionSize::kByte, InstructionSize::kLong,
                                                   InstructionSize::kWord};

constexpr std::uint32_t sign8(unsigned v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(v & 0xFFu)));
}
constexpr std::uint32_t sign16(unsigned v) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(v & 0xFFFFu)));
}
constexpr std::uint8_t u8(unsigned v) { return static_cast<std::uint8_t>(v); }

// The opcode's fields, read where a case needs them: taken all at once they
// would stay live across the extension-word reads and cost every instruction
// their spills.
constexpr unsigned reg_x(std::uint16_t op) { return (op >> 9) & 7u; }
constexpr unsigned reg_y(std::uint16_t op) { return op & 7u; }
constexpr unsigned size_field(std::uint16_t op) { return (op >> 6) & 3u; }
constexpr unsigned ea_field(std::uint16_t op) { return op & 63u; }
constexpr unsigned condition(std::uint16_t op) { return (op >> 8) & 15u; }
// Size field 3 is not a size; only the 68010's reading of MOVES gets here with it.
constexpr InstructionSize std_size(std::uint16_t op) {
  const unsigned s = size_field(op);
  return s == 3 ? InstructionSize::none() : InstructionSize::integer(u8(s));
}

// Integer register named by a control word: bit 15 address, bits 14-12 number.
Operand general_register(std::uint16_t w) {
  const auto n = u8((w >> 12) & 7u);
  if ((w & 0x8000) != 0) return AddrReg{n};
  return DataReg{n};
}

// MOVEM's -(An) form lists registers from A7 down to D0.
constexpr std::uint16_t reverse16(std::uint16_t v) {
  std::uint16_t r = 0;
  for (int i = 0; i < 16; ++i) {
    r = static_cast<std::uint16_t>((r << 1) | (v & 1u));
    v = static_cast<std::uint16_t>(v >> 1);
  }
  return r;
}

using detail::kBccNames;
using detail::kDbccNames;
using detail::kSccNames;
using detail::kTrapccNames;
using detail::row_text;

// The class texts by class byte, copied into this unit's own data; bytes
// past the last class read "dc.w".
constexpr auto kClassMnemonics = [] {
  std::array<std::string_view, 256> t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = detail::class_mnemonic(static_cast<C>(i));
  return t;
}();

// The texts of the forms that the words after the first tell apart.
constexpr std::string_view kExtb = row_text(C::Ext, 0x49C0);
constexpr std::string_view kChk2 = row_text(C::Chk2Cmp2, 0x00D0, 0x0800);
constexpr std::string_view kCmp2 = row_text(C::Chk2Cmp2, 0x00D0, 0x0000);
constexpr std::string_view kMulsL = row_text(C::MulDivL, 0x4C00, 0x0800);
constexpr std::string_view kMuluL = row_text(C::MulDivL, 0x4C00, 0x0000);
constexpr std::string_view kDivsL = row_text(C::MulDivL, 0x4C40, 0x0800);
constexpr std::string_view kDivuL = row_text(C::MulDivL, 0x4C40, 0x0000);
constexpr std::string_view kDivslL = row_text(C::MulDivL, 0x4C40, 0x0800, true);
constexpr std::string_view kDivulL = row_text(C::MulDivL, 0x4C40, 0x0000, true);


// The request handed to the decoders of the other families and to the
// data-word refusal; made only on those paths (see decode_class).
[[gnu::cold]] DecodeRequest make_request(std::span<const std::uint8_t> given, std::uint32_t address,
                                         CpuModel model, FpuKind fpu, std::uint16_t opcode, C cls) {
  DecodeRequest r;
  r.bytes = given;
  r.address = address;
  r.model = model;
  r.fpu = fpu;
  r.opcode = opcode;
  r.cls = cls;
  return r;
}

// The register pair of ADDX, SUBX, ABCD, SBCD, PACK and UNPK: bit 3
// chooses -(Ay),-(Ax) over Dy,Dx.
template <typename Slots>
void set_register_pair(Slots& o, std::uint16_t op, unsigned ry, unsigned rx) {
  if ((op & 0x08) != 0) {
    detail::put_operand(o[0], AddrPreDec{static_cast<std::uint8_t>(ry)});
    detail::put_operand(o[1], AddrPreDec{static_cast<std::uint8_t>(rx)});
  } else {
    detail::put_operand(o[0], DataReg{static_cast<std::uint8_t>(ry)});
    detail::put_operand(o[1], DataReg{static_cast<std::uint8_t>(rx)});
  }
}

// Decodes an instruction of class `cls` into `rec`, a fresh record. Always
// called with `cls` a constant (see kClassDecoders), so that each class's
// decoder is only its own case of the switch, with its own registers: a
// single function for every class saves and restores all the registers any
// case needs on every instruction.
//
// The request's fields come as values: a DecodeRequest is made only where a
// call needs one (a refusal, the F-line, MMU and ColdFire decoders), since a
// request whose address is taken anywhere would be stored to memory ahead of
// every decode.
template <bool InLineEa>
[[gnu::always_inline]] inline bool decode_class(std::span<const std::uint8_t> given, std::uint32_t address,
                                                CpuModel model, FpuKind fpu, std::uint16_t op, C cls,
                                                DecodedInstruction& rec) {
  auto request = [&] { return make_request(given, address, model, fpu, op, cls); };
  ExtReader in(given, given.size(), address);
  auto& o = rec.operands;
  // The class's text from its rows (a table read: a switch here would be a
  // second unpredictable jump per instruction after the one on the class);
  // the cases whose text depends on more than the class write theirs over
  // it. Written into the record at once, not kept across the switch.
  rec.mnemonic = kClassMnemonics[static_cast<std::uint8_t>(cls)];
  rec.mnemonic_class = cls;
  // rec.size is none from the fresh record until a case sets it.
  // Operands go straight into their slots (see put_operand).
  // With InLineEa, the addressing modes are read in line and the reader
  // stays in registers; an indexed mode stops the decode (false), and the
  // caller decodes the word again without InLineEa.
  bool indexed = false;
  auto ea_at = [&](Operand& slot, unsigned mode, unsigned reg, unsigned bytes) __attribute__((always_inline)) {
    if constexpr (InLineEa) {
      if (!detail::decode_ea_in_line(slot, in, mode, reg, bytes)) indexed = true;
    } else {
      detail::decode_ea_into(slot, in, mode, reg, bytes, model);
    }
  };
  auto ea_to = [&](Operand& slot, unsigned bytes) __attribute__((always_inline)) {
    ea_at(slot, (op >> 3) & 7u, reg_y(op), bytes);
  };
  auto refuse = [&] {
    if (indexed) return false;
    detail::set_data_word(rec, request());
    return true;
  };

  switch (cls) {
    case C::Move:
    case C::Movea: {
      const unsigned field = (op >> 12) & 3u;
      ea_to(o[0], kMoveBytes[field]);
      if (cls == C::Movea) {
        detail::put_operand(o[1], AddrReg{u8(reg_x(op))});
      } else {
        ea_at(o[1], (op >> 6) & 7u, reg_x(op), kMoveBytes[field]);
      }
      rec.size = InstructionSize::integer(kMoveCode[field]);
      break;
    }
    case C::Moveq:
      detail::put_operand(o[0], Immediate{sign8(op)});
      detail::put_operand(o[1], DataReg{u8(reg_x(op))});
      break;
    case C::Movem: {
      std::uint16_t mask = in.word();
      const bool is_long = (op & 0x40) != 0;
      const bool to_registers = (op & 0x0400) != 0;
      Operand& mem = o[to_registers ? 0 : 1];
      ea_to(mem, is_long ? 4 : 2);
      if (mem.is<AddrPreDec>()) mask = reverse16(mask);
      detail::put_operand(o[to_registers ? 1 : 0], RegList{mask});
      rec.size = is_long ? InstructionSize::longword() : InstructionSize::word();
      break;
    }
    case C::Movep: {
      const Operand mem = AddrDisp{u8(reg_y(op)), static_cast<std::int16_t>(in.word())};
      if ((op & 0x80) != 0) {
        detail::put_operand(o[0], DataReg{u8(reg_x(op))});
        detail::put_operand(o[1], mem);
      } else {
        detail::put_operand(o[0], mem);
        detail::put_operand(o[1], DataReg{u8(reg_x(op))});
      }
      rec.size = (op & 0x40) != 0 ? InstructionSize::longword() : InstructionSize::word();
      break;
    }
    case C::Lea:
      ea_to(o[0], 4);
      detail::put_operand(o[1], AddrReg{u8(reg_x(op))});
      break;
    case C::Pea:
      ea_to(o[0], 4);
      break;
    case C::Swap:
      detail::put_operand(o[0], DataReg{u8(reg_y(op))});
      break;
    case C::Exg:
      switch ((op >> 3) & 31u) {
        case 0x08:
          detail::put_operand(o[0], DataReg{u8(reg_x(op))});
          detail::put_operand(o[1], DataReg{u8(reg_y(op))});
          break;
        case 0x09:
          detail::put_operand(o[0], AddrReg{u8(reg_x(op))});
          detail::put_operand(o[1], AddrReg{u8(reg_y(op))});
          break;
        case 0x11:
          detail::put_operand(o[0], DataReg{u8(reg_x(op))});
          detail::put_operand(o[1], AddrReg{u8(reg_y(op))});
          break;
        default: return refuse();
      }
      break;
    case C::Ext: {
      const bool extb = op >= 0x49C0 && op <= 0x49C7;
      if (extb) rec.mnemonic = kExtb;
      detail::put_operand(o[0], DataReg{u8(reg_y(op))});
      rec.size = (extb || (op & 0x40) != 0) ? InstructionSize::longword() : InstructionSize::word();
      break;
    }
    case C::Link:
      detail::put_operand(o[0], AddrReg{u8(reg_y(op))});
      if (op >= 0x4808 && op <= 0x480F) {
        detail::put_operand(o[1], Immediate{in.longword()});
        rec.size = InstructionSize::longword();
      } else {
        detail::put_operand(o[1], Immediate{sign16(in.word())});
      }
      break;
    case C::Unlk:
      detail::put_operand(o[0], AddrReg{u8(reg_y(op))});
      break;
    case C::MoveUsp:
      if ((op & 0x08) != 0) {
        detail::put_operand(o[0], Usp{});
        detail::put_operand(o[1], AddrReg{u8(reg_y(op))});
      } else {
        detail::put_operand(o[0], AddrReg{u8(reg_y(op))});
        detail::put_operand(o[1], Usp{});
      }
      break;
    case C::Add:
    case C::Sub:
    case C::And:
    case C::Or:
    case C::Cmp:
      if ((op & 0x0100) != 0) {
        detail::put_operand(o[0], DataReg{u8(reg_x(op))});
        ea_to(o[1], kStdBytes[size_field(op)]);
      } else {
        ea_to(o[0], kStdBytes[size_field(op)]);
        detail::put_operand(o[1], DataReg{u8(reg_x(op))});
      }
      rec.size = std_size(op);
      break;
    case C::Eor:
      detail::put_operand(o[0], DataReg{u8(reg_x(op))});
      ea_to(o[1], kStdBytes[size_field(op)]);
      rec.size = std_size(op);
      break;
    case C::Adda:
    case C::Suba:
    case C::Cmpa: {
      const bool is_long = (op & 0x0100) != 0;
      ea_to(o[0], is_long ? 4 : 2);
      detail::put_operand(o[1], AddrReg{u8(reg_x(op))});
      rec.size = is_long ? InstructionSize::longword() : InstructionSize::word();
      break;
    }
    case C::Addi:
    case C::Subi:
    case C::Cmpi:
    case C::Andi:
    case C::Ori:
    case C::Eori: {
      if (size_field(op) == 0) detail::put_operand(o[0], Immediate{in.word() & 0xFFu});
      else if (size_field(op) == 1) detail::put_operand(o[0], Immediate{in.word()});
      else detail::put_operand(o[0], Immediate{in.longword()});
      const bool logical = cls == C::Andi || cls == C::Ori || cls == C::Eori;
      if (logical && ea_field(op) == 0x3C) {
        if (size_field(op) == 0) detail::put_operand(o[1], Ccr{});
        else detail::put_operand(o[1], Sr{});
      } else {
        ea_to(o[1], kStdBytes[size_field(op)]);
      }
      rec.size = std_size(op);
      break;
    }
    case C::Addq:
    case C::Subq:
      detail::put_operand(o[0], Immediate{reg_x(op) == 0 ? 8u : reg_x(op)});
      ea_to(o[1], kStdBytes[size_field(op)]);
      rec.size = std_size(op);
      break;
    case C::Addx:
    case C::Subx:
    case C::Abcd:
    case C::Sbcd:
      set_register_pair(o, op, reg_y(op), reg_x(op));
      rec.size = (cls == C::Abcd || cls == C::Sbcd) ? InstructionSize::byte() : std_size(op);
      break;
    case C::Cmpm:
      detail::put_operand(o[0], AddrPostInc{u8(reg_y(op))});
      detail::put_operand(o[1], AddrPostInc{u8(reg_x(op))});
      rec.size = std_size(op);
      break;
    case C::Not:
    case C::Neg:
    case C::Negx:
    case C::Clr:
    case C::Tst:
      ea_to(o[0], kStdBytes[size_field(op)]);
      rec.size = std_size(op);
      break;
    case C::Mulu:
    case C::Muls:
    case C::Divu:
    case C::Divs:
      ea_to(o[0], 2);
      detail::put_operand(o[1], DataReg{u8(reg_x(op))});
      rec.size = InstructionSize::word();
      break;
    case C::Lsl:
    case C::Lsr:
    case C::Asl:
    case C::Asr:
    case C::Rol:
    case C::Ror:
    case C::Roxl:
    case C::Roxr:
      if (size_field(op) == 3) {
        detail::put_operand(o[0], Immediate{1});
        ea_to(o[1], 2);
        rec.size = InstructionSize::word();
      } else {
        if ((op & 0x20) != 0) detail::put_operand(o[0], DataReg{u8(reg_x(op))});
        else detail::put_operand(o[0], Immediate{reg_x(op) == 0 ? 8u : reg_x(op)});
        detail::put_operand(o[1], DataReg{u8(reg_y(op))});
        rec.size = std_size(op);
      }
      break;
    case C::Btst:
    case C::Bset:
    case C::Bclr:
    case C::Bchg:
      if ((op & 0x0100) != 0) detail::put_operand(o[0], DataReg{u8(reg_x(op))});
      else detail::put_operand(o[0], Immediate{in.word() & 0xFFu});
      ea_to(o[1], 1);
      rec.size = o[1].is<DataReg>() ? InstructionSize::longword() : InstructionSize::byte();
      break;
    case C::Bra:
    case C::Bsr:
    case C::Bcc: {
      rec.mnemonic = kBccNames[condition(op)];
      const unsigned low = op & 0xFFu;
      std::uint32_t disp = sign8(low);
      if (low == 0) {
        disp = sign16(in.word());
      } else if (low == 0xFF && model >= CpuModel::M68020) {
        disp = in.longword();
      }
      detail::put_operand(o[0], BranchTarget{address + 2 + disp});
      break;
    }
    case C::Dbcc:
      rec.mnemonic = kDbccNames[condition(op)];
      detail::put_operand(o[0], DataReg{u8(reg_y(op))});
      detail::put_operand(o[1], BranchTarget{address + 2 + sign16(in.word())});
      break;
    case C::Scc:
      // ColdFire sets only data registers.
      if (model == CpuModel::ColdFire && ((op >> 3) & 7u) != 0) return refuse();
      rec.mnemonic = kSccNames[condition(op)];
      ea_to(o[0], 1);
      break;
    case C::Jmp:
    case C::Jsr:
      ea_to(o[0], 4);
      break;
    case C::Rts:
    case C::Rtr:
    case C::Rte:
    case C::Nop:
    case C::Reset:
    case C::Trapv:
      break;
    case C::Nbcd:
    case C::Tas:
      ea_to(o[0], 1);
      rec.size = InstructionSize::byte();
      break;
    case C::Chk: {
      const bool word = (op & 0x80) != 0;
      ea_to(o[0], word ? 2 : 4);
      detail::put_operand(o[1], DataReg{u8(reg_x(op))});
      rec.size = word ? InstructionSize::word() : InstructionSize::longword();
      break;
    }
    case C::Trap:
      detail::put_operand(o[0], Immediate{op & 15u});
      break;
    case C::Stop:
      detail::put_operand(o[0], Immediate{in.word()});
      break;
    case C::MoveSrFrom:
    case C::MoveCcrFrom:
      if (cls == C::MoveSrFrom) detail::put_operand(o[0], Sr{});
      else detail::put_operand(o[0], Ccr{});
      ea_to(o[1], 2);
      rec.size = InstructionSize::word();
      break;
    case C::MoveCcr:
    case C::MoveSr:
      ea_to(o[0], 2);
      if (cls == C::MoveSr) detail::put_operand(o[1], Sr{});
      else detail::put_operand(o[1], Ccr{});
      rec.size = InstructionSize::word();
      break;
    case C::Moves: {
      const std::uint16_t w = in.word();
      if ((w & 0x0800) != 0) {
        detail::put_operand(o[0], general_register(w));
        ea_to(o[1], kStdBytes[size_field(op)]);
      } else {
        ea_to(o[0], kStdBytes[size_field(op)]);
        detail::put_operand(o[1], general_register(w));
      }
      rec.size = std_size(op);
      break;
    }
    case C::Bkpt:
      detail::put_operand(o[0], Immediate{op & 7u});
      break;
    case C::Rtd:
      detail::put_operand(o[0], Immediate{sign16(in.word())});
      break;
    case C::Movec: {
      const std::uint16_t w = in.word();
      const Operand ctrl = CtrlReg{static_cast<std::uint16_t>(w & 0x0FFFu)};
      if ((op & 1u) != 0) {
        detail::put_operand(o[0], general_register(w));
        detail::put_operand(o[1], ctrl);
      } else {
        detail::put_operand(o[0], ctrl);
        detail::put_operand(o[1], general_register(w));
      }
      break;
    }
    case C::Bfextu:
    case C::Bfexts:
    case C::Bfffo: {
      const std::uint16_t w = in.word();
      ea_to(o[0], 4);
      detail::put_operand(o[1], DataReg{u8((w >> 12) & 7u)});
      break;
    }
    case C::Bfins: {
      const std::uint16_t w = in.word();
      detail::put_operand(o[0], DataReg{u8((w >> 12) & 7u)});
      ea_to(o[1], 4);
      break;
    }
    case C::Bfchg:
    case C::Bfclr:
    case C::Bfset:
    case C::Bftst:
      in.word();
      ea_to(o[0], 4);
      break;
    case C::Chk2Cmp2: {
      const std::uint16_t w = in.word();
      rec.mnemonic = (w & 0x0800) != 0 ? kChk2 : kCmp2;
      const unsigned code = (op >> 9) & 3u;
      ea_to(o[0], code == 0 ? 1u : code == 1 ? 2u : 4u);
      if (!detail::is_control_operand(o[0]) || (w & 0x07FFu) != 0) detail::put_operand(o[0], RawWord{op});
      detail::put_operand(o[1], general_register(w));
      rec.size = InstructionSize::integer(u8(code));
      break;
    }
    case C::MulDivL: {
      const unsigned mode = (op >> 3) & 7u;
      if (mode == 1 || (mode == 7 && reg_y(op) >= 5)) return refuse();
      const std::uint16_t w = in.word();
      ea_to(o[0], 4);
      const auto low = u8((w >> 12) & 7u);
      const auto high = u8(w & 7u);
      const bool is_signed = (w & 0x0800) != 0;
      const bool wide = (w & 0x0400) != 0;
      if ((op & 0x40) == 0) {
        rec.mnemonic = is_signed ? kMulsL : kMuluL;
        if (wide) detail::put_operand(o[1], RegPair{high, low});
        else detail::put_operand(o[1], DataReg{low});
      } else if (wide) {
        rec.mnemonic = is_signed ? kDivsL : kDivuL;
        detail::put_operand(o[1], RegPair{high, low});
      } else if (high == low) {
        rec.mnemonic = is_signed ? kDivsL : kDivuL;
        detail::put_operand(o[1], DataReg{low});
      } else {
        rec.mnemonic = is_signed ? kDivslL : kDivulL;
        detail::put_operand(o[1], RegPair{high, low});
      }
      rec.size = InstructionSize::longword();
      break;
    }
    case C::Trapcc:
      rec.mnemonic = kTrapccNames[condition(op)];
      switch (op & 7u) {
        case 2:
          detail::put_operand(o[0], Immediate{in.word()});
          rec.size = InstructionSize::word();
          break;
        case 3:
          detail::put_operand(o[0], Immediate{in.longword()});
          rec.size = InstructionSize::longword();
          break;
        case 4: break;
        default: return refuse();
      }
      break;
    case C::Cas: {
      const unsigned bits = (op >> 9) & 3u;
      if (bits == 0) return refuse();
      const std::uint16_t w = in.word();
      ea_to(o[0], bits == 1 ? 1u : bits == 2 ? 2u : 4u);
      detail::put_operand(o[1], RawWord{static_cast<std::uint16_t>(w & 0x01C7u)});
      rec.size = InstructionSize::integer(u8(bits - 1));
      break;
    }
    case C::Cas2: {
      const unsigned bits = (op >> 9) & 3u;
      if (bits != 2 && bits != 3) return refuse();
      const std::uint16_t w1 = in.word();
      const std::uint16_t w2 = in.word();
      auto du = [](std::uint16_t w) { return static_cast<unsigned>((w >> 6) & 7u); };
      auto dc = [](std::uint16_t w) { return static_cast<unsigned>(w & 7u); };
      detail::put_operand(o[0], RawWord{static_cast<std::uint16_t>((du(w1) << 12) | (dc(w1) << 8) | (du(w2) << 4) | dc(w2))});
      // Rn1 stays where W1 has it; Rn2's address bit goes to bit 7, its number to bits 2-0.
      detail::put_operand(o[1], RawWord{static_cast<std::uint16_t>((w1 & 0xF000u) | ((w2 >> 8) & 0x80u) | ((w2 >> 12) & 7u))});
      rec.size = bits == 2 ? InstructionSize::word() : InstructionSize::longword();
      break;
    }
    case C::Pack:
    case C::Unpk:
      set_register_pair(o, op, reg_y(op), reg_x(op));
      in.word();  // the adjustment stays in the bytes
      break;
    case C::FLine:
      if (fpu == FpuKind::None) return refuse();
      rec = detail::decode_fline(request());
      return true;
    case C::Pmove:
    case C::PtestPflush:
    case C::MmuBuiltin:
    case C::MmuLpa:
    case C::CacheOp:
    case C::Move16:
      rec = detail::decode_mmu(request());
      return true;
    case C::Mvs:
    case C::Mvz:
    case C::Mov3q:
    case C::Byterev:
    case C::Bitrev:
    case C::Ff1:
    case C::Sats:
    case C::Intouch:
    case C::Stldsr:
    case C::Tpf:
    case C::Wdebug:
    case C::Wddata:
    case C::Halt:
    case C::Pulse:
    case C::Mac:
    case C::Msac:
    case C::MoveAcc:
    case C::MoveMacsr:
    case C::MoveMask:
    case C::Movclr:
      rec = detail::decode_coldfire(request());
      return true;
    default:
      // Illegal, CALLM, RTM, MAAC and the A-line are data words on every model.
      return refuse();
  }

  // The bytes and the address from the reader, which lives in memory for
  // the addressing-mode calls: kept in registers across those calls
  // instead, they would cost each instruction their saves and restores.
  if (indexed) return false;
  detail::finish_record_bytes(rec, in.bytes(), in.address(), in);
  return true;
}

// One decoder per class byte, with the model and the FPU in one argument
// (model in the low byte) so that every argument goes in a register. Each
// makes its record in the caller's return slot and the entry point jumps to
// it: the record's empty slots and none size are written only where the
// class's decoder does not write over them.
using ClassDecoder = DecodedInstruction (*)(std::span<const std::uint8_t>, std::uint32_t, std::uint16_t, unsigned);

// Bytes past the last class are data words, as Illegal is.
template <std::size_t K>
constexpr C kClassOfByte = K < static_cast<std::size_t>(kMnemonicClassCount) ? static_cast<C>(K) : C::Illegal;

// The decode again with the indexed modes read, over whatever the attempt
// in line left in the record.
template <std::size_t K>
[[gnu::noinline]] void decode_class_in_full(DecodedInstruction& rec, std::span<const std::uint8_t> given,
                                            std::uint32_t address, std::uint16_t op, unsigned model_fpu) {
  for (Operand& slot : rec.operands) detail::put_operand(slot, NoOperand{});
  rec.size = InstructionSize::none();
  decode_class<false>(given, address, static_cast<CpuModel>(model_fpu & 0xFFu),
                      static_cast<FpuKind>(model_fpu >> 8), op, kClassOfByte<K>, rec);
}

template <std::size_t K>
[[gnu::noinline]] DecodedInstruction decode_class_of(std::span<const std::uint8_t> given, std::uint32_t address,
                                                     std::uint16_t op, unsigned model_fpu) {
  DecodedInstruction rec(DecodedInstruction::ToBeFilled{});
  if (!decode_class<true>(given, address, static_cast<CpuModel>(model_fpu & 0xFFu),
                          static_cast<FpuKind>(model_fpu >> 8), op, kClassOfByte<K>, rec)) [[unlikely]] {
    decode_class_in_full<K>(rec, given, address, op, model_fpu);
  }
  return rec;
}

template <std::size_t... K>
constexpr std::array<ClassDecoder, sizeof...(K)> class_decoders(std::index_sequence<K...>) {
  return {&decode_class_of<K < static_cast<std::size_t>(kMnemonicClassCount) ? K : static_cast<std::size_t>(C::Illegal)>...};
}

// By class byte: one indirect call on the class, no range check.
constexpr std::array<ClassDecoder, 256> kClassDecoders = class_decoders(std::make_index_sequence<256>());

constexpr unsigned model_and_fpu(CpuModel model, FpuKind fpu) {
  return static_cast<unsigned>(model) | (static_cast<unsigned>(fpu) << 8);
}

// The decodes that do not read a painted class table: fewer than two bytes
// (a data word of what there is), a model out of range (the data word of no
// opcode), a model whose table is not painted yet. Apart, so that the entry
// point is only the table read and the jump.
[[gnu::noinline, gnu::cold]] DecodedInstruction decode_without_table(std::span<const std::uint8_t> given,
                                                                     std::uint32_t address, CpuModel model,
                                                                     FpuKind fpu) {
  if (given.size() < 2 || static_cast<std::size_t>(model) >= static_cast<std::size_t>(kCpuModelCount)) {
    DecodedInstruction rec;
    detail::set_data_word(rec, make_request(given, address, model, fpu, 0, C::Illegal),
                          given.size() < 2 ? given.size() : 2);
    return rec;
  }
  const auto opcode = static_cast<std::uint16_t>((given[0] << 8) | given[1]);
  // Classes the model lacks come back as Illegal, which decode_class refuses.
  const C cls = detail::decodable_class_before_table(opcode, model);
  return kClassDecoders[static_cast<std::uint8_t>(cls)](given, address, opcode, model_and_fpu(model, fpu));
}

}  // namespace

DecodedInstruction decode_instruction(std::span<const std::uint8_t> bytes, std::size_t available,
                                      std::uint32_t address, CpuModel model, FpuKind fpu) {
  const auto given = bytes.first(available < bytes.size() ? available : bytes.size());
  const auto m = static_cast<std::size_t>(model);
  if (given.size() >= 2 && m < static_cast<std::size_t>(kCpuModelCount)) [[likely]] {
    if (const detail::ClassTable* t = detail::g_decode_tables[m].load(std::memory_order_acquire)) [[likely]] {
      const auto opcode = static_cast<std::uint16_t>((given[0] << 8) | given[1]);
      // Classes the model lacks read Illegal in its table, which decode_class refuses.
      return kClassDecoders[static_cast<std::uint8_t>((*t)[opcode])](given, address, opcode,
                                                                       model_and_fpu(model, fpu));
    }
  }
  return decode_without_table(given, address, model, fpu);
}

}  // namespace vq::m68k
