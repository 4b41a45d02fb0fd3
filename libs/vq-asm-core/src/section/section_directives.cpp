#include "vq/assembler/section_directives.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vq/assembler/section.hpp"
#include "vq/assembler/tape.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace vq::assembler {

namespace {

std::string_view trim_quotes(std::string_view name) {
  name = trim_white_space(name);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  return name;
}

std::string_view drop_leading_dots(std::string_view name) {
  while (name.starts_with('.')) name.remove_prefix(1);
  return name;
}

// Letters of the GNU flags string; the others add nothing.
std::uint32_t flag_letter_bits(std::string_view letters) {
  std::uint32_t bits = 0;
  for (const char c : letters) {
    switch (ascii_lower(c)) {
      case 'a': bits |= kSectionFlagAlloc; break;
      case 'w': bits |= kSectionFlagWrite; break;
      case 'x': bits |= kSectionFlagExec; break;
      case 'm': bits |= kSectionFlagMerge; break;
      case 's': bits |= kSectionFlagStrings; break;
      case 't': bits |= kSectionFlagTls; break;
      default: break;
    }
  }
  return bits;
}

std::uint32_t default_flags(std::uint8_t kind) {
  return kind == 0 ? kSectionFlagAlloc | kSectionFlagExec : kSectionFlagWrite | kSectionFlagAlloc;
}

std::string refusal(std::string_view name) {
  return fmt::format("section '{}' cannot be opened (conflicting attributes, or the 252 named-section limit)", name);
}

void select_fixed(Assembler& a, std::uint8_t kind, std::string_view name) {
  select_fixed_section(a, kind, name);
  a.current_kind = kind;
  a.current_section = SectionSelector::fixed();
}

void select_named(Assembler& a, std::size_t index, bool mark_selected) {
  if (mark_selected) a.flag_section_selected = true;
  a.current_section = SectionSelector::named(index);
  a.current_kind = a.named_sections[index].kind;
}

std::optional<std::string> succeed(Assembler& a) {
  a.offset_block.active = false;
  return std::nullopt;
}

std::optional<std::string> gnu_section(Assembler& a, std::string_view name, std::string_view type,
                                       bool nobits_requested, bool progbits_requested, std::uint32_t entry_size) {
  const std::string normal = normalize_section_name(name);
  if (normal == "note.gnu-stack") {
    const auto [ok, index] = find_or_add_named_section(a, name, 0, 1, 0, 0, 0);
    if (!ok) return refusal(name);
    select_named(a, index, true);
    return succeed(a);
  }
  if (const std::uint8_t k = classify_section_name(name); k <= 2) {
    select_fixed(a, k, name);
    return succeed(a);
  }
  std::uint8_t kind = 0;
  std::uint8_t nobits = 0;
  if (nobits_requested) {
    kind = 2;
    nobits = 1;
  } else {
    const std::string lower_type = ascii_lowercase(type);
    std::optional<std::uint8_t> t;
    if (normal.starts_with("text.")) {
      t = 0;
    } else if (normal.starts_with("data.") || normal.starts_with("rodata.")) {
      t = 1;
    } else if (normal.starts_with("bss.")) {
      t = 2;
    } else if (bytes_contain('x', lower_type)) {
      t = 0;
    } else if (bytes_contain('w', lower_type)) {
      t = 1;
    } else if (bytes_contain('b', lower_type) || lower_type.find("nobits") != std::string::npos) {
      t = 2;
    }
    if (t) {
      nobits = (*t == 2 && !progbits_requested) ? 1 : 0;
      kind = nobits != 0 ? 2 : (*t == 2 ? 1 : *t);
    }
  }
  const std::string_view written = trim_quotes(name);
  // Debugging, comment and note sections are not loaded: no default bits.
  const bool unloaded = written.starts_with(".debug") || written.starts_with(".comment") || written.starts_with(".note");
  const std::uint32_t flags = (unloaded ? 0 : default_flags(kind)) | flag_letter_bits(type);
  const std::uint32_t size = entry_size != 0 ? entry_size : ((flags & kSectionFlagStrings) != 0 ? 1 : 0);
  const auto [ok, index] = find_or_add_named_section(a, name, kind, 0, nobits, flags, size);
  if (!ok) return refusal(name);
  select_named(a, index, true);
  return succeed(a);
}

// The kind a SECTION name's base word gives: the part before the first
// comma without leading dots, an _C, _F or _P memory-type suffix dropped.
std::optional<std::uint8_t> base_word_kind(std::string_view name) {
  std::string_view base = name.substr(0, name.find(','));
  base = drop_leading_dots(trim_white_space(base));
  if (base.size() >= 2 && base[base.size() - 2] == '_') {
    const char s = ascii_lower(base.back());
    if (s == 'c' || s == 'f' || s == 'p') base.remove_suffix(2);
  }
  if (equals_ascii_nocase(base, "bss")) return 2;
  if (equals_ascii_nocase(base, "code") || equals_ascii_nocase(base, "text")) return 0;
  if (equals_ascii_nocase(base, "data")) return 1;
  return std::nullopt;
}

std::optional<std::string> other_section(Assembler& a, bool named_allowed, std::string_view name,
                                         std::string_view type, std::uint32_t entry_size) {
  if (const std::uint8_t k = classify_section_name(name); k <= 2) {
    select_fixed(a, k, name);
    return succeed(a);
  }
  if (const auto kind = base_word_kind(name)) {
    if (named_allowed) {
      const auto [ok, index] = find_or_add_named_section(a, name, *kind, 0, *kind == 2 ? 1 : 0,
                                                         default_flags(*kind), entry_size);
      if (!ok) return refusal(name);
      select_named(a, index, false);
    } else {
      select_fixed(a, *kind, name);
    }
    return succeed(a);
  }
  const std::string_view word = trim_white_space(type);
  if (!word.empty()) {
    return fmt::format(
        "section '{}': unrecognised type '{}' — expected CODE/TEXT, DATA or BSS. Defaulting to TEXT would place "
        "this section's contents inside the code segment.",
        name, word);
  }
  select_fixed(a, 0, name);
  return succeed(a);
}

}  // namespace

std::string normalize_section_name(std::string_view name) {
  return ascii_lowercase(drop_leading_dots(trim_quotes(name)));
}

std::uint8_t classify_section_name(std::string_view name) {
  const std::string n = normalize_section_name(name);
  if (n == "text" || n == "code") return 0;
  if (n == "data") return 1;
  if (n == "bss") return 2;
  return 255;
}

bool bytes_contain(char byte, std::string_view text) { return text.find(byte) != std::string_view::npos; }

std::pair<bool, std::size_t> find_or_add_named_section(Assembler& a, std::string_view name, std::uint8_t kind,
                                                       std::uint8_t marker, std::uint8_t nobits, std::uint32_t flags,
                                                       std::uint32_t entry_size) {
  const std::string_view bare = trim_quotes(name);
  std::string full = bare.empty() ? std::string(".text") : std::string(bare);
  if (!full.starts_with('.')) full = fmt::format(".{}", full);
  const auto it = std::find_if(a.named_sections.begin(), a.named_sections.end(),
                               [&](const NamedSection& n) { return n.name == full; });
  if (it != a.named_sections.end()) {
    const bool same = it->kind == kind && it->marker == marker && it->nobits == nobits && it->flags == flags &&
                      (it->entry_size == entry_size || it->entry_size == 0 || entry_size == 0);
    return {same, static_cast<std::size_t>(it - a.named_sections.begin())};
  }
  if (a.named_sections.size() >= kMaxNamedSections) return {false, kMaxNamedSections};
  NamedSection n;
  n.name = std::move(full);
  n.flags = flags;
  n.entry_size = entry_size;
  n.marker = marker;
  n.nobits = nobits;
  n.kind = kind;
  a.named_sections.push_back(std::move(n));
  return {true, a.named_sections.size() - 1};
}

void select_fixed_section(Assembler& a, std::uint8_t k, std::string_view name) {
  if (k > 2) assembler_internal_stop("select_fixed_section: a kind that is no fixed section");
  std::string key = ascii_lowercase(drop_leading_dots(name));
  if (key == "code") key = "text";
  const auto found = std::find(a.section_names.begin(), a.section_names.end(), key);
  const bool registered = found != a.section_names.end();
  std::size_t n = static_cast<std::size_t>(found - a.section_names.begin());
  if (!registered) {
    a.section_names.push_back(std::move(key));
    a.section_name_kinds.push_back(k);
    n = a.section_names.size() - 1;
  }
  const std::array<const AsmSection*, 3> fixed{&a.text, &a.data, &a.bss};
  if (section_size(*fixed[k]) != 0 && a.opened_under[k] != n) a.flag_reopened_with_content = true;
  // A new name after content elsewhere spreads the image over sections;
  // under ORG only the first selection of all may open one freely.
  bool content_check = !registered;
  if (!registered && a.flag_org_used) {
    if (!a.flag_section_selected) {
      a.flag_reopened_with_content = true;
      content_check = false;
    }
  }
  if (content_check && !sections_with_content(a).empty()) a.flag_reopened_with_content = true;
  a.opened_under[k] = n;
  a.flag_section_selected = true;
  a.sections_used = static_cast<std::uint8_t>(a.sections_used | (1u << k));
  AsmSection* selected = k == 0 ? &a.text : k == 1 ? &a.data : &a.bss;
  selected->base = 0;
  a.org_region_start.reset();
  a.org_state.active = false;
  a.flag_org_used = false;
}

std::optional<std::string> execute_section_directive(Assembler& a, bool gnu_form, bool named_allowed,
                                                     std::string_view name, std::string_view type,
                                                     bool nobits_requested, bool progbits_requested,
                                                     std::uint32_t entry_size) {
  if (gnu_form) return gnu_section(a, name, type, nobits_requested, progbits_requested, entry_size);
  return other_section(a, named_allowed, name, type, entry_size);
}

void tape_mark_section(Assembler& a, bool skip) {
  if (skip) return;
  tape_push_marker(a.tape, current_section_dest(a), section_address(a), false);
}

}  // namespace vq::assembler
