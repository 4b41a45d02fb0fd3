// The second text scan decodes the TEXT from one end to the other and must
// step over the data blobs found so far. This stage gives every blob start
// the extent of the data that begins there and merges the extents into the
// sorted, disjoint spans that the scan skips. On the way it keeps, for the
// blob starts that are also named candidates, where their data block ends:
// the label clean-up after the scan asks the same question again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "classify/code_discovery.hpp"
#include "core/address_set.hpp"
#include "core/user_rows.hpp"

namespace zuviz {

// Where the data that begins at an address ends.
using DataEndQuery = std::function<std::uint32_t(std::uint32_t address)>;

struct SkipIntervalInputs {
  const AddressSet* blob_starts = nullptr;
  const AddressSet* blob_candidates = nullptr;
  const AddressSet* program_headers = nullptr;  // embedded GEMDOS program headers
  DataEndQuery block_end;  // a candidate's data block: up to the next confirmed code
  DataEndQuery item_end;   // any other start's data item
};

// (start, end) by ascending start, one entry per start: a sorted list, as it
// is built in order and then only searched.
using DataBlockEnds = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct SkipIntervals {
  // Every blob start that is a candidate -> `block_end` of it, above it or not.
  DataBlockEnds data_block_ends;
  // Ascending, disjoint and not touching; each at least 2 bytes long.
  std::vector<AddressSpan> intervals;
};

// A program header spans its 28 bytes, a candidate its data block, any other
// start its data item; an extent not above its start gives no interval, and
// extents that overlap or touch merge.
SkipIntervals build_skip_intervals(const SkipIntervalInputs& in);

// The user's data regions (start -> end; of two with one start the later
// one holds) and the starts of all user regions, ascending.
std::map<std::uint32_t, std::uint32_t> user_data_regions(std::span<const UserRegion> regions);
std::vector<std::uint32_t> user_region_starts(std::span<const UserRegion> regions);

// Automatic labels inside the data block of a blob start that is also a
// candidate (both bounds excluded) that no code target, PC-relative
// reference or relocated pointer backs: the bytes decoded as if they were
// code made them up. A block's end is its entry of `data_block_ends`, else
// `block_end` of its start. `fake_auto_labels` answers them, ascending;
// `remove_fake_auto_labels` also removes them from `auto_labels` and from
// `code_ref_targets`.
struct FakeLabelInputs {
  const AddressSet* blob_starts = nullptr;
  const AddressSet* blob_candidates = nullptr;
  const DataBlockEnds* data_block_ends = nullptr;
  DataEndQuery block_end;
  const AddressSet* code_targets = nullptr;
  const AddressSet* pc_relative_refs = nullptr;
  const AddressSet* reloc_targets = nullptr;
};
std::vector<std::uint32_t> fake_auto_labels(const FakeLabelInputs& in,
                                            const std::set<std::uint32_t>& auto_labels);
std::vector<std::uint32_t> remove_fake_auto_labels(const FakeLabelInputs& in,
                                                   std::set<std::uint32_t>& auto_labels,
                                                   AddressSet& code_ref_targets);

}  // namespace zuviz
