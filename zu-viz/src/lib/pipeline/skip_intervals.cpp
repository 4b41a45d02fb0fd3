#include "pipeline/skip_intervals.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "classify/data_items.hpp"
#include "classify/plausibility.hpp"
#include "classify/strings.hpp"
#include "pipeline/pipeline_state.hpp"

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

namespace {

DecodingView decoding_view(const PipelineState& st) {
  return DecodingView{.bytes = *st.shared.cache.relocated_image,
                      .base = st.setup.text_start,
                      .cpu = st.options.cpu,
                      .fpu = st.options.fpu,
                      .match_signatures = false,
                      .memo = st.shared.cache.insn_start_memo.get()};
}

// The code-start context of the data blocks; borrows the state's lists.
DataBlockContext data_block_context(const PipelineState& st) {
  DataBlockContext blocks;
  blocks.labels = st.blobs.label_boundaries;
  blocks.candidates = st.skips.sorted_blob_candidates;
  blocks.bytes = *st.shared.cache.relocated_image;
  blocks.base = st.setup.text_start;
  blocks.section_end = st.setup.text_end;
  blocks.default_end = st.setup.text_end;
  blocks.signature_view = decoding_view(st);
  // The GFA-BASIC library routines end a data block only where GFA-BASIC
  // annotation may name them.
  blocks.match_signatures = st.options.annotate_gfa;
  blocks.cpu = st.options.cpu;
  blocks.fpu = st.options.fpu;
  return blocks;
}

}  // namespace

std::vector<std::uint32_t> remove_fake_auto_labels(const FakeLabelInputs& in,
                                                   std::set<std::uint32_t>& auto_labels,
                                                   AddressSet& code_ref_targets) {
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
         it != auto_labels.end() && *it < end;) {
      const std::uint32_t x = *it;
      if (holds(in.code_targets, x) || holds(in.pc_relative_refs, x) ||
          holds(in.reloc_targets, x)) {
        ++it;
        continue;
      }
      it = auto_labels.erase(it);
      code_ref_targets.erase(x);
      removed.push_back(x);
    }
  }
  return removed;
}

void run_skip_intervals(PipelineState& st) {
  SkipState& k = st.skips;
  const BlobState& b = st.blobs;
  const DecodingView view = decoding_view(st);

  k.sorted_blob_candidates.assign(b.blob_candidates.begin(), b.blob_candidates.end());
  k.code_start_memo = CodeStartMemo{.confirmed = {}, .boundaries = b.label_boundaries, .view = view};
  k.user_data_regions = user_data_regions(st.options.regions);
  k.user_region_starts = user_region_starts(st.options.regions);
  const DataBlockContext blocks = data_block_context(st);

  DataItemContext items;
  items.bytes = view.bytes;
  items.sized_ends = &b.base_blob_regions;
  items.data_starts = &b.blob_candidates;
  items.data_start_list = k.sorted_blob_candidates;
  items.candidates = b.label_boundaries;
  items.referenced_addrs = &st.discovery.views.code_ref_targets;
  items.view = view;
  items.fixed_ends = &k.user_data_regions;
  items.cut_points = k.user_region_starts;
  items.base = st.setup.text_start;
  items.end = st.setup.text_end;
  PrintableRunCursor runs;
  items.runs = &runs;

  AddressSet headers;
  for (const auto& entry : st.discovery.record.embedded_programs) headers.insert(entry.first);

  SkipIntervals built = build_skip_intervals(SkipIntervalInputs{
      .blob_starts = &b.blob_starts,
      .blob_candidates = &b.blob_candidates,
      .program_headers = &headers,
      .block_end = [&](std::uint32_t a) { return next_code_start_after(blocks, a, k.code_start_memo); },
      .item_end = [&](std::uint32_t a) { return data_item_end(a, items); }});
  k.data_block_ends = std::move(built.data_block_ends);
  k.skip_intervals = std::move(built.intervals);
}

void run_remove_fake_autolabels(PipelineState& st) {
  SkipState& k = st.skips;
  const DataBlockContext blocks = data_block_context(st);
  auto& views = st.discovery.views;
  remove_fake_auto_labels(
      FakeLabelInputs{.blob_starts = &st.blobs.blob_starts,
                      .blob_candidates = &st.blobs.blob_candidates,
                      .data_block_ends = &k.data_block_ends,
                      .block_end = [&](std::uint32_t a) {
                        return next_code_start_after(blocks, a, k.code_start_memo);
                      },
                      .code_targets = &st.blobs.code_targets,
                      .pc_relative_refs = &st.rescan.pc_relative_refs,
                      .reloc_targets = &st.targets.reloc_targets},
      views.auto_labels, views.code_ref_targets);
}

}  // namespace zuviz
