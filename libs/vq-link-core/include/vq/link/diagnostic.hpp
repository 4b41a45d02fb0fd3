// Messages of the linker core and of its object readers. Readers append to a
// list the caller owns and never remove anything from it; the caller decides
// how to show them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vq::link {

enum class DiagnosticSeverity : std::uint8_t { Error = 0, Warning = 1 };
using Severity = DiagnosticSeverity;

struct LinkDiagnostic {
  std::string file;  // the input the message is about; empty for none
  std::string message;
  DiagnosticSeverity severity = DiagnosticSeverity::Error;

  friend bool operator==(const LinkDiagnostic&, const LinkDiagnostic&) = default;
};

// An error about `file` with copies of both texts.
LinkDiagnostic link_error(std::string_view file, std::string_view message);

// An error about `file` that takes over a message formatted by the caller.
LinkDiagnostic link_error_owned(std::string_view file, std::string&& message);

// A warning about `file`: something the caller should hear that leaves the
// work usable.
LinkDiagnostic link_warning_owned(std::string_view file, std::string&& message);

inline void push_link_diagnostic(std::vector<LinkDiagnostic>& list, LinkDiagnostic diagnostic) {
  list.push_back(std::move(diagnostic));
}

// Appends an error about `file` to the end of `list`.
void push_link_error(std::vector<LinkDiagnostic>& list, std::string_view file, std::string&& message);

// True when at least one entry is an error; warnings alone leave a result usable.
bool has_error_diagnostic(std::span<const LinkDiagnostic> list);
inline bool has_link_errors(std::span<const LinkDiagnostic> list) { return has_error_diagnostic(list); }

// "{file}: {severity}: {message}", or "vq-link: {severity}: {message}" when
// no file is named; the severity reads "error" or "warning".
std::string format_link_diagnostic(const LinkDiagnostic& diagnostic);

}  // namespace vq::link
