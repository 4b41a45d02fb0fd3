// The walks that settle where the data runs of the TEXT end, once the earlier
// stages have said which stretches are data: first over the data regions
// found so far, grouped by their common end, then over clusters of blob
// starts that lie close together near text (string tables and the pointers
// between them, which no code reaches). Both walks ask `data_run_end` for
// every start and keep the larger end per start; long lists of starts are
// spread over worker threads, whose answers are merged on the calling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "classify/data_items.hpp"
#include "classify/plausibility.hpp"
#include "core/address_set.hpp"
#include "input/decode_front.hpp"
#include "input/tos_loader.hpp"
#include "classify/near_strings.hpp"
#include "classify/region_walk_cache.hpp"

namespace zuviz {

struct DataRunCursors;

// The label boundaries inside [text_start, text_end) at which a C string or
// a probable string begins in `image` (`probable`, when given, holds the
// image's probable string starts).
AddressSet string_start_labels(std::span<const std::uint32_t> label_boundaries,
                               const CodeImage& image, std::uint32_t text_start,
                               std::uint32_t text_end,
                               std::shared_ptr<const std::vector<std::uint64_t>> probable = nullptr);

// The handlers a raw image's tables of pointers name, ascending: the even
// addresses of its code (in [image.base, text_end), from $10000 up) held by
// two or more longs side by side inside `regions`. A ROM reaches such
// handlers only through its tables: no flow finds them, yet each is where
// code begins.
std::vector<std::uint32_t> pointer_table_handlers(const CodeImage& image, std::uint32_t text_end,
                                                  const AddressExtents& regions);

// Stores start -> the end of its data run (`context.end` bounds the runs)
// for every address below `context.end`, keeping the larger end of a start
// already present. Lists of 64 and more run on worker threads; when none can
// be started, the calling thread does the whole list (the answers are the
// same). A failure inside a worker is raised again here.
// `cursors`, when given, are kept by a caller that walks many lists.
void walk_data_runs(std::span<const std::uint32_t> addresses, const DataRunContext& context,
                    AddressExtents& walked_runs, DataRunCursors* cursors = nullptr);

// The run starts of the regions that share the end `end`, `group` being
// their starts in region order: every blob start from the lowest of them up
// to `end`, and the group's own starts, leaving out blob candidates;
// ascending, no repeats.
std::vector<std::uint32_t> region_group_starts(std::span<const std::uint32_t> group,
                                               std::span<const std::uint32_t> blob_start_list,
                                               const AddressSet& blob_candidates,
                                               std::uint32_t end);

// Walks the run starts of every group of `blob_regions` that share an end,
// in ascending order of the ends, each bounded by its group's end (the
// context's `end` is replaced per group).
void walk_region_groups(const AddressExtents& blob_regions,
                        std::span<const std::uint32_t> blob_start_list,
                        const AddressSet& blob_candidates, const DataRunContext& context,
                        AddressExtents& walked_runs);

// The runs of the programs embedded in the TEXT: the 28-byte header of each,
// and its DATA segment, carried on to the next label boundary unless code
// starts right after it. `view` decodes the relocated TEXT.
void walk_embedded_programs(const std::unordered_map<std::uint32_t, EmbeddedPrgHeader>& programs,
                            std::span<const std::uint32_t> label_boundaries,
                            const DecodingView& view, AddressExtents& walked_runs);

// The blob starts that may belong to a string cluster: neither blob
// candidates nor code targets, and near a string; ascending.
std::vector<std::uint32_t> string_cluster_candidates(const AddressSet& blob_starts,
                                                     const AddressSet& blob_candidates,
                                                     const AddressSet& code_targets,
                                                     const NearStringTest& near_string);

// The clusters of `candidates` (ascending): runs of at least three whose
// neighbours lie at most 128 bytes apart. A candidate that already has a
// walked run starts no cluster, though it may join one that started before.
std::vector<std::span<const std::uint32_t>> string_clusters(
    std::span<const std::uint32_t> candidates, const AddressExtents& walked_runs);

// Where the cluster whose last member is `last` ends: at the first blob
// candidate or code target above it, else at the text end. Both bound lists
// are ascending.
std::uint32_t string_cluster_end(std::uint32_t last,
                                 std::span<const std::uint32_t> candidate_bounds,
                                 std::span<const std::uint32_t> code_bounds,
                                 std::uint32_t text_end);

// Each cluster of `candidates` becomes the blob region from its first member
// to its end, and the data run of every member is walked, bounded by that
// end (the context's `end` is replaced per cluster).
void walk_string_clusters(std::span<const std::uint32_t> candidates,
                          const AddressSet& blob_candidates, const AddressSet& code_targets,
                          const DataRunContext& context, std::uint32_t text_end,
                          AddressExtents& blob_regions, AddressExtents& walked_runs);

}  // namespace zuviz
