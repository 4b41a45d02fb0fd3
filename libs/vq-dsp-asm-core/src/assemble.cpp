#include "vq/dsp_asm/assemble.hpp"

namespace vq::dsp_asm {

std::optional<std::int64_t> DspPassResolver::resolve(std::string_view name) const {
  if (name == "*") return location_;
  const auto it = symbols_.find(std::string(name));
  if (it == symbols_.end()) return undefined_answer_;
  return it->second.value;
}

std::optional<DspAssembledProgram> dsp_assemble_passes(std::span<const DspStatement> statements,
                                                       const DspAsmOptions& options, std::string_view source_name,
                                                       DspDiagnosticSink& sink) {
  // PENDING: the layout passes and the final pass replace this refusal.
  (void)statements;
  (void)options;
  push_dsp_error(sink, source_name, 0, "internal: dsp_assemble_passes is not available yet");
  return std::nullopt;
}

}  // namespace vq::dsp_asm
