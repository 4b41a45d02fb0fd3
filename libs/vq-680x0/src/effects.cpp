/*
 * Derives from a decoded instruction which registers and memory it touches, and folds computed
 * flags into a status register. Small helpers turn one operand into register sets,
 * register_use_def combines those sets by the class's effect, and instruction_effects adds the
 * memory side. register_writes and moves_stack_pointer answer narrower questions from the same
 * class facts without going through register_use_def. No state is kept between calls, and
 * merge_condition_codes stands apart, changing only the sr passed to it.
 */
#include "vq/m68k/effects.hpp"

#include "vq/m68k/forms.hpp"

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
  // kSuppressedBase is a marker and not a register number, so it must be ruled out before a set is
  // built from it.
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
  // The pointer aims into the operand itself and lives no longer than it. AddrIdx is not matched
  // here because it may also read an index, so callers test for it first.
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
    // The mask is taken as a register set unchanged, so it must already have D0-D7 in bits 0-7 and
    // A7 in bit 15, whichever way the MOVEM steps.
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
  // Plain registers and register lists fall through to kNone, since storing into them needs no
  // address. That is the difference from operand_reads, which counts their old value.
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
    // A memory destination changes no register except the one its addressing mode steps.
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

// Source and destination of an instruction, by the roles its rows give the
// slots. Single-operand families that modify their operand keep it in slot
// 0, where it is the destination; LINK names its address register first and
// its displacement second.
struct Roles {
  const Operand* src;
  const Operand* dst;
};

// A null member means the family has no such operand. For LINK A6,#-8 the source is the
// displacement and the destination is A6, the reverse of the slot order.
Roles roles_of(const ClassFacts& facts, const Operand* slot0, const Operand* slot1) {
  switch (facts.roles) {
    case OperandRoles::Dest: return {nullptr, slot0};
    case OperandRoles::Frame: return {slot1, slot0};
    default: return {slot0, slot1};
  }
}

// Returns the written set first and the read set second, like register_use_def. The list is the
// side that is stored or loaded; the other operand supplies only address registers.
std::pair<RegSet, RegSet> movem_use_def(const Operand* s, const Operand* t, RegSet a, RegSet c,
                                        RegSet d) {
  const RegList* list_src = s != nullptr ? s->get<RegList>() : nullptr;
  const RegList* list_dst = t != nullptr ? t->get<RegList>() : nullptr;
  if (list_src != nullptr) {
    const RegSet list{list_src->mask};
    // Storing with predecrement both reads and updates the address register: MOVEM.L D0-D1,-(A7)
    // writes A7 and reads A7, D0 and D1.
    if (const auto* pre = t != nullptr ? t->get<AddrPreDec>() : nullptr) {
      const RegSet an = RegSet::a(pre->reg);
      return {an, an | list};
    }
    return {kNone, list | c};
  }
  if (list_dst != nullptr) {
    const RegSet list{list_dst->mask};
    // Loading with postincrement writes the list and the stepped register: MOVEM.L (A7)+,D0-D1
    // writes A7, D0 and D1 and reads A7.
    if (const auto* post = s != nullptr ? s->get<AddrPostInc>() : nullptr) {
      const RegSet an = RegSet::a(post->reg);
      return {an | list, an};
    }
    return {list, a};
  }
  // With no register list on either side, the registers of both operands count as read and as
  // written.
  return {d | c | a, c | a};
}

}  // namespace

// The first set of the pair holds the registers written and the second those read, the reverse of
// the order in the name. Either slot may be null, which contributes no registers.
std::pair<RegSet, RegSet> register_use_def(MnemonicClass cls, const Operand* slot0,
                                           const Operand* slot1) {
  const ClassFacts& facts = class_facts(cls);
  // Claiming every integer register on both sides keeps a consumer from assuming that some
  // register is untouched.
  if (facts.effect == EffectKey::Unmodelled) return {kAllIntegerRegs, kAllIntegerRegs};

  const auto [s, t] = roles_of(facts, slot0, slot1);
  // The sets used below: a is read by the source, b is stepped by the source, c is read by the
  // destination including its old value, m is read only for the destination's address, d is
  // written by the destination, and e is every operand write together.
  const RegSet a = operand_reads(s);
  const RegSet b = stepped_register(s);
  const RegSet c = operand_reads(t);
  const RegSet m = address_reads(t);
  const RegSet d = operand_writes(t);
  const RegSet e = d | b;
  const bool t_is_an = t != nullptr && t->is<AddrReg>();

  switch (facts.effect) {
    // A move overwrites its destination, so m is used and not c: MOVE D0,D1 does not read D1,
    // while MOVE D0,(A1)+ reads D0 and A1 and writes A1. An address register as destination leaves
    // the condition codes alone.
    case EffectKey::Move: return {t_is_an ? e : e | kCcr, a | m};
    case EffectKey::Movea: return {e, a};
    case EffectKey::Moveq: return {d | kCcr, kNone};
    case EffectKey::Movem: return movem_use_def(s, t, a, c, d);
    case EffectKey::Lea: return {d, a};
    case EffectKey::Pea: return {b | kA7, a | kA7};
    case EffectKey::Swap: return {d | kCcr, c | a};
    case EffectKey::Exchange: return {c | a, c | a};
    case EffectKey::Unary: return {d | kCcr, c};
    case EffectKey::UnaryX: return {d | kCcr, c | kCcr};
    // The frame register and A7 are each read and written: one is saved or restored through the
    // stack while the other takes its value.
    case EffectKey::Frame: return {d | kA7, d | kA7};
    case EffectKey::AddressArith: return {e, c | a};
    case EffectKey::Quick: return {t_is_an ? d : d | kCcr, c};
    // The destination is compared, not stored, so d must not appear: for CMP D0,D1 it would report
    // D1 as written. Only the steps count, which matters for CMPM (A0)+,(A1)+, where both
    // registers move.
    case EffectKey::Compare: return {b | stepped_register(t) | kCcr, c | a};
    case EffectKey::CompareAddress: return {b | kCcr, c | a};
    case EffectKey::Shift: return {d | kCcr, c | a};
    case EffectKey::ShiftX: return {d | kCcr, c | a | kCcr};
    case EffectKey::Nothing: return {kNone, kNone};
    // The callee is not examined; kCallRegs stands for what it may read and what it may change.
    case EffectKey::Call: return {kCallRegs | kCcr, a | kCallRegs};
    case EffectKey::Condition: return {kNone, kCcr};
    case EffectKey::DecrementBranch: {
      // The counter is looked up in the raw slots, slot 0 first, so finding it does not depend on
      // the roles of the class.
      const DataReg* counter = slot0 != nullptr ? slot0->get<DataReg>() : nullptr;
      if (counter == nullptr && slot1 != nullptr) counter = slot1->get<DataReg>();
      const RegSet r = counter != nullptr ? RegSet::d(counter->reg) : kNone;
      return {r | kCcr, r};
    }
    case EffectKey::Set: return {d, c | kCcr};
    case EffectKey::Return: return {kA7, kA7};
    // The extend bit is an input as well as a result, hence the condition codes on both sides.
    case EffectKey::Extended: return {e | kCcr, c | a | kCcr};
    case EffectKey::Arithmetic:
    case EffectKey::Unmodelled: break;
  }
  // Only Arithmetic gets here, as Unmodelled returned at the top. ADD D0,D1 writes D1 and the
  // condition codes and reads D0 and D1.
  return {e | kCcr, c | a};
}

// Only the first two slots are looked at. Empty ones become null, the form the helpers take for an
// absent operand.
InstructionEffects instruction_effects(const DecodedInstruction& insn) {
  const Operand* slot0 = insn.operands[0].empty() ? nullptr : &insn.operands[0];
  const Operand* slot1 = insn.operands[1].empty() ? nullptr : &insn.operands[1];
  const ClassFacts& facts = class_facts(insn.mnemonic_class);
  const auto [defs, uses] = register_use_def(insn.mnemonic_class, slot0, slot1);

  const auto [s, t] = roles_of(facts, slot0, slot1);
  const bool sm = is_memory(s);
  const bool tm = is_memory(t);
  // The starting assumption is read-modify-write: ADD D0,(A1) reads and writes memory, ADD (A0),D1
  // only reads it. A lone memory operand in slot 0 counts as written even when its role is source.
  // The memory key then overrides this where it does not fit.
  bool reads = sm || tm;
  bool writes = tm || (slot1 == nullptr && is_memory(slot0));
  switch (facts.memory) {
    case MemoryKey::MoveLike:
      reads = sm;
      writes = tm;
      break;
    case MemoryKey::None:
      reads = false;
      writes = false;
      break;
    // Pushes and Pops describe the stack access, so they replace whatever the operands suggested.
    case MemoryKey::Pushes:
      reads = false;
      writes = true;
      break;
    case MemoryKey::Pops:
      reads = true;
      writes = false;
      break;
    case MemoryKey::ReadsOnly: writes = false; break;
    case MemoryKey::Operands: break;
  }
  // The order changes here: the structure takes the registers read before those written.
  return InstructionEffects{uses, defs, reads, writes};
}

namespace {

// The registers an operand receives as a destination, without the
// floating-point ones.
RegSet destination_writes(const Operand* op) {
  if (op == nullptr) return kNone;
  switch (op->tag()) {
    case Operand::kDataReg:
    case Operand::kRegPair:
    case Operand::kAddrReg:
    // The mask keeps the D and A registers, bits 0-15. Memory operands give nothing, because
    // register_writes adds address steps itself.
    case Operand::kRegList: return operand_writes(op) & RegSet{0xFFFFu};
    default: return kNone;
  }
}

constexpr RegSet kDataRegs{0x00FFu};

bool is_a7(const Operand& op) {
  const auto* a = op.get<AddrReg>();
  return a != nullptr && a->reg == 7;
}

bool pops_a7(const Operand& op) {
  const auto* p = op.get<AddrPostInc>();
  return p != nullptr && p->reg == 7;
}

}  // namespace

// Narrower than the written set of register_use_def: condition codes and floating-point registers
// are left out, a call adds A7 but not kCallRegs, and an unmodelled class does not claim all
// registers.
RegSet register_writes(const DecodedInstruction& insn) {
  const Operand* slot0 = insn.operands[0].empty() ? nullptr : &insn.operands[0];
  const Operand* slot1 = insn.operands[1].empty() ? nullptr : &insn.operands[1];
  const ClassFacts& facts = class_facts(insn.mnemonic_class);
  RegSet w = stepped_register(slot0) | stepped_register(slot1);
  // A call pushes its return address and a return pops it; PEA pushes.
  if (facts.effect == EffectKey::Call || facts.effect == EffectKey::Pea) w |= kA7;
  if (facts.memory == MemoryKey::Pops) w |= kA7;
  // Classes that only inspect their operands stop here, keeping just the address steps and stack
  // changes gathered so far.
  if (!facts.writes_operands) return w;
  w |= destination_writes(slot1);
  switch (facts.roles) {
    // Slot 0 counts only as a data register in this role; the address register of a Frame class is
    // added further down. For Exchange both slots are written, and slot 1 is already in.
    case OperandRoles::Dest: w |= destination_writes(slot0) & kDataRegs; break;
    case OperandRoles::Exchange: w |= destination_writes(slot0); break;
    default: break;
  }
  if (facts.effect == EffectKey::Frame) {
    if (slot0 != nullptr && slot0->is<AddrReg>()) w |= destination_writes(slot0);
    w |= kA7;
  }
  return w;
}

// Reports pops and direct writes of A7. A push through -(A7) does not by itself make the result
// true.
bool moves_stack_pointer(const DecodedInstruction& insn) {
  const Operand& src = insn.operands[0];
  const Operand& dst = insn.operands[1];
  const ClassFacts& facts = class_facts(insn.mnemonic_class);
  if (pops_a7(src) || pops_a7(dst)) return true;
  // Returns pop; UNLK loads A7 from the frame register.
  if (facts.memory == MemoryKey::Pops) return true;
  // Without this test an instruction that merely compares against A7 would count as moving it.
  if (!facts.writes_operands) return false;
  if (is_a7(dst)) return true;
  if (facts.roles == OperandRoles::Exchange && is_a7(src)) return true;
  const auto* list = dst.get<RegList>();
  // Bit 15 of the mask is A7: loading D0/A7 has mask 0x8001 and gives true, loading D0-D1 has
  // 0x0003 and gives false.
  return list != nullptr && (list->mask & 0x8000u) != 0;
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

// Replaces the low five bits of sr by a rule chosen from kind and from whether mode and reg name a
// register or an immediate. Kinds without a case of their own use the long rule.
void merge_condition_codes(std::uint16_t& sr, unsigned mode, unsigned reg, unsigned kind,
                           bool flag, std::uint32_t result, std::uint8_t flags) {
  const bool data_or_address = mode == 0 || mode == 1;
  const bool immediate = mode == 7 && reg == 4;
  const bool reg_or_imm = data_or_address || immediate;
  const std::uint16_t computed = static_cast<std::uint16_t>(flags & kFlagBits);
  const std::uint16_t kept_x = static_cast<std::uint16_t>(sr & kX);

  // Both rules take X from flags, derive N and Z from the result and leave V and C clear. They
  // differ in width: 0x00018000 sets neither N nor Z by the long rule, but sets N by the word
  // rule.
  const std::uint16_t long_rule = static_cast<std::uint16_t>(
      (computed & kX) | flag_if((result & 0x80000000u) != 0, kN) | flag_if(result == 0, kZ));
  const std::uint16_t word_rule = static_cast<std::uint16_t>(
      (computed & kX) | flag_if((result & 0x8000u) != 0, kN) | flag_if((result & 0xFFFFu) == 0, kZ));

  std::uint16_t merged = long_rule;
  switch (kind) {
    case 2:
    // Registers and immediates take all five computed flags, V and C included; memory operands
    // fall back to the word rule.
    case 3: merged = reg_or_imm ? computed : word_rule; break;
    case 5:
    case 6: {
      if (!reg_or_imm) break;  // the long rule
      const auto vc = static_cast<std::uint16_t>(computed & (kV | kC));
      const bool negative = (result & 0x80000000u) != 0;
      const bool above_word = result > 0xFFFFu;
      // N comes from bit 31 and can only be set above 0xFFFF; Z is possible only at or below that,
      // copied from flags and not tested. So 0x80000000 gives N, 0x00010000 gives neither, and 0
      // gives Z only if flags has it.
      std::uint16_t nz = 0;
      if (data_or_address) {
        nz = above_word ? flag_if(negative, kN) : static_cast<std::uint16_t>(computed & kZ);
      } else if (negative) {
        nz = kN;
      } else if (!above_word) {
        // A result that fits a word is not negative: N stays clear, as for a register.
        nz = static_cast<std::uint16_t>(computed & kZ);
      }
      // X is the old one from sr here, unlike in the other rules, which take it from flags.
      merged = static_cast<std::uint16_t>(kept_x | nz | vc);
      break;
    }
    // The flag argument matters only here, and only for operands that are neither register nor
    // immediate, where it selects the word rule.
    case 7: merged = (reg_or_imm || !flag) ? long_rule : word_rule; break;
    default: break;
  }
  // Bits above the condition codes survive: sr 0x2704 merged with N alone becomes 0x2708.
  sr = static_cast<std::uint16_t>((sr & ~kFlagBits) | merged);
}

}  // namespace vq::m68k
