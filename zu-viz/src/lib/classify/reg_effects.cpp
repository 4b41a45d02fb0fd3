#include "core/address_set.hpp"
#include "classify/reg_effects.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

#include "input/decode_front.hpp"

namespace zuviz {
namespace {

using vq::m68k::AbsLong;
using vq::m68k::AbsShort;
using vq::m68k::AddrPostInc;
using vq::m68k::AddrPreDec;
using vq::m68k::AddrReg;
using vq::m68k::DataReg;
using vq::m68k::DecodedInstruction;
using vq::m68k::Immediate;
using vq::m68k::MnemonicClass;
using vq::m68k::Operand;
using vq::m68k::RegList;
using vq::m68k::RegPair;

constexpr std::uint8_t kStackReg = 7;

bool is_compare_class(MnemonicClass c) {
  switch (c) {
    case MnemonicClass::Cmp:
    case MnemonicClass::Cmpa:
    case MnemonicClass::Cmpi:
    case MnemonicClass::Cmpm:
    case MnemonicClass::Tst:
    case MnemonicClass::Btst:
    case MnemonicClass::Bftst:
    case MnemonicClass::Chk2Cmp2:
      return true;
    default:
      return false;
  }
}

// The classes whose only (or first) operand is both read and written.
bool writes_source(MnemonicClass c) {
  switch (c) {
    case MnemonicClass::Swap:
    case MnemonicClass::Exg:
    case MnemonicClass::Ext:
    case MnemonicClass::Not:
    case MnemonicClass::Neg:
    case MnemonicClass::Negx:
    case MnemonicClass::Clr:
    case MnemonicClass::Scc:
    case MnemonicClass::Nbcd:
    case MnemonicClass::Tas:
      return true;
    default:
      return false;
  }
}

bool ends_straight_line(MnemonicClass c) {
  switch (c) {
    case MnemonicClass::Bra:
    case MnemonicClass::Jmp:
    case MnemonicClass::Rts:
    case MnemonicClass::Rtr:
    case MnemonicClass::Rte:
    case MnemonicClass::Stop:
    case MnemonicClass::Reset:
    case MnemonicClass::Illegal:
    case MnemonicClass::Rtd:
      return true;
    default:
      return false;
  }
}

// A bit set of registers 0-7 turned into the ascending list.
RegisterNumbers numbers_of(unsigned mask) {
  RegisterNumbers out;
  for (std::uint8_t r = 0; r < 8; ++r) {
    if ((mask >> r) & 1u) out.push_back(r);
  }
  return out;
}

unsigned bit(std::uint8_t reg) { return 1u << (reg & 7u); }

unsigned address_update_bits(const Operand& op) {
  if (const auto* p = op.get<AddrPostInc>()) return bit(p->reg);
  if (const auto* p = op.get<AddrPreDec>()) return bit(p->reg);
  return 0;
}

unsigned data_bits(const Operand& op) {
  if (const auto* p = op.get<DataReg>()) return bit(p->reg);
  if (const auto* p = op.get<RegPair>()) return bit(p->hi) | bit(p->lo);
  if (const auto* p = op.get<RegList>()) return p->mask & 0xFFu;
  return 0;
}

bool is_addr_reg(const Operand& op, std::uint8_t reg) {
  const auto* p = op.get<AddrReg>();
  return p != nullptr && p->reg == reg;
}

bool is_post_inc(const Operand& op, std::uint8_t reg) {
  const auto* p = op.get<AddrPostInc>();
  return p != nullptr && p->reg == reg;
}

// The absolute value of a source operand as a 32-bit address, widened the
// way the hardware decodes short and 24-bit addresses.
std::uint32_t widen_address(std::uint32_t v) {
  if (v >= 0x8000u && v <= 0xFFFFu) return v | 0xFFFF0000u;
  if (v >= 0xFF0000u && v <= 0xFFFFFFu) return v | 0xFF000000u;
  return v;
}

}  // namespace

std::uint8_t written_address_mask(const DecodedInstruction& insn) {
  const Operand& src = insn.operands[0];
  const Operand& dst = insn.operands[1];
  const MnemonicClass cls = insn.mnemonic_class;
  unsigned mask = address_update_bits(src) | address_update_bits(dst);
  if (!is_compare_class(cls) && cls != MnemonicClass::Chk) {
    if (const auto* a = dst.get<AddrReg>()) mask |= bit(a->reg);
    const auto* src_an = src.get<AddrReg>();
    if (cls == MnemonicClass::Exg) {
      if (src_an != nullptr) mask |= bit(src_an->reg);
    } else if (cls == MnemonicClass::Link || cls == MnemonicClass::Unlk) {
      if (src_an != nullptr) mask |= bit(src_an->reg);
      mask |= bit(kStackReg);
    } else if (cls == MnemonicClass::Pea) {
      mask |= bit(kStackReg);
    }
    if (const auto* list = dst.get<RegList>()) mask |= (list->mask >> 8) & 0xFFu;
  }
  return static_cast<std::uint8_t>(mask);
}

std::uint8_t written_data_mask(const DecodedInstruction& insn) {
  const MnemonicClass cls = insn.mnemonic_class;
  if (is_compare_class(cls) || cls == MnemonicClass::Chk) return 0;
  unsigned mask = data_bits(insn.operands[1]);
  if (writes_source(cls)) mask |= data_bits(insn.operands[0]);
  return static_cast<std::uint8_t>(mask);
}

RegisterNumbers written_address_regs(const DecodedInstruction& insn) {
  return numbers_of(written_address_mask(insn));
}

RegisterNumbers written_data_regs(const DecodedInstruction& insn) {
  return numbers_of(written_data_mask(insn));
}

bool changes_stack_pointer(const DecodedInstruction& insn) {
  const Operand& src = insn.operands[0];
  const Operand& dst = insn.operands[1];
  const MnemonicClass cls = insn.mnemonic_class;
  if (is_addr_reg(dst, kStackReg)) return true;
  if (cls == MnemonicClass::Unlk) return true;
  if (cls == MnemonicClass::Exg) {
    if (is_addr_reg(src, kStackReg) || is_addr_reg(dst, kStackReg)) return true;
  } else if (const auto* list = dst.get<RegList>(); list != nullptr && (list->mask & 0x8000u) != 0) {
    return true;
  }
  return is_post_inc(src, kStackReg) || is_post_inc(dst, kStackReg);
}

bool is_palette_address(std::uint32_t value, std::span<const vq::hw::HwRegister> registers) {
  const std::uint32_t address = widen_address(value);
  const vq::hw::HwRegister* reg = vq::hw::find_hw_register_in(
      registers, vq::hw::fold_io_address(address), vq::hw::MachineFilter::Any);
  const bool named = reg != nullptr && (reg->name == "palette" || reg->name == "videl_palette");
  return named || (address >= 0xFFFF8400u && address <= 0xFFFF85FFu);
}

PaletteLoad palette_pointer_load(const DecodedInstruction& insn,
                                 std::span<const vq::hw::HwRegister> registers) {
  const auto* dst = insn.operands[1].get<AddrReg>();
  if (dst == nullptr) return {};
  const Operand& src = insn.operands[0];
  std::uint32_t value = 0;
  if (const auto* p = src.get<AbsShort>()) {
    value = p->addr;
  } else if (const auto* l = src.get<AbsLong>()) {
    value = l->addr;
  } else if (const auto* i = src.get<Immediate>()) {
    value = i->value;
  } else {
    return {PaletteVerdict::Other, dst->reg};
  }
  return {is_palette_address(value, registers) ? PaletteVerdict::Palette : PaletteVerdict::Other,
          dst->reg};
}

bool enclosing_labelled_start(std::uint32_t address, std::span<const std::uint32_t> starts,
                              const AddressSet& labelled,
                              std::uint32_t section_start, std::uint32_t section_end,
                              const CodeSection& section) {
  if (address < section_start || address >= section_end || starts.empty()) return false;
  const auto after = std::upper_bound(starts.begin(), starts.end(), address);
  if (after == starts.begin()) return false;
  const auto at = std::prev(after);
  const std::uint32_t s = *at;

  // The instruction at `pos`, or none outside the section or where the bytes
  // form no instruction.
  const auto decode = [&](std::uint32_t pos) -> std::optional<DecodedInstruction> {
    if (pos < section.base) return std::nullopt;
    const std::size_t off = pos - section.base;
    if (off >= section.bytes.size()) return std::nullopt;
    DecodedInstruction insn = decode_insn_at(section.bytes.subspan(off), pos, section.cpu, section.fpu);
    if (insn.status != vq::m68k::kStatusComplete || insn.length == 0) return std::nullopt;
    return insn;
  };

  const auto target = decode(s);
  if (!target || std::uint64_t{address} >= std::uint64_t{s} + target->length) return false;

  auto anchor = at;
  while (!labelled.contains(*anchor) && *anchor != section_start) {
    if (anchor == starts.begin()) return false;
    --anchor;
  }

  std::uint64_t pos = *anchor;
  while (pos <= s) {
    if (pos == s) return true;
    const auto insn = decode(static_cast<std::uint32_t>(pos));
    if (!insn || ends_straight_line(insn->mnemonic_class)) return false;
    pos += insn->length;
  }
  return false;
}

}  // namespace zuviz
