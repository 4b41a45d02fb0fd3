/*
 * Makes the link's error and warning records, and turns them into text. Errors are collected in a
 * list while work goes on, and has_error_diagnostic then tells whether the list holds one;
 * warnings alone do not count. The owned variants take over the caller's message instead of
 * copying it.
 */
#include "vq/link/diagnostic.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vq::link {

LinkDiagnostic link_error(std::string_view file, std::string_view message) {
  return LinkDiagnostic{std::string(file), std::string(message), DiagnosticSeverity::Error};
}

LinkDiagnostic link_error_owned(std::string_view file, std::string&& message) {
  return LinkDiagnostic{std::string(file), std::move(message), DiagnosticSeverity::Error};
}

LinkDiagnostic link_warning_owned(std::string_view file, std::string&& message) {
  return LinkDiagnostic{std::string(file), std::move(message), DiagnosticSeverity::Warning};
}

void push_link_error(std::vector<LinkDiagnostic>& list, std::string_view file, std::string&& message) {
  list.push_back(link_error_owned(file, std::move(message)));
}

bool has_error_diagnostic(std::span<const LinkDiagnostic> list) {
  return std::ranges::any_of(list, [](const LinkDiagnostic& d) { return d.severity == DiagnosticSeverity::Error; });
}

std::string format_link_diagnostic(const LinkDiagnostic& diagnostic) {
  const std::string_view severity = diagnostic.severity == DiagnosticSeverity::Error ? "error" : "warning";
  // Without a file the linker's own name stands in front, as in "vq-link: error: ..." against
  // "main.o: error: ...".
  if (diagnostic.file.empty()) return fmt::format("vq-link: {}: {}", severity, diagnostic.message);
  return fmt::format("{}: {}: {}", diagnostic.file, severity, diagnostic.message);
}

}  // namespace vq::link
