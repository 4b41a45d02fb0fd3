#include "pipeline/prologue.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "pipeline/pipeline_state.hpp"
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
    if (s.global && s.segment == SymbolSegment::Text && has_usable_name(s)) names.push_back(s.name);
  }
  return names;
}

std::string section_prologue_text(std::string_view line_indent, std::string_view section_directive,
                                  ListingDialect dialect, bool lower,
                                  std::optional<std::uint32_t> raw_origin,
                                  std::vector<std::string> export_names) {
  std::string text = fmt::format("{}{}\n", line_indent, section_directive);
  if (raw_origin) {
    text += fmt::format("{}{}     ${:08X}\n", line_indent, origin_directive_for(dialect, lower),
                        *raw_origin);
  }
  std::sort(export_names.begin(), export_names.end());
  export_names.erase(std::unique(export_names.begin(), export_names.end()), export_names.end());
  const std::string_view directive = export_directive_for(dialect, lower);
  for (const auto& name : export_names) {
    text += fmt::format("{}{:<8}{}\n", line_indent, directive, name);
  }
  return text;
}

void write_prologue(PipelineState& st) {
  auto& l = st.listing;
  const DisOptions& o = st.options;
  const bool lower = o.letter_case == LetterCase::Lower;
  l.line_indent.clear();
  write_indent(l.line_indent, o.indent);
  l.text_section_directive = std::string(text_section_directive_for(o.dialect, lower));
  const auto& pre = st.pre_walk;
  std::optional<std::uint32_t> raw_origin;
  if (st.setup.kind == InputKind::Raw) raw_origin = st.setup.text_start;
  l.section_prologue = section_prologue_text(
      l.line_indent, l.text_section_directive, o.dialect, lower, raw_origin,
      collect_export_names(l.label_symbols, pre.text_symbols_off_flow, pre.text_symbols_on_flow,
                           pre.usable_symbol_names));
}

}  // namespace zuviz
