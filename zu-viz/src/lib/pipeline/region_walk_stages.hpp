// The stages of `build_listing` from the string-start labels to the record
// of the region walks: which label boundaries begin text, the preparation of
// the walks and the test whether the previous run's record stands in for
// them, the walk from the unreachable starts, the walk of string clusters,
// and the record this run leaves for the next.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/dis_options.hpp"
#include "pipeline/pipeline_state.hpp"

namespace zuviz {

// The label boundaries that begin text, from what the steps before the
// walks left: the boundaries, the relocated TEXT and the memo of probable
// instruction starts (none without one).
struct StringStartInputs {
  std::span<const std::uint32_t> label_boundaries;
  CodeImage image;
  std::uint32_t text_end = 0;
  InsnStartMemo* insn_memo = nullptr;
};
AddressSet string_start_stage(const StringStartInputs& in);

// What both roads need: the snapshot of the blob starts, also as an
// ascending list, the lowest referrer of every referenced address and the
// targets of the calls inside the TEXT.
struct RegionWalkPreparationInputs {
  const AddressSet& blob_starts;
  const CodeRefPairs& code_ref_srcs;
  std::span<const ReferencePair> call_sites;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
};
struct RegionWalkPreparation {
  AddressSet blob_starts_snapshot;
  std::vector<std::uint32_t> blob_start_list;
  std::unordered_map<std::uint32_t, std::uint32_t> lowest_ref_source;
  AddressSet call_targets;
};
RegionWalkPreparation prepare_region_walks(const RegionWalkPreparationInputs& in);

// The cached road: the walks' results as the previous run's record holds
// them; this run hands on that same record.
struct CachedRegionWalks {
  AddressExtents blob_regions;
  AddressExtents walked_runs;
};
CachedRegionWalks cached_region_walks(const RegionWalkCache& record);

// What the region walks read of the options.
struct RegionWalkSettings {
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
};
RegionWalkSettings region_walk_settings(const DisOptions& options);

// What both fresh walks read besides the blob regions and runs they grow:
// the relocated TEXT and its memo of instruction starts, the label
// boundaries, what the preparation made, the string-start labels, the
// PC-relative data references, the blob candidates and the code targets.
struct FreshWalkInputs {
  std::shared_ptr<const LoadedText> image;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  InsnStartMemo* insn_memo = nullptr;
  std::span<const std::uint32_t> label_boundaries;
  const AddressSet& blob_starts_snapshot;
  std::span<const std::uint32_t> blob_start_list;
  const std::unordered_map<std::uint32_t, std::uint32_t>& lowest_ref_source;
  const AddressSet& call_targets;
  const AddressSet& string_start_labels;
  const AddressSet& pc_data_refs;
  const AddressSet& blob_candidates;
  const AddressSet& code_targets;
  RegionWalkSettings settings;
};

// The walk from the unreachable starts of the blob regions, and the runs
// of the programs embedded in the TEXT: the walked runs, the regions as
// they were before (for the record) and the memo of the code-span test,
// which the string-cluster walk reads after it.
struct DataRunWalk {
  AddressExtents walked_runs;
  ExtentPairs regions_before;
  std::shared_ptr<SpanMemo> span_memo;
};
DataRunWalk data_run_walk(const FreshWalkInputs& in, const AddressExtents& blob_regions,
                          const std::unordered_map<std::uint32_t, EmbeddedPrgHeader>& embedded_programs);

// The profile line of what the walks read, its line end included.
std::string region_walk_inputs_line(const RegionWalkCacheInputs& in);

// The walk of string clusters near the blob starts, over the memo of the
// data-run walk: the blob regions and the walked runs it is handed, grown.
struct StringClusterWalk {
  AddressExtents blob_regions;
  AddressExtents walked_runs;
};
StringClusterWalk string_cluster_walk(const FreshWalkInputs& in, SpanMemo* span_memo,
                                      AddressExtents blob_regions, AddressExtents walked_runs);

}  // namespace zuviz
