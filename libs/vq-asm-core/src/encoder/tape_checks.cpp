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

// The alignment and pad items of one stretch of the tape in tape order. A
// change of c bytes re-pads an alignment of 2^k only when 2^k does not
// divide c, and after it the change is a multiple of 2^k: each item a walk
// touches raises the lowest set bit of the change, so a walk touches a few
// dozen items at most, however many EVENs lie in between. It finds them by
// next-greater links over the items' steps (a pad item, or an alignment
// that is no power of two, is always touched).
class AlignWalk {
 public:
  void push(const TapeItem& item, std::uint32_t index) {
    items_.push_back(index);
    runs_.push_back(item.marker);
    const bool power = item.align != 0 && (item.align & (item.align - 1)) == 0;
    step_.push_back(item.pad_target == 0 && power ? item.align : kAlways);
  }
  void build() {
    greater_.assign(items_.size(), static_cast<std::uint32_t>(items_.size()));
    std::vector<std::uint32_t> stack;
    for (std::size_t k = items_.size(); k-- > 0;) {
      while (!stack.empty() && step_[stack.back()] <= step_[k]) stack.pop_back();
      if (!stack.empty()) greater_[k] = stack.back();
      stack.push_back(static_cast<std::uint32_t>(k));
    }
  }
  std::size_t size() const { return items_.size(); }
  std::uint32_t item(std::size_t k) const { return items_[k]; }
  // The first entry behind tape index `index`, and the first at or behind it.
  std::size_t after(std::uint32_t index) const {
    return static_cast<std::size_t>(std::upper_bound(items_.begin(), items_.end(), index) - items_.begin());
  }
  std::size_t from(std::uint32_t index) const {
    return static_cast<std::size_t>(std::lower_bound(items_.begin(), items_.end(), index) - items_.begin());
  }
  // The first entry of a run later than `run`.
  std::size_t past_run(std::uint32_t run) const {
    return static_cast<std::size_t>(std::upper_bound(runs_.begin(), runs_.end(), run) - runs_.begin());
  }
  // The next entry from `k` on that a change of `change` bytes touches.
  std::size_t next(std::size_t k, std::int64_t change) const {
    const auto magnitude = static_cast<std::uint64_t>(change < 0 ? -change : change);
    const std::uint64_t low = magnitude & (~magnitude + 1);  // every step up to it divides the change
    while (k < items_.size() && step_[k] <= low) k = greater_[k];
    return k;
  }

 private:
  static constexpr std::uint32_t kAlways = 0xFFFFFFFF;
  std::vector<std::uint32_t> items_;
  std::vector<std::uint32_t> runs_;
  std::vector<std::uint32_t> step_;
  std::vector<std::uint32_t> greater_;  // the next entry with a larger step
};

struct AlignIndex {
  std::vector<AlignWalk> per_run;  // every alignment item of a run
  std::vector<AlignWalk> per_key;  // those of a section's runs that are not absolute
};

AlignIndex index_alignments(const LayoutTape& tape) {
  AlignIndex x;
  x.per_run.resize(tape.markers.size());
  x.per_key.resize(kKeys);
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    if (item.pad_target == 0 && item.align == 0) continue;
    x.per_run[item.marker].push(item, static_cast<std::uint32_t>(i));
    if (tape.markers[item.marker].absolute == 0) x.per_key[dest_key(item.dest)].push(item, static_cast<std::uint32_t>(i));
  }
  for (AlignWalk& w : x.per_run) w.build();
  for (AlignWalk& w : x.per_key) w.build();
  return x;
}

// The change of a forward displacement when its item shrinks by `s`: the
// alignments between it and the target pad again at their lowered
// addresses, a pad item takes the whole change.
std::int64_t lowered_change(const LayoutTape& tape, std::span<const std::int32_t> sizes, const Laid& laid,
                            const AlignIndex& aligns, std::size_t item, std::uint32_t target_run,
                            std::int32_t target_item, std::int64_t s) {
  const std::uint32_t run = tape.items[item].marker;
  const std::uint8_t key = dest_key(tape.items[item].dest);
  if (target_run < run) return 0;
  if (target_run != run) {
    if (tape.markers[target_run].absolute != 0 || dest_key(tape.markers[target_run].dest) != key) return 0;
  }
  std::int64_t change = -s;
  // Walks entries [k, end) of one list; false once a pad item took the change.
  const auto walk = [&](const AlignWalk& w, std::size_t k, std::size_t end) {
    for (k = w.next(k, change); k < end && change != 0; k = w.next(k + 1, change)) {
      const std::uint32_t x = w.item(k);
      if (tape.items[x].pad_target != 0) {
        change = 0;
        return false;
      }
      const std::int64_t lowered = laid.starts[tape.items[x].marker] + laid.offset[x] + change;
      change += alignment_padding(tape.items[x], static_cast<std::uint32_t>(lowered)) - sizes[x];
    }
    return true;
  };
  const auto bound = [&](const AlignWalk& w) {
    return target_item >= 0 ? w.from(static_cast<std::uint32_t>(target_item)) : w.size();
  };
  const AlignWalk& own = aligns.per_run[run];
  const auto self = static_cast<std::uint32_t>(item);
  if (target_run == run) {
    walk(own, own.after(self), bound(own));
    return change;
  }
  if (!walk(own, own.after(self), own.size())) return 0;
  const AlignWalk& later = aligns.per_key[key];
  const std::size_t end = target_item >= 0 ? later.from(static_cast<std::uint32_t>(target_item)) : later.past_run(target_run);
  walk(later, later.past_run(run), end);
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
  const AlignIndex aligns = index_alignments(tape);
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    const Fixup& f = item.fixup;
    if (f.target_kind == -1 || f.relax_rule == nullptr) continue;
    if (f.target_kind != 1 && !is_absolute_distance(f)) continue;
    std::int64_t target = 0;
    if (f.target_kind == 0) {
      // As relaxation measures it: addresses wrap at 32 bits.
      target = static_cast<std::int32_t>(f.target_value + f.addend);
    } else {
      if (f.target_marker >= tape.markers.size()) assembler_internal_stop("layout tape: a target names no marker");
      if (f.target_item < 0) {
        target = laid.starts[f.target_marker] + laid.run_size[f.target_marker];
      } else {
        const auto t = static_cast<std::size_t>(f.target_item);
        if (t >= tape.items.size()) assembler_internal_stop("layout tape: a target names no item");
        target = laid.starts[f.target_marker] + laid.offset[t];
      }
      target += static_cast<std::int32_t>(f.addend);
    }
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
        target < here ? d : d + lowered_change(tape, sizes, laid, aligns, i, f.target_marker, f.target_item, shrink);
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
