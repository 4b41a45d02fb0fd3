/*
 * Derives facts from one decoded instruction, its register writes and any palette load, and
 * decides whether an address falls inside code that a labelled start leads to. The register
 * queries all reduce to one bit set from register_writes, cut into masks and, where wanted,
 * expanded into ascending lists. The palette test widens an address before looking it up, so short
 * and 24-bit spellings meet the same records. The enclosing-start test finds the covering
 * instruction, steps back to an anchor and decodes forward again. Nothing here keeps state between
 * calls.
 */
#include "core/address_set.hpp"
#include "classify/reg_effects.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>

#include "input/decode_front.hpp"
#include "vq/m68k/effects.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

using vq::m68k::AbsLong;
using vq::m68k::AbsShort;
using vq::m68k::AddrReg;
using vq::m68k::DecodedInstruction;
using vq::m68k::Immediate;
using vq::m68k::Operand;

// Where a straight line of code ends: a jump, a return, STOP, RESET or the
// illegal-instruction word.
bool ends_straight_line(const DecodedInstruction& insn) {
  const vq::m68k::FlowKind flow = vq::m68k::flow_of(insn.mnemonic_class);
  return flow == vq::m68k::FlowKind::Jump || flow == vq::m68k::FlowKind::Return ||
         flow == vq::m68k::FlowKind::Stop;
}

// A bit set of registers 0-7 turned into the ascending list.
RegisterNumbers numbers_of(unsigned mask) {
  RegisterNumbers out;
  for (std::uint8_t r = 0; r < 8; ++r) {
    if ((mask >> r) & 1u) out.push_back(r);
  }
  return out;
}

// The absolute value of a source operand as a 32-bit address, widened the
// way the hardware decodes short and 24-bit addresses.
std::uint32_t widen_address(std::uint32_t v) {
  // For example $8240 and $FF8240 both become $FFFF8240, while $7FFF and an already full $FFFF8240
  // pass through unchanged.
  if (v >= 0x8000u && v <= 0xFFFFu) return v | 0xFFFF0000u;
  if (v >= 0xFF0000u && v <= 0xFFFFFFu) return v | 0xFF000000u;
  return v;
}

}  // namespace

// Address registers occupy bits 8-15 of the write set and data registers bits 0-7: bits $0201 give
// $02 here (A1) and $01 from written_data_mask (D0).
std::uint8_t written_address_mask(const DecodedInstruction& insn) {
  return static_cast<std::uint8_t>(vq::m68k::register_writes(insn).bits >> 8);
}

std::uint8_t written_data_mask(const DecodedInstruction& insn) {
  return static_cast<std::uint8_t>(vq::m68k::register_writes(insn).bits);
}

RegisterNumbers written_address_regs(const DecodedInstruction& insn) {
  return numbers_of(written_address_mask(insn));
}

RegisterNumbers written_data_regs(const DecodedInstruction& insn) {
  return numbers_of(written_data_mask(insn));
}

bool changes_stack_pointer(const DecodedInstruction& insn) { return vq::m68k::moves_stack_pointer(insn); }

bool is_palette_address(std::uint32_t value, std::span<const vq::hw::HwRegister> registers) {
  const std::uint32_t address = widen_address(value);
  const vq::hw::HwRegister* reg = vq::hw::find_hw_register_in(
      registers, vq::hw::fold_io_address(address), vq::hw::MachineFilter::Any);
  // The lookup may return null, so the name is read only after that check. The range test that
  // follows holds whatever table the caller passes, even an empty one.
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
    // The register is reported even for an unrecognised source, so a caller can tell that this
    // register now holds something else.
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
  // Stepping back from the first start above the address gives the last one at or below it; with
  // none below, there is nothing to enclose it.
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
    // Refusing a zero length also guarantees that the forward walk below advances on every step.
    if (insn.status != vq::m68k::kStatusComplete || insn.length == 0) return std::nullopt;
    return insn;
  };

  const auto target = decode(s);
  // A start at $1000 with length 4 covers $1000-$1003, so $1004 fails. The sum is 64-bit so that
  // it cannot wrap at the top of the address space.
  if (!target || std::uint64_t{address} >= std::uint64_t{s} + target->length) return false;

  auto anchor = at;
  // The section start serves as an anchor only when it is itself in the list; running out of
  // starts without an anchor fails.
  while (!labelled.contains(*anchor) && *anchor != section_start) {
    if (anchor == starts.begin()) return false;
    --anchor;
  }

  std::uint64_t pos = *anchor;
  // The walk must land exactly on s. From $1000, lengths 4 and 2 reach $1006, but lengths 2 and 4
  // step over $1004 and fail. An anchor equal to s succeeds at once.
  while (pos <= s) {
    if (pos == s) return true;
    const auto insn = decode(static_cast<std::uint32_t>(pos));
    if (!insn || ends_straight_line(*insn)) return false;
    pos += insn->length;
  }
  return false;
}

}  // namespace zuviz
