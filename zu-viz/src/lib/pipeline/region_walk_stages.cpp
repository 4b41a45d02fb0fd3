/*
 * Assembles what the region walks read and runs them over the TEXT in a fixed order. The blob
 * starts are frozen and the call targets filtered first, since both walks read these products
 * through references and spans. The data-run walk then fills a span memo and a first set of walked
 * runs, and the string-cluster walk takes both over and extends the runs together with the blob
 * regions. When a stored record is used instead, its extents are converted to the same pair of
 * results.
 */
#include "pipeline/region_walk_stages.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "classify/boundary_scans.hpp"
#include "classify/code_likelihood.hpp"
#include "labels/label_selection.hpp"
#include "classify/region_walks.hpp"

namespace zuviz {

namespace {

// Dereferences `in.image`, so the pointer must be set before either walk starts.
CodeImage image_view(const FreshWalkInputs& in) { return CodeImage{in.text_start, *in.image}; }

// The context of every data run of both walks; each walk sets the region
// end (`end`) per group or cluster.
DataRunContext data_run_context(const FreshWalkInputs& in, SpanMemo* span_memo) {
  const CodeImage image = image_view(in);
  const CodeSpanView span_view{image.base, image.bytes, in.insn_memo, in.settings.cpu, in.settings.fpu};
  DataRunContext ctx;
  ctx.bytes = image.bytes;
  ctx.base = image.base;
  ctx.boundaries = in.label_boundaries;
  ctx.marks = in.blob_start_list;
  const CodeSpanView shared_view = with_filler_runs(span_view);
  // The test and the search share one view with filler runs, so both judge a span by the same
  // rules.
  ctx.span_test = region_is_likely_code_at(shared_view);
  ctx.span_search = first_likely_code_end_at(shared_view);
  // The context keeps plain pointers into the inputs from here on, so it must not outlive the
  // sets, the map and the memo they name.
  ctx.skip_a = &in.string_start_labels;
  ctx.skip_b = &in.pc_data_refs;
  ctx.skip_c = &in.blob_starts_snapshot;
  ctx.ref_from = &in.lowest_ref_source;
  ctx.memo = span_memo;
  ctx.insn_starts = in.insn_memo;
  ctx.code_starts = &in.call_targets;
  ctx.end = in.text_end;
  ctx.limit = in.text_end;
  ctx.cpu = in.settings.cpu;
  ctx.fpu = in.settings.fpu;
  return ctx;
}

}  // namespace

AddressSet string_start_stage(const StringStartInputs& in) {
  return string_start_labels(
      in.label_boundaries, in.image, in.image.base, in.text_end,
      in.insn_memo != nullptr ? shared_probable_starts(*in.insn_memo, in.image.base, in.image.bytes) : nullptr);
}

RegionWalkPreparation prepare_region_walks(const RegionWalkPreparationInputs& in) {
  RegionWalkPreparation made;
  made.blob_starts_snapshot = in.blob_starts;
  // Copied from the snapshot, not from the input, so that the set and the list hold the same
  // starts even if the caller's set changes later.
  made.blob_start_list.assign(made.blob_starts_snapshot.begin(), made.blob_starts_snapshot.end());
  made.lowest_ref_source = lowest_ref_sources(in.code_ref_srcs);
  // The guard keeps the unsigned subtraction from wrapping on an empty or inverted TEXT; no target
  // passes the range test below in that case.
  if (in.text_end > in.text_start) made.call_targets.set_window(in.text_start, in.text_end - in.text_start);
  for (const auto& [site, target] : in.call_sites) {
    // The end is exclusive: with a TEXT from $10000 to $12000, a call to $11FFE is kept and one to
    // $12000 is dropped.
    if (target >= in.text_start && target < in.text_end) made.call_targets.add(target);
  }
  return made;
}

CachedRegionWalks cached_region_walks(const RegionWalkCache& record) {
  return CachedRegionWalks{extents_of(record.regions_after), extents_of(record.walked_runs)};
}

RegionWalkSettings region_walk_settings(const DisOptions& options) {
  return RegionWalkSettings{.cpu = options.cpu, .fpu = options.fpu};
}

DataRunWalk data_run_walk(const FreshWalkInputs& in, const AddressExtents& blob_regions,
                          const std::unordered_map<std::uint32_t, EmbeddedPrgHeader>& embedded_programs) {
  DataRunWalk made;
  // Every run the walks ask about starts in the TEXT.
  const std::uint32_t text_size = in.text_end > in.text_start ? in.text_end - in.text_start : 0;
  // Shared ownership lets the memo outlive this call, as the string-cluster walk needs it
  // afterwards, while the context borrows only the raw pointer.
  made.span_memo = std::make_shared<SpanMemo>(kSharedSpanMemoShards, in.text_start, text_size);
  made.regions_before = extent_pairs(blob_regions);
  walk_region_groups(blob_regions, in.blob_start_list, in.blob_candidates,
                     data_run_context(in, made.span_memo.get()), made.walked_runs);
  const DecodingView view{*in.image, in.text_start, in.settings.cpu, in.settings.fpu, false, in.insn_memo};
  // These runs join those of the region groups in the same `walked_runs`.
  walk_embedded_programs(embedded_programs, in.label_boundaries, view, made.walked_runs);
  return made;
}

std::string region_walk_inputs_line(const RegionWalkCacheInputs& in) {
  return fmt::format(
      "zu-viz profile: region_walk_unreachable inputs: {} regions, {} blob_starts, {} labels, {} "
      "code_ref_srcs\n",
      in.regions.size(), in.blob_starts.size(), in.label_list.size(), in.ref_pairs.size());
}

StringClusterWalk string_cluster_walk(const FreshWalkInputs& in, SpanMemo* span_memo,
                                      AddressExtents blob_regions, AddressExtents walked_runs) {
  const CodeImage image = image_view(in);
  NearStringMemo memo(image, in.insn_memo != nullptr
                                 ? shared_probable_starts(*in.insn_memo, image.base, image.bytes)
                                 : nullptr);
  const NearStringTest near{in.string_start_labels, in.text_end, image, image, &memo};
  // The candidates are settled before the walk below changes any region, and they come from the
  // snapshot.
  const auto candidates =
      string_cluster_candidates(in.blob_starts_snapshot, in.blob_candidates, in.code_targets, near);
  // Grows the two by-value parameters in place, so the caller's own extents change only if it
  // moved them in.
  walk_string_clusters(candidates, in.blob_candidates, in.code_targets, data_run_context(in, span_memo),
                       in.text_end, blob_regions, walked_runs);
  return StringClusterWalk{std::move(blob_regions), std::move(walked_runs)};
}

}  // namespace zuviz
