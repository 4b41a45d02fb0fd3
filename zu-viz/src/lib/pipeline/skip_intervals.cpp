#include "pipeline/skip_intervals.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "classify/data_items.hpp"
#include "classify/plausibility.hpp"
#include "classify/strings.hpp"

namespace zuviz {

namespace {

constexpr std::uint32_t kMaxAddress = 0xFFFFFFFFu;
constexpr std::uint32_t kProgramHeaderSize = 28;

bool holds(const AddressSet* set, std::uint32_t a) { return set != nullptr && set->contains(a); }

// a + n, stopping at the last address instead of wrapping.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t n) {
  return a > kMaxAddress - n ? kMaxAddress : a + n;
}

}  // namespace

SkipIntervals build_skip_intervals(const SkipIntervalInputs& in) {
  SkipIntervals out;
  if (in.blob_starts == nullptr) return out;
  // The set hands out its members in ascending order, so the list comes
  // out sorted and the second walk over the starts meets the candidates in
  // the order of the list.
  for (const std::uint32_t s : *in.blob_starts) {
    if (holds(in.blob_candidates, s)) out.data_block_ends.emplace_back(s, in.block_end(s));
  }
  std::size_t next_block = 0;
  std::vector<AddressSpan> extents;
  for (const std::uint32_t s : *in.blob_starts) {
    const bool candidate = holds(in.blob_candidates, s);
    const std::uint32_t block = candidate ? out.data_block_ends[next_block++].second : 0;
    std::uint32_t e = 0;
    if (holds(in.program_headers, s)) {
      // A header that would run past the top of the address space is none.
      if (s > kMaxAddress - kProgramHeaderSize) continue;
      e = s + kProgramHeaderSize;
    } else if (candidate) {
      e = block;
    } else {
      e = in.item_end(s);
    }
    if (e <= s) continue;
    extents.emplace_back(s, std::max(e, saturating_add(s, 2)));
  }
  // The extents come in ascending order of their starts already; the sort
  // costs next to nothing then and keeps the merge below plainly right.
  std::sort(extents.begin(), extents.end());
  for (const auto& extent : extents) {
    if (!out.intervals.empty() && extent.first <= out.intervals.back().second) {
      out.intervals.back().second = std::max(out.intervals.back().second, extent.second);
    } else {
      out.intervals.push_back(extent);
    }
  }
  return out;
}

std::map<std::uint32_t, std::uint32_t> user_data_regions(std::span<const UserRegion> regions) {
  std::vector<AddressSpan> data;
  for (const UserRegion& r : regions) {
    if (r.kind == UserRegionKind::Data) data.emplace_back(r.start, r.end);
  }
  std::stable_sort(data.begin(), data.end(),
                   [](const AddressSpan& a, const AddressSpan& b) { return a.first < b.first; });
  std::map<std::uint32_t, std::uint32_t> out;
  for (const auto& [start, end] : data) out.insert_or_assign(start, end);
  return out;
}

std::vector<std::uint32_t> user_region_starts(std::span<const UserRegion> regions) {
  std::vector<std::uint32_t> starts;
  starts.reserve(regions.size());
  for (const UserRegion& r : regions) starts.push_back(r.start);
  std::sort(starts.begin(), starts.end());
  return starts;
}

std::vector<std::uint32_t> fake_auto_labels(const FakeLabelInputs& in,
                                            const std::set<std::uint32_t>& auto_labels) {
  std::vector<AddressSpan> blocks;
  if (in.blob_starts == nullptr) return {};
  for (const std::uint32_t s : *in.blob_starts) {
    if (!holds(in.blob_candidates, s)) continue;
    std::optional<std::uint32_t> known;
    if (in.data_block_ends != nullptr) {
      const auto& ends = *in.data_block_ends;
      const auto it = std::lower_bound(ends.begin(), ends.end(), s,
                                       [](const auto& entry, std::uint32_t x) { return entry.first < x; });
      if (it != ends.end() && it->first == s) known = it->second;
    }
    const std::uint32_t end = known ? *known : in.block_end(s);
    if (end > s) blocks.emplace_back(s, end);
  }
  std::sort(blocks.begin(), blocks.end());
  // Whether a label is backed does not depend on the block it lies in, so
  // each label is looked at once however many blocks hold it: `done` is
  // where the blocks looked at so far end.
  std::vector<std::uint32_t> removed;
  std::uint64_t done = 0;
  for (const auto& [s, end] : blocks) {
    const std::uint64_t from = std::max<std::uint64_t>(std::uint64_t{s} + 1, done);
    done = std::max<std::uint64_t>(done, end);
    if (from >= end) continue;
    for (auto it = auto_labels.lower_bound(static_cast<std::uint32_t>(from));
         it != auto_labels.end() && *it < end; ++it) {
      const std::uint32_t x = *it;
      if (!holds(in.code_targets, x) && !holds(in.pc_relative_refs, x) && !holds(in.reloc_targets, x)) {
        removed.push_back(x);
      }
    }
  }
  return removed;
}

std::vector<std::uint32_t> remove_fake_auto_labels(const FakeLabelInputs& in,
                                                   std::set<std::uint32_t>& auto_labels,
                                                   AddressSet& code_ref_targets) {
  std::vector<std::uint32_t> removed = fake_auto_labels(in, auto_labels);
  for (const std::uint32_t x : removed) {
    auto_labels.erase(x);
    code_ref_targets.erase(x);
  }
  return removed;
}

}  // namespace zuviz
