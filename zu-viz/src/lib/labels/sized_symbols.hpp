// The folds that give labels and symbols a size: each entry reaches up to
// the next greater address of its table. They are library functions that no
// stage of the tool calls: the stages that share this module's closures
// take none of its sized tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/program_symbol.hpp"
#include "labels/label_refs.hpp"
#include "classify/address_sets.hpp"
#include "core/name_set.hpp"

namespace zuviz {

struct SizedSymbol {
  std::string name;
  std::optional<std::string> section;  // left empty by the folds here
  std::uint32_t address = 0;
  std::uint32_t size = 0;
  friend bool operator==(const SizedSymbol&, const SizedSymbol&) = default;
};

// The labels that are not skipped, lie below `limit` and have no reserved
// name, by address; each sized up to the next greater address (or `limit`).
std::vector<SizedSymbol> sized_label_entries(std::span<const LabelRecord> labels,
                                             std::uint32_t limit);

// The same for the symbols that `is_listed_symbol_label` accepts.
std::vector<SizedSymbol> sized_symbol_entries(std::span<const ProgramSymbol> symbols,
                                              std::uint32_t limit, const NameSet& names);

// Each (name, value) record sized up to the first greater address in the
// ascending list that `addresses_by_name` holds under its name (0 without).
std::vector<SizedSymbol> sized_entries_by_name(
    std::span<const LabelEntry> records,
    const std::unordered_map<std::string, std::vector<std::uint32_t>>& addresses_by_name);

// The (name, address) pairs whose name is in neither set.
std::vector<LabelEntry> named_addresses_unlisted(std::vector<LabelEntry> pairs,
                                                 const NameSet& first, const NameSet& second);

}  // namespace zuviz
