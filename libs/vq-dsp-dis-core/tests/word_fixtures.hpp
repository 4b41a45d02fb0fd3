// Word maps and programs built from lists of words, for the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/dsp_dis/program.hpp"

namespace vq::dsp_dis::testing {

// `words` at consecutive addresses from `from`.
inline void put(DspWordMap& m, std::uint32_t from, const std::vector<std::uint32_t>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) set_dsp_word(m, from + static_cast<std::uint32_t>(i), words[i]);
}

// A program of P words only.
inline DspProgram program_of(const std::vector<std::uint32_t>& p, std::uint32_t from = 0) {
  DspProgram program;
  put(program.p_words, from, p);
  return program;
}

}  // namespace vq::dsp_dis::testing
