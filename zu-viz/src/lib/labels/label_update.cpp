#include "labels/label_update.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "input/decode_front.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

bool holds(const AddressSet* set, std::uint32_t a) { return set != nullptr && set->contains(a); }

bool printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// The image bytes from `a` on; empty outside the image.
std::span<const std::uint8_t> bytes_at(const LabelUpdateInputs& in, std::uint32_t a) {
  if (a < in.text_start || a - in.text_start >= in.image.size()) return {};
  return in.image.subspan(a - in.text_start);
}

// The bytes at `a` read as a Bcc, BRA or BSR whose displacement is text:
// letters that happen to start with a $6x byte.
bool is_text_like_branch(const LabelUpdateInputs& in, std::uint32_t a) {
  const auto b = bytes_at(in, a);
  if (b.size() < 2 || b[0] < 0x60 || b[0] > 0x6F) return false;
  if (b[1] != 0) return printable(b[1]);
  return b.size() >= 4 && printable(b[2]) && printable(b[3]);
}

// Whether `t` lies after the start of the instruction that code discovery
// decoded last before it and within it. Its sweeps cover the whole TEXT, so
// the instruction before `t` is close; the linear scan may have read the
// same bytes out of step after a data extent and missed that `t` is inside.
bool inside_flow_instruction(const LabelUpdateInputs& in, std::uint32_t t) {
  if (in.flow_insn_starts == nullptr || in.flow_insn_starts->contains(t)) return false;
  for (std::uint32_t back = 1; back < m::kMaxInstructionBytes && back <= t - in.text_start; ++back) {
    const std::uint32_t s = t - back;
    if (!in.flow_insn_starts->contains(s)) continue;
    const auto bytes = bytes_at(in, s);
    if (bytes.empty()) return false;
    const m::DecodedInstruction insn = decode_insn_at(bytes, s, in.cpu, in.fpu);
    return back < std::max<std::uint32_t>(insn.length, 2);
  }
  return false;
}

// Whether `a` lies inside one of the spans that the second scan stepped over.
bool inside_skipped_span(const LabelUpdateInputs& in, std::uint32_t a) {
  const auto& spans = in.skip_intervals;
  const auto it = std::upper_bound(spans.begin(), spans.end(), a,
                                   [](std::uint32_t x, const AddressSpan& s) { return x < s.first; });
  return it != spans.begin() && a < std::prev(it)->second;
}

// Whether code discovery saw an instruction found by flow refer to `x` in a
// way the second scan could not have checked: an absolute long operand where
// such operands are the pointers, or a branch or PC-relative operand of an
// instruction inside a span the scan stepped over. Those spans end at the
// next label, so they may hold real code, whose short forward branches read
// as text as often as text reads as branches: only bytes the scan read
// again can take back what discovery found.
bool unchecked_reference_to(const LabelUpdateInputs& in, std::uint32_t x) {
  if (in.referrers == nullptr) return false;
  for (const auto& [address, referrer] : in.referrers->entries_of(x)) {
    const std::uint32_t m = referrer - 2;
    if (referrer < 2 || !holds(in.flow_insn_starts, m)) continue;
    const bool skipped = inside_skipped_span(in, m);
    if (!in.absolute_pointers && !skipped) continue;
    const auto bytes = bytes_at(in, m);
    if (bytes.empty()) continue;
    const m::DecodedInstruction insn = decode_insn_at(bytes, m, in.cpu, in.fpu);
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const m::Operand& op = insn.operands[slot];
      if (const auto* l = op.get<m::AbsLong>(); l != nullptr && l->addr == x) {
        if (in.absolute_pointers) return true;
      }
      if (!skipped) continue;
      if (const auto* p = op.get<m::PcDisp>(); p != nullptr && p->addr == x) return true;
      if (const auto* b = op.get<m::BranchTarget>(); b != nullptr && b->addr == x) return true;
    }
  }
  return false;
}

}  // namespace

void apply_label_edits(std::set<std::uint32_t>& labels, const AutomaticLabelEdits& edits) {
  labels.insert(edits.added.begin(), edits.added.end());
  for (const std::uint32_t x : edits.removed) labels.erase(x);
}

AutomaticLabelEdits auto_label_update(const LabelUpdateInputs& in, const std::set<std::uint32_t>& auto_labels) {
  AutomaticLabelEdits edits;
  if (in.code_ref_srcs != nullptr) {
    for (const auto& [source, t] : *in.code_ref_srcs) {
      if (t % 2 == 0 && t >= in.text_start && t < in.text_end &&
          !holds(in.insn_interior_words, t) && !holds(in.blob_candidates, t) &&
          !auto_labels.contains(t) && !inside_flow_instruction(in, t)) {
        edits.added.push_back(t);
      }
    }
    std::ranges::sort(edits.added);
    edits.added.erase(std::unique(edits.added.begin(), edits.added.end()), edits.added.end());
  }

  std::unordered_set<std::uint32_t> insn_starts_led_into;
  if (in.mid_insn_refs != nullptr) {
    for (const auto& [inside, start] : *in.mid_insn_refs) insn_starts_led_into.insert(start);
  }
  // Flow targets that a real instruction found by flow refers to.
  std::unordered_set<std::uint32_t> flow_referenced;
  if (in.code_refs != nullptr) {
    for (const auto& [m, x] : *in.code_refs) {
      if (m != 0 && holds(in.flow_insn_starts, m) && holds(in.flow_insn_starts, x) &&
          !is_text_like_branch(in, m)) {
        flow_referenced.insert(x);
      }
    }
  }
  const auto unbacked = [&](std::uint32_t x) {
    const bool backed = holds(in.code_targets, x) || holds(in.reloc_targets, x) ||
                        holds(in.pc_relative_refs, x) || insn_starts_led_into.contains(x) ||
                        flow_referenced.contains(x) || unchecked_reference_to(in, x);
    return !backed;
  };
  for (const std::uint32_t x : auto_labels) {
    if (unbacked(x)) edits.removed.push_back(x);
  }
  for (const std::uint32_t x : edits.added) {
    if (unbacked(x)) edits.removed.push_back(x);
  }
  if (in.mid_insn_refs != nullptr) {
    for (const auto& [inside, start] : *in.mid_insn_refs) {
      if (auto_labels.contains(inside) || std::ranges::binary_search(edits.added, inside)) {
        edits.removed.push_back(inside);
      }
    }
  }
  std::ranges::sort(edits.removed);
  edits.removed.erase(std::unique(edits.removed.begin(), edits.removed.end()), edits.removed.end());
  return edits;
}

void update_auto_labels(const LabelUpdateInputs& in, std::set<std::uint32_t>& auto_labels) {
  apply_label_edits(auto_labels, auto_label_update(in, auto_labels));
}

}  // namespace zuviz
