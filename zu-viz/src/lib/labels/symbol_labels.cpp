#include "labels/symbol_labels.hpp"

#include <string_view>
#include <unordered_set>

#include "labels/label_refs.hpp"

namespace zuviz {

namespace {

constexpr std::uint16_t kExternalBit = 0x0800;

// The relative value of a symbol whose name is known to be usable.
std::optional<std::uint32_t> relative_value_of_usable(const ProgramSymbol& symbol,
                                                      std::uint32_t text_start) {
  switch (symbol.segment) {
    case SymbolSegment::Unknown:
      if (symbol.value == 0) return std::nullopt;
      return symbol.value - text_start;
    case SymbolSegment::Abs:
      if ((symbol.type_word & kExternalBit) != 0) return symbol.value;
      return symbol.value - text_start;
    case SymbolSegment::Text:
    case SymbolSegment::Data:
    case SymbolSegment::Bss:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> symbol_relative_value(const ProgramSymbol& symbol,
                                                   std::uint32_t text_start) {
  if (is_reserved_label_name(symbol.name)) return std::nullopt;
  return relative_value_of_usable(symbol, text_start);
}

SymbolLabels build_symbol_labels(std::span<const ProgramSymbol> symbols, std::uint32_t text_start,
                                 std::int32_t label_base) {
  // Pass 1: names given to two values. The views point into `symbols`.
  std::unordered_map<std::string_view, std::uint32_t> first_value;
  std::unordered_map<std::string_view, std::uint32_t> first_relative;
  std::unordered_set<std::string_view> with_relative;
  std::unordered_set<std::string_view> clashing;
  for (const ProgramSymbol& s : symbols) {
    if (is_reserved_label_name(s.name)) continue;
    const std::string_view name = s.name;
    if (const auto rel = relative_value_of_usable(s, text_start)) {
      with_relative.insert(name);
      const auto [it, fresh] = first_relative.try_emplace(name, *rel);
      if (!fresh && it->second != *rel) clashing.insert(name);
    }
    const auto [it, fresh] = first_value.try_emplace(name, s.value);
    if (!fresh && it->second != s.value) clashing.insert(name);
  }
  const auto ambiguous = [&](std::string_view name) {
    return clashing.contains(name) && with_relative.contains(name);
  };

  // Pass 2: the maps kept.
  SymbolLabels labels;
  labels.label_base = label_base;
  labels.by_address.reserve(symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const ProgramSymbol& s = symbols[i];
    labels.by_address[s.value].emplace_back(i, &s);
    if (is_reserved_label_name(s.name) || ambiguous(s.name)) continue;
    if (const auto rel = relative_value_of_usable(s, text_start)) {
      labels.by_relative_value.try_emplace(*rel, &s);
    }
  }
  return labels;
}

std::span<const SymbolLabels::PositionedSymbol> SymbolLabels::symbols_at(
    std::uint32_t address) const {
  const auto it = by_address.find(address);
  if (it == by_address.end()) return {};
  return it->second;
}

const ProgramSymbol* SymbolLabels::registered_symbol_at(std::uint32_t address) const {
  for (const auto& [position, symbol] : symbols_at(address)) {
    if (!is_reserved_label_name(symbol->name)) return symbol;
  }
  return nullptr;
}

bool SymbolLabels::has_section_symbol_at(std::uint32_t address) const {
  for (const auto& [position, symbol] : symbols_at(address)) {
    const bool section = symbol->segment == SymbolSegment::Text ||
                         symbol->segment == SymbolSegment::Data ||
                         symbol->segment == SymbolSegment::Bss;
    if (section && !is_reserved_label_name(symbol->name)) return true;
  }
  return false;
}

const ProgramSymbol* SymbolLabels::external_abs_symbol_at(std::uint32_t address) const {
  for (const auto& [position, symbol] : symbols_at(address)) {
    if (symbol->segment == SymbolSegment::Abs && (symbol->type_word & kExternalBit) != 0 &&
        !is_reserved_label_name(symbol->name)) {
      return symbol;
    }
  }
  return nullptr;
}

const ProgramSymbol* SymbolLabels::symbol_for_relative_value(std::uint32_t relative) const {
  const auto it = by_relative_value.find(relative);
  return it == by_relative_value.end() ? nullptr : it->second;
}

const std::string* SymbolLabels::jump_target_name(std::uint32_t address) const {
  const auto it = jump_target_names.find(address);
  return it == jump_target_names.end() ? nullptr : &it->second;
}

}  // namespace zuviz
