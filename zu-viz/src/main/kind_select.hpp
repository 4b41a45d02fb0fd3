// What kind of run the acquired input gets: DSP or 68k, and for a 68k run
// the input kind, with a note when the kind was guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "input/sniff.hpp"

namespace zuviz::cli {

struct Cli;
struct RunState;

// The DSP input detector: the name's extension first ("p56", "lod" and
// "out56" outright; "out" and "dsp" when their content probe agrees), then
// the content: a text whose first non-blank line starts "_DATA", "_START"
// or "_BLOCKDATA" is a LOD file, then the binary probes. Fits `DspSniffer`.
DspSniff detect_dsp_input_format(std::optional<std::string_view> input_name, std::span<const std::uint8_t> bytes);

// Whether the run treats the input as DSP56001 code, from --arch,
// --input-format and, when both are auto, the detector.
bool decide_dsp_mode(const Cli& cli, std::string_view input_name, std::span<const std::uint8_t> bytes);

// The kind choice that --input-format makes; none for auto and the DSP
// formats.
std::optional<InputKind> kind_choice(const Cli& cli);

// Settles the 68k kind: the choice, else the resolution (its DSP and
// symbol-table tests skipped under --inspect and --normalise). An empty raw
// input ends the run; a guessed Gst or Raw kind is announced in a note.
InputKind select_input_kind(RunState& state, const Cli& cli, std::span<const std::uint8_t> bytes);

}  // namespace zuviz::cli
