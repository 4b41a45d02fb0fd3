#include "classify/table_walk.hpp"

#include <algorithm>
#include <string_view>

#include "classify/code_discovery_work.hpp"
#include "input/decode_front.hpp"
#include "classify/reg_effects.hpp"
#include "classify/boundary_scans.hpp"
#include "input/data_like.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

// Loads and the loop body must lie this close to the loop start.
constexpr std::uint32_t kLoopReach = 16;
constexpr std::uint32_t kMaxCount = 0xFFFF;  // what DBcc can count

// The register of an (An)+ or (d8,An,Xn) operand.
std::optional<std::uint8_t> walked_register(const m::Operand& op) {
  if (const auto* p = op.get<m::AddrPostInc>(); p != nullptr && p->reg <= 7) return p->reg;
  if (const auto* p = op.get<m::AddrIdx>(); p != nullptr && p->an <= 7) return p->an;
  return std::nullopt;
}

// The element size of a table read: the operation size, or the size
// suffix that some mnemonics keep in their text.
std::uint32_t element_size(const m::DecodedInstruction& insn) {
  const std::uint8_t code = size_code(insn);
  const std::string_view text = insn.mnemonic;
  if (code == kSizeByte || text.ends_with(".B")) return 1;
  if (code == kSizeLong || text.ends_with(".L")) return 4;
  return 2;
}

void track_data_load(TableWalkRegisters& regs, const m::DecodedInstruction& insn,
                     std::uint32_t address) {
  const m::Operand& src = insn.operands[0];
  const m::Operand& dst = insn.operands[1];
  if (const auto* d = dst.get<m::DataReg>(); d != nullptr && d->reg <= 7) {
    std::optional<std::uint32_t> value;
    if (m::operation_of(insn) == m::Operation::Move) {
      if (const auto* imm = src.get<m::Immediate>()) value = imm->value;
    } else if (m::clears_operand(m::class_facts(insn))) {
      value = 0;
    }
    regs.data[d->reg] = {value, address};
    return;
  }
  // CLR names its register as its only operand: a count of zero.
  if (const auto* d = src.get<m::DataReg>();
      d != nullptr && d->reg <= 7 && dst.empty() && m::clears_operand(m::class_facts(insn))) {
    regs.data[d->reg] = {0, address};
  }
}

void track_address_load(DiscoveryWork& w, TableWalkRegisters& regs,
                        const m::DecodedInstruction& insn, std::uint32_t address) {
  const auto* an = insn.operands[1].get<m::AddrReg>();
  if (an == nullptr || an->reg > 7) return;
  TableWalkRegisters::AddressLoad& r = regs.address[an->reg];
  const m::EffectKey effect = m::class_facts(insn).effect;
  if (effect == m::EffectKey::Lea || effect == m::EffectKey::Movea) {
    const m::Operand& src = insn.operands[0];
    std::optional<std::uint32_t> table;
    bool trusted = false;
    if (const auto* pc = src.get<m::PcDisp>()) {
      table = pc->addr;
      trusted = true;
    } else if (const auto* idx = src.get<m::PcIdx>()) {
      table = idx->addr;
      trusted = true;
    } else if (const auto* s = src.get<m::AbsShort>()) {
      table = s->addr;
    } else if (const auto* l = src.get<m::AbsLong>()) {
      table = l->addr;
    }
    if (table && !trusted) {
      // An absolute address is a table address only when relocated.
      const auto& relocs = w.relocs_sorted;
      trusted = std::binary_search(relocs.begin(), relocs.end(), address) ||
                std::binary_search(relocs.begin(), relocs.end(), address + 2);
    }
    r.table = table;
    r.walk_table = table;
    r.walk_site = table ? std::optional<std::uint32_t>(address) : std::nullopt;
    r.walk_trusted = table.has_value() && trusted;
    return;
  }
  const RegisterNumbers written = written_address_regs(insn);
  if (std::find(written.begin(), written.end(), an->reg) == written.end()) return;
  r.table.reset();
  r.walk_table.reset();
  r.walk_site.reset();
  r.walk_trusted = false;
}

// The table that address register `q` walked in the loop from `loop_start`
// to the DBcc at `dbcc` with `count` + 1 iterations, when it qualifies.
std::optional<AddressSpan> walked_table(const DiscoveryWork& w,
                                        const TableWalkRegisters::AddressLoad& r,
                                        std::uint32_t loop_start, std::uint32_t dbcc,
                                        std::uint32_t count) {
  if (!r.use_site || !r.walk_table || !r.element_size || !r.walk_site || !r.walk_trusted) {
    return std::nullopt;
  }
  if (*r.use_site < loop_start || *r.use_site >= dbcc) return std::nullopt;
  if (*r.walk_site > loop_start || loop_start - *r.walk_site > kLoopReach) return std::nullopt;
  const std::uint32_t s = *r.walk_table;
  if (!w.in_text(s)) return std::nullopt;

  // In 64 bits: a count near $FFFF times 4 past a table near the top of the
  // address space must not wrap to a small end.
  std::uint64_t e = std::uint64_t{s} + (std::uint64_t{count} + 1) * *r.element_size;
  const auto from = [&](std::uint64_t a) { return static_cast<std::size_t>(a - w.text_start); };

  // A PC-relative operand of the instruction just past the table that points
  // back inside it, at something that reads as a routine: the table ends
  // there.
  if (e >= w.text_start && e - w.text_start + 4 <= w.text_size) {
    const auto next = decode_insn_at(w.text.subspan(from(e)), static_cast<std::uint32_t>(e),
                                     w.cpu, w.fpu);
    if (const auto* p = next.operands[0].get<m::PcDisp>(); p != nullptr && s < p->addr &&
                                                           p->addr < e) {
      if (looks_like_routine(w.text.subspan(from(p->addr), static_cast<std::size_t>(e - p->addr)),
                             p->addr, w.cpu, w.fpu)) {
        e = p->addr;
      }
    }
  }
  // The table's bytes must be present to be judged.
  if (e <= s || e > w.text_end || e - w.text_start > w.text_size) return std::nullopt;
  const auto table_bytes = w.text.subspan(from(s), static_cast<std::size_t>(e - s));
  if (looks_like_routine(table_bytes, s, w.cpu, w.fpu)) return std::nullopt;
  return AddressSpan{s, static_cast<std::uint32_t>(e)};
}

void close_loop(DiscoveryWork& w, CodeDiscovery& out, const m::DecodedInstruction& insn,
                std::uint32_t address) {
  const std::string_view text = insn.mnemonic;
  const auto* counter = insn.operands[0].get<m::DataReg>();
  const auto* target = insn.operands[1].get<m::BranchTarget>();
  if (text.size() < 2 || !mnemonic_begins(text, "DB") || counter == nullptr || target == nullptr ||
      counter->reg > 7) {
    return;
  }
  const TableWalkRegisters::DataLoad& load = w.table_walk.data[counter->reg];
  const std::uint32_t t = target->addr;
  if (!load.value || *load.value > kMaxCount) return;
  if (address > t && address - t > kLoopReach) return;
  if (load.site > t || t - load.site > kLoopReach) return;

  for (const auto& r : w.table_walk.address) {
    const auto table = walked_table(w, r, t, address, *load.value);
    if (!table) continue;
    for (const std::uint32_t bound : {table->first, table->second}) {
      out.flow_stops.insert(bound);
      out.split_points.insert(bound);
      out.forced_splits.insert(bound);
    }
    out.code_seeds.insert(table->second);
    out.walked_tables.push_back(*table);
  }
}

}  // namespace

void track_table_walk(DiscoveryWork& w, CodeDiscovery& out, const m::DecodedInstruction& insn,
                      std::uint32_t address) {
  TableWalkRegisters& regs = w.table_walk;
  track_data_load(regs, insn, address);

  const m::Operand& first = insn.operands[0];
  const m::Operand& second = insn.operands[1];
  if (const auto q = walked_register(first); q && m::class_facts(insn).effect != m::EffectKey::Movem) {
    regs.address[*q].use_site = address;
    regs.address[*q].element_size = element_size(insn);
  }

  const m::Operand& present = first.empty() ? second : first;
  if (const auto q = walked_register(present); q && regs.address[*q].table) {
    out.table_bases.insert(*regs.address[*q].table);
  }
  if (!first.empty() && !second.empty()) {
    if (const auto q = walked_register(second); q && regs.address[*q].table) {
      out.table_bases.insert(*regs.address[*q].table);
    }
  }

  track_address_load(w, regs, insn, address);
  close_loop(w, out, insn, address);
}

}  // namespace zuviz
