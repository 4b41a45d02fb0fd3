/*
 * Turns report records into the text that styled views append to one growing string. The table
 * builders shape numbers and addresses with the small format functions, pass names and strings
 * found in the input through `terminal_safe_text`, and hand back a `TextTable` that is not yet
 * drawn. `push_view_table` draws such a table into the caller's string, and
 * `push_cpu_view_sections` joins both steps under headings. Nothing is kept between calls, so the
 * order of the push calls is the order of the output.
 */
#include "report/view_rows.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/paint_text.hpp"
#include "report/program_report_builder.hpp"
#include "report/table.hpp"
#include "vq/base/text.hpp"

namespace zuviz {

// Eight digits hold any 32-bit value, so the addresses of a column are equally wide: 500 becomes
// 0x000001F4.
std::string format_view_address(std::uint32_t address) { return fmt::format("0x{:08X}", address); }

std::string format_byte_size(std::uint64_t bytes) { return format_grouped_decimal(bytes) + " bytes"; }

std::string format_segment_label(const StringSegment& segment) {
  if (std::holds_alternative<SegmentText>(segment)) return "TEXT";
  if (std::holds_alternative<SegmentData>(segment)) return "DATA";
  if (const auto* section = std::get_if<SegmentSection>(&segment)) {
    // Cut by characters, so that a name never ends in half a character.
    const std::string& name = section->name;
    std::size_t at = 0;
    // Each outer step takes one lead byte, and the inner loop then takes its UTF-8 continuation
    // bytes (10xxxxxx). Nine two-byte characters stop at `at` = 16, which is eight whole
    // characters; a name of eight or fewer runs to its end and is kept whole.
    for (std::size_t chars = 0; at < name.size() && chars < 8; ++chars) {
      ++at;
      while (at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0U) == 0x80U) ++at;
    }
    return name.substr(0, at);
  }
  return "UNKNOWN";
}

// Use it on the plain text of a cell, before any painting: colour sequences are control characters
// too and would be escaped along with the rest.
std::string terminal_safe_text(std::string_view text) { return vq::escape_terminal_controls(text); }

void push_view_table(std::string& out, const TextTable& table, ViewStyle style) {
  out += render_table(table, style.unicode, style.colour);
}

void push_remark_line(std::string& out, ViewStyle style, std::string_view text) {
  std::string line(text);
  line += '\n';
  out += paint_text(style.colour, kDim, line);
}

void push_view_title(std::string& out, ViewStyle style, std::string_view title) {
  if (!out.empty()) out += '\n';
  out += paint_text(style.colour, kDim, title);
  // Added after painting, unlike in `push_remark_line`, so the colour is already reset when the
  // line ends.
  out += '\n';
}

TextTable function_rows_table(std::span<const FunctionRecord> functions) {
  TextTable t{.headers = {"address", "name", "bytes"}, .right_aligned = {true, false, true}, .rows = {}, .footer = {}};
  const std::vector<std::string> labels = count_shared_blocks(functions);
  // Labels are matched to functions by index; the smaller count keeps both subscripts in range
  // should the two lengths differ.
  const std::size_t n = std::min(functions.size(), labels.size());
  t.rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    t.rows.push_back({format_view_address(functions[i].address), terminal_safe_text(labels[i]),
                      format_grouped_decimal(functions[i].size)});
  }
  return t;
}

TextTable cycle_rows_table(std::span<const CycleEntry> cycles) {
  TextTable t{.headers = {"address", "name", "cycles"}, .right_aligned = {true, false, true}, .rows = {}, .footer = {}};
  t.rows.reserve(cycles.size());
  for (const CycleEntry& c : cycles) {
    t.rows.push_back({format_view_address(c.address), terminal_safe_text(c.name), format_grouped_decimal(c.cycles)});
  }
  return t;
}

TextTable non_68000_rows_table(std::span<const CpuRequirement> requirements) {
  TextTable t{.headers = {"address", "instruction", "min cpu", "reason"},
              .right_aligned = {true, false, false, false},
              .rows = {},
              .footer = {}};
  t.rows.reserve(requirements.size());
  for (const CpuRequirement& r : requirements) {
    t.rows.push_back({format_view_address(r.address), r.mnemonic, r.min_cpu, r.reason});
  }
  return t;
}

TextTable string_rows_table(std::span<const StringCandidate> strings) {
  TextTable t{.headers = {"string", "addr", "seg", "len", "ref", "label"},
              .right_aligned = {false, true, false, true, false, false},
              .rows = {},
              .footer = {}};
  t.rows.reserve(strings.size());
  for (const StringCandidate& s : strings) {
    std::string text;
    text.reserve(s.text.size());
    for (const char c : s.text) {
      // Line ends are spelled out here, before `terminal_safe_text` runs, so that a string stays
      // on one table row. A CR LF pair turns into four visible characters.
      if (c == '\n') {
        text += "\\n";
      } else if (c == '\r') {
        text += "\\r";
      } else {
        text += c;
      }
    }
    // The length cell comes from the record's `bytes_len`, so the spelled-out line ends above do
    // not change it. A string without a label gets an empty cell.
    t.rows.push_back({terminal_safe_text(text), format_view_address(s.addr), format_segment_label(s.segment),
                      format_grouped_decimal(s.bytes_len), s.referenced ? "Y" : "-",
                      terminal_safe_text(s.label.value_or(""))});
  }
  return t;
}

void push_cpu_view_sections(std::string& out, const CpuReport& report, ViewStyle style) {
  push_view_heading(out, style.colour, "cpu requirements",
                    fmt::format("minimum {}  \u00B7  fpu: {}", report.min_cpu, report.requires_fpu ? "required" : "none"));
  TextTable summary{.headers = {"property", "value"}, .right_aligned = {}, .rows = {}, .footer = {}};
  summary.rows = {
      {"minimum cpu", report.min_cpu},
      {"fpu required", report.requires_fpu ? "yes" : "no"},
      {"total instructions", format_grouped_decimal(report.total_insns)},
      {"non-68000 instructions", format_grouped_decimal(report.non_68000_count)},
      {"analysis scope", fmt_cpu_coverage(report)},
  };
  push_view_table(out, summary, style);
  if (report.non_68000_insns.empty()) return;
  // The cap also keeps `first(shown)` within the list, which it requires. With 120 records the
  // heading says "first 50", with 3 it says "first 3"; the summary's count has its own field and
  // is not cut.
  const std::size_t shown = std::min(report.non_68000_insns.size(), kViewNon68000Rows);
  push_view_heading(out, style.colour, "non-68000 instructions", fmt::format("first {}", shown));
  push_view_table(out, non_68000_rows_table(std::span(report.non_68000_insns).first(shown)), style);
}

}  // namespace zuviz
