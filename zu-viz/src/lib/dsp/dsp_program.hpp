// A DSP56001 program as the DSP readers hand it over: its symbols, its start
// and the words it puts into each of the three memory spaces; and what the
// run driver asks of such a program.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/dsp_program_summary.hpp"
#include "input/sniff.hpp"

namespace zuviz {

enum class DspMemorySpace : std::uint8_t { P, X, Y };

// "P", "X" or "Y".
std::string_view fmt_dsp_memory_space(DspMemorySpace space);

struct DspProgram {
  std::vector<std::pair<std::string, std::uint32_t>> symbols;  // name and P address
  std::optional<DspEntry> start;
  // Sparse word maps: address to 24-bit word.
  std::map<std::uint32_t, std::uint32_t> p;
  std::map<std::uint32_t, std::uint32_t> x;
  std::map<std::uint32_t, std::uint32_t> y;

  const std::map<std::uint32_t, std::uint32_t>& space(DspMemorySpace which) const;
};

// Reads the program of `bytes` in `format` (its word is the base address of
// a headerless image); the error is a message.
std::expected<DspProgram, std::string> read_dsp_program(std::span<const std::uint8_t> bytes, DspSniff format);

// The format to try when detection found none.
DspSniff guess_dsp_input_format(std::optional<std::string_view> input_name, std::span<const std::uint8_t> bytes);

// One space's words as a memory image.
struct DspSpaceImage {
  std::vector<std::uint8_t> bytes;  // three big-endian bytes per word
  std::uint32_t origin = 0;         // the lowest address
};

struct DspSpaceError {
  bool empty_space = false;  // the space holds no words at all
  std::string message;
};

// The words of `space` from its lowest to its highest address (a gap reads
// as zero words).
std::expected<DspSpaceImage, DspSpaceError> dsp_space_image(const DspProgram& program, DspMemorySpace space);

// One comment row of a DSP program's record: an interrupt vector, a host
// command or a hardware register field.
struct DspAnnotationRow {
  DspMemorySpace space = DspMemorySpace::P;
  std::uint32_t address = 0;
  std::string text;
  friend bool operator==(const DspAnnotationRow&, const DspAnnotationRow&) = default;
};

// The annotation rows of `program`; none when they cannot be told.
std::optional<std::vector<DspAnnotationRow>> dsp_annotation_rows(const DspProgram& program);

}  // namespace zuviz
