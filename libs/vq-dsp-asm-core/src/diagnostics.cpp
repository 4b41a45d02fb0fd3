/*
 * Builds, collects and prints the warnings and errors of an assembler run. The builder functions
 * make records that own their strings, and the push helpers pass them to push_dsp_diagnostic,
 * which keeps error_count in step with the list. map_dsp_diagnostic_positions later replaces a
 * line number of expanded text with the file and line it came from.
 */
#include "vq/dsp_asm/diagnostics.hpp"

#include <fmt/format.h>

namespace vq::dsp_asm {

std::string_view dsp_severity_text(DspSeverity severity) {
  return severity == DspSeverity::Warning ? "warning" : "error";
}

std::string DspAsmDiagnostic::text() const {
  if (line == 0) return fmt::format("{}: {}: {}", file, dsp_severity_text(severity), message);
  return fmt::format("{}:{}: {}: {}", file, line, dsp_severity_text(severity), message);
}

DspAsmDiagnostic dsp_error(std::string_view file, std::uint32_t line, std::string_view message) {
  return DspAsmDiagnostic{std::string(file), std::string(message), line, DspSeverity::Error};
}

DspAsmDiagnostic dsp_error_owned(std::string_view file, std::uint32_t line, std::string&& message) {
  return DspAsmDiagnostic{std::string(file), std::move(message), line, DspSeverity::Error};
}

DspAsmDiagnostic dsp_warning(std::string_view file, std::uint32_t line, std::string_view message) {
  return DspAsmDiagnostic{std::string(file), std::string(message), line, DspSeverity::Warning};
}

void push_dsp_diagnostic(DspDiagnosticSink& sink, DspAsmDiagnostic diagnostic) {
  // Severity has to be read before the record is moved below. Warnings leave the count alone, so a
  // caller that tests error_count goes on after them.
  if (diagnostic.severity == DspSeverity::Error) ++sink.error_count;
  sink.diagnostics.push_back(std::move(diagnostic));
}

void push_dsp_error(DspDiagnosticSink& sink, std::string_view file, std::uint32_t line, std::string_view message) {
  push_dsp_diagnostic(sink, dsp_error(file, line, message));
}

void push_dsp_error_owned(DspDiagnosticSink& sink, std::string_view file, std::uint32_t line, std::string&& message) {
  push_dsp_diagnostic(sink, dsp_error_owned(file, line, std::move(message)));
}

DspDiagnosticSplit split_dsp_diagnostics(std::span<const DspAsmDiagnostic> diagnostics) {
  DspDiagnosticSplit out;
  for (const DspAsmDiagnostic& d : diagnostics) {
    (d.severity == DspSeverity::Error ? out.errors : out.warnings).push_back(d);
  }
  return out;
}

void map_dsp_diagnostic_positions(std::span<DspAsmDiagnostic> diagnostics, std::span<const DspLineOrigin> origins) {
  for (DspAsmDiagnostic& d : diagnostics) {
    if (d.line == 0 || d.line > origins.size()) continue;
    const DspLineOrigin& origin = origins[d.line - 1];
    d.file = origin.file ? *origin.file : std::string();
    d.line = origin.line;
  }
}

}  // namespace vq::dsp_asm
