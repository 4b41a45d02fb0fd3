/*
 * Addresses get their label text here: from a program symbol if one fits, from the names already
 * recorded, or from a freshly generated name that is claimed so that no other address can take it.
 * The caller's `LabelState` carries the recorded names, the claimed names and the symbol index
 * from one call to the next. The remaining functions are stateless lookups: the nearest object
 * symbol below a limit, GFA-BASIC variable and version texts, and library names.
 */
#include "labels/label_interning.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "core/text_fields.hpp"
#include "core/dis_options.hpp"
#include "labels/symbol_selection.hpp"
#include "labels/label_refs.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

LabelForm label_form_of(const DisOptions& options, std::uint32_t label_base) {
  return LabelForm{label_base, options.letter_case == LetterCase::Lower, options.label_prefix,
                   options.label_start};
}

namespace {

bool continues_word(char c) {
  return vq::is_ascii_alnum(c) || c == '#' || c == '$' || c == '%' || c == '?' || c == '_';
}

// The section index counts just for numbered sections; for other kinds, symbols with different
// indexes are treated as one group.
bool considered(const ObjectSymbolRecord& s, std::uint16_t kind, std::uint16_t index) {
  return s.name.has_value() && s.section_kind == kind &&
         (kind != kNumberedSectionKind || s.section_index == index);
}

// `best` is both the start value and the floor, so the result of one call can be passed to the
// next to search several symbol lists. With limit $120 and symbols at $100, $110, $110 and $130,
// the second $110 is returned.
ClosestSymbol closest_below(std::span<const ObjectSymbolRecord> symbols, std::uint16_t kind,
                            std::uint16_t index, std::uint32_t limit, ClosestSymbol best) {
  for (const ObjectSymbolRecord& s : symbols) {
    if (!considered(s, kind, index) || s.value > limit) continue;
    // Equal values: the later symbol wins; the best value only grows.
    if (s.value >= best.first) best = {s.value, &s};
  }
  return best;
}

}  // namespace

std::string intern_label_for_address(std::uint32_t address, LabelState& state) {
  if (state.symbol_addresses.contains(address)) {
    // The index is built once and stores positions in `symbols`, so that list must not change
    // while this state is in use.
    if (!state.text_symbol_index) {
      auto& index = state.text_symbol_index.emplace();
      for (std::size_t i = 0; i < state.symbols.size(); ++i) {
        const ProgramSymbol& s = state.symbols[i];
        if (s.segment == SymbolSegment::Text && !is_reserved_label_name(s.name)) {
          index.emplace_back(s.value, static_cast<std::uint32_t>(i));
        }
      }
      std::ranges::sort(index);
    }
    // The first usable Text symbol at the address names it.
    const auto& index = *state.text_symbol_index;
    // Pairs sort by address and then by position, so searching with position 0 lands on the
    // earliest symbol: with {$100, 3} and {$100, 7}, symbol 3 is chosen. If no usable Text symbol
    // exists, control falls through to the generated name.
    const auto it = std::ranges::lower_bound(index, std::pair<std::uint32_t, std::uint32_t>{address, 0});
    if (it != index.end() && it->first == address) return state.symbols[it->second].name;
  }
  // One search finds a recorded name or makes the entry a fresh one fills;
  // a failure before the name is complete takes the entry out again.
  const auto [entry, fresh] = state.label_names.try_emplace(address);
  if (!fresh) return entry->second;
  // Without the cleanup, a throw would leave an empty string in the map, and the next call would
  // return it as the name. Nothing in this block may insert into `label_names`, since a rehash
  // would invalidate `entry`.
  try {
    const LabelForm& form = state.form;
    std::string name;
    write_label_ref(name, address, form.base, form.lowercase,
                    form.prefix ? std::optional<std::string_view>{*form.prefix} : std::nullopt,
                    form.bias);
    // A name is free when no one holds it or `address` holds it already;
    // the free one is claimed by the same search that finds it so.
    const auto claim = [&](const std::string& candidate) { return state.used_names.claim(candidate, address); };
    if (!claim(name)) {
      // Suffixes are added to the unchanged base, so a third holder of NAME becomes NAME_3 and not
      // NAME_2_3.
      const std::string base = name;
      for (std::uint64_t n = 2;; ++n) {
        name = fmt::format("{}_{}", base, n);
        if (claim(name)) break;
      }
    }
    entry->second = std::move(name);
  } catch (...) {
    state.label_names.erase(entry);
    throw;
  }
  // Only where the set keeps bits: a bit costs no allocation there, so the
  // name just recorded cannot be followed by a failure. An address outside
  // is searched in the map on every call.
  if (AddressSet* named = state.named; named != nullptr && address >= named->window_base() &&
                                       address - named->window_base() < named->window_size()) {
    // Reached only for a name made in this call. Addresses named by a symbol returned earlier and
    // get no bit, so `name_label_for_address` takes the full path for them each time.
    named->add(address);
  }
  return entry->second;
}

void name_label_for_address(std::uint32_t address, LabelState& state) {
  if (state.named != nullptr && state.named->contains(address)) return;
  (void)intern_label_for_address(address, state);
}

ClosestSymbol closest_section_symbol_below(std::span<const ObjectSymbolRecord> symbols,
                                           const ObjectSymbolRecord& reference,
                                           std::uint32_t limit, ClosestSymbol best) {
  return closest_below(symbols, reference.section_kind, reference.section_index, limit, best);
}

ClosestSymbol closest_numbered_section_symbol_below(std::span<const ObjectSymbolRecord> symbols,
                                                    std::uint16_t section_index,
                                                    std::uint32_t limit, ClosestSymbol best) {
  return closest_below(symbols, kNumberedSectionKind, section_index, limit, best);
}

std::optional<std::string> gfa_string_length_name(const GfaVariableTables& tables,
                                                  std::int16_t offset) {
  // Keeps `offset - 4` within 16 bits: -32764 gives -32768, the lowest slot. An offset of -12
  // looks up slot -16, and if that slot has no variable name the text is "-$0010(A5).len".
  if (offset < -32764) return std::nullopt;
  const auto slot = static_cast<std::int16_t>(offset - 4);
  if (!tables.length_slots.contains(slot)) return std::nullopt;
  return fmt::format("{}.len", a5_variable_name(tables, slot));
}

std::optional<std::string> gfa_float_exponent_name(const GfaVariableTables& tables,
                                                   std::int16_t offset) {
  // The same guard for a distance of 6: -32762 is the lowest offset whose slot still fits in 16
  // bits.
  if (offset < -32762) return std::nullopt;
  const auto slot = static_cast<std::int16_t>(offset - 6);
  if (!tables.exponent_slots.contains(slot)) return std::nullopt;
  return fmt::format("{}.exp", a5_variable_name(tables, slot));
}

std::string a5_variable_name(const GfaVariableTables& tables, std::int16_t offset) {
  if (const auto it = tables.names.find({std::uint8_t{5}, offset}); it != tables.names.end()) {
    return it->second;
  }
  // A positive offset is written as itself: "-$0010(A5)" for +16 would name
  // a different slot.
  const int magnitude = std::abs(int{offset});
  // The offset was widened to int before its sign was dropped, so -32768 has a magnitude and
  // prints as "-$8000(A5)".
  return fmt::format("{}${:04X}(A5)", offset < 0 ? "-" : "", magnitude);
}

std::optional<std::string_view> starts_with_word_ignoring_case(std::string_view text,
                                                               std::string_view word) {
  if (text.size() < word.size()) return std::nullopt;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (vq::ascii_lower(text[i]) != vq::ascii_lower(word[i])) return std::nullopt;
  }
  // Text that ends with the word has no next character and is accepted. For the word "PRINT",
  // "Print x" matches and is returned whole, while "printer" does not match.
  if (text.size() > word.size() && continues_word(text[word.size()])) return std::nullopt;
  return text;
}

std::string gfa_version_set_text(const GfaVersionSet& versions) {
  // Bits above the five versions are dropped first, so $E0 counts as an empty set and $FF as a
  // full one. A mask of $06 has bits 1 and 2 and gives "3.50F/3.60".
  const std::uint8_t mask = versions.mask & 0x1F;
  if (mask == 0x1F) return "any";
  if (mask == 0) return "unknown";
  static constexpr std::array<std::uint8_t, 5> kAll{0, 1, 2, 3, 4};
  std::string out;
  for (const std::string_view name : version_mask_names(kAll, mask)) {
    if (!out.empty()) out += '/';
    out += name;
  }
  return out;
}

std::string_view library_family_library_name(std::uint8_t family) {
  // The position in this table is the family code, so a new name belongs at the end; inserting one
  // earlier would shift the codes after it.
  static constexpr std::array<std::string_view, 11> kNames{
      "Pure C stdlib", "VBCC vc.lib",     "Mintlib",        "Sozobon dlibs",
      "Lattice C",     "AHCC",            "Alcyon C (TOS)", "Megamax C",
      "Mark Williams C", "GFA-BASIC runtime", "C standard library"};
  return family < kNames.size() ? kNames[family] : std::string_view{};
}

}  // namespace zuviz
