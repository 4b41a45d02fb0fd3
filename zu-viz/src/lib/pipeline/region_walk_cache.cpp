/*
 * Tells whether a recorded region walk still fits the present inputs, builds such a record from a
 * walk's inputs and results, and finds the lowest source that refers to each target.
 */
#include "pipeline/region_walk_cache.hpp"

#include <algorithm>

namespace zuviz {

bool region_walk_cache_matches(const RegionWalkCache& record, const RegionWalkCacheInputs& now) {
  // A record without an image never matches. Testing that first means the equality also proves
  // now.image non-null before its size is read.
  if (!record.image || record.image != now.image || record.image_len != now.image->size()) {
    return false;
  }
  if (record.regions_before != now.regions) return false;
  // Equal sizes plus every recorded start found make the sets equal, whatever their order.
  if (record.blob_set.size() != now.blob_starts.size() ||
      !std::ranges::all_of(record.blob_set,
                           [&](std::uint32_t a) { return now.blob_starts.contains(a); })) {
    return false;
  }
  return std::ranges::equal(record.label_list, now.label_list) && record.ref_pairs == now.ref_pairs;
}

RegionWalkCache make_region_walk_cache(const RegionWalkCacheInputs& in, AddressExtents regions_before,
                                       AddressExtents regions_after, AddressExtents walked_runs) {
  RegionWalkCache record;
  record.label_list.assign(in.label_list.begin(), in.label_list.end());
  record.blob_set = in.blob_starts;
  record.ref_pairs = in.ref_pairs;
  record.image = in.image;
  record.image_len = in.image ? in.image->size() : 0;
  // Must be the regions from before the walk, as the match compares these with its input regions.
  record.regions_before = std::move(regions_before);
  record.regions_after = std::move(regions_after);
  record.walked_runs = std::move(walked_runs);
  return record;
}

std::unordered_map<std::uint32_t, std::uint32_t> lowest_ref_sources(const CodeRefPairs& pairs) {
  std::unordered_map<std::uint32_t, std::uint32_t> lowest;
  for (const auto& [source, target] : pairs) {
    const auto [it, inserted] = lowest.try_emplace(target, source);
    // Pairs (0x20, T) then (0x10, T) leave T at 0x10, so pair order does not matter.
    if (!inserted) it->second = std::min(it->second, source);
  }
  return lowest;
}

}  // namespace zuviz
