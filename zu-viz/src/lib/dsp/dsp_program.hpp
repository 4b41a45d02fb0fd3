// A DSP56001 program as the DSP readers hand it over: its symbols, its start
// and the words it puts into each of the three memory spaces; and what the
// run driver asks of such a program. The record, its error, the readers, the
// format guess and the label analysis are the DSP disassembler core's
// (libs/vq-dsp-dis-core); the summary, the one-space image and the tool's
// forms of the read and the guess stay here.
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
#include "vq/dsp_dis/annotation_rows.hpp"
#include "vq/dsp_dis/program.hpp"

namespace zuviz {

// The program image, its memory spaces and its annotation rows are the DSP
// disassembler core's records; the tool reads and renders through them.
using vq::dsp_dis::DspMemorySpace;
using vq::dsp_dis::DspProgram;
using vq::dsp_dis::fmt_dsp_memory_space;

// Reads the program of `bytes` in `format` (its word is the base address of
// a headerless image); the error is a message.
std::expected<DspProgram, std::string> read_dsp_program(std::span<const std::uint8_t> bytes, DspSniff format);

// The summary of a program read in `format`: the format's name, the start,
// the word counts and the number of symbols.
DspProgramSummary summarize_dsp_program(const DspProgram& program, vq::dsp_dis::DspInputFormat format);

// The format to try when detection found none: by the name's extension,
// else by the contents (the DSP core's guess).
DspSniff guess_dsp_input_format(std::optional<std::string_view> input_name, std::span<const std::uint8_t> bytes);

// One space's words as a memory image.
struct DspSpaceImage {
  std::vector<std::uint8_t> bytes;  // three big-endian bytes per word
  std::uint32_t origin = 0;         // the lowest address
};

struct DspSpaceError {
  bool empty_space = false;  // the space holds no words at all (the reader's EmptySpace)
  std::string message;       // otherwise an "internal: " fault: a span past 65,536 words
};

// The words of `space` from its lowest to its highest address (a gap reads
// as zero words).
std::expected<DspSpaceImage, DspSpaceError> dsp_space_image(const DspProgram& program, DspMemorySpace space);

// One row of a DSP program's record: a vector slot or a register access.
using vq::dsp_dis::DspAnnotationRow;

// The annotation rows of `program` (always told).
std::optional<std::vector<DspAnnotationRow>> dsp_annotation_rows(const DspProgram& program);

}  // namespace zuviz
