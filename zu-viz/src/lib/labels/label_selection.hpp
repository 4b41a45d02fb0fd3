// Which program symbols may stand as labels, which addresses get a generated
// table label, which symbol addresses seed or guard the pipeline's analyses,
// and which of several claims on one address wins. Each rule is a small
// predicate or one pass over a list, in input order; nothing here sorts.
//
// Name rules used throughout: a usable name is one `is_reserved_label_name`
// refuses; a generated name is a table label "_T" + 4 to 6 hex digits of
// either case (`is_generated_name`); an L-prefixed name begins with
// "_L". Name sets compare whole texts, case-sensitively.
//
// The strided-word fold is `collect_be_words` (address_sets); the fold of
// relocation targets is `collect_relocation_targets` (input/pipeline_predicates).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "core/referrer_table.hpp"
#include "crt/lib_signatures.hpp"
#include "classify/code_discovery.hpp"
#include "classify/near_strings.hpp"
#include "classify/strings.hpp"
#include "input/decode_front.hpp"
#include "input/pipeline_predicates.hpp"
#include "input/program_symbols.hpp"
#include "input/tos_loader.hpp"
#include "labels/label_refs.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

using SymbolRefs = std::vector<std::reference_wrapper<const ProgramSymbol>>;
// (name, address) of a label the pipeline made or claimed.
using NamedAddress = std::pair<std::string, std::uint32_t>;

// ---------------------------------------------------------------------------
// Name and byte rules

// "_L" and anything: the synthetic labels and names made like them.
inline bool is_l_prefixed_name(std::string_view name) { return name.starts_with("_L"); }

// ---------------------------------------------------------------------------
// Symbol predicates

inline bool is_usable_text_symbol(const ProgramSymbol& symbol) {
  return symbol.segment == SymbolSegment::Text && has_usable_name(symbol);
}
inline bool is_usable_other_symbol(const ProgramSymbol& symbol) {
  return (symbol.segment == SymbolSegment::Abs || symbol.segment == SymbolSegment::Unknown) &&
         has_usable_name(symbol);
}
inline bool is_generated_text_symbol(const ProgramSymbol& symbol) {
  return symbol.segment == SymbolSegment::Text && is_generated_name(symbol.name) &&
         has_usable_name(symbol);
}
template <typename Names>
bool is_named_global(const ProgramSymbol& symbol, const Names& names) {
  return symbol.global && names.contains(symbol.name);
}
inline bool is_at_reference_address(const ProgramSymbol& symbol, std::uint32_t address) {
  return symbol.value == address;
}
inline bool is_bss_symbol_from(const ProgramSymbol& symbol, const TosProgram& program) {
  return has_usable_name(symbol) && symbol.segment == SymbolSegment::Bss &&
         symbol.value >= program.bss_start;
}
inline bool value_not_in_set(const ProgramSymbol& symbol, const AddressSet& set) {
  return !set.contains(symbol.value);
}

// What a Text symbol must avoid to stand as a label of the listing.
struct SymbolLabelFilter {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;  // exclusive
  const AddressSet& excluded;
  std::span<const std::uint32_t> excluded_sorted;  // ascending
  const AddressSet& taken;
};

// Text, usable, valid label syntax, lo <= value < hi and the value in none
// of the three exclusions.
bool keep_symbol_label(const ProgramSymbol& symbol, const SymbolLabelFilter& filter);

// What decides whether a symbol lies in the section its segment names.
// `known` tells whether an address is a key of the caller's map of known
// code addresses.
struct OwnSectionTest {
  const AddressSet& text_addresses;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t bss_size = 0;
  std::uint32_t entry = 0;
  std::function<bool(std::uint32_t)> known;
  const AddressSet& more_text_addresses;
  CodeImage section;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
  const TosProgram& program;
};

// Bss and Data: within the section, its end included (every Bss symbol when
// there is no bss); Text: a known code address or a plausible instruction;
// Abs and Unknown: never.
bool label_in_own_section(const ProgramSymbol& symbol, const OwnSectionTest& test);

// The names claimed for addresses: while active, a claimed address keeps
// only the names claimed for it.
struct ClaimFilter {
  bool active = false;
  AddressSet claimed{};
  std::vector<NamedAddress> claims{};
};

bool claim_allows(const ClaimFilter& filter, std::string_view name, std::uint32_t address);
inline bool symbol_matches_claim(const ProgramSymbol& symbol, const ClaimFilter& filter) {
  return claim_allows(filter, symbol.name, symbol.value);
}
template <typename Label>
bool label_matches_claim(const Label& label, const ClaimFilter& filter) {
  return claim_allows(filter, label.name, label.address);
}

// ---------------------------------------------------------------------------
// Address predicates

constexpr bool in_half_open_range(std::uint32_t lo, std::uint32_t hi, std::uint32_t a) {
  return address_in_window(a, lo, hi);
}
constexpr bool in_open_range(std::uint32_t lo, std::uint32_t hi, std::uint32_t a) {
  return lo < a && a < hi;
}
constexpr bool even_in_range(std::uint32_t lo, std::uint32_t hi, std::uint32_t a) {
  return lo <= a && a < hi && (a & 1u) == 0;
}
constexpr bool above_bound(std::uint32_t bound, std::uint32_t a) { return a > bound; }
constexpr bool below_bound(std::uint32_t bound, std::uint32_t a) { return a < bound; }
// a below the 32-bit bound that `bound_of` reads from `record`.
template <typename Record, typename BoundOf>
bool below_record_bound(const Record& record, BoundOf&& bound_of, std::uint32_t a) {
  return a < bound_of(record);
}
constexpr bool in_sized_range(std::uint32_t base, std::uint32_t size, std::uint32_t a) {
  return base <= a && a - base < size;
}
inline bool address_not_in_set(const AddressSet& set, std::uint32_t a) { return !set.contains(a); }
// `ranges` (start, end) sorted by start: the last range starting at or
// before a ends at or before it (or there is none).
bool outside_sorted_ranges(std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges,
                           std::uint32_t a);

// The label tables `label_name_at` consults, in its order.
struct LabelTables {
  const AddressNameMap& first;
  const AddressNameMap& symbols;
  const AddressNameMap& second;
};

// A GFA-BASIC run-time routine at a: its bytes match a GFA signature, or
// its label names one.
bool is_gfa_routine_at(const CodeImage& view, const LabelTables& labels, std::uint32_t a);
// The same over a signature table of the caller's.
bool is_gfa_routine_at(const CodeImage& view, const LabelTables& labels, std::uint32_t a,
                       std::span<const LibrarySignature> signatures);

// The lowest a of `addresses` with base < a < base + size, not excluded, a
// call target and a GFA-BASIC run-time routine.
std::optional<std::uint32_t> lowest_gfa_routine_address(
    const AddressSet& addresses, std::uint32_t base, std::uint32_t size, const AddressSet& excluded,
    const AddressSet& call_targets, const CodeImage& view, const LabelTables& labels);

// ---------------------------------------------------------------------------
// Mappings

// The symbol "_T" + (a - base) in 4 or more upper-case hex digits (Abs,
// type word 0), unless the name is already used.
template <typename Names>
std::optional<ProgramSymbol> make_table_label(std::uint32_t base, const Names& used,
                                              std::uint32_t a) {
  std::string name;
  write_label_ref(name, a, base, false, "_T", std::nullopt);
  if (used.contains(name)) return std::nullopt;
  return ProgramSymbol{std::move(name), a, 0, false, SymbolSegment::Abs};
}

// The big-endian long at a plus base, when its four bytes lie in the view.
std::optional<std::uint32_t> read_relocated_long(const CodeImage& view, std::uint32_t a);

std::optional<std::pair<std::uint32_t, std::uint32_t>> make_range(std::uint32_t a,
                                                                  std::uint32_t b);
// (value - base, name) for a symbol at most `max` bytes above the base.
std::optional<std::pair<std::uint32_t, std::string>> offset_in_window(const ProgramSymbol& symbol,
                                                                      std::uint32_t base,
                                                                      std::uint32_t max);

constexpr bool bit_set_msb_first(std::uint8_t byte, std::uint32_t n) {
  return ((byte >> (7 - (n & 7u))) & 1u) != 0;
}
constexpr bool bit_set_in_word(std::uint16_t word, std::uint32_t n) {
  return ((word >> (n & 15u)) & 1u) != 0;
}
constexpr bool bit_set_in_word_swapped(std::uint16_t word, std::uint32_t n) {
  return ((word >> ((n & 15u) ^ 8u)) & 1u) != 0;
}

// (tag, key, value): tag 2 for the selected key, tag 1 for a key counted
// twice or more; none otherwise.
struct TaggedKey {
  std::uint8_t tag = 0;
  std::uint8_t key = 0;
  std::uint64_t value = 0;
  friend bool operator==(const TaggedKey&, const TaggedKey&) = default;
};
template <typename CountOf>
std::optional<TaggedKey> tag_small_key(std::uint8_t key, std::uint64_t value,
                                       std::uint8_t selected, CountOf&& count_of) {
  if (key == selected) return TaggedKey{2, key, value};
  const std::optional<std::uint32_t> count = count_of(key);
  if (count && *count >= 2) return TaggedKey{1, key, value};
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Folds into sets

void collect_text_symbol_values(std::span<const ProgramSymbol> symbols, AddressSet& out);
void collect_symbol_values(std::span<const ProgramSymbol> symbols, AddressSet& out);
void collect_abs_symbol_names(std::span<const ProgramSymbol> symbols,
                              std::unordered_set<std::string_view>& out);
template <typename Names>
void collect_usable_names(std::span<const ProgramSymbol> symbols, Names& out) {
  for (const auto& s : symbols) {
    if (has_usable_name(s)) out.insert(s.name);
  }
}
template <typename Names>
void collect_usable_names(std::span<const std::string> names, Names& out) {
  for (const auto& name : names) {
    if (!is_reserved_label_name(name)) out.insert(name);
  }
}
template <typename Names>
void collect_code_and_absolute_names(std::span<const ProgramSymbol> symbols, Names& out) {
  for (const auto& s : symbols) {
    if (s.segment != SymbolSegment::Data && s.segment != SymbolSegment::Bss &&
        has_usable_name(s)) {
      out.insert(s.name);
    }
  }
}

struct AddressNamePairHash {
  std::size_t operator()(const std::pair<std::uint32_t, std::string>& p) const noexcept {
    return std::hash<std::string>{}(p.second) ^ (std::hash<std::uint32_t>{}(p.first) * 31u);
  }
};
using AddressNamePairs =
    std::unordered_set<std::pair<std::uint32_t, std::string>, AddressNamePairHash>;
void collect_text_symbol_pairs(std::span<const ProgramSymbol> symbols, AddressNamePairs& out);

// Text symbols named by hand (usable, neither generated nor "_L") in
// [text start, text end) where a C string starts, in `members` and not in
// `excluded`.
void collect_text_symbol_c_strings(std::span<const ProgramSymbol> symbols,
                                   std::uint32_t text_start, std::uint32_t text_end,
                                   const CodeImage& image, const AddressSet& members,
                                   const AddressSet& excluded, AddressSet& out);
// The same kind of symbols in [lo, hi) at which VT-52 text starts.
void collect_text_symbol_vt52_strings(std::span<const ProgramSymbol> symbols, std::uint32_t lo,
                                      std::uint32_t hi, const CodeImage& image, AddressSet& out);

template <typename Map>
void collect_unmapped_text_symbols(const SymbolRefs& symbols, const Map& mapped, AddressSet& out) {
  for (const ProgramSymbol& s : symbols) {
    if (s.segment == SymbolSegment::Text && !is_generated_name(s.name) &&
        !mapped.contains(s.value)) {
      out.insert(s.value);
    }
  }
}
template <typename Map>
void collect_unmapped_plain_text_symbols(const SymbolRefs& symbols, const Map& mapped,
                                         AddressSet& out) {
  for (const ProgramSymbol& s : symbols) {
    if (s.segment == SymbolSegment::Text && !is_l_prefixed_name(s.name) &&
        !mapped.contains(s.value) && !is_generated_name(s.name)) {
      out.insert(s.value);
    }
  }
}


// The usable Text symbol names that the listing does not define.
template <typename Defined, typename Names>
void collect_missing_text_symbols(std::span<const ProgramSymbol> symbols, const Defined& defined,
                                  Names& out) {
  for (const auto& s : symbols) {
    if (is_usable_text_symbol(s) && !defined.contains(s.name)) out.insert(s.name);
  }
}

// The keys of the items whose name, lowered, is not taken.
void collect_names_not_taken(std::span<const std::pair<std::uint64_t, std::string>> items,
                             const std::unordered_set<std::string>& taken,
                             std::unordered_set<std::uint64_t>& out);

// name -> value of the object symbols of the section named exactly "TEXT".
template <typename ObjectSymbol>
std::unordered_map<std::string, std::uint32_t> map_text_section_symbols(
    std::span<const ObjectSymbol> symbols) {
  std::unordered_map<std::string, std::uint32_t> out;
  for (const auto& s : symbols) {
    if (s.name && s.section_name == "TEXT") out.emplace(*s.name, s.value);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Collections (new lists, input order)

// Table labels for the candidates: skipped below `base`, when already
// labelled, or inside the text (both ends included) when `ordered` holds
// them; then `make_table_label`.
template <typename Names, typename Ordered>
std::vector<ProgramSymbol> collect_table_labels(std::span<const std::uint32_t> candidates,
                                                std::uint32_t base, const AddressSet& labelled,
                                                std::uint32_t text_start, std::uint32_t text_end,
                                                const Ordered& ordered, const Names& used) {
  std::vector<ProgramSymbol> out;
  out.reserve(4);
  for (const std::uint32_t a : candidates) {
    if (a < base || labelled.contains(a)) continue;
    if (text_start <= a && a <= text_end && ordered.contains(a)) continue;
    if (auto label = make_table_label(base, used, a)) out.push_back(std::move(*label));
  }
  return out;
}

std::vector<ProgramSymbol> collect_auto_labels(std::span<const std::uint32_t> addresses,
                                               const SectionBounds& bounds,
                                               const AddressNameMap& name_map,
                                               std::span<const ProgramSymbol> symbols);

std::vector<NamedAddress> collect_claimed_symbols(const SymbolRefs& symbols,
                                                  const ClaimFilter& filter);
template <typename Label>
std::vector<Label> collect_claimed_labels(std::span<const Label> labels, const ClaimFilter& filter) {
  std::vector<Label> out;
  out.reserve(4);
  for (const auto& label : labels) {
    if (label_matches_claim(label, filter)) out.push_back(label);
  }
  return out;
}

std::vector<ProgramSymbol> collect_symbol_labels(std::span<const ProgramSymbol> symbols,
                                                 const SymbolLabelFilter& filter);
SymbolRefs collect_symbols_in_own_section(const SymbolRefs& symbols, const OwnSectionTest& test);
SymbolRefs collect_other_symbol_refs(std::span<const ProgramSymbol> symbols);
SymbolRefs collect_bss_symbols_from(std::span<const ProgramSymbol> symbols,
                                    const TosProgram& program);

// What a Text symbol needs to become a label in the text walk.
struct TextSymbolLabelFilter {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;  // exclusive
  const AddressSet& in_a;
  const AddressSet& in_b;
  const ReferrerTable& referrers;
  const AddressSet& excluded_referrers;
  const AddressSet& s1;  // the three sets of `address_in_label_sets`
  const AddressSet& s2;
  const AddressSet& s3;
};

// Text, usable, valid label syntax and not a table label; lo <= value < hi,
// the value in both sets, referred to only from outside the excluded
// referrers, and passing `address_in_label_sets`.
bool keep_text_symbol_label(const ProgramSymbol& symbol, const TextSymbolLabelFilter& filter);

// Walks the symbols once; each call gives the next qualifying (name, value).
class TextSymbolLabels {
 public:
  TextSymbolLabels(std::span<const ProgramSymbol> symbols, const TextSymbolLabelFilter& filter)
      : symbols_(symbols), filter_(filter) {}
  std::optional<NamedAddress> next_text_symbol_label();

 private:
  std::span<const ProgramSymbol> symbols_;
  const TextSymbolLabelFilter& filter_;
  std::size_t next_ = 0;
};

std::vector<NamedAddress> collect_text_symbol_labels(std::span<const ProgramSymbol> symbols,
                                                     const TextSymbolLabelFilter& filter);

// Walks the symbols once; each call gives the next Abs or Unknown symbol
// with a usable name.
class OtherSymbolLabels {
 public:
  explicit OtherSymbolLabels(std::span<const ProgramSymbol> symbols) : symbols_(symbols) {}
  std::optional<NamedAddress> next_other_symbol_label();

 private:
  std::span<const ProgramSymbol> symbols_;
  std::size_t next_ = 0;
};

}  // namespace zuviz
