// The stages of `build_listing` from the string-start labels to the record
// of the region walks: which label boundaries begin text, the preparation of
// the walks and the test whether the previous run's record stands in for
// them, the walk from the unreachable starts, the walk of string clusters,
// and the record this run leaves for the next.
#pragma once

#include <string>

#include "pipeline/pipeline_state.hpp"

namespace zuviz {

void run_string_start_autolabels(PipelineState& st);

// What both roads need: the snapshot of the blob starts and the lowest
// referrer of every referenced address; the walked runs start empty.
void prepare_region_walks(PipelineState& st);

// Whether the record of the previous run (in the run's cache) was made from
// exactly what this run's walks would read. Call after `prepare_region_walks`.
bool region_walk_cache_matches(const PipelineState& st);

// The cached road: the walks' results are copied from the previous run's
// record, and this run hands on that same record.
void take_cached_region_walks(PipelineState& st);

void run_region_walk_unreachable(PipelineState& st);

// The profile line of what the walks read, its line end included.
std::string region_walk_inputs_line(const PipelineState& st);

void run_scored_cluster_region_walk(PipelineState& st);

// The record of walks that ran in this run, for the next run over the image.
void record_region_walks(PipelineState& st);

}  // namespace zuviz
