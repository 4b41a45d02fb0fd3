#include "vq/m68k/effects.hpp"

namespace vq::m68k {
namespace {

using C = MnemonicClass;

constexpr RegSet kNone{};
constexpr RegSet kCcr = RegSet::ccr();
constexpr RegSet kA7 = RegSet::a(7);

RegSet index_reads(const IndexReg& idx) {
  if (idx.suppressed) return kNone;
  return idx.kind != 0 ? RegSet::a(idx.reg) : RegSet::d(idx.reg);
}

RegSet indexed_reads(const AddrIdx& v) {
  RegSet r = index_reads(v.idx);
  if (v.an != kSuppressedBase) r |= RegSet::a(v.an);
  return r;
}

// The index of an encoded PC-relative operand counts even when marked
// suppressed: such operands come from symbol attachment, not from the
// decoder, and reading one register too many only makes consumers careful.
RegSet encoded_index_reads(const IndexReg& idx) {
  return idx.kind != 0 ? RegSet::a(idx.reg) : RegSet::d(idx.reg);
}

// The address register of an address-register based operand, if any.
const std::uint8_t* address_register(const Operand& op) {
  if (const auto* v = op.get<AddrInd>()) return &v->reg;
  if (const auto* v = op.get<AddrPostInc>()) return &v->reg;
  if (const auto* v = op.get<AddrPreDec>()) return &v->reg;
  if (const auto* v = op.get<AddrDisp>()) return &v->an;
  if (const auto* v = op.get<SymBase>()) return &v->an;
  return nullptr;
}

// Registers read by evaluating the operand (its value or its address).
RegSet operand_reads(const Operand* op) {
  if (op == nullptr) return kNone;
  switch (op->tag()) {
    case Operand::kDataReg: return RegSet::d(op->get<DataReg>()->reg);
    case Operand::kRegPair: {
      const auto* p = op->get<RegPair>();
      return RegSet::d(p->hi) | RegSet::d(p->lo);
    }
    case Operand::kAddrReg: return RegSet::a(op->get<AddrReg>()->reg);
    case Operand::kAddrIdx: return indexed_reads(*op->get<AddrIdx>());
    case Operand::kPcIdx: return index_reads(op->get<PcIdx>()->idx);
    case Operand::kPcIdxEnc: return encoded_index_reads(op->get<PcIdxEnc>()->idx);
    case Operand::kRegList: return RegSet{op->get<RegList>()->mask};
    case Operand::kFpReg: return RegSet::fp(op->get<FpReg>()->reg);
    default: break;
  }
  if (const std::uint8_t* an = address_register(*op)) return RegSet::a(*an);
  return kNone;
}

// Registers read to compute a destination's address.
RegSet address_reads(const Operand* op) {
  if (op == nullptr) return kNone;
  if (const auto* v = op->get<AddrIdx>()) return indexed_reads(*v);
  if (const auto* v = op->get<PcIdxEnc>()) return encoded_index_reads(v->idx);
  if (const std::uint8_t* an = address_register(*op)) return RegSet::a(*an);
  return kNone;
}

// The address register that (An)+ and -(An) update.
RegSet stepped_register(const Operand* op) {
  if (op == nullptr) return kNone;
  if (const auto* v = op->get<AddrPostInc>()) return RegSet::a(v->reg);
  if (const auto* v = op->get<AddrPreDec>()) return RegSet::a(v->reg);
  return kNone;
}

// Registers the operand receives when it is written.
RegSet operand_writes(const Operand* op) {
  if (op == nullptr) return kNone;
  switch (op->tag()) {
    case Operand::kDataReg: return RegSet::d(op->get<DataReg>()->reg);
    case Operand::kRegPair: {
      const auto* p = op->get<RegPair>();
      return RegSet::d(p->hi) | RegSet::d(p->lo);
    }
    case Operand::kAddrReg: return RegSet::a(op->get<AddrReg>()->reg);
    case Operand::kRegList: return RegSet{op->get<RegList>()->mask};
    case Operand::kFpReg: return RegSet::fp(op->get<FpReg>()->reg);
    default: return stepped_register(op);
  }
}

bool is_memory(const Operand* op) {
  if (op == nullptr) return false;
  switch (op->tag()) {
    case Operand::kAddrInd:
    case Operand::kAddrPostInc:
    case Operand::kAddrPreDec:
    case Operand::kAddrDisp:
    case Operand::kAddrIdx:
    case Operand::kAbsShort:
    case Operand::kAbsLong:
    case Operand::kSym:
    case Operand::kSymPc:
    case Operand::kSymBase:
    case Operand::kPcDisp:
    case Operand::kPcIdx:
    case Operand::kPcIdxEnc: return true;
    default: return false;
  }
}

// Source and destination of an instruction. Single-operand families that
// modify their operand keep it in slot 0, where it is the destination; LINK
// names its address register first and its displacement second.
struct Roles {
  const Operand* src;
  const Operand* dst;
};

Roles roles_of(C cls, const Operand* slot0, const Operand* slot1) {
  switch (cls) {
    case C::Swap:
    case C::Ext:
    case C::Unlk:
    case C::Not:
    case C::Neg:
    case C::Negx:
    case C::Clr:
    case C::Scc: return {nullptr, slot0};
    case C::Link: return {slot1, slot0};
    default: return {slot0, slot1};
  }
}

bool unmodelled(C cls) {
  switch (cls) {
    case C::Movep:
    case C::MoveUsp:
    case C::Cmpm:
    case C::Jmp:
    case C::Rtr:
    case C::Rte:
    case C::Abcd:
    case C::Sbcd:
    case C::Nbcd:
    case C::Chk:
    case C::Tas:
    case C::Trapv:
    case C::Trap: return true;
    // Privileged, 68010-and-later, FPU, MMU, ColdFire and MAC families, and
    // data words, all come from Stop on.
    default: return static_cast<unsigned>(cls) >= static_cast<unsigned>(C::Stop);
  }
}

std::pair<RegSet, RegSet> movem_use_def(const Operand* s, const Operand* t, RegSet a, RegSet c,
                                        RegSet d) {
  const RegList* list_src = s != nullptr ? s->get<RegList>() : nullptr;
  const RegList* list_dst = t != nullptr ? t->get<RegList>() : nullptr;
  if (list_src != nullptr) {
    const RegSet list{list_src->mask};
    if (const auto* pre = t != nullptr ? t->get<AddrPreDec>() : nullptr) {
      const RegSet an = RegSet::a(pre->reg);
      return {an, an | list};
    }
    return {kNone, list | c};
  }
  if (list_dst != nullptr) {
    const RegSet list{list_dst->mask};
    if (const auto* post = s != nullptr ? s->get<AddrPostInc>() : nullptr) {
      const RegSet an = RegSet::a(post->reg);
      return {an | list, an};
    }
    return {list, a};
  }
  return {d | c | a, c | a};
}

}  // namespace

std::pair<RegSet, RegSet> register_use_def(MnemonicClass cls, const Operand* slot0,
                                           const Operand* slot1) {
  if (unmodelled(cls)) return {kAllIntegerRegs, kAllIntegerRegs};

  const auto [s, t] = roles_of(cls, slot0, slot1);
  const RegSet a = operand_reads(s);
  const RegSet b = stepped_register(s);
  const RegSet c = operand_reads(t);
  const RegSet m = address_reads(t);
  const RegSet d = operand_writes(t);
  const RegSet e = d | b;
  const bool t_is_an = t != nullptr && t->is<AddrReg>();

  switch (cls) {
    case C::Move: return {t_is_an ? e : e | kCcr, a | m};
    case C::Movea: return {e, a};
    case C::Moveq: return {d | kCcr, kNone};
    case C::Movem: return movem_use_def(s, t, a, c, d);
    case C::Lea: return {d, a};
    case C::Pea: return {b | kA7, a | kA7};
    case C::Swap: return {d | kCcr, c | a};
    case C::Exg: return {c | a, c | a};
    case C::Ext:
    case C::Not:
    case C::Clr:
    case C::Neg: return {d | kCcr, c};
    case C::Negx: return {d | kCcr, c | kCcr};
    case C::Link:
    case C::Unlk: return {d | kA7, d | kA7};
    case C::Adda:
    case C::Suba: return {e, c | a};
    case C::Addq:
    case C::Subq: return {t_is_an ? d : d | kCcr, c};
    case C::Cmp:
    case C::Cmpi:
    case C::Tst:
    case C::Btst: return {b | stepped_register(t) | kCcr, c | a};
    case C::Cmpa: return {b | kCcr, c | a};
    case C::Lsl:
    case C::Lsr:
    case C::Asl:
    case C::Asr:
    case C::Rol:
    case C::Ror: return {d | kCcr, c | a};
    case C::Roxl:
    case C::Roxr: return {d | kCcr, c | a | kCcr};
    case C::Bra:
    case C::Nop: return {kNone, kNone};
    case C::Bsr:
    case C::Jsr: return {kCallRegs | kCcr, a | kCallRegs};
    case C::Bcc: return {kNone, kCcr};
    case C::Dbcc: {
      const DataReg* counter = slot0 != nullptr ? slot0->get<DataReg>() : nullptr;
      if (counter == nullptr && slot1 != nullptr) counter = slot1->get<DataReg>();
      const RegSet r = counter != nullptr ? RegSet::d(counter->reg) : kNone;
      return {r | kCcr, r};
    }
    case C::Scc: return {d, c | kCcr};
    case C::Rts: return {kA7, kA7};
    case C::Addx:
    case C::Subx: return {e | kCcr, c | a | kCcr};
    default: return {e | kCcr, c | a};
  }
}

InstructionEffects instruction_effects(const DecodedInstruction& insn) {
  const Operand* slot0 = insn.operands[0].empty() ? nullptr : &insn.operands[0];
  const Operand* slot1 = insn.operands[1].empty() ? nullptr : &insn.operands[1];
  const C cls = insn.mnemonic_class;
  const auto [defs, uses] = register_use_def(cls, slot0, slot1);

  const auto [s, t] = roles_of(cls, slot0, slot1);
  const bool sm = is_memory(s);
  const bool tm = is_memory(t);
  bool reads = sm || tm;
  bool writes = tm || (slot1 == nullptr && is_memory(slot0));
  switch (cls) {
    case C::Move:
    case C::Movea:
    case C::Moveq:
    case C::Movem:
    case C::Clr:
    case C::Scc:
    case C::Bfins:
      reads = sm;
      writes = tm;
      break;
    case C::Lea:
      reads = false;
      writes = false;
      break;
    case C::Pea:
    case C::Link:
    case C::Bsr:
    case C::Jsr:
      reads = false;
      writes = true;
      break;
    case C::Unlk:
    case C::Rts:
    case C::Rtr:
    case C::Rte:
    case C::Rtd:
      reads = true;
      writes = false;
      break;
    case C::Cmp:
    case C::Cmpa:
    case C::Cmpi:
    case C::Cmpm:
    case C::Tst:
    case C::Btst: writes = false; break;
    default: break;
  }
  return InstructionEffects{uses, defs, reads, writes};
}

namespace {

constexpr std::uint16_t kX = 0x10;
constexpr std::uint16_t kN = 0x08;
constexpr std::uint16_t kZ = 0x04;
constexpr std::uint16_t kV = 0x02;
constexpr std::uint16_t kC = 0x01;
constexpr std::uint16_t kFlagBits = 0x1F;

constexpr std::uint16_t flag_if(bool cond, std::uint16_t bit) { return cond ? bit : 0; }

}  // namespace

void merge_condition_codes(std::uint16_t& sr, unsigned mode, unsigned reg, unsigned kind,
                           bool flag, std::uint32_t result, std::uint8_t flags) {
  const bool data_or_address = mode == 0 || mode == 1;
  const bool immediate = mode == 7 && reg == 4;
  const bool reg_or_imm = data_or_address || immediate;
  const std::uint16_t computed = static_cast<std::uint16_t>(flags & kFlagBits);
  const std::uint16_t kept_x = static_cast<std::uint16_t>(sr & kX);

  const std::uint16_t long_rule = static_cast<std::uint16_t>(
      (computed & kX) | flag_if((result & 0x80000000u) != 0, kN) | flag_if(result == 0, kZ));
  const std::uint16_t word_rule = static_cast<std::uint16_t>(
      (computed & kX) | flag_if((result & 0x8000u) != 0, kN) | flag_if((result & 0xFFFFu) == 0, kZ));

  std::uint16_t merged = long_rule;
  switch (kind) {
    case 2:
    case 3: merged = reg_or_imm ? computed : word_rule; break;
    case 5:
    case 6: {
      if (!reg_or_imm) break;  // the long rule
      const auto vc = static_cast<std::uint16_t>(computed & (kV | kC));
      const bool negative = (result & 0x80000000u) != 0;
      const bool above_word = result > 0xFFFFu;
      std::uint16_t nz = 0;
      if (data_or_address) {
        nz = above_word ? flag_if(negative, kN) : static_cast<std::uint16_t>(computed & kZ);
      } else if (negative) {
        nz = kN;
      } else if (!above_word) {
        // A result that fits a word is not negative: N stays clear, as for a register.
        nz = static_cast<std::uint16_t>(computed & kZ);
      }
      merged = static_cast<std::uint16_t>(kept_x | nz | vc);
      break;
    }
    case 7: merged = (reg_or_imm || !flag) ? long_rule : word_rule; break;
    default: break;
  }
  sr = static_cast<std::uint16_t>((sr & ~kFlagBits) | merged);
}

}  // namespace vq::m68k
