#include "pipeline/pipeline_state.hpp"

namespace zuviz {

namespace {

// Unlike `clear`, which keeps a container's buffer, this gives it back.
template <typename T>
void release(T& value) {
  value = T();
}

}  // namespace

void release_before_text_walk(PipelineState& st) {
  // The region walks and the label clean-up read the code references.
  release(st.discovery.views.code_refs);
  // Of the discovery record, the function discovery after the walk reads
  // the edges, and the walk and the region table the embedded programs.
  CodeDiscovery& record = st.discovery.record;
  release(record.trap_sites);
  release(record.system_call_sites);
  release(record.call_sites);
  release(record.swept_instructions);
  release(record.item_starts);
  release(record.code_seeds);
  release(record.data_refs);
  release(record.table_bases);
  release(record.flow_stops);
  release(record.forced_splits);
  release(record.interior_refs);
  release(record.outside_refs);
  release(record.reloc_data_refs);
  release(record.referrers);
  release(record.split_points);
  // Read by the region walks only.
  release(st.region_walk.lowest_ref_source);
  release(st.blobs.table_start_memo.answers);
  release(st.rescan.flow_breaks);
  release(st.rescan.insn_interior_words);
  // No stage reads the settlement's reference sweep after the settlement.
  release(st.settlement.real_code_ref_srcs);
}

}  // namespace zuviz
