#include "labels/label_selection.hpp"

#include <algorithm>
#include <limits>

#include "classify/near_strings.hpp"
#include "classify/plausibility.hpp"
#include "classify/strings.hpp"
#include "core/text_fields.hpp"
#include "crt/lib_signatures.hpp"
#include "input/image_access.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

namespace {

constexpr std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = std::uint64_t{a} + b;
  return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(sum);
}

// A name given by hand: usable, and neither a table label nor a synthetic
// "_L" label, which would only restate what the pipeline found itself.
bool is_hand_named_text_symbol(const ProgramSymbol& s) {
  return is_usable_text_symbol(s) && !is_generated_name(s.name) &&
         !is_l_prefixed_name(s.name);
}

}  // namespace



bool keep_symbol_label(const ProgramSymbol& symbol, const SymbolLabelFilter& filter) {
  return symbol.segment == SymbolSegment::Text && has_usable_name(symbol) &&
         is_valid_label_name(symbol.name) && filter.lo <= symbol.value &&
         symbol.value < filter.hi && !filter.excluded.contains(symbol.value) &&
         !std::ranges::binary_search(filter.excluded_sorted, symbol.value) &&
         !filter.taken.contains(symbol.value);
}

bool label_in_own_section(const ProgramSymbol& symbol, const OwnSectionTest& test) {
  const std::uint32_t v = symbol.value;
  switch (symbol.segment) {
    case SymbolSegment::Bss:
      if (test.bss_size == 0) return true;
      return test.program.bss_start <= v &&
             v <= saturating_add(test.program.bss_start, test.bss_size);
    case SymbolSegment::Data:
      return test.program.data_start <= v &&
             v <= saturating_add(test.program.data_start, test.data_size);
    case SymbolSegment::Text:
      if (test.text_addresses.contains(v)) return true;
      if (test.text_size != 0 && v == test.entry) return true;
      if (test.known && test.known(v)) return true;
      if (test.more_text_addresses.contains(v)) return true;
      return is_plausible_insn_at(v, test.section.base, test.section.bytes, test.cpu, test.fpu);
    case SymbolSegment::Abs:
    case SymbolSegment::Unknown:
      return false;
  }
  return false;
}

bool claim_allows(const ClaimFilter& filter, std::string_view name, std::uint32_t address) {
  if (!filter.active || !filter.claimed.contains(address)) return true;
  return std::ranges::any_of(filter.claims, [&](const NamedAddress& claim) {
    return claim.second == address && claim.first == name;
  });
}

bool outside_sorted_ranges(std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges,
                           std::uint32_t a) {
  // The first range starting after a; the one before it is the last that
  // starts at or before a.
  const auto after = std::ranges::upper_bound(ranges, a, {}, [](const auto& r) { return r.first; });
  if (after == ranges.begin()) return true;
  return std::prev(after)->second <= a;
}

bool is_gfa_routine_at(const CodeImage& view, const LabelTables& labels, std::uint32_t a) {
  return is_gfa_routine_at(view, labels, a, library_signatures());
}

bool is_gfa_routine_at(const CodeImage& view, const LabelTables& labels, std::uint32_t a,
                       std::span<const LibrarySignature> signatures) {
  if (a >= view.base && a - view.base < view.bytes.size()) {
    const LibrarySignature* match =
        match_library_signature(view.bytes.subspan(a - view.base), false, true, signatures);
    if (match != nullptr && match->family == SignatureFamily::GfaBasic) return true;
  }
  if (const auto name = label_name_at(labels.first, labels.symbols, labels.second, a)) {
    const LibrarySignature* named = find_library_signature_by_name(*name, signatures);
    if (named != nullptr && named->family == SignatureFamily::GfaBasic) return true;
  }
  return false;
}

std::optional<std::uint32_t> lowest_gfa_routine_address(
    const AddressSet& addresses, std::uint32_t base, std::uint32_t size, const AddressSet& excluded,
    const AddressSet& call_targets, const CodeImage& view, const LabelTables& labels) {
  std::optional<std::uint32_t> lowest;
  const std::uint64_t end = std::uint64_t{base} + size;
  for (const std::uint32_t a : addresses) {
    if (a <= base || a >= end || excluded.contains(a) || !call_targets.contains(a)) continue;
    if (lowest && *lowest <= a) continue;  // the signature test is the costly one
    if (is_gfa_routine_at(view, labels, a)) lowest = a;
  }
  return lowest;
}

std::optional<std::uint32_t> read_relocated_long(const CodeImage& view, std::uint32_t a) {
  if (a < view.base) return std::nullopt;
  const std::uint64_t offset = a - view.base;
  if (offset + 4 > view.bytes.size()) return std::nullopt;
  const auto value = vq::read_be32(view.bytes, static_cast<std::size_t>(offset));
  if (!value) return std::nullopt;
  return *value + view.base;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> make_range(std::uint32_t a,
                                                                  std::uint32_t b) {
  if (a < b) return std::pair{a, b};
  return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::string>> offset_in_window(const ProgramSymbol& symbol,
                                                                      std::uint32_t base,
                                                                      std::uint32_t max) {
  if (symbol.value < base || symbol.value - base > max) return std::nullopt;
  return std::pair{symbol.value - base, symbol.name};
}

void collect_text_symbol_values(std::span<const ProgramSymbol> symbols, AddressSet& out) {
  for (const auto& s : symbols) {
    if (is_usable_text_symbol(s)) out.insert(s.value);
  }
}

void collect_symbol_values(std::span<const ProgramSymbol> symbols, AddressSet& out) {
  for (const auto& s : symbols) {
    if (has_usable_name(s)) out.insert(s.value);
  }
}

void collect_abs_symbol_names(std::span<const ProgramSymbol> symbols,
                              std::unordered_set<std::string_view>& out) {
  for (const auto& s : symbols) {
    if (s.segment == SymbolSegment::Abs) out.insert(s.name);
  }
}

void collect_text_symbol_pairs(std::span<const ProgramSymbol> symbols, AddressNamePairs& out) {
  for (const auto& s : symbols) {
    if (is_usable_text_symbol(s)) out.emplace(s.value, s.name);
  }
}

void collect_text_symbol_c_strings(std::span<const ProgramSymbol> symbols,
                                   std::uint32_t text_start, std::uint32_t text_end,
                                   const CodeImage& image, const AddressSet& members,
                                   const AddressSet& excluded, AddressSet& out) {
  for (const auto& s : symbols) {
    if (!is_hand_named_text_symbol(s)) continue;
    const std::uint32_t v = s.value;
    if (v < text_start || v >= text_end || !is_c_string_start(image, v)) continue;
    if (members.contains(v) && !excluded.contains(v)) out.insert(v);
  }
}

void collect_text_symbol_vt52_strings(std::span<const ProgramSymbol> symbols, std::uint32_t lo,
                                      std::uint32_t hi, const CodeImage& image, AddressSet& out) {
  for (const auto& s : symbols) {
    if (!is_hand_named_text_symbol(s) || s.value < lo || s.value >= hi) continue;
    const auto bytes = slice_at(image, s.value);
    if (bytes && parse_vt52_sequences(*bytes)) out.insert(s.value);
  }
}


void collect_names_not_taken(std::span<const std::pair<std::uint64_t, std::string>> items,
                             const std::unordered_set<std::string>& taken,
                             std::unordered_set<std::uint64_t>& out) {
  for (const auto& [key, name] : items) {
    if (!taken.contains(ascii_lowered(name))) out.insert(key);
  }
}

std::vector<ProgramSymbol> collect_auto_labels(std::span<const std::uint32_t> addresses,
                                               const SectionBounds& bounds,
                                               const AddressNameMap& name_map,
                                               std::span<const ProgramSymbol> symbols) {
  std::vector<ProgramSymbol> out;
  out.reserve(4);
  for (const std::uint32_t a : addresses) {
    if (auto label = auto_label_for_address(bounds, name_map, symbols, a)) {
      out.push_back(std::move(*label));
    }
  }
  return out;
}

std::vector<NamedAddress> collect_claimed_symbols(const SymbolRefs& symbols,
                                                  const ClaimFilter& filter) {
  std::vector<NamedAddress> out;
  out.reserve(4);
  for (const ProgramSymbol& s : symbols) {
    if (symbol_matches_claim(s, filter)) out.emplace_back(s.name, s.value);
  }
  return out;
}

std::vector<ProgramSymbol> collect_symbol_labels(std::span<const ProgramSymbol> symbols,
                                                 const SymbolLabelFilter& filter) {
  std::vector<ProgramSymbol> out;
  out.reserve(4);
  for (const auto& s : symbols) {
    if (keep_symbol_label(s, filter)) out.push_back(s);
  }
  return out;
}

SymbolRefs collect_symbols_in_own_section(const SymbolRefs& symbols, const OwnSectionTest& test) {
  SymbolRefs out;
  out.reserve(4);
  for (const ProgramSymbol& s : symbols) {
    if (has_usable_name(s) && !is_generated_name(s.name) && label_in_own_section(s, test)) {
      out.emplace_back(s);
    }
  }
  return out;
}

SymbolRefs collect_other_symbol_refs(std::span<const ProgramSymbol> symbols) {
  SymbolRefs out;
  out.reserve(4);
  for (const auto& s : symbols) {
    if (is_usable_other_symbol(s)) out.emplace_back(s);
  }
  return out;
}

SymbolRefs collect_bss_symbols_from(std::span<const ProgramSymbol> symbols,
                                    const TosProgram& program) {
  SymbolRefs out;
  out.reserve(4);
  for (const auto& s : symbols) {
    if (is_bss_symbol_from(s, program)) out.emplace_back(s);
  }
  return out;
}

bool keep_text_symbol_label(const ProgramSymbol& s, const TextSymbolLabelFilter& f) {
  const std::uint32_t v = s.value;
  if (s.segment != SymbolSegment::Text || !has_usable_name(s) || is_generated_name(s.name) ||
      !is_valid_label_name(s.name)) {
    return false;
  }
  if (v < f.lo || v >= f.hi || !f.in_a.contains(v) || !f.in_b.contains(v)) return false;
  if (!has_refs_only_outside_of(v, f.referrers, f.excluded_referrers)) return false;
  return address_in_label_sets(f.s1, f.s2, f.s3, v);
}

std::optional<NamedAddress> TextSymbolLabels::next_text_symbol_label() {
  while (next_ < symbols_.size()) {
    const ProgramSymbol& s = symbols_[next_++];
    if (keep_text_symbol_label(s, filter_)) return NamedAddress{s.name, s.value};
  }
  return std::nullopt;
}

std::vector<NamedAddress> collect_text_symbol_labels(std::span<const ProgramSymbol> symbols,
                                                     const TextSymbolLabelFilter& filter) {
  std::vector<NamedAddress> out;
  out.reserve(4);
  TextSymbolLabels walk(symbols, filter);
  while (auto item = walk.next_text_symbol_label()) out.push_back(std::move(*item));
  return out;
}

std::optional<NamedAddress> OtherSymbolLabels::next_other_symbol_label() {
  while (next_ < symbols_.size()) {
    const ProgramSymbol& s = symbols_[next_++];
    if (is_usable_other_symbol(s)) return NamedAddress{s.name, s.value};
  }
  return std::nullopt;
}

}  // namespace zuviz
