// The layout tape the first pass records: one item for every stretch of
// bytes a statement added to a section, a marker for every run of items a
// section switch or ORG opened, every label definition and every equate
// whose value depends on the layout. After the first pass it is laid out
// again for any choice of forms without running the source a second time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vq/assembler/fixup.hpp"
#include "vq/assembler/name_tables.hpp"

namespace vq::assembler {

struct Assembler;

// Kind 0 text, 1 data, 2 bss, 3 the named section `extra`.
struct SectionDest {
  std::uint16_t kind = 0;
  std::uint16_t extra = 0;
  static constexpr SectionDest text() { return {0, 0}; }
  static constexpr SectionDest data() { return {1, 0}; }
  static constexpr SectionDest bss() { return {2, 0}; }
  static constexpr SectionDest named(std::uint16_t n) { return {3, n}; }
};
// Two records lie in the same section when their keys are equal.
bool same_dest(SectionDest a, SectionDest b);

// Text 0, data 1, bss 2, named n: n + 3. A named index of 252 or more is a
// fault of the program and stops it.
std::uint8_t dest_key(std::uint16_t kind, std::uint16_t extra);
inline std::uint8_t dest_key(SectionDest d) { return dest_key(d.kind, d.extra); }

struct TapeMarker {
  SectionDest dest;
  std::uint32_t start = 0;  // the section's absolute location when the run opened
  std::uint32_t first_item = 0;
  // 1: the run starts at `start` in every layout; 0: it follows the earlier
  // runs of its section.
  std::uint8_t absolute = 0;
};

struct TapeItem {
  std::uint32_t stmt_start = 0;
  std::uint32_t stmt_end = 0;
  std::uint32_t align = 0;  // an alignment item's alignment; 0 for others
  std::int32_t align_extra = 0;
  Fixup fixup;  // target_kind -1: no relaxable reference
  std::uint32_t def_stamp = 0;  // the name pool's length when pushed
  std::uint32_t marker = 0;
  std::uint32_t offset = 0;  // absolute location when recorded
  std::uint32_t size = 0;
  std::uint32_t size_pass1 = 0;
  std::uint32_t pad_target = 0;  // 0: pads up to nothing
  SectionDest dest;
};

struct TapeLabel {
  SectionDest dest;
  std::uint32_t name_start = 0;
  std::uint32_t name_length = 0;
  std::uint32_t marker = 0;
  std::uint32_t item_count = 0;  // the label stands in front of that item
  std::int32_t value = 0;
};

inline constexpr std::int16_t kEquateTermNone = -2;
inline constexpr std::int16_t kEquateTermName = -1;

// Kind -2 no term, -1 a name (its pool range), 0 to 3 a location of that
// section kind (its marker, its absolute location and the item count).
struct EquateTerm {
  std::int16_t kind = kEquateTermNone;
  std::uint16_t extra = 0;
  std::uint32_t marker_or_name_start = 0;
  std::uint32_t location_or_name_length = 0;
  std::uint32_t item_count = 0;
};

struct TapeEquate {
  EquateTerm term1;
  EquateTerm term2;
  std::int32_t c2 = 0;
  std::uint32_t name_start = 0;
  std::uint32_t name_length = 0;
  std::uint32_t stamp = 0;
  std::uint32_t sub_stamp = 0;
  std::int32_t c1 = 0;
  std::int32_t constant = 0;
  // The recording order, which breaks ties between equal stamps.
  std::uint64_t sequence = 0;
};

// A term as the executor hands it in.
struct EquateLocation {
  SectionDest dest;
  std::uint32_t location = 0;
  std::uint32_t item_count = 0;
};
using EquateTermInput = std::variant<std::monostate, std::string_view, EquateLocation>;

// Where an equate record sits among the records of its name.
struct EquateKey {
  std::uint32_t stamp = 0;
  std::uint32_t sub_stamp = 0;
  std::uint64_t sequence = 0;
};

struct LayoutTape {
  std::vector<TapeItem> items;
  std::vector<TapeMarker> markers;
  std::vector<TapeLabel> labels;  // slots are reused from one first pass to the next
  std::string name_pool;
  std::vector<TapeEquate> equates;  // sorted by (stamp, sub-stamp), stable
  std::vector<std::vector<std::uint32_t>> snapshots;  // one per recording depth
  std::vector<std::uint32_t> scratch_snapshot;
  std::uint64_t label_count = 0;
  std::uint64_t depth = 0;

  // Indexes that keep the equate recording from scanning every record: the
  // keys of each name's records in order, and the pool starts of each
  // label name of this pass.
  NameMap<std::vector<EquateKey>> equates_by_name;
  NameMap<std::vector<std::uint32_t>> label_starts_by_name;
  std::uint64_t equate_sequence = 0;
  // The newest marker of each section key (-1: none yet).
  std::vector<std::int64_t> newest_marker;
};

// The section the assembler currently emits into.
SectionDest current_section_dest(const Assembler& a);
// An alignment item's padding at an address.
std::int32_t alignment_padding(const TapeItem& item, std::uint32_t address);

// Empties what a first pass records; the label slots stay for reuse.
void clear_layout_tape(LayoutTape& tape);

// Relative offset and absolute location of text, data, bss and then every
// named section in table order.
void section_location_snapshot(const Assembler& a, std::vector<std::uint32_t>& out);

// The recording of one statement, around its label and ORG handling and
// its operation; `depth` is raised by the executor before the first call.
void tape_begin_statement(Assembler& a);
void tape_record_prologue(Assembler& a, std::uint32_t stmt_start, std::uint32_t stmt_end);
void tape_record_statement(Assembler& a, std::uint32_t stmt_start, std::uint32_t stmt_end, bool force);

void tape_push_item(LayoutTape& tape, SectionDest dest, std::uint32_t location, std::uint32_t size,
                    std::uint32_t stmt_start, std::uint32_t stmt_end, const Fixup& fixup, std::uint32_t pad_target,
                    std::uint32_t align, std::int32_t align_extra);
void tape_push_marker(LayoutTape& tape, SectionDest dest, std::uint32_t start, bool absolute);
// Also answers the label's slot index.
std::uint64_t tape_record_label(LayoutTape& tape, std::string_view name, SectionDest dest, std::int32_t value);
std::span<const TapeLabel> tape_pass_labels(const LayoutTape& tape);

// One laid-out size per item for a rung choice per item (missing choices
// are rung 0).
std::vector<std::int32_t> layout_tape(const LayoutTape& tape, std::span<const std::uint32_t> choices);
// The start of every run for a size per item (missing sizes are the
// recorded ones).
std::vector<std::int32_t> segment_starts(const LayoutTape& tape, std::span<const std::uint32_t> sizes);

// A fresh definition stamp: the offset of one zero byte appended to the pool.
std::uint32_t tape_pool_push_zero(LayoutTape& tape);
// A pooled name as text; bytes that are not UTF-8 read as "?".
std::string_view tape_name(const LayoutTape& tape, std::uint32_t start, std::uint32_t length);

void tape_record_equate(LayoutTape& tape, std::string_view name, EquateTermInput term1, std::int32_t c1,
                        EquateTermInput term2, std::int32_t c2, std::int32_t constant, std::uint32_t stamp,
                        std::uint32_t sub_stamp);
void tape_forget_equates(LayoutTape& tape, std::string_view name);

}  // namespace vq::assembler
