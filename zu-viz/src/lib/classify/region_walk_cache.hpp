// The record a run leaves behind of its two region walks, and the test by
// which the listing driver's second run over the same image takes the walks'
// results from it instead of walking again. The walks are among the costliest
// steps of a run, and the second run usually feeds them exactly what the
// first one did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "classify/run_cache.hpp"

namespace zuviz {

// (referring instruction, referenced address), ascending and without
// repeats: one source keeps every target it refers to. A sorted list rather
// than a tree: it is made once, then only walked, copied into the cache
// record and compared, and tens of thousands of pairs are common.
using CodeRefPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
// Address -> the code address it refers to, ascending by address, one pair
// per address (the settlement's code-reference sweep).
using SweptCodeRefs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

using AddressExtents = std::map<std::uint32_t, std::uint32_t>;  // start -> end

// The entries of an `AddressExtents` as an ascending list of (start, end)
// pairs. The record keeps its extents in this form: it only stores,
// compares and hands them on, and a pair costs 8 bytes where a tree node
// costs about 40; a big image has tens of thousands of extents.
using ExtentPairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The entries of `extents`, in their order.
ExtentPairs extent_pairs(const AddressExtents& extents);

// The map of an ascending list of pairs without repeated starts (what
// `extent_pairs` makes).
AddressExtents extents_of(const ExtentPairs& pairs);

// Whether `pairs` holds exactly the entries of `extents`.
bool same_extents(const ExtentPairs& pairs, const AddressExtents& extents);

struct RegionWalkCache {
  // What the walks read.
  std::vector<std::uint32_t> label_list;  // the label boundaries
  std::vector<std::uint32_t> blob_set;    // the blob starts the walks saw, ascending
  CodeRefPairs ref_pairs;
  // The relocated image the walks read. The record holds the buffer itself,
  // so that a later buffer can never come to sit at the same address: the
  // test is on this very buffer, not on equal bytes.
  std::shared_ptr<const LoadedText> image;
  std::size_t image_len = 0;
  ExtentPairs regions_before;  // the blob regions before the walks
  // What the walks made.
  ExtentPairs regions_after;
  ExtentPairs walked_runs;
};

// What a run is about to feed the walks.
struct RegionWalkCacheInputs {
  std::shared_ptr<const LoadedText> image;
  const AddressExtents& regions;
  const AddressSet& blob_starts;
  std::span<const std::uint32_t> label_list;
  const CodeRefPairs& ref_pairs;
};

// Whether the walks of the run that left `record` read exactly these inputs,
// tested in the order of their cost: the image buffer, the regions, the blob
// starts, the labels and the code references.
bool region_walk_cache_matches(const RegionWalkCache& record, const RegionWalkCacheInputs& now);

// The record of walks that read `in`, took the regions from `regions_before`
// and left `regions_after` and `walked_runs`.
RegionWalkCache make_region_walk_cache(const RegionWalkCacheInputs& in, ExtentPairs regions_before,
                                       const AddressExtents& regions_after,
                                       const AddressExtents& walked_runs);

// For every referenced address, the lowest instruction that refers to it.
std::unordered_map<std::uint32_t, std::uint32_t> lowest_ref_sources(const CodeRefPairs& pairs);

}  // namespace zuviz
