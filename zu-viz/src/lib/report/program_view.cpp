/*
 * Turns the facts of a program report into text by appending to one string. `render_program_view`
 * tests the selection in a fixed sequence and hands the string to one helper per view; a helper
 * writes its heading or title first, then its table or a remark. Most facts come from the report,
 * but header, symbols and relocation sites are read from the parsed program, the region list is a
 * separate argument, and the raw bytes serve the relocation targets alone. `inspect_tos_view`
 * first builds the report with the same selection, while `render_cpx_view` takes a finished one
 * and puts the module's own header in front.
 */
#include "report/program_view.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/paint_text.hpp"
#include "render/prgflags.hpp"
#include "report/table.hpp"

namespace zuviz {

namespace {

// Middle dot with two spaces on both sides; the headings and remarks below use it to part their
// facts.
constexpr std::string_view kDot = "  \u00B7  ";

// `right_aligned` runs parallel to `headers`, one flag per column; the field/value tables pass it
// empty.
TextTable table_of(std::vector<std::string> headers, std::vector<bool> right_aligned) {
  return TextTable{.headers = std::move(headers), .right_aligned = std::move(right_aligned), .rows = {}, .footer = {}};
}

// The input kind picks the rows: the executable lists its header fields, a raw image has no header
// facts to show beyond its origin and its size, which is taken from `text_size`.
void header_section(std::string& out, const TosProgram& p, ViewStyle style) {
  push_view_heading(out, style.colour, p.kind == InputKind::Raw ? "raw" : "header",
                    "load base " + format_view_address(p.load_base));
  TextTable t = table_of({"field", "value"}, {});
  switch (p.kind) {
    case InputKind::Tos:
      t.rows.push_back({"magic", "0x601A (TOS executable)"});
      t.rows.push_back({"text", format_byte_size(p.text_size)});
      t.rows.push_back({"data", format_byte_size(p.data_size)});
      t.rows.push_back({"bss", format_byte_size(p.bss_size)});
      // The entry count is derived from the byte size at 14 bytes an entry, so 2800 bytes show as
      // 200 entries and a partial last entry is dropped. The symbols view counts the parsed
      // symbols instead, so the two numbers need not agree.
      t.rows.push_back({"symbols", fmt::format("{}  ({} entries)", format_byte_size(p.sym_size),
                                               format_grouped_decimal(p.sym_size / 14))});
      // The rows are made for this loop alone, so their strings can be moved from; the range-for
      // keeps the returned container alive until the loop ends.
      for (auto& [key, value] : render_prgflags_report(p.prgflags)) t.rows.push_back({std::move(key), std::move(value)});
      t.rows.push_back({"relocation", p.has_relocs ? "present" : "none (absolute)"});
      break;
    case InputKind::Raw:
      t.rows.push_back({"org", format_view_address(p.load_base)});
      t.rows.push_back({"size", format_byte_size(p.text_size)});
      break;
    default: t.rows.push_back({"kind", "see object diagnostics"}); break;
  }
  push_view_table(out, t, style);
}

// Entropy and relocation density go into the heading, not the table. They are absent for a file
// shorter than a program header, and the section then has a bare title above the same three rows.
void sections_section(std::string& out, const ProgramReport& report, const TosProgram& p, ViewStyle style) {
  if (report.section_diagnostics) {
    const SectionDiagnostics& s = *report.section_diagnostics;
    push_view_heading(out, style.colour, "sections",
                      fmt::format("entropy .text {:.2f} b/B, .data {:.2f} b/B{}relocs {:.2f}/KiB{}{}", s.text_entropy,
                                  s.data_entropy, kDot, s.relocs_per_kb, s.high_entropy ? "  [high entropy]" : "",
                                  s.low_reloc_density ? "  [low reloc density]" : ""));
  } else {
    push_view_title(out, style, "sections");
  }
  TextTable t = table_of({"section", "start", "end", "bytes"}, {false, true, true, true});
  // Start, end and size are printed as the program holds them; nothing here derives one from the
  // others.
  const auto row = [&t](std::string_view name, std::uint32_t start, std::uint32_t end, std::uint32_t size) {
    t.rows.push_back({std::string(name), format_view_address(start), format_view_address(end),
                      format_grouped_decimal(size)});
  };
  row(".text", p.text_start, p.text_end, p.text_size);
  row(".data", p.data_start, p.data_end, p.data_size);
  row(".bss", p.bss_start, p.bss_end, p.bss_size);
  push_view_table(out, t, style);
}

// Summary aid: one row for each listed table that the selection does not already show in full,
// with its size and the option that opens it.
void tables_section(std::string& out, const ReportCounts& counts, const InspectSelection& sel, ViewStyle style) {
  TextTable t = table_of({"table", "entries", "view"}, {false, true, false});
  // The name is also printed as the `--inspect` argument, so a row's name must stay a word that
  // option accepts.
  const auto row = [&t](std::string_view name, std::uint64_t count) {
    t.rows.push_back({std::string(name), format_grouped_decimal(count), fmt::format("--inspect {}", name)});
  };
  if (!sel.symbols) row("symbols", counts.symbols);
  if (!sel.relocs) row("relocs", counts.relocs);
  if (!sel.functions) row("functions", counts.functions);
  // Cycles reuse the function count, since the count-only listing run returns the number of
  // functions and has no separate figure for cycle entries.
  if (!sel.cycles) row("cycles", counts.functions);
  if (!sel.strings_settings) row("strings", counts.strings);
  // When the selection shows all five tables there is nothing to point to, and the title is left
  // out too.
  if (t.rows.empty()) return;
  push_view_title(out, style, "tables  \u00B7  pass --inspect <view> for a listing");
  push_view_table(out, t, style);
}

std::string_view segment_cell(SymbolSegment segment) {
  switch (segment) {
    case SymbolSegment::Text: return "TEXT";
    case SymbolSegment::Data: return "DATA";
    case SymbolSegment::Bss: return "BSS";
    case SymbolSegment::Abs: return "ABS";
    case SymbolSegment::Unknown: break;
  }
  // Reached for `Unknown` and for a value outside the enumeration, so the cell is never empty.
  return "?";
}

void symbols_section(std::string& out, const TosProgram& p, ViewStyle style) {
  push_view_heading(out, style.colour, "symbols", format_grouped_decimal(p.symbols.size()) + " entries");
  TextTable t = table_of({"address", "seg", "scope", "name"}, {true, false, false, false});
  t.rows.reserve(p.symbols.size());
  for (const ProgramSymbol& s : p.symbols) {
    // Symbol names are bytes from the input file and may hold control characters, so they go
    // through `terminal_safe_text` before they are put in a cell.
    t.rows.push_back(
        {format_view_address(s.value), std::string(segment_cell(s.segment)), s.global ? "global" : "local",
         terminal_safe_text(s.name)});
  }
  push_view_table(out, t, style);
}

std::string_view charset_name(StringCharset charset) {
  switch (charset) {
    case StringCharset::Ascii: return "Ascii";
    case StringCharset::Printable: return "Printable";
    case StringCharset::Atari: return "Atari";
  }
  return "Ascii";
}

// The heading repeats the minimum length and the character set because the count means little
// without them: the same file gives another number under other settings. With no strings the
// heading stands alone.
void strings_section(std::string& out, const std::vector<StringCandidate>& strings, const StringsOptions& settings,
                     ViewStyle style) {
  push_view_heading(out, style.colour, "strings",
                    fmt::format("{} strings{}min-len {}  charset {}", format_grouped_decimal(strings.size()), kDot,
                                settings.min_len, charset_name(settings.charset)));
  if (!strings.empty()) push_view_table(out, string_rows_table(strings), style);
}

void regions_section(std::string& out, const std::optional<std::vector<Region>>& regions, ViewStyle style) {
  // Without a region list there is no heading, only an empty line, and not even that when this
  // would be the first output. An empty list is a different case: it gets a heading with zero sums
  // and no table.
  if (!regions) {
    if (!out.empty()) out += '\n';
    return;
  }
  // One byte sum per region kind, indexed by the enumerator's value. The five kinds named in the
  // heading must therefore have values from 0 to 4; a new kind needs a larger array and its own
  // place in the heading.
  std::array<std::uint64_t, 5> sums{};
  TextTable t = table_of({"kind", "start", "end", "bytes", "why"}, {false, true, true, true, false});
  for (const Region& r : *regions) {
    // `end` is exclusive: $10000 to $10400 counts 1024 bytes. A region whose end lies before its
    // start counts as 0, because the unsigned subtraction would otherwise wrap to a huge number.
    const std::uint64_t bytes = r.end < r.start ? 0 : std::uint64_t{r.end} - r.start;
    const auto kind = static_cast<std::size_t>(r.kind);
    // A kind beyond the array still gets its row but is left out of the sums; without the test it
    // would write past the array.
    if (kind < sums.size()) sums[kind] += bytes;
    t.rows.push_back({std::string(region_kind_text(r.kind)), format_view_address(r.start), format_view_address(r.end),
                      format_grouped_decimal(bytes), std::string(r.why)});
  }
  const auto g = [&sums](RegionKind k) { return format_grouped_decimal(sums[static_cast<std::size_t>(k)]); };
  push_view_heading(out, style.colour, "regions",
                    fmt::format("{} regions{}code {} B{}data {} B{}string {} B{}bss {} B{}unknown {} B",
                                format_grouped_decimal(regions->size()), kDot, g(RegionKind::Code), kDot,
                                g(RegionKind::Data), kDot, g(RegionKind::String), kDot, g(RegionKind::Bss), kDot,
                                g(RegionKind::Unknown)));
  if (!regions->empty()) push_view_table(out, t, style);
}

// Lists each relocation site with the address its longword refers to after loading, by symbol name
// where a symbol sits exactly there. The report supplies only the list of invalid sites; the
// targets are read from `file`, which must therefore start with the header, zeroed or real.
void relocs_section(std::string& out, const ProgramReport& report, ReportBytes file, const TosProgram& p,
                    ViewStyle style) {
  push_view_heading(out, style.colour, "relocs", format_grouped_decimal(p.relocs.size()) + " entries");
  std::unordered_map<std::uint32_t, const std::string*> names;
  for (const ProgramSymbol& s : p.symbols) {
    // Absolute and unknown symbols stay out: their values need not be places in the program, and a
    // constant that happens to equal a target would give it a false name.
    if (s.segment == SymbolSegment::Text || s.segment == SymbolSegment::Data || s.segment == SymbolSegment::Bss) {
      // The map borrows pointers to the names in `p.symbols`, which outlives it; no string is
      // copied.
      names.emplace(s.value, &s.name);  // the first of equal values keeps its place
    }
  }
  // A copy, because the binary search below needs sorted values and the report is const. An absent
  // list becomes an empty one, so no site is marked.
  std::vector<std::uint32_t> invalid = report.alcyon_invalid_relocs.value_or(std::vector<std::uint32_t>{});
  std::ranges::sort(invalid);
  TextTable t = table_of({"field", "target"}, {true, false});
  t.rows.reserve(p.relocs.size());
  for (const std::uint32_t site : p.relocs) {
    // Taken in 64 bits: a site below the load base or far beyond the file
    // must not wrap into it.
    const std::uint64_t d = static_cast<std::uint32_t>(site - p.load_base);
    // Stays the target when the file does not hold the whole longword; the row is still written,
    // so the table has as many rows as the heading says.
    std::uint32_t target = p.load_base;
    // 32 is the 28-byte header plus the 4 bytes to read. With a file of 100 bytes the last
    // accepted `d` is 68, which reads bytes 96 to 99. For a site 4 below the load base `d` is
    // 0xFFFFFFFC; the 64-bit sum is 0x10000001C and fails the test, where a 32-bit sum would be
    // 0x1C and pass.
    if (d + 32 <= file.size()) {
      const auto at = static_cast<std::size_t>(kTosHeaderSize + d);
      // The stored longword is big-endian and relative to the program start, so the load base is
      // added: bytes 00 00 01 20 at load base $10000 give $10120. The addition is modulo 2^32.
      target = ((std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
                (std::uint32_t{file[at + 2]} << 8) | std::uint32_t{file[at + 3]}) +
               p.load_base;
    }
    // Only an exact match is named: with a symbol at $10100, a target of $10102 shows as a plain
    // address.
    const auto named = names.find(target);
    std::string cell = named != names.end() ? terminal_safe_text(*named->second) : format_view_address(target);
    if (std::ranges::binary_search(invalid, site)) cell += " [invalid Alcyon small-model relocation]";
    t.rows.push_back({format_view_address(site), std::move(cell)});
  }
  push_view_table(out, t, style);
}

// Shows separate findings one after the other: the extension's token table, the compiled-program
// identity with its properties, then a compiler extension and a packing note where the
// identification has them. Each finding carries its own identity, and the first three also a
// confidence.
void stos_section(std::string& out, const StosIdentification& id, ViewStyle style) {
  push_view_heading(out, style.colour, "stos",
                    fmt::format("{} ({})", id.extension.identity, id.extension.confidence));
  if (!id.extension.tokens.empty()) {
    TextTable t = table_of({"offset", "token", "status", "name"}, {true, true, false, false});
    for (const StosToken& tok : id.extension.tokens) {
      t.rows.push_back({format_view_address(static_cast<std::uint32_t>(tok.offset)), fmt::format("${:02X}", tok.token),
                        tok.status, terminal_safe_text(tok.name)});
    }
    push_view_table(out, t, style);
  } else {
    push_remark_line(out, style, "no STOS extension table found");
  }
  const StosCompiledIdentity& c = id.compiled;
  // The compiler version is optional; without it the brackets hold the confidence alone.
  std::string compiled = c.version ? fmt::format("{} (compiler V {}, {})", c.identity, *c.version, c.confidence)
                                   : fmt::format("{} ({})", c.identity, c.confidence);
  out += paint_text(style.colour, kDim, fmt::format("compiled{}{}", kDot, compiled));
  out += '\n';
  TextTable props = table_of({"property", "value"}, {});
  if (c.mode) {
    std::string mode = *c.mode;
    // Upper-cases a to z by hand, so the result does not depend on the locale and other bytes pass
    // unchanged, without the undefined behaviour `toupper` has for negative `char` values.
    for (char& ch : mode) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    props.rows.push_back({"mode", std::move(mode)});
  }
  const auto joined = [](const std::vector<std::string>& items) { return fmt::format("{}", fmt::join(items, ", ")); };
  if (!c.subsystems.empty()) props.rows.push_back({"subsystems", joined(c.subsystems)});
  if (!c.extensions.empty()) props.rows.push_back({"extensions", joined(c.extensions)});
  if (!c.banks.empty()) {
    std::vector<std::string> banks;
    for (const StosBank& b : c.banks) banks.push_back(fmt::format("#{} {} ({} bytes)", b.index, b.name, b.size));
    props.rows.push_back({"banks", joined(banks)});
  }
  // Properties are added only where something was found, so the table may have no rows and is then
  // skipped.
  if (!props.rows.empty()) push_view_table(out, props, style);
  if (id.compiler_extension) {
    const StosCompilerExtension& e = *id.compiler_extension;
    // The text ends in a comma and a space so that it can stand directly before the confidence:
    // slot 3 gives "slot 3 (.EC3), ", and no slot gives nothing.
    const std::string slot = e.slot ? fmt::format("slot {} (.EC{}), ", *e.slot, *e.slot) : std::string();
    out += paint_text(style.colour, kDim,
                      fmt::format("compiler extension{}{} ({}{}, {} routines, {} tokens)", kDot, e.identity, slot,
                                  e.confidence, e.routines.size(), e.token_count));
    out += '\n';
    TextTable t = table_of({"routine", "code offset", "bytes", "command"}, {true, true, true, false});
    for (const StosExtensionRoutine& r : e.routines) {
      // A routine without a name gets "-" as its command.
      t.rows.push_back({fmt::format("{}", r.index), format_view_address(r.code_offset), format_grouped_decimal(r.size),
                        terminal_safe_text(r.name.value_or("-"))});
    }
    push_view_table(out, t, style);
  }
  if (id.packed_hint) push_remark_line(out, style, fmt::format("note{}{}", kDot, *id.packed_hint));
}

// Builds a table whose columns depend on the list: "guest" appears when at least one program has a
// 68k address, "referenced by" when at least one has a reference. That makes 7 to 9 columns.
void dsp_section(std::string& out, const std::vector<EmbeddedDspProgram>& list, ViewStyle style) {
  push_view_heading(out, style.colour, "embedded dsp binaries", fmt::format("{} detected", list.size()));
  if (list.empty()) {
    push_remark_line(out, style, "no embedded DSP binaries detected");
    return;
  }
  // The record keeps address 0 for a program found by its file form alone
  // outside text and data: it has no 68k address.
  const auto has_guest = [](const EmbeddedDspProgram& p) { return p.finding.address != 0; };
  // Decided over the whole list before any row is built, because all rows must have the same
  // columns.
  const bool guest = std::ranges::any_of(list, has_guest);
  const bool referenced = std::ranges::any_of(list, [](const EmbeddedDspProgram& p) { return p.reference.has_value(); });
  TextTable t;
  t.headers = {"offset"};
  t.right_aligned = {true};
  if (guest) {
    t.headers.emplace_back("guest");
    t.right_aligned.push_back(true);
  }
  for (const auto* h : {"length", "format", "entry", "p words", "x words", "y words"}) {
    t.headers.emplace_back(h);
    // Wrapped in a `string_view` to compare the text; comparing the bare pointers would test
    // addresses. All six columns but "format" are right-aligned.
    t.right_aligned.push_back(std::string_view(h) != "format");
  }
  if (referenced) {
    t.headers.emplace_back("referenced by");
    t.right_aligned.push_back(false);
  }
  for (const EmbeddedDspProgram& p : list) {
    // Cells must be appended in the order of the headers and under the same two conditions, or
    // later cells slide under the wrong heading. A program that lacks a value others have gets "-"
    // to hold its place.
    std::vector<std::string> row{format_view_address(static_cast<std::uint32_t>(p.offset))};
    if (guest) row.push_back(has_guest(p) ? format_view_address(p.finding.address) : "-");
    row.push_back(format_grouped_decimal(p.finding.byte_size));
    row.push_back(p.finding.format);
    row.push_back(fmt::format("0x{:04X}", p.entry));
    row.push_back(format_grouped_decimal(p.p_words));
    row.push_back(format_grouped_decimal(p.x_words));
    row.push_back(format_grouped_decimal(p.y_words));
    if (referenced) {
      row.push_back(p.reference
                        ? fmt::format("{} @ {}", p.reference->call_name, format_view_address(p.reference->trap_address))
                        : "-");
    }
    t.rows.push_back(std::move(row));
  }
  push_view_table(out, t, style);
}

std::string_view direction_text(HwAccessDirection d) {
  switch (d) {
    case HwAccessDirection::Read: return "READ";
    case HwAccessDirection::Write: return "WRITE";
    case HwAccessDirection::ReadWrite: return "READ_WRITE";
    case HwAccessDirection::Address: return "ADDRESS";
  }
  return "READ";
}

// Two tables from one scan: totals per subsystem, then every single access under a second heading.
// The totals are printed as the scan counted them and are not recomputed from the sites.
void hw_section(std::string& out, const HwAccessReport& hw, ViewStyle style) {
  push_view_heading(out, style.colour, "hardware accesses",
                    fmt::format("{} total ({} direct, {} indirect, {} machine-specific)",
                                format_grouped_decimal(hw.total_accesses), format_grouped_decimal(hw.direct_accesses),
                                format_grouped_decimal(hw.indirect_accesses),
                                format_grouped_decimal(hw.machine_specific_accesses)));
  // No sites ends the section after the remark, so neither table is drawn.
  if (hw.sites.empty()) {
    push_remark_line(out, style, "no hardware register accesses detected");
    return;
  }
  TextTable subsystems =
      table_of({"subsystem", "total", "reads", "writes", "rmw", "addr", "registers"},
               {false, true, true, true, true, true, false});
  for (const HwSubsystemSummary& s : hw.subsystems) {
    subsystems.rows.push_back({s.subsystem, format_grouped_decimal(s.total), format_grouped_decimal(s.reads),
                               format_grouped_decimal(s.writes), format_grouped_decimal(s.read_writes),
                               format_grouped_decimal(s.addresses), fmt::format("{}", fmt::join(s.registers, ", "))});
  }
  push_view_table(out, subsystems, style);
  push_view_heading(out, style.colour, "hardware access sites", format_grouped_decimal(hw.sites.size()) + " entries");
  TextTable sites = table_of(
      {"pc", "target", "subsystem", "register", "dir", "size", "mode", "usage", "machines", "instruction"},
      {true, true, false, false, false, false, false, false, false, false});
  for (const HwAccess& a : hw.sites) {
    // "-" marks an access without a recorded read usage; with one, anything but `Steer` shows as
    // STORED.
    std::string usage = "-";
    if (a.read_usage) usage = *a.read_usage == HwReadUsage::Steer ? "STEER" : "STORED";
    sites.rows.push_back({format_view_address(a.address), format_view_address(a.target), a.subsystem, a.register_name,
                          std::string(direction_text(a.direction)), a.size,
                          a.addressing == HwAddressing::Direct ? "direct" : "indirect", std::move(usage), a.machines,
                          a.mnemonic});
  }
  push_view_table(out, sites, style);
}

// A section whose service this build lacks says so in place of its rows.
void not_available(std::string& out, ViewStyle style, std::string_view title, std::string_view what) {
  // Only a heading is written, made of the view's title and the name of the service, so the reader
  // can tell a check that did not run from one that found nothing.
  push_view_heading(out, style.colour, title, fmt::format("{} is not available yet", what));
}

}  // namespace

// `report`, `file` and `program` must belong to the same input, and the report should have been
// built for `sel`. A selected view whose data is absent still leaves a trace: functions, cycles,
// strings and stored DSP programs are drawn as empty, while cpu, stos and hardware accesses say
// that the service is not available. `analyses` is needed only to render the upload report.
std::string render_program_view(const ReportAnalyses& analyses, const ProgramReport& report, ReportBytes file,
                                const TosProgram& program, const InspectSelection& sel,
                                const std::optional<std::vector<Region>>& regions, ViewStyle style) {
  std::string out;
  if (sel.header) header_section(out, program, style);
  if (sel.sections) sections_section(out, report, program, style);
  // Besides summary mode this needs the counts, which are optional in the report.
  if (sel.mode == InspectMode::Summary && report.counts) tables_section(out, *report.counts, sel, style);
  if (sel.symbols) symbols_section(out, program, style);
  if (sel.functions) {
    // The two arms differ in value category, so the result is a temporary: a copy of the list or
    // an empty one. Binding it to a const reference keeps it alive to the end of the block.
    const std::vector<FunctionRecord>& functions = report.functions ? *report.functions : std::vector<FunctionRecord>{};
    push_view_heading(out, style.colour, "functions",
                      format_grouped_decimal(functions.size()) + " recovered entries");
    push_view_table(out, function_rows_table(functions), style);
  }
  if (sel.cycles) {
    const std::vector<CycleEntry>& cycles = report.cycles ? *report.cycles : std::vector<CycleEntry>{};
    push_view_heading(out, style.colour, "cycles",
                      fmt::format("{} functions{}{} static costs", format_grouped_decimal(cycles.size()), kDot,
                                  cycle_model_name(report.cycle_model)));
    push_view_table(out, cycle_rows_table(cycles), style);
  }
  if (sel.strings_settings) {
    strings_section(out, report.strings ? *report.strings : std::vector<StringCandidate>{}, *sel.strings_settings,
                    style);
  }
  if (sel.regions) regions_section(out, regions, style);
  if (sel.relocs) relocs_section(out, report, file, program, style);
  if (sel.cpu) {
    if (report.cpu) {
      push_cpu_view_sections(out, *report.cpu, style);
    } else {
      not_available(out, style, "cpu requirements", "the processor check");
    }
  }
  if (sel.stos) {
    if (report.stos) {
      stos_section(out, *report.stos, style);
    } else {
      not_available(out, style, "stos", "the STOS identification");
    }
  }
  if (sel.embedded_dsp) {
    // The stored programs and the uploads are independent: an empty list here does not suppress
    // the upload report that follows.
    dsp_section(out, report.embedded_dsp ? *report.embedded_dsp : std::vector<EmbeddedDspProgram>{}, style);
    // Both are needed, the discovered uploads and the function that prints them; calling an empty
    // `std::function` would throw `std::bad_function_call`.
    if (report.host_dsp && analyses.render_host_dsp_report) {
      out += analyses.render_host_dsp_report(*report.host_dsp);
    } else {
      push_remark_line(out, style, "the report of DSP uploads is not available yet");
    }
  }
  if (sel.hw) {
    if (report.hw) {
      hw_section(out, *report.hw, style);
    } else {
      not_available(out, style, "hardware accesses", "the hardware-access scan");
    }
  }
  return out;
}

std::string inspect_tos_view(const ReportAnalyses& analyses, ReportBytes file, const TosProgram& program,
                             const InspectSelection& selection, const std::optional<std::vector<Region>>& regions,
                             ViewStyle style) {
  // Uses the one selection for building and drawing, so the report holds what the views ask for.
  // `listed_text` keeps its empty default, so the string scan gets no text items from a listing
  // run.
  const ProgramReport report = build_program_report(analyses, file, program, selection, regions);
  return render_program_view(analyses, report, file, program, selection, regions, style);
}

// The values are returned as the header holds them, apart from "(none)" for empty text; a caller
// that prints to a terminal has to make them printable, as `render_cpx_view` does.
std::vector<std::pair<std::string, std::string>> cpx_header_rows(const CpxHeader& h) {
  const auto or_none = [](const std::string& text) { return text.empty() ? std::string("(none)") : text; };
  const auto yes_no = [](bool on) { return std::string(on ? "yes" : "no"); };
  // The version's high byte is printed in decimal and its low byte as two hex digits: 0x0102 gives
  // "1.02" and 0x0110 gives "1.10". The indented labels are the single flags under the "cpx flags"
  // word.
  return {
      {"cpx magic", fmt::format("0x{:04X}", h.magic)},
      {"cpx id", or_none(h.cpx_id)},
      {"cpx version", fmt::format("{}.{:02X}", h.cpx_version >> 8, h.cpx_version & 0xFFU)},
      {"cpx title", or_none(h.title)},
      {"cpx icon text", or_none(h.icon_text)},
      {"cpx flags", fmt::format("0x{:04X}", h.flags)},
      {"  setonly", yes_no(h.set_only)},
      {"  bootinit", yes_no(h.boot_init)},
      {"  resident", yes_no(h.resident)},
  };
}

std::string render_cpx_view(const CpxHeader& header, const ReportAnalyses& analyses, const ProgramReport& report,
                            ReportBytes file, const TosProgram& program, const InspectSelection& selection,
                            const std::optional<std::vector<Region>>& regions, ViewStyle style) {
  // Here the version is the plain four-digit hex word, so 0x0102 reads "v0102", unlike the "1.02"
  // of the table below it.
  std::string out = paint_text(style.colour, kDim,
                               fmt::format("cpx{}id '{}'{}v{:04X}", kDot, terminal_safe_text(header.cpx_id), kDot,
                                           header.cpx_version));
  out += '\n';
  TextTable t = table_of({"field", "value"}, {});
  // The labels are fixed text and are moved as they are; the values can come from the module's
  // header and go through `terminal_safe_text`.
  for (auto& [label, value] : cpx_header_rows(header)) t.rows.push_back({std::move(label), terminal_safe_text(value)});
  push_view_table(out, t, style);
  out += '\n';
  // The program view is built in a string of its own and then appended, so its test for earlier
  // output sees only its own sections, not the module header above.
  out += render_program_view(analyses, report, file, program, selection, regions, style);
  return out;
}

}  // namespace zuviz
