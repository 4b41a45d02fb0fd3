#include "vq/assembler/macro_definition.hpp"

#include <algorithm>

#include "vq/assembler/macro.hpp"

namespace vq::assembler {

namespace {

bool inside_character(std::string_view text, std::size_t offset) {
  return offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80;
}

// Unicode white space as it can appear in source: ASCII blanks and
// controls, NEL, NBSP and the U+2000 block, U+1680, U+2028/9, U+205F and
// U+3000.
bool only_white_space(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
    } else if (t.substr(i, 2) == "\xC2\x85" || t.substr(i, 2) == "\xC2\xA0") {
      i += 2;
    } else if (t.substr(i, 3) == "\xE1\x9A\x80" || t.substr(i, 3) == "\xE2\x80\xA8" ||
               t.substr(i, 3) == "\xE2\x80\xA9" || t.substr(i, 3) == "\xE2\x81\x9F" ||
               t.substr(i, 3) == "\xE3\x80\x80" ||
               (t.substr(i, 2) == "\xE2\x80" && i + 2 < t.size() &&
                static_cast<unsigned char>(t[i + 2]) >= 0x80 && static_cast<unsigned char>(t[i + 2]) <= 0x8A) ||
               t.substr(i, 3) == "\xE2\x80\xAF") {
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

std::string range_body(std::string_view text, const MacroDefinitionRecord& d) {
  const std::size_t start = std::min<std::size_t>(d.open, text.size());
  const std::size_t end = std::min<std::size_t>(d.close, text.size());
  if (start >= end || inside_character(text, start) || inside_character(text, end)) return {};
  const std::string_view range = text.substr(start, end - start);
  if (only_white_space(range)) return {};
  std::string body;
  const char first = range.front();
  const bool unlabelled = d.body.empty() || !d.body.front().label;
  if (first != '\t' && first != '\n' && first != '\r' && first != ' ' && unlabelled) body.push_back(' ');
  body.append(range);
  if (body.back() != '\n') body.push_back('\n');
  return body;
}

std::string statement_body(std::string_view text, const MacroDefinitionRecord& d) {
  if (d.body.empty()) return {};
  const std::size_t first = std::min<std::size_t>(d.body.front().start, text.size());
  const std::size_t last = std::min<std::size_t>(d.body.back().end, text.size());
  std::size_t start = 0;
  if (!inside_character(text, first)) {
    const std::size_t lf = first == 0 ? std::string_view::npos : text.rfind('\n', first - 1);
    start = lf == std::string_view::npos ? 0 : lf + 1;
  }
  std::size_t end = last;
  if (last > 0) {
    const std::size_t lf = text.rfind('\n', last - 1);
    if (lf != std::string_view::npos) end = lf + 1;
  }
  end = std::min(end, text.size());
  if (start >= end || inside_character(text, start) || inside_character(text, end)) return {};
  return std::string(text.substr(start, end - start));
}

}  // namespace

std::string macro_body_text(const Assembler& a, const MacroDefinitionRecord& definition) {
  return definition.brace ? range_body(a.current_source_text, definition)
                          : statement_body(a.current_source_text, definition);
}

std::vector<std::string> macro_local_names(const MacroDefinitionRecord& definition) {
  std::vector<std::string> names;
  for (const AsmStatement& s : definition.body) {
    if (s.kind != StatementKindCode::LocalNames) continue;
    if (const auto* p = std::get_if<OwnedNamesPayload>(&s.payload)) names.insert(names.end(), p->names.begin(), p->names.end());
  }
  return names;
}

void execute_macro_definition(Assembler& a, const AsmStatement& statement, const MacroDefinitionRecord& definition) {
  std::string_view name = definition.name;
  if (name.empty() && statement.label) name = statement.label->name;
  std::vector<std::string> params(definition.parameters.begin(), definition.parameters.end());
  std::vector<std::optional<std::string>> defaults;
  defaults.reserve(definition.defaults.size());
  for (const std::optional<std::string_view>& d : definition.defaults) {
    defaults.push_back(d ? std::optional<std::string>(std::string(*d)) : std::nullopt);
  }
  define_macro(a.macros, name, macro_body_text(a, definition), std::move(params), std::move(defaults),
               macro_local_names(definition), macro_kind_for_dialect(a.options.dialect));
}

}  // namespace vq::assembler
