// The global symbol table of one link: which definition of each name wins,
// which names are still missing, and where every symbol is defined. Every
// object that joins the link enters its symbols here, in object order.
//
// The keys are views of names held by the objects of the link, by the
// link's options or by the linker itself; all of them outlive the table.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vq/link/diagnostic.hpp"
#include "vq/link/object.hpp"

namespace vq::ar {
struct ArArchive;
}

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

GlobalSymbolTable new_symbol_table();

// Enters the symbols of `object`, the link's object number `object_index`:
// a strong definition beats weak and common ones, the last weak one wins
// among weaks, and a second strong one is a "duplicate symbol" error about
// this object (the first stays).
void add_object_symbols(GlobalSymbolTable& table, const ObjectFile& object, std::uint32_t object_index,
                        std::vector<LinkDiagnostic>& diagnostics);

// Drops from `undefined` every name that is now defined somewhere.
void recompute_undefined(GlobalSymbolTable& table);

// The strong definition of `name`, else the weak one, else the local that
// stood in for it; none when the name is defined nowhere.
std::optional<SymbolDef> lookup_symbol(const GlobalSymbolTable& table, std::string_view name);

// Adds 2 to every definition in `section` of `object` at or after
// `offset`, in every store that holds definitions: what a branch that grew
// by one word does to the symbols behind it.
void shift_definitions(GlobalSymbolTable& table, std::uint32_t object, std::uint32_t section, std::uint32_t offset);

// Adds `names` to `undefined` unless they are defined: names the caller
// wants linked in, which pull archive members.
void seed_undefined(GlobalSymbolTable& table, std::span<const std::string> names);

// Pulls from `archive` every member that defines a name still missing, and
// the members those need, pass after pass until a pass finds nothing new.
// Members load in archive order and join `objects` under the next object
// numbers; an archive searched earlier is not searched again.
void search_archive(GlobalSymbolTable& table, const vq::ar::ArArchive& archive, std::vector<ObjectFile>& objects,
                    std::vector<LinkDiagnostic>& diagnostics);

// Absolute definitions of the caller's names, unless an object defines the
// name; either way the name is no longer missing.
void define_caller_symbols(GlobalSymbolTable& table,
                           std::span<const std::pair<std::string, std::uint32_t>> defined_symbols);

// "__etext", "__text", "__data", "__bss" (and "__sda_base" with small data)
// as absolute 0 where no object defines them; their values come with the
// layout.
void define_reserved_symbols(GlobalSymbolTable& table, bool small_data);

// The names some relocation of some object refers to, and `wanted`.
std::set<std::string_view> referenced_names(std::span<const ObjectFile> objects, std::span<const std::string> wanted);

// An error without a file for each referenced name that is missing, in
// byte order of the names; nothing when undefined symbols are allowed.
void report_undefined_symbols(const GlobalSymbolTable& table, bool allowed,
                              const std::set<std::string_view>& referenced, std::vector<LinkDiagnostic>& diagnostics);

// An error without a file for each common symbol a relocation uses: the
// layout allocates no common blocks, so such a reference would take the
// symbol's alignment for its address.
void report_common_references(const GlobalSymbolTable& table, std::span<const ObjectFile> objects,
                              std::vector<LinkDiagnostic>& diagnostics);

// The indices of `object`'s unnamed symbols defined in `section`.
std::set<std::uint32_t> section_symbol_indices(const ObjectFile& object, std::uint32_t section);

}  // namespace vq::link
