// The integer instruction decoder of the 68000 to 68060 (and the integer
// instructions that ColdFire shares with them). F-line, MMU and ColdFire-only
// families are handed to their own decoders.
#include <array>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "decode/class_tables.hpp"
#include "decode/coldfire.hpp"
#include "decode/decode_count.hpp"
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

// Decodes an instruction of class `cls` into `rec`, a fresh record, and
// returns its length. One function per class (see kDispatchDecoders), each
// made of its own branch only, with its own registers: a single function
// for every class saves and restores all the registers any class needs on
// every instruction.
//
// The request's fields come as values: a DecodeRequest is made only where a
// call needs one (a refusal, the F-line, MMU and ColdFire decoders), since a
// request whose address is taken anywhere would be stored to memory ahead of
// every decode.
// The operand of the addressing mode at mode/reg: of kind `Kind` when the
// decoder was chosen by it, else tested here; in line, an indexed mode sets
// `indexed` (see decode_class).
template <bool InLineEa, detail::EaKind Kind>
[[gnu::always_inline]] inline void read_ea(Operand& slot, ExtReader& in, unsigned mode, unsigned reg, unsigned bytes,
                                           CpuModel model, bool& indexed) {
  if constexpr (Kind != detail::EaKind::Any) {
    detail::decode_ea_of_kind<Kind>(slot, in, mode, reg, bytes);
  } else if constexpr (InLineEa) {
    if (!detail::decode_ea_in_line(slot, in, mode, reg, bytes)) indexed = true;
  } else {
    detail::decode_ea_into(slot, in, mode, reg, bytes, model);
  }
}

template <C cls>
std::size_t decode_class_again(DecodedInstruction& rec, std::span<const std::uint8_t> given, std::uint32_t address,
                               CpuModel model, FpuKind fpu);

// `Src` is the kind of the mode in bits 5-0, `Dst` that of MOVE's
// destination, where the dispatch knew them (else Any).
template <C cls, bool InLineEa, detail::EaKind Src = detail::EaKind::Any, detail::EaKind Dst = detail::EaKind::Any>
[[gnu::always_inline]] inline std::size_t decode_class(std::span<const std::uint8_t> given, std::uint32_t address,
                                                CpuModel model, FpuKind fpu, std::uint16_t op,
                                                DecodedInstruction& rec) {
  auto request = [&] { return make_request(given, address, model, fpu, op, cls); };
  ExtReader in(given, given.size(), address);
  auto& o = rec.operands;
  // The class's text from its rows; the forms whose text depends on more
  // than the class write theirs over it.
  rec.mnemonic = kClassMnemonics[static_cast<std::uint8_t>(cls)];
  rec.mnemonic_class = cls;
  // rec.size is none from the fresh record until a case sets it.
  // Operands go straight into their slots (see put_operand).
  // With InLineEa, the addressing modes are read in line and the reader
  // stays in registers; an indexed mode stops the decode, and the word is
  // decoded again without InLineEa (decode_class_again, a jump: the usual
  // decode keeps nothing for it). The result is the record's length.
  bool indexed = false;
  auto ea_to = [&](Operand& slot, unsigned bytes) __attribute__((always_inline)) {
    read_ea<InLineEa, Src>(slot, in, (op >> 3) & 7u, reg_y(op), bytes, model, indexed);
  };
  auto refuse = [&]() -> std::size_t {
    if (indexed) return decode_class_again<cls>(rec, given, address, model, fpu);
    detail::set_data_word(rec, request());
    return rec.length;
  };

  if constexpr (cls == C::Move || cls == C::Movea) {
    const unsigned field = (op >> 12) & 3u;
    ea_to(o[0], kMoveBytes[field]);
    if (cls == C::Movea) {
      detail::put_operand(o[1], AddrReg{u8(reg_x(op))});
    } else {
      read_ea<InLineEa, Dst>(o[1], in, (op >> 6) & 7u, reg_x(op), kMoveBytes[field], model, indexed);
    }
    rec.size = InstructionSize::integer(kMoveCode[field]);
  } else if constexpr (cls == C::Moveq) {
    detail::put_operand(o[0], Immediate{sign8(op)});
    detail::put_operand(o[1], DataReg{u8(reg_x(op))});
  } else if constexpr (cls == C::Movem) {
    std::uint16_t mask = in.word();
    const bool is_long = (op & 0x40) != 0;
    const bool to_registers = (op & 0x0400) != 0;
    Operand& mem = o[to_registers ? 0 : 1];
    ea_to(mem, is_long ? 4 : 2);
    if (mem.is<AddrPreDec>()) mask = reverse16(mask);
    detail::put_operand(o[to_registers ? 1 : 0], RegList{mask});
    rec.size = is_long ? InstructionSize::longword() : InstructionSize::word();
  } else if constexpr (cls == C::Movep) {
    const Operand mem = AddrDisp{u8(reg_y(op)), static_cast<std::int16_t>(in.word())};
    if ((op & 0x80) != 0) {
      detail::put_operand(o[0], DataReg{u8(reg_x(op))});
      detail::put_operand(o[1], mem);
    } else {
      detail::put_operand(o[0], mem);
      detail::put_operand(o[1], DataReg{u8(reg_x(op))});
    }
    rec.size = (op & 0x40) != 0 ? InstructionSize::longword() : InstructionSize::word();
  } else if constexpr (cls == C::Lea) {
    ea_to(o[0], 4);
    detail::put_operand(o[1], AddrReg{u8(reg_x(op))});
  } else if constexpr (cls == C::Pea) {
    ea_to(o[0], 4);
  } else if constexpr (cls == C::Swap) {
    detail::put_operand(o[0], DataReg{u8(reg_y(op))});
  } else if constexpr (cls == C::Exg) {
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
  } else if constexpr (cls == C::Ext) {
    const bool extb = op >= 0x49C0 && op <= 0x49C7;
    if (extb) rec.mnemonic = kExtb;
    detail::put_operand(o[0], DataReg{u8(reg_y(op))});
    rec.size = (extb || (op & 0x40) != 0) ? InstructionSize::longword() : InstructionSize::word();
  } else if constexpr (cls == C::Link) {
    detail::put_operand(o[0], AddrReg{u8(reg_y(op))});
    if (op >= 0x4808 && op <= 0x480F) {
      detail::put_operand(o[1], Immediate{in.longword()});
      rec.size = InstructionSize::longword();
    } else {
      detail::put_operand(o[1], Immediate{sign16(in.word())});
    }
  } else if constexpr (cls == C::Unlk) {
    detail::put_operand(o[0], AddrReg{u8(reg_y(op))});
  } else if constexpr (cls == C::MoveUsp) {
    if ((op & 0x08) != 0) {
      detail::put_operand(o[0], Usp{});
      detail::put_operand(o[1], AddrReg{u8(reg_y(op))});
    } else {
      detail::put_operand(o[0], AddrReg{u8(reg_y(op))});
      detail::put_operand(o[1], Usp{});
    }
  } else if constexpr (cls == C::Add || cls == C::Sub || cls == C::And || cls == C::Or || cls == C::Cmp) {
    if ((op & 0x0100) != 0) {
      detail::put_operand(o[0], DataReg{u8(reg_x(op))});
      ea_to(o[1], kStdBytes[size_field(op)]);
    } else {
      ea_to(o[0], kStdBytes[size_field(op)]);
      detail::put_operand(o[1], DataReg{u8(reg_x(op))});
    }
    rec.size = std_size(op);
  } else if constexpr (cls == C::Eor) {
    detail::put_operand(o[0], DataReg{u8(reg_x(op))});
    ea_to(o[1], kStdBytes[size_field(op)]);
    rec.size = std_size(op);
  } else if constexpr (cls == C::Adda || cls == C::Suba || cls == C::Cmpa) {
    const bool is_long = (op & 0x0100) != 0;
    ea_to(o[0], is_long ? 4 : 2);
    detail::put_operand(o[1], AddrReg{u8(reg_x(op))});
    rec.size = is_long ? InstructionSize::longword() : InstructionSize::word();
  } else if constexpr (cls == C::Addi || cls == C::Subi || cls == C::Cmpi || cls == C::Andi || cls == C::Ori || cls == C::Eori) {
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
  } else if constexpr (cls == C::Addq || cls == C::Subq) {
    detail::put_operand(o[0], Immediate{reg_x(op) == 0 ? 8u : reg_x(op)});
    ea_to(o[1], kStdBytes[size_field(op)]);
    rec.size = std_size(op);
  } else if constexpr (cls == C::Addx || cls == C::Subx || cls == C::Abcd || cls == C::Sbcd) {
    set_register_pair(o, op, reg_y(op), reg_x(op));
    rec.size = (cls == C::Abcd || cls == C::Sbcd) ? InstructionSize::byte() : std_size(op);
  } else if constexpr (cls == C::Cmpm) {
    detail::put_operand(o[0], AddrPostInc{u8(reg_y(op))});
    detail::put_operand(o[1], AddrPostInc{u8(reg_x(op))});
    rec.size = std_size(op);
  } else if constexpr (cls == C::Not || cls == C::Neg || cls == C::Negx || cls == C::Clr || cls == C::Tst) {
    ea_to(o[0], kStdBytes[size_field(op)]);
    rec.size = std_size(op);
  } else if constexpr (cls == C::Mulu || cls == C::Muls || cls == C::Divu || cls == C::Divs) {
    ea_to(o[0], 2);
    detail::put_operand(o[1], DataReg{u8(reg_x(op))});
    rec.size = InstructionSize::word();
  } else if constexpr (cls == C::Lsl || cls == C::Lsr || cls == C::Asl || cls == C::Asr || cls == C::Rol || cls == C::Ror || cls == C::Roxl || cls == C::Roxr) {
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
  } else if constexpr (cls == C::Btst || cls == C::Bset || cls == C::Bclr || cls == C::Bchg) {
    if ((op & 0x0100) != 0) detail::put_operand(o[0], DataReg{u8(reg_x(op))});
    else detail::put_operand(o[0], Immediate{in.word() & 0xFFu});
    ea_to(o[1], 1);
    rec.size = o[1].is<DataReg>() ? InstructionSize::longword() : InstructionSize::byte();
  } else if constexpr (cls == C::Bra || cls == C::Bsr || cls == C::Bcc) {
    rec.mnemonic = kBccNames[condition(op)];
    const unsigned low = op & 0xFFu;
    std::uint32_t disp = sign8(low);
    if (low == 0) {
      disp = sign16(in.word());
    } else if (low == 0xFF && model >= CpuModel::M68020) {
      disp = in.longword();
    }
    detail::put_operand(o[0], BranchTarget{address + 2 + disp});
  } else if constexpr (cls == C::Dbcc) {
    rec.mnemonic = kDbccNames[condition(op)];
    detail::put_operand(o[0], DataReg{u8(reg_y(op))});
    detail::put_operand(o[1], BranchTarget{address + 2 + sign16(in.word())});
  } else if constexpr (cls == C::Scc) {
    // ColdFire sets only data registers.
    if (model == CpuModel::ColdFire && ((op >> 3) & 7u) != 0) return refuse();
    rec.mnemonic = kSccNames[condition(op)];
    ea_to(o[0], 1);
  } else if constexpr (cls == C::Jmp || cls == C::Jsr) {
    ea_to(o[0], 4);
  } else if constexpr (cls == C::Rts || cls == C::Rtr || cls == C::Rte || cls == C::Nop || cls == C::Reset || cls == C::Trapv) {
  } else if constexpr (cls == C::Nbcd || cls == C::Tas) {
    ea_to(o[0], 1);
    rec.size = InstructionSize::byte();
  } else if constexpr (cls == C::Chk) {
    const bool word = (op & 0x80) != 0;
    ea_to(o[0], word ? 2 : 4);
    detail::put_operand(o[1], DataReg{u8(reg_x(op))});
    rec.size = word ? InstructionSize::word() : InstructionSize::longword();
  } else if constexpr (cls == C::Trap) {
    detail::put_operand(o[0], Immediate{op & 15u});
  } else if constexpr (cls == C::Stop) {
    detail::put_operand(o[0], Immediate{in.word()});
  } else if constexpr (cls == C::MoveSrFrom || cls == C::MoveCcrFrom) {
    if (cls == C::MoveSrFrom) detail::put_operand(o[0], Sr{});
    else detail::put_operand(o[0], Ccr{});
    ea_to(o[1], 2);
    rec.size = InstructionSize::word();
  } else if constexpr (cls == C::MoveCcr || cls == C::MoveSr) {
    ea_to(o[0], 2);
    if (cls == C::MoveSr) detail::put_operand(o[1], Sr{});
    else detail::put_operand(o[1], Ccr{});
    rec.size = InstructionSize::word();
  } else if constexpr (cls == C::Moves) {
    const std::uint16_t w = in.word();
    if ((w & 0x0800) != 0) {
      detail::put_operand(o[0], general_register(w));
      ea_to(o[1], kStdBytes[size_field(op)]);
    } else {
      ea_to(o[0], kStdBytes[size_field(op)]);
      detail::put_operand(o[1], general_register(w));
    }
    rec.size = std_size(op);
  } else if constexpr (cls == C::Bkpt) {
    detail::put_operand(o[0], Immediate{op & 7u});
  } else if constexpr (cls == C::Rtd) {
    detail::put_operand(o[0], Immediate{sign16(in.word())});
  } else if constexpr (cls == C::Movec) {
    const std::uint16_t w = in.word();
    const Operand ctrl = CtrlReg{static_cast<std::uint16_t>(w & 0x0FFFu)};
    if ((op & 1u) != 0) {
      detail::put_operand(o[0], general_register(w));
      detail::put_operand(o[1], ctrl);
    } else {
      detail::put_operand(o[0], ctrl);
      detail::put_operand(o[1], general_register(w));
    }
  } else if constexpr (cls == C::Bfextu || cls == C::Bfexts || cls == C::Bfffo) {
    const std::uint16_t w = in.word();
    ea_to(o[0], 4);
    detail::put_operand(o[1], DataReg{u8((w >> 12) & 7u)});
  } else if constexpr (cls == C::Bfins) {
    const std::uint16_t w = in.word();
    detail::put_operand(o[0], DataReg{u8((w >> 12) & 7u)});
    ea_to(o[1], 4);
  } else if constexpr (cls == C::Bfchg || cls == C::Bfclr || cls == C::Bfset || cls == C::Bftst) {
    in.word();
    ea_to(o[0], 4);
  } else if constexpr (cls == C::Chk2Cmp2) {
    const std::uint16_t w = in.word();
    rec.mnemonic = (w & 0x0800) != 0 ? kChk2 : kCmp2;
    const unsigned code = (op >> 9) & 3u;
    ea_to(o[0], code == 0 ? 1u : code == 1 ? 2u : 4u);
    if (!detail::is_control_operand(o[0]) || (w & 0x07FFu) != 0) detail::put_operand(o[0], RawWord{op});
    detail::put_operand(o[1], general_register(w));
    rec.size = InstructionSize::integer(u8(code));
  } else if constexpr (cls == C::MulDivL) {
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
  } else if constexpr (cls == C::Trapcc) {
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
  } else if constexpr (cls == C::Cas) {
    const unsigned bits = (op >> 9) & 3u;
    if (bits == 0) return refuse();
    const std::uint16_t w = in.word();
    ea_to(o[0], bits == 1 ? 1u : bits == 2 ? 2u : 4u);
    detail::put_operand(o[1], RawWord{static_cast<std::uint16_t>(w & 0x01C7u)});
    rec.size = InstructionSize::integer(u8(bits - 1));
  } else if constexpr (cls == C::Cas2) {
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
  } else if constexpr (cls == C::Pack || cls == C::Unpk) {
    set_register_pair(o, op, reg_y(op), reg_x(op));
    in.word();  // the adjustment stays in the bytes
  } else if constexpr (cls == C::FLine) {
    if (fpu == FpuKind::None) return refuse();
    rec = detail::decode_fline(request());
    return rec.length;
  } else if constexpr (cls == C::Pmove || cls == C::PtestPflush || cls == C::MmuBuiltin || cls == C::MmuLpa || cls == C::CacheOp || cls == C::Move16) {
    rec = detail::decode_mmu(request());
    return rec.length;
  } else if constexpr (cls == C::Mvs || cls == C::Mvz || cls == C::Mov3q || cls == C::Byterev || cls == C::Bitrev || cls == C::Ff1 || cls == C::Sats || cls == C::Intouch || cls == C::Stldsr || cls == C::Tpf || cls == C::Wdebug || cls == C::Wddata || cls == C::Halt || cls == C::Pulse || cls == C::Mac || cls == C::Msac || cls == C::MoveAcc || cls == C::MoveMacsr || cls == C::MoveMask || cls == C::Movclr) {
    rec = detail::decode_coldfire(request());
    return rec.length;
  } else {
    // Illegal, CALLM, RTM, MAAC and the A-line are data words on every model.
    return detail::put_data_word(rec, given, address, op, 2);
  }

  // The bytes and the address from the reader, which lives in memory for
  // the addressing-mode calls: kept in registers across those calls
  // instead, they would cost each instruction their saves and restores.
  if (indexed) return decode_class_again<cls>(rec, given, address, model, fpu);
  return detail::finish_record_bytes(rec, in.bytes(), in.address(), in);
}

// The decode again with the indexed modes read, over whatever the attempt
// in line left in the record. Six arguments, so that it is a jump.
template <C cls>
[[gnu::noinline]] std::size_t decode_class_again(DecodedInstruction& rec, std::span<const std::uint8_t> given,
                                                 std::uint32_t address, CpuModel model, FpuKind fpu) {
  for (Operand& slot : rec.operands) detail::put_operand(slot, NoOperand{});
  rec.size = InstructionSize::none();
  const auto op = static_cast<std::uint16_t>((given[0] << 8) | given[1]);
  return decode_class<cls, false>(given, address, model, fpu, op, rec);
}

// One decoder per class byte, with six arguments, each in a register, so
// that the entry point jumps to it; the decoder reads the opcode word again
// rather than take it as a seventh. Each makes its record anew in the
// caller's: the record's empty slots and none size are written only where
// the class's decoder does not write over them. The record is never in the bytes (see
// decode_instruction_into), so a store into it does not make the compiler
// read the bytes again. Each returns the record's length, in a register:
// the caller's step to the next instruction then waits for no load of what
// was just stored.
using ClassDecoder = std::size_t (*)(DecodedInstruction& __restrict, const std::uint8_t*, std::size_t, std::uint32_t,
                                     CpuModel, FpuKind);

// Bytes past the last class are data words, as Illegal is.
template <std::size_t K>
constexpr C kClassOfByte = K < static_cast<std::size_t>(kMnemonicClassCount) ? static_cast<C>(K) : C::Illegal;

template <std::size_t K, detail::EaKind Src = detail::EaKind::Any, detail::EaKind Dst = detail::EaKind::Any>
[[gnu::noinline]] std::size_t decode_class_of(DecodedInstruction& __restrict out, const std::uint8_t* data,
                                              std::size_t size, std::uint32_t address, CpuModel model,
                                              FpuKind fpu) {
  // A new record over the old: the compiler drops what the old one held
  // rather than keep it where no slot is written.
  DecodedInstruction& rec = *::new (&out) DecodedInstruction(DecodedInstruction::ToBeFilled{});
  const std::span<const std::uint8_t> given(data, size);
  // At least two bytes: the entry points send fewer to decode_without_table.
  const auto op = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  return decode_class<kClassOfByte<K>, true, Src, Dst>(given, address, model, fpu, op, rec);
}

// The decoders by dispatch byte. 0: a word whose model has no table yet,
// or no model (see decode_without_table). 1 to 129: one per class (the
// class plus one), testing the addressing modes as it reads them. Then
// decoders chosen by the modes as well, so that the common instructions
// read their operands with no test of the mode: MOVE by both modes, MOVEA
// and the classes of kByEaKind by the mode in bits 5-0 (each of the kinds
// read in line; an indexed mode keeps the class's decoder).
using detail::EaKind;
using detail::kInLineEaKinds;
constexpr std::size_t kClassIds = 1;
constexpr std::size_t kMoveIds = kClassIds + kMnemonicClassCount;
constexpr std::size_t kMoveaIds = kMoveIds + kInLineEaKinds * kInLineEaKinds;
constexpr std::size_t kByEaKindIds = kMoveaIds + kInLineEaKinds;
constexpr std::array<C, 10> kByEaKind = {C::Ori, C::Jsr, C::Lea, C::Addq, C::Clr,
                                         C::Add, C::Tst, C::Pea, C::Cmpi, C::Subq};
static_assert(kByEaKindIds + kByEaKind.size() * kInLineEaKinds <= 256);

std::size_t decode_unpainted(DecodedInstruction& __restrict out, const std::uint8_t* data, std::size_t size,
                             std::uint32_t address, CpuModel model, FpuKind fpu);

template <std::size_t I>
constexpr ClassDecoder decoder_of_id() {
  if constexpr (I < kClassIds) {
    return &decode_unpainted;
  } else if constexpr (I < kMoveIds) {
    return &decode_class_of<I - kClassIds>;
  } else if constexpr (I < kMoveaIds) {
    constexpr std::size_t n = I - kMoveIds;
    return &decode_class_of<static_cast<std::size_t>(C::Move), static_cast<EaKind>(n / kInLineEaKinds),
                            static_cast<EaKind>(n % kInLineEaKinds)>;
  } else if constexpr (I < kByEaKindIds) {
    return &decode_class_of<static_cast<std::size_t>(C::Movea), static_cast<EaKind>(I - kMoveaIds)>;
  } else if constexpr (I < kByEaKindIds + kByEaKind.size() * kInLineEaKinds) {
    constexpr std::size_t n = I - kByEaKindIds;
    return &decode_class_of<static_cast<std::size_t>(kByEaKind[n / kInLineEaKinds]),
                            static_cast<EaKind>(n % kInLineEaKinds)>;
  } else {
    return &decode_class_of<static_cast<std::size_t>(C::Illegal)>;
  }
}

template <std::size_t... I>
constexpr std::array<ClassDecoder, sizeof...(I)> dispatch_decoders(std::index_sequence<I...>) {
  return {decoder_of_id<I>()...};
}

// By dispatch byte: one indirect call per decode, no range check.
constexpr std::array<ClassDecoder, 256> kDispatchDecoders = dispatch_decoders(std::make_index_sequence<256>());

// The dispatch byte of `word`, of class `cls` on the model (Illegal where
// the model lacks the class).
constexpr std::uint8_t dispatch_byte(std::uint16_t word, C cls) {
  const auto src = static_cast<std::size_t>(detail::ea_kind(word >> 3, word));
  if (cls == C::Move) {
    const auto dst = static_cast<std::size_t>(detail::ea_kind(word >> 6, word >> 9));
    if (src < kInLineEaKinds && dst < kInLineEaKinds) {
      return static_cast<std::uint8_t>(kMoveIds + src * kInLineEaKinds + dst);
    }
  } else if (cls == C::Movea) {
    if (src < kInLineEaKinds) return static_cast<std::uint8_t>(kMoveaIds + src);
  } else if (src < kInLineEaKinds) {
    for (std::size_t i = 0; i < kByEaKind.size(); ++i) {
      if (kByEaKind[i] == cls) return static_cast<std::uint8_t>(kByEaKindIds + i * kInLineEaKinds + src);
    }
  }
  return static_cast<std::uint8_t>(kClassIds + static_cast<std::size_t>(cls));
}

// Per model byte, the dispatch byte of each of the 65,536 words: the
// decoder's one table read. Made from the model's class table once that is
// painted (see classify.cpp); until then, and for a byte that names no
// model, a table of zeros, whose decoder takes the long way.
using DecoderDispatchTable = std::array<std::uint8_t, 0x10000>;
DecoderDispatchTable g_unpainted_dispatch{};
struct DecoderDispatchSlot {
  std::atomic<const DecoderDispatchTable*> table{&g_unpainted_dispatch};
};
std::array<DecoderDispatchSlot, 256> g_decoder_dispatch{};

[[gnu::cold]] const DecoderDispatchTable* decoder_dispatch_table(CpuModel model) {
  const auto m = static_cast<std::size_t>(model);
  const detail::ClassTable* classes = detail::g_class_tables[m].load(std::memory_order_acquire);
  if (classes == nullptr) return nullptr;
  // Static storage, not the heap: decoding allocates nothing, not even the
  // first time (the pages of a model never decoded are never touched).
  static std::mutex build;
  static std::array<DecoderDispatchTable, kCpuModelCount> tables;
  static std::array<bool, kCpuModelCount> made{};
  const std::lock_guard lock(build);
  if (!made[m]) {
    DecoderDispatchTable& t = tables[m];
    for (std::size_t w = 0; w < t.size(); ++w) {
      const C c = (*classes)[w];
      t[w] = dispatch_byte(static_cast<std::uint16_t>(w), detail::allowed_on(c, model) ? c : C::Illegal);
    }
    made[m] = true;
    g_decoder_dispatch[m].table.store(&t, std::memory_order_release);
  }
  return &tables[m];
}

// The decodes that do not read a dispatch table: fewer than two bytes (a
// data word of what there is), a model out of range (the data word of no
// opcode), a model whose table is not made yet. Apart, so that the entry
// point is only the table read and the jump.
[[gnu::noinline, gnu::cold]] std::size_t decode_without_table(DecodedInstruction& __restrict out,
                                                       std::span<const std::uint8_t> given, std::uint32_t address,
                                                       CpuModel model, FpuKind fpu) {
  if (given.size() < 2 || static_cast<std::size_t>(model) >= static_cast<std::size_t>(kCpuModelCount)) {
    DecodedInstruction& rec = *::new (&out) DecodedInstruction();
    detail::set_data_word(rec, make_request(given, address, model, fpu, 0, C::Illegal),
                          given.size() < 2 ? given.size() : 2);
    return rec.length;
  }
  const auto opcode = static_cast<std::uint16_t>((given[0] << 8) | given[1]);
  if (const DecoderDispatchTable* t = decoder_dispatch_table(model)) {
    return kDispatchDecoders[(*t)[opcode]](out, given.data(), given.size(), address, model, fpu);
  }
  // Classes the model lacks are data words, as Illegal is.
  C cls = detail::classify_before_table(opcode, model);
  if (!detail::allowed_on(cls, model)) cls = C::Illegal;
  return kDispatchDecoders[kClassIds + static_cast<std::size_t>(cls)](out, given.data(), given.size(), address,
                                                                      model, fpu);
}

[[gnu::noinline, gnu::cold]] std::size_t decode_unpainted(DecodedInstruction& __restrict out, const std::uint8_t* data,
                                                   std::size_t size, std::uint32_t address, CpuModel model,
                                                   FpuKind fpu) {
  return decode_without_table(out, std::span<const std::uint8_t>(data, size), address, model, fpu);
}

}  // namespace

// The table read and a jump: the class's decoder returns to the caller.
std::size_t decode_instruction_into(DecodedInstruction& out, std::span<const std::uint8_t> bytes,
                                    std::uint32_t address, CpuModel model, FpuKind fpu) {
  detail::count_decode(address);
  if (bytes.size() >= 2) [[likely]] {
    const DecoderDispatchTable* t =
        g_decoder_dispatch[static_cast<std::uint8_t>(model)].table.load(std::memory_order_acquire);
    const auto opcode = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    return kDispatchDecoders[(*t)[opcode]](out, bytes.data(), bytes.size(), address, model, fpu);
  }
  return decode_without_table(out, bytes, address, model, fpu);
}

DecodedInstruction decode_instruction(std::span<const std::uint8_t> bytes, std::size_t available,
                                      std::uint32_t address, CpuModel model, FpuKind fpu) {
  // Made in the caller's return slot and filled there.
  DecodedInstruction rec(DecodedInstruction::ToBeFilled{});
  decode_instruction_into(rec, bytes.first(available < bytes.size() ? available : bytes.size()), address, model, fpu);
  return rec;
}

}  // namespace vq::m68k
