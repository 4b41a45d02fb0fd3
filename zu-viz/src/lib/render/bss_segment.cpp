#include "render/bss_segment.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "input/tos_loader.hpp"
#include "render/dialects.hpp"
#include "labels/label_refs.hpp"
#include "core/listing_writer.hpp"
#include "vq/base/text.hpp"

namespace zuviz {
namespace {

void write_reservation(ListingWriter& w, std::string_view indent, std::string_view separator,
                       std::uint32_t address, std::uint32_t count) {
  if (w.track_addresses) w.pending_address = address;
  push_listing_data(w, fmt::format("{}ds.b{}{}\n", indent, separator, count));
}

}  // namespace

bool is_bss_label_symbol(const ProgramSymbol& s, const TosProgram& program) {
  return s.segment == SymbolSegment::Bss && !is_reserved_label_name(s.name) &&
         s.value >= program.bss_start && s.value - program.bss_start <= program.bss_size;
}

void emit_bss_segment(ListingWriter& w, const TosProgram& program,
                      std::span<const ProgramSymbol> symbols, std::string_view indent,
                      ListingDialect dialect, bool lower, NotedNames* defined_names) {
  const std::uint32_t start = program.bss_start;
  const std::uint32_t size = program.bss_size;
  const std::string_view separator = !indent.empty() && indent.front() == '\t' ? "\t" : "    ";
  push_listing_str(w, "\n");
  push_listing_str(w, fmt::format("{}{}\n", indent, segment_directive(true, dialect, lower)));

  std::vector<const ProgramSymbol*> bss;
  for (const auto& s : symbols) {
    if (s.segment == SymbolSegment::Bss && s.value >= start && !is_reserved_label_name(s.name)) {
      bss.push_back(&s);
    }
  }
  std::stable_sort(bss.begin(), bss.end(), [](const ProgramSymbol* a, const ProgramSymbol* b) {
    return a->value < b->value;
  });
  auto label = [&](const ProgramSymbol& s) {
    const std::string line = format_label_line(lower, comment_safe(s.name));
    if (defined_names != nullptr) defined_names->note(std::string_view(line).substr(0, line.size() - 2));
    push_listing_label_line(w, line);
  };

  if (size == 0) {
    for (const auto* s : bss) label(*s);
    if (bss.empty()) push_listing_str(w, fmt::format("{}; (empty)\n", indent));
    return;
  }
  std::uint32_t cursor = 0;
  for (const auto* s : bss) {
    const std::uint32_t f = s->value - start;
    if (!is_bss_label_symbol(*s, program)) {
      push_listing_str(w, fmt::format("{}; BSS symbol `{}` at offset {:#x} past bss_size {:#x} "
                                      "\u2014 omitted\n",
                                      indent, vq::escape_terminal_controls(vq::utf8_lossy(s->name)), f, size));
      continue;
    }
    if (cursor < f) write_reservation(w, indent, separator, start + cursor, f - cursor);
    label(*s);
    cursor = std::max(cursor, f);
  }
  if (cursor < size) write_reservation(w, indent, separator, start + cursor, size - cursor);
}

std::string_view segment_directive(bool bss, ListingDialect dialect, bool lower) {
  const DialectDirectives& directives = dialect_traits(dialect).directives;
  return (bss ? directives.bss : directives.data).in(lower);
}

}  // namespace zuviz
