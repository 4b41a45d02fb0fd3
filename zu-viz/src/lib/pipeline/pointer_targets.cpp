/*
 * Works out which addresses a program's relocated longs hold, whether the image looks like STOS or
 * GFA-BASIC, and which addresses count as labelled. collect_pointer_targets drives the steps in a
 * fixed order: section bounds, relocation targets, the STOS results, the GFA-BASIC vote, then the
 * label targets and the smart-label views. The STOS result comes before the vote because a STOS
 * image switches the vote off. The helpers read the image behind the file header and cut their
 * reads to what the file holds, since the section sizes in the header may be larger.
 */
#include "core/address_set.hpp"
#include "pipeline/pointer_targets.hpp"

#include "classify/address_sets.hpp"

#include <algorithm>
#include <limits>

#include "classify/code_discovery.hpp"
#include "core/dis_options.hpp"
#include "core/relocated_text.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/naming_services.hpp"
#include "pipeline/pipeline.hpp"
#include "labels/label_refs.hpp"
#include "render/text_walk.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

AddressSet collect_reloc_targets(std::span<const std::uint8_t> bytes,
                                                        const TosProgram& program) {
  AddressSet targets;
  // Summed in 64 bits, so two large 32-bit sizes cannot wrap to a small limit.
  const std::uint64_t sections = std::uint64_t{program.text_size} + program.data_size;
  for (const std::uint32_t r : program.relocs) {
    // Relocations below the text start are dropped first, because the subtraction on the next line
    // would otherwise wrap.
    if (r < program.text_start) continue;
    const std::uint64_t o = std::uint64_t{r} - program.text_start;
    // All four bytes must fit: with 100 bytes of sections, offset 96 is accepted and 97 is not.
    if (o + 4 > sections) continue;
    // The header's sizes may claim more than the file holds: the long must
    // be in the file as well.
    const auto stored = vq::read_be32(bytes, static_cast<std::size_t>(kTosHeaderSize + o));
    if (!stored) continue;
    // A stored 0x20 with a text start of 0x10000 gives 0x10020. The sum is not checked against the
    // sections, so a target can lie outside the image; code that needs a TEXT address has to test
    // the range itself.
    targets.insert(*stored + program.text_start);
  }
  return targets;
}

std::vector<std::uint8_t> relocate_text_data(std::span<const std::uint8_t> bytes,
                                             const TosProgram& program) {
  const std::uint64_t sections = std::uint64_t{program.text_size} + program.data_size;
  // The copy is cut to the file anyway; a sum past 4 GiB only asks for all
  // of it.
  const auto size = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(sections, std::numeric_limits<std::uint32_t>::max()));
  return relocated_text_copy(bytes, size, program.relocs, program.text_start);
}

std::span<const std::uint8_t> relocated_text_data_view(std::span<const std::uint8_t> bytes,
                                                       const TosProgram& program,
                                                       std::vector<std::uint8_t>& store) {
  if (!program.relocs.empty()) {
    store = relocate_text_data(bytes, program);
    return store;
  }
  // Nothing to add to any long: the input past its header is the loaded
  // image, cut to the sections as the copy would be.
  store.clear();
  // For a file shorter than the header this is the file's own length, so the subtraction below
  // gives zero and the view is empty.
  const std::size_t at = std::min(bytes.size(), kTosHeaderSize);
  const std::uint64_t sections = std::uint64_t{program.text_size} + program.data_size;
  // A 128-byte file has 100 bytes behind its 28-byte header: sections of 80 bytes give a view of
  // 80, sections of 500 a view of 100.
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(sections, bytes.size() - at));
  return bytes.subspan(at, size);
}

bool gfa_runtime_vote(
    std::span<const std::uint8_t> relocated_text, std::uint32_t text_start,
    std::uint32_t text_size, std::span<const std::uint32_t> routine_starts,
    const std::function<std::optional<GfaSignatureVariants>(std::span<const std::uint8_t>)>&
        flags_at) {
  std::uint32_t matches = 0;
  // Starts with every bit set, and each match clears the bits it does not share. Flags 0b0110 and
  // then 0b0011 leave 0b0010. Routine starts without a match neither count nor clear anything.
  GfaSignatureVariants common = kGfaAllVariants;
  for (const std::uint32_t a : routine_starts) {
    if (a < text_start) continue;
    const std::uint32_t off = a - text_start;
    // An offset equal to the size still passes, so flags_at has to accept an empty span.
    if (off > text_size) continue;
    // A file cut short holds less TEXT than its header says.
    const std::size_t at = std::min<std::size_t>(off, relocated_text.size());
    const auto flags = flags_at(relocated_text.subspan(at));
    if (!flags) continue;
    ++matches;
    common = static_cast<GfaSignatureVariants>(common & *flags);
  }
  // No common library, or one that fits every library, names no run-time.
  return matches >= 3 && common != 0 && common != kGfaAllVariants;
}

std::span<const std::uint8_t> RelocatedText::get() {
  if (!loaded_.empty()) return loaded_;
  // The copy is made at the first call without a loaded text and kept, so later calls return the
  // same bytes. The span points into this object and must not outlive it.
  if (!text_) text_ = relocate_text(bytes_, program_);
  return *text_;
}

TargetSettings target_settings(const DisOptions& o) {
  return TargetSettings{.annotate_gfa = o.annotate_gfa,
                        .annotate_stos = o.annotate_stos,
                        .annotate_stdlib = o.annotate_stdlib,
                        .annotate_vdi = o.annotate_vdi,
                        .annotate_aes = o.annotate_aes,
                        .annotate_basepage = o.annotate_basepage,
                        .smart_labels = o.smart_labels,
                        .disasm_dsp = o.disasm_dsp,
                        .cpu = o.cpu,
                        .fpu = o.fpu};
}

std::optional<SmartLabelViews> collect_pointer_targets(const PointerTargetInputs& in,
                                                       const NamingServices& services,
                                                       RelocatedText& relocated_text, TargetsState& t) {
  const TosProgram& program = in.program;
  const TargetSettings& o = in.settings;
  const DiscoveryViews& d = in.discovery;
  t.bounds = section_bounds_of(program);
  const SectionBounds& b = t.bounds;

  t.reloc_targets = collect_reloc_targets(in.bytes, program);
  t.sorted_reloc_targets = sorted_members(t.reloc_targets);

  t.stos_compiled = services.detect_stos_compiled_program(in.bytes).identity == "compiled";
  t.stos_image = services.stos_header_comment(in.bytes);
  // A note of strength zero counts as no STOS image. Left in place, it would suppress the
  // GFA-BASIC vote below.
  if (t.stos_image && t.stos_image->strength == 0) t.stos_image.reset();

  t.gfa_runtime = false;
  // relocated_text.get() is reached only inside this branch, so no copy is made here when the vote
  // is skipped.
  if (o.annotate_gfa && !t.stos_image) {
    t.gfa_runtime = gfa_runtime_vote(relocated_text.get(), b.text_start, b.text_size,
                                     d.routine_starts, services.gfa_pattern_flags_at);
  }

  // With all three options off no views are built, and label_targets is left as it was.
  if (!o.annotate_gfa && !o.smart_labels && !o.annotate_stdlib) {
    t.gfa_runtime = false;
    return std::nullopt;
  }

  SmartLabelViews v;
  v.relocated_text_data = relocate_text_data(in.bytes, program);
  for (const ProgramSymbol& s : program.symbols) {
    // A symbol with a reserved name adds neither its address nor its name.
    if (is_reserved_label_name(s.name)) continue;
    v.symbol_addrs.insert(s.value);
    v.symbol_names.insert(s.name);
  }
  auto& lt = t.label_targets;
  // Starting from an empty set drops members from an earlier run before the window is laid over
  // the image.
  lt = AddressSet();
  set_image_window(lt, b.text_start, b.data_end);
  lt.insert(d.auto_labels.begin(), d.auto_labels.end());
  lt.insert(t.reloc_targets.begin(), t.reloc_targets.end());
  lt.insert(d.walked_pointer_targets.begin(), d.walked_pointer_targets.end());
  lt.insert(d.island_hint_starts.begin(), d.island_hint_starts.end());
  lt.insert(d.code_ref_targets.begin(), d.code_ref_targets.end());
  lt.insert(v.symbol_addrs.begin(), v.symbol_addrs.end());
  // The end bounds lie one past the last byte of their section and are entered too, so a pointer
  // to an end counts as labelled.
  lt.insert({b.text_start, b.text_end, b.data_start, b.data_end, b.bss_start, b.bss_end});
  v.seeds = seed_set_of(d, b, t.reloc_targets);
  return v;
}

// Narrower than label_targets: the code reference targets, the symbols and the section bounds are
// left out here.
AddressSet seed_set_of(const DiscoveryViews& d, const SectionBounds& b, const AddressSet& reloc_targets) {
  AddressSet seeds;
  set_image_window(seeds, b.text_start, b.data_end);
  seeds.insert(reloc_targets.begin(), reloc_targets.end());
  seeds.insert(d.walked_pointer_targets.begin(), d.walked_pointer_targets.end());
  seeds.insert(d.island_hint_starts.begin(), d.island_hint_starts.end());
  seeds.insert(d.auto_labels.begin(), d.auto_labels.end());
  return seeds;
}

}  // namespace zuviz
