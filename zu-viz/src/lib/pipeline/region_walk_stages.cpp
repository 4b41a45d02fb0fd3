#include "pipeline/region_walk_stages.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "classify/boundary_scans.hpp"
#include "classify/code_likelihood.hpp"
#include "labels/label_selection.hpp"
#include "classify/region_walks.hpp"

namespace zuviz {

namespace {

CodeImage image_view(const PipelineState& st) {
  return CodeImage{st.setup.text_start, *st.shared.cache.relocated_image};
}

// The context of every data run of both walks; each walk sets the region
// end (`end`) per group or cluster.
DataRunContext data_run_context(const PipelineState& st) {
  const RegionWalkState& rw = st.region_walk;
  const CodeImage image = image_view(st);
  const CodeSpanView span_view{image.base, image.bytes, st.shared.cache.insn_start_memo.get(),
                               st.options.cpu, st.options.fpu};
  DataRunContext ctx;
  ctx.bytes = image.bytes;
  ctx.base = image.base;
  ctx.boundaries = st.blobs.label_boundaries;
  ctx.marks = rw.blob_start_list;
  const CodeSpanView shared_view = with_filler_runs(span_view);
  ctx.span_test = region_is_likely_code_at(shared_view);
  ctx.span_search = first_likely_code_end_at(shared_view);
  ctx.skip_a = &rw.string_start_labels;
  ctx.skip_b = &st.blobs.pc_data_refs;
  ctx.skip_c = &rw.blob_starts_snapshot;
  ctx.ref_from = &rw.lowest_ref_source;
  ctx.memo = rw.span_memo.get();
  ctx.insn_starts = st.shared.cache.insn_start_memo.get();
  ctx.code_starts = &rw.call_targets;
  ctx.end = st.setup.text_end;
  ctx.limit = st.setup.text_end;
  ctx.cpu = st.options.cpu;
  ctx.fpu = st.options.fpu;
  return ctx;
}

}  // namespace

RegionWalkCacheInputs region_walk_inputs(const PipelineState& st) {
  return RegionWalkCacheInputs{st.shared.cache.relocated_image, st.blobs.blob_regions,
                          st.region_walk.blob_starts_snapshot, st.blobs.label_boundaries,
                          st.blobs.code_ref_srcs};
}

AddressSet string_start_stage(const StringStartInputs& in) {
  return string_start_labels(
      in.label_boundaries, in.image, in.image.base, in.text_end,
      in.insn_memo != nullptr ? shared_probable_starts(*in.insn_memo, in.image.base, in.image.bytes) : nullptr);
}

RegionWalkPreparation prepare_region_walks(const RegionWalkPreparationInputs& in) {
  RegionWalkPreparation made;
  made.blob_starts_snapshot = in.blob_starts;
  made.blob_start_list.assign(made.blob_starts_snapshot.begin(), made.blob_starts_snapshot.end());
  made.lowest_ref_source = lowest_ref_sources(in.code_ref_srcs);
  if (in.text_end > in.text_start) made.call_targets.set_window(in.text_start, in.text_end - in.text_start);
  for (const auto& [site, target] : in.call_sites) {
    if (target >= in.text_start && target < in.text_end) made.call_targets.add(target);
  }
  return made;
}

CachedRegionWalks cached_region_walks(const RegionWalkCache& record) {
  return CachedRegionWalks{extents_of(record.regions_after), extents_of(record.walked_runs)};
}

void run_region_walk_unreachable(PipelineState& st) {
  RegionWalkState& rw = st.region_walk;
  rw.walked = true;
  // Every run the walks ask about starts in the TEXT.
  const std::uint32_t text_size = st.setup.text_end > st.setup.text_start ? st.setup.text_end - st.setup.text_start : 0;
  rw.span_memo = std::make_shared<SpanMemo>(kSharedSpanMemoShards, st.setup.text_start, text_size);
  rw.regions_before = extent_pairs(st.blobs.blob_regions);
  walk_region_groups(st.blobs.blob_regions, rw.blob_start_list, st.blobs.blob_candidates,
                     data_run_context(st), st.blobs.walked_runs);
  const DecodingView view{*st.shared.cache.relocated_image, st.setup.text_start, st.options.cpu,
                          st.options.fpu, false, st.shared.cache.insn_start_memo.get()};
  walk_embedded_programs(st.discovery.record.embedded_programs, st.blobs.label_boundaries, view,
                         st.blobs.walked_runs);
}

std::string region_walk_inputs_line(const RegionWalkCacheInputs& in) {
  return fmt::format(
      "zu-viz profile: region_walk_unreachable inputs: {} regions, {} blob_starts, {} labels, {} "
      "code_ref_srcs\n",
      in.regions.size(), in.blob_starts.size(), in.label_list.size(), in.ref_pairs.size());
}

void run_scored_cluster_region_walk(PipelineState& st) {
  RegionWalkState& rw = st.region_walk;
  const CodeImage image = image_view(st);
  InsnStartMemo* insn_memo = st.shared.cache.insn_start_memo.get();
  NearStringMemo memo(image, insn_memo != nullptr
                                 ? shared_probable_starts(*insn_memo, image.base, image.bytes)
                                 : nullptr);
  const NearStringTest near{rw.string_start_labels, st.setup.text_end, image, image, &memo};
  const auto candidates = string_cluster_candidates(
      rw.blob_starts_snapshot, st.blobs.blob_candidates, st.blobs.code_targets, near);
  walk_string_clusters(candidates, st.blobs.blob_candidates, st.blobs.code_targets,
                       data_run_context(st), st.setup.text_end, st.blobs.blob_regions,
                       st.blobs.walked_runs);
  rw.walked_image = st.shared.cache.relocated_image;
  // The two walks were the memo's only readers; it is among the biggest
  // things a run holds, and the settlement after them needs the room.
  rw.span_memo.reset();
  // The memo grew on the data-run workers, each in a heap arena of its own
  // that keeps its free pages: handed back, they are not counted again on
  // top of what the main thread allocates next.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void record_region_walks(PipelineState& st) {
  RegionWalkState& rw = st.region_walk;
  if (!rw.walked) return;
  RegionWalkCacheInputs in = region_walk_inputs(st);
  in.image = rw.walked_image;
  st.shared.cache.region_walk_cache = std::make_shared<const RegionWalkCache>(
      make_region_walk_cache(in, std::move(rw.regions_before), st.blobs.blob_regions,
                             st.blobs.walked_runs));
}

}  // namespace zuviz
