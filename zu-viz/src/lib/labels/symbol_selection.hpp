// The picks the pipeline makes from its symbol lists before and between its
// stages: symbols that may serve as labels, as section-relative names, as
// seeds of code walks or as candidates for removal. Each is one pass in
// input order that returns a new list; nothing is sorted or deduplicated.
// "Copy as Abs" keeps name, value, type word and global flag.
#pragma once

#include <cstdint>
#include <functional>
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

#include "crt/c_contracts.hpp"
#include "input/program_symbols.hpp"
#include "labels/label_selection.hpp"

namespace zuviz {

std::vector<ProgramSymbol> symbols_outside_set(std::span<const ProgramSymbol> symbols,
                                               const AddressSet& set);
std::vector<ProgramSymbol> generated_text_symbols(std::span<const ProgramSymbol> symbols);
std::vector<ProgramSymbol> symbols_of_other_kinds(std::span<const ProgramSymbol> symbols);

// (name, value, flag) of a symbol handed on with a flag set.
struct FlaggedSymbol {
  std::string name;
  std::uint32_t value = 0;
  bool flag = false;
  friend bool operator==(const FlaggedSymbol&, const FlaggedSymbol&) = default;
};
std::vector<FlaggedSymbol> flagged_text_symbols(std::span<const ProgramSymbol> symbols);

// (name, address) for the names in neither set that the map knows.
template <typename SetA, typename SetB, typename Map>
std::vector<NamedAddress> named_addresses_known(std::span<const std::string> names,
                                                const SetA& a, const SetB& b, const Map& map) {
  std::vector<NamedAddress> out;
  for (const auto& name : names) {
    if (a.contains(name) || b.contains(name)) continue;
    if (const auto it = map.find(name); it != map.end()) out.emplace_back(name, it->second);
  }
  return out;
}

std::vector<std::string> data_symbol_names_at(std::span<const ProgramSymbol> symbols,
                                              std::uint32_t address);

// First the global Data and Bss symbols with usable names, then the global
// records of the two further lists whose names their sets hold.
template <typename Record2, typename Names2, typename Record3, typename Names3>
std::vector<std::string> exportable_data_names(std::span<const ProgramSymbol> symbols,
                                               std::span<const Record2> r2, const Names2& n2,
                                               std::span<const Record3> r3, const Names3& n3) {
  std::vector<std::string> out;
  for (const auto& s : symbols) {
    if (s.global && (s.segment == SymbolSegment::Data || s.segment == SymbolSegment::Bss) &&
        has_usable_name(s)) {
      out.push_back(s.name);
    }
  }
  for (const auto& r : r2) {
    if (r.global && n2.contains(r.name)) out.push_back(r.name);
  }
  for (const auto& r : r3) {
    if (r.global && n3.contains(r.name)) out.push_back(r.name);
  }
  return out;
}

// Usable symbols with value - base, except Abs symbols named in `keep_value`.
template <typename Names>
std::vector<ProgramSymbol> section_relative_symbols(const SymbolRefs& symbols,
                                                    const Names& keep_value, std::uint32_t base) {
  std::vector<ProgramSymbol> out;
  for (const ProgramSymbol& s : symbols) {
    if (!has_usable_name(s)) continue;
    ProgramSymbol copy = s;
    if (!(s.segment == SymbolSegment::Abs && keep_value.contains(s.name))) copy.value -= base;
    out.push_back(std::move(copy));
  }
  return out;
}

// (value - base, name) of usable Data symbols with lo <= value <= hi and at
// most `max_offset` above the base.
std::vector<std::pair<std::uint32_t, std::string>> data_symbols_in_window(
    std::span<const ProgramSymbol> symbols, std::uint32_t lo, std::uint32_t hi, std::uint32_t base,
    std::uint32_t max_offset);

std::vector<std::uint32_t> text_symbol_seeds(std::span<const ProgramSymbol> symbols,
                                             const std::set<std::uint32_t>& ordered);

// Hand-named Text symbols (usable, not generated) not in `excluded`, in
// [lo, hi) and inside a member span of `boundaries` (ascending).
std::vector<std::uint32_t> text_symbols_in_member_spans(std::span<const ProgramSymbol> symbols,
                                                        const AddressSet& excluded,
                                                        std::uint32_t lo, std::uint32_t hi,
                                                        std::span<const std::uint32_t> boundaries,
                                                        const AddressSet& members);

// The GFA-BASIC versions by index: "3.50", "3.50F", "3.60", "3.6DE", "3.6TTB".
inline constexpr std::string_view kGfaVersionNames[] = {"3.50", "3.50F", "3.60", "3.6DE",
                                                        "3.6TTB"};

// The names of the indexes whose bit is set in `mask`; indexes beyond the
// five versions are skipped.
std::vector<std::string_view> version_mask_names(std::span<const std::uint8_t> indexes,
                                                 std::uint8_t mask);

// The entries with key <= 8 that `tag_small_key` tags: the selected key, or
// one whose record in `counts` holds 2 or more.
template <typename Record, typename CountOf>
std::vector<TaggedKey> tagged_small_keys(const std::map<std::uint8_t, std::uint64_t>& values,
                                         std::uint8_t selected,
                                         const std::map<std::uint8_t, Record>& counts,
                                         CountOf&& count_of) {
  std::vector<TaggedKey> out;
  for (const auto& [key, value] : values) {
    if (key > 8) continue;
    const auto tagged = tag_small_key(key, value, selected, [&](std::uint8_t k) {
      const auto it = counts.find(k);
      return it == counts.end() ? std::optional<std::uint32_t>{}
                                : std::optional<std::uint32_t>{count_of(it->second)};
    });
    if (tagged) out.push_back(*tagged);
  }
  return out;
}

}  // namespace zuviz
