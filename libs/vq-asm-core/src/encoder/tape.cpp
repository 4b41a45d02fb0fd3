/*
 * Keeps a tape of what an assembly pass put into each section, and replays it to find sizes and
 * addresses under other choices of instruction form. A statement is bracketed by two section
 * snapshots, and their difference becomes tape items, each tied to a marker that gives the start
 * of a run in its section. Labels and equates go on the same tape, and the length of the name pool
 * serves as the clock that orders them. layout_tape works out item sizes from a list of choices,
 * and segment_starts turns item sizes into marker addresses. Broken invariants stop the assembler.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/relax.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {

namespace {

// Three slots for text, data and bss, then one for each possible named section, in the numbering
// dest_key gives.
constexpr std::size_t kKeyCount = 3 + kMaxNamedSections;

// Does not return, so code after a failed check can rely on the condition it tested.
[[noreturn]] void tape_fault(std::string_view what) { assembler_internal_stop(fmt::format("layout tape: {}", what)); }

std::uint32_t u32_count(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) tape_fault("a count outgrew 32 bits");
  return static_cast<std::uint32_t>(n);
}

// Returns where the name begins. The offset doubles as a stamp: a name added later has a start at
// least as high, which lets labels and equates be ordered by comparing starts.
std::uint32_t pool_append(LayoutTape& tape, std::string_view name) {
  const std::uint32_t start = u32_count(tape.name_pool.size());
  // Called only for its check: the end of the new name must also fit in 32 bits, and this is
  // tested before the pool changes.
  u32_count(tape.name_pool.size() + name.size());
  tape.name_pool.append(name);
  return start;
}

// The index of the section's newest marker, pushing an absolute one at
// `location` when the section has none.
std::uint32_t marker_for(LayoutTape& tape, SectionDest dest, std::uint32_t location) {
  const std::uint8_t key = dest_key(dest);
  // The size test covers a tape that was never cleared, whose table is still empty. The location
  // is used only when a marker has to be made; an existing marker keeps its own start.
  if (tape.newest_marker.size() == kKeyCount && tape.newest_marker[key] >= 0) {
    return static_cast<std::uint32_t>(tape.newest_marker[key]);
  }
  tape_push_marker(tape, dest, location, true);
  return u32_count(tape.markers.size() - 1);
}

// What one section gained during a statement. start is the absolute address before it and
// old_offset the section-relative one; both are kept because pair offsets are relative while items
// are located by address.
struct Growth {
  SectionDest dest;
  std::uint32_t start = 0;
  std::uint32_t old_offset = 0;
  std::uint32_t growth = 0;
};

// The inverse of dest_key: slots 0 to 2 are the built-in sections and slot 5 is named section 2.
SectionDest dest_of_slot(std::size_t section) {
  if (section < 3) return SectionDest{static_cast<std::uint16_t>(section), 0};
  return SectionDest::named(static_cast<std::uint16_t>(section - 3));
}

// The sections whose relative offset differs between the two snapshots, in
// section order.
std::vector<Growth> growth_between(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after) {
  std::vector<Growth> out;
  // Each section takes two entries, and the longer snapshot sets the count. A named section
  // created during the statement is absent from the first snapshot and counts as zero there.
  const std::size_t sections = std::max(before.size(), after.size()) / 2;
  for (std::size_t k = 0; k < sections; ++k) {
    const std::uint32_t old_rel = 2 * k + 1 < before.size() ? before[2 * k] : 0;
    const std::uint32_t old_abs = 2 * k + 1 < before.size() ? before[2 * k + 1] : 0;
    const std::uint32_t new_rel = 2 * k + 1 < after.size() ? after[2 * k] : 0;
    // Only the relative offset is compared, so a section whose base alone moved is not seen as
    // having grown.
    if (old_rel == new_rel) continue;
    out.push_back({dest_of_slot(k), old_abs, old_rel, new_rel - old_rel});
  }
  return out;
}

// Depth counts from one and each nested statement has its own snapshot, so an inner statement does
// not overwrite the baseline of the outer one.
std::vector<std::uint32_t>& statement_snapshot(LayoutTape& tape) {
  if (tape.depth == 0 || tape.depth > tape.snapshots.size()) tape_fault("no snapshot at the recording depth");
  return tape.snapshots[static_cast<std::size_t>(tape.depth - 1)];
}

bool fixup_in(const Fixup& f, SectionDest d) {
  // The index matters only for kind 3, the named sections; the built-in ones are settled by kind
  // alone.
  return f.site_code == d.kind && (d.kind != 3 || f.site_index == d.extra);
}

Fixup without_reference() {
  Fixup f;
  // A target kind of -1 marks an item without a reference, and layout_tape tests for it before it
  // looks at the relaxation rule.
  f.target_kind = -1;
  return f;
}

// The markers of each section key in index order, and each marker's rank
// among them.
struct MarkerKeys {
  std::vector<std::uint8_t> key;
  std::vector<std::uint32_t> rank;
  std::array<std::uint32_t, kKeyCount> count{};
};

MarkerKeys marker_keys(const LayoutTape& tape) {
  MarkerKeys k;
  k.key.reserve(tape.markers.size());
  k.rank.reserve(tape.markers.size());
  for (const TapeMarker& m : tape.markers) {
    const std::uint8_t key = dest_key(m.dest);
    k.key.push_back(key);
    // The count before the increment is the rank, so markers in text, data, text get ranks 0, 0, 1
    // and leave counts of 2 and 1.
    k.rank.push_back(k.count[key]++);
  }
  return k;
}

std::uint32_t item_marker(const LayoutTape& tape, const TapeItem& item) {
  if (item.marker >= tape.markers.size()) tape_fault("an item names a marker that does not exist");
  return item.marker;
}

// Sums over the earlier markers of one section whose values change while
// the walk goes on.
class PrefixSums {
 public:
  // A binary indexed tree with slots numbered from one, hence the extra element. Both an update
  // and a prefix sum take logarithmic time, which matters because layout_tape mixes them during
  // its walk.
  explicit PrefixSums(std::uint32_t n) : tree_(n + 1, 0) {}
  void add(std::uint32_t rank, std::int64_t delta) {
    // i & (~i + 1) is the lowest set bit of i. In a tree of eight ranks, adding at rank 4 starts
    // at slot 5 and goes on to 6 and 8, the slots whose ranges include it.
    for (std::size_t i = rank + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  // The sum over ranks below `rank`.
  std::int64_t before(std::uint32_t rank) const {
    std::int64_t s = 0;
    // Clearing the lowest bit steps through disjoint ranges: for rank 5 the sum is slot 5, which
    // holds rank 4, plus slot 4, which holds ranks 0 to 3.
    for (std::size_t i = rank; i > 0; i -= i & (~i + 1)) s += tree_[i];
    return s;
  }

 private:
  std::vector<std::int64_t> tree_;
};

// Reduces a signed 64-bit sum to a 32-bit address modulo 2^32, so -4 becomes $FFFFFFFC.
std::uint32_t wrap(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

// Where an equate record of `name` with this key would go among the
// records of its name, and the newest one not after (stamp, sub-stamp).
bool key_less(const EquateKey& a, const EquateKey& b) {
  // The sequence number breaks ties between equal stamps, so two different records never compare
  // as equal.
  if (a.stamp != b.stamp) return a.stamp < b.stamp;
  if (a.sub_stamp != b.sub_stamp) return a.sub_stamp < b.sub_stamp;
  return a.sequence < b.sequence;
}

// Relies on the records being sorted by key_less. The pointer goes into the equates vector, so it
// must not be kept across an insertion or removal.
const TapeEquate* find_record(const LayoutTape& tape, const EquateKey& key) {
  const auto it = std::lower_bound(tape.equates.begin(), tape.equates.end(), key, [](const TapeEquate& e, const EquateKey& k) {
    return key_less(EquateKey{e.stamp, e.sub_stamp, e.sequence}, k);
  });
  if (it == tape.equates.end() || it->sequence != key.sequence) tape_fault("an equate index names no record");
  return &*it;
}

// A name is stored in the pool, and a location is tied to its section's newest marker so that it
// can follow the layout. An input holding neither leaves the term as constructed. Both the pool
// and the marker list may grow here.
EquateTerm store_term(LayoutTape& tape, const EquateTermInput& input) {
  EquateTerm t;
  if (const auto* name = std::get_if<std::string_view>(&input)) {
    t.kind = kEquateTermName;
    t.marker_or_name_start = pool_append(tape, *name);
    t.location_or_name_length = u32_count(name->size());
  } else if (const auto* loc = std::get_if<EquateLocation>(&input)) {
    t.kind = static_cast<std::int16_t>(loc->dest.kind);
    t.extra = loc->dest.extra;
    t.marker_or_name_start = marker_for(tape, loc->dest, loc->location);
    t.location_or_name_length = loc->location;
    t.item_count = loc->item_count;
  }
  return t;
}

// The location term of the newest record of `alias` not after the key, when
// that record is a plain alias of a location and no label of that name was
// defined in between.
std::optional<EquateTerm> alias_location(const LayoutTape& tape, std::string_view alias, std::uint32_t stamp,
                                         std::uint32_t sub_stamp) {
  const auto found = tape.equates_by_name.find(alias);
  if (found == tape.equates_by_name.end()) return std::nullopt;
  const std::vector<EquateKey>& keys = found->second;
  // The largest possible sequence number puts the bound after every record with the same stamp and
  // sub-stamp, so the element before it is the newest one that still counts.
  const auto after = std::upper_bound(keys.begin(), keys.end(), EquateKey{stamp, sub_stamp, ~std::uint64_t{0}}, key_less);
  if (after == keys.begin()) return std::nullopt;
  const TapeEquate& record = *find_record(tape, *(after - 1));
  if (const auto labels = tape.label_starts_by_name.find(alias); labels != tape.label_starts_by_name.end()) {
    // Finds the first label of that name after the record. With the record at stamp 40 and the
    // query at 90, a label at 60 blocks the alias and one at 95 does not.
    const auto l = std::upper_bound(labels->second.begin(), labels->second.end(), record.stamp);
    if (l != labels->second.end() && *l < stamp) return std::nullopt;
  }
  // The record must be exactly one location with factor 1 and nothing added, because only its
  // first term is returned and other parts would be lost. Kinds of zero and above are section
  // kinds.
  const bool plain = record.c1 == 1 && record.term2.kind == kEquateTermNone && record.constant == 0 &&
                     record.term1.kind >= 0;
  if (!plain) return std::nullopt;
  return record.term1;
}

}  // namespace

bool same_dest(SectionDest a, SectionDest b) { return dest_key(a) == dest_key(b); }

SectionDest current_section_dest(const Assembler& a) {
  if (a.current_section.tag == 1) {
    // The bound is tested before the index is narrowed to 16 bits, as a larger one could wrap
    // round to a valid section.
    if (a.current_section.index >= kMaxNamedSections) tape_fault("a named section past the table");
    return SectionDest::named(static_cast<std::uint16_t>(a.current_section.index));
  }
  return SectionDest{a.current_kind, 0};
}

// For alignment 8 at address 13 this is (8 - 5) % 8 = 3. The outer remainder turns a full 8 into 0
// when the address is already aligned. The extra amount is added afterwards, and the alignment
// must not be zero.
std::int32_t alignment_padding(const TapeItem& item, std::uint32_t address) {
  return static_cast<std::int32_t>((item.align - address % item.align) % item.align) + item.align_extra;
}

// Packs a section into one small index: kinds 0 to 2 stand for themselves and named section 4
// becomes 7. The index addresses the per-section tables, so a section number past the limit stops
// the assembler instead of sharing a key.
std::uint8_t dest_key(std::uint16_t kind, std::uint16_t extra) {
  if (kind < 3) return static_cast<std::uint8_t>(kind);
  if (extra >= kMaxNamedSections) {
    assembler_internal_stop(fmt::format(
        "dest_key: Extra({}) is outside the u8 key space (get_or_create_extra's cap is broken)", extra));
  }
  return static_cast<std::uint8_t>(extra + 3);
}

// Only the label count is reset, not the label vector, so its slots are reused by the next pass
// and entries past the count are stale. The snapshots, the depth and the equate sequence are left
// alone as well.
void clear_layout_tape(LayoutTape& tape) {
  tape.items.clear();
  tape.markers.clear();
  tape.name_pool.clear();
  tape.equates.clear();
  tape.label_count = 0;
  tape.equates_by_name.clear();
  tape.label_starts_by_name.clear();
  tape.newest_marker.assign(kKeyCount, -1);
}

// Writes a pair for each section, the relative end and then the absolute end. The order of text,
// data, bss and named sections must match dest_of_slot, because growth_between identifies a
// section by position alone.
void section_location_snapshot(const Assembler& a, std::vector<std::uint32_t>& out) {
  out.clear();
  const auto put = [&out](const AsmSection& s) {
    out.push_back(section_size(s));
    out.push_back(s.base + section_size(s));
  };
  put(a.text);
  put(a.data);
  put(a.bss);
  for (const NamedSection& n : a.named_sections) put(n.section);
}

// Must run before the statement emits anything, since the recording functions measure growth
// against this snapshot. The depth has to be raised to at least one beforehand.
void tape_begin_statement(Assembler& a) {
  LayoutTape& tape = a.tape;
  if (tape.depth == 0) tape_fault("a statement recorded at depth 0");
  if (tape.snapshots.size() < tape.depth) tape.snapshots.resize(static_cast<std::size_t>(tape.depth));
  section_location_snapshot(a, statement_snapshot(tape));
}

// Records what has been emitted so far as items of their own, without a reference or alignment,
// and leaves the rest of the statement to tape_record_statement.
void tape_record_prologue(Assembler& a, std::uint32_t stmt_start, std::uint32_t stmt_end) {
  LayoutTape& tape = a.tape;
  section_location_snapshot(a, tape.scratch_snapshot);
  std::vector<std::uint32_t>& before = statement_snapshot(tape);
  const std::vector<Growth> grown = growth_between(before, tape.scratch_snapshot);
  // The present state becomes the new baseline, so the bytes recorded here are not counted again
  // when the statement ends.
  before.swap(tape.scratch_snapshot);
  const std::uint32_t pad = a.pending_org_target.value_or(0);
  a.pending_org_target.reset();
  for (const Growth& g : grown) {
    tape_push_item(tape, g.dest, g.start, g.growth, stmt_start, stmt_end, without_reference(), pad, 0, 0);
  }
}

void tape_record_statement(Assembler& a, std::uint32_t stmt_start, std::uint32_t stmt_end, bool force) {
  LayoutTape& tape = a.tape;
  section_location_snapshot(a, tape.scratch_snapshot);
  const std::vector<Growth> grown = growth_between(statement_snapshot(tape), tape.scratch_snapshot);
  const std::uint32_t pair = a.pair_state;
  // The pair state, the origin target and the alignment are each read once and reset even when
  // nothing grew; otherwise they would attach to a later statement.
  a.pair_state = kPairIdle;
  const std::uint32_t pad = a.pending_org_target.value_or(0);
  a.pending_org_target.reset();
  const std::optional<PendingAlignment> alignment = a.pending_alignment;
  a.pending_alignment.reset();
  const SectionDest here = current_section_dest(a);
  const std::uint32_t here_location = section_address(a);
  const std::size_t items_before = tape.items.size();

  if (pair == kPairTwo) {
    const Fixup& first = a.pending_fixups[0];
    for (const Growth& g : grown) {
      if (!fixup_in(first, g.dest)) {
        tape_push_item(tape, g.dest, g.start, g.growth, stmt_start, stmt_end, without_reference(), 0, 0, 0);
        continue;
      }
      // A statement with two references is split at pair_offset so that each part can change size
      // by itself. With an old offset of 100, growth of 10 and a pair offset of 104, the parts are
      // 4 and 6 bytes.
      const std::uint32_t first_size = a.pair_offset - g.old_offset;
      const std::uint32_t second_size = g.old_offset + g.growth - a.pair_offset;
      tape_push_item(tape, g.dest, g.start, first_size, stmt_start, stmt_end, first, pad,
                     alignment ? alignment->alignment : 0, alignment ? alignment->extra : 0);
      // The padding target and alignment go with the first part only, as applying them twice would
      // pad in the middle of the statement.
      tape_push_item(tape, g.dest, g.start + first_size, second_size, stmt_start, stmt_end, a.pending_fixups[1], 0, 0,
                     0);
    }
    return;
  }

  const std::optional<Fixup> reference = pair == kPairOne ? std::optional<Fixup>(a.pending_fixups[0]) : std::nullopt;
  bool in_current = false;
  for (const Growth& g : grown) {
    // Only the section that holds the reference's site gets it; growth in other sections is
    // recorded as fixed bytes.
    const Fixup f = reference && fixup_in(*reference, g.dest) ? *reference : without_reference();
    tape_push_item(tape, g.dest, g.start, g.growth, stmt_start, stmt_end, f, pad, alignment ? alignment->alignment : 0,
                   alignment ? alignment->extra : 0);
    if (same_dest(g.dest, here)) in_current = true;
  }
  // An alignment that needed no padding in this pass may need some in
  // another layout.
  if (alignment && !in_current) {
    // The zero-size item keeps the alignment on the tape, so layout_tape can compute padding for
    // it at a different address.
    tape_push_item(tape, here, here_location, 0, stmt_start, stmt_end, without_reference(), 0, alignment->alignment,
                   alignment->extra);
  }
  // Compares the tape length instead of the growth, so the empty alignment item above already
  // satisfies a forced record.
  if (force && tape.items.size() == items_before) {
    tape_push_item(tape, here, here_location, 0, stmt_start, stmt_end, without_reference(), 0, 0, 0);
  }
}

void tape_push_item(LayoutTape& tape, SectionDest dest, std::uint32_t location, std::uint32_t size,
                    std::uint32_t stmt_start, std::uint32_t stmt_end, const Fixup& fixup, std::uint32_t pad_target,
                    std::uint32_t align, std::int32_t align_extra) {
  // The marker comes first because a new one stores the current item count, which must be the
  // index of the item about to be pushed.
  const std::uint32_t marker = marker_for(tape, dest, location);
  TapeItem item;
  item.stmt_start = stmt_start;
  item.stmt_end = stmt_end;
  item.align = align;
  item.align_extra = align_extra;
  item.fixup = fixup;
  // The pool length at this moment places the item in time: names recorded before it start below
  // this value, later ones at or above it.
  item.def_stamp = u32_count(tape.name_pool.size());
  item.marker = marker;
  item.offset = location;
  item.size = size;
  // The first-pass size is kept beside the size as the baseline from which the replay functions
  // measure how far later markers move.
  item.size_pass1 = size;
  item.pad_target = pad_target;
  item.dest = dest;
  tape.items.push_back(item);
}

// An absolute marker keeps its start in every layout, while a relative one moves with the size
// changes of earlier runs in its section. The new marker becomes the one that later items and
// labels of the section attach to.
void tape_push_marker(LayoutTape& tape, SectionDest dest, std::uint32_t start, bool absolute) {
  const std::uint8_t key = dest_key(dest);
  if (tape.newest_marker.size() != kKeyCount) tape.newest_marker.assign(kKeyCount, -1);
  tape.markers.push_back({dest, start, u32_count(tape.items.size()), static_cast<std::uint8_t>(absolute ? 1 : 0)});
  tape.newest_marker[key] = static_cast<std::int64_t>(tape.markers.size() - 1);
}

// Returns the label's index within this pass. An old slot is overwritten while one is left, and
// the vector grows only after that.
std::uint64_t tape_record_label(LayoutTape& tape, std::string_view name, SectionDest dest, std::int32_t value) {
  const std::uint32_t marker = marker_for(tape, dest, static_cast<std::uint32_t>(value));
  const std::uint32_t start = pool_append(tape, name);
  const TapeLabel label{dest, start, u32_count(name.size()), marker, u32_count(tape.items.size()), value};
  if (tape.label_count > tape.labels.size()) tape_fault("the label count passed the label slots");
  if (tape.label_count < tape.labels.size()) {
    tape.labels[static_cast<std::size_t>(tape.label_count)] = label;
  } else {
    tape.labels.push_back(label);
  }
  ++tape.label_count;
  // Pool starts only grow within a pass: the list stays sorted.
  tape.label_starts_by_name[std::string(tape_name(tape, start, label.name_length))].push_back(start);
  return tape.label_count - 1;
}

std::span<const TapeLabel> tape_pass_labels(const LayoutTape& tape) {
  if (tape.label_count > tape.labels.size()) tape_fault("the label count passed the label slots");
  // Cuts off slots beyond the count, which may still hold labels of an earlier pass. The span is
  // valid only until the label vector reallocates.
  return std::span<const TapeLabel>(tape.labels).first(static_cast<std::size_t>(tape.label_count));
}

// Walks the items in recording order and returns the size of each under the given choices. Padding
// depends on the address an item reaches, so earlier items must be sized first. An item without a
// choice uses choice 0.
std::vector<std::int32_t> layout_tape(const LayoutTape& tape, std::span<const std::uint32_t> choices) {
  const std::size_t m = tape.markers.size();
  const MarkerKeys keys = marker_keys(tape);
  std::vector<std::int64_t> base(m, 0);
  // This loop also checks the marker index of every item, which is why the main walk below uses it
  // directly.
  for (const TapeItem& item : tape.items) base[item_marker(tape, item)] += item.size_pass1;
  // The first-pass size of the earlier runs of each marker's section.
  std::vector<std::int64_t> base_before(m, 0);
  std::array<std::int64_t, kKeyCount> running{};
  for (std::size_t l = 0; l < m; ++l) {
    base_before[l] = running[keys.key[l]];
    running[keys.key[l]] += base[l];
  }
  std::vector<PrefixSums> done_sums;
  done_sums.reserve(kKeyCount);
  for (std::size_t k = 0; k < kKeyCount; ++k) done_sums.emplace_back(keys.count[k]);
  std::vector<std::int64_t> cursor(m, 0);
  std::vector<std::int64_t> done(m, 0);

  std::vector<std::int32_t> out;
  out.reserve(tape.items.size());
  std::optional<std::uint32_t> previous;
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    const std::uint32_t l = item.marker;
    // On leaving a marker, only what was added since its last visit goes into the sums. Items can
    // return to a marker later, and adding the whole cursor again would count its bytes twice.
    if (previous && *previous != l) {
      const std::uint32_t p = *previous;
      done_sums[keys.key[p]].add(keys.rank[p], cursor[p] - done[p]);
      done[p] = cursor[p];
    }
    const TapeMarker& marker = tape.markers[l];
    // A relative start swaps the first-pass size of the earlier runs for their size so far: a
    // start of 100 with 100 bytes before it, now shrunk to 96, becomes 96.
    const std::int64_t start = marker.absolute != 0
                                   ? std::int64_t{marker.start}
                                   : std::int64_t{marker.start} - base_before[l] +
                                         done_sums[keys.key[l]].before(keys.rank[l]);
    const std::uint32_t h = wrap(start + cursor[l]);
    std::int64_t size = item.size;
    if (item.fixup.target_kind != -1 && item.fixup.relax_rule != nullptr) {
      const std::uint32_t choice = i < choices.size() ? choices[i] : 0;
      // Only the difference between the two forms is applied, so other bytes in the item are kept.
      // A 6-byte item emitted with a 4-byte form and now given a 2-byte one comes to 4.
      size = std::max<std::int64_t>(0, std::int64_t{item.size} + form_size_at(*item.fixup.relax_rule, choice) -
                                           form_size_at(*item.fixup.relax_rule, item.fixup.emitted_rung));
    }
    // A padding target replaces the recorded size and takes precedence over an alignment. The
    // difference is read as signed, so a target below the current address gives a negative size.
    if (item.pad_target != 0) {
      size = static_cast<std::int32_t>(item.pad_target - h);
    } else if (item.align != 0) {
      size = alignment_padding(item, h);
    }
    const auto sized = static_cast<std::int32_t>(wrap(size));
    out.push_back(sized);
    cursor[l] += sized;
    previous = l;
  }
  return out;
}

// Gives each marker's address for a list of item sizes; an item beyond the end of the list counts
// with its recorded size.
std::vector<std::int32_t> segment_starts(const LayoutTape& tape, std::span<const std::uint32_t> sizes) {
  const std::size_t m = tape.markers.size();
  const MarkerKeys keys = marker_keys(tape);
  std::vector<std::int64_t> grown(m, 0);
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    const std::uint32_t l = item_marker(tape, item);
    grown[l] += std::int64_t{i < sizes.size() ? sizes[i] : item.size} - item.size_pass1;
  }
  std::vector<std::int32_t> out;
  out.reserve(m);
  std::array<std::int64_t, kKeyCount> shift{};
  for (std::size_t l = 0; l < m; ++l) {
    const TapeMarker& marker = tape.markers[l];
    // The shift holds only the growth of earlier markers in the section, since a marker's own is
    // added after its start is taken. If the first run shrank by 2, a relative marker at 100 comes
    // out at 98.
    const std::int64_t start = marker.absolute != 0 ? std::int64_t{marker.start} : marker.start + shift[keys.key[l]];
    out.push_back(static_cast<std::int32_t>(wrap(start)));
    shift[keys.key[l]] += grown[l];
  }
  return out;
}

// The length is given explicitly because a plain literal would end at the zero byte and add
// nothing. The added byte advances the pool clock by one.
std::uint32_t tape_pool_push_zero(LayoutTape& tape) { return pool_append(tape, std::string_view("\0", 1)); }

std::string_view tape_name(const LayoutTape& tape, std::uint32_t start, std::uint32_t length) {
  // The sum is made in 64 bits so that a large start and length cannot wrap round and pass the
  // check.
  if (std::uint64_t{start} + length > tape.name_pool.size()) tape_fault("a name lies outside the name pool");
  const std::string_view name = std::string_view(tape.name_pool).substr(start, length);
  // A name that is not valid UTF-8 reads as a question mark, so all such names share one key. The
  // view points into the pool and does not survive a later append that reallocates it.
  return is_valid_utf8(name) ? name : std::string_view("?");
}

void tape_record_equate(LayoutTape& tape, std::string_view name, EquateTermInput term1, std::int32_t c1,
                        EquateTermInput term2, std::int32_t c2, std::int32_t constant, std::uint32_t stamp,
                        std::uint32_t sub_stamp) {
  const std::string key(is_valid_utf8(name) ? name : std::string_view("?"));
  std::optional<EquateTerm> substituted;
  // A first term naming another symbol is replaced by that symbol's location if it is a plain
  // alias at this stamp. An equate that refers to itself is left as a name.
  if (const auto* alias = std::get_if<std::string_view>(&term1); alias && *alias != name && !tape.equates.empty()) {
    substituted = alias_location(tape, is_valid_utf8(*alias) ? *alias : std::string_view("?"), stamp, sub_stamp);
  }
  TapeEquate e;
  e.name_start = pool_append(tape, name);
  e.name_length = u32_count(name.size());
  // The factor and constant need no change after a substitution because the alias has factor 1 and
  // no constant: twice the alias plus 3 is twice its location plus 3.
  e.term1 = substituted ? *substituted : store_term(tape, term1);
  e.term2 = store_term(tape, term2);
  e.c2 = c2;
  e.c1 = c1;
  e.constant = constant;
  e.stamp = stamp;
  e.sub_stamp = sub_stamp;
  e.sequence = tape.equate_sequence++;
  // After the last record not later than (stamp, sub-stamp): the order a
  // stable sort would give.
  const EquateKey k{stamp, sub_stamp, e.sequence};
  // The records must stay sorted for the binary search in find_record, so the new one is inserted
  // in place instead of being appended.
  const auto at = std::upper_bound(tape.equates.begin(), tape.equates.end(), k, [](const EquateKey& x, const TapeEquate& r) {
    return key_less(x, EquateKey{r.stamp, r.sub_stamp, r.sequence});
  });
  tape.equates.insert(at, e);
  // The index by name holds keys rather than positions, because insertions and removals in the
  // main list move the records.
  std::vector<EquateKey>& mine = tape.equates_by_name[key];
  mine.insert(std::upper_bound(mine.begin(), mine.end(), k, key_less), k);
}

void tape_forget_equates(LayoutTape& tape, std::string_view name) {
  const std::string_view key = is_valid_utf8(name) ? name : std::string_view("?");
  const auto found = tape.equates_by_name.find(key);
  // The index and the record list are emptied of the name together; a key left without its record
  // would make find_record stop the assembler.
  if (found == tape.equates_by_name.end()) return;
  // Both sides go through the same question-mark replacement, so forgetting one invalid name drops
  // the records of all invalid names. The pool keeps its bytes, and later stamps go on rising.
  std::erase_if(tape.equates, [&](const TapeEquate& e) { return tape_name(tape, e.name_start, e.name_length) == key; });
  tape.equates_by_name.erase(found);
}

}  // namespace vq::assembler
