// The messages of one DSP assembly run: every stage pushes into one sink,
// and the driver decides by the sink's error count whether to go on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::dsp_asm {

enum class DspSeverity : std::uint8_t { Error = 0, Warning = 1 };

// "error" or "warning".
std::string_view dsp_severity_text(DspSeverity severity);

struct DspAsmDiagnostic {
  std::string file;
  std::string message;
  std::uint32_t line = 0;  // 0: no line
  DspSeverity severity = DspSeverity::Error;

  // "file:line: severity: message", or "file: severity: message" at line 0.
  std::string text() const;
  friend bool operator==(const DspAsmDiagnostic&, const DspAsmDiagnostic&) = default;
};

struct DspDiagnosticSink {
  std::vector<DspAsmDiagnostic> diagnostics;  // in push order
  std::size_t error_count = 0;
};

DspAsmDiagnostic dsp_error(std::string_view file, std::uint32_t line, std::string_view message);
DspAsmDiagnostic dsp_error_owned(std::string_view file, std::uint32_t line, std::string&& message);
DspAsmDiagnostic dsp_warning(std::string_view file, std::uint32_t line, std::string_view message);

void push_dsp_diagnostic(DspDiagnosticSink& sink, DspAsmDiagnostic diagnostic);
void push_dsp_error(DspDiagnosticSink& sink, std::string_view file, std::uint32_t line, std::string_view message);
void push_dsp_error_owned(DspDiagnosticSink& sink, std::string_view file, std::uint32_t line, std::string&& message);

struct DspDiagnosticSplit {
  std::vector<DspAsmDiagnostic> errors;
  std::vector<DspAsmDiagnostic> warnings;
};
DspDiagnosticSplit split_dsp_diagnostics(std::span<const DspAsmDiagnostic> diagnostics);

// Where one line of the preprocessor's expanded text came from. All lines
// of one file share one name text.
struct DspLineOrigin {
  std::shared_ptr<const std::string> file;
  std::uint32_t line = 0;
};

// Puts each diagnostic whose line L is an expanded line (1 to the number of
// origins) at the file and line of origin L; others keep their position.
void map_dsp_diagnostic_positions(std::span<DspAsmDiagnostic> diagnostics, std::span<const DspLineOrigin> origins);

}  // namespace vq::dsp_asm
