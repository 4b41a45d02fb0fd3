/*
 * Builds the inspect text of one object by appending blocks to a single string. An object whose
 * e_type has no name here ends as a one-line report; otherwise build_object_report fills an
 * ElfReport according to the selection, and the renderer writes each part that is present, in a
 * fixed order from header to CPU requirements. Each block calls open_block before its first line,
 * so the spacing depends on what has been written so far and the blocks must all append to the
 * same string. Names read from the object pass through inspect_shown_name on their way out.
 */
#include "objects/object_inspect.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

#include <fmt/format.h>

#include "objects/elf_report.hpp"
#include "report/program_report_builder.hpp"
#include "report/strings_section.hpp"
#include "vq/base/text.hpp"

namespace zuviz {
namespace {

// Names from the object reach the terminal with their control characters
// escaped, as the drawn view shows them.
std::string inspect_shown_name(std::string_view name) { return vq::escape_terminal_controls(name); }

// Doubles as the test for a reportable object: render_object_inspect gives up on the full report
// when this returns nothing, so a new case here also opens the whole report to that e_type.
std::optional<std::string_view> header_type_name(std::uint16_t e_type) {
  switch (e_type) {
    case 1: return "ET_REL object";
    case 2: return "ET_EXEC executable";
    case 3: return "ET_DYN shared object";
    default: return std::nullopt;
  }
}

// Blocks after the first that writes anything are set off by one empty line.
void open_block(std::string& out) {
  if (!out.empty()) out += '\n';
}

void append_counts(std::string& out, const ReportCounts& counts, const InspectSelection& selection,
                   vq::m68k::CpuModel cycle_model) {
  // Leaves before open_block, which would otherwise add an empty line with no block under it.
  if (selection.symbols && selection.relocs && selection.functions && selection.cycles) return;
  open_block(out);
  if (!selection.symbols) {
    out += fmt::format("symbols:    {:>6}  (pass --inspect symbols for the table)\n", counts.symbols);
  }
  if (!selection.relocs) {
    out += fmt::format("relocs:     {:>6}  (pass --inspect relocs for the table)\n", counts.relocs);
  }
  if (!selection.functions) {
    out += fmt::format("functions:  {:>6}  (pass --inspect functions for sizes)\n", counts.functions);
  }
  if (!selection.cycles) {
    // The number is the function count again; the totals themselves appear only in the cycles
    // table.
    out += fmt::format("cycles:     {:>6}  (pass --inspect cycles for {} totals)\n", counts.functions,
                       cycle_model_name(cycle_model));
  }
  if (!selection.strings_settings) {
    out += fmt::format("strings:    {:>6}  (pass --inspect strings for the table)\n", counts.strings);
  }
}

// The space before the sign belongs to the result, so a zero addend leaves nothing after the
// symbol: 8 gives " +8", -4 gives " -4", 0 gives an empty string.
std::string addend_text(std::int32_t addend) { return addend == 0 ? std::string() : fmt::format(" {:+}", addend); }

// Caps the rows of the instruction table only; the totals above it are not cut.
constexpr std::size_t kShownRequirements = 50;

void append_cpu(std::string& out, const CpuReport& cpu) {
  open_block(out);
  out += "=== CPU Requirements ===\n";
  out += fmt::format("minimum cpu:             {}\n", cpu.min_cpu);
  out += fmt::format("fpu required:            {}\n", cpu.requires_fpu ? "yes" : "no");
  out += fmt::format("total instructions:      {:>6}\n", cpu.total_insns);
  out += fmt::format("non-68000 instructions:  {:>6}\n", cpu.non_68000_count);
  out += fmt::format("analysis scope:          {}\n", fmt_cpu_coverage(cpu));
  if (cpu.non_68000_insns.empty()) return;
  // Taking the smaller of the two keeps the loop inside the vector. With 120 entries the heading
  // reads "120 entries, showing up to 50" and 50 rows follow; with 3 entries, 3 rows follow.
  const std::size_t shown = std::min(cpu.non_68000_insns.size(), kShownRequirements);
  out += '\n';
  out += fmt::format("=== Non-68000 Instructions  ({} entries, showing up to {}) ===\n", cpu.non_68000_count, shown);
  for (std::size_t i = 0; i < shown; ++i) {
    const CpuRequirement& r = cpu.non_68000_insns[i];
    out += fmt::format("0x{:08X}  {:<12}  {:<8}  {}\n", r.address, r.mnemonic, r.min_cpu, r.reason);
  }
}

// The tables of `report` as text; `rows` gives the header its counts.
std::string render_elf_report_text(const ElfReport& report, const vq::link::ObjectRows& rows,
                                   const InspectSelection& selection, std::string_view format_name) {
  // The fallback 1 is never printed, since the type name is used only when there is a header.
  const std::uint16_t e_type = report.header ? report.header->e_type : 1;
  const std::optional<std::string_view> type_name = header_type_name(e_type);
  std::string out;
  if (report.header) {
    out += fmt::format("=== {} {} ===\n", format_name, type_name.value_or(""));
    if (report.header->entry != 0) out += fmt::format("entry:    0x{:08X}\n", report.header->entry);
    // The totals come from rows rather than from the report's tables, which are absent when not
    // selected.
    out += fmt::format("sections: {}  symbols: {}  relocs: {}\n", rows.sections.size(), rows.symbols.size(),
                       rows.relocs.size());
  }
  if (report.sections) {
    open_block(out);
    out += "=== Sections ===\n";
    for (const vq::link::SectionRow& s : *report.sections) {
      out += fmt::format("{:<12} {:<5} {:>8} bytes  align {}  flags 0x{:X}\n", inspect_shown_name(s.name), s.kind, s.size, s.align,
                         s.flags);
    }
  }
  if (report.counts) append_counts(out, *report.counts, selection, report.cycle_model);
  if (report.symbols) {
    open_block(out);
    out += fmt::format("=== Symbols ({}) ===\n", report.symbols->size());
    for (const vq::link::SymbolRow& s : *report.symbols) {
      out += fmt::format("0x{:08X}  {:<6} {:<12} {} ({} bytes)\n", s.value, s.binding, inspect_shown_name(s.section), inspect_shown_name(s.name),
                         s.size);
    }
  }
  if (report.functions) {
    open_block(out);
    out += fmt::format("=== Functions  ({} recovered entries, owned bytes) ===\n", report.functions->size());
    out += "Shared blocks count in each owner; bytes are not label extents.\n";
    // The labels run parallel to the functions: index i in one belongs to index i in the other, so
    // neither may be reordered or filtered alone before the loop.
    const std::vector<std::string> labels = count_shared_blocks(*report.functions);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const FunctionRecord& f = (*report.functions)[i];
      out += fmt::format("0x{:08X}  {:>8}  {}\n", f.address, f.size, inspect_shown_name(labels[i]));
    }
  }
  if (report.cycles) {
    open_block(out);
    out += fmt::format("=== Cycles  ({} entries, {}) ===\n", report.cycles->size(),
                       cycle_model_name(report.cycle_model));
    for (const CycleEntry& c : *report.cycles) {
      out += fmt::format("0x{:08X}  {:>8}  {}\n", c.address, c.cycles, inspect_shown_name(c.name));
    }
  }
  // Both are tested because both are dereferenced below: the table holds the strings and the
  // settings say how to render them.
  if (report.strings && selection.strings_settings) {
    open_block(out);
    out += render_strings_section(*report.strings, *selection.strings_settings);
  }
  if (report.relocs) {
    open_block(out);
    out += fmt::format("=== Relocations ({}) ===\n", report.relocs->size());
    for (const vq::link::RelocRow& r : *report.relocs) {
      // Four hex digits are a minimum, so a larger offset widens the column instead of being cut.
      // Offset 0x12 in .text with addend 4 starts ".text+0x0012" and ends with the symbol and "
      // +4".
      out += fmt::format("{}+0x{:04X}  {:<12} {}{}\n", inspect_shown_name(r.section), r.offset, r.type, inspect_shown_name(r.symbol),
                         addend_text(r.addend));
    }
  }
  if (report.cpu) append_cpu(out, *report.cpu);
  return out;
}

}  // namespace

std::string render_object_inspect(const vq::link::ObjectFile& object, const vq::link::ObjectRows& rows,
                                  const InspectSelection& selection, std::string_view format_name) {
  // Checked before the report is built, so the selection has no effect here; an e_type of 7 yields
  // only the "unknown e_type 7" line.
  if (!header_type_name(object.e_type)) {
    return fmt::format("=== {} (unknown e_type {}) ===\n", format_name, object.e_type);
  }
  const ElfReport report =
      build_object_report(rows, format_name, object.e_type, object.entry, selection, &object);
  return render_elf_report_text(report, rows, selection, format_name);
}

}  // namespace zuviz
