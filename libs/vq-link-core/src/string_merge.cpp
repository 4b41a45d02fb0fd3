/*
 * Stores equal strings, and strings that are tails of longer ones, only once across the linked
 * objects. Mergeable sections that agree in entry size, alignment and kind form a group, whose
 * data is cut into strings and laid out again, longest text first. A state object records where
 * each string was and where its text went; symbols, relocation addends and the symbol table's
 * copies are moved through it, so the table has to be filled beforehand. The first section of a
 * group receives the merged bytes, the others are emptied, and the returned redirects are applied
 * once a layout exists.
 */
#include "vq/link/string_merge.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>
#include <unordered_map>

namespace vq::link {

// Each section has two maps: disjoint pieces that tell which span owns a byte, and joined
// intervals that tell what is covered at all. Adding [0,4) and then [2,6) gives the pieces [0,4)
// for the first and [4,6) for the second, with one joined interval [0,6).
void MergedStringState::add_span(MergedStringSpan span) {
  const std::size_t index = spans_.size();
  const std::uint64_t start = span.start;
  const std::uint64_t end = start + span.len;  // 64-bit: a string may end at 2^32
  const std::pair key{span.object, span.section};
  spans_.push_back(std::move(span));
  // An empty string is stored but owns no byte, so span_at never returns it.
  if (start == end) return;

  // The new string owns the gaps that earlier strings left in its range;
  // the earlier strings keep the rest. Every joined interval met here is
  // folded into one, so each is walked over only once.
  SectionCover& cover = covers_[key];
  const auto own = [&](std::uint64_t from, std::uint64_t to) {
    if (from < to) cover.pieces.emplace(from, Piece{to, index});
  };
  auto it = cover.joined.upper_bound(start);
  // An interval that begins at or before start matters only if it reaches start. One that ends
  // exactly there counts too, so neighbours are folded together.
  if (it != cover.joined.begin() && std::prev(it)->second >= start) --it;
  std::uint64_t cursor = start;
  std::uint64_t joined_start = start;
  std::uint64_t joined_end = end;
  while (it != cover.joined.end() && it->first <= end) {
    own(cursor, it->first);
    cursor = std::max(cursor, it->second);
    joined_start = std::min(joined_start, it->first);
    joined_end = std::max(joined_end, it->second);
    it = cover.joined.erase(it);
  }
  own(cursor, end);
  cover.joined.emplace(joined_start, joined_end);
}

void MergedStringState::set_position(std::string text, std::uint32_t position) {
  positions_.insert_or_assign(std::move(text), position);
}

// Pieces do not overlap, so the last one starting at or before the offset is the only candidate.
// Null means that no string covers the offset: the section has no pieces, or the offset lies
// before, between or after them.
const MergedStringSpan* MergedStringState::span_at(std::uint32_t object, std::uint32_t section,
                                                   std::uint32_t offset) const {
  const auto cover = covers_.find({object, section});
  if (cover == covers_.end()) return nullptr;
  auto it = cover->second.pieces.upper_bound(offset);
  if (it == cover->second.pieces.begin()) return nullptr;
  --it;
  if (offset >= it->second.end) return nullptr;
  return &spans_[it->second.span];
}

// Keeps the distance into the string: offset 10 in a string that began at 8 and now sits at 20
// becomes 22. An offset outside the spans comes back unchanged, and a text without a recorded
// position counts as placed at 0.
std::uint32_t remap_merged_string_offset(const MergedStringRemapContext& context, std::uint32_t offset) {
  const MergedStringSpan* span = context.state.span_at(context.object, context.section, offset);
  if (span == nullptr) return offset;
  const auto& positions = context.state.positions();
  const auto placed = positions.find(std::string_view(span->text));
  const std::uint32_t position = placed == positions.end() ? 0 : placed->second;
  return offset - span->start + position;
}

}  // namespace vq::link

namespace vq::link {
namespace {

// A section is merged only if both bits are set.
constexpr std::uint32_t kMergeFlags = 0x30;
constexpr std::uint32_t kAllocFlag = 0x02;

// Sections share a merged block only if all three fields are equal. The ordering makes this a map
// key and fixes the order in which groups are handled.
struct GroupKey {
  std::uint32_t entsize;
  std::uint32_t align;
  SectionKind kind;
  friend auto operator<=>(const GroupKey&, const GroupKey&) = default;
};

struct Piece {
  std::string_view bytes;
  std::uint32_t object;
  std::uint32_t section;
  std::uint32_t offset;
};

// A member's data cut after every all-zero unit; a last piece without
// terminator is what is left.
void cut_pieces(std::span<const std::uint8_t> data, std::uint32_t entsize, std::uint32_t object, std::uint32_t section,
                std::vector<Piece>& out) {
  // The entry size must not be 0, or the loop would never advance; the caller turns 0 into 1. With
  // size 1, "ab\0c" gives "ab\0" at 0 and "c" at 3.
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  std::size_t start = 0;
  std::size_t unit = 0;
  while (start < bytes.size()) {
    const std::size_t at = start + unit;
    if (at + entsize > bytes.size()) {
      out.push_back({bytes.substr(start), object, section, static_cast<std::uint32_t>(start)});
      return;
    }
    // Only a whole zero unit ends a string: with 2-byte units, 61 00 00 00 is one string of four
    // bytes although its second byte is already 0.
    const bool zero = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + entsize), [](char c) { return c == 0; });
    unit += entsize;
    if (zero) {
      out.push_back({bytes.substr(start, unit), object, section, static_cast<std::uint32_t>(start)});
      start += unit;
      unit = 0;
    }
  }
}

template <typename Store>
void remap_store(Store& store, const std::set<SectionKey>& members, const MergedStringState& state) {
  // The table holds its own copies of symbol values, so they need the same move as the symbols in
  // the objects.
  for (auto& entry : store) {
    SymbolDef& d = entry.second;
    if (d.section.tag != SectionIndex::Tag::Idx || !members.contains({d.object, d.section.index})) continue;
    d.value = remap_merged_string_offset({state, d.object, d.section.index}, d.value);
  }
}

}  // namespace

MergeRedirects merge_link_strings(std::vector<ObjectFile>& objects, GlobalSymbolTable& table,
                                  const RemovedSections* removed) {
  std::map<GroupKey, std::vector<SectionKey>> groups;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    for (std::size_t j = 0; j < objects[i].sections.size(); ++j) {
      const SectionKey key{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)};
      const ObjectSection& s = objects[i].sections[j];
      if ((removed != nullptr && removed->contains(key)) || (s.flags & kMergeFlags) != kMergeFlags) continue;
      // Members are appended in object and section order, which later decides the representative.
      groups[{s.entsize == 0 ? 1 : s.entsize, s.align == 0 ? 1 : s.align, s.kind}].push_back(key);
    }
  }
  MergeRedirects redirects;
  for (const auto& [key, members] : groups) {
    std::vector<Piece> pieces;
    for (const auto& [o, s] : members) cut_pieces(objects[o].sections[s].data, key.entsize, o, s, pieces);
    // A group without any bytes keeps its flags and gets no redirects.
    if (pieces.empty()) continue;

    std::vector<std::string_view> texts;
    {
      std::set<std::string_view> seen;
      for (const Piece& p : pieces) {
        if (seen.insert(p.bytes).second) texts.push_back(p.bytes);
      }
    }
    // Longest first, so that a text which is the tail of another comes after it and can share its
    // bytes. The byte order among equal lengths leaves no tie.
    std::ranges::sort(texts, [](std::string_view a, std::string_view b) {
      return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    // Tail sharing: every suffix of a placed text that starts a whole
    // number of entries into it, first placed first.
    std::vector<std::uint8_t> merged;
    std::unordered_map<std::string_view, std::uint32_t> suffixes;
    MergedStringState state;
    for (const std::string_view text : texts) {
      if (const auto it = suffixes.find(text); it != suffixes.end()) {
        state.set_position(std::string(text), it->second);
        continue;
      }
      const auto at = static_cast<std::uint32_t>(merged.size());
      merged.insert(merged.end(), text.begin(), text.end());
      state.set_position(std::string(text), at);
      // With entry size 1, "abc\0" placed at 10 also offers "bc\0" at 11, "c\0" at 12 and the lone
      // terminator at 13.
      for (std::size_t i = 0; i < text.size(); i += key.entsize) {
        suffixes.try_emplace(text.substr(i), static_cast<std::uint32_t>(at + i));
      }
    }
    for (const Piece& p : pieces) {
      state.add_span({std::string(p.bytes), p.object, p.section, p.offset, static_cast<std::uint32_t>(p.bytes.size())});
    }

    const std::set<SectionKey> member_set(members.begin(), members.end());
    auto is_member = [&](std::uint32_t object, const ObjectSymbol& s) {
      return s.section.tag == SectionIndex::Tag::Idx && member_set.contains({object, s.section.index});
    };
    for (std::size_t i = 0; i < objects.size(); ++i) {
      ObjectFile& object = objects[i];
      const auto oi = static_cast<std::uint32_t>(i);
      // The relocations below need the values from before the move, since old value plus addend
      // names the byte they meant.
      std::vector<std::optional<std::uint32_t>> old_values(object.symbols.size());
      for (std::size_t k = 0; k < object.symbols.size(); ++k) {
        ObjectSymbol& s = object.symbols[k];
        if (!is_member(oi, s)) continue;
        old_values[k] = s.value;
        s.value = remap_merged_string_offset({state, oi, s.section.index}, s.value);
      }
      for (ObjectReloc& r : object.relocs) {
        if (r.symbol >= object.symbols.size() || !is_member(oi, object.symbols[r.symbol])) continue;
        const ObjectSymbol& s = object.symbols[r.symbol];
        // The target decides which string is meant, not the symbol: a symbol at 0 with addend 8
        // refers to the string at 8. If the string at 0 moved to 5 and the one at 8 to 20, the
        // addend becomes 15.
        const std::int64_t target = std::max<std::int64_t>(std::int64_t{old_values[r.symbol].value_or(0)} + r.addend, 0);
        const std::uint32_t moved = remap_merged_string_offset(
            {state, oi, s.section.index}, static_cast<std::uint32_t>(std::min<std::int64_t>(target, 0xFFFFFFFF)));
        r.addend = static_cast<std::int32_t>(std::int64_t{moved} - s.value);
      }
    }
    remap_store(table.globals, member_set, state);
    remap_store(table.weaks, member_set, state);
    remap_store(table.local_fallback, member_set, state);
    remap_store(table.locals, member_set, state);
    remap_store(table.all_defs, member_set, state);

    const SectionKey representative = members.front();
    ObjectFile& owner = objects[representative.first];
    owner.made.push_back(share_bytes(merged));
    for (const SectionKey& m : members) {
      ObjectSection& s = objects[m.first].sections[m.second];
      // Without the merge bits, a later run passes over these sections.
      s.flags = (s.flags & ~kMergeFlags) | kAllocFlag;
      if (m == representative) {
        s.data = std::span(*owner.made.back());
        s.size = static_cast<std::uint32_t>(merged.size());
      } else {
        s.data = {};
        s.size = 0;
        // Symbols moved above still name this emptied section, while their values already count
        // from the start of the merged block. The redirect lets the layout make up for that.
        redirects.emplace(m, representative);
      }
    }
  }
  return redirects;
}

// Gives an emptied section the offset of the one that holds its strings: with that one at 0x100, a
// symbol of value 20 in the emptied section lands at 0x114. If either is absent from the layout,
// nothing moves.
void apply_merge_redirects(LinkLayout& layout, const MergeRedirects& redirects) {
  if (redirects.empty()) return;
  std::map<SectionKey, std::uint32_t> offsets;
  for (const PlacedSection& p : layout.placed) offsets.emplace(SectionKey{p.object, p.section}, p.offset);
  for (PlacedSection& p : layout.placed) {
    const auto it = redirects.find({p.object, p.section});
    if (it == redirects.end()) continue;
    if (const auto rep = offsets.find(it->second); rep != offsets.end()) p.offset = rep->second;
  }
}

}  // namespace vq::link
