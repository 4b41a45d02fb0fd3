// A run of P words cut into what the listing writes: code, words no path
// reaches, text strings and jump tables.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "vq/dsp_dis/jump_table.hpp"
#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis {

enum class DspSegmentKind : std::uint8_t { Code = 0, Unreached = 1, String = 2, JumpTable = 3 };

struct DspSegment {
  DspSegmentKind kind = DspSegmentKind::Code;
  std::uint32_t start = 0;
  std::span<const std::uint32_t> words;  // a view into the run
  const JumpTable* table = nullptr;      // jump-table segments
};

// A string found in a run: offset from the run start and word count (2 or
// more).
struct DspStringRun {
  std::size_t offset = 0;
  std::size_t count = 0;
  friend bool operator==(const DspStringRun&, const DspStringRun&) = default;
};

// The P jump tables by start address.
using DspPJumpTables = std::map<std::uint32_t, const JumpTable*>;

// Addresses control can reach: the 64 vector slots, absolute jump and
// bit-jump targets, the addresses after DO loops and jump-table entries.
std::set<std::uint32_t> collect_dsp_targets(const DspProgram& program);

// P (or space-less) symbol values that are no label target.
std::set<std::uint32_t> collect_untargeted_symbols(const DspProgram& program, const std::set<std::uint32_t>& targets);

// The P addresses of the instructions (every word of each) that execution
// reaches from the entry address and the vector slots,
// following jumps, calls, bit jumps and loops, and stopping at RTS, RTI,
// JMP, ILLEGAL and words that do not decode. When none of these leads to a
// word, each run of P words is taken to begin with code.
std::set<std::uint32_t> walk_dsp_code(const DspProgram& program);

// Strings never take a word of `code`: a text-like word that executes is
// an instruction.
std::vector<DspStringRun> find_dsp_string_runs(std::uint32_t start, std::span<const std::uint32_t> words,
                                               const std::set<std::uint32_t>& targets,
                                               const std::set<std::uint32_t>& untargeted,
                                               const std::set<std::uint32_t>& code);

// Segments covering the run without gaps, in address order. With a reached
// set the run is only cut into reached code and unreached words.
std::vector<DspSegment> segment_dsp_run(std::uint32_t start, std::span<const std::uint32_t> words,
                                        const std::set<std::uint32_t>& targets,
                                        const std::set<std::uint32_t>& untargeted,
                                        const std::set<std::uint32_t>& code, bool strings,
                                        const DspPJumpTables& tables, const std::set<std::uint32_t>* reached);

// Packed text words as the escaped text of a comment; a zero byte ends it.
std::string escape_dsp_text(std::span<const std::uint32_t> words);

// A byte that counts as text: printable ASCII, tab, line feed, return.
bool is_dsp_text_byte(unsigned byte);
bool is_dsp_text_word(std::uint32_t word);

}  // namespace vq::dsp_dis
