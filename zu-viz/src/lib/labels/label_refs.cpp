#include "labels/label_refs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "labels/symbol_labels.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

SectionBounds section_bounds_of(const TosProgram& program) {
  SectionBounds b;
  b.text_start = program.text_start;
  b.text_end = program.text_end;
  b.data_start = program.data_start;
  b.data_end = program.data_end;
  b.bss_start = program.bss_start;
  b.bss_end = program.bss_end;
  b.text_size = program.text_size;
  b.data_size = program.data_size;
  b.bss_size = program.bss_size;
  b.label_base = program.load_base;
  return b;
}

namespace {

// Looks `address` up in the first `count` name maps of `naming`.
const std::string* find_name(const LabelNaming& naming, std::uint32_t address, int count) {
  const AddressNameMap* maps[] = {&naming.first_names, &naming.second_names, &naming.third_names};
  for (int i = 0; i < count; ++i) {
    const auto it = maps[i]->find(address);
    if (it != maps[i]->end()) return &it->second;
  }
  return nullptr;
}

bool filter_admits(const LabelNaming& naming, std::uint32_t address) {
  return !naming.label_filter || naming.label_filter->contains(address);
}

void append_section_offset(std::string& out, const LabelNaming& naming, std::uint32_t address) {
  if (naming.section_name) {
    out.append(*naming.section_name);
  } else {
    write_label_ref(out, naming.section_base, naming.bounds.label_base, naming.lowercase,
                    naming.label_prefix, naming.label_start);
  }
  fmt::format_to(std::back_inserter(out), "+${:X}", address - naming.section_base);
}

bool in_closed(std::uint32_t size, std::uint32_t start, std::uint32_t end, std::uint32_t a) {
  return size != 0 && start <= a && a <= end;
}

bool in_text(const SectionBounds& b, std::uint32_t a) {
  return b.text_size != 0 && b.text_start <= a && a < b.text_end;
}

}  // namespace

namespace {

// The label number in hexadecimal, at least four digits: written by hand,
// as every label reference of a listing spells one and a formatting call
// cost several times the rest of the look-up.
void append_label_number(std::string& out, std::uint32_t number, bool lowercase) {
  const char* digits = lowercase ? "0123456789abcdef" : "0123456789ABCDEF";
  std::array<char, 8> text{};
  std::size_t n = 0;
  do {
    text[text.size() - 1 - n++] = digits[number & 15u];
    number >>= 4;
  } while (number != 0);
  if (n < 4) out.append(4 - n, '0');
  out.append(text.data() + text.size() - n, n);
}

}  // namespace

void write_label_ref(std::string& out, std::uint32_t address, std::uint32_t label_base,
                     bool lowercase, std::optional<std::string_view> prefix,
                     std::optional<std::uint32_t> label_start) {
  const std::uint32_t number = address + label_start.value_or(0) - label_base;
  if (!prefix) {
    out.append(lowercase ? "_l" : "_L");
  } else if (lowercase) {
    std::transform(prefix->begin(), prefix->end(), std::back_inserter(out), vq::ascii_lower);
  } else {
    out.append(*prefix);
  }
  append_label_number(out, number, lowercase);
}

void label_text_for_address(std::string& out, const SymbolLabels& labels, std::uint32_t address) {
  if (const auto name = labels.label_names.find(address)) {
    out.append(*name);
    return;
  }
  write_label_ref(out, address, static_cast<std::uint32_t>(labels.label_base), labels.lowercase,
                  labels.label_prefix, labels.label_start);
}

void data_label_text(std::string& out, const LabelNaming& naming, std::uint32_t address,
                     std::uint32_t label_base) {
  if (const AddressNameMap* texts = naming.texts()) {
    if (const auto it = texts->find(address); it != texts->end()) {
      out.append(it->second);
      return;
    }
  }
  write_label_ref(out, address, label_base, naming.lowercase, naming.label_prefix,
                  naming.label_start);
}

std::optional<std::string> label_plus_offset(const LabelNaming& naming, std::uint32_t address,
                                             std::uint32_t label_base, std::uint32_t offset) {
  if (address < offset) return std::nullopt;
  const std::uint32_t target = address - offset;
  std::string out;
  if (const std::string* name = find_name(naming, target, 2)) {
    out = *name;
  } else if (naming.targets().contains(target) && filter_admits(naming, target)) {
    data_label_text(out, naming, target, label_base);
  } else {
    return std::nullopt;
  }
  fmt::format_to(std::back_inserter(out), "+{}", offset);
  return out;
}

std::optional<std::string> first_label_plus_offset(const LabelNaming& naming,
                                                   std::uint32_t address,
                                                   std::uint32_t first_offset,
                                                   std::uint32_t last_offset) {
  for (std::uint64_t n = first_offset; n <= last_offset; ++n) {
    const auto offset = static_cast<std::uint32_t>(n);
    if (offset > address) break;  // every larger offset reaches below 0 too
    if (auto text = label_plus_offset(naming, address, naming.bounds.label_base, offset)) {
      return text;
    }
  }
  return std::nullopt;
}

namespace {

void label_for_address_as_named(std::string& out, const LabelNaming& naming, std::uint32_t address) {
  const SectionBounds& b = naming.bounds;
  if (const std::string* name = find_name(naming, address, 3)) {
    out.append(*name);
    return;
  }
  if (naming.targets().contains(address) && filter_admits(naming, address)) {
    data_label_text(out, naming, address, b.label_base);
    return;
  }
  auto it = std::back_inserter(out);
  if (in_closed(b.bss_size, b.bss_start, b.bss_end, address)) {
    fmt::format_to(it, "_B{:04X}", address - b.label_base);
    return;
  }
  if (in_closed(b.data_size, b.data_start, b.data_end, address)) {
    fmt::format_to(it, "_D{:04X}", address - b.label_base);
    return;
  }
  if (in_text(b, address)) {
    if (auto text = first_label_plus_offset(naming, address, 1, 1)) {
      out.append(*text);
    } else if (filter_admits(naming, address)) {
      data_label_text(out, naming, address, b.label_base);
    } else {
      append_section_offset(out, naming, address);
    }
    return;
  }
  if (naming.section_name) {
    append_section_offset(out, naming, address);
  } else {
    fmt::format_to(it, "_T{:04X}", address - b.label_base);
  }
}

}  // namespace

void label_for_address(std::string& out, const LabelNaming& naming, std::uint32_t address) {
  const std::size_t from = out.size();
  label_for_address_as_named(out, naming, address);
  // A lower-case listing defines every label in lower case (_d1e68:), so
  // the reference follows, or it names another, undefined, label.
  if (naming.lowercase) {
    for (std::size_t k = from; k < out.size(); ++k) out[k] = vq::ascii_lower(out[k]);
  }
  note_operand_name(naming.used_names, std::string_view(out).substr(from));
}

std::optional<ProgramSymbol> auto_label_for_address(const SectionBounds& bounds,
                                                    const AddressNameMap& name_map,
                                                    std::span<const ProgramSymbol> symbols,
                                                    std::uint32_t address) {
  SymbolSegment segment;
  const char* prefix = nullptr;
  if (in_closed(bounds.bss_size, bounds.bss_start, bounds.bss_end, address)) {
    segment = SymbolSegment::Bss;
    prefix = "_B";
  } else if (in_closed(bounds.data_size, bounds.data_start, bounds.data_end, address)) {
    segment = SymbolSegment::Data;
    prefix = "_D";
  } else if (in_text(bounds, address)) {
    segment = SymbolSegment::Text;
  } else {
    return std::nullopt;
  }

  std::string name;
  if (const auto it = name_map.find(address); it != name_map.end()) {
    name = it->second;
  } else if (prefix != nullptr) {
    name = fmt::format("{}{:04X}", prefix, address - bounds.label_base);
  } else {
    return std::nullopt;  // text addresses are named only from the map
  }

  for (const ProgramSymbol& s : symbols) {
    if (s.name == name) return std::nullopt;
    if (s.value == address && !is_reserved_label_name(s.name)) return std::nullopt;
  }
  return ProgramSymbol{std::move(name), address, 0, false, segment};
}


namespace {

bool equal_lowered(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return vq::ascii_lower(x) == vq::ascii_lower(y); });
}

struct GeneratedNumber {
  std::uint32_t number;
  bool synthetic;  // a "_L" or prefix label, as opposed to a "_T" code label
};

std::optional<GeneratedNumber> generated_number(std::string_view name,
                                                std::optional<std::string_view> label_prefix) {
  std::string_view digits;
  bool synthetic = false;
  if (label_prefix && name.size() >= label_prefix->size() &&
      equal_lowered(name.substr(0, label_prefix->size()), *label_prefix)) {
    synthetic = true;
    digits = name.substr(label_prefix->size());
  } else {
    if (name.size() < 2) return std::nullopt;
    const std::string_view head = name.substr(0, 2);
    if (head == "_L" || head == "_l") {
      synthetic = true;
    } else if (head != "_T" && head != "_t") {
      return std::nullopt;
    }
    digits = name.substr(2);
  }

  // A "_<decimal>" tail marks a repeated name: "_L12A4_2" is $12A4.
  if (const auto underscore = digits.find('_'); underscore != std::string_view::npos) {
    const std::string_view tail = digits.substr(underscore + 1);
    if (!tail.empty() && std::all_of(tail.begin(), tail.end(), vq::is_ascii_digit)) {
      digits = digits.substr(0, underscore);
    }
  }
  if (digits.empty() || digits.size() > 8 ||
      !std::all_of(digits.begin(), digits.end(), vq::is_ascii_hex)) {
    return std::nullopt;
  }
  std::uint32_t number = 0;
  for (const char c : digits) {
    const int v = vq::is_ascii_digit(c) ? c - '0' : vq::ascii_lower(c) - 'a' + 10;
    number = (number << 4) | static_cast<std::uint32_t>(v);
  }
  return GeneratedNumber{number, synthetic};
}

}  // namespace

bool is_generated_label_name(std::string_view name, std::optional<std::string_view> label_prefix) {
  return generated_number(name, label_prefix).has_value();
}

std::vector<LabelEntry> filter_auto_label_names(std::vector<LabelEntry> entries,
                                                const std::unordered_set<std::string>& skip_a,
                                                const std::unordered_set<std::string>& skip_b,
                                                std::optional<std::string_view> label_prefix,
                                                std::optional<std::uint32_t> label_start) {
  std::vector<LabelEntry> kept;
  kept.reserve(entries.size());
  for (LabelEntry& entry : entries) {
    if (skip_a.contains(entry.first) || skip_b.contains(entry.first)) continue;
    const auto generated = generated_number(entry.first, label_prefix);
    if (!generated) continue;
    std::uint32_t number = generated->number;
    if (generated->synthetic && label_start) {
      if (number < *label_start) continue;
      number -= *label_start;
    }
    kept.emplace_back(std::move(entry.first), number);
  }
  return kept;
}

std::vector<LabelEntry> filter_auto_label_names(std::vector<LabelEntry> entries,
                                                const std::unordered_set<std::string>& skip_a,
                                                const std::unordered_set<std::string>& skip_b,
                                                const DisOptions& options) {
  std::optional<std::string_view> prefix;
  if (options.label_prefix) prefix = *options.label_prefix;
  return filter_auto_label_names(std::move(entries), skip_a, skip_b, prefix, options.label_start);
}

std::optional<std::string> label_string_at_address(const CodeImage& section,
                                                   std::uint32_t text_end,
                                                   const TextBoundary& boundary, std::uint32_t a) {
  return read_text_at(section.base, section.bytes, a, a < text_end, boundary);
}

std::optional<std::string> label_name_at(const AddressNameMap& first,
                                         const AddressNameMap& symbols,
                                         const AddressNameMap& second, std::uint32_t a) {
  for (const AddressNameMap* map : {&first, &symbols, &second}) {
    if (const auto* name = address_in_map(*map, a)) return *name;
  }
  return std::nullopt;
}

}  // namespace zuviz
