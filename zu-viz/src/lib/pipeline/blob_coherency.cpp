#include "pipeline/blob_coherency.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <unordered_map>

#include "classify/code_likelihood.hpp"
#include "classify/strings.hpp"
#include "core/label_names.hpp"
#include "classify/address_sets.hpp"

namespace zuviz {

namespace {

bool holds(const AddressSet* set, std::uint32_t a) { return set != nullptr && set->contains(a); }
bool holds(const std::set<std::uint32_t>* set, std::uint32_t a) {
  return set != nullptr && set->contains(a);
}

// The coherency sweeps ask about each candidate's range up to its successor
// in more than one sweep; the answer does not change, so it is asked once.
class CandidateRanges {
 public:
  explicit CandidateRanges(const CoherencyInputs& in) : in_(in), code_(in.candidates.size()) {}

  std::uint32_t next(std::size_t i) const {
    return i + 1 < in_.candidates.size() ? in_.candidates[i + 1] : in_.text_end;
  }
  // The successor within 4 bytes. (A last candidate at or past the TEXT end
  // has nothing after it, so it is short.)
  bool short_item(std::size_t i) const {
    return std::int64_t{next(i)} - std::int64_t{in_.candidates[i]} < 5;
  }
  bool not_code(std::size_t i) {
    if (!code_[i]) {
      const std::uint32_t c = in_.candidates[i];
      const std::uint32_t n = next(i);
      code_[i] = in_.likely_code(c, n < c ? 0 : n - c);
    }
    return !*code_[i];
  }

 private:
  const CoherencyInputs& in_;
  std::vector<std::optional<bool>> code_;
};

// The piece of the boundary list that holds `a`: its start (a member at or
// below `a`) and the next member after it (`end` past the last).
struct Piece {
  std::uint32_t start = 0;
  std::uint32_t next = 0;
};

std::optional<Piece> enclosing_piece(std::span<const std::uint32_t> boundaries, std::uint32_t a,
                                     std::uint32_t end) {
  const auto after = std::upper_bound(boundaries.begin(), boundaries.end(), a);
  if (after == boundaries.begin()) return std::nullopt;
  return Piece{*(after - 1), after == boundaries.end() ? end : *after};
}

// The bytes of the image from `a` on; empty outside it.
std::span<const std::uint8_t> bytes_at(const BlobSymbolInputs& in, std::uint32_t a) {
  if (a < in.text_start) return {};
  const std::uint64_t offset = a - in.text_start;
  if (offset >= in.image.size()) return {};
  return in.image.subspan(static_cast<std::size_t>(offset));
}

// A table entry of the kind that symbols point into without starting data:
// a long whose first byte is 0, second below 8 and fourth 0.
bool is_small_long(std::span<const std::uint8_t> entry) {
  return entry[0] == 0 && entry[1] < 8 && entry[3] == 0;
}

// What the interior pass needs to know about a blob, worked out once per blob
// however many symbols point into it.
struct BlobFacts {
  std::optional<std::size_t> alert;  // length of a GEM alert string at the start
  std::uint32_t small_longs = 0;     // bytes of small-long entries from the start
};

class InteriorPass {
 public:
  InteriorPass(const BlobSymbolInputs& in, BlobSets sets) : in_(in), sets_(sets) {}

  std::vector<std::uint32_t> run() {
    std::vector<std::uint32_t> selected;
    for (const ProgramSymbol& s : in_.symbols) {
      if (qualifies(s)) selected.push_back(s.value);
    }
    for (const std::uint32_t e : selected) settle(e);
    return selected;
  }

 private:
  bool qualifies(const ProgramSymbol& s) const {
    const std::uint32_t a = s.value;
    return s.segment == SymbolSegment::Text && !is_reserved_label_name(s.name) &&
           !is_generated_code_label(s.name) && !sets_.blob_candidates.contains(a) &&
           a >= in_.text_start && a < in_.text_end &&
           in_member_span(sets_.label_boundaries, sets_.blob_starts, in_.text_end, a);
  }

  void settle(std::uint32_t e) {
    const auto piece = enclosing_piece(sets_.label_boundaries, e, in_.text_end);
    const std::uint32_t o = piece->start;
    const std::uint32_t n = piece->next;
    const BlobFacts& blob = facts(o, n);
    const bool text = reads_as_text(e);
    const bool table = !text && in_small_long_table(blob, o, e);
    const bool likely = in_.likely_code(e, n - e);
    sets_.blob_candidates.insert(e);
    if (likely || table) return;
    if (o != e && blob.alert && e - o < *blob.alert && !starts_inside_alert(e)) return;
    sets_.blob_starts.insert(e);
  }

  // Printable bytes ended by NUL, CR LF NUL or LF NUL, or eight printable
  // bytes that are not a doubled NOP, RTE or RTS.
  bool reads_as_text(std::uint32_t e) const {
    return terminated_run1_at(in_.text_start, in_.image, e).has_value() ||
           printable8_at(in_.text_start, in_.image, e);
  }

  // The bytes from the blob's start up to `e` (within the TEXT) are at least
  // four small longs and nothing else.
  static bool in_small_long_table(const BlobFacts& blob, std::uint32_t o, std::uint32_t e) {
    const std::uint32_t length = e - o;
    return length >= 16 && length % 4 == 0 && blob.small_longs >= length;
  }

  // Whether a symbol inside an alert string starts a piece of its own: not
  // at the NUL, and not on the spaces that pad a line up to its "|" or "]".
  bool starts_inside_alert(std::uint32_t e) const {
    const auto rest = bytes_at(in_, e);
    if (rest.empty() || rest[0] == 0) return false;
    if (rest[0] != ' ') return true;
    const auto first = std::find_if(rest.begin(), rest.end(), [](std::uint8_t b) { return b != ' '; });
    return first == rest.end() || (*first != '|' && *first != ']');
  }

  const BlobFacts& facts(std::uint32_t o, std::uint32_t n) {
    const auto [it, fresh] = facts_.try_emplace(o);
    if (!fresh) return it->second;
    BlobFacts& f = it->second;
    f.alert = match_alert_string_at(in_.text_start, in_.image, o);
    // A symbol of this blob lies below `n`, so the table never needs to be
    // followed past it: the scans of different blobs do not overlap.
    const auto rest = bytes_at(in_, o);
    const std::size_t span = std::min<std::size_t>(rest.size(), n - o);
    std::size_t k = 0;
    while (k + 4 <= span && is_small_long(rest.subspan(k, 4))) k += 4;
    f.small_longs = static_cast<std::uint32_t>(k);
    return f;
  }

  const BlobSymbolInputs& in_;
  BlobSets sets_;
  std::unordered_map<std::uint32_t, BlobFacts> facts_;
};

}  // namespace

void join_coherent_neighbours(const CoherencyInputs& in, AddressSet& blob_starts) {
  const auto& c = in.candidates;
  const std::size_t n = c.size();
  CandidateRanges ranges(in);
  const auto eligible = [&](std::size_t i) {
    return !blob_starts.contains(c[i]) && !holds(in.code_ref_targets, c[i]) &&
           !holds(in.walk_starts, c[i]);
  };
  // The successor of the last candidate is the TEXT end, a blob start only
  // when an earlier stage made it one.
  for (std::size_t i = 1; i < n; ++i) {
    if (!blob_starts.contains(c[i]) && !holds(in.code_ref_targets, c[i]) &&
        blob_starts.contains(c[i - 1]) && blob_starts.contains(ranges.next(i)) &&
        ranges.not_code(i)) {
      blob_starts.insert(c[i]);
    }
  }
  for (std::size_t i = n; i-- > 0;) {
    const std::uint32_t next = ranges.next(i);
    if (eligible(i) && blob_starts.contains(next) && !holds(in.walk_starts, next) &&
        ranges.short_item(i) && ranges.not_code(i)) {
      blob_starts.insert(c[i]);
    }
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (eligible(i) && blob_starts.contains(c[i - 1]) && ranges.short_item(i) &&
        ranges.not_code(i)) {
      blob_starts.insert(c[i]);
    }
  }
}

std::vector<std::uint32_t> settle_ui_string_symbols(const BlobSymbolInputs& in, BlobSets sets) {
  std::vector<std::uint32_t> accepted;
  for (const ProgramSymbol& s : in.symbols) {
    const std::uint32_t a = s.value;
    if (s.segment != SymbolSegment::Text || is_reserved_label_name(s.name)) continue;
    // The table and code labels of an earlier listing, which a program
    // disassembled and assembled again carries in its symbol table.
    if (is_generated_code_label(s.name) || s.name.starts_with("_L")) continue;
    if (a < in.text_start || a >= in.text_end) continue;
    if (sets.blob_candidates.contains(a) || holds(in.auto_labels, a) ||
        holds(in.code_ref_targets, a)) {
      continue;
    }
    if (!holds(in.symbol_vt52_addrs, a) && !holds(in.symbol_cstring_addrs, a) &&
        !match_vt52_at(in.text_start, in.image, a) &&
        !match_alert_string_at(in.text_start, in.image, a)) {
      continue;
    }
    const auto piece = enclosing_piece(sets.label_boundaries, a, in.text_end);
    if (!piece || !sets.blob_starts.contains(piece->start)) continue;
    sets.blob_candidates.insert(a);
    sets.blob_starts.insert(a);
    accepted.push_back(a);
  }
  if (!accepted.empty()) {
    auto& b = sets.label_boundaries;
    b.insert(b.end(), accepted.begin(), accepted.end());
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
  }
  return accepted;
}

std::vector<std::uint32_t> find_blob_interior_symbols(const BlobSymbolInputs& in, BlobSets sets) {
  return InteriorPass(in, sets).run();
}

CodeRangeTest likely_code_test(const CodeSpanView& view) {
  return [view, test = CodeRangeTest{}](std::uint32_t start, std::uint32_t length) mutable {
    if (!test) test = region_is_likely_code_at(view);
    return test(start, length);
  };
}

}  // namespace zuviz
