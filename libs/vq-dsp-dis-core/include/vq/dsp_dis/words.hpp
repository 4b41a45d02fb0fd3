// DSP word maps cut into runs of consecutive addresses, and decoded.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "vq/dsp56k/instruction.hpp"

namespace vq::dsp_dis {

// One memory space of a DSP program: address to 24-bit word, ascending.
using DspWordMap = std::map<std::uint32_t, std::uint32_t>;

// Consecutive words; the word at index i lives at start + i. Never empty.
struct WordRun {
  std::uint32_t start = 0;
  std::vector<std::uint32_t> words;
  friend bool operator==(const WordRun&, const WordRun&) = default;
};

// Stores `value` masked to 24 bits, replacing a word already there. Every
// reader stores through it, so no map holds a word wider than 24 bits.
void set_dsp_word(DspWordMap& map, std::uint32_t address, std::uint32_t value);

std::vector<WordRun> collect_word_runs(const DspWordMap& map);

// The same runs, cut at the break addresses; a word at a break address
// belongs to no run.
std::vector<WordRun> collect_word_runs_with_breaks(const DspWordMap& map, const std::set<std::uint32_t>& breaks);

// The instructions of consecutive words from `start`; an instruction whose
// words run past the end reads them as 0 and still counts them.
std::vector<dsp56k::DspInstruction> decode_dsp_run(std::uint32_t start, std::span<const std::uint32_t> words);

// Every run of the map, decoded in order.
std::vector<dsp56k::DspInstruction> decode_dsp_program(const DspWordMap& map);

std::set<std::uint32_t> dsp_instruction_addresses(std::span<const dsp56k::DspInstruction> records);

}  // namespace vq::dsp_dis
