// The rule per timing key of the form rows that turns a decoded instruction
// into a cycle cost from the processor's price table.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "vq/m68k/timing.hpp"

#include "vq/m68k/forms.hpp"

namespace vq::m68k {

namespace {

using C = MnemonicClass;

bool is_68000(CpuModel m) { return m == CpuModel::M68000; }
bool is_68010(CpuModel m) { return m == CpuModel::M68010; }

// Modes 0 to 6 are cast straight to a row, so the first seven EaRow values must keep the order of
// the mode numbers. Mode 7 is split by its register field. Modes above 7 fall back to Dn and
// unlisted mode 7 registers to AbsW, so callers can index a table with the result without a check.
EaRow row_of(unsigned mode, unsigned reg) {
  if (mode > 7) return EaRow::Dn;
  if (mode < 7) return static_cast<EaRow>(mode);
  switch (reg) {
    case 1: return EaRow::AbsL;
    case 2: return EaRow::PcDisp;
    case 3: return EaRow::PcIndex;
    case 4: return EaRow::Imm;
    default: return EaRow::AbsW;
  }
}

// What the rules read of one instruction.
struct Facts {
  // The members refer to the caller's instruction and to a static table, so a Facts must not
  // outlive the instruction it was built from.
  const DecodedInstruction& insn;
  CpuModel model;
  const TimingTable& table;
  const Operand& src;
  const Operand& dst;
  // Mode 0 is also what ea_mode_of gives for an operand with no addressing mode, such as a
  // register list. Rules that need a real data register therefore test the operand's type instead.
  EaMode src_mode;
  EaMode dst_mode;
  bool is_byte;
  bool is_long;

  // x.b, x.w or x.l by the instruction's size (word when it is neither).
  std::uint32_t sized(Cost byte_cost) const {
    // Relies on the .B, .W and .L names of a cost being consecutive in the enum. From AddB, a long
    // instruction steps 2 on to AddL, which is 6 on the 68000.
    const auto i = static_cast<unsigned>(byte_cost) + (is_byte ? 0u : is_long ? 2u : 1u);
    return table[static_cast<Cost>(i)];
  }
  // x.w or x.l.
  std::uint32_t word_long(Cost word_cost) const {
    // The .L name must directly follow the .W name, as with AddaW and AddaL.
    return table[static_cast<Cost>(static_cast<unsigned>(word_cost) + (is_long ? 1u : 0u))];
  }
  std::uint32_t ea(EaMode m) const { return ea_cycles(table, m.mode, m.reg, is_long); }
  // Takes the byte/word column whatever the instruction's size, for rules whose operand cost does
  // not grow with a long size.
  std::uint32_t ea_w(EaMode m) const { return ea_cycles(table, m.mode, m.reg, false); }
  std::uint32_t rmw(EaMode m) const { return ea_rmw_cycles(table, m.mode, m.reg, is_long); }
  std::uint32_t rmw_w(EaMode m) const { return ea_rmw_cycles(table, m.mode, m.reg, false); }

  bool src_register_like() const { return src_mode.mode <= 1; }
  bool src_indexed() const { return src_mode.mode == 6 || (src_mode.mode == 7 && src_mode.reg == 3); }
  bool src_immediate() const { return src.is<Immediate>(); }
  bool dst_data_reg() const { return dst.is<DataReg>(); }
  bool dst_memory() const { return dst_mode.mode >= 2; }
};

// Fields a rule leaves out stay 0, so a rule that knows just one lump sum can return it as the
// base alone.
struct Parts {
  std::uint32_t base = 0;
  std::uint32_t source_ea = 0;
  std::uint32_t dest_ea = 0;
};

// Only the number of set bits matters, so the order in which the mask lists the registers does
// not. An operand that is not a list counts as 0 registers.
unsigned register_count(const Operand& op) {
  const auto* list = op.get<RegList>();
  return list == nullptr ? 0u : static_cast<unsigned>(std::popcount(list->mask));
}

// A register list in the first operand means a store, otherwise a load. Storing three long
// registers to (A0) costs 8 + 3 * 8 + 0 = 32; loading them on the 68000 starts from 12 and costs
// 36. The address cost is folded into the base.
Parts movem(const Facts& f) {
  const unsigned per_register = f.is_long ? 8u : 4u;
  if (f.src.is<RegList>()) {
    return {8 + register_count(f.src) * per_register + movem_ea_cycles(f.dst_mode.mode, f.dst_mode.reg)};
  }
  return {f.word_long(Cost::MovemLoadW) + register_count(f.dst) * per_register +
          movem_ea_cycles(f.src_mode.mode, f.src_mode.reg)};
}

// Anything but a data register destination is priced as a memory shift.
Parts shift(const Facts& f) {
  if (!f.dst_data_reg()) {
    return {f.table[Cost::ShiftMem], 0, f.dst_memory() ? f.ea_w(f.dst_mode) + 4 : 0};
  }
  const auto* count = f.src.get<Immediate>();
  // The comparison depends on CpuModel listing the 68000 and 68010 first. An immediate count adds
  // 2 cycles per step: LSL.W #2,D0 on the 68000 is 6 + 2 * 2 = 10. A count held in a register is
  // not known here, so it adds nothing.
  if (f.model <= CpuModel::M68010) {
    return {f.sized(Cost::ShiftRegB) + (count != nullptr ? 2 * count->value : 0)};
  }
  return {shift_cycles_020(f.insn.mnemonic_class, count != nullptr)};
}

// ADD, SUB, AND and OR in both directions.
Parts arithmetic(const Facts& f, Cost byte_cost) {
  if (f.dst_data_reg()) {
    // On the 68000, ADD.L D1,D0 costs 6 + 2 = 8, while ADD.L (A0),D0 costs 6 + 8 = 14 without the
    // extra 2.
    const bool plus = is_68000(f.model) && f.is_long && f.src_register_like();
    return {f.sized(byte_cost) + (plus ? 2u : 0u), f.ea(f.src_mode), 0};
  }
  // With a memory destination the source is not priced: ADD.L D0,(A0) on the 68000 is 6 + (8 + 4)
  // = 18.
  return {f.sized(byte_cost), 0, f.rmw(f.dst_mode)};
}

// Callers decide through `plus` which processors pay 2 more for a long operation on a data
// register. A 68000 base of 6 then gives 6 + 2 + 8 = 16, the 8 being the long immediate.
Parts immediate_to_ea(const Facts& f, Cost byte_cost, bool plus) {
  return {f.sized(byte_cost) + (plus ? 2u : 0u), f.ea(f.src_mode), f.rmw(f.dst_mode)};
}

// An address register takes a fixed price whatever the size. The small constant sits in the opcode
// word, so no source cost is added.
Parts quick(const Facts& f, Cost byte_cost, std::uint32_t address_register_cost) {
  if (f.dst.is<AddrReg>()) return {address_register_cost};
  return {f.sized(byte_cost), 0, f.rmw(f.dst_mode)};
}

// The 4 or 8 in the base stands for fetching the immediate, so the address part covers just the
// destination, without the write that ea_rmw_cycles would add. On the 68000, CMPI.L costs 8 + 6 =
// 14 with D0 and 14 - 2 + 8 = 20 with (A0); on the 68010 the D0 form also loses the 2 and costs
// 12.
Parts cmpi(const Facts& f) {
  std::uint32_t base = 0;
  if (!f.is_long) {
    base = 4 + f.sized(Cost::CmpB);
  } else {
    base = 8 + f.table[Cost::CmpL];
    if (!(f.dst_data_reg() && !is_68010(f.model))) base = base >= 2 ? base - 2 : 0;
  }
  return {base, f.ea(f.dst_mode), 0};
}

Parts bit_change(const Facts& f, Cost reg_cost, Cost mem_cost) {
  // BSET #3,D0 on the 68000 is 8 + 4 = 12, the 4 being the word that holds the bit number.
  if (f.dst_data_reg()) return {f.table[reg_cost], f.ea_w(f.src_mode), 0};
  return {f.table[mem_cost], f.ea_w(f.src_mode), f.rmw_w(f.dst_mode)};
}

Parts branch(const Facts& f, Cost short_cost, Cost word_cost) {
  // A length of 2 bytes means the displacement fits in the opcode word. There is one price per
  // form; whether the branch is taken is not considered.
  return {f.table[f.insn.length == 2 ? short_cost : word_cost]};
}

Parts tas(const Facts& f) {
  // The single operand may be in either slot, so the second is read when the first is empty.
  const EaMode m = f.src.empty() ? f.dst_mode : f.src_mode;
  if (m.mode == 0) return {4};
  // The 68010 has its own address figures here: TAS (A0) is 14 + 2 = 16, where the 68000 reaches
  // 16 as 12 + 4.
  if (is_68010(f.model)) return {14, 0, tas_ea_cycles_68010(m.mode, m.reg)};
  return {12, 0, f.ea_w(m)};
}

Parts rules(const Facts& f) {
  const TimingTable& t = f.table;
  const ClassFacts& family = class_facts(f.insn.mnemonic_class);
  const auto cost = static_cast<Cost>(family.cost);
  // The enum value after the family's cost means something just for the rules that take a pair:
  // register and memory for BitChange, short and word for Branch.
  const auto next = static_cast<Cost>(family.cost + 1);
  switch (family.timing) {
    case TimingKey::Move: {
      // On the 68010 a long move from a register or immediate to -(An) costs 2 more: MOVE.L
      // D0,-(A1) is 4 + 2 + 8 = 14, against 12 on the 68000.
      const bool plus = is_68010(f.model) && f.is_long && f.dst.is<AddrPreDec>() &&
                        (f.src_register_like() || f.src_immediate());
      // A predecrement destination is priced as plain (An), avoiding the 2 extra cycles its own
      // row has on the 68000. Register 0 is a filler, as row_of looks at the register in mode 7
      // alone.
      const EaMode written = f.dst.is<AddrPreDec>() ? EaMode{2, 0} : f.dst_mode;
      return {f.sized(cost) + (plus ? 2u : 0u), f.ea(f.src_mode), f.ea(written)};
    }
    case TimingKey::WordLongSource: return {f.word_long(cost), f.ea(f.src_mode)};
    case TimingKey::WordLong: return {f.word_long(cost)};
    case TimingKey::Fixed: return {t[cost]};
    case TimingKey::Movem: return movem(f);
    // Indexed addresses cost 2 more here than as data operands: LEA with an index on the 68000 is
    // 0 + 10 + 2 = 12.
    case TimingKey::LeaPea: return {t[cost], f.ea_w(f.src_mode) + (f.src_indexed() ? 2u : 0u)};
    case TimingKey::Arithmetic: return arithmetic(f, cost);
    case TimingKey::AddressArith:
      // ADDA.L D0,A0 on the 68000 is 6 + 2 = 8.
      return {f.word_long(cost) + (f.is_long && f.src_register_like() ? 2u : 0u), f.ea(f.src_mode)};
    case TimingKey::Immediate:
      // The extra 2 applies on all processors but the 68010, unlike Immediate68000 below, where it
      // applies on the 68000 alone.
      return immediate_to_ea(f, cost, f.is_long && f.dst_data_reg() && !is_68010(f.model));
    case TimingKey::Immediate68000:
      return immediate_to_ea(f, cost, f.is_long && f.dst_data_reg() && is_68000(f.model));
    case TimingKey::ImmediatePlain: return immediate_to_ea(f, cost, false);
    case TimingKey::Quick: return quick(f, cost, 8);
    case TimingKey::QuickSub: return quick(f, cost, is_68010(f.model) && !f.is_long ? 4u : 8u);
    case TimingKey::Extended: {
      // A predecrement source marks the memory-to-memory form, whose reads and write are covered
      // by the fixed 14 or 22. On the 68000, ADDX.L is 8 between registers and 8 + 22 = 30 in
      // memory.
      const bool memory = f.src.is<AddrPreDec>();
      return {f.sized(cost) + (memory ? (f.is_long ? 22u : 14u) : 0u)};
    }
    // One-operand instructions keep their operand in the first slot, so the read and the write are
    // both priced from it: NEG.L (A0) on the 68000 is 6 + 8 + 4 = 18.
    case TimingKey::UnaryRmw: return {f.sized(cost), 0, f.rmw(f.src_mode)};
    case TimingKey::CostSourceWord: return {t[cost], f.ea_w(f.src_mode)};
    case TimingKey::Compare: return {f.sized(cost), f.ea(f.src_mode) + (f.src_indexed() ? 2u : 0u)};
    case TimingKey::CompareImmediate: return cmpi(f);
    case TimingKey::Sized: return {f.sized(cost)};
    case TimingKey::SizedSource: return {f.sized(cost), f.ea(f.src_mode)};
    case TimingKey::Shift: return shift(f);
    case TimingKey::BitTest:
      if (f.dst_data_reg()) return {t[Cost::BtstReg], f.ea_w(f.src_mode)};
      // A bit test writes nothing back, so the destination is priced as a read: BTST #3,(A0) on
      // the 68000 is 4 + 4 + 4 = 12.
      return {t[Cost::BtstMem], f.ea_w(f.src_mode) + f.ea_w(f.dst_mode)};
    case TimingKey::BitChange: return bit_change(f, cost, next);
    case TimingKey::Branch: return branch(f, cost, next);
    case TimingKey::Set: {
      const EaMode m = f.src.empty() ? f.dst_mode : f.src_mode;
      return {scc_cycles(f.model, m.mode, m.reg)};
    }
    case TimingKey::Jump:
      // The family's flow kind tells a call from a plain jump, so both share this key.
      return {jump_cycles(f.src, f.insn.length, f.model, family.flow == FlowKind::Call)};
    case TimingKey::Bcd: return {f.src.is<AddrPreDec>() ? 18u : 6u};
    case TimingKey::Nbcd:
      if (f.src.is<DataReg>()) return {6};
      return {8, 0, f.ea_w(f.src_mode)};
    case TimingKey::Tas: return tas(f);
    case TimingKey::MoveFromSr:
      if (f.dst_data_reg()) return {6};
      return {8, 0, f.ea_w(f.dst_mode)};
    case TimingKey::MoveToSr: return {12, f.ea_w(f.src_mode)};
    case TimingKey::Flat: break;
  }
  // MOVE USP, ILLEGAL, BKPT, the 68020 extras, MMU, cache, MOVE16,
  // ColdFire and MAC operations and F-line words: a flat price.
  return {4};
}

}  // namespace

// The symbolic operands take the mode they are priced as: a symbol off a base register counts as a
// displacement, a bare symbol as absolute long. Anything unlisted becomes {0, 0} and so adds no
// address cost.
EaMode ea_mode_of(const Operand& op) {
  switch (op.tag()) {
    case Operand::kDataReg: return {0, op.get<DataReg>()->reg};
    case Operand::kAddrReg: return {1, op.get<AddrReg>()->reg};
    case Operand::kAddrInd: return {2, op.get<AddrInd>()->reg};
    case Operand::kAddrPostInc: return {3, op.get<AddrPostInc>()->reg};
    case Operand::kAddrPreDec: return {4, op.get<AddrPreDec>()->reg};
    case Operand::kAddrDisp: return {5, op.get<AddrDisp>()->an};
    case Operand::kSymBase: return {5, op.get<SymBase>()->an};
    case Operand::kAddrIdx: return {6, op.get<AddrIdx>()->an};
    case Operand::kAbsShort: return {7, 0};
    case Operand::kAbsLong:
    case Operand::kSym: return {7, 1};
    case Operand::kSymPc:
    case Operand::kPcDisp: return {7, 2};
    case Operand::kPcIdx:
    case Operand::kPcIdxEnc: return {7, 3};
    case Operand::kImmediate: return {7, 4};
    default: return {0, 0};
  }
}

std::uint32_t ea_cycles(const TimingTable& table, unsigned mode, unsigned reg, bool is_long) {
  return table.ea[static_cast<std::size_t>(row_of(mode, reg))][is_long ? 1 : 0];
}

// A register needs no bus access and costs 0. Memory costs the read plus 4 for writing back, on
// each processor.
std::uint32_t ea_rmw_cycles(const TimingTable& table, unsigned mode, unsigned reg, bool is_long) {
  return mode <= 1 ? 0 : ea_cycles(table, mode, reg, is_long) + 4;
}

// The result is the whole cost of the jump, not a part to add to an address cost.
std::uint32_t jump_cycles(const Operand& target, std::uint32_t length, CpuModel model, bool is_jsr) {
  const EaMode m = ea_mode_of(target);
  switch (model) {
    case CpuModel::M68000:
    case CpuModel::M68010: {
      std::uint32_t jmp = 8;
      switch (row_of(m.mode, m.reg)) {
        case EaRow::Disp: case EaRow::AbsW: case EaRow::PcDisp: jmp = 10; break;
        case EaRow::Index: case EaRow::PcIndex: jmp = 14; break;
        case EaRow::AbsL: jmp = 12; break;
        default: break;
      }
      // A call adds 8 to the jump's cost: on the 68000, JMP to an absolute long address is 12 and
      // JSR is 20.
      return jmp + (is_jsr ? 8u : 0u);
    }
    case CpuModel::M68020: {
      static constexpr std::uint8_t kByMode[8] = {0, 0, 2, 0, 0, 4, 6, 2};
      return (is_jsr ? 5u : 4u) + kByMode[m.mode & 7u];
    }
    case CpuModel::M68030: {
      // Counts the bytes after the opcode word, rounded down to even. The test on length keeps the
      // unsigned subtraction from wrapping. JSR with a 6-byte encoding costs 4 + 8 + 4 = 16.
      const std::uint32_t extension = length > 2 ? (length - 2) & ~1u : 0;
      return 4 + (is_jsr ? 8u : 0u) + extension;
    }
    case CpuModel::M68040:
      if (m.mode <= 1) return 0;
      if (m.mode <= 4) return 6;
      if (m.mode == 5) return 8;
      if (m.mode == 6) return 12;
      return m.reg == 2 ? 12 : 6;
    case CpuModel::M68060:
      if (m.mode <= 1) return 0;
      if (m.mode <= 5) return 5;
      return m.mode == 6 ? 6 : 3;
    default:
      return 0;
  }
}

// The cost is the same for word and long transfers and on each processor. (An), (An)+ and -(An)
// add nothing beyond the base in movem.
std::uint32_t movem_ea_cycles(unsigned mode, unsigned reg) {
  if (mode == 5) return 4;
  if (mode == 6) return 6;
  // The limit on the register keeps the index within the four entries; an immediate falls through
  // to 0.
  if (mode == 7 && reg <= 3) {
    static constexpr std::uint8_t kAbsAndPc[4] = {4, 8, 4, 6};
    return kAbsAndPc[reg];
  }
  return 0;
}

std::uint32_t scc_cycles(CpuModel model, unsigned mode, unsigned reg) {
  static constexpr std::uint8_t kDataReg[6] = {6, 4, 4, 4, 3, 1};
  const auto m = static_cast<std::size_t>(model);
  // Must come before the lookup below, which has one entry per processor.
  if (m >= 6) return 0;
  if (mode == 0) return kDataReg[m];
  const EaRow row = row_of(mode, reg);
  switch (model) {
    case CpuModel::M68000:
      // The 68000 adds the address cost to 8, so Scc (A0) is 12. The tables for the 68010 to 68030
      // hold complete costs instead.
      return 8 + ea_cycles(timing_table(model), mode, reg, false);
    case CpuModel::M68010: {
      //                                  Dn An (An) (An)+ -(An) d16 d8 abs.W abs.L d16PC d8PC #
      static constexpr std::uint8_t k[12] = {0, 8, 10, 12, 12, 12, 14, 12, 16, 12, 14, 8};
      return k[static_cast<std::size_t>(row)];
    }
    case CpuModel::M68020:
    case CpuModel::M68030: {
      static constexpr std::uint8_t k[12] = {0, 6, 8, 8, 8, 8, 10, 8, 10, 8, 10, 6};
      return k[static_cast<std::size_t>(row)];
    }
    case CpuModel::M68040: return row == EaRow::Index ? 9 : 3;
    default: return row == EaRow::Index || row == EaRow::PcIndex ? 2 : 1;
  }
}

// The cost depends on whether the count is immediate, not on its value or the operand size. A
// family that is not a shift or rotate gives 0.
std::uint32_t shift_cycles_020(MnemonicClass cls, bool immediate_count) {
  switch (cls) {
    case C::Lsl: case C::Lsr: return immediate_count ? 4 : 8;
    case C::Asl: return immediate_count ? 6 : 8;
    case C::Asr: return immediate_count ? 4 : 10;
    case C::Rol: case C::Ror: return immediate_count ? 6 : 8;
    case C::Roxl: case C::Roxr: return 12;
    default: return 0;
  }
}

std::uint32_t tas_ea_cycles_68010(unsigned mode, unsigned reg) {
  //                                  Dn An (An) (An)+ -(An) d16 d8 abs.W abs.L d16PC d8PC #
  static constexpr std::uint8_t k[12] = {0, 0, 2, 4, 4, 4, 6, 4, 8, 4, 6, 0};
  return k[static_cast<std::size_t>(row_of(mode, reg))];
}

std::uint32_t ea_cycles_68000(unsigned mode, unsigned reg, bool is_long) {
  return ea_cycles(timing_table(CpuModel::M68000), mode, reg, is_long);
}

// As a destination, -(An) costs the same as (An) and an index costs 2 more: a long write is 8 and
// 14 + 2 = 16.
std::uint32_t ea_dest_cycles_68000(unsigned mode, unsigned reg, bool is_long) {
  if (mode == 4) return ea_cycles_68000(2, reg, is_long);
  return ea_cycles_68000(mode, reg, is_long) + (mode == 6 ? 2u : 0u);
}

std::uint32_t ea_rmw_cycles_68000(unsigned mode, unsigned reg, bool is_long) {
  return ea_rmw_cycles(timing_table(CpuModel::M68000), mode, reg, is_long);
}

std::uint32_t ea_rmw_long_cycles_68000(unsigned mode, unsigned reg, bool is_long) {
  // Long operands in modes 4, 5 and 6 take 2 more cycles, so a displacement costs 12 + 4 + 2 = 18.
  const bool slower = is_long && (mode == 4 || mode == 5 || mode == 6);
  return ea_rmw_cycles_68000(mode, reg, is_long) + (slower ? 2u : 0u);
}

CycleTiming instruction_timing(const DecodedInstruction& insn, CpuModel model) {
  // An unknown model gives an all-zero timing here, before timing_table could fall back to the
  // 68000's prices.
  if (static_cast<unsigned>(model) > static_cast<unsigned>(CpuModel::M68060)) return {};
  const Operand& src = insn.operands[0];
  const Operand& dst = insn.operands[1];
  // The size code is compared only for integer sizes. Other kinds leave both flags false and are
  // priced as word.
  const bool integer = insn.size.kind == SizeKind::Integer;
  // The values are matched to the fields by position, so the order here must follow the
  // declaration of Facts.
  const Facts facts{insn,
                    model,
                    timing_table(model),
                    src,
                    dst,
                    ea_mode_of(src),
                    ea_mode_of(dst),
                    integer && insn.size.code == InstructionSize::kByte,
                    integer && insn.size.code == InstructionSize::kLong};
  const Parts p = rules(facts);
  // The pairing rule works on this total modulo 4, so on the 68000 and 68010 a change of 2 cycles
  // in a rule can also change which instructions pair. LSL.W #2,D0 totals 10 on the 68000, which
  // leaves the remainder 2 that a first instruction without indexed operands needs.
  return {p.base, p.source_ea, p.dest_ea, p.base + p.source_ea + p.dest_ea};
}

}  // namespace vq::m68k
