// What the discovery of DSP uploads counts and concludes: the counters of
// one discovery run, and per uploaded payload how its words decoded and
// whether they look like DSP code.
#pragma once

#include <cstdint>
#include <vector>

#include "vq/dsp_dis/classify.hpp"

namespace zuviz {

// The counters of one upload discovery run.
struct UploadStats {
  std::uint64_t decoded_instructions = 0;
  std::uint64_t routines_analysed = 0;
  std::uint64_t summary_hits = 0;
  std::uint64_t routine_instruction_visits = 0;
  std::uint64_t reset_instruction_visits = 0;
  std::uint64_t payload_words_decoded = 0;
  std::uint64_t upload_windows_exhausted = 0;
  std::uint64_t inline_loops_analysed = 0;
  std::uint64_t inline_instruction_visits = 0;
  std::uint64_t helper_instruction_visits = 0;
  std::uint64_t nested_images_analysed = 0;
  friend bool operator==(const UploadStats&, const UploadStats&) = default;
};

// What an uploaded payload appears to be for.
enum class UploadPurpose : std::uint8_t { BootstrapCodeCandidate, CodeCandidate, Unknown };

// How the payload's words decoded as DSP56001 instructions.
struct PayloadDecodeStats {
  std::uint64_t instructions = 0;
  std::uint64_t illegal = 0;
  bool truncated = false;  // the last instruction runs past the payload
  friend bool operator==(const PayloadDecodeStats&, const PayloadDecodeStats&) = default;
};

// A stretch [start, end) of the payload's DSP words and whether it is code,
// and the flow evidence that the payload is DSP code: the DSP disassembler
// core's classification record.
using PayloadRegion = vq::dsp_dis::DspRegion;
using PayloadClassification = vq::dsp_dis::DspClassification;

}  // namespace zuviz
