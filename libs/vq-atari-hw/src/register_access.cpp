#include "vq/hw/register_access.hpp"

#include <algorithm>
#include <bit>
#include <span>

#include <fmt/format.h>

#include "vq/hw/elements.hpp"
#include "vq/hw/registers.hpp"
#include "vq/m68k/forms.hpp"

namespace vq::hw {
namespace {

namespace m = vq::m68k;

std::optional<std::uint32_t> absolute_address(const m::Operand& op) {
  if (const auto* s = op.get<m::AbsShort>()) return s->addr;
  if (const auto* l = op.get<m::AbsLong>()) return l->addr;
  return std::nullopt;
}

// The operand an instruction writes: the second slot, or the only one.
const m::Operand& destination(const m::DecodedInstruction& insn) {
  return insn.operands[1].empty() ? insn.operands[0] : insn.operands[1];
}

struct Hit {
  const HwRegister* record = nullptr;
  std::uint32_t address = 0;  // as the code gives it
  std::uint32_t k = 0;        // the first byte of the access that hits
};

std::optional<Hit> probe(std::uint32_t base, std::uint32_t width, MachineFilter filter) {
  // An access that would run past the top of the address space stops there
  // rather than wrapping to the vector table.
  const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{base} + width, 0x100000000u);
  for (std::uint64_t at = base; at < end; ++at) {
    const auto a = static_cast<std::uint32_t>(at);
    if (const HwRegister* r = find_hw_register_folded(a, filter)) return Hit{r, a, a - base};
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t access_width(const m::DecodedInstruction& insn) {
  const bool is_long =
      insn.size.kind == m::SizeKind::Integer && insn.size.code == m::InstructionSize::kLong;
  for (const m::Operand& op : insn.operands) {
    if (const auto* list = op.get<m::RegList>()) {
      const auto registers = std::max(1, std::popcount(list->mask));
      return static_cast<std::uint32_t>(registers) * (is_long ? 4u : 2u);
    }
  }
  if (insn.size.kind == m::SizeKind::Integer) {
    switch (insn.size.code) {
      case m::InstructionSize::kByte: return 1;
      case m::InstructionSize::kWord: return 2;
      case m::InstructionSize::kLong: return 4;
      default: break;
    }
  }
  return 1;
}

std::optional<RegisterAccess> describe_register_access(const m::DecodedInstruction& insn,
                                                       MachineFilter filter) {
  // An address taken (PEA, JMP, JSR; the branches name theirs by
  // displacement), not accessed.
  const m::ClassFacts& facts = m::class_facts(insn.mnemonic_class);
  if (facts.flow == m::FlowKind::Jump || facts.flow == m::FlowKind::Call || facts.effect == m::EffectKey::Pea) {
    return std::nullopt;
  }
  const std::uint32_t width = access_width(insn);
  const m::Operand& dst = destination(insn);
  std::optional<Hit> hit;
  if (const auto a = absolute_address(dst)) hit = probe(*a, width, filter);
  if (!hit && &dst != &insn.operands[0]) {
    if (const auto a = absolute_address(insn.operands[0])) hit = probe(*a, width, filter);
  }
  if (!hit) return std::nullopt;

  const HwRegister& r = *hit->record;
  // The first byte that hits is the first byte inside the record, so the
  // access reaches the record from `k` bytes before it.
  const std::uint32_t b = fold_io_address(hit->address);
  const auto span = register_element_span(r, b - hit->k, width);
  if (!span) return std::nullopt;
  return RegisterAccess{.name = r.name,
                        .description = r.description,
                        .address = hit->address,
                        .indexed = r.count >= 2,
                        .first = span->first,
                        .last = span->last,
                        .offset = span->offset};
}

std::string register_access_text(const RegisterAccess& access) {
  return fmt::format("{} - {}", element_text(access.name, access.indexed, access.first, access.last, access.offset),
                     access.description);
}

}  // namespace vq::hw
