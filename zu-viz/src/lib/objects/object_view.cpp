/*
 * Writes the inspect view of an object as one string. Each block is guarded by its own switch in
 * the selection, builds a text table from the rows or the facts, and appends a heading and the
 * table to the output. The order of the blocks in the code is the order in the view, whatever
 * order the user asked in. Names read from the object pass through the terminal filter before they
 * enter a table.
 */
#include "objects/object_view.hpp"

#include <fmt/format.h>

#include "report/table.hpp"

namespace zuviz {

namespace {

// An empty result marks an unknown code; the caller tests for it and writes no view at all.
std::string_view type_name(std::uint16_t code) {
  switch (code) {
    case 1: return "ET_REL object";
    case 2: return "ET_EXEC executable";
    case 3: return "ET_DYN shared object";
    default: return {};
  }
}

std::string entries(std::size_t count) { return format_grouped_decimal(count) + " entries"; }

// Takes both lists by value and moves them in. The alignment flags go by column, so they must
// follow the order of the headers.
TextTable table_of(std::vector<std::string> headers, std::vector<bool> right_aligned) {
  return TextTable{.headers = std::move(headers), .right_aligned = std::move(right_aligned), .rows = {}, .footer = {}};
}

}  // namespace

std::string inspect_object_view(const ObjectViewFacts& facts, const InspectSelection& sel,
                                const vq::link::ObjectRows& rows, ViewStyle style) {
  const std::string_view type = type_name(facts.type_code);
  // Returns before the selection is looked at, so an unknown type gives this one line whatever was
  // asked for.
  if (type.empty()) return fmt::format("=== ELF32-BE (unknown e_type {}) ===\n", facts.type_code);
  // An analysis that was not made counts as 0 functions here, the same as one that found none.
  const std::size_t function_count = facts.functions ? facts.functions->size() : 0;
  std::string out;

  if (sel.header) {
    push_view_heading(out, style.colour, facts.format_name, type);
    TextTable t = table_of({"field", "value"}, {false, true});
    if (facts.entry != 0) t.rows.push_back({"entry", format_view_address(facts.entry)});
    t.rows.push_back({"sections", format_grouped_decimal(rows.sections.size())});
    t.rows.push_back({"symbols", format_grouped_decimal(rows.symbols.size())});
    t.rows.push_back({"relocs", format_grouped_decimal(rows.relocs.size())});
    push_view_table(out, t, style);
  }
  if (sel.sections) {
    push_view_title(out, style, "sections");
    TextTable t = table_of({"name", "kind", "bytes", "align", "flags"}, {false, false, true, true, true});
    for (const vq::link::SectionRow& s : rows.sections) {
      t.rows.push_back({terminal_safe_text(s.name), std::string(s.kind), format_grouped_decimal(s.size),
                        fmt::format("{}", s.align),
                        fmt::format("0x{:X}", s.flags)});
    }
    push_view_table(out, t, style);
  }
  // The summary points to the tables that were not selected, so that a table shown further down is
  // not also advertised here.
  if (sel.mode == InspectMode::Summary) {
    TextTable t = table_of({"table", "entries", "view"}, {false, true, false});
    // The name serves twice, as the row's label and as the word after --inspect, so it must be
    // spelt as the option takes it. The lambda adds to the table by reference and has to run
    // before the table is written out.
    const auto row = [&t](std::string_view name, std::uint64_t count) {
      t.rows.push_back({std::string(name), format_grouped_decimal(count), fmt::format("--inspect {}", name)});
    };
    if (!sel.symbols) row("symbols", rows.symbols.size());
    if (!sel.relocs) row("relocs", rows.relocs.size());
    if (!sel.functions) row("functions", function_count);
    // Cycles are counted by the number of functions, not by the size of the cycle list, which may
    // be absent.
    if (!sel.cycles) row("cycles", function_count);
    push_view_title(out, style, "tables  \u00B7  pass --inspect <view> for a listing");
    push_view_table(out, t, style);
  }
  if (sel.symbols) {
    push_view_heading(out, style.colour, "symbols", entries(rows.symbols.size()));
    TextTable t = table_of({"value", "bind", "section", "name", "bytes"}, {true, false, false, false, true});
    for (const vq::link::SymbolRow& s : rows.symbols) {
      t.rows.push_back({format_view_address(s.value), std::string(s.binding), terminal_safe_text(s.section),
                        terminal_safe_text(s.name), format_grouped_decimal(s.size)});
    }
    push_view_table(out, t, style);
  }
  if (sel.functions) {
    push_view_heading(out, style.colour, "functions", format_grouped_decimal(function_count) + " recovered entries");
    push_view_table(out, function_rows_table(facts.functions ? *facts.functions : std::vector<FunctionRecord>{}),
                    style);
  }
  if (sel.cycles) {
    // The conditional yields a temporary vector in both cases, a copy or an empty one. Binding it
    // to a const reference keeps it alive to the end of this block.
    const std::vector<CycleEntry>& cycles = facts.cycles ? *facts.cycles : std::vector<CycleEntry>{};
    push_view_heading(out, style.colour, "cycles",
                      fmt::format("{} functions  \u00B7  {} static costs", format_grouped_decimal(cycles.size()),
                                  cycle_model_name(facts.cycle_model)));
    push_view_table(out, cycle_rows_table(cycles), style);
  }
  // Unlike functions and cycles, strings need the analysis as well as the request: without the
  // list there is no heading. An empty list still gets its heading, with a count of 0 and no
  // table.
  if (sel.strings_settings && facts.strings) {
    push_view_heading(out, style.colour, "strings", format_grouped_decimal(facts.strings->size()) + " strings");
    if (!facts.strings->empty()) push_view_table(out, string_rows_table(*facts.strings), style);
  }
  if (sel.relocs) {
    push_view_heading(out, style.colour, "relocs", entries(rows.relocs.size()));
    TextTable t = table_of({"site", "type", "symbol"}, {});
    for (const vq::link::RelocRow& r : rows.relocs) {
      const std::string name = terminal_safe_text(r.symbol);
      // The plus flag prints the sign of the addend in both directions: a symbol ext with addend 4
      // reads "ext +4", with -4 "ext -4", and with 0 just "ext".
      std::string symbol = r.addend == 0 ? name : fmt::format("{} {:+}", name, r.addend);
      // The offset is padded to four digits and grows beyond that when needed: 0x1A in .text reads
      // ".text+0x001A".
      t.rows.push_back({fmt::format("{}+0x{:04X}", terminal_safe_text(r.section), r.offset), std::string(r.type),
                        std::move(symbol)});
    }
    push_view_table(out, t, style);
  }
  if (sel.cpu && facts.cpu) push_cpu_view_sections(out, *facts.cpu, style);
  return out;
}

}  // namespace zuviz
