/*
 * Renders the inspection of a program as plain text, section by section in a fixed order.
 * render_header_report first builds a ProgramReport from the file and the selection, then
 * render_program_report_text walks the selected sections and appends each to one string. The data
 * come from three places: the parsed program, the report record, and, for relocation targets, the
 * raw bytes of the file. Some sections are drawn by functions held in ReportAnalyses, which are
 * tested before they are called.
 */
#include "report/header_report.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "labels/symbol_labels.hpp"
#include "render/prgflags.hpp"
#include "report/strings_section.hpp"

namespace zuviz {

namespace {

// Caps the rows of the non-68000 table; the totals printed above it are not cut.
constexpr std::size_t kShownCpuRows = 50;

void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

// Sections after the first are set apart by one empty line.
void open_section(std::string& out) {
  if (!out.empty()) out += '\n';
}

// A service text appended as it comes, ending in a line feed.
void append_block(std::string& out, const std::string& text) {
  out += text;
  if (!text.empty() && text.back() != '\n') out += '\n';
}

void size_lines(std::string& out, const TosProgram& p) {
  line(out, fmt::format("text:    {:>10} bytes", p.text_size));
  line(out, fmt::format("data:    {:>10} bytes", p.data_size));
  line(out, fmt::format("bss:     {:>10} bytes", p.bss_size));
}

// Prints an opening block that depends on the input kind. The magic lines are fixed text, chosen
// by the kind and not read from the file here.
void header_section(std::string& out, const ProgramReport& report, const TosProgram& p) {
  switch (p.kind) {
    case InputKind::Tos:
      line(out, "=== TOS Header ===");
      line(out, "magic:        0x601A (TOS executable)");
      size_lines(out, p);
      // When the symbol table was discarded, its size is still given, but the reason takes the
      // place of the entry count.
      if (p.symtab_discard) {
        line(out, fmt::format("symbols: {:>10} bytes  (discarded: {})", p.sym_size, *p.symtab_discard));
      } else {
        line(out, fmt::format("symbols: {:>10} bytes  ({} entries)", p.sym_size, p.symbols.size()));
      }
      append_prgflags_report(out, p.prgflags);
      line(out, fmt::format("relocation:   {}", p.has_relocs ? "present" : "none (absolute)"));
      if (report.gfa) {
        line(out, fmt::format("gfa runtime:  {}, library {} ({} signature matches)", report.gfa->abi,
                              report.gfa->library, report.gfa->signature_matches));
      }
      break;
    case InputKind::Cpx:
      line(out, "=== CPX Module ===");
      line(out, "magic:        0x601A (TOS executable at offset 512)");
      size_lines(out, p);
      append_prgflags_report(out, p.prgflags);
      break;
    case InputKind::Raw:
      line(out, "=== Raw binary (no header) ===");
      line(out, fmt::format("org:          0x{:08X}", p.load_base));
      line(out, fmt::format("size:    {:>10} bytes", p.text_size));
      break;
    case InputKind::Disk: line(out, "=== Disk image (no text section) ==="); break;
    case InputKind::Elf:
    case InputKind::Dri:
    case InputKind::Aout:
    case InputKind::Gst:
    case InputKind::Archive: line(out, "=== ELF object (see elf diagnostics) ==="); break;
  }
}

void layout_section(std::string& out, const ProgramReport& report, const TosProgram& p) {
  line(out, fmt::format("=== Section Layout  [load base 0x{:08X}] ===", p.load_base));
  // Names are not padded by the format, so each one passed in must be five characters wide, hence
  // the trailing blank in ".bss ".
  const auto row = [&](std::string_view name, std::uint32_t start, std::uint32_t end, std::uint32_t size) {
    line(out, fmt::format("{}  0x{:08X} \u2013 0x{:08X}  ({:>6} bytes)", name, start, end, size));
  };
  row(".text", p.text_start, p.text_end, p.text_size);
  row(".data", p.data_start, p.data_end, p.data_size);
  row(".bss ", p.bss_start, p.bss_end, p.bss_size);
  // The addresses are printed in any case; the entropy and relocation lines need the diagnostics
  // record.
  if (!report.section_diagnostics) return;
  const SectionDiagnostics& s = *report.section_diagnostics;
  line(out, fmt::format("entropy:      .text {:.2f} bits/B, .data {:.2f} bits/B{}", s.text_entropy, s.data_entropy,
                        s.high_entropy ? "  [high entropy: likely packed/compressed]" : ""));
  // Other input kinds get the entropy line alone.
  if (p.kind == InputKind::Tos || p.kind == InputKind::Cpx) {
    line(out, fmt::format("reloc rate:   {:.2f} relocs/KiB{}", s.relocs_per_kb,
                          s.low_reloc_density ? "  [low reloc density: PIC / packed / self-relocating]" : ""));
  }
}

// Gives a one-line count for each table that was not selected, with the option that would show it.
// A selected table prints its own count in its heading, so its line is left out here.
void counts_section(std::string& out, const ReportCounts& counts, const InspectSelection& sel,
                    vq::m68k::CpuModel cycle_model) {
  if (!sel.symbols) line(out, fmt::format("symbols:    {:>6}  (pass --inspect symbols for the table)", counts.symbols));
  if (!sel.relocs) line(out, fmt::format("relocs:     {:>6}  (pass --inspect relocs for the table)", counts.relocs));
  if (!sel.functions) {
    line(out, fmt::format("functions:  {:>6}  (pass --inspect functions for sizes)", counts.functions));
  }
  // The strings section has no flag: the presence of its settings is what selects it.
  if (!sel.strings_settings) {
    line(out, fmt::format("strings:    {:>6}  (pass --inspect strings for the table)", counts.strings));
  }
  if (!sel.cycles) {
    // The number shown is the function count, since counts carries no separate figure for cycles.
    line(out, fmt::format("cycles:     {:>6}  (pass --inspect cycles for {} totals)", counts.functions,
                          cycle_model_name(cycle_model)));
  }
}

// Each cell is four characters wide, so the columns after it line up.
std::string_view segment_cell(SymbolSegment segment) {
  switch (segment) {
    case SymbolSegment::Text: return "TEXT";
    case SymbolSegment::Data: return "DATA";
    case SymbolSegment::Bss: return "BSS ";
    case SymbolSegment::Abs: return "ABS ";
    case SymbolSegment::Unknown: break;
  }
  return "?   ";
}

void symbols_section(std::string& out, const TosProgram& p) {
  // A discarded table is reported as such before its format is considered, even if dvp_table is
  // set.
  const std::string_view table = p.symtab_discard ? "discarded" : p.dvp_table ? "Motorola DVP" : "DRI";
  line(out, fmt::format("=== Symbol Table  ({} entries, {}) ===", p.symbols.size(), table));
  if (p.symtab_discard) line(out, fmt::format("; sym region ({} bytes): {}", p.sym_size, *p.symtab_discard));
  for (const ProgramSymbol& s : p.symbols) {
    line(out, fmt::format("0x{:08X}  {}  {}  {}", s.value, segment_cell(s.segment), s.global ? "global" : "local ",
                          s.name));
  }
  // The debug lines have no section of their own. They follow the symbols, set apart by an empty
  // line, and leave no heading when there are none.
  if (p.debug_lines.empty()) return;
  out += '\n';
  line(out, fmt::format("=== Debug Line Records ({} entries) ===", p.debug_lines.size()));
  for (const DebugLine& d : p.debug_lines) line(out, fmt::format("0x{:08X}  {:>5}  {}", d.address, d.line, d.file));
}

void functions_section(std::string& out, const std::vector<FunctionRecord>& functions) {
  line(out, fmt::format("=== Functions  ({} recovered entries, owned bytes) ===", functions.size()));
  line(out, "Shared blocks count in each owner; bytes are not label extents.");
  // The labels are read by the same index as the functions, so the vector must hold one for each
  // function in the same order.
  const std::vector<std::string> labels = count_shared_blocks(functions);
  for (std::size_t i = 0; i < functions.size(); ++i) {
    line(out, fmt::format("0x{:08X}  {:>8}  {}", functions[i].address, functions[i].size, labels[i]));
  }
}

void cycles_section(std::string& out, const std::vector<CycleEntry>& cycles, vq::m68k::CpuModel model) {
  line(out, fmt::format("=== Cycles  ({} entries, {}) ===", cycles.size(), cycle_model_name(model)));
  for (const CycleEntry& c : cycles) line(out, fmt::format("0x{:08X}  {:>8}  {}", c.address, c.cycles, c.name));
}

// Shows for each relocated site the address it refers to, by reading the longword stored at that
// site and adding the load base. Where a suitable symbol sits at that address, its name replaces
// the number.
void relocs_section(std::string& out, ReportBytes file, const TosProgram& p) {
  line(out, fmt::format("=== Relocation Table  ({} entries) ===", p.relocs.size()));
  if (p.relocs.empty()) return;
  const SymbolLabels labels =
      build_symbol_labels(p.symbols, p.load_base, static_cast<std::int32_t>(p.load_base));
  for (const std::uint32_t a : p.relocs) {
    // The offset is taken in 64 bits, so a site below the load base cannot
    // wrap into the file.
    const std::uint64_t offset = kTosHeaderSize + std::uint64_t{static_cast<std::uint32_t>(a - p.load_base)};
    // This value stands when the four bytes of the site do not all lie within the file, so such a
    // row shows the load base as its target.
    std::uint32_t target = p.load_base;
    if (offset + 4 <= file.size()) {
      const auto at = static_cast<std::size_t>(offset);
      // The longword is big-endian whatever the host. With a load base of 0x00010000, the bytes 00
      // 00 01 20 give the target 0x00010120.
      target = ((std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
                (std::uint32_t{file[at + 2]} << 8) | std::uint32_t{file[at + 3]}) +
               p.load_base;
    }
    std::string suffix = fmt::format("  ->  0x{:08X}", target);
    // The first symbol in text, data or bss wins. Absolute and unknown symbols are skipped, since
    // their value may equal the target without naming a place in the program.
    for (const auto& [index, symbol] : labels.symbols_at(target)) {
      const SymbolSegment seg = symbol->segment;
      if (seg == SymbolSegment::Text || seg == SymbolSegment::Data || seg == SymbolSegment::Bss) {
        suffix = fmt::format("  ->  {}", symbol->name);
        break;
      }
    }
    line(out, fmt::format("0x{:08X}{}", a, suffix));
  }
}

void cpu_section(std::string& out, const CpuReport& cpu) {
  line(out, "=== CPU Requirements ===");
  line(out, fmt::format("minimum cpu:             {}", cpu.min_cpu));
  line(out, fmt::format("fpu required:            {}", cpu.requires_fpu ? "yes" : "no"));
  line(out, fmt::format("total instructions:      {:>6}", cpu.total_insns));
  line(out, fmt::format("non-68000 instructions:  {:>6}", cpu.non_68000_count));
  line(out, fmt::format("analysis scope:          {}", fmt_cpu_coverage(cpu)));
  // A program without such instructions ends here, with no empty second table.
  if (cpu.non_68000_insns.empty()) return;
  // The heading gives both figures: 120 entries read "120 entries, showing up to 50", and 7
  // entries read "7 entries, showing up to 7".
  const std::size_t shown = std::min(cpu.non_68000_insns.size(), kShownCpuRows);
  out += '\n';
  line(out, fmt::format("=== Non-68000 Instructions  ({} entries, showing up to {}) ===", cpu.non_68000_insns.size(),
                        shown));
  for (std::size_t i = 0; i < shown; ++i) {
    const CpuRequirement& r = cpu.non_68000_insns[i];
    line(out, fmt::format("0x{:08X}  {:<12}  {:<8}  {}", r.address, r.mnemonic, r.min_cpu, r.reason));
  }
}

void dsp_section(std::string& out, const std::vector<EmbeddedDspProgram>& list) {
  line(out, fmt::format("=== Embedded DSP Binaries ({}) ===", list.size()));
  if (list.empty()) {
    line(out, "no embedded DSP binaries detected");
    return;
  }
  // Every stored program this record holds carries its 68k address, so the
  // guest column is always on.
  const bool referenced = std::ranges::any_of(list, [](const EmbeddedDspProgram& p) { return p.reference.has_value(); });
  // The guest heading is padded to 12 characters, the width of guest_cell: "0x", eight digits and
  // two blanks.
  line(out, fmt::format("offset      {}length  format  entry   P words  X words  Y words{}", "guest       ",
                        referenced ? "  referenced by" : ""));
  for (const EmbeddedDspProgram& p : list) {
    const std::string guest_cell = fmt::format("0x{:08X}  ", p.finding.address);
    const std::string ref_cell = referenced && p.reference
                                     ? fmt::format("  {} @ 0x{:08X}", p.reference->call_name, p.reference->trap_address)
                                     : std::string();
    line(out, fmt::format("0x{:08X}  {}{:>6}  {:<6}  0x{:04X}  {:>7}  {:>7}  {:>7}{}", p.offset, guest_cell,
                          p.finding.byte_size, p.finding.format, p.entry, p.p_words, p.x_words, p.y_words, ref_cell));
  }
}

void not_available(std::string& out, std::string_view what) { line(out, fmt::format("{}: not available yet", what)); }

}  // namespace

// Draws what the report already holds and runs no analysis of its own. The report, file and
// program must belong together, as the symbols and relocations are read from the program and the
// rest largely from the report.
std::string render_program_report_text(const ReportAnalyses& analyses, const ProgramReport& report, ReportBytes file,
                                       const TosProgram& program, const InspectSelection& sel) {
  // A service this build lacks is named where its section would be, rather
  // than shown as if it had found nothing.
  std::string out;
  if (sel.header) header_section(out, report, program);
  if (sel.sections) {
    open_section(out);
    layout_section(out, report, program);
  }
  if (sel.regions) {
    open_section(out);
    append_block(out, render_region_table(report.regions ? *report.regions : std::vector<Region>{}));
  }
  // The counts follow the presence of the record, not a flag of the selection.
  if (report.counts) {
    open_section(out);
    counts_section(out, *report.counts, sel, report.cycle_model);
  }
  if (sel.symbols) {
    open_section(out);
    symbols_section(out, program);
  }
  if (sel.functions) {
    open_section(out);
    // An absent list is passed on as an empty one, so the heading then reads 0 entries. Cycles are
    // handled the same way.
    functions_section(out, report.functions ? *report.functions : std::vector<FunctionRecord>{});
  }
  if (sel.cycles) {
    open_section(out);
    cycles_section(out, report.cycles ? *report.cycles : std::vector<CycleEntry>{}, report.cycle_model);
  }
  if (sel.relocs) {
    open_section(out);
    relocs_section(out, file, program);
  }
  if (sel.strings_settings) {
    open_section(out);
    append_block(out, render_strings_section(report.strings ? *report.strings : std::vector<StringCandidate>{},
                                             *sel.strings_settings));
  }
  if (sel.cpu) {
    open_section(out);
    // Here absence is told apart from an empty result, because a report of zeros would read as a
    // finding.
    if (report.cpu) {
      cpu_section(out, *report.cpu);
    } else {
      not_available(out, "the processor check");
    }
  }
  if (sel.embedded_dsp) {
    open_section(out);
    dsp_section(out, report.embedded_dsp ? *report.embedded_dsp : std::vector<EmbeddedDspProgram>{});
    // Both the record and the function that draws it are needed. The table of stored programs
    // above is printed either way, so the message concerns the uploads alone.
    if (report.host_dsp && analyses.render_host_dsp_report) {
      append_block(out, analyses.render_host_dsp_report(*report.host_dsp));
    } else {
      not_available(out, "the report of DSP uploads");
    }
  }
  if (sel.stos) {
    open_section(out);
    // Testing the renderer before the call matters as much as testing the record: either one may
    // be absent, and both cases end in the same message. The hardware section below works alike.
    if (report.stos && analyses.render_stos_inspect_view) {
      append_block(out, analyses.render_stos_inspect_view(*report.stos));
    } else {
      not_available(out, "the STOS identification");
    }
  }
  if (sel.hw) {
    open_section(out);
    if (report.hw && analyses.render_hw_access_report) {
      append_block(out, analyses.render_hw_access_report(*report.hw));
    } else {
      not_available(out, "the hardware-access report");
    }
  }
  return out;
}

// The same selection goes to both steps, so the report is built for the sections that are then
// printed.
std::string render_header_report(const ReportAnalyses& analyses, ReportBytes file, const TosProgram& program,
                                 const InspectSelection& selection,
                                 const std::optional<std::vector<Region>>& regions) {
  const ProgramReport report = build_program_report(analyses, file, program, selection, regions);
  return render_program_report_text(analyses, report, file, program, selection);
}

// Selects the eight sections named below. The fields for regions, strings, STOS and hardware
// access keep the defaults of InspectSelection, and no regions are handed in.
std::string render_header_report_all(const ReportAnalyses& analyses, ReportBytes file, const TosProgram& program) {
  InspectSelection all;
  all.header = all.sections = all.symbols = all.relocs = all.functions = all.cycles = all.cpu = all.embedded_dsp = true;
  all.mode = InspectMode::Views;
  return render_header_report(analyses, file, program, all, std::nullopt);
}

}  // namespace zuviz
