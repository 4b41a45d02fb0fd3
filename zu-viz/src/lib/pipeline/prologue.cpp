/*
 * Builds the lines that open the TEXT section, from dialect settings and symbol lists. The three
 * directive lookups read one dialect table, with `lower` choosing the spelling. `write_prologue`
 * fills the indent and section directive first, because `section_prologue_text` takes both, then
 * collects the export names and formats everything. No state outlives a call.
 */
#include "pipeline/prologue.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "labels/symbol_selection.hpp"
#include "render/dialects.hpp"

namespace zuviz {

std::string_view text_section_directive_for(ListingDialect dialect, bool lower) {
  return dialect_traits(dialect).directives.text.in(lower);
}

std::string_view origin_directive_for(ListingDialect dialect, bool lower) {
  return dialect_traits(dialect).directives.origin.in(lower);
}

std::string_view export_directive_for(ListingDialect dialect, bool lower) {
  return dialect_traits(dialect).directives.exported.in(lower);
}

std::vector<std::string> collect_export_names(std::span<const ProgramSymbol> label_symbols,
                                              std::span<const ProgramSymbol> text_symbols_off_flow,
                                              std::span<const ProgramSymbol> text_symbols_on_flow,
                                              const std::unordered_set<std::string>& usable_symbol_names) {
  auto names = exportable_data_names(label_symbols, text_symbols_off_flow, usable_symbol_names,
                                     text_symbols_on_flow, usable_symbol_names);
  // The two TEXT lists hold only the symbols that the label pass leaves to
  // them: a global symbol that names code which a named address judged as
  // code is in neither, and it must not lose its export for that.
  for (const auto& s : label_symbols) {
    // A symbol may already have come from the lists above; the repeat does no harm, since the
    // prologue text drops it.
    if (s.global && s.segment == SymbolSegment::Text && has_usable_name(s)) names.push_back(s.name);
  }
  return names;
}

std::string section_prologue_text(std::string_view line_indent, std::string_view section_directive,
                                  ListingDialect dialect, bool lower,
                                  std::optional<std::uint32_t> raw_origin,
                                  std::vector<std::string> export_names) {
  std::string text = fmt::format("{}{}\n", line_indent, section_directive);
  // Tests presence, not value: an origin of 0 still gets its line. 0x20000 is written as
  // $00020000, and the hex digits stay upper case even with `lower` set.
  if (raw_origin) {
    text += fmt::format("{}{}     ${:08X}\n", line_indent, origin_directive_for(dialect, lower),
                        *raw_origin);
  }
  std::sort(export_names.begin(), export_names.end());
  // `unique` removes only neighbouring repeats, so the sort must come first.
  export_names.erase(std::unique(export_names.begin(), export_names.end()), export_names.end());
  const std::string_view directive = export_directive_for(dialect, lower);
  for (const auto& name : export_names) {
    // Pads the directive to eight columns: six letters get two spaces. The padding is the only gap
    // before the name.
    text += fmt::format("{}{:<8}{}\n", line_indent, directive, name);
  }
  return text;
}

ListingPrologue write_prologue(const PrologueInputs& in) {
  ListingPrologue out;
  write_indent(out.line_indent, in.indent);
  out.text_section_directive = std::string(text_section_directive_for(in.dialect, in.lower));
  const std::unordered_set<std::string> no_names;
  // A null set counts as empty. `usable` is a reference, so `no_names` must live as long as it
  // does.
  const auto& usable = in.usable_symbol_names != nullptr ? *in.usable_symbol_names : no_names;
  out.exported_names =
      collect_export_names(in.label_symbols, in.text_symbols_off_flow, in.text_symbols_on_flow, usable);
  // The names are passed by value, so sorting there leaves `out.exported_names` in collection
  // order with its repeats.
  out.section_prologue = section_prologue_text(out.line_indent, out.text_section_directive, in.dialect,
                                               in.lower, in.raw_origin, out.exported_names);
  return out;
}

}  // namespace zuviz
