// The labels that the STOS recognisers give addresses of a compiled STOS
// program or a STOS compiler extension: structure and layout names, run-time
// routine names and BASIC line numbers. Each label carries a kind code that
// ranks it against the names other namers propose for the same address.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stos/stos_data_ranges.hpp"

namespace zuviz {

// Kind codes of STOS labels: structure and layout labels, run-time routine
// labels, and the "LINE_" labels of BASIC line numbers.
inline constexpr std::uint8_t kStosLabelStructure = 20;
inline constexpr std::uint8_t kStosLabelRoutine = 25;
inline constexpr std::uint8_t kStosLabelLine = 30;

struct StosLabelEntry {
  std::string name;
  std::uint32_t address = 0;
  std::uint8_t kind = 0;
  friend bool operator==(const StosLabelEntry&, const StosLabelEntry&) = default;
};

// One record of a compiled program's BASIC line table: the line number and
// the text offset of the line's record (its code starts 2 bytes later).
struct StosLineRecord {
  std::uint32_t line_number = 0;
  std::uint32_t offset = 0;
  friend bool operator==(const StosLineRecord&, const StosLineRecord&) = default;
};

// The line table of a compiled program's text; none when it has none.
std::optional<std::vector<StosLineRecord>> parse_stos_line_table(std::span<const std::uint8_t> text);

// The names of the parts of a compiled program (STOS_RELOC_TABLE,
// STOS_LINE_TABLE, STOS_STRING_POOL, STOS_VAR_TABLE, ...) at `base` + their
// offsets; `length` is the length of the text.
std::vector<StosLabelEntry> stos_layout_labels(const StosProgramLayout& layout, std::uint32_t base,
                                               std::uint32_t length);

// The labels of the run-time routines that the code at the given
// instruction addresses calls (kind 25, one per call site).
std::vector<StosLabelEntry> name_stos_runtime_calls(std::span<const std::uint32_t> instructions,
                                                    std::uint32_t base,
                                                    std::span<const std::uint8_t> text);

struct StosCallMatch;
struct StosImage;

// One label per recognised call whose target the call instruction names and
// whose catalogue name spells a label, in match order; several sites of one
// routine give one entry each.
std::vector<StosLabelEntry> build_stos_call_names(std::span<const StosCallMatch> matches, const StosImage& image,
                                                  std::uint32_t base);

// The label of a routine name: a fixed label for a few names, else the name
// before its first '(' or ':' in upper case with '_' for each run of other
// characters, 32 characters at most; none when nothing is left.
std::optional<std::string> stos_routine_label(std::string_view name);

// The header, parameter, start-up and routine labels of a STOS compiler
// extension (kinds 20 and 25); empty unless the file is one.
std::vector<StosLabelEntry> stos_compiler_extension_labels(std::span<const std::uint8_t> file,
                                                           std::uint32_t base);
std::vector<StosLabelEntry> compiler_extension_labels(const StosCompilerExtension& extension, std::uint32_t base);

}  // namespace zuviz
