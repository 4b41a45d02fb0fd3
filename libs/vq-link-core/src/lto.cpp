/*
 * Works out which sections of the input objects are reachable. split_sections_at_globals cuts
 * sections at their global symbols, so that liveness can be decided at a finer grain;
 * alias_jump_stubs points the names of jump-only sections straight at the jump's target;
 * collect_live_sections walks relocations from the entry and any constructors, and
 * collect_removed_sections turns the remainder into a set. The split renumbers sections, so a
 * symbol table or live set made from the unsplit objects does not match the split ones.
 */
#include "vq/link/lto.hpp"

#include <algorithm>
#include <deque>
#include <map>

#include "vq/link/constructor.hpp"

namespace vq::link {
namespace {

using Tag = SectionIndex::Tag;

// The most sections an object can number: 0xFFFF names no section.
constexpr std::size_t kMaxSections = SectionIndex::kNoSection;

struct PieceMap {
  std::uint32_t first = 0;             // index of the first piece in the new list
  std::vector<std::uint32_t> starts;   // ascending; {0} for a whole section
  std::vector<std::uint32_t> symbols;  // per piece after the first: its unnamed symbol, once made
};

// The piece holding `offset`: the last whose start is at or below it.
std::size_t piece_of(const PieceMap& map, std::uint64_t offset) {
  // With starts {0, 8, 20}, offsets 8 and 19 give 1 and offset 20 gives 2. An offset past the end
  // falls in the last piece.
  const auto it = std::upper_bound(map.starts.begin(), map.starts.end(), offset);
  return it == map.starts.begin() ? 0 : static_cast<std::size_t>(it - map.starts.begin()) - 1;
}

bool is_absolute(const SectionIndex& s) { return s.tag == Tag::Abs || s.tag == Tag::AbsStorage; }

}  // namespace

// Cuts the sections, then moves the symbols, then the relocations. The later passes look pieces up
// by old section number, so `maps` must be complete first. Existing symbols keep their indices and
// new ones are only appended, which keeps relocation symbol numbers valid.
ObjectFile split_sections_at_globals(const ObjectFile& object) {
  ObjectFile out;
  out.name = object.name;
  out.entry = object.entry;
  out.e_type = object.e_type;
  out.storage = object.storage;
  out.symbols = object.symbols;

  std::vector<PieceMap> maps(object.sections.size());
  std::vector<std::vector<std::uint32_t>> points(object.sections.size());
  for (const ObjectSymbol& s : object.symbols) {
    if (s.bind != SymbolBinding::Global || s.section.tag != Tag::Idx || s.section.index >= object.sections.size()) continue;
    // Only cuts strictly inside the section count: one at 0 or at the end would make an empty
    // piece.
    if (s.value > 0 && s.value < object.sections[s.section.index].size) points[s.section.index].push_back(s.value);
  }
  for (std::size_t j = 0; j < object.sections.size(); ++j) {
    const ObjectSection& section = object.sections[j];
    std::vector<std::uint32_t>& cuts = points[j];
    std::ranges::sort(cuts);
    cuts.erase(std::ranges::unique(cuts).begin(), cuts.end());
    PieceMap& map = maps[j];
    map.first = static_cast<std::uint32_t>(out.sections.size());
    // The sections still to come need a number each.
    const std::size_t room = kMaxSections - std::min(kMaxSections, out.sections.size() + (object.sections.size() - j));
    // n cuts make n + 1 pieces, and `room` has already set one number aside for this section, so n
    // is what must fit. If it does not, the section stays whole.
    if (cuts.empty() || cuts.size() > room) {
      map.starts = {0};
      out.sections.push_back(section);
      continue;
    }
    map.starts.push_back(0);
    map.starts.insert(map.starts.end(), cuts.begin(), cuts.end());
    map.symbols.assign(map.starts.size(), 0);
    for (std::size_t k = 0; k < map.starts.size(); ++k) {
      const std::uint32_t a = map.starts[k];
      const std::uint32_t b = k + 1 < map.starts.size() ? map.starts[k + 1] : section.size;
      ObjectSection piece = section;
      // The data may be shorter than the section, so both ends are clamped. With size 16, 6 data
      // bytes and a cut at 8, the first piece gets all 6 bytes and the second none, while each has
      // size 8.
      const std::size_t from = std::min<std::size_t>(a, section.data.size());
      const std::size_t to = std::min<std::size_t>(b, section.data.size());
      piece.data = section.data.subspan(from, to - from);
      piece.size = b - a;
      piece.zero_tail = 0;
      piece.addr = section.addr + a;
      piece.offset = section.offset + a;
      // A later piece starts wherever a symbol happened to be, so only the first can keep the
      // section's alignment.
      piece.align = k == 0 ? section.align : 1;
      out.sections.push_back(piece);
    }
  }

  for (ObjectSymbol& s : out.symbols) {
    if (s.section.tag != Tag::Idx || s.section.index >= maps.size()) continue;
    const PieceMap& map = maps[s.section.index];
    const std::size_t k = piece_of(map, s.value);
    s.section.index = static_cast<std::uint16_t>(map.first + k);
    s.value -= map.starts[k];
  }
  out.relocs.reserve(object.relocs.size());
  for (const ObjectReloc& r : object.relocs) {
    ObjectReloc moved = r;
    if (r.section < maps.size()) {
      const PieceMap& map = maps[r.section];
      const std::size_t k = piece_of(map, r.offset);
      moved.section = static_cast<std::uint16_t>(map.first + k);
      moved.offset = r.offset - map.starts[k];
    }
    // Through the section's unnamed symbol into a later piece: the piece
    // that holds the addressed byte gets the reference.
    if (r.symbol < object.symbols.size()) {
      // Read from the input object, since the symbols in `out` already carry new section numbers
      // and `maps` is indexed by the old ones.
      const ObjectSymbol& s = object.symbols[r.symbol];
      if (s.name.empty() && s.section.tag == Tag::Idx && s.section.index < maps.size() &&
          maps[s.section.index].starts.size() > 1) {
        PieceMap& map = maps[s.section.index];
        const std::int64_t value = std::int64_t{s.value} + r.addend;
        // A Pc8 branch counts from the byte after its displacement, so its addend is one less than
        // the target. With starts {0, 8} and a branch to 8, the value is 7; adding 1 selects piece
        // 1, and the new addend is 7 - 8 = -1.
        const std::int64_t byte = value + (r.rtype.code == RelocKind::kPc8 ? 1 : 0);
        const std::uint32_t size = object.sections[s.section.index].size;
        if (byte >= 0 && byte < size) {
          const std::size_t k = piece_of(map, static_cast<std::uint64_t>(byte));
          if (k > 0) {
            // Zero can mean "not made yet" because the object has at least one symbol at this
            // point, so an appended one never gets index 0. Later references to the same piece
            // share the symbol.
            if (map.symbols[k] == 0) {
              map.symbols[k] = static_cast<std::uint32_t>(out.symbols.size());
              out.symbols.push_back({.name = {},
                                     .value = 0,
                                     .section = SectionIndex::idx(static_cast<std::uint16_t>(map.first + k)),
                                     .bind = SymbolBinding::Local});
            }
            moved.symbol = map.symbols[k];
            moved.addend = static_cast<std::int32_t>(value - map.starts[k]);
          }
        }
      }
    }
    out.relocs.push_back(moved);
  }
  return out;
}

// Collects the aliases before changing the table, so each lookup sees the original definitions. In
// a chain where a jumps to b and b to c, a takes b's old definition and not c's.
void alias_jump_stubs(std::span<const ObjectFile> objects, GlobalSymbolTable& table) {
  std::vector<std::pair<std::string_view, SymbolDef>> aliases;
  for (const ObjectFile& object : objects) {
    std::vector<std::vector<const ObjectReloc*>> relocs_of(object.sections.size());
    for (const ObjectReloc& r : object.relocs) {
      if (r.section < relocs_of.size()) relocs_of[r.section].push_back(&r);
    }
    for (std::size_t j = 0; j < object.sections.size(); ++j) {
      const ObjectSection& section = object.sections[j];
      if (section.size > 10 || section.data.size() < 2 || relocs_of[j].size() != 1 || relocs_of[j][0]->offset != 2) {
        continue;
      }
      const ObjectReloc& jump = *relocs_of[j][0];
      // A zero displacement byte in the BRA opcode says that a 16-bit displacement follows; 0x4EF9
      // is JMP with an absolute long operand.
      const bool bra_w = jump.rtype.code == RelocKind::kPc16 && section.data[0] == 0x60 && section.data[1] == 0x00;
      const bool jmp_l = jump.rtype.code == RelocKind::k32 && section.data[0] == 0x4E && section.data[1] == 0xF9;
      if (!bra_w && !jmp_l) continue;
      auto in_stub = [&](const ObjectSymbol& s) { return s.section.tag == Tag::Idx && s.section.index == j; };
      // Reached through its own symbols from elsewhere: the stub's bytes
      // are in use as they are.
      const bool used_inside = std::ranges::any_of(object.relocs, [&](const ObjectReloc& r) {
        return r.section != j && r.symbol < object.symbols.size() && in_stub(object.symbols[r.symbol]);
      });
      if (used_inside) continue;
      const auto named = std::ranges::find_if(object.symbols, [&](const ObjectSymbol& s) {
        return s.bind == SymbolBinding::Global && in_stub(s) && s.value == 0 && !s.name.empty();
      });
      if (named == object.symbols.end() || jump.symbol >= object.symbols.size()) continue;
      const ObjectSymbol& target = object.symbols[jump.symbol];
      if (target.section.tag == Tag::Idx && target.bind != SymbolBinding::Global) continue;
      if (is_absolute(target.section) || target.name == named->name || target.name.empty()) continue;
      const auto def = lookup_symbol(table, target.name);
      if (def && !is_absolute(def->section)) aliases.emplace_back(named->name, *def);
    }
  }
  for (const auto& [stub, target] : aliases) {
    const auto it = table.globals.find(stub);
    if (it == table.globals.end()) continue;
    // Only the location is replaced; the stub's name keeps its own binding.
    it->second.section = target.section;
    it->second.value = target.value;
    it->second.object = target.object;
    it->second.placed_section = target.placed_section;
  }
}

LiveSections collect_live_sections(std::span<const ObjectFile> objects, const GlobalSymbolTable& table,
                                   const std::optional<std::string_view>& entry_name, bool constructor_lists) {
  // An edge runs from the section that holds a relocation to the section that defines its symbol.
  // Absolute symbols add none.
  std::map<SectionKey, std::vector<SectionKey>> graph;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const auto oi = static_cast<std::uint32_t>(i);
    for (const ObjectReloc& r : objects[i].relocs) {
      if (r.symbol >= objects[i].symbols.size()) continue;
      const ObjectSymbol& s = objects[i].symbols[r.symbol];
      const SectionKey from{oi, r.section};
      if (s.section.tag == Tag::Idx) {
        if (s.section.index != r.section) graph[from].push_back({oi, s.section.index});
      } else if (s.section.tag == Tag::Undef || s.section.tag == Tag::Common) {
        const auto def = lookup_symbol(table, s.name);
        if (def && def->placed_section >= 0) {
          const SectionKey to{def->object, static_cast<std::uint32_t>(def->placed_section)};
          if (to != from) graph[from].push_back(to);
        }
      }
    }
  }

  std::vector<SectionKey> roots;
  auto root_of = [&](std::string_view name) -> bool {
    const auto def = lookup_symbol(table, name);
    if (!def || def->placed_section < 0) return false;
    roots.push_back({def->object, static_cast<std::uint32_t>(def->placed_section)});
    return true;
  };
  bool entry = false;
  if (entry_name) {
    entry = root_of(*entry_name);
  } else {
    // The second name is tried only if the first is not in the table at all. A `_start` without a
    // section yields no root, and the text section below stands in.
    entry = lookup_symbol(table, "_start") ? root_of("_start") : root_of("__start");
  }
  if (!entry && !objects.empty()) {
    const auto& sections = objects[0].sections;
    const auto text = std::ranges::find(sections, SectionKind::Text, &ObjectSection::kind);
    if (text != sections.end()) roots.push_back({0, static_cast<std::uint32_t>(text - sections.begin())});
  }
  // These are roots in their own right, so they stay live even if no relocation refers to them.
  if (constructor_lists) {
    // In name order: the maps' own order is not fixed, and the walk's
    // result does not depend on it anyway.
    std::vector<std::pair<std::string_view, SymbolDef>> named;
    for (const auto* store : {&table.globals, &table.weaks}) {
      for (const auto& [name, def] : *store) {
        if ((is_constructor_name(name) || is_destructor_name(name)) && def.placed_section >= 0) named.emplace_back(name, def);
      }
    }
    std::ranges::sort(named, {}, &std::pair<std::string_view, SymbolDef>::first);
    for (const auto& [name, def] : named) roots.push_back({def.object, static_cast<std::uint32_t>(def.placed_section)});
  }

  LiveSections live;
  std::deque<SectionKey> queue;
  // A section is queued only on its first insertion, so each is expanded once and cycles end. Keys
  // that name no section of the given objects are ignored.
  auto visit = [&](const SectionKey& key) {
    if (key.first >= objects.size() || key.second >= objects[key.first].sections.size()) return;
    if (live.insert(key).second) queue.push_back(key);
  };
  for (const SectionKey& root : roots) visit(root);
  while (!queue.empty()) {
    const SectionKey key = queue.front();
    queue.pop_front();
    if (const auto it = graph.find(key); it != graph.end()) {
      for (const SectionKey& to : it->second) visit(to);
    }
  }
  return live;
}

RemovedSections collect_removed_sections(std::span<const ObjectFile> objects, const LiveSections& live,
                                         std::uint8_t gc_sections) {
  RemovedSections removed;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    for (std::size_t j = 0; j < objects[i].sections.size(); ++j) {
      const SectionKey key{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j)};
      if (live.contains(key)) continue;
      // With the value 2 only empty dead sections go: a dead one of 12 bytes stays, but under
      // another value it is removed too.
      if (gc_sections == 2 && objects[i].sections[j].size != 0) continue;
      removed.insert(key);
    }
  }
  return removed;
}

}  // namespace vq::link
