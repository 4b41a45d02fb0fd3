// The summary of a DSP program read from a DSP input file: its format, where
// it starts and how many words it puts into each memory space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zuviz {

// The program's start symbol.
struct DspEntry {
  std::string name;
  std::uint32_t address = 0;
  friend bool operator==(const DspEntry&, const DspEntry&) = default;
};

struct DspProgramSummary {
  std::string format;  // the input format's name
  std::optional<DspEntry> entry;
  std::uint64_t p_words = 0;
  std::uint64_t x_words = 0;
  std::uint64_t y_words = 0;
  std::uint64_t symbols = 0;  // how many the program defines
  friend bool operator==(const DspProgramSummary&, const DspProgramSummary&) = default;
};

}  // namespace zuviz
