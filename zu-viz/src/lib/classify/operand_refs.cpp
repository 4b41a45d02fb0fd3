// The per-instruction analysis of code discovery's second sweep: system-call
// and call sites, handlers stored into vectors, dispatch tables, and what
// every address operand says (a code target or a data reference, with the
// cut points, forced cuts and referrers that follow), then the table walk.
#include <algorithm>

#include "classify/call_targets.hpp"
#include "classify/vector_stores.hpp"
#include "classify/code_discovery_work.hpp"
#include "classify/dispatch_tables.hpp"
#include "classify/plausibility.hpp"
#include "classify/shapes.hpp"
#include "input/decode_front.hpp"
#include "classify/boundary_scans.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

// LEA x,An whose next instruction is JSR (An) or JMP (An), or a BRA with x
// just behind it (a return address for a routine that ends with JMP (An)):
// x is what runs.
bool loads_address_it_runs(const DiscoveryWork& w, std::uint32_t address, std::uint32_t length,
                           std::uint32_t x) {
  if (!w.in_text(address)) return false;
  const std::uint64_t off = std::uint64_t{address} - w.text_start;
  const auto lea = vq::read_be16(w.text, off);
  const auto next = vq::read_be16(w.text, off + length);
  if (!lea || !next || (*lea & 0xF1C0) != 0x41C0) return false;
  const std::uint16_t reg = (*lea >> 9) & 7;
  if (*next == (0x4E90 | reg) || *next == (0x4ED0 | reg)) return true;
  if ((*next & 0xFF00) != 0x6000 || (*next & 0xFF) == 0xFF) return false;
  const std::uint64_t bra_length = (*next & 0xFF) == 0 ? 4 : 2;
  return std::uint64_t{x} == std::uint64_t{address} + length + bra_length;
}

// LINK An,#d with an even frame of 0 or below, as compilers write it.
bool opens_stack_frame(std::span<const std::uint8_t> bytes) {
  const auto w0 = vq::read_be16(bytes, 0);
  const auto w1 = vq::read_be16(bytes, 2);
  if (!w0 || !w1 || (*w0 & 0xFFF8) != 0x4E50) return false;
  const auto d = static_cast<std::int16_t>(*w1);
  return d <= 0 && (d & 1) == 0;
}

void collect_sites(CodeDiscovery& out, const m::DecodedInstruction& insn, std::uint32_t address) {
  out.swept_instructions.push_back(address);
  const m::Operand& first = insn.operands[0].empty() ? insn.operands[1] : insn.operands[0];
  const auto* imm = first.get<m::Immediate>();
  // TRAP #n: a trap that tests no condition (not TRAPV or TRAPcc).
  const m::ClassFacts& facts = m::class_facts(insn);
  const bool trap = facts.flow == m::FlowKind::Trap && facts.condition == m::ConditionUse::None && imm != nullptr;
  if (trap && (imm->value == 1 || imm->value == 13 || imm->value == 14)) {
    out.trap_sites.push_back({address, static_cast<std::uint8_t>(imm->value)});
  } else if (trap && imm->value == 2) {
    out.system_call_sites.push_back({address, 0, SystemCallKind::Trap2});
  } else {
    const auto word = static_cast<std::uint16_t>((insn.bytes[0] << 8) | insn.bytes[1]);
    if ((word >> 12) == 0xA) out.system_call_sites.push_back({address, word, SystemCallKind::LineA});
    if ((word >> 12) == 0xF) out.system_call_sites.push_back({address, word, SystemCallKind::LineF});
  }
  // Only a JSR or BSR has a call target: the other instructions skip the
  // conversion to the record the target test reads.
  if (m::flow_of(insn.mnemonic_class) != m::FlowKind::Call) return;
  if (const auto call = subroutine_call_target(convert_decoded_instruction(insn))) {
    out.call_sites.push_back(*call);
  }
}

void add_code_seed(CodeDiscovery& out, std::uint32_t site, std::uint32_t target) {
  out.code_seeds.insert(target);
  out.split_points.insert(target);
  out.edges.insert({site, target});
}

// Whether a forward decode from x reads as code: the test that a branch or
// call target must pass to be cut at.
bool target_reads_as_code(const DiscoveryWork& w, std::uint32_t x) {
  if (!w.in_text(x)) return false;
  const std::uint64_t rest = w.text_size - (std::uint64_t{x} - w.text_start);
  if (rest < 2) return false;
  const auto window = w.text.subspan(x - w.text_start, std::min<std::uint64_t>(256, rest));
  return scan_code_run(window, x, w.cpu, w.fpu).end != CodeRunEnd::Stopped;
}

struct ItemFacts {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  bool jump_or_call = false;
  VectorStore vector_store;
  bool first_is_immediate = false;
};

void analyse_operand(DiscoveryWork& w, CodeDiscovery& out, const ItemFacts& item,
                     const m::Operand& op, bool second) {
  const std::uint8_t tag = op.tag();
  std::uint32_t x = 0;
  bool code = false;
  switch (tag) {
    case m::Operand::kPcIdx:
      out.table_bases.insert(op.get<m::PcIdx>()->addr);
      return;
    case m::Operand::kAbsShort: x = op.get<m::AbsShort>()->addr; break;
    case m::Operand::kPcDisp: x = op.get<m::PcDisp>()->addr; break;
    case m::Operand::kBranchTarget: x = op.get<m::BranchTarget>()->addr; break;
    case m::Operand::kAbsLong: {
      x = op.get<m::AbsLong>()->addr;
      if (!item.jump_or_call) break;
      if (w.stos_addresses_sorted.empty()) {
        code = true;
        break;
      }
      // Compiled STOS programs call their run-time through text offsets.
      const std::uint32_t y = w.text_start + x + 2;
      if (!w.reloc_targets.contains(x) &&
          std::binary_search(w.stos_addresses_sorted.begin(), w.stos_addresses_sorted.end(), y)) {
        x = y;
      }
      break;
    }
    case m::Operand::kImmediate: {
      // Only a relocated constant is a pointer.
      const std::uint32_t value = op.get<m::Immediate>()->value;
      if (!w.reloc_targets.contains(value)) return;
      x = value;
      break;
    }
    default:
      return;
  }

  if (!code) {
    code = tag == m::Operand::kBranchTarget || item.jump_or_call ||
           (item.vector_store.found && item.vector_store.handler == x);
  }
  if (!code) {
    code = w.in_text(x) && out.item_starts.contains(x) &&
           is_plausible_insn_at(x, w.text_start, w.text, w.cpu, w.fpu) &&
           looks_like_prologue(w.text.subspan(x - w.text_start));
  }
  // A loaded address that opens a stack frame is a routine even where the
  // first sweep, thrown off by data in front of it, laid no item there: the
  // frame set-up does not occur by chance at an address code names.
  bool cut_here = false;
  if (!code && w.in_text(x) && (x & 1u) == 0 && !out.item_starts.contains(x) &&
      opens_stack_frame(w.text.subspan(x - w.text_start)) &&
      is_plausible_insn_at(x, w.text_start, w.text, w.cpu, w.fpu)) {
    code = true;
    cut_here = true;
  }
  // An address loaded only to be run through the register, at once or on
  // the return from a branch, is code whatever its first instructions are.
  if (!code && !second && w.in_text(x) && (x & 1u) == 0 &&
      loads_address_it_runs(w, item.address, item.length, x) &&
      is_plausible_insn_at(x, w.text_start, w.text, w.cpu, w.fpu)) {
    code = true;
    cut_here = true;
  }
  if (code) {
    out.code_seeds.insert(x);
    if (cut_here) out.split_points.insert(x);
    out.edges.insert({item.address, x});
  } else {
    out.data_refs.insert(x);
    // A table of a function's values read as code gives branches into
    // itself; the sweep, ahead of it, steps over it instead.
    if (w.in_text(x) && x > item.address && (x & 1u) == 0 && !w.smooth_tables.contains(x)) {
      if (const std::size_t n = smooth_word_table_length(w.text.subspan(x - w.text_start), x)) {
        w.smooth_tables.emplace(x, std::uint64_t{x} + n);
      }
    }
  }
  out.referrers.add(x, item.address + 2);

  const std::uint64_t a = item.address;
  bool code_like = false;
  if (out.item_starts.contains(x) || x == w.text_end) {
    code_like = true;
  } else if ((a < x && x < a + item.length) || (x & 1u) != 0) {
    code_like = false;
  } else if (tag == m::Operand::kBranchTarget || item.jump_or_call) {
    code_like = target_reads_as_code(w, x);
  }

  const bool plain = !item.jump_or_call && tag != m::Operand::kBranchTarget;
  const bool labelled = ((item.jump_or_call && tag == m::Operand::kAbsLong) || plain) &&
                        w.label_addresses.contains(x);
  bool queued = tag == m::Operand::kPcDisp;

  const bool outside = x < w.text_start || x > w.text_end;
  if (tag == m::Operand::kPcDisp && !item.jump_or_call && outside &&
      !w.label_addresses.contains(x)) {
    out.outside_refs.insert(x);
  }
  // A compare of an immediate against a PC-relative operand only reads it.
  if (tag == m::Operand::kPcDisp && second && item.first_is_immediate) queued = false;
  if (outside) return;
  if (w.symbol_code_seeds.contains(x) || labelled || w.named_text_symbols.contains(x)) return;

  if (code_like) {
    if (tag != m::Operand::kAbsShort || item.jump_or_call) out.split_points.insert(x);
    if (tag == m::Operand::kPcDisp) out.forced_splits.insert(x);
    return;
  }
  if (plain && tag == m::Operand::kAbsLong && w.reloc_targets.contains(x)) {
    out.reloc_data_refs.insert(x);
    return;
  }
  if (queued) w.pc_data_refs.push_back(x);
}

}  // namespace

void analyse_swept_instruction(DiscoveryWork& w, CodeDiscovery& out,
                               const m::DecodedInstruction& insn, std::uint32_t address,
                               std::uint64_t offset, std::uint32_t length) {
  if (w.collect_sites) collect_sites(out, insn, address);

  ItemFacts item;
  item.address = address;
  item.length = length;
  item.jump_or_call = m::jumps_by_address(insn.mnemonic_class);
  item.first_is_immediate = insn.operands[0].is<m::Immediate>();

  item.vector_store = find_vector_store(insn, w.text_start, w.text_end, w.text, w.text_size,
                                        w.sweep_offsets, length, w.cpu, w.fpu);
  if (item.vector_store.found) add_code_seed(out, address, item.vector_store.handler);

  if (const auto table = match_bra_jump_table(insn, w.text_start, w.text_end, w.text,
                                              w.sweep_offsets, offset, length, w.cpu, w.fpu)) {
    for (const std::uint32_t x : table->entries) add_code_seed(out, address, x);
    if (table->kind == 1) {
      out.flow_stops.insert(table->start);
      out.flow_stops.insert(table->end);
      out.offset_tables.emplace_back(table->start, table->end);
      if (table->base) out.offset_table_bases.insert_or_assign(table->start, *table->base);
    }
  }

  analyse_operand(w, out, item, insn.operands[0], false);
  analyse_operand(w, out, item, insn.operands[1], true);

  track_table_walk(w, out, insn, address);
}

}  // namespace zuviz
