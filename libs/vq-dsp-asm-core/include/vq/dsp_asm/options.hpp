// The options of one DSP assembly run and its output formats.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::dsp_asm {

enum class DspOutputFormat : std::uint8_t {
  Lod = 0, WordListing = 1, P56 = 2, Bin = 3, Dsp = 4, Cld = 5, Cln = 6, C4 = 7, C3 = 8, Asm4 = 9, Asm3 = 10,
};

// "bin", "dsp", "cld", "cln", "c.4", "c.3", "asm.4", "asm.3"; empty for the
// three formats that have none.
std::string_view dsp_output_format_name(DspOutputFormat format);

// Bin, C4, C3, Asm4 and Asm3 keep one space only.
bool is_dsp_p_space_format(DspOutputFormat format);

struct DspPredefinedSymbol {
  std::string name;
  std::int64_t value = 0;
};

struct DspAsmOptions {
  std::vector<std::string> include_dirs;
  std::vector<DspPredefinedSymbol> predefined;
  std::vector<std::string> struct_import_names;
  std::optional<std::string> name;
  std::uint32_t p_start = 0;
  std::uint32_t x_start = 0;
  std::uint32_t y_start = 0;
  std::uint8_t operand_size_mode = 0;
  bool check_only = false;
  DspOutputFormat format = DspOutputFormat::Lod;
};

}  // namespace vq::dsp_asm
