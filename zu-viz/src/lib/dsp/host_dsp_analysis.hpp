// What the discovery of DSP uploads counts and concludes: the counters of
// one discovery run, and per uploaded payload how its words decoded and
// whether they look like DSP code.
#pragma once

#include <cstdint>
#include <vector>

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

// A stretch [start, end) of the payload's DSP words and whether it is code.
struct PayloadRegion {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool code = false;
  friend bool operator==(const PayloadRegion&, const PayloadRegion&) = default;
};

// The flow evidence that the payload is DSP code.
struct PayloadClassification {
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
  std::vector<PayloadRegion> regions;
  friend bool operator==(const PayloadClassification&, const PayloadClassification&) = default;
};

}  // namespace zuviz
