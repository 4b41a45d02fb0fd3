// The label context of one rendering of 680x0 code: the input's symbols
// indexed by value and by section-relative value, the names the pipeline
// gives to call targets and labels, and the settings generated labels are
// formed with. It maps values to symbols, never names to addresses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/address_name_table.hpp"
#include "core/name_set.hpp"
#include "input/program_symbols.hpp"

namespace zuviz {

// The symbol entries point into the table the record was built from; a
// SymbolLabels never outlives that table.
struct SymbolLabels {
  using PositionedSymbol = std::pair<std::size_t, const ProgramSymbol*>;  // (table index, symbol)

  std::optional<std::string> label_prefix{};
  std::optional<std::uint32_t> label_start{};
  // Every symbol, reserved names included, grouped by value in table order:
  // ascending values, and the table index ascending within one value.
  std::vector<PositionedSymbol> by_address{};
  // Whether `by_address` holds a Data or Bss symbol with a usable name: a
  // branch can run into data only at one, and a program or image without
  // any (every raw image) is told so without a search per branch.
  bool has_data_symbols = false;
  // The first symbol that a relative value stands for (unambiguous names only).
  std::unordered_map<std::uint32_t, const ProgramSymbol*> by_relative_value{};
  // Filled by the pipeline as it names addresses.
  std::unordered_map<std::uint32_t, std::string> jump_target_names{};
  // Made by the pipeline once its labels are named, then read for every
  // operand; these take precedence over generated labels.
  AddressNameTable label_names{};
  // Names of d16(An) operands by `register_displacement_key`: the slots a
  // compiled GFA-BASIC program reaches off A4, A5 and A6.
  std::unordered_map<std::uint32_t, std::string> register_displacement_names{};
  std::int32_t label_base = 0;
  bool lowercase = false;
  // Where the label texts handed out for the listing are noted, if anywhere.
  NotedNames* used_names = nullptr;

  // The symbols whose value is exactly `address`, in table order.
  std::span<const PositionedSymbol> symbols_at(std::uint32_t address) const;
  // The registered symbol of `address`: its first symbol with a usable name.
  // Kept as a look-up over `by_address` rather than a map of its own.
  const ProgramSymbol* registered_symbol_at(std::uint32_t address) const;
  // Whether `address` carries a Text, Data or Bss symbol with a usable name.
  bool has_section_symbol_at(std::uint32_t address) const;
  // The first Abs symbol at `address` with a usable name and the external
  // bit ($0800) set in its type word.
  const ProgramSymbol* external_abs_symbol_at(std::uint32_t address) const;
  const ProgramSymbol* symbol_for_relative_value(std::uint32_t relative) const;
  const std::string* jump_target_name(std::uint32_t address) const;
};

// The key of a d16(An) operand in `register_displacement_names`.
constexpr std::uint32_t register_displacement_key(std::uint8_t an, std::int16_t displacement) {
  return (std::uint32_t{an} << 16) | static_cast<std::uint16_t>(displacement);
}

// The value a symbol stands for relative to the text start, defined only
// for usable names: Unknown symbols with a non-zero value (value - text
// start), Abs symbols (the value itself when the external bit is set, else
// value - text start). 32-bit, wrapping.
std::optional<std::uint32_t> symbol_relative_value(const ProgramSymbol& symbol,
                                                   std::uint32_t text_start);

// Indexes `symbols`. A name given to two different values (or two different
// relative values) among the usable symbols, of which at least one has a
// relative value, is ambiguous and enters no relative-value entry.
SymbolLabels build_symbol_labels(std::span<const ProgramSymbol> symbols, std::uint32_t text_start,
                                 std::int32_t label_base);

}  // namespace zuviz
