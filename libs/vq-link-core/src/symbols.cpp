/*
 * Collects the symbols of the linked objects into one table and decides which definition a name
 * stands for. Objects are entered one after another, settling names that earlier ones left
 * undefined or adding new ones; an archive is searched in rounds until it offers no further wanted
 * member. A lookup prefers a global definition, then a weak one, then a local fallback. The
 * closing checks hold the table against the relocations, so they need the objects complete.
 * Definitions refer to objects by index, so the object list has to keep its order.
 */
#include "vq/link/symbols.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "vq/ar/archive.hpp"
#include "vq/link/lib.hpp"

namespace vq::link {
namespace {

using Tag = SectionIndex::Tag;

// Section number -1 marks a definition that lies in no section, such as an absolute or common one.
SymbolDef definition_of(const ObjectSymbol& symbol, std::uint32_t object_index) {
  const bool in_section = symbol.section.tag == Tag::Idx;
  return SymbolDef{symbol.section, symbol.value, object_index,
                   in_section ? static_cast<std::int32_t>(symbol.section.index) : -1, symbol.bind};
}

// Compiler-made labels: local branch targets and basic-block markers.
bool is_temporary_name(std::string_view name) {
  // ".L" counts only at the start of the name, the other two anywhere, so "main.bb3" is temporary
  // as well.
  return name.starts_with(".L") || name.find(".bb") != std::string_view::npos ||
         name.find(".bt") != std::string_view::npos;
}

// The first global definition pushes out a weak one of the same name. After that only a real
// definition replacing a common changes the entry; a second real one is reported and the first
// stays.
void enter_global(GlobalSymbolTable& table, std::string_view name, const SymbolDef& def, const ObjectFile& object,
                  std::vector<LinkDiagnostic>& diagnostics) {
  const auto it = table.globals.find(name);
  if (it == table.globals.end()) {
    table.weaks.erase(name);
    table.globals.emplace(name, def);
    table.undefined.erase(name);
    table.all_defs.emplace_back(name, def);
    return;
  }
  const bool old_common = it->second.section.tag == Tag::Common;
  const bool new_common = def.section.tag == Tag::Common;
  if (old_common && !new_common) {
    table.undefined.erase(name);
    it->second = def;
  } else if (!old_common && !new_common) {
    push_link_error(diagnostics, object.name,
                    fmt::format("duplicate symbol '{}': already defined in another object", name));
  }
  // Two commons keep the first; a common after a real definition is ignored.
}

template <typename Store>
void shift_store(Store& store, std::uint32_t object, std::uint32_t section, std::uint32_t offset) {
  for (auto& entry : store) {
    SymbolDef& d = entry.second;
    // A definition exactly at the offset moves too: with offset 0x10, value 0x0E stays and 0x10
    // becomes 0x12.
    if (d.section.tag == Tag::Idx && d.section.index == section && d.object == object && d.value >= offset) {
      d.value += 2;
    }
  }
}

}  // namespace

GlobalSymbolTable new_symbol_table() { return GlobalSymbolTable{}; }

// The result depends on the order of calls, because a symbol is judged against what the table
// holds at that moment. The index must be the object's position in the object list, since later
// steps find the object's definitions by it.
void add_object_symbols(GlobalSymbolTable& table, const ObjectFile& object, std::uint32_t object_index,
                        std::vector<LinkDiagnostic>& diagnostics) {
  for (const ObjectSymbol& symbol : object.symbols) {
    const std::string_view name = symbol.name;
    if (name.empty()) continue;
    const bool defined = symbol.section.tag != Tag::Undef;
    if (symbol.bind == SymbolBinding::Global || symbol.bind == SymbolBinding::Weak) {
      if (!defined) {
        if (!table.globals.contains(name) && !table.weaks.contains(name)) table.undefined.insert(name);
        continue;
      }
      const SymbolDef def = definition_of(symbol, object_index);
      if (symbol.bind == SymbolBinding::Weak) {
        if (table.globals.contains(name)) continue;
        // Among weak definitions the last one entered wins. The name stays in the undefined set
        // until recompute_undefined runs.
        table.weaks.insert_or_assign(name, def);
        table.all_defs.emplace_back(name, def);
      } else {
        enter_global(table, name, def, object, diagnostics);
      }
      continue;
    }
    const Tag tag = symbol.section.tag;
    // A local symbol can stand in for an undefined name only if the reference was entered before
    // it; the first such local is kept. Temporary names qualify here, though the list of locals
    // below leaves them out.
    if (tag == Tag::Idx && table.undefined.contains(name)) table.local_fallback.try_emplace(name, definition_of(symbol, object_index));
    if ((tag == Tag::Abs || tag == Tag::AbsStorage || tag == Tag::Idx) && !is_temporary_name(name)) {
      const SymbolDef def = definition_of(symbol, object_index);
      table.locals.emplace_back(name, def);
      table.all_defs.emplace_back(name, def);
    }
  }
}

// Global definitions leave the undefined set as they are entered; names met by a weak definition
// or a local fallback are dropped only here.
void recompute_undefined(GlobalSymbolTable& table) {
  std::erase_if(table.undefined, [&](std::string_view name) {
    return table.globals.contains(name) || table.weaks.contains(name) || table.local_fallback.contains(name);
  });
}

std::optional<SymbolDef> lookup_symbol(const GlobalSymbolTable& table, std::string_view name) {
  for (const auto* store : {&table.globals, &table.weaks, &table.local_fallback}) {
    if (const auto it = store->find(name); it != store->end()) return it->second;
  }
  return std::nullopt;
}

void shift_definitions(GlobalSymbolTable& table, std::uint32_t object, std::uint32_t section, std::uint32_t offset) {
  shift_store(table.globals, object, section, offset);
  shift_store(table.weaks, object, section, offset);
  shift_store(table.local_fallback, object, section, offset);
  shift_store(table.locals, object, section, offset);
  shift_store(table.all_defs, object, section, offset);
}

// Makes the caller's names count as undefined, so that a later archive search loads members for
// them.
void seed_undefined(GlobalSymbolTable& table, std::span<const std::string> names) {
  for (const std::string& name : names) {
    if (!table.globals.contains(name) && !table.weaks.contains(name)) table.undefined.insert(name);
  }
}

void search_archive(GlobalSymbolTable& table, const vq::ar::ArArchive& archive, std::vector<ObjectFile>& objects,
                    std::vector<LinkDiagnostic>& diagnostics) {
  // Keyed by header offset and filled before the member is read, so an unreadable member is tried
  // once only. Each round must add to this set, which is why the loop ends.
  std::set<std::uint64_t> loaded;
  for (;;) {
    // The set's order is the hash table's: sorting by position makes the
    // members load in archive order whatever it is.
    std::vector<vq::ar::ArMember> wanted;
    // The round's list is complete before anything loads, because loading changes the undefined
    // set being walked here. The first round takes the set as handed in, including names that
    // already have a weak definition if recompute_undefined has not run.
    for (const std::string_view name : table.undefined) {
      auto member = vq::ar::find_member_defining(archive, name);
      if (member && !loaded.contains(member->header_offset)) wanted.push_back(*member);
    }
    if (wanted.empty()) return;
    std::ranges::sort(wanted, {}, &vq::ar::ArMember::header_offset);
    // One member may define several wanted names and must still load once. unique drops only
    // neighbours, so it relies on the sort.
    const auto dup = std::ranges::unique(wanted, {}, &vq::ar::ArMember::header_offset);
    wanted.erase(dup.begin(), dup.end());
    for (const vq::ar::ArMember& member : wanted) {
      loaded.insert(member.header_offset);
      auto object = read_link_object(member.data, member.name, diagnostics);
      if (!object) continue;
      const auto index = static_cast<std::uint32_t>(objects.size());
      objects.push_back(std::move(*object));
      add_object_symbols(table, objects.back(), index, diagnostics);
    }
    recompute_undefined(table);
  }
}

// An existing global definition wins over the caller's value. Object 0 is a mere filler: the code
// that moves definitions tests for a section index first, and these have none.
void define_caller_symbols(GlobalSymbolTable& table,
                           std::span<const std::pair<std::string, std::uint32_t>> defined_symbols) {
  for (const auto& [name, value] : defined_symbols) {
    table.globals.try_emplace(name, SymbolDef{SectionIndex::abs(), value, 0, -1, SymbolBinding::Global});
    table.undefined.erase(name);
  }
}

// Entered as absolute with value 0 unless a global of that name exists. Such an entry counts as a
// real definition, so an object defining the name afterwards would be reported as a duplicate.
void define_reserved_symbols(GlobalSymbolTable& table, bool small_data) {
  for (const std::string_view name : {"__etext", "__text", "__data", "__bss"}) {
    table.globals.try_emplace(name, SymbolDef{SectionIndex::abs(), 0, 0, -1, SymbolBinding::Global});
  }
  if (small_data) {
    table.globals.try_emplace("__sda_base", SymbolDef{SectionIndex::abs(), 0, 0, -1, SymbolBinding::Global});
  }
}

// The returned views point into the objects and the wanted strings, so both must outlive the set.
std::set<std::string_view> referenced_names(std::span<const ObjectFile> objects, std::span<const std::string> wanted) {
  std::set<std::string_view> out;
  for (const ObjectFile& object : objects) {
    for (const ObjectReloc& reloc : object.relocs) {
      // The readers keep an ELF relocation's symbol number unchecked.
      if (reloc.symbol >= object.symbols.size()) continue;
      const std::string_view name = object.symbols[reloc.symbol].name;
      if (!name.empty()) out.insert(name);
    }
  }
  for (const std::string& name : wanted) out.insert(name);
  return out;
}

void report_undefined_symbols(const GlobalSymbolTable& table, bool allowed,
                              const std::set<std::string_view>& referenced, std::vector<LinkDiagnostic>& diagnostics) {
  if (allowed) return;
  std::vector<std::string_view> missing;
  for (const std::string_view name : table.undefined) {
    // A name that is listed as undefined but used by no relocation is not an error. The stores are
    // asked again because define_reserved_symbols leaves the undefined set alone.
    if (referenced.contains(name) && !table.globals.contains(name) && !table.weaks.contains(name) &&
        !table.local_fallback.contains(name)) {
      missing.push_back(name);
    }
  }
  std::ranges::sort(missing);
  for (const std::string_view name : missing) push_link_error(diagnostics, "", fmt::format("undefined symbol '{}'", name));
}

void report_common_references(const GlobalSymbolTable& table, std::span<const ObjectFile> objects,
                              std::vector<LinkDiagnostic>& diagnostics) {
  std::set<std::string_view> used;
  for (const ObjectFile& object : objects) {
    for (const ObjectReloc& reloc : object.relocs) {
      if (reloc.symbol >= object.symbols.size() || reloc.rtype.code == RelocKind::kNone) continue;
      const ObjectSymbol& symbol = object.symbols[reloc.symbol];
      if (symbol.name.empty()) continue;
      bool common = symbol.section.tag == Tag::Common;
      // A reference is judged by the definition that won, so a common in one object is fine if
      // another object really defines the name. A local common has no other definition and is
      // judged by its own tag.
      if (symbol.section.tag == Tag::Undef || (common && symbol.bind != SymbolBinding::Local)) {
        const auto def = lookup_symbol(table, symbol.name);
        common = def && def->section.tag == Tag::Common;
      }
      if (common) used.insert(symbol.name);
    }
  }
  for (const std::string_view name : used) {
    push_link_error(diagnostics, "",
                    fmt::format("common symbol '{}' has no storage: this linker does not allocate common blocks "
                                "(compile with -fno-common)",
                                name));
  }
}

// Picks the nameless symbols of a section, the kind that stands for a place in it rather than for
// a named item.
std::set<std::uint32_t> section_symbol_indices(const ObjectFile& object, std::uint32_t section) {
  std::set<std::uint32_t> out;
  for (std::size_t i = 0; i < object.symbols.size(); ++i) {
    const ObjectSymbol& s = object.symbols[i];
    if (s.name.empty() && s.section.tag == Tag::Idx && s.section.index == section) {
      out.insert(static_cast<std::uint32_t>(i));
    }
  }
  return out;
}

}  // namespace vq::link
