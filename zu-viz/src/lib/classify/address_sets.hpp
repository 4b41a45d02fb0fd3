// The pipeline keeps most of what it learns as sets and maps of guest
// addresses (referenced, walked, labelled, item starts, branch sources) and
// filters, merges and scans them between its stages. These are those
// operations, each with one exact rule, so that every stage filters the same
// way; where the pipeline calls them is its own business.
//
// Hash sets carry no order: a list collected from one is in no particular
// order. Ordered sets and maps are ascending by address. A span is (start,
// end) with the end exclusive.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "core/referrer_table.hpp"
#include "classify/code_discovery.hpp"
#include "input/candidate_steps.hpp"
#include "input/decode_front.hpp"
#include "core/analysis_context.hpp"
#include "stos/stos_recognisers.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct DataItemContext;

using OrderedAddressSet = std::set<std::uint32_t>;
// Referenced address -> the addresses that refer to it.
using ReferrerMap = ReferrerTable;

// A label of the listing. `kind` tells the pipeline where it came from (20
// STOS structure labels, 25 STOS run-time routines, 30 STOS line labels);
// `skip` marks a label the listing must not define.
struct LabelRecord {
  std::string name;
  std::uint32_t address = 0;
  std::uint8_t kind = 0;
  bool skip = false;
  friend bool operator==(const LabelRecord&, const LabelRecord&) = default;
};

inline constexpr std::uint8_t kStosLineLabelKind = 30;

// ---------------------------------------------------------------------------
// Filter predicates

// v is not in the set and, when v lies below `base`, neither is base + v (a
// value that may be an offset from the base or an address).
bool not_in_set_abs_or_rel(std::uint32_t base, const AddressSet& set, std::uint32_t v);

// `boundaries` ascending: a lies in the piece that starts at the greatest
// boundary not above it, that boundary is a member, and a is below the next
// boundary (below `end` after the last one).
bool in_member_span(std::span<const std::uint32_t> boundaries, const AddressSet& members,
                    std::uint32_t end, std::uint32_t a);

// (`in_no_address_set` lives with the next-match steps, input/candidate_steps.)

// (`has_refs_only_outside_of`, the referrer test, lives with the label
// filters of the renderer.)

// ---------------------------------------------------------------------------
// Plain collections

// The records whose address is not in `taken` and whose referrers all lie
// outside `excluded` (at least one referrer).
template <typename Record, typename AddressOf>
std::vector<Record> records_referred_only_from_outside(std::span<const Record> records,
                                                       AddressOf address_of,
                                                       const AddressSet& taken,
                                                       const ReferrerMap& referrers,
                                                       const AddressSet& excluded) {
  std::vector<Record> kept;
  for (const auto& record : records) {
    const std::uint32_t a = address_of(record);
    if (!taken.contains(a) && has_refs_only_outside_of(a, referrers, excluded)) {
      kept.push_back(record);
    }
  }
  return kept;
}
// The entries of `map` as (key, value) pairs, in no particular order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> address_value_pairs(
    const std::unordered_map<std::uint32_t, std::uint32_t>& map);

// ---------------------------------------------------------------------------
// Builders

// One span per address a: (a, data_item_end(a)), the end raised to a + 2;
// then sorted and merged where spans overlap or touch. Ascending, disjoint.
std::vector<AddressSpan> collect_data_item_extents(const AddressSet& starts,
                                                   const DataItemContext& context);

// For every entry whose address holds a BRA in the section: the address after
// the BRA -> the entry's value. Entries are taken in ascending (address,
// value) order, so a later one wins a shared successor.
std::unordered_map<std::uint32_t, std::uint32_t> bra_successor_map(
    const std::unordered_map<std::uint32_t, std::uint32_t>& entries, const CodeImage& section,
    vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu);

// "LINE_{}" labels at base + offset + 2 for (offset, line number) pairs.
std::vector<LabelRecord> stos_line_labels(
    std::span<const std::pair<std::uint32_t, std::uint32_t>> lines, std::uint32_t base);

// The big-endian word at the start of each whole `step`-byte chunk, at most
// `count` of them. A step below 2 gives nothing.
std::vector<std::uint16_t> collect_be_words(std::span<const std::uint8_t> bytes,
                                            std::size_t step, std::size_t count);

// Adds to `starts` every address in [lo, hi) where a C string of at least
// four printable bytes starts in `section`, or, failing that, where
// `is_probable_string_at` holds in `string_test`.
// `probable`, when given, holds the probable string starts of `string_test`.
void collect_c_string_starts(std::span<const std::uint32_t> addresses, std::uint32_t lo,
                             std::uint32_t hi, const CodeImage& section,
                             const CodeImage& string_test, AddressSet& starts,
                             std::shared_ptr<const std::vector<std::uint64_t>> probable = nullptr);

// ---------------------------------------------------------------------------
// Resumable searches
//
// Each call goes on from where the previous one stopped in an ascending
// address list. `stopped` is set when the search met an address beyond its
// limit: the rest of the list lies beyond it too, and every later call
// answers none.
struct AddressCursor {
  std::span<const std::uint32_t> addresses;
  std::size_t next = 0;
  bool stopped = false;
};

// The next address below `limit` that `known` or `map` holds.
template <typename Map>
std::optional<std::uint32_t> next_known_address(AddressCursor& cursor, std::uint32_t limit,
                                                const OrderedAddressSet& known, const Map& map) {
  while (!cursor.stopped && cursor.next < cursor.addresses.size()) {
    const std::uint32_t a = cursor.addresses[cursor.next++];
    if (a >= limit) {
      cursor.stopped = true;
      break;
    }
    if (known.contains(a) || map.contains(a)) return a;
  }
  return std::nullopt;
}

// The next boundary at which the instruction [start, start + length) must
// be split: one at or before its start, or one inside it that does not lie
// in the first four bytes of an item starting at a member of `item_starts`.
std::optional<std::uint32_t> first_boundary_inside_insn(AddressCursor& cursor,
                                                        std::uint32_t start, std::uint32_t length,
                                                        const AddressSet& item_starts);

// What `find_a6_jump_target` needs besides the cursor.
struct A6JumpSearch {
  std::uint32_t limit = 0;  // addresses from limit + 512 on end the search
  CodeImage section;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  bool a6_mode = false;
  std::optional<std::uint32_t> lower_bound;
  std::uint32_t a6_base = 0;
  std::uint32_t text_start = 0;
  std::uint32_t basepage_adjustment = 0;  // 256 or 0
  const AddressSet* targets = nullptr;
};

// The next JMP d16(A6) with d >= 1 whose target d + A6 base + text start -
// adjustment is in the target set; answers that target.
std::optional<std::uint32_t> find_a6_jump_target(AddressCursor& cursor,
                                                 const A6JumpSearch& search);

// Whether the bytes at `site` read as a branch rather than as text that
// happens to start with a $6x byte.
bool reads_as_real_branch(const CodeImage& section, std::uint32_t site);

// The sets that back a label. Built once; `extract_unbacked_label` resumes
// where its previous call stopped. The sets, the map's values and the
// references are read at construction or borrowed: the sets must outlive
// the sweep.
class UnbackedLabelSweep {
 public:
  UnbackedLabelSweep(const AddressSet& keep1, const AddressSet& keep2, const AddressSet& keep3,
                     const std::unordered_map<std::uint32_t, std::uint32_t>& keep_map,
                     const AddressSet& walked,
                     const std::unordered_set<ReferencePair, ReferencePairHash>& references,
                     const CodeImage& section);

  // Whether the label stays: kept by a set or the map, or walked and reached
  // by a real branch from a walked, nonzero site.
  bool is_backed(std::uint32_t label) const;

 private:
  friend std::optional<std::uint32_t> extract_unbacked_label(OrderedAddressSet&,
                                                             UnbackedLabelSweep&);
  const AddressSet& keep1_;
  const AddressSet& keep2_;
  const AddressSet& keep3_;
  AddressSet map_values_;
  const AddressSet& walked_;
  std::unordered_multimap<std::uint32_t, std::uint32_t> sources_by_target_;
  CodeImage section_;
  std::uint64_t next_ = 0;
};

// Removes and answers the next (ascending) label that is not backed.
std::optional<std::uint32_t> extract_unbacked_label(OrderedAddressSet& labels,
                                                    UnbackedLabelSweep& sweep);

// The first label that lies 1 to 3 bytes after an item start.
std::optional<std::uint32_t> first_label_inside_item(const OrderedAddressSet& labels,
                                                     std::span<const std::uint32_t> item_starts);

// One pass over an ordered map, spread over many calls: `next` is the first
// key not yet looked at.
struct MapSweep {
  std::uint64_t next = 0;
};

// Removes and answers the next key that `keep` does not hold.
template <typename Value>
std::optional<std::uint32_t> retain_keys_in_set(std::map<std::uint32_t, Value>& map,
                                                const AddressSet& keep, MapSweep& sweep) {
  if (sweep.next > 0xFFFFFFFFu) return std::nullopt;
  for (auto it = map.lower_bound(static_cast<std::uint32_t>(sweep.next)); it != map.end(); ++it) {
    if (!keep.contains(it->first)) {
      const std::uint32_t key = it->first;
      sweep.next = std::uint64_t{key} + 1;
      map.erase(it);
      return key;
    }
  }
  sweep.next = std::uint64_t{0xFFFFFFFFu} + 1;
  return std::nullopt;
}

// Removes and answers the next key k with lo <= k < hi.
template <typename Value>
std::optional<std::uint32_t> remove_keys_in_range(std::map<std::uint32_t, Value>& map,
                                                  std::uint32_t lo, std::uint32_t hi,
                                                  MapSweep& sweep) {
  const std::uint64_t from = std::max<std::uint64_t>(sweep.next, lo);
  if (from >= hi) return std::nullopt;
  const auto it = map.lower_bound(static_cast<std::uint32_t>(from));
  if (it == map.end() || it->first >= hi) {
    sweep.next = hi;
    return std::nullopt;
  }
  const std::uint32_t key = it->first;
  sweep.next = std::uint64_t{key} + 1;
  map.erase(it);
  return key;
}

// Same variant and equal payload, field by field (names included).
inline bool operand_equals(const vq::m68k::Operand& a, const vq::m68k::Operand& b) {
  return a == b;
}

// Whether the ascending list holds a value v with a - 3 <= v < a.
bool has_value_just_before(std::span<const std::uint32_t> sorted, std::uint32_t a);

// Each value plus base plus 2: branch displacements turned into targets.
std::vector<std::uint32_t> values_plus_base(std::span<const std::uint32_t> values,
                                            std::uint32_t base);

bool any_in_set(std::span<const std::uint32_t> values, const std::set<std::uint32_t>& set);

void insert_all(std::span<const std::uint32_t> values, AddressSet& set);

// The members of a set in ascending order.
std::vector<std::uint32_t> sorted_members(const AddressSet& set);

// Gives `set` the program's bytes from `start` up to and including `end` as
// its window (nothing when end < start): for the sets that hold an entry per
// label or instruction, one bit per address costs less than a node each.
// What lies outside (BSS, equates) still goes to the side set.
void set_image_window(AddressSet& set, std::uint32_t start, std::uint32_t end);

}  // namespace zuviz
