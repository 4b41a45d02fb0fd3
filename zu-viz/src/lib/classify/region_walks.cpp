#include "classify/region_walks.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <map>
#include <utility>
#include <vector>

#include "classify/address_sets.hpp"
#include "classify/data_run_pass.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

namespace {

// Neighbours of a cluster lie at most this far apart.
constexpr std::uint32_t kClusterGap = 128;
constexpr std::size_t kClusterMinMembers = 3;

void keep_larger_end(AddressExtents& runs, std::uint32_t start, std::uint32_t end) {
  const auto [it, inserted] = runs.try_emplace(start, end);
  if (!inserted) it->second = std::max(it->second, end);
}

std::uint32_t clamped_sum(std::uint64_t sum) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t first_above(std::span<const std::uint32_t> sorted, std::uint32_t a,
                          std::uint32_t none) {
  const auto it = std::ranges::upper_bound(sorted, a);
  return it == sorted.end() ? none : *it;
}

}  // namespace

AddressSet string_start_labels(std::span<const std::uint32_t> label_boundaries,
                               const CodeImage& image, std::uint32_t text_start,
                               std::uint32_t text_end,
                               std::shared_ptr<const std::vector<std::uint64_t>> probable) {
  AddressSet starts;
  collect_c_string_starts(label_boundaries, text_start, text_end, image, image, starts,
                          std::move(probable));
  return starts;
}

namespace {

// Below this a long is as likely a small number as an address.
constexpr std::uint32_t kLowestHandlerPointer = 0x10000;

}  // namespace

std::vector<std::uint32_t> pointer_table_handlers(const CodeImage& image, std::uint32_t text_end,
                                                  const AddressExtents& regions) {
  const std::uint64_t code_end = std::min<std::uint64_t>(text_end, std::uint64_t{image.base} + image.bytes.size());
  const auto handler_at = [&](std::uint64_t at) -> std::optional<std::uint32_t> {
    if (at < image.base || at - image.base + 4 > image.bytes.size()) return std::nullopt;
    const auto v = vq::read_be32(image.bytes, static_cast<std::size_t>(at - image.base));
    if (!v || *v % 2 != 0 || *v < kLowestHandlerPointer || *v < image.base || *v >= code_end) return std::nullopt;
    return v;
  };
  std::vector<std::uint32_t> handlers;
  // Regions overlap (one per start inside a table, all to its end): each
  // place is read once.
  std::uint64_t covered = 0;
  for (const auto& [region_start, end] : regions) {
    if (end <= covered) continue;
    const std::uint64_t start = std::max<std::uint64_t>(region_start, covered);
    covered = end;
    // A table is longs side by side; the words of code seldom spell two
    // addresses of the image in a row.
    std::optional<std::uint32_t> before;
    for (std::uint64_t at = start + start % 2; at + 4 <= end; at += 2) {
      const auto v = handler_at(at);
      const auto next = v ? handler_at(at + 4) : std::nullopt;
      if (v && (before || (next && at + 8 <= end))) {
        handlers.push_back(*v);
        before = v;
        at += 2;
      } else {
        before.reset();
      }
    }
  }
  std::ranges::sort(handlers);
  handlers.erase(std::unique(handlers.begin(), handlers.end()), handlers.end());
  return handlers;
}

void walk_data_runs(std::span<const std::uint32_t> addresses, const DataRunContext& context,
                    AddressExtents& walked_runs, DataRunCursors* cursors) {
  if (collect_data_run_ends(addresses, context, walked_runs, cursors)) return;
  PrintableRunCursor* runs = cursors != nullptr ? &cursors->workers[0] : nullptr;
  for (const auto& [start, end] : data_run_ends_of_chunk(addresses, context, runs)) {
    keep_larger_end(walked_runs, start, end);
  }
}

std::vector<std::uint32_t> region_group_starts(std::span<const std::uint32_t> group,
                                               std::span<const std::uint32_t> blob_start_list,
                                               const AddressSet& blob_candidates,
                                               std::uint32_t end) {
  std::vector<std::uint32_t> starts;
  if (group.empty()) return starts;
  const std::uint32_t lowest = *std::ranges::min_element(group);
  const auto from = std::ranges::lower_bound(blob_start_list, lowest);
  for (auto it = from; it != blob_start_list.end() && *it < end; ++it) {
    if (!blob_candidates.contains(*it)) starts.push_back(*it);
  }
  for (const std::uint32_t s : group) {
    if (!blob_candidates.contains(s)) starts.push_back(s);
  }
  std::ranges::sort(starts);
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

void walk_region_groups(const AddressExtents& blob_regions,
                        std::span<const std::uint32_t> blob_start_list,
                        const AddressSet& blob_candidates, const DataRunContext& context,
                        AddressExtents& walked_runs) {
  // The regions by end and then by start: a group is a stretch of them. A
  // large image has hundreds of thousands of regions in tens of thousands
  // of groups, which a map of vectors kept in as many nodes and buffers
  // through the walks.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_end;
  by_end.reserve(blob_regions.size());
  for (const auto& [start, end] : blob_regions) by_end.emplace_back(end, start);
  std::ranges::sort(by_end);
  DataRunContext group_context = context;
  // Groups share long printable runs: each run is read once for them all.
  DataRunCursors cursors;
  std::vector<std::uint32_t> group;
  for (std::size_t i = 0; i < by_end.size();) {
    const std::uint32_t end = by_end[i].first;
    group.clear();
    for (; i < by_end.size() && by_end[i].first == end; ++i) group.push_back(by_end[i].second);
    const auto starts = region_group_starts(group, blob_start_list, blob_candidates, end);
    group_context.end = end;
    walk_data_runs(starts, group_context, walked_runs, &cursors);
  }
}

void walk_embedded_programs(const std::unordered_map<std::uint32_t, EmbeddedPrgHeader>& programs,
                            std::span<const std::uint32_t> label_boundaries,
                            const DecodingView& view, AddressExtents& walked_runs) {
  // Ascending, so that programs whose parts collide always settle alike.
  std::vector<std::uint32_t> headers;
  for (const auto& [h, header] : programs) headers.push_back(h);
  std::ranges::sort(headers);
  for (const std::uint32_t h : headers) {
    const EmbeddedPrgHeader& header = programs.at(h);
    walked_runs[h] = clamped_sum(std::uint64_t{h} + kTosHeaderSize);
    if (header.data_size == 0) continue;
    const std::uint64_t data_end =
        std::uint64_t{h} + kTosHeaderSize + header.text_size + header.data_size;
    // Sizes that carry the DATA past the top of the address space describe
    // nothing that could lie in this image.
    if (data_end > std::numeric_limits<std::uint32_t>::max()) continue;
    const auto q = static_cast<std::uint32_t>(data_end);
    const std::uint32_t p = q - header.data_size;
    std::uint32_t end = q;
    const auto b = std::ranges::lower_bound(label_boundaries, q);
    if (b != label_boundaries.end() && *b != q && !confirms_code_start(q, label_boundaries, *b, view)) {
      end = *b;
    }
    walked_runs[p] = end;
  }
}

std::vector<std::uint32_t> string_cluster_candidates(const AddressSet& blob_starts,
                                                     const AddressSet& blob_candidates,
                                                     const AddressSet& code_targets,
                                                     const NearStringTest& near_string) {
  std::vector<std::uint32_t> candidates;
  for (const std::uint32_t b : blob_starts) {
    if (blob_candidates.contains(b) || code_targets.contains(b)) continue;
    if (is_near_string_start(near_string, b)) candidates.push_back(b);
  }
  std::ranges::sort(candidates);
  return candidates;
}

std::vector<std::span<const std::uint32_t>> string_clusters(
    std::span<const std::uint32_t> candidates, const AddressExtents& walked_runs) {
  std::vector<std::span<const std::uint32_t>> clusters;
  std::size_t i = 0;
  while (i < candidates.size()) {
    if (walked_runs.contains(candidates[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < candidates.size() && candidates[j] - candidates[j - 1] <= kClusterGap) ++j;
    if (j - i >= kClusterMinMembers) clusters.push_back(candidates.subspan(i, j - i));
    i = j;
  }
  return clusters;
}

std::uint32_t string_cluster_end(std::uint32_t last,
                                 std::span<const std::uint32_t> candidate_bounds,
                                 std::span<const std::uint32_t> code_bounds,
                                 std::uint32_t text_end) {
  const std::uint32_t end = first_above(candidate_bounds, last, text_end);
  const auto code = std::ranges::upper_bound(code_bounds, last);
  return code != code_bounds.end() && *code < end ? *code : end;
}

void walk_string_clusters(std::span<const std::uint32_t> candidates,
                          const AddressSet& blob_candidates, const AddressSet& code_targets,
                          const DataRunContext& context, std::uint32_t text_end,
                          AddressExtents& blob_regions, AddressExtents& walked_runs) {
  if (candidates.empty()) return;
  std::vector<std::uint32_t> candidate_bounds(blob_candidates.begin(), blob_candidates.end());
  std::vector<std::uint32_t> code_bounds(code_targets.begin(), code_targets.end());
  std::ranges::sort(candidate_bounds);
  std::ranges::sort(code_bounds);
  DataRunContext cluster_context = context;
  DataRunCursors cursors;
  // A walk adds runs only for the members of its own cluster, all of which
  // lie below the next cluster: the clusters found up front are the ones a
  // search after every walk would find.
  for (const auto cluster : string_clusters(candidates, walked_runs)) {
    const std::uint32_t end =
        string_cluster_end(cluster.back(), candidate_bounds, code_bounds, text_end);
    blob_regions[cluster.front()] = end;
    cluster_context.end = end;
    walk_data_runs(cluster, cluster_context, walked_runs, &cursors);
  }
}

}  // namespace zuviz
