// Whether words uploaded to the DSP look like a program: the control flow
// is followed from the reset address, the interrupt vectors and the entry
// addresses, every word a reachable instruction occupies is marked, and
// what the walk met decides.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis {

// A stretch [start, end) of the words, all code or all data.
struct DspRegion {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool code = false;
  friend bool operator==(const DspRegion&, const DspRegion&) = default;
};

struct DspClassification {
  bool code_candidate = false;
  bool vector_table_candidate = false;
  std::uint64_t instructions = 0;
  std::uint64_t non_nop = 0;
  std::uint64_t internal_targets = 0;
  std::uint64_t external_targets = 0;
  std::uint64_t backward_branches = 0;
  std::uint64_t calls = 0;
  std::uint64_t returns = 0;
  std::uint64_t do_loops = 0;
  std::uint64_t peripheral_accesses = 0;
  std::uint64_t invalid_paths = 0;
  std::uint64_t conflicting_boundaries = 0;
  std::uint64_t code_word_count = 0;
  std::vector<DspRegion> regions;
  std::set<std::uint32_t> code_words;
  friend bool operator==(const DspClassification&, const DspClassification&) = default;
};

// More words than this are not classified.
inline constexpr std::size_t kMaxClassifiedWords = 1'000'000;

// The words as P memory from address 0.
DspClassification classify_dsp_words(std::span<const std::uint32_t> words);

// The P map laid out densely from 0 to its highest address; the entries are
// `entries` followed by the targets of its jump tables.
DspClassification classify_dsp_program(const DspProgram& program, const std::vector<std::uint32_t>& entries);

DspClassification classify_dsp_code(std::span<const std::uint32_t> words, const std::vector<std::uint32_t>& entries);

}  // namespace vq::dsp_dis
