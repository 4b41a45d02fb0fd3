// The first stage of a DSP assembly run: the source expanded into one text,
// with the file and line every expanded line came from.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/dsp_asm/diagnostics.hpp"
#include "vq/fs/traits.hpp"

namespace vq::dsp_asm {

struct DspSourceLine {
  std::string text;  // without its line end
  std::shared_ptr<const std::string> file;
  std::uint32_t line = 0;  // from 1
};

struct DspPreprocessed {
  std::string text;  // every line followed by "\n"
  std::vector<DspLineOrigin> origins;  // entry k - 1 for line k of `text`
  std::set<std::uint32_t> generated_lines;

  bool is_generated_line(std::uint32_t line) const { return generated_lines.contains(line); }
};

struct DspPredefinitions {
  bool overridable = false;
  std::vector<std::pair<std::string, std::int64_t>> symbols;
  std::vector<std::string> struct_import_names;
};

// Cut at the first Ctrl-Z, split at "\n" (the piece after the last one is a
// line too), trailing carriage returns removed, numbered from 1.
std::vector<DspSourceLine> split_source_lines(std::string_view text, std::string_view file_name);

DspPreprocessed dsp_preprocess_source(std::string_view text, std::string_view source_name, bool operand_size_mode,
                                      const std::vector<std::string>& include_dirs,
                                      const DspPredefinitions& predefinitions, DspDiagnosticSink& sink,
                                      const fs::FileSystem& file_system);

}  // namespace vq::dsp_asm
