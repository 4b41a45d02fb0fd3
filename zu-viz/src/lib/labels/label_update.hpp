// After the second text scan the automatic labels are brought up to date
// with what it saw: the targets of its code references become labels, and
// labels that nothing supports, or that sit inside an instruction, go.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>
#include <span>
#include <unordered_map>

#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "core/referrer_table.hpp"
#include "classify/region_walk_cache.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct LabelUpdateInputs {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::span<const std::uint8_t> image;  // relocated TEXT, image[0] at text_start
  // The second text scan's evidence.
  const CodeRefPairs* code_ref_srcs = nullptr;
  const AddressSet* code_targets = nullptr;
  const AddressSet* pc_relative_refs = nullptr;
  const AddressSet* insn_interior_words = nullptr;
  const AddressSet* blob_candidates = nullptr;
  const AddressSet* reloc_targets = nullptr;
  // Code discovery's: instruction starts found by flow, its references
  // (source -> target) and the references into instructions (-> their start).
  const AddressSet* flow_insn_starts = nullptr;
  const std::map<std::uint32_t, std::uint32_t>* code_refs = nullptr;
  const std::unordered_map<std::uint32_t, std::uint32_t>* mid_insn_refs = nullptr;
  // Code discovery's referrers (address -> referring instruction + 2), and
  // the spans that the second text scan stepped over: a reference from an
  // instruction the scan did not read keeps the support discovery gave it.
  const ReferrerTable* referrers = nullptr;
  std::span<const AddressSpan> skip_intervals;  // ascending, disjoint
  // Set for an image without a relocation table (a raw image): there an
  // absolute long operand is what a relocated pointer is in a program.
  bool absolute_pointers = false;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

// Adds the even TEXT targets of the scan's references that are neither
// instruction interiors (of the scan, or of the instructions found by flow)
// nor blob candidates. Keeps a label that is a code, pointer or PC-relative
// target or an instruction start that a reference leads into; a flow
// instruction that a real flow instruction refers to (not text that decodes
// as a branch); the target of a branch or PC-relative operand of a flow
// instruction inside a skipped span, which the scan did not read again;
// with `absolute_pointers`, the address of an absolute long operand of a
// flow instruction. Drops every reference into an instruction.
void update_auto_labels(const LabelUpdateInputs& in, std::set<std::uint32_t>& auto_labels);

// Changes to the automatic labels that a stage hands back instead of
// making them itself: the labels it adds, then those it takes away, each
// list ascending and each label once.
struct AutomaticLabelEdits {
  std::vector<std::uint32_t> added;
  std::vector<std::uint32_t> removed;
};

// Applies `edits` to `labels`: the additions first, then the removals.
void apply_label_edits(std::set<std::uint32_t>& labels, const AutomaticLabelEdits& edits);

// What `update_auto_labels` changes in `auto_labels`, which stays as it is.
AutomaticLabelEdits auto_label_update(const LabelUpdateInputs& in, const std::set<std::uint32_t>& auto_labels);

}  // namespace zuviz
