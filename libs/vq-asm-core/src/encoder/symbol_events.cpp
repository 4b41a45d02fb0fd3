#include "vq/assembler/symbol_events.hpp"

#include <optional>

#include <fmt/format.h>

#include "vq/assembler/symbol.hpp"

namespace vq::assembler {

namespace {

std::vector<PassRecord>& events_of(Assembler& a, bool final_pass) {
  return final_pass ? a.exec.final_pass_records : a.exec.first_pass_records;
}

// The flag byte of a symbol's snapshot: the marks that make it more than a
// plain value.
std::uint8_t flag_byte(const SymbolInfo& s) {
  return static_cast<std::uint8_t>((s.offset_label != 0 ? 1 : 0) | (s.register_list ? 2 : 0) |
                                   (s.register_equate ? 4 : 0) | (s.provisional ? 8 : 0));
}

bool substitutes_values(AsmDialect d) {
  return d == AsmDialect::Devpac1 || d == AsmDialect::Devpac2 || d == AsmDialect::Devpac3 ||
         d == AsmDialect::Brainstorm;
}

// Each byte as the character of that code: bytes $80 to $FF take two.
void append_byte_as_character(std::string& out, unsigned char c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

namespace {

// The snapshot the event was made of; none for an unknown name.
std::optional<SymbolInfo> log_event(Assembler& a, bool final_pass, std::string_view name) {
  SymbolInfo info = symbol_info(a.symbols, name);
  if (!info.exists) return std::nullopt;
  PassRecord event;
  event.kind = pass_record::kSymbolDefinition;
  event.section = info.section;
  event.value = info.value;
  event.outcome = flag_byte(info);
  event.name = std::string(name);
  events_of(a, final_pass).push_back(std::move(event));
  return info;
}

}  // namespace

void note_symbol_definition(Assembler& a, bool final_pass, std::string_view name) {
  log_event(a, final_pass, name);
}

void log_symbol_definition(Assembler& a, bool final_pass, std::string_view name) {
  std::optional<SymbolInfo> info = log_event(a, final_pass, name);
  if (!info || final_pass || a.exec.suppress_label_records) return;
  LabelRecord record;
  record.type = 1;
  record.symbol = std::move(*info);
  record.name = std::string(name);
  a.label_records.push_back(std::move(record));
}

std::string substitute_symbol_values(Assembler& a, std::string_view text, bool final_pass) {
  if (!substitutes_values(a.options.dialect) || text.find("\\<") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t close = text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '<'
                                  ? text.find('>', i + 2)
                                  : std::string_view::npos;
    if (close == std::string_view::npos) {
      append_byte_as_character(out, static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    const std::string_view name = text.substr(i + 2, close - i - 2);
    const SymbolInfo info = symbol_info(a.symbols, name);
    // A value carried over from the attempt before stands for a name defined
    // further down: the first pass puts it in as the final pass does, so a
    // forward \<name> settles on the next attempt instead of differing
    // between the passes of every attempt.
    const std::uint8_t kinds = static_cast<std::uint8_t>(flag_byte(info) & ~std::uint8_t{8});
    const bool found = info.exists && info.section.tag == SymbolSection::kAbsolute && kinds == 0;
    PassRecord event;
    event.kind = pass_record::kSubstitution;
    event.outcome = found ? 1 : 0;
    if (found) {
      event.value = static_cast<std::int32_t>(info.value);
      out += fmt::format("{}", info.value);
    }
    events_of(a, final_pass).push_back(std::move(event));
    i = close + 1;
  }
  return out;
}

}  // namespace vq::assembler
