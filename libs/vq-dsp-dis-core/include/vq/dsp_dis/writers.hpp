// Writing DSP program files: the LOD text, the word listing, P56 blocks and
// the cooked binary, each beside its reader so that one module holds each
// format. What a writer is given it writes as it is: choosing the entry and
// ordering the symbols is the caller's business.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis {

// A block of one repeated word, as a LOD _BLOCKDATA record holds it.
struct DspFillRecord {
  DspMemorySpace space = DspMemorySpace::P;
  std::uint32_t start = 0;
  std::uint32_t count = 1;
  std::uint32_t value = 0;
  friend bool operator==(const DspFillRecord&, const DspFillRecord&) = default;
};

// "_START name addr" (or "_START MAIN" without a start), one "_DATA" record
// per run of words outside the fill blocks, eight words a line, the fill
// blocks as "_BLOCKDATA" records, "_END". Symbols are not written.
std::string write_dsp_lod_text(const DspProgram& program, std::span<const DspFillRecord> fills);

// "P|X|Y address word" for every word, then "I|F value name" for every
// symbol in the program's order.
std::string write_dsp_word_listing_text(const DspProgram& program);

// One block (space, start, count, words; 24-bit big-endian fields) per run
// of consecutive words, P, X then Y.
std::vector<std::uint8_t> write_p56_bytes(const DspProgram& program);

// The 28-byte header and each space's words from its lowest to its highest
// address, holes as zeros; the start's entry, counted from the lowest P
// address, is the entry offset. The caller bounds the spans.
std::vector<std::uint8_t> write_cooked_dsp_binary(const DspProgram& program);

}  // namespace vq::dsp_dis
