/*
 * Turns half-open data extents into sorted, disjoint closed ranges, and gathers name maps and code
 * starts into one record for later passes. Both range builders collect raw ranges from address
 * maps and pass them through the same merge, which gives the result its order. The name tables are
 * then drawn from that record, so it has to be filled first. Separately, the annotation options
 * are packed into a single word and unpacked again byte by byte.
 */
#include "pipeline/walk_preparation.hpp"

#include <algorithm>
#include <limits>

#include "labels/label_selection.hpp"
#include "render/text_walk.hpp"

namespace zuviz {

namespace {

constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();

// Stays at the top address instead of wrapping to 0, which would make the comparisons below give
// wrong answers there.
std::uint32_t plus_one(std::uint32_t a) { return a == kTop ? kTop : a + 1; }

void add_interior(std::vector<ClosedRange>& out, const std::map<std::uint32_t, std::uint32_t>& runs) {
  for (const auto& [s, e] : runs) {
    // A run needs two bytes to have an interior: 100 to 101 adds nothing, 100 to 102 adds {101,
    // 101}.
    if (plus_one(s) < e) out.push_back({s + 1, e - 1});
  }
}

std::uint8_t switch_byte(bool on) { return on ? 1 : 0; }

std::uint8_t byte_at(std::uint64_t word, unsigned shift) {
  return static_cast<std::uint8_t>((word >> shift) & 0xFF);
}

}  // namespace

void merge_closed_ranges(std::vector<ClosedRange>& ranges) {
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const ClosedRange& x, const ClosedRange& y) { return x.first < y.first; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    // Touching counts as overlap: {10, 19} and {20, 25} become {10, 25}, while a range starting at
    // 21 stays apart.
    if (kept > 0 && ranges[i].first <= plus_one(ranges[kept - 1].last)) {
      // A later range can end earlier, as {12, 15} does after {10, 30}, so the larger end is kept.
      ranges[kept - 1].last = std::max(ranges[kept - 1].last, ranges[i].last);
    } else {
      ranges[kept++] = ranges[i];
    }
  }
  ranges.resize(kept);
}

std::vector<ClosedRange> interior_ranges_of(const std::map<std::uint32_t, std::uint32_t>& blob_regions,
                                            const std::map<std::uint32_t, std::uint32_t>& walked_runs) {
  std::vector<ClosedRange> out;
  add_interior(out, blob_regions);
  add_interior(out, walked_runs);
  merge_closed_ranges(out);
  return out;
}

std::vector<ClosedRange> run_ranges_at_data_labels_of(
    const AddressSet& blob_starts, const std::map<std::uint32_t, std::uint32_t>& walked_runs) {
  std::vector<ClosedRange> out;
  // The walked runs are fewer than the blob starts: look each run up.
  for (const auto& [b, e] : walked_runs) {
    // The start stays in, so adjacent runs 100 to 110 and 110 to 120 merge into {100, 119} if both
    // starts qualify.
    if (b < e && blob_starts.contains(b)) out.push_back({b, e - 1});
  }
  merge_closed_ranges(out);
  return out;
}

std::uint64_t os_call_option_word(const DisOptions& options) {
  // Each byte is widened before its shift, since the machine byte lies above bit 31.
  return std::uint64_t{switch_byte(options.annotate_traps)} |
         std::uint64_t{switch_byte(options.annotate_hw)} << 8 |
         std::uint64_t{switch_byte(options.annotate_vdi)} << 16 |
         std::uint64_t{switch_byte(options.annotate_aes)} << 24 |
         std::uint64_t{static_cast<std::uint8_t>(options.machine)} << 32;
}

vq::annotate::AnnotationSwitches switches_of_option_word(std::uint64_t word) {
  vq::annotate::AnnotationSwitches s;
  s.traps = byte_at(word, 0);
  s.hw = byte_at(word, 8);
  s.vdi = byte_at(word, 16);
  s.aes = byte_at(word, 24);
  s.machine = byte_at(word, 32);
  return s;
}

WalkPreparation prepare_walk_data(const WalkDataInputs& in) {
  WalkPreparation w;
  w.interior_ranges = interior_ranges_of(in.blob_regions, in.walked_runs);
  w.run_ranges_at_data_labels = run_ranges_at_data_labels_of(in.blob_starts, in.walked_runs);
  w.symbol_name_map = collect_named_addresses(in.label_symbols, true);
  w.named_symbol_map = collect_named_addresses(in.labelling_symbols, true);
  // This assignment replaces the whole set, so it must come before the additions.
  w.os_code_starts = in.code_targets;
  if (in.gfa_program) {
    for (const std::uint32_t a : in.gfa_dispatch_code_starts) w.os_code_starts.add(a);
    for (const std::uint32_t a : in.gfa_after_jmp_starts) w.os_code_starts.add(a);
  }
  return w;
}

LabelTables walk_name_tables(const WalkPreparation& prep, const AddressNameMap& named_labels) {
  return LabelTables{prep.symbol_name_map, named_labels, prep.named_symbol_map};
}

}  // namespace zuviz
