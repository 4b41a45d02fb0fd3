#include "pipeline/unreachable_walk.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

#include "classify/boundary_scans.hpp"
#include "classify/plausibility.hpp"
#include "classify/strings.hpp"
#include "core/flat_hash.hpp"
#include "crt/lib_signatures.hpp"
#include "input/decode_front.hpp"
#include "input/image_access.hpp"
#include "classify/address_sets.hpp"
#include "labels/label_update.hpp"
#include "render/insn_checks.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

constexpr std::uint32_t kNoPiece = std::numeric_limits<std::uint32_t>::max();
// A BRA that jumps over fewer bytes than this may be jumping over data.
constexpr std::uint32_t kSkipLimit = 17;
// How far from a start the near-string and probable-string scans look.
constexpr std::uint64_t kNearWindow = 64;
constexpr std::uint64_t kStringWindow = 4096;
// A first-words score from here on reads as code.
constexpr std::int32_t kCodeScore = 33;
// The even lengths from 4 to 256 at which a kept pointer target may read as code.
constexpr std::size_t kShortRangeEnds = (256 - 4) / 2 + 1;

const AddressSet& or_empty(const AddressSet* set) {
  static const AddressSet empty;
  return set != nullptr ? *set : empty;
}

std::optional<std::uint32_t> next_after(std::span<const std::uint32_t> sorted, std::uint32_t a) {
  const auto it = std::ranges::upper_bound(sorted, a);
  if (it == sorted.end()) return std::nullopt;
  return *it;
}

bool any_in(std::span<const std::uint32_t> sorted, std::uint32_t from, std::uint32_t to) {
  const auto it = std::ranges::lower_bound(sorted, from);
  return it != sorted.end() && *it < to;
}

// The length of the printable run at `pos`.
std::size_t printable_run_at(std::span<const std::uint8_t> bytes, std::size_t pos) {
  std::size_t end = pos;
  while (end < bytes.size() && is_printable_byte(bytes[end])) ++end;
  return end - pos;
}

// A C string of at least `min_run` printable bytes at `pos`: its length with
// the terminator; 0 when there is none (a run that reaches the end of the
// bytes has no terminator).
std::size_t cstring_length_at(std::span<const std::uint8_t> bytes, std::size_t pos,
                              std::size_t min_run) {
  const std::size_t run = printable_run_at(bytes, pos);
  if (run < min_run) return 0;
  const std::size_t term = terminator_length_at(bytes, pos + run);
  return term == 0 ? 0 : run + term;
}

// A branch opcode byte followed by a displacement that reads as text: the
// shape of a string that the decoder took for a BRA, BSR or Bcc.
bool is_text_branch(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2 || bytes[0] < 0x60 || bytes[0] > 0x6F) return false;
  if (is_printable_byte(bytes[1])) return true;
  return bytes[1] == 0 && bytes.size() >= 4 && is_printable_byte(bytes[2]) &&
         is_printable_byte(bytes[3]);
}

// Bit 7 of each byte lane of the eight bytes from `at` set when that byte is
// printable (0x20 to 0x7E): the high bit is cleared first, so that no sum
// carries into the next lane, and a byte with it set is never printable.
std::uint64_t printable_lanes(std::span<const std::uint8_t> bytes, std::size_t at) {
  constexpr std::uint64_t kLanes = 0x0101010101010101u;
  std::uint64_t word = 0;
  std::memcpy(&word, bytes.data() + at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  const std::uint64_t low = word & (kLanes * 0x7F);
  const std::uint64_t at_least_space = low + kLanes * 0x60;
  const std::uint64_t at_least_del = low + kLanes * 0x01;
  return at_least_space & ~at_least_del & ~word & (kLanes * 0x80);
}

}  // namespace

std::size_t first_four_printable(std::span<const std::uint8_t> bytes, std::size_t from) {
  // The bytes of a program are printable or not in no pattern a branch
  // predicts, so eight at a time are tested without one. A lane begins four
  // printable bytes when it and the three above it are set; the lanes above
  // a word's top lane are the next word's lowest.
  const std::size_t size = bytes.size();
  std::size_t at = from;
  if (at <= size && size - at >= 16) {
    std::uint64_t here = printable_lanes(bytes, at);
    for (; size - at >= 16; at += 8) {
      const std::uint64_t next = printable_lanes(bytes, at + 8);
      const std::uint64_t four = here & ((here >> 8) | (next << 56)) & ((here >> 16) | (next << 48)) &
                                 ((here >> 24) | (next << 40));
      if (four != 0) return at + static_cast<std::size_t>(std::countr_zero(four)) / 8;
      here = next;
    }
  }
  // Under sixteen bytes are left: a word whose five lowest lanes have their
  // three above inside it, stepping by five, then byte by byte.
  for (; at <= size && size - at >= 8; at += 5) {
    const std::uint64_t p = printable_lanes(bytes, at);
    const std::uint64_t four = p & (p >> 8) & (p >> 16) & (p >> 24);
    if (four != 0) return at + static_cast<std::size_t>(std::countr_zero(four)) / 8;
  }
  for (; at < size && size - at >= 4; ++at) {
    if (is_printable_byte(bytes[at]) && is_printable_byte(bytes[at + 1]) &&
        is_printable_byte(bytes[at + 2]) && is_printable_byte(bytes[at + 3])) {
      return at;
    }
  }
  return size;
}

namespace {

// Runs of C strings with the padding between them. A run starts at a C
// string of four or more printable bytes and goes on over one padding unit
// (a NOP or zero word, or a zero byte before a non-zero byte) at a time as
// long as another C string, or eight printable bytes that are not doubled
// NOP, RTE or RTS words, follows the padding. Every byte of a piece knows
// where its piece begins: the first string's first byte, or a later piece's
// padding. The pieces are kept as ascending extents, not one entry per byte:
// most of a program is no string.
class CStringRuns {
 public:
  explicit CStringRuns(std::span<const std::uint8_t> bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      // Only a printable run of four bytes or more can begin a piece, and
      // every run or byte stepped over on the way to the first four
      // printable bytes ends before them: the scan goes straight there.
      off = first_four_printable(bytes, off);
      if (off >= bytes.size()) break;
      // `cstring_length_at(bytes, off, 4)`, with the printable run kept.
      const std::size_t run = printable_run_at(bytes, off);
      const std::size_t term = run >= 4 ? terminator_length_at(bytes, off + run) : 0;
      if (term == 0) {
        // No later start inside the printable run makes a string either: it
        // is shorter and meets the same terminator, or none. Stepping over
        // the run whole keeps a long unterminated one from being read again
        // from each of its bytes.
        off += std::max<std::size_t>(run, 1);
        continue;
      }
      const std::size_t first = run + term;
      mark(off, off + first);
      std::size_t pos = off + first;
      while (true) {
        const std::size_t pad = padding_at(bytes, pos);
        if (pad == 0) break;
        const std::size_t item = item_at(bytes, pos + pad);
        if (item == 0) break;
        mark(pos, pos + pad + item);
        pos += pad + item;
      }
      off = pos;
    }
  }

  std::optional<std::size_t> piece_begin(std::size_t offset) const {
    const auto it = std::ranges::upper_bound(pieces_, offset, {}, &Piece::from);
    if (it == pieces_.begin() || offset >= std::prev(it)->to) return std::nullopt;
    return std::prev(it)->from;
  }
  bool contains(std::size_t offset) const { return piece_begin(offset).has_value(); }

 private:
  struct Piece {
    std::size_t from = 0;
    std::size_t to = 0;  // exclusive
  };

  static std::size_t padding_at(std::span<const std::uint8_t> bytes, std::size_t pos) {
    if (pos + 2 > bytes.size()) return 0;
    const std::uint16_t word = static_cast<std::uint16_t>((bytes[pos] << 8) | bytes[pos + 1]);
    if (word == 0x4E71 || word == 0x0000) return 2;
    return bytes[pos] == 0 ? 1 : 0;  // the next byte is not zero here
  }

  static std::size_t item_at(std::span<const std::uint8_t> bytes, std::size_t pos) {
    if (const std::size_t s = cstring_length_at(bytes, pos, 4); s != 0) return s;
    if (pos > std::numeric_limits<std::uint32_t>::max() ||
        !printable8_at(0, bytes, static_cast<std::uint32_t>(pos))) {
      return 0;
    }
    const std::size_t run = printable_run_at(bytes, pos);
    return run + terminator_length_at(bytes, pos + run);
  }

  // Pieces come in ascending and never overlap: each begins where the
  // scan stands, past the one before.
  void mark(std::size_t from, std::size_t to) {
    if (from < to) pieces_.push_back(Piece{from, to});
  }

  std::vector<Piece> pieces_;

 public:
  // Whether offsets asked in ascending order lie in a piece: one step per
  // piece passed, where `contains` searches all of them each time.
  class AscendingLookup {
   public:
    explicit AscendingLookup(const CStringRuns& runs) : pieces_(runs.pieces_) {}
    bool contains(std::size_t offset) {
      // Pieces ascend and never overlap, so their ends ascend too.
      while (next_ < pieces_.size() && pieces_[next_].to <= offset) ++next_;
      return next_ < pieces_.size() && pieces_[next_].from <= offset;
    }

   private:
    const std::vector<Piece>& pieces_;
    std::size_t next_ = 0;
  };
};

// The referenced addresses in ascending order, each with the lowest and
// highest referrer that can make it end a region, searched as a tree of
// minimum and maximum so that finding the first one that ends a region is a
// logarithmic descent and not a walk over every target inside it.
class CutFinder {
 public:
  struct Span {
    std::uint32_t low = kNoPiece;  // kNoPiece / 0: this target never ends a region
    std::uint32_t high = 0;
  };

  CutFinder(std::vector<std::uint32_t> keys, const std::vector<Span>& spans)
      : keys_(std::move(keys)) {
    while (width_ < keys_.size()) width_ *= 2;
    low_.assign(2 * width_, kNoPiece);
    high_.assign(2 * width_, 0);
    for (std::size_t i = 0; i < spans.size(); ++i) {
      low_[width_ + i] = spans[i].low;
      high_[width_ + i] = spans[i].high;
    }
    for (std::size_t n = width_ - 1; n >= 1; --n) {
      low_[n] = std::min(low_[2 * n], low_[2 * n + 1]);
      high_[n] = std::max(high_[2 * n], high_[2 * n + 1]);
    }
  }

  // The first target t with s < t < limit that something below s or at or
  // above limit refers to.
  std::optional<std::uint32_t> first_cut(std::uint32_t s, std::uint32_t limit) const {
    const auto from = static_cast<std::size_t>(std::ranges::upper_bound(keys_, s) - keys_.begin());
    if (from >= keys_.size() || keys_[from] >= limit) return std::nullopt;
    const auto found = find(1, 0, width_, from, s, limit);
    if (!found || keys_[*found] >= limit) return std::nullopt;
    return keys_[*found];
  }

 private:
  std::optional<std::size_t> find(std::size_t node, std::size_t lo, std::size_t hi,
                                  std::size_t from, std::uint32_t s, std::uint32_t limit) const {
    if (hi <= from || lo >= keys_.size() || keys_[lo] >= limit) return std::nullopt;
    if (low_[node] >= s && high_[node] < limit) return std::nullopt;
    if (hi - lo == 1) return lo;
    const std::size_t mid = lo + (hi - lo) / 2;
    if (auto left = find(2 * node, lo, mid, from, s, limit)) return left;
    return find(2 * node + 1, mid, hi, from, s, limit);
  }

  std::vector<std::uint32_t> keys_;
  std::size_t width_ = 1;
  std::vector<std::uint32_t> low_;
  std::vector<std::uint32_t> high_;
};

enum class Reason : std::uint8_t { None, NearCstr, Walked, Skipped, TableStart, String };

RuleReason rule_reason(Reason reason) {
  switch (reason) {
    case Reason::NearCstr: return RuleReason::NearCstr;
    case Reason::Walked: return RuleReason::WalkedPointer;
    case Reason::Skipped: return RuleReason::SkippedIsland;
    case Reason::TableStart: return RuleReason::TableStart;
    case Reason::String: return RuleReason::UnreachableString;
    case Reason::None: break;
  }
  return RuleReason::UnreachableString;
}

// The BRA skips of `refs` as `build_bra_skip_map` makes them, as (address
// after the BRA, target) ascending by the address after.
std::vector<CodeReference> bra_skips_of(std::span<const CodeReference> refs,
                                        std::span<const std::uint8_t> image,
                                        std::uint32_t text_start, m::CpuModel cpu, m::FpuKind fpu) {
  // Every BRA opcode word starts with this byte, so only those references
  // are sorted and decoded; the decode settles the rest.
  std::vector<CodeReference> sorted;
  for (const auto& ref : refs) {
    const std::uint32_t source = ref.first;
    if (source < text_start) continue;
    const std::uint64_t off = source - text_start;
    if (off >= image.size() || image.size() - off < 2) continue;
    if (image[static_cast<std::size_t>(off)] == 0x60) sorted.push_back(ref);
  }
  // References kept in a map by source come in order already.
  if (!std::ranges::is_sorted(sorted)) std::ranges::sort(sorted);
  std::vector<CodeReference> skips;
  for (const auto& [source, target] : sorted) {
    const std::uint64_t off = source - text_start;
    const auto insn = decode_insn_at(image.subspan(static_cast<std::size_t>(off)), source, cpu, fpu);
    if (insn.mnemonic_class != m::MnemonicClass::Bra) continue;
    const std::uint64_t after = std::uint64_t{source} + std::max<std::uint8_t>(insn.length, 2);
    if (after > std::numeric_limits<std::uint32_t>::max()) continue;
    skips.emplace_back(static_cast<std::uint32_t>(after), target);
  }
  // Stable, so that of the skips to one address the last one met stays last.
  // BRAs that do not overlap end in the order they begin.
  if (!std::ranges::is_sorted(skips, {}, &CodeReference::first)) {
    std::ranges::stable_sort(skips, {}, &CodeReference::first);
  }
  std::vector<CodeReference> out;
  out.reserve(skips.size());
  for (std::size_t i = 0; i < skips.size(); ++i) {
    if (i + 1 < skips.size() && skips[i + 1].first == skips[i].first) continue;
    out.push_back(skips[i]);
  }
  return out;
}

class Walker {
 public:
  explicit Walker(const RegionWalkInputs& in)
      : in_(in),
        view_{with_filler_runs({in.text_start, in.image, in.insn_start_memo, in.cpu, in.fpu})},
        runs_(in.image),
        candidates_(sorted_members(or_empty(in.blob_candidates))),
        ref_targets_(sorted_members(or_empty(in.code_ref_targets))),
        relocs_(sorted_members(or_empty(in.reloc_targets))) {
    bra_skip_ = bra_skips_of(in.code_refs, in.image, in.text_start, in.cpu, in.fpu);
    // By target, each target's sources ascending: one word per reference,
    // the target above the source, sorts in that order with one comparison
    // per step where a pair takes two.
    std::vector<std::uint64_t> by_target;
    by_target.reserve(in.code_refs.size());
    for (const auto& [source, target] : in.code_refs) {
      by_target.push_back((std::uint64_t{target} << 32) | source);
    }
    std::ranges::sort(by_target);
    source_targets_.reserve(by_target.size());
    sources_.reserve(by_target.size());
    for (const std::uint64_t key : by_target) {
      source_targets_.push_back(static_cast<std::uint32_t>(key >> 32));
      sources_.push_back(static_cast<std::uint32_t>(key));
    }
    cuts_.emplace(make_cut_finder());
    filter_pointer_targets();
  }

  RegionWalkResult walk() {
    RegionWalkResult result;
    std::vector<std::uint32_t> starts(in_.walk_starts.begin(), in_.walk_starts.end());
    // The stages hand over the starts of an ordered set.
    if (!std::ranges::is_sorted(starts)) std::ranges::sort(starts);
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::optional<std::uint32_t> last;
    for (const std::uint32_t start : starts) {
      const std::uint32_t s = redirected(start);
      // Two starts inside one string meet at its beginning; its answer is
      // the same both times. A start moves only to the first byte of the
      // piece it lies in, and every start between lies in that piece too,
      // so the places walked never fall: a repeat follows its first.
      if (s == last) continue;
      last = s;
      if (auto island = walk_from(s)) result.islands.push_back(*island);
    }
    return result;
  }

 private:
  // --- the image ---

  bool in_text(std::uint32_t a) const { return a >= in_.text_start && a < in_.text_end; }
  std::size_t offset_of(std::uint32_t a) const { return a - in_.text_start; }
  std::span<const std::uint8_t> bytes_from(std::uint32_t a) const {
    const std::size_t off = offset_of(a);
    return off < in_.image.size() ? in_.image.subspan(off) : std::span<const std::uint8_t>{};
  }
  bool in_cstring(std::uint32_t a) const { return in_text(a) && runs_.contains(offset_of(a)); }

  bool is_candidate(std::uint32_t a) const { return or_empty(in_.blob_candidates).contains(a); }
  bool is_pointer_target(std::uint32_t a) const { return or_empty(in_.reloc_targets).contains(a); }
  bool is_ref_target(std::uint32_t a) const { return or_empty(in_.code_ref_targets).contains(a); }
  bool is_walked_pointer(std::uint32_t a) const {
    return or_empty(in_.walked_pointer_targets).contains(a);
  }
  bool is_hint(std::uint32_t a) const { return or_empty(in_.island_hint_starts).contains(a); }
  bool pointer_target_in(std::uint32_t from, std::uint32_t to) const {
    return any_in(relocs_, from, to);
  }

  // --- the memoised tests ---

  bool likely(std::uint32_t start, std::uint64_t length) {
    if (length < 2 || length > std::numeric_limits<std::uint32_t>::max()) return false;
    const bool kept = length <= LikelySlots::kLongestSpan;
    if (kept) {
      if (const auto* slot = likely_memo_.find(LikelySlots::key(start, length))) return LikelySlots::answer_of(*slot);
    }
    const bool answer = region_is_likely_code(view_, start, static_cast<std::uint32_t>(length));
    if (kept) {
      const LikelySlots::Slot slot = (LikelySlots::key(start, length) << 1) | (answer ? 1u : 0u);
      if (!LikelySlots::is_empty(slot)) likely_memo_.insert(slot);
    }
    return answer;
  }

  bool probable_string(std::uint32_t a) { return in_text(a) && strings().at(a); }

  // The probable string starts of the image. The instruction-start maps keep
  // the same table for their section, which is usually these bytes: both
  // walks and the maps share the one worked out first.
  ProbableStringIndex& strings() {
    if (!strings_) {
      strings_.emplace(in_.text_start, in_.image,
                       shared_probable_starts(*in_.insn_start_memo, in_.text_start, in_.image));
    }
    return *strings_;
  }

  bool reads_as_code(std::uint32_t start, std::uint32_t end) const {
    return end > start && region_reads_as_code(view_, start, end - start);
  }

  // --- step 2: pointer targets that may begin code ---

  void filter_pointer_targets() {
    std::vector<std::uint32_t> in_text_targets;
    for (const std::uint32_t t : relocs_) {
      if (in_text(t)) in_text_targets.push_back(t);
    }
    for (std::size_t i = 0; i < in_text_targets.size(); ++i) {
      const std::uint32_t t = in_text_targets[i];
      if (keeps_pointer_target(t, i + 1 < in_text_targets.size() ? in_text_targets[i + 1]
                                                                  : in_.text_end)) {
        pointer_targets_.push_back(t);
      }
    }
  }

  bool keeps_pointer_target(std::uint32_t t, std::uint32_t next_target) {
    if (is_ref_target(t)) return true;
    if (cstring_length_at(bytes_from(t), 0, 1) != 0 || probable_string(t)) return false;
    if (likely(t, in_.text_end - t)) return true;
    const std::uint32_t next =
        std::min(next_after(candidates_, t).value_or(in_.text_end), next_target);
    if (likely(t, std::uint64_t{next} - t) || likely(t, 2)) return true;
    // Any of the first 4 to 256 bytes, asked as one search over the ends:
    // the ranges share the start's map and its decode chain. Ends past the
    // image are never code.
    std::array<std::uint32_t, kShortRangeEnds> ends{};
    std::size_t n = 0;
    const std::uint64_t top = std::uint64_t{in_.text_start} + in_.image.size();
    for (std::uint32_t length = 4; length <= 256 && std::uint64_t{t} + length <= top; length += 2) {
      ends[n++] = t + length;
    }
    return first_likely_code_end(view_, t, std::span<const std::uint32_t>(ends).first(n)).has_value();
  }

  // --- step 3: one start ---

  std::uint32_t redirected(std::uint32_t s) const {
    if (!in_.redirect_into_strings || !in_text(s)) return s;
    const auto begin = runs_.piece_begin(offset_of(s));
    if (!begin) return s;
    const auto r = static_cast<std::uint32_t>(in_.text_start + *begin);
    return r % 2 == 0 && is_text_branch(bytes_from(r)) ? r : s;
  }

  // The skip of the BRA that ends right before `s`; none when no BRA does.
  const CodeReference* bra_skip_at(std::uint32_t s) const {
    const auto it = std::ranges::lower_bound(bra_skip_, s, {}, &CodeReference::first);
    return it != bra_skip_.end() && it->first == s ? &*it : nullptr;
  }

  // The sources that refer to `target`, ascending; empty when none does.
  std::span<const std::uint32_t> sources_of(std::uint32_t target) const {
    const auto [from, to] = std::ranges::equal_range(source_targets_, target);
    return std::span<const std::uint32_t>(sources_).subspan(
        static_cast<std::size_t>(from - source_targets_.begin()), static_cast<std::size_t>(to - from));
  }

  // A referenced start is walked only when it and all its referrers lie in
  // strings: then the references are text that decoded as branches.
  bool referrers_allow(std::uint32_t s) const {
    if (!is_ref_target(s)) return true;
    const auto sources = sources_of(s);
    if (sources.empty() || !in_cstring(s)) return false;
    return std::ranges::all_of(sources, [&](std::uint32_t r) { return in_cstring(r); });
  }

  bool near_pointer_target(std::uint32_t t) const {
    const auto it = std::ranges::upper_bound(relocs_, t);
    if (it != relocs_.end() && *it - t < 5) return true;
    return it != relocs_.begin() && t - *(it - 1) < 5;
  }

  // Of `sources`, the referrers of `t` (ascending), those that can make `t`
  // end a region: a reference from outside the region says code begins at
  // t. A target inside a string whose referrers all lie in strings is text
  // read as code and never ends one. Next to a pointer target, references
  // that are text read as a branch say nothing, and one from inside the
  // region decides nothing either, so only the others count there.
  CutFinder::Span cut_span(std::uint32_t t, bool t_in_cstring,
                           std::span<const std::uint32_t> sources) const {
    if (sources.empty()) return {};
    if (t_in_cstring &&
        std::ranges::all_of(sources, [&](std::uint32_t r) { return in_cstring(r); })) {
      return {};
    }
    if (!near_pointer_target(t)) return {sources.front(), sources.back()};
    CutFinder::Span span;
    for (const std::uint32_t r : sources) {
      if (in_text(r) && is_text_branch(bytes_from(r))) continue;
      span.low = std::min(span.low, r);
      span.high = std::max(span.high, r);
    }
    return span;
  }

  CutFinder make_cut_finder() const {
    std::vector<CutFinder::Span> spans;
    spans.reserve(ref_targets_.size());
    // Both lists ascend, so each target's sources, and the string piece it
    // may lie in, are met in one pass.
    CStringRuns::AscendingLookup strings(runs_);
    std::size_t from = 0;
    for (const std::uint32_t t : ref_targets_) {
      while (from < source_targets_.size() && source_targets_[from] < t) ++from;
      std::size_t to = from;
      while (to < source_targets_.size() && source_targets_[to] == t) ++to;
      const auto sources = std::span<const std::uint32_t>(sources_).subspan(from, to - from);
      const bool t_in_cstring = !sources.empty() && in_text(t) && strings.contains(offset_of(t));
      spans.push_back(cut_span(t, t_in_cstring, sources));
      from = to;
    }
    return CutFinder(ref_targets_, spans);
  }

  // A C string whose printable part starts and ends inside the first bytes
  // of [s, end).
  bool near_cstring(std::uint32_t s, std::uint32_t end) const {
    const auto window_end = static_cast<std::uint32_t>(
        std::min({std::uint64_t{s} + kNearWindow, std::uint64_t{end}, std::uint64_t{in_.text_end}}));
    std::uint32_t p = s;
    while (p < window_end) {
      const auto bytes = bytes_from(p);
      const std::size_t run = printable_run_at(bytes, 0);
      if (run == 0) {
        ++p;
        continue;
      }
      if (run >= 4 && std::uint64_t{p} + run <= window_end && terminator_length_at(bytes, run) != 0) {
        return true;
      }
      p += static_cast<std::uint32_t>(run);
    }
    return false;
  }

  bool probable_string_from(std::uint32_t s, std::uint32_t end) {
    const auto limit = static_cast<std::uint32_t>(
        std::min({std::uint64_t{s} + kStringWindow, std::uint64_t{end}, std::uint64_t{in_.text_end}}));
    return in_text(s) && limit > s && strings().any_in(s, limit);
  }

  std::int32_t score(std::uint32_t s, std::uint32_t end) const {
    const auto words = words_in_range(CodeImage{in_.text_start, in_.image}, s, end);
    return in_.score_words ? in_.score_words(words) : score_word_weights(words);
  }

  // Whether the short stretch [s, e) that a BRA jumps over is data.
  bool is_skipped_island(std::uint32_t s, std::uint32_t e) {
    for (std::uint32_t k = 0; 2 * k < e - s; ++k) {
      if (likely(s + 2 * k, (e - s) - 2 * k)) return false;
    }
    const auto rest = bytes_from(s);
    if (!is_candidate(s)) {
      return match_library_signature(rest, true, true) == nullptr &&
             is_short_insn_run(rest.first(e - s), s, in_.cpu, in_.fpu);
    }
    if (is_pointer_target(s)) return false;
    return looks_like_text_at(rest, s, s, e, in_.cpu, in_.fpu) ||
           (is_walked_pointer(s) && !pointer_target_in(s, e));
  }

  std::optional<IslandRecord> walk_from(std::uint32_t s) {
    if (!in_text(s) || !referrers_allow(s)) return std::nullopt;

    // Where the region ends: the next candidate or pointer target, or the
    // first referenced address inside that something outside jumps to.
    std::uint32_t end = in_.text_end;
    if (const auto c = next_after(candidates_, s)) end = std::min(end, *c);
    if (const auto p = next_after(pointer_targets_, s)) end = std::min(end, *p);
    std::uint32_t uncut = end;
    if (const auto cut = cuts_->first_cut(s, uncut)) end = *cut;

    const CodeReference* bra = bra_skip_at(s);
    bool skipped = false;
    if (bra != nullptr) {
      const std::uint32_t e = bra->second;
      if (s < e && e <= end && e - s < kSkipLimit && is_skipped_island(s, e)) {
        skipped = true;
        end = e;
        uncut = e;
      }
    }
    const bool jumped_over = bra != nullptr && end - s < kSkipLimit && bra->second == end;

    // Whether the region reads as code; and whether a code run from s stays
    // inside it.
    bool coded = likely(s, end - s) || likely(s, uncut - s);
    bool contained = true;
    if (!coded) {
      const auto rest = bytes_from(s);
      const CodeRun run = scan_code_run(rest, s, in_.cpu, in_.fpu);
      std::uint64_t n = run.scanned;
      while (n + 2 <= rest.size() && ((rest[n] == 0x4E && rest[n + 1] == 0x71) ||
                                      (rest[n] == 0 && rest[n + 1] == 0))) {
        n += 2;
      }
      contained = run.end == CodeRunEnd::Stopped || n <= end - s;
      coded = run.scanned <= end - s && likely(s, n);
    }

    const bool walked =
        is_walked_pointer(s) && !pointer_target_in(s, end) && !is_ref_target(s) && !coded;
    const bool hinted = jumped_over && (looks_like_text_at(bytes_from(s), s, s, end, in_.cpu, in_.fpu) ||
                                        (is_hint(s) && !pointer_target_in(s, end)));

    const bool pointer = is_pointer_target(s);
    const bool candidate = is_candidate(s);
    const auto reads = [&] { return reads_as_code(s, end) || reads_as_code(s, uncut); };
    if (!pointer && candidate) {
      if (reads() || (coded && !walked && !hinted)) return std::nullopt;
    } else if (skipped) {
      if (coded && reads()) return std::nullopt;
    } else if (coded) {
      return std::nullopt;
    }

    std::vector<Vote> votes;
    const auto vote = [&](RuleReason reason, bool pass) {
      if (in_.decisions == nullptr) return;
      Vote v;
      v.rule = DecisionRule{RuleFamily::Unreachable, reason};
      v.verdict = pass ? Verdict::Pass : Verdict::Fail;
      votes.push_back(v);
    };

    Reason reason = Reason::None;
    if (pointer) {
      const bool found = near_cstring(s, end);
      vote(RuleReason::NearCstr, found);
      if (found) reason = Reason::NearCstr;
    } else if (candidate) {
      const bool near = near_cstring(s, end) && !coded && contained;
      vote(RuleReason::SkippedIsland, hinted);
      vote(RuleReason::WalkedPointer, walked);
      vote(RuleReason::NearCstr, near);
      if (hinted) {
        reason = Reason::Skipped;
      } else if (walked) {
        reason = Reason::Walked;
      } else if (near) {
        reason = Reason::NearCstr;
      }
    } else if (skipped) {
      vote(RuleReason::SkippedIsland, true);
      reason = Reason::Skipped;
    } else if (walked) {
      vote(RuleReason::WalkedPointer, true);
      reason = Reason::Walked;
    } else {
      TableStartMemo scratch;
      TableStartMemo& memo = in_.table_start_memo != nullptr ? *in_.table_start_memo : scratch;
      if (is_table_start(view_, TableStartInputs{in_.relocations, in_.label_boundaries}, memo, s)) {
        vote(RuleReason::TableStart, true);
        reason = Reason::TableStart;
      } else {
        const bool found = probable_string_from(s, end);
        vote(RuleReason::UnreachableString, found);
        if (!found) return std::nullopt;
        reason = Reason::String;
      }
      // Text ended by NUL reads as code to the word weights (letters are
      // common opcode bytes): a table that begins with such a text, eight
      // printable bytes or more, is texts and their pointers (the exception
      // names of a ROM), not code-like.
      const bool starts_with_text = reason == Reason::TableStart && in_text(s) &&
                                    terminated_text8_at(in_.text_start, in_.image, s).has_value();
      const std::int32_t words_score = starts_with_text ? 0 : score(s, end);
      if (words_score >= kCodeScore) {
        if (in_.decisions != nullptr) {
          Vote v;
          v.rule = DecisionRule{RuleFamily::Unreachable, RuleReason::CodeLikelihood};
          v.verdict = Verdict::Pass;
          v.score = static_cast<std::uint16_t>(std::min<std::int64_t>(std::int64_t{words_score} + 128, 65535));
          votes.push_back(v);
          record(s, end, RegionKind::Unknown, RuleReason::CodeLikelihood, std::move(votes));
        }
        return IslandRecord{s, end, IslandKind::CodeLike};
      }
    }
    if (reason == Reason::None) return std::nullopt;
    if (in_.decisions != nullptr) {
      // The island is data: a passing vote for code was outvoted.
      for (Vote& v : votes) {
        if (v.verdict == Verdict::Pass && is_code_reason(v.rule.reason)) v.overridden = true;
      }
      record(s, end, RegionKind::Data, rule_reason(reason), std::move(votes));
    }
    return IslandRecord{s, end, IslandKind::Data};
  }

  void record(std::uint32_t s, std::uint32_t end, RegionKind kind, RuleReason reason,
              std::vector<Vote> votes) {
    DecisionRecord rec;
    rec.votes = std::move(votes);
    rec.rule = rule_text(DecisionRule{RuleFamily::Unreachable, reason});
    rec.start = s;
    rec.length = end - s;
    rec.kind = kind;
    record_decision(*in_.decisions, std::move(rec));
  }

  const RegionWalkInputs& in_;
  CodeSpanView view_;
  CStringRuns runs_;
  std::vector<std::uint32_t> candidates_;
  std::vector<std::uint32_t> ref_targets_;
  std::vector<std::uint32_t> relocs_;
  std::vector<std::uint32_t> pointer_targets_;  // that survive the filter
  // The references by target: `sources_[i]` refers to `source_targets_[i]`,
  // ascending by target and then by source.
  std::vector<std::uint32_t> source_targets_;
  std::vector<std::uint32_t> sources_;
  std::vector<CodeReference> bra_skip_;  // see `bra_skips_of`
  std::optional<CutFinder> cuts_;
  // The answers of `likely` by start and length: one word each, where a
  // node of a hash map took five (a walk of a large image asks millions).
  struct LikelySlots {
    using Slot = std::uint64_t;  // (start << 31 | length) << 1 | answer
    using Key = std::uint64_t;
    // A span of 2 GiB or more is asked anew each time.
    static constexpr std::uint64_t kLongestSpan = 0x7FFFFFFFu;
    // Start 0xFFFFFFFF over 0x7FFFFFFF bytes answered code: past the end of
    // the address space, never likely code, and never kept.
    static constexpr Slot kEmpty = ~Slot{0};
    static bool is_empty(Slot slot) { return slot == kEmpty; }
    static Key key_of(Slot slot) { return slot >> 1; }
    static Key key(std::uint32_t start, std::uint64_t length) { return (Key{start} << 31) | length; }
    static bool answer_of(Slot slot) { return (slot & 1) != 0; }
  };
  FlatHashTable<LikelySlots> likely_memo_;
  std::optional<ProbableStringIndex> strings_;  // see `strings`
};

}  // namespace

std::map<std::uint32_t, std::uint32_t> build_bra_skip_map(std::span<const CodeReference> refs,
                                                          std::span<const std::uint8_t> image,
                                                          std::uint32_t text_start,
                                                          vq::m68k::CpuModel cpu,
                                                          vq::m68k::FpuKind fpu) {
  const auto skips = bra_skips_of(refs, image, text_start, cpu, fpu);
  return std::map<std::uint32_t, std::uint32_t>(skips.begin(), skips.end());
}

RegionWalkResult walk_unreachable_regions(const RegionWalkInputs& inputs) {
  if (inputs.text_end <= inputs.text_start || inputs.insn_start_memo == nullptr) return {};
  // The walk reads only the TEXT the image holds.
  RegionWalkInputs in = inputs;
  const std::uint64_t held = std::uint64_t{in.text_start} + in.image.size();
  if (held < in.text_end) in.text_end = static_cast<std::uint32_t>(held);
  in.image = in.image.first(in.text_end - in.text_start);
  Walker walker(in);
  return walker.walk();
}

namespace {

// Adds the walk's islands to the blob vocabulary: their starts to
// `blob_starts`, their extents to `blob_regions` (an existing entry stays)
// and the code-like ones to `code_like_islands`; then the two range lists
// of code discovery to the starts and both region maps.
void merge_islands(const UnreachableWalkInputs& in, std::span<const IslandRecord> islands, IslandBlobs& b) {
  // The islands of a big image number tens of thousands, all inside the
  // TEXT: bits there, rather than a tree node each.
  if (in.text_end > in.text_start) {
    const std::uint64_t text_size = in.text_end - in.text_start;
    for (AddressSet* set : {&b.blob_starts, &b.code_like_islands}) {
      if (set->window_size() == 0) set->set_window(in.text_start, text_size);
    }
  }
  for (const IslandRecord& island : islands) {
    b.blob_starts.insert(island.start);
    b.blob_regions.emplace(island.start, island.end);
    if (island.kind == IslandKind::CodeLike) b.code_like_islands.insert(island.start);
  }
  for (const auto* list : {&in.views.offset_tables, &in.views.walked_tables}) {
    for (const auto& [start, end] : *list) {
      b.blob_starts.insert(start);
      b.base_blob_regions.emplace(start, end);
      b.blob_regions.emplace(start, end);
    }
  }
}

// The embedded GEMDOS programs of code discovery (header, and DATA part) and
// the DSP programs inside TEXT become blobs as well.
void add_embedded_blobs(const UnreachableWalkInputs& in, IslandBlobs& b) {
  const auto add = [&](std::uint32_t start, std::uint64_t end) {
    if (end > std::numeric_limits<std::uint32_t>::max()) return;
    b.blob_starts.insert(start);
    b.base_blob_regions.emplace(start, static_cast<std::uint32_t>(end));
    b.blob_regions.emplace(start, static_cast<std::uint32_t>(end));
  };
  DecodingView view{.bytes = in.image, .base = in.text_start, .cpu = in.cpu,
                    .fpu = in.fpu, .memo = in.insn_start_memo};
  std::map<std::uint32_t, EmbeddedPrgHeader> programs(in.discovery.embedded_programs.begin(),
                                                      in.discovery.embedded_programs.end());
  const std::span<const std::uint32_t> boundaries = in.label_boundaries;
  for (const auto& [h, header] : programs) {
    add(h, std::uint64_t{h} + 28);
    if (header.data_size == 0) continue;
    const std::uint64_t t = std::uint64_t{h} + 28 + header.text_size;
    const std::uint64_t data_end = t + header.data_size;
    if (data_end > std::numeric_limits<std::uint32_t>::max()) continue;
    std::uint64_t end = data_end;
    // Data that code does not follow runs on to the next boundary; a
    // boundary right at its end keeps it there.
    const auto at_end = static_cast<std::uint32_t>(data_end);
    if (const auto next = next_after(boundaries, at_end);
        next && !std::ranges::binary_search(boundaries, at_end) &&
        !confirms_code_start(at_end, boundaries, *next, view)) {
      end = *next;
    }
    add(static_cast<std::uint32_t>(t), end);
  }
  for (const auto& [a, record] : in.dsp_programs) {
    if (a >= in.text_start && a < in.text_end) add(a, std::uint64_t{a} + record.byte_size);
  }
}

// The walk's inputs; the caller names the walk starts, the references and
// the referenced code addresses of its pass.
RegionWalkInputs unreachable_pass_inputs(const UnreachableWalkInputs& u, std::span<const std::uint32_t> starts,
                                         std::span<const CodeReference> refs, const AddressSet& referenced,
                                         std::span<const std::uint32_t> relocations) {
  RegionWalkInputs in;
  in.text_start = u.text_start;
  in.text_end = u.text_end;
  in.image = u.image;
  in.walk_starts = starts;
  in.code_refs = refs;
  in.code_ref_targets = &referenced;
  in.reloc_targets = &u.reloc_targets;
  in.blob_candidates = &u.blob_candidates;
  in.walked_pointer_targets = &u.views.walked_pointer_targets;
  in.island_hint_starts = &u.views.island_hint_starts;
  in.label_boundaries = u.label_boundaries;
  in.relocations = relocations;
  in.cpu = u.cpu;
  in.fpu = u.fpu;
  in.insn_start_memo = u.insn_start_memo;
  in.table_start_memo = u.table_start_memo;
  in.decisions = u.decisions;
  return in;
}

std::vector<std::uint32_t> sorted_relocations(std::span<const std::uint32_t> relocs) {
  std::vector<std::uint32_t> relocations(relocs.begin(), relocs.end());
  std::ranges::sort(relocations);
  return relocations;
}

}  // namespace

IslandBlobs unreachable_walk_after_discovery(const UnreachableWalkInputs& in, IslandBlobs grown) {
  const auto& views = in.views;
  std::vector<std::uint32_t> starts(views.walk_starts.begin(), views.walk_starts.end());
  std::vector<CodeReference> refs(views.code_refs.begin(), views.code_refs.end());
  const auto relocations = sorted_relocations(in.relocations);
  const RegionWalkResult walked = walk_unreachable_regions(
      unreachable_pass_inputs(in, starts, refs, views.code_ref_targets, relocations));
  merge_islands(in, walked.islands, grown);
  add_embedded_blobs(in, grown);
  return grown;
}

std::vector<std::uint32_t> label_boundaries_of(const AddressSet& blob_candidates,
                                               const std::set<std::uint32_t>& auto_labels) {
  std::vector<std::uint32_t> bounds(blob_candidates.begin(), blob_candidates.end());
  bounds.insert(bounds.end(), auto_labels.begin(), auto_labels.end());
  std::ranges::sort(bounds);
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  return bounds;
}

IslandBlobs unreachable_walk_after_rescan(const UnreachableWalkInputs& in, const RescanWalkInputs& scan,
                                          IslandBlobs grown) {
  // The same walk over the places after the flow breaks of the scan, with
  // its references; a start inside a string stays where it is.
  const std::vector<std::uint32_t> starts(scan.flow_breaks.begin(), scan.flow_breaks.end());
  const auto relocations = sorted_relocations(in.relocations);
  RegionWalkInputs walk = unreachable_pass_inputs(in, starts, scan.code_ref_srcs, scan.code_targets, relocations);
  walk.redirect_into_strings = false;
  const RegionWalkResult walked = walk_unreachable_regions(walk);
  merge_islands(in, walked.islands, grown);
  add_embedded_blobs(in, grown);
  return grown;
}

}  // namespace zuviz
