// Small exact tests that the analysis steps apply to lists of addresses,
// symbols and catalogue entries. None keeps state: each works on the
// collections its caller hands over and extends the caller's set.
//
// The string scan's boundary walk is `ScanBoundarySource` (string_scan), the
// CPX test of sniffing `looks_like_cpx_image` (sniff), the walk over library
// signatures `find_matching_signature` (crt) and the candidate loop that asks
// the code-likelihood judge `score_candidate_addresses` (classify).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "core/address_set.hpp"
#include "core/program_symbol.hpp"

namespace zuviz {

// The value of every symbol of the lists, in order, whose name
// `is_reserved_label_name` does not refuse.
void collect_unreserved_symbol_addresses(std::span<const ProgramSymbol> first,
                                         std::span<const ProgramSymbol> second,
                                         std::span<const ProgramSymbol> third, AddressSet& out);

// The value of every Text symbol with an unreserved name, then every member
// of `given`.
void collect_text_symbol_addresses(std::span<const ProgramSymbol> symbols,
                                   const std::set<std::uint32_t>& given, AddressSet& out);

// For each relocation address R: text start + the big-endian long at file
// offset 28 + (R - text start), when that long lies in `file` (the program
// with its 28-byte header). Any long inside the image counts, wherever the
// relocation falls.
void collect_relocation_targets(std::span<const std::uint32_t> relocations,
                                std::uint32_t text_start, std::span<const std::uint8_t> file,
                                AddressSet& out);

// Where runs of ORI, ANDI or EORI with a zero immediate start: data that
// decodes as such logic on a data register. `guarded` addresses (code
// discovery believes they are code) only count when they are keys of
// `map_keys`, in neither exclusion set, and begin with a zero word.
struct ZeroImmediateRunScan {
  const AddressSet& candidates;
  const std::set<std::uint32_t>& map_keys;
  const AddressSet& guarded;
  const AddressSet& excluded;
  const AddressSet& excluded_too;
  std::span<const std::uint8_t> section;
  std::uint32_t base = 0;
  std::uint64_t min_run = 1;
};

// Adds every candidate (the members of `candidates`, then the keys of
// `map_keys`) at which at least `min_run` consecutive zero-immediate entries
// begin. A minimum of 0 adds nothing.
void find_zero_immediate_runs(const ZeroImmediateRunScan& scan, AddressSet& out);

// The longest catalogue name a text begins with.
struct NamedPrefix {
  std::string_view name;
  std::size_t length = 0;
};

// True when `text` is `name`, or continues after it with " (" and more.
bool text_begins_with_named_call(std::string_view text, std::string_view name);

// Walks `first`, then `second`; `name_of` gives an entry's optional name
// (anything that tests as present and reads as text). An entry matches as
// `text_begins_with_named_call` says; a match at least as long as the best so
// far replaces it, so among equal lengths the later entry wins.
template <typename First, typename Second, typename NameOf>
std::optional<NamedPrefix> longest_named_prefix(const First& first, const Second& second,
                                                NameOf&& name_of, std::string_view text,
                                                std::optional<NamedPrefix> best = std::nullopt) {
  const auto consider = [&](const auto& entry) {
    decltype(auto) name = std::invoke(name_of, entry);
    if (!name) return;
    const std::string_view n(*name);
    if (!text_begins_with_named_call(text, n)) return;
    if (!best || n.size() >= best->length) best = NamedPrefix{n, n.size()};
  };
  for (const auto& e : first) consider(e);
  for (const auto& e : second) consider(e);
  return best;
}

}  // namespace zuviz
