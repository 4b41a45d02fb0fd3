// The DSP56001 listing: P memory as instructions with comments and data
// directives for what is not code, then X and Y memory as data. The
// emitter writes no header and no closing directive; callers add theirs.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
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
  bool a56 = false;               // the text a56 assembles back to the same words
  friend bool operator==(const DspListingOptions&, const DspListingOptions&) = default;
};

std::string render_dsp_listing(const DspProgram& program, const DspListingOptions& options);

// The listing of one block of a larger program (a record of an image that
// is loaded with its other records): `shared_p_labels` are the P labels of
// the whole, so that a jump into another block names its label and a label
// that another block jumps to is defined here. The lines carry their kinds
// but no addresses.
DspListing render_dsp_block_listing(const DspProgram& program, const DspListingOptions& options,
                                     const std::map<std::uint32_t, std::string>& shared_p_labels);

// The listing with the DSP address of every line.
DspListing disassemble_dsp(const DspProgram& program, const DspListingOptions& options);

// The same where the caller knows which P words are code: every P word
// outside `reached` is written as data.
DspListing disassemble_dsp_annotated(const DspProgram& program, const DspListingOptions& options,
                                     const std::set<std::uint32_t>& reached);

// Reads `bytes` in `format` (the origin places a headerless image) and lists
// the program; a read error is handed back unchanged.
std::expected<std::string, DspReadError> dsp_listing_from_bytes(std::span<const std::uint8_t> bytes,
                                                                std::uint32_t origin, DspInputFormat format,
                                                                const DspListingOptions& options);
// The same with the default options: no start name, jump-table recovery on.
std::expected<std::string, DspReadError> dsp_listing_from_bytes_default(std::span<const std::uint8_t> bytes,
                                                                        std::uint32_t origin, DspInputFormat format);
// The same through the annotated emitter, with no reached set.
std::expected<std::string, DspReadError> dsp_listing_body_from_bytes(std::span<const std::uint8_t> bytes,
                                                                     std::uint32_t origin, DspInputFormat format,
                                                                     const DspListingOptions& options);

}  // namespace vq::dsp_dis
