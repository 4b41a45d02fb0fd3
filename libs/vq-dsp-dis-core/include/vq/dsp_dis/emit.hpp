// The DSP56001 listing: P memory as instructions with comments and data
// directives for what is not code, then X and Y memory as data. The
// emitter writes no header and no closing directive; callers add theirs.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "vq/dsp_dis/layout.hpp"
#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis {

struct DspListingOptions {
  std::optional<std::string> entry_symbol;
  bool annotate = false;          // DO-loop, instruction and table comments
  bool annotate_vectors = true;   // the vector-slot part of the comments
  bool annotate_cycles = false;   // the cycle count before every instruction's comment
  bool spacing = true;            // blank lines between blocks
  bool jump_tables = true;
  bool strings = true;            // text-like P words as string data
  friend bool operator==(const DspListingOptions&, const DspListingOptions&) = default;
};

std::string render_dsp_listing(const DspProgram& program, const DspListingOptions& options);

// The listing with the DSP address of every line.
DspListing disassemble_dsp(const DspProgram& program, const DspListingOptions& options);

// The same where the caller knows which P words are code: every P word
// outside `reached` is written as data.
DspListing disassemble_dsp_annotated(const DspProgram& program, const DspListingOptions& options,
                                     const std::set<std::uint32_t>& reached);

}  // namespace vq::dsp_dis
