/*
 * Two of the folds filter their input into entries of size 0 and pass them to one helper, which
 * sorts them and fills in the sizes. Filtering comes first, so a dropped entry never shortens the
 * one before it. The fold by name keeps its input order instead and measures within a separate
 * address list for each name.
 */
#include "labels/sized_symbols.hpp"

#include <algorithm>

namespace zuviz {
namespace {

// Sizes the entries (already filtered) by the next greater address.
std::vector<SizedSymbol> size_by_next_address(std::vector<SizedSymbol> entries,
                                              std::uint32_t limit) {
  // Equal addresses keep their input order. The duplicate check on back() and the binary search
  // below both need this ascending order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SizedSymbol& a, const SizedSymbol& b) { return a.address < b.address; });
  std::vector<std::uint32_t> addresses;
  addresses.reserve(entries.size());
  for (const auto& entry : entries) {
    if (addresses.empty() || addresses.back() != entry.address) addresses.push_back(entry.address);
  }
  for (auto& entry : entries) {
    // Entries that share an address get the same size: for 0x10, 0x10, 0x20 and limit 0x30, all
    // three get 0x10.
    const auto next = std::upper_bound(addresses.begin(), addresses.end(), entry.address);
    const std::uint32_t end = next == addresses.end() ? limit : *next;
    // The unsigned subtraction would wrap if the limit were not above the last address, so such an
    // entry gets 0.
    entry.size = end > entry.address ? end - entry.address : 0;
  }
  return entries;
}

}  // namespace

std::vector<SizedSymbol> sized_label_entries(std::span<const LabelRecord> labels,
                                             std::uint32_t limit) {
  std::vector<SizedSymbol> kept;
  for (const auto& label : labels) {
    if (label.skip || label.address >= limit || is_reserved_label_name(label.name)) continue;
    kept.push_back(SizedSymbol{label.name, std::nullopt, label.address, 0});
  }
  return size_by_next_address(std::move(kept), limit);
}

std::vector<SizedSymbol> sized_symbol_entries(std::span<const ProgramSymbol> symbols,
                                              std::uint32_t limit, const NameSet& names) {
  std::vector<SizedSymbol> kept;
  for (const auto& symbol : symbols) {
    if (!is_listed_symbol_label(symbol, limit, names)) continue;
    kept.push_back(SizedSymbol{symbol.name, std::nullopt, symbol.value, 0});
  }
  return size_by_next_address(std::move(kept), limit);
}

std::vector<SizedSymbol> sized_entries_by_name(
    std::span<const LabelEntry> records,
    const std::unordered_map<std::string, std::vector<std::uint32_t>>& addresses_by_name) {
  std::vector<SizedSymbol> sized;
  sized.reserve(records.size());
  for (const auto& [name, value] : records) {
    std::uint32_t size = 0;
    if (const auto it = addresses_by_name.find(name); it != addresses_by_name.end()) {
      // The value itself need not be listed: 0x120 against 0x100, 0x140 gives 0x20, while a value
      // at or past the last address keeps 0.
      const auto next = std::upper_bound(it->second.begin(), it->second.end(), value);
      if (next != it->second.end()) size = *next - value;
    }
    sized.push_back(SizedSymbol{name, std::nullopt, value, size});
  }
  return sized;
}

std::vector<LabelEntry> named_addresses_unlisted(std::vector<LabelEntry> pairs,
                                                 const NameSet& first, const NameSet& second) {
  // The pairs that remain keep their order.
  std::erase_if(pairs, [&](const LabelEntry& pair) {
    return first.contains(pair.first) || second.contains(pair.first);
  });
  return pairs;
}

}  // namespace zuviz
