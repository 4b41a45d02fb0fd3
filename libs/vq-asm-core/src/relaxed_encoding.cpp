/*
 * Reads back what was emitted for each relaxed item of the text and data sections and compares it
 * with the range of the form that was chosen for it. One walk over the tape rebuilds the item
 * offsets from the layout sizes. The first displacement out of range is reported and ends the walk
 * with false.
 */
#include <fmt/format.h>

#include <array>

#include "vq/assembler/encoder.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/tape_checks.hpp"

namespace vq::assembler {

bool verify_relaxed_encoding(const Assembler& a, DiagnosticSink& sink, std::span<const std::uint32_t> choices) {
  const LayoutTape& tape = a.tape;
  const std::vector<std::int32_t> sizes = layout_tape(tape, choices);
  const SectionImage text = section_image_bytes(a.text);
  const SectionImage data = section_image_bytes(a.data);
  // Text, data, and one offset shared by every other section.
  std::array<std::uint64_t, 3> running{};
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    const std::size_t slot = item.dest.kind < 2 ? item.dest.kind : 2;
    const std::uint64_t offset = running[slot];
    const auto size = static_cast<std::uint32_t>(sizes[i]);
    // Advances before any of the skips below, so an unchecked item still moves the later ones:
    // text sizes 2 and 4 put the third text item at offset 6.
    running[slot] += size;
    // Several sections share this offset, so it is no real position in any of them.
    if (slot == 2) continue;
    const Fixup& f = item.fixup;
    if (f.target_kind == -1 || f.relax_rule == nullptr || size == 0) continue;
    const std::span<const std::uint8_t> image = slot == 0 ? text.bytes : data.bytes;
    if (offset + size > image.size()) continue;
    // An item beyond the end of the choices counts as rung 0.
    const std::uint32_t rung = i < choices.size() ? choices[i] : 0;
    const RelaxRule& rule = *f.relax_rule;
    const auto value = read_emitted_displacement(rule, rung, image.subspan(static_cast<std::size_t>(offset), size));
    if (!value || rung >= rule.forms.size()) continue;
    const auto& range = rule.forms[rung].range;
    if (!range || (*value >= range->minimum && *value <= range->maximum)) continue;
    push_diagnostic(sink, diag_error_owned(DiagnosticCategory::None, a.source_name, item.stmt_start, item.stmt_end,
                                           fmt::format(fmt::runtime(kRelaxedEncodingMessage), *value, rung,
                                                       rule.name,
                                                       fmt::format("Some(({}, {}))", range->minimum, range->maximum))));
    return false;
  }
  return true;
}

}  // namespace vq::assembler
