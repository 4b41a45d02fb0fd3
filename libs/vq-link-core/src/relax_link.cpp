/*
 * Lengthens PC-relative references until the remaining candidates that can be measured fit their
 * fields, or lengthens them regardless of distance if relax_all is set. Each sweep measures
 * against a layout built from the current section sizes; a lengthening discards it, and the next
 * measurement builds a new one. Growth can push a reference measured earlier out of range, so
 * sweeps repeat until one finds nothing to lengthen.
 */
#include <optional>

#include "vq/link/relax.hpp"
#include "vq/link/reloc.hpp"

namespace vq::link {

LinkRelaxResult relax_link_references(std::vector<ObjectFile>& objects, GlobalSymbolTable& table,
                                      const RemovedSections* removed, const LayoutOptions& options) {
  std::vector<RelaxCandidate> candidates = collect_relax_candidates(objects);
  RelaxState state;
  for (const RelaxCandidate& c : candidates) {
    ++(c.form == RelaxCandidate::Form::PcOperand ? state.stats.pcrel_candidates : state.stats.branch_candidates);
  }
  if (candidates.empty()) return state;

  // Laid out anew only after a lengthening: every measurement still sees
  // every change made before it.
  std::optional<LinkLayout> layout;
  std::optional<PlacementIndex> index;
  // A sweep that reaches a candidate marks it done, so at most candidates.size() sweeps do so and
  // the next one returns. With 3 candidates the bound is 5.
  const std::uint64_t bound = candidates.size() + 2;
  for (std::uint64_t sweep = 1; sweep <= bound; ++sweep) {
    bool reached = false;
    for (RelaxCandidate& c : candidates) {
      if (c.done) continue;
      const ObjectFile& object = objects[c.object];
      if (c.reloc >= object.relocs.size()) continue;
      const ObjectReloc& r = object.relocs[c.reloc];
      if (r.symbol >= object.symbols.size()) continue;
      if (!index) {
        layout = layout_sections(objects, removed, options, state.sizes);
        auto built = build_placement_index(layout->placed, objects.size());
        if (!built) continue;  // cannot be measured: left as it is
        index = std::move(*built);
      }
      const PlacedSection* placed = index->find(c.object, c.section);
      if (placed == nullptr) continue;
      const std::uint32_t start = region_address(*layout, placed->kind) + placed->offset;
      const std::int64_t p = std::int64_t{start} + r.offset;
      const std::uint32_t s = reloc_symbol_value(object.symbols[r.symbol], table, *layout, *index, c.object).first;
      // The same distance that apply_link_relocations writes, in 64 bits so that it cannot wrap
      // before the range test.
      const std::int64_t d = std::int64_t{s} + r.addend - p;
      const bool fits = c.form == RelaxCandidate::Form::ShortBranch ? (d >= -128 && d <= 127)
                                                                    : (d >= -32768 && d <= 32767);
      if (options.relax_all || !fits) {
        reached = true;
        // False means nothing was changed, so the current layout still holds.
        if (lengthen_candidate(c, objects, table, state)) {
          index.reset();
          layout.reset();
        }
      }
    }
    if (!reached) return state;
  }
  return std::unexpected(DidNotConverge{bound});
}

}  // namespace vq::link
