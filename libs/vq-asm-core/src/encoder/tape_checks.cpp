#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/tape_checks.hpp"

namespace vq::assembler {

namespace {

constexpr std::size_t kKeys = 3 + kMaxNamedSections;

struct Laid {
  std::vector<std::int64_t> offset;  // within its run
  std::vector<std::int64_t> run_size;
  std::vector<std::int32_t> starts;
};

// The change of a forward displacement when its item shrinks by `s`: the
// alignments between it and the target pad again at their lowered
// addresses, a pad item takes the whole change.
std::int64_t lowered_change(const LayoutTape& tape, std::span<const std::int32_t> sizes, const Laid& laid,
                            std::size_t item, std::uint32_t target_run, std::int32_t target_item, std::int64_t s) {
  const std::uint32_t run = tape.items[item].marker;
  const std::uint8_t key = dest_key(tape.items[item].dest);
  if (target_run < run) return 0;
  if (target_run != run) {
    if (tape.markers[target_run].absolute != 0 || dest_key(tape.markers[target_run].dest) != key) return 0;
  }
  std::int64_t change = -s;
  for (std::size_t i = item + 1; i < tape.items.size() && change != 0; ++i) {
    const TapeItem& x = tape.items[i];
    const std::uint32_t r = x.marker;
    if (r < run || r > target_run || dest_key(x.dest) != key) continue;
    if (r == target_run && target_item >= 0 && i >= static_cast<std::size_t>(target_item)) break;
    if (r != run && r != target_run && tape.markers[r].absolute != 0) continue;
    if (x.pad_target != 0) return 0;
    if (x.align == 0) continue;
    const std::int64_t lowered = laid.starts[r] + laid.offset[i] + (r == run || tape.markers[r].absolute == 0 ? change : 0);
    change += alignment_padding(x, static_cast<std::uint32_t>(lowered)) - sizes[i];
  }
  return change;
}

}  // namespace

std::optional<std::string> check_tape_label(const LayoutTape& tape, const TapeLabel& label,
                                            std::span<const std::uint64_t> run_sums) {
  if (label.marker >= tape.markers.size() || label.marker >= run_sums.size()) {
    assembler_internal_stop("layout tape: a label names a marker that does not exist");
  }
  const auto position = static_cast<std::uint32_t>(tape.markers[label.marker].start + run_sums[label.marker]);
  const auto recorded = static_cast<std::uint32_t>(label.value);
  if (position == recorded) return std::nullopt;
  return fmt::format("label '{}' resolves to {:#x} on the tape but the symbol table holds {:#x}",
                     tape_name(tape, label.name_start, label.name_length), position, recorded);
}

std::optional<std::string> check_tape_against_sections(const LayoutTape& tape, const Assembler& a) {
  std::array<std::uint64_t, kKeys> sums{};
  for (const TapeItem& item : tape.items) {
    if (item.dest.kind == 3 && item.dest.extra >= a.named_sections.size()) continue;
    sums[dest_key(item.dest)] += item.size;
  }
  const std::array<std::pair<std::string_view, const AsmSection*>, 3> fixed{
      {{"text", &a.text}, {"data", &a.data}, {"bss", &a.bss}}};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::uint32_t bytes = section_size(*fixed[k].second);
    if (bytes != sums[k]) return fmt::format("{} section holds {} bytes but its items sum to {}", fixed[k].first, bytes, sums[k]);
  }
  for (std::size_t n = 0; n < a.named_sections.size() && n < kMaxNamedSections; ++n) {
    const std::uint32_t bytes = section_size(a.named_sections[n].section);
    if (bytes != sums[n + 3]) {
      return fmt::format("extra section '{}' holds {} bytes but its items sum to {}", a.named_sections[n].name, bytes,
                         sums[n + 3]);
    }
  }
  const std::span<const TapeLabel> labels = tape_pass_labels(tape);
  std::vector<std::size_t> order(labels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return labels[x].item_count < labels[y].item_count; });
  std::vector<std::uint64_t> run_sums(tape.markers.size(), 0);
  std::size_t next = 0;
  for (std::size_t i = 0; i <= tape.items.size(); ++i) {
    while (next < order.size() && labels[order[next]].item_count <= i) {
      if (auto m = check_tape_label(tape, labels[order[next]], run_sums)) return m;
      ++next;
    }
    if (i == tape.items.size()) break;
    const TapeItem& item = tape.items[i];
    if (item.marker >= run_sums.size()) assembler_internal_stop("layout tape: an item names a marker that does not exist");
    run_sums[item.marker] += item.size;
  }
  return std::nullopt;
}

std::optional<AuditFinding> audit_relaxed_layout(const LayoutTape& tape, std::span<const std::uint32_t> choices,
                                                 std::span<const std::int32_t> sizes) {
  if (sizes.size() < tape.items.size()) assembler_internal_stop("layout tape: fewer sizes than items");
  Laid laid;
  laid.offset.assign(tape.items.size(), 0);
  laid.run_size.assign(tape.markers.size(), 0);
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const std::uint32_t r = tape.items[i].marker;
    if (r >= tape.markers.size()) assembler_internal_stop("layout tape: an item names a marker that does not exist");
    laid.offset[i] = laid.run_size[r];
    laid.run_size[r] += sizes[i];
  }
  std::vector<std::uint32_t> as_sizes(sizes.begin(), sizes.end());
  laid.starts = segment_starts(tape, as_sizes);
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    const Fixup& f = item.fixup;
    if (f.target_kind == -1 || f.relax_rule == nullptr) continue;
    if (f.target_kind != 1 && !is_absolute_distance(f)) continue;
    std::int64_t target = 0;
    if (f.target_kind == 0) {
      target = f.target_value;
    } else {
      if (f.target_marker >= tape.markers.size()) assembler_internal_stop("layout tape: a target names no marker");
      if (f.target_item < 0) {
        target = laid.starts[f.target_marker] + laid.run_size[f.target_marker];
      } else {
        const auto t = static_cast<std::size_t>(f.target_item);
        if (t >= tape.items.size()) assembler_internal_stop("layout tape: a target names no item");
        target = laid.starts[f.target_marker] + laid.offset[t];
      }
    }
    target += static_cast<std::int32_t>(f.addend);
    const std::int64_t here = laid.starts[item.marker] + laid.offset[i];
    const std::int64_t d = target - here - f.pc_bias;
    const RelaxRule& rule = *f.relax_rule;
    std::optional<RelaxRange> widest;
    for (const RelaxForm& form : rule.forms) {
      if (form.range) widest = form.range;
    }
    if (widest && (d < widest->minimum || d > widest->maximum)) continue;
    const std::uint32_t s = i < choices.size() ? choices[i] : 0;
    const bool zero_ok = f.zero_disp_ok != 0;
    if (!rung_accepts(rule, s, d, zero_ok)) {
      return AuditFinding{fmt::format("item {} ({}, floor {}, ceil {}) is at rung {} which does not accept its "
                                      "displacement {} (emitted {} bytes at {:#x})",
                                      i, rule.name, f.floor, f.ceil, s, d, item.size, item.offset),
                          f.start, f.end};
    }
    if (f.target_kind != 1 || s <= f.floor) continue;
    const std::int64_t shrink = std::int64_t{form_size_at(rule, s)} - form_size_at(rule, s - 1);
    const std::int64_t lowered =
        target < here ? d : d + lowered_change(tape, sizes, laid, i, f.target_marker, f.target_item, shrink);
    if (rung_accepts(rule, s - 1, lowered, zero_ok)) {
      return AuditFinding{fmt::format("item {} ({}, floor {}, ceil {}) is at rung {} but rung {} accepts its "
                                      "displacement {} at the lowered layout — the layout is not locally minimal "
                                      "(emitted {} bytes at {:#x})",
                                      i, rule.name, f.floor, f.ceil, s, s - 1, lowered, item.size, item.offset),
                          f.start, f.end};
    }
  }
  return std::nullopt;
}

}  // namespace vq::assembler
