// What every styled inspect view shares: the style it is drawn in, the cell
// forms of numbers and addresses, dim remark lines, and the tables that more
// than one view prints (functions, cycle costs, non-68000 instructions,
// strings and the CPU requirements section).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "classify/min_cpu.hpp"
#include "classify/string_candidates.hpp"
#include "core/pipeline_records.hpp"
#include "render/table.hpp"
#include "report/program_report.hpp"

namespace zuviz {

// The two flags of the run's display style that a view reads.
struct ViewStyle {
  bool colour = false;
  bool unicode = true;  // false with --ascii: the frame is drawn with "+", "-" and "|"
  friend bool operator==(const ViewStyle&, const ViewStyle&) = default;
};

// "0x{:08X}".
std::string format_view_address(std::uint32_t address);

// "{} bytes" around a grouped count.
std::string format_byte_size(std::uint64_t bytes);

// "TEXT", "DATA", "UNKNOWN", or a section's name cut to 8 characters.
std::string format_segment_label(const StringSegment& segment);

// A name from the input as a view shows it: a view goes to a terminal, so
// control characters in it are written as escapes, never as commands.
std::string terminal_safe_text(std::string_view text);

// The table as `render_table` draws it, appended.
void push_view_table(std::string& out, const TextTable& table, ViewStyle style);

// A line painted dim; its line end is part of the painted text, so with
// colour on the reset sequence starts the next line.
void push_remark_line(std::string& out, ViewStyle style, std::string_view text);

// A heading that is a title alone: an empty line first unless `out` is
// empty, then the title, dimmed, and a line end.
void push_view_title(std::string& out, ViewStyle style, std::string_view title);

// The shared tables, one row per record in the order given. Function rows
// take their names from `count_shared_blocks`.
TextTable function_rows_table(std::span<const FunctionRecord> functions);
TextTable cycle_rows_table(std::span<const CycleEntry> cycles);
TextTable non_68000_rows_table(std::span<const CpuRequirement> requirements);
TextTable string_rows_table(std::span<const StringCandidate> strings);

// How many non-68000 instructions a view lists at most.
inline constexpr std::size_t kViewNon68000Rows = 50;

// The CPU requirements heading and table, then, when the report lists any,
// the first 50 non-68000 instructions under their own heading.
void push_cpu_view_sections(std::string& out, const CpuReport& report, ViewStyle style);

}  // namespace zuviz
