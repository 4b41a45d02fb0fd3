// Giving addresses label names, and the small naming services around it:
// the label text of an address (unique regardless of letter case), the
// addresses symbols may name, the nearest object symbol below a reference,
// GFA-BASIC variable names addressed through A5, version-set texts and the
// names of run-time library families.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "classify/code_discovery.hpp"
#include "input/program_symbols.hpp"
#include "labels/name_owners.hpp"

namespace zuviz {

// How generated labels are written (the arguments of `write_label_ref`).
struct LabelForm {
  std::uint32_t base = 0;
  bool lowercase = false;
  std::optional<std::string> prefix{};
  std::optional<std::uint32_t> bias{};  // the label start; none: no bias
};

struct DisOptions;

// The label form the options ask for, numbered from `label_base`.
LabelForm label_form_of(const DisOptions& options, std::uint32_t label_base);

// The naming state of one listing, owned by the caller and updated in place
// by `intern_label_for_address`.
struct LabelState {
  std::unordered_map<std::uint32_t, std::string>& label_names;
  // ASCII lower-case name -> the address that owns it (none: taken without
  // an owner), so that two labels never differ in letter case only.
  NameOwners& used_names;
  const AddressSet& symbol_addresses;
  std::span<const ProgramSymbol> symbols;
  LabelForm form{};
  // (address, index in `symbols`) of the Text symbols with a usable name,
  // by address and then by their order: made on the first address that
  // `symbol_addresses` holds, so that each such address costs one search
  // instead of a pass over every symbol.
  std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> text_symbol_index{};
  // The addresses the interning has named in `label_names` (none: not
  // kept). A pass that only makes sure of its names answers each of them
  // from one bit instead of a search of the map, whose nodes lie far apart
  // once it holds a large input's labels. A bit is set only after its name
  // is recorded, so a set bit always has its name; only addresses within
  // the set's window are kept.
  AddressSet* named = nullptr;
};

// The label text of `address`: a usable Text symbol's name, else the name
// already given to it, else a fresh generated label made unique with "_2",
// "_3", ... suffixes; the fresh name is recorded in the state.
std::string intern_label_for_address(std::uint32_t address, LabelState& state);

// Makes sure `address` has its label text, as `intern_label_for_address`
// does, without handing it back.
void name_label_for_address(std::uint32_t address, LabelState& state);


// A symbol of a relocatable object as the nearest-symbol searches read it.
struct ObjectSymbolRecord {
  std::optional<std::string> name{};
  std::uint32_t value = 0;
  std::uint16_t section_kind = 0;  // 4: a numbered section
  std::uint16_t section_index = 0;
  std::string section_name{};
};

inline constexpr std::uint16_t kNumberedSectionKind = 4;

// (best value, best symbol) after the walk; the best symbol points into
// `symbols` (or is the one handed in).
using ClosestSymbol = std::pair<std::uint32_t, const ObjectSymbolRecord*>;

// Among the named symbols of the reference's section (kind, and index for a
// numbered section) with value <= limit: the last one with the greatest
// value, starting from the best found so far.
ClosestSymbol closest_section_symbol_below(std::span<const ObjectSymbolRecord> symbols,
                                           const ObjectSymbolRecord& reference,
                                           std::uint32_t limit, ClosestSymbol best);
// The same over the symbols of numbered section `section_index`.
ClosestSymbol closest_numbered_section_symbol_below(std::span<const ObjectSymbolRecord> symbols,
                                                    std::uint16_t section_index,
                                                    std::uint32_t limit, ClosestSymbol best);

// The variables of a GFA-BASIC program as its analysis found them.
struct GfaVariableTables {
  std::map<std::pair<std::uint8_t, std::int16_t>, std::string> names;  // (An, offset)
  std::set<std::int16_t> length_slots;
  std::set<std::int16_t> exponent_slots;
};

// "NAME.len" for the length word 4 bytes after a string variable's slot.
std::optional<std::string> gfa_string_length_name(const GfaVariableTables& tables,
                                                  std::int16_t offset);
// "NAME.exp" for the exponent word 6 bytes after a float variable's slot.
std::optional<std::string> gfa_float_exponent_name(const GfaVariableTables& tables,
                                                   std::int16_t offset);
// The variable at offset(A5), else the operand itself: "-$0010(A5)" for -16,
// "$0010(A5)" for +16.
std::string a5_variable_name(const GfaVariableTables& tables, std::int16_t offset);

// `text` when it begins with `word` (ASCII case ignored) and the word is not
// continued by a letter, digit, "#", "$", "%", "?" or "_".
std::optional<std::string_view> starts_with_word_ignoring_case(std::string_view text,
                                                               std::string_view word);

// A record that carries a set of GFA-BASIC versions, bit i for version i
// (3.50, 3.50F, 3.60, 3.6DE, 3.6TTB).
struct GfaVersionSet {
  std::uint8_t mask = 0;  // 5 bits
};

// "any" for all five versions, "unknown" for none, else "3.50F/3.60" style.
std::string gfa_version_set_text(const GfaVersionSet& versions);

// The library name of a run-time family code 0 to 10; "" for other codes.
std::string_view library_family_library_name(std::uint8_t family);

}  // namespace zuviz
