/*
 * Clips the program's image to its TEXT, joins the known data items into ranges kept out of the
 * scan's count, runs the run-time call scan and repacks its result as a finding. No scan result
 * means no finding.
 */
#include "gfa/gfa_detect.hpp"

#include <algorithm>
#include <vector>

#include "gfa/gfa_runtime_calls.hpp"

namespace zuviz {

namespace {

// The data items as sorted ranges, those that overlap or touch made one.
std::vector<GfaAddressRange> gfa_merged_item_ranges(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> extents) {
  std::vector<GfaAddressRange> ranges;
  ranges.reserve(extents.size());
  for (const auto& [start, end] : extents) {
    // An empty or reversed item covers no byte and is dropped.
    if (start < end) ranges.push_back({start, end});
  }
  std::ranges::sort(ranges, {}, &GfaAddressRange::start);
  std::vector<GfaAddressRange> merged;
  for (const GfaAddressRange& r : ranges) {
    // Sorted starts make the last merged range the only one r can meet: 0-4, 4-8 and 10-12 become
    // 0-8 and 10-12.
    if (!merged.empty() && r.start <= merged.back().end) {
      // r may end inside the range it joins, so the larger end wins.
      merged.back().end = std::max(merged.back().end, r.end);
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

}  // namespace

GfaRuntimeFinding gfa_finding_of_scan(const GfaRuntimeScan& scan) {
  GfaRuntimeFinding finding;
  finding.variant = scan.a6_base_setup ? 0 : 1;
  finding.a6_base = scan.a6_base_setup ? scan.a6_base_setup->displacement : 0;
  finding.code_offset = 0;
  finding.signature_matches = scan.pattern_hits;
  finding.evidence_grade = static_cast<std::uint8_t>(scan.evidence);
  finding.library_code = scan.common_variants;
  return finding;
}

std::optional<GfaRuntimeFinding> detect_gfa_program(const GfaDetectionInputs& inputs) {
  std::span<const std::uint8_t> text = inputs.relocated_image;
  // With the end below the start the unsigned difference would wrap, so the image is then left
  // whole.
  if (inputs.text_end >= inputs.text_start) {
    text = text.first(std::min<std::size_t>(text.size(), inputs.text_end - inputs.text_start));
  }
  const std::vector<GfaAddressRange> excluded = gfa_merged_item_ranges(inputs.item_extents);
  const GfaScanSettings settings{.cpu_model = inputs.cpu,
                                 .fpu = inputs.fpu,
                                 .min_decode_bytes = 1,
                                 .excluded_ranges = excluded};
  const auto scan = scan_gfa_runtime_calls(text, inputs.flow_insn_list, inputs.text_start, text, settings);
  if (!scan) return std::nullopt;
  return gfa_finding_of_scan(*scan);
}

}  // namespace zuviz
