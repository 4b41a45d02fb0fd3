#include "render/equate_block.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "render/data_directives.hpp"
#include "render/listing_header.hpp"
#include "render/dialects.hpp"
#include "render/ea_syntax.hpp"
#include "core/text_fields.hpp"
#include "vq/base/ascii.hpp"
#include "labels/label_refs.hpp"

namespace zuviz {
namespace {

bool in_program_section(const ProgramSymbol& symbol) {
  return symbol.segment == SymbolSegment::Text || symbol.segment == SymbolSegment::Data ||
         symbol.segment == SymbolSegment::Bss;
}

// "<name> <keyword> $XXXXXXXX": written by hand, as one table may bring
// hundreds of thousands of these lines.
void append_hex_equate(std::string& out, std::string_view name, std::string_view keyword,
                       std::uint32_t value) {
  out.append(name);
  out += ' ';
  out.append(keyword);
  out += ' ';
  append_hex_number(out, value, 8);
  out += '\n';
}

// Referenced names that address a symbol: a name the labelling list holds at
// one address, or a label symbol's name (which wins), mapped to its offset
// from the text start. A name the list holds at two addresses says nothing.
// A lower-case listing refers to every name in lower case, and the
// look-up answers those names.
std::unordered_map<std::string, std::uint32_t> symbol_lookup(const EquateInputs& in) {
  std::unordered_map<std::string, std::optional<std::uint32_t>> seen;
  for (const ProgramSymbol& s : in.labelling_symbols) {
    if (is_reserved_label_name(s.name) || !in_program_section(s)) continue;
    const auto [it, fresh] = seen.try_emplace(ascii_lowered(s.name, in.lower_case), s.value);
    if (!fresh && it->second != s.value) it->second.reset();
  }
  std::unordered_map<std::string, std::uint32_t> lookup;
  for (auto& [name, value] : seen) {
    if (value) lookup.emplace(name, *value - in.text_start);
  }
  for (const ProgramSymbol& s : in.label_symbols) {
    if (is_reserved_label_name(s.name) || !in_program_section(s)) continue;
    lookup.insert_or_assign(ascii_lowered(s.name, in.lower_case), s.value - in.text_start);
  }
  return lookup;
}

// The number a DATA or BSS label of the segment writers spells ("_D0140",
// "_b0144"): the offset of its place from the text start.
std::optional<std::uint32_t> segment_label_number(std::string_view name) {
  if (name.size() < 6 || name[0] != '_' || std::string_view("BbDd").find(name[1]) == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view digits = name.substr(2);
  if (digits.size() < 4 || digits.size() > 8) return std::nullopt;
  std::uint32_t number = 0;
  for (const char c : digits) {
    const int d = vq::hex_digit_value(static_cast<unsigned char>(c));
    if (d < 0) return std::nullopt;
    number = number << 4 | static_cast<std::uint32_t>(d);
  }
  return number;
}

// The labels a relocated program's listing defines, by the offset of their
// place from the text start: the generated ones read from their digits,
// the walk's named ones from where it wrote them.
class PlaceAnchors {
 public:
  PlaceAnchors(const NameSet& defined, const EquateInputs& in) {
    std::vector<std::pair<std::string, std::uint32_t>> generated;
    generated.reserve(defined.size());
    for (const std::string& name : defined) {
      if (const auto number = segment_label_number(name)) {
        anchors_.emplace_back(*number, name);
      } else {
        generated.emplace_back(name, 0);
      }
    }
    const std::unordered_set<std::string> none;
    for (auto& [name, number] : filter_auto_label_names(std::move(generated), none, none, in.label_prefix,
                                                         in.label_start)) {
      // A name made unique by a counter ("_L0100_2") may stand elsewhere
      // than its digits say.
      const std::string_view prefix = in.label_prefix.value_or(std::string_view());
      const bool own_prefix =
          !prefix.empty() && vq::equals_ascii_nocase(std::string_view(name).substr(0, prefix.size()), prefix);
      if (name.find('_', own_prefix ? prefix.size() : 2) == std::string::npos) {
        anchors_.emplace_back(number, std::move(name));
      }
    }
    for (const auto& [address, name] : in.walk_labels) {
      if (address >= in.text_start && defined.contains(name)) anchors_.emplace_back(address - in.text_start, name);
    }
    std::ranges::sort(anchors_);
    anchors_.erase(std::unique(anchors_.begin(), anchors_.end()), anchors_.end());
  }

  // `label`, `label+N` or `label-N` for the place `offset`, from the
  // nearest label at or below it in its section, else the nearest above
  // it; none when the section holds no label. A place at a section's end
  // (an array's end, the end of BSS) counts from that section when the
  // next one has no label.
  std::optional<std::string> spell(std::uint32_t offset, const ProgramPlaces& places) const {
    const std::uint32_t bounds[] = {0, places.text_end, places.data_end, places.bss_end};
    for (const bool at_end : {false, true}) {
      for (std::size_t s = 0; s < 3; ++s) {
        const std::uint32_t lo = bounds[s], hi = bounds[s + 1];
        if (lo >= hi) continue;
        if (at_end ? offset != hi : (offset < lo || offset >= hi)) continue;
        if (auto text = spell_within(offset, lo, hi)) return text;
      }
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> spell_within(std::uint32_t offset, std::uint32_t lo, std::uint32_t hi) const {
    const auto first = std::ranges::lower_bound(anchors_, lo, {}, &Anchor::first);
    const auto last = std::ranges::lower_bound(anchors_, hi, {}, &Anchor::first);
    if (first == last) return std::nullopt;
    auto above = std::ranges::upper_bound(first, last, offset, {}, &Anchor::first);
    if (above != first) {
      const Anchor& below = *std::prev(above);
      // Of several labels at one place the first by name, whatever the
      // order the listing defined them in.
      const Anchor& chosen = *std::ranges::lower_bound(first, last, below.first, {}, &Anchor::first);
      const std::uint32_t distance = offset - chosen.first;
      return distance == 0 ? chosen.second : fmt::format("{}+{}", chosen.second, distance);
    }
    return fmt::format("{}-{}", above->second, above->first - offset);
  }

  using Anchor = std::pair<std::uint32_t, std::string>;
  std::vector<Anchor> anchors_;
};

template <typename Names>
std::vector<std::pair<std::string, std::uint32_t>> undefined_generated_labels_of(
    std::span<const std::pair<std::string, ReferenceCount>> used, const NameSet& defined,
    const Names& considered, std::optional<std::string_view> label_prefix,
    std::optional<std::uint32_t> label_start) {
  std::vector<std::pair<std::string, std::uint32_t>> candidates;
  for (const auto& entry : used) {
    if (!defined.contains(entry.first) && !considered.contains(entry.first)) {
      candidates.emplace_back(entry.first, 0);
    }
  }
  const std::unordered_set<std::string> no_names;
  return filter_auto_label_names(std::move(candidates), no_names, no_names, label_prefix, label_start);
}

}  // namespace

std::vector<std::pair<std::string, std::uint32_t>> undefined_generated_labels(
    std::span<const std::pair<std::string, ReferenceCount>> used,
    const NameSet& defined, const std::unordered_set<std::string>& considered,
    std::optional<std::string_view> label_prefix, std::optional<std::uint32_t> label_start) {
  return undefined_generated_labels_of(used, defined, considered, label_prefix, label_start);
}

std::string_view equate_keyword(ListingDialect dialect, bool lower) {
  return dialect_traits(dialect).directives.equate.in(lower);
}

GfaTexts gfa_description_texts(const std::optional<GfaRuntimeFinding>& finding) {
  if (!finding) return {};
  return GfaTexts{std::string(gfa_abi_text(*finding)), gfa_library_text(*finding)};
}

EquateBlock build_equate_block(const ListingNames& names, const EquateInputs& in) {
  EquateBlock block;
  const NameSet& defined = names.defined;
  // Without --unused-equates a symbol or GFA equate is written only when
  // used; a listing read without its references uses none of them.
  const NameSet no_names;
  const NameSet* referenced = nullptr;
  if (!in.unused_equates) referenced = names.referenced ? &*names.referenced : &no_names;

  // GFA-BASIC slots, by ascending offset; equal offsets keep their order.
  std::vector<GfaProgramLabel> buffers(in.gfa_equates.begin(), in.gfa_equates.end());
  std::stable_sort(buffers.begin(), buffers.end(), [](const GfaProgramLabel& a, const GfaProgramLabel& b) {
    return a.displacement < b.displacement;
  });

  // Names the GFA and symbol sources have dealt with, written or not: the
  // references never define them again. The views point into `buffers`
  // and the symbol equates.
  std::unordered_set<std::string_view> considered;
  considered.reserve(buffers.size() + in.symbol_equates.size());
  auto first_consideration = [&](std::string_view name) {
    return !defined.contains(name) && considered.insert(name).second;
  };
  for (const GfaProgramLabel& buffer : buffers) {
    if (!first_consideration(buffer.label)) continue;
    if (referenced && !referenced->contains(buffer.label)) continue;
    fmt::format_to(std::back_inserter(block.text), "{} {} ", buffer.label, in.keyword);
    block.names.push_back(buffer.label);
    write_asm_int(block.text, buffer.displacement);
    block.text += '\n';
  }

  const auto lookup = symbol_lookup(in);
  // In a relocated program a name for a place inside it is a label's
  // expression, so that the assembler relocates what refers to it; a
  // constant (an absolute symbol) stays a number.
  std::optional<PlaceAnchors> anchors;
  if (in.places) anchors.emplace(defined, in);
  auto append_equate = [&](std::string_view name, std::uint32_t value, bool place) {
    block.names.emplace_back(name);
    if (place && anchors && value <= in.places->bss_end) {
      if (const auto text = anchors->spell(value, *in.places)) {
        fmt::format_to(std::back_inserter(block.text), "{} {} {}\n", name, in.keyword, *text);
        return;
      }
    }
    append_hex_equate(block.text, name, in.keyword, value);
  };

  const std::unordered_set<std::string_view> user_equates(
      in.user_equate_names.begin(), in.user_equate_names.end(), in.user_equate_names.size());
  for (const auto& [name, value] : in.symbol_equates) {
    if (!first_consideration(name)) continue;
    // The user's own equates stay even when the listing does not use them.
    if (referenced && !referenced->contains(name) && !user_equates.contains(name)) continue;
    const bool place =
        is_generated_label_name(name, in.label_prefix) || lookup.contains(ascii_lowered(name, in.lower_case));
    append_equate(name, value, place);
  }

  // Names used but defined nowhere: synthetic labels stand for the address
  // their digits spell, symbols for their offset in the program.
  const auto& used = names.undefined;
  auto undefined = [&](const std::string& name) {
    return !defined.contains(name) && !considered.contains(name);
  };
  auto references =
      undefined_generated_labels_of(used, defined, considered, in.label_prefix, in.label_start);
  for (const auto& entry : used) {
    if (!undefined(entry.first)) continue;
    if (const auto it = lookup.find(entry.first); it != lookup.end()) {
      references.emplace_back(entry.first, it->second);
    }
  }
  std::sort(references.begin(), references.end());
  references.erase(std::unique(references.begin(), references.end()), references.end());

  // One name reached with two values (its synthetic form and a symbol)
  // would be defined twice and the listing would no longer assemble: the
  // first value is written and the run is warned.
  for (auto it = references.begin(); it != references.end();) {
    const auto group_end = std::find_if(
        it, references.end(), [&](const auto& entry) { return entry.first != it->first; });
    append_equate(it->first, it->second, true);
    if (std::distance(it, group_end) > 1) {
      std::string values;
      for (auto v = it; v != group_end; ++v) {
        if (!values.empty()) values += ", ";
        fmt::format_to(std::back_inserter(values), "${:08X}", v->second);
      }
      block.warnings.push_back(fmt::format(
          "{} stands for more than one value ({}); its equate uses the first", it->first, values));
    }
    it = group_end;
  }
  return block;
}

}  // namespace zuviz
