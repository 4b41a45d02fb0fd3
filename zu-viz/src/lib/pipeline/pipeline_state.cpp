#include "pipeline/pipeline_state.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <mutex>

#include "core/insn_start_map.hpp"

namespace zuviz {

namespace {

// Unlike `clear`, which keeps a container's buffer, this gives it back.
template <typename T>
void release(T& value) {
  value = T();
}

}  // namespace

void release_after_settlement(PipelineState& st) {
  // The region walks and the label clean-up read the code references.
  release(st.discovery.views.code_refs);
  // Of the discovery record, the pre-walk set-up still reads the referrers
  // and the annotation phase the call and trap sites.
  CodeDiscovery& record = st.discovery.record;
  release(record.swept_instructions);  // read by no stage
  release(record.item_starts);
  release(record.code_seeds);
  release(record.data_refs);
  release(record.table_bases);
  release(record.flow_stops);
  release(record.forced_splits);
  release(record.interior_refs);
  release(record.outside_refs);
  release(record.reloc_data_refs);
  release(record.split_points);
  // The settlement's sweep is the last to step over the quiet instructions.
  record.quiet_steps.release();
  // Read by the region walks only; on an image that is mostly no code the
  // code-span memo of their data runs is the biggest of all.
  st.region_walk.span_memo.reset();
  release(st.region_walk.lowest_ref_source);
  release(st.region_walk.call_targets);
  release(st.blobs.table_start_memo.answers);
  release(st.blobs.table_start_memo.scan_facts);
  release(st.blobs.table_start_memo.undecodable_runs);
  release(st.rescan.flow_breaks);
  release(st.rescan.insn_interior_words);
  // No stage reads the settlement's reference sweep after the settlement.
  release(st.settlement.real_code_ref_srcs);
  // The chain answers are cheap to find anew, should the walk ask again.
  if (const auto& memo = st.shared.cache.insn_start_memo) {
    const std::lock_guard lock(memo->chain_mutex);
    memo->chains.clear();
  }
  // The settlement and the walks before it leave much of the heap free
  // (42 MiB of 121 MiB resident for 4 MiB of random bytes): handed back, the
  // listing walk's peak does not come on top of it.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void release_before_text_walk(PipelineState& st) {
  CodeDiscovery& record = st.discovery.record;
  release(record.trap_sites);
  release(record.system_call_sites);
  release(record.call_sites);
  release(record.referrers);
  // Again here: an image the settlement skips (a fill) keeps it this far.
  release(record.swept_instructions);
  // The walk preparation of the annotation phase was the last to read the
  // blob extents; on noise they are a tree node for each of hundreds of
  // thousands of islands.
  release(st.blobs.blob_regions);
  release(st.blobs.base_blob_regions);
  // Classification is over. Its memo's maps and scan facts serve a second
  // run over the image, which few inputs call for, while every first walk
  // carried them at its peak (two to three bytes an input byte); a second
  // run works its answers out anew, the same ones.
  if (const auto& memo = st.shared.cache.insn_start_memo) memo->release_tables();
  // What was freed lies in small pieces all over the heap, while the
  // listing's buffers are mapped apart from it: unless handed back, the
  // freed pages stay resident beside the walk.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace zuviz
