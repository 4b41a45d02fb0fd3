// The global symbol table of one link: which definition of each name wins,
// which names are still missing, and where every symbol is defined. Every
// object that joins the link enters its symbols here, in object order.
//
// The keys are views of names held by the objects of the link, by the
// link's options or by the linker itself; all of them outlive the table.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vq/link/object.hpp"

namespace vq::link {

// One definition as the table keeps it.
struct SymbolDef {
  SectionIndex section{};
  std::uint32_t value = 0;   // section-relative for Idx
  std::uint32_t object = 0;  // index of the defining object
  // The section number for Idx, else -1. Wider than a section index: ELF
  // numbers sections up to 65,279, and a 16-bit signed field would read
  // the upper half as "not in a section".
  std::int32_t placed_section = -1;
  SymbolBinding binding = SymbolBinding::Global;

  friend bool operator==(const SymbolDef&, const SymbolDef&) = default;
};

struct GlobalSymbolTable {
  std::vector<std::pair<std::string_view, SymbolDef>> locals;
  // Every definition as it entered, locals, globals and weaks; a name can
  // appear more than once.
  std::vector<std::pair<std::string_view, SymbolDef>> all_defs;
  std::unordered_map<std::string_view, SymbolDef> globals;
  std::unordered_map<std::string_view, SymbolDef> weaks;  // names without a strong definition
  std::unordered_set<std::string_view> undefined;
  // For a name that was missing when a section local of that name entered:
  // the first such local.
  std::unordered_map<std::string_view, SymbolDef> local_fallback;
};

}  // namespace vq::link
