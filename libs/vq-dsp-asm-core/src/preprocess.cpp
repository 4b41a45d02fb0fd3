#include "vq/dsp_asm/preprocess.hpp"

namespace vq::dsp_asm {

std::vector<DspSourceLine> split_source_lines(std::string_view text, std::string_view file_name) {
  if (const auto cut = text.find('\x1a'); cut != std::string_view::npos) text = text.substr(0, cut);
  const auto file = std::make_shared<const std::string>(file_name);
  std::vector<DspSourceLine> out;
  std::uint32_t number = 1;
  for (;;) {
    const auto end = text.find('\n');
    std::string_view piece = text.substr(0, end);
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    out.push_back(DspSourceLine{std::string(piece), file, number});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    if (number < UINT32_MAX) ++number;
  }
  return out;
}

DspPreprocessed dsp_preprocess_source(std::string_view text, std::string_view source_name, bool operand_size_mode,
                                      const std::vector<std::string>& include_dirs,
                                      const DspPredefinitions& predefinitions, DspDiagnosticSink& sink,
                                      const fs::FileSystem& file_system) {
  // PENDING: the preprocessor's directives, symbol substitution, macros,
  // dup blocks and includes replace this pass-through; until then every
  // line goes on unchanged with its origin.
  (void)operand_size_mode;
  (void)include_dirs;
  (void)predefinitions;
  (void)sink;
  (void)file_system;
  DspPreprocessed out;
  for (DspSourceLine& line : split_source_lines(text, source_name)) {
    out.text += line.text;
    out.text += '\n';
    out.origins.push_back(DspLineOrigin{std::move(line.file), line.line});
  }
  return out;
}

}  // namespace vq::dsp_asm
