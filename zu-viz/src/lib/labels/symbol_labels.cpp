/*
 * Turns the input's symbol table into look-ups from values to symbols. build_symbol_labels runs
 * two passes: the first gathers what each usable name stands for across the whole table, the
 * second fills the sorted address list and the map of relative values, leaving ambiguous names out
 * of the map. The address queries then rest on symbols_at, a binary search that needs the sort
 * made there, and pick among the symbols sharing one value in table order. Entries are pointers
 * into the caller's table, so that table must neither move nor shrink while the result is in use.
 */
#include "labels/symbol_labels.hpp"

#include <algorithm>
#include <string_view>

#include "labels/label_refs.hpp"

namespace zuviz {

namespace {

constexpr std::uint16_t kExternalBit = 0x0800;

// The relative value of a symbol whose name is known to be usable.
std::optional<std::uint32_t> relative_value_of_usable(const ProgramSymbol& symbol,
                                                      std::uint32_t text_start) {
  // With text_start $1000, an Unknown symbol of value $1234 gives $234, while an Abs symbol of
  // that value with the external bit set stays $1234. A value below the text start wraps: $0FF0
  // gives $FFFFFFF0.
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
      // Section symbols have no relative value, yet build_symbol_labels still counts their values
      // when it looks for clashing names.
      break;
  }
  return std::nullopt;
}

}  // namespace

// Filters reserved names first, because the helper takes a usable name for granted;
// build_symbol_labels calls the helper directly after making the same test.
std::optional<std::uint32_t> symbol_relative_value(const ProgramSymbol& symbol,
                                                   std::uint32_t text_start) {
  if (is_reserved_label_name(symbol.name)) return std::nullopt;
  return relative_value_of_usable(symbol, text_start);
}

SymbolLabels build_symbol_labels(std::span<const ProgramSymbol> symbols, std::uint32_t text_start,
                                 std::int32_t label_base) {
  // Pass 1: names given to two values, one entry per usable name. The views
  // point into `symbols`; each symbol keeps its entry (none when reserved).
  struct NameFacts {
    std::uint32_t value = 0;
    std::uint32_t relative = 0;
    bool with_relative = false;
    bool clashing = false;
  };
  std::unordered_map<std::string_view, NameFacts> facts;
  facts.reserve(symbols.size());
  std::vector<const NameFacts*> facts_of(symbols.size(), nullptr);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const ProgramSymbol& s = symbols[i];
    if (is_reserved_label_name(s.name)) continue;
    const auto rel = relative_value_of_usable(s, text_start);
    const auto [it, fresh] = facts.try_emplace(s.name);
    NameFacts& f = it->second;
    if (fresh) {
      f.value = s.value;
    } else if (f.value != s.value) {
      // A Text symbol at $100 and an external Abs symbol at $200 that share a name clash here.
      f.clashing = true;
    }
    if (rel) {
      if (!f.with_relative) {
        f.with_relative = true;
        f.relative = *rel;
      } else if (f.relative != *rel) {
        // Equal values can still differ in relative value: with text_start $1000, two Abs symbols
        // of value $2000 give $2000 with the external bit and $1000 without it.
        f.clashing = true;
      }
    }
    // Pointers to elements of an unordered_map survive later insertions, so this one stays good
    // while the map grows.
    facts_of[i] = &f;
  }

  // Pass 2: the tables kept.
  SymbolLabels labels;
  labels.label_base = label_base;
  labels.by_address.reserve(symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const ProgramSymbol& s = symbols[i];
    labels.by_address.emplace_back(i, &s);
    if ((s.segment == SymbolSegment::Data || s.segment == SymbolSegment::Bss) &&
        !is_reserved_label_name(s.name)) {
      labels.has_data_symbols = true;
    }
  }
  // Must be stable: symbols of equal value keep their table order, on which every "first symbol
  // at" query relies.
  std::ranges::stable_sort(labels.by_address, {}, [](const SymbolLabels::PositionedSymbol& p) {
    return p.second->value;
  });
  labels.by_relative_value.reserve(symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const NameFacts* f = facts_of[i];
    // The clash may show only at a later symbol, so this test has to wait until the first pass has
    // seen the whole table.
    if (f == nullptr || (f->clashing && f->with_relative)) continue;
    if (const auto rel = relative_value_of_usable(symbols[i], text_start)) {
      // try_emplace keeps the earliest symbol when several names share a relative value.
      labels.by_relative_value.try_emplace(*rel, &symbols[i]);
    }
  }
  return labels;
}

std::span<const SymbolLabels::PositionedSymbol> SymbolLabels::symbols_at(
    std::uint32_t address) const {
  // Yields an empty span when no symbol has the value, so the callers' loops simply fall through
  // to null or false.
  const auto [first, last] = std::ranges::equal_range(
      by_address, address, {}, [](const PositionedSymbol& p) { return p.second->value; });
  return {first, last};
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

// Null means either that no symbol stands for the value or that the ones that do have ambiguous
// names.
const ProgramSymbol* SymbolLabels::symbol_for_relative_value(std::uint32_t relative) const {
  const auto it = by_relative_value.find(relative);
  return it == by_relative_value.end() ? nullptr : it->second;
}

const std::string* SymbolLabels::jump_target_name(std::uint32_t address) const {
  const auto it = jump_target_names.find(address);
  return it == jump_target_names.end() ? nullptr : &it->second;
}

}  // namespace zuviz
