/*
 * Filters symbol lists in single passes, each returning fresh copies, so the results do not depend
 * on the input's lifetime. Some picks recast their symbols as Abs, others keep the segment or
 * reduce a symbol to its name or value. Input order carries through to the output and duplicates
 * stay in, so a caller that needs sorted or unique entries has to arrange that itself.
 */
#include "labels/symbol_selection.hpp"

#include "classify/address_sets.hpp"

namespace zuviz {

namespace {

ProgramSymbol copy_as_abs(const ProgramSymbol& s) {
  ProgramSymbol copy = s;
  copy.segment = SymbolSegment::Abs;
  return copy;
}

}  // namespace

std::vector<ProgramSymbol> symbols_outside_set(std::span<const ProgramSymbol> symbols,
                                               const AddressSet& set) {
  std::vector<ProgramSymbol> out;
  for (const auto& s : symbols) {
    // Membership goes by value alone; the name is not tested, so symbols with unusable names pass
    // too.
    if (!set.contains(s.value)) out.push_back(copy_as_abs(s));
  }
  return out;
}

std::vector<ProgramSymbol> generated_text_symbols(std::span<const ProgramSymbol> symbols) {
  std::vector<ProgramSymbol> out;
  for (const auto& s : symbols) {
    if (is_generated_text_symbol(s)) out.push_back(copy_as_abs(s));
  }
  return out;
}

std::vector<ProgramSymbol> symbols_of_other_kinds(std::span<const ProgramSymbol> symbols) {
  std::vector<ProgramSymbol> out;
  for (const auto& s : symbols) {
    // Copied unchanged, with the segment kept, unlike the two picks above.
    if (is_usable_other_symbol(s)) out.push_back(s);
  }
  return out;
}

std::vector<FlaggedSymbol> flagged_text_symbols(std::span<const ProgramSymbol> symbols) {
  std::vector<FlaggedSymbol> out;
  for (const auto& s : symbols) {
    if (s.global && is_usable_text_symbol(s)) out.push_back({s.name, s.value, true});
  }
  return out;
}

std::vector<std::string> data_symbol_names_at(std::span<const ProgramSymbol> symbols,
                                              std::uint32_t address) {
  std::vector<std::string> out;
  for (const auto& s : symbols) {
    if (s.segment == SymbolSegment::Data && has_usable_name(s) && s.value == address) {
      out.push_back(s.name);
    }
  }
  return out;
}

std::vector<std::pair<std::uint32_t, std::string>> data_symbols_in_window(
    std::span<const ProgramSymbol> symbols, std::uint32_t lo, std::uint32_t hi, std::uint32_t base,
    std::uint32_t max_offset) {
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (const auto& s : symbols) {
    if (s.segment != SymbolSegment::Data || !has_usable_name(s)) continue;
    // Both ends are inclusive, unlike the half-open range in text_symbols_in_member_spans.
    if (s.value < lo || s.value > hi) continue;
    // A value below the base has no offset in the window.
    if (auto item = offset_in_window(s, base, max_offset)) out.push_back(std::move(*item));
  }
  return out;
}

std::vector<std::uint32_t> text_symbol_seeds(std::span<const ProgramSymbol> symbols,
                                             const std::set<std::uint32_t>& ordered) {
  std::vector<std::uint32_t> out;
  for (const auto& s : symbols) {
    if (is_usable_text_symbol(s)) out.push_back(s.value);
  }
  // The symbol values come first in table order, then the set's in ascending order; an address
  // found in both appears twice.
  out.insert(out.end(), ordered.begin(), ordered.end());
  return out;
}

std::vector<std::uint32_t> text_symbols_in_member_spans(std::span<const ProgramSymbol> symbols,
                                                        const AddressSet& excluded,
                                                        std::uint32_t lo, std::uint32_t hi,
                                                        std::span<const std::uint32_t> boundaries,
                                                        const AddressSet& members) {
  std::vector<std::uint32_t> out;
  for (const auto& s : symbols) {
    if (!is_usable_text_symbol(s) || is_generated_name(s.name)) continue;
    const std::uint32_t v = s.value;
    // The range is half-open: a symbol exactly at hi is left out, one at lo is kept.
    if (excluded.contains(v) || v < lo || v >= hi) continue;
    if (in_member_span(boundaries, members, hi, v)) out.push_back(v);
  }
  return out;
}

std::vector<std::string_view> version_mask_names(std::span<const std::uint8_t> indexes,
                                                 std::uint8_t mask) {
  std::vector<std::string_view> out;
  for (const std::uint8_t i : indexes) {
    // The bounds test must stay first: it guards both the shift, undefined for counts of 32 and
    // up, and the array access below. With mask 5 (bits 0 and 2) and indexes 2, 1, 0, the result
    // is "3.60", "3.50", in the order of the indexes.
    if (i < std::size(kGfaVersionNames) && ((mask >> i) & 1u) != 0) {
      out.push_back(kGfaVersionNames[i]);
    }
  }
  return out;
}

}  // namespace zuviz
