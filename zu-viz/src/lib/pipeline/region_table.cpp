#include "pipeline/region_table.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

#include "classify/strings.hpp"
#include "pipeline/skip_intervals.hpp"

namespace zuviz {
namespace {

// The user regions of one kind, for "does one of them contain A": sorted by
// start with the greatest end seen so far, so that overlapping rows (two
// tables may overlap each other) still answer right in one halving search.
class UserRangeIndex {
 public:
  UserRangeIndex(std::span<const UserRegion> regions, UserRegionKind kind) {
    for (const UserRegion& r : regions) {
      if (r.kind == kind && r.start < r.end) ranges_.emplace_back(r.start, r.end);
    }
    std::sort(ranges_.begin(), ranges_.end());
    reach_.reserve(ranges_.size());
    std::uint32_t reach = 0;
    for (const auto& [start, end] : ranges_) {
      reach = std::max(reach, end);
      reach_.push_back(reach);
    }
  }

  bool empty() const { return ranges_.empty(); }

  bool contains(std::uint32_t a) const {
    const auto it = std::upper_bound(ranges_.begin(), ranges_.end(), a,
                                     [](std::uint32_t v, const DataSpan& r) { return v < r.first; });
    if (it == ranges_.begin()) return false;
    return reach_[static_cast<std::size_t>(it - ranges_.begin()) - 1] > a;
  }

  // Every start and end, ascending, no repeats: where code rows are cut.
  std::vector<std::uint32_t> bounds() const {
    std::vector<std::uint32_t> out;
    out.reserve(ranges_.size() * 2);
    for (const auto& [start, end] : ranges_) {
      out.push_back(start);
      out.push_back(end);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

 private:
  std::vector<DataSpan> ranges_;
  std::vector<std::uint32_t> reach_;
};

bool in_set(const AddressSet* set, std::uint32_t a) { return set != nullptr && set->contains(a); }

// The TEXT bytes from `a` to the end of TEXT; empty outside TEXT.
std::span<const std::uint8_t> text_from(const RegionTableInputs& in, std::uint32_t a) {
  if (a < in.text_start || a >= in.text_end) return {};
  const std::size_t off = a - in.text_start;
  const std::size_t n = std::min<std::size_t>(in.text_end - in.text_start, in.text.size());
  return off < n ? in.text.subspan(off, n - off) : std::span<const std::uint8_t>{};
}

Region classify_span(const RegionTableInputs& in, const UserRangeIndex& user_data, std::uint32_t v,
                     std::uint32_t e, PrintableRunCursor& runs) {
  const bool text = data_span_reads_as_text(v, text_from(in, v), runs);
  if (user_data.contains(v)) {
    return Region{"user", std::nullopt, v, e, text ? RegionKind::String : RegionKind::Data};
  }
  const bool named = std::binary_search(in.named_addresses.begin(), in.named_addresses.end(), v);
  Region row{named ? "named symbol" : "not reached", std::nullopt, v, e, RegionKind::Data};
  if (in_set(in.switch_table_starts, v)) {
    row.why = "switch-table idiom";
  } else if (in.embedded_programs != nullptr && in.embedded_programs->contains(v)) {
    row.why = "embedded executable";
  } else if (text) {
    row.why = "string heuristic";
    row.kind = RegionKind::String;
  } else if (in.walked_runs != nullptr && in.walked_runs->contains(v)) {
    row.why = "unreachable";
  }
  if (in_set(in.code_like_islands, v)) row.kind = RegionKind::Unknown;
  return row;
}

// Overlapping or touching rows become one, except that a user region's
// start always opens a row of its own.
std::vector<Region> merge_rows(std::vector<Region> rows, std::span<const std::uint32_t> user_starts) {
  std::vector<Region> kept;
  kept.reserve(rows.size());
  for (Region& r : rows) {
    if (!kept.empty() && r.start <= kept.back().end &&
        !std::binary_search(user_starts.begin(), user_starts.end(), r.start)) {
      kept.back().end = std::max(kept.back().end, r.end);
    } else {
      kept.push_back(r);
    }
  }
  return kept;
}

// Cuts every code row at the user code bounds strictly inside it; a piece
// that starts inside a user code region is the user's.
std::vector<Region> cut_user_code(std::vector<Region> rows, const UserRangeIndex& user_code) {
  const std::vector<std::uint32_t> bounds = user_code.bounds();
  std::vector<Region> out;
  out.reserve(rows.size() + bounds.size());
  for (const Region& r : rows) {
    if (r.kind != RegionKind::Code) {
      out.push_back(r);
      continue;
    }
    std::uint32_t from = r.start;
    auto it = std::upper_bound(bounds.begin(), bounds.end(), r.start);
    for (;; ++it) {
      const std::uint32_t to = it != bounds.end() && *it < r.end ? *it : r.end;
      Region piece = r;
      piece.start = from;
      piece.end = to;
      if (user_code.contains(from)) piece.why = "user";
      out.push_back(piece);
      if (to == r.end) break;
      from = to;
    }
  }
  return out;
}

}  // namespace

bool data_span_reads_as_text(std::uint32_t address, std::span<const std::uint8_t> rest) {
  PrintableRunCursor runs;
  return data_span_reads_as_text(address, rest, runs);
}

bool data_span_reads_as_text(std::uint32_t address, std::span<const std::uint8_t> rest,
                             PrintableRunCursor& runs) {
  return runs.terminated_text_at(rest, 0, 1) || printable8_at(address, rest, address) ||
         runs.alert(rest).has_value();
}

std::vector<Region> build_region_table(const RegionTableInputs& in,
                                       std::vector<DataSpan> data_spans,
                                       std::span<const UndecodableSpan> undecodable) {
  std::sort(data_spans.begin(), data_spans.end());
  data_spans.erase(std::unique(data_spans.begin(), data_spans.end()), data_spans.end());

  const UserRangeIndex user_data(in.user_regions, UserRegionKind::Data);
  std::vector<Region> spans;
  spans.reserve(data_spans.size());
  PrintableRunCursor runs;
  for (const auto& [v, w] : data_spans) {
    const std::uint32_t e = std::min(w, in.text_end);
    if (v < e) spans.push_back(classify_span(in, user_data, v, e, runs));
  }
  const std::vector<std::uint32_t> user_starts = user_region_starts(in.user_regions);
  const std::vector<Region> merged = merge_rows(std::move(spans), user_starts);

  std::vector<Region> rows;
  rows.reserve(merged.size() * 2 + 3);
  // The cursor never goes back: a user region's row can start inside the
  // longer row before it, and the gap code must not reappear inside data.
  const auto fill_code = [&](std::uint32_t from, std::uint32_t to) {
    if (from < to) split_code_region(rows, from, to, undecodable, in.text_end, in.text_start);
  };
  std::uint32_t cursor = in.text_start;
  for (const Region& r : merged) {
    fill_code(cursor, r.start);
    rows.push_back(r);
    cursor = std::max(cursor, r.end);
  }
  fill_code(cursor, in.text_end);
  if (in.data_size != 0 && in.data_start < in.data_end) {
    rows.push_back(Region{"segment header", std::nullopt, in.data_start, in.data_end, RegionKind::Data});
  }
  if (in.bss_size != 0 && in.bss_start < in.bss_end) {
    rows.push_back(Region{"segment header", std::nullopt, in.bss_start, in.bss_end, RegionKind::Bss});
  }

  if (const UserRangeIndex user_code(in.user_regions, UserRegionKind::Code); !user_code.empty()) {
    rows = cut_user_code(std::move(rows), user_code);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Region& a, const Region& b) { return a.start < b.start; });
  if (in.decisions != nullptr) {
    for (Region& r : rows) {
      const std::uint32_t length = r.end > r.start ? r.end - r.start : 0;
      r.rule = decision_for(*in.decisions, r.start, length, r.kind);
    }
  }
  return rows;
}

}  // namespace zuviz
