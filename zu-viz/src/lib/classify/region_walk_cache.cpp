/*
 * Snapshots the inputs and results of the region walks, and compares such a snapshot with the
 * inputs of a new run. Extents are flattened from maps into pair lists for storage and rebuilt
 * when a map is needed. Matching relies on both sides having the same order, since every
 * comparison goes element by element.
 */
#include "classify/region_walk_cache.hpp"

#include <algorithm>

namespace zuviz {

ExtentPairs extent_pairs(const AddressExtents& extents) {
  ExtentPairs pairs;
  pairs.reserve(extents.size());
  for (const auto& [start, end] : extents) pairs.emplace_back(start, end);
  return pairs;
}

AddressExtents extents_of(const ExtentPairs& pairs) {
  AddressExtents extents;
  // Each pair goes after the last: the hint makes every insert constant.
  for (const auto& [start, end] : pairs) extents.emplace_hint(extents.end(), start, end);
  return extents;
}

bool same_extents(const ExtentPairs& pairs, const AddressExtents& extents) {
  return pairs.size() == extents.size() &&
         std::ranges::equal(pairs, extents, [](const auto& p, const auto& e) {
           return p.first == e.first && p.second == e.second;
         });
}

bool region_walk_cache_matches(const RegionWalkCache& record, const RegionWalkCacheInputs& now) {
  // An empty record never matches. Once the two pointers are equal, now.image is known to be
  // non-null, which makes reading its size valid.
  if (!record.image || record.image != now.image || record.image_len != now.image->size()) {
    return false;
  }
  if (!same_extents(record.regions_before, now.regions)) return false;
  // Both ascend, so equal members mean one walk over the two.
  if (record.blob_set.size() != now.blob_starts.size() ||
      !std::ranges::equal(record.blob_set, now.blob_starts)) {
    return false;
  }
  return std::ranges::equal(record.label_list, now.label_list) && record.ref_pairs == now.ref_pairs;
}

// The earlier regions come as a separate list because the caller must capture them before the
// walks change the map; in.regions is not read here.
RegionWalkCache make_region_walk_cache(const RegionWalkCacheInputs& in, ExtentPairs regions_before,
                                       const AddressExtents& regions_after,
                                       const AddressExtents& walked_runs) {
  RegionWalkCache record;
  record.label_list.assign(in.label_list.begin(), in.label_list.end());
  record.blob_set.reserve(in.blob_starts.size());
  record.blob_set.assign(in.blob_starts.begin(), in.blob_starts.end());
  record.ref_pairs = in.ref_pairs;
  record.image = in.image;
  record.image_len = in.image ? in.image->size() : 0;
  record.regions_before = std::move(regions_before);
  record.regions_after = extent_pairs(regions_after);
  record.walked_runs = extent_pairs(walked_runs);
  return record;
}

std::unordered_map<std::uint32_t, std::uint32_t> lowest_ref_sources(const CodeRefPairs& pairs) {
  std::unordered_map<std::uint32_t, std::uint32_t> lowest;
  for (const auto& [source, target] : pairs) {
    // The first source seen for a target is stored and later ones can only lower it: (0x100,
    // 0x500) and (0x200, 0x500) leave 0x100 for 0x500, in either order.
    const auto [it, inserted] = lowest.try_emplace(target, source);
    if (!inserted) it->second = std::min(it->second, source);
  }
  return lowest;
}

}  // namespace zuviz
