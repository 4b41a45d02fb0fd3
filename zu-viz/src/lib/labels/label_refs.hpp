// How an address becomes text in a listing: generated labels ("_L12A4" and
// the "_T", "_D", "_B" forms), name-plus-offset forms, the names that may
// never be written as labels, and reading generated names back from a
// finished listing. Also the small symbol filters the pipeline applies
// before labelling.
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

#include "core/address_set.hpp"
#include "core/referrer_table.hpp"
#include "core/label_names.hpp"
#include "core/name_set.hpp"
#include "input/program_symbols.hpp"
#include "core/text_utils.hpp"
#include "input/decode_front.hpp"

namespace zuviz {

struct TosProgram;

struct DisOptions;
struct SymbolLabels;

using AddressNameMap = std::unordered_map<std::uint32_t, std::string>;

// Section bounds of one listing. An end address is the start of what
// follows; the bss and data ends themselves still count as inside their
// section for data pointers.
struct SectionBounds {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t data_start = 0;
  std::uint32_t data_end = 0;
  std::uint32_t bss_start = 0;
  std::uint32_t bss_end = 0;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t label_base = 0;  // generated label numbers count from here
};

// The bounds of a loaded program, its load base as the label base.
SectionBounds section_bounds_of(const TosProgram& program);

// The label resolver of one text walk, used for relocated pointers in data.
struct LabelNaming {
  // Consulted in this order: names that take precedence, label symbols,
  // symbols outside the text.
  AddressNameMap first_names{};
  AddressNameMap second_names{};
  AddressNameMap third_names{};
  std::set<std::uint32_t> label_targets{};
  // When present, only its members get synthetic labels.
  std::optional<AddressSet> label_filter{};
  SectionBounds bounds{};
  // Used by the "{}+${}" form; with no name the synthetic label of
  // `section_base` stands in.
  std::optional<std::string> section_name{};
  std::uint32_t section_base = 0;
  std::optional<std::string> label_prefix{};
  std::optional<std::uint32_t> label_start{};
  bool lowercase = false;
  std::optional<AddressNameMap> label_texts{};  // ready label texts by address
  // When set, read in place of `label_targets` and `label_texts`: a naming
  // made for one text walk borrows the walk's tables, which outlive it,
  // instead of copying them.
  const std::set<std::uint32_t>* borrowed_label_targets = nullptr;
  const AddressNameMap* borrowed_label_texts = nullptr;
  // Where the names `label_for_address` writes are noted, if anywhere.
  NotedNames* used_names = nullptr;

  const std::set<std::uint32_t>& targets() const {
    return borrowed_label_targets != nullptr ? *borrowed_label_targets : label_targets;
  }
  const AddressNameMap* texts() const {
    if (borrowed_label_texts != nullptr) return borrowed_label_texts;
    return label_texts ? &*label_texts : nullptr;
  }
};

// Appends the synthetic label of `address`: the number address + label
// start - label base (32-bit, wrapping) in at least four hex digits after
// "_L", or after `prefix`; lower-case listings lower the prefix's A-Z and
// the digits ("_l12a4").
void write_label_ref(std::string& out, std::uint32_t address, std::uint32_t label_base,
                     bool lowercase, std::optional<std::string_view> prefix,
                     std::optional<std::uint32_t> label_start);

// The label name recorded for `address` in `labels`, else its synthetic label.
void label_text_for_address(std::string& out, const SymbolLabels& labels, std::uint32_t address);

// The ready label text of `address` in `naming`, else its synthetic label.
void data_label_text(std::string& out, const LabelNaming& naming, std::uint32_t address,
                     std::uint32_t label_base);

// "NAME+N" (N decimal) for the name or labelled target `offset` bytes below
// `address`; none when there is neither or when `address` < `offset`.
std::optional<std::string> label_plus_offset(const LabelNaming& naming, std::uint32_t address,
                                             std::uint32_t label_base, std::uint32_t offset);

// The first hit of `label_plus_offset` for the offsets first..last ascending.
std::optional<std::string> first_label_plus_offset(const LabelNaming& naming,
                                                   std::uint32_t address,
                                                   std::uint32_t first_offset,
                                                   std::uint32_t last_offset);

// Appends the text of a relocated pointer value in data. Always writes text.
void label_for_address(std::string& out, const LabelNaming& naming, std::uint32_t address);

// The generated "_D"/"_B" symbol (or the name-map name) of a data or bss
// address, or the name-map name of a text address; none when the address
// already carries a usable symbol or the name is taken.
std::optional<ProgramSymbol> auto_label_for_address(const SectionBounds& bounds,
                                                    const AddressNameMap& name_map,
                                                    std::span<const ProgramSymbol> symbols,
                                                    std::uint32_t address);


// (name, address) of a label read back from a listing; for the result of
// `filter_auto_label_names`, (name, number of the generated label).
using LabelEntry = std::pair<std::string, std::uint32_t>;

// Whether `name` reads as a generated label, as `filter_auto_label_names`
// reads it: "_L"/"_l", "_T"/"_t" or the label prefix (any letter case), one
// to eight hexadecimal digits, then optionally "_" and decimal digits.
bool is_generated_label_name(std::string_view name, std::optional<std::string_view> label_prefix);

// The generated labels among `entries` with their numbers: "_L"/"_l" and
// the label prefix give synthetic labels (label start taken off), "_T"/"_t"
// code labels; a "_<decimal>" suffix is ignored. Names in either set, and
// every other name, are dropped. Input order is kept.
std::vector<LabelEntry> filter_auto_label_names(std::vector<LabelEntry> entries,
                                                const std::unordered_set<std::string>& skip_a,
                                                const std::unordered_set<std::string>& skip_b,
                                                const DisOptions& options);

// The same with the two label settings given directly.
std::vector<LabelEntry> filter_auto_label_names(std::vector<LabelEntry> entries,
                                                const std::unordered_set<std::string>& skip_a,
                                                const std::unordered_set<std::string>& skip_b,
                                                std::optional<std::string_view> label_prefix,
                                                std::optional<std::uint32_t> label_start);

// --- Symbol filters of the pipeline ---

template <typename NameSet>
bool is_listed_symbol_label(const ProgramSymbol& symbol, std::uint32_t limit, const NameSet& names) {
  return symbol.value < limit && names.contains(symbol.name) &&
         !is_reserved_name_except_synthetic(symbol.name);
}

template <typename Set1, typename Set2, typename Set3>
bool address_in_label_sets(const Set1& s1, const Set2& s2, const Set3& s3, std::uint32_t address) {
  return !(s1.contains(address) && !s2.contains(address) && !s3.empty() && s3.contains(address));
}

template <typename NameMap>
std::optional<LabelEntry> lookup_named_symbol(std::string name, const NameMap& name_to_address) {
  const auto it = name_to_address.find(name);
  if (it == name_to_address.end()) return std::nullopt;
  return LabelEntry{std::move(name), it->second};
}

bool is_global_data_symbol(const ProgramSymbol& symbol);
bool is_global_text_symbol(const ProgramSymbol& symbol);

constexpr bool address_in_window(std::uint32_t address, std::uint32_t low, std::uint32_t high) {
  return low <= address && address < high;
}

// The file range of a section behind the 28-byte program header, offset
// from `base`; none for an empty section. 64-bit, so it cannot wrap.
constexpr std::optional<std::pair<std::uint64_t, std::uint64_t>> section_file_span(
    std::uint64_t offset, std::uint64_t size, std::uint64_t base) {
  if (size == 0) return std::nullopt;
  const std::uint64_t start = offset + 28 + base;
  return std::pair{start, start + size};
}

constexpr bool span_nonempty(std::uint32_t start, std::uint32_t end) { return start < end; }

// The string literal at `a` that the label namer may use; inside the text
// (below `text_end`) the run must end with NUL, LF or CR, after it a run cut
// by the boundary test counts too.
std::optional<std::string> label_string_at_address(const CodeImage& section,
                                                   std::uint32_t text_end,
                                                   const TextBoundary& boundary, std::uint32_t a);

// The label name of `a` from the first of the three maps that holds it, in
// the order given: the first name map, the symbol map, the second name map.
std::optional<std::string> label_name_at(const AddressNameMap& first,
                                         const AddressNameMap& symbols,
                                         const AddressNameMap& second, std::uint32_t a);

// The value stored under `a`, or null when `a` is no key.
template <typename Map>
const typename Map::mapped_type* address_in_map(const Map& map, std::uint32_t a) {
  const auto it = map.find(a);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace zuviz
