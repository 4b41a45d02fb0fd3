// One finding of the C-like view and its kinds: what listings of programs and
// of object files both carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuviz {

// What a finding of the C-like view is about: the program as a whole
// (`Context`), a routine (`Function`), or one instruction (the others).
enum class CAnnotationKind : std::uint8_t {
  Context,
  Function,
  Call,
  Argument,
  Result,
  Effect,
  Frame,
  Condition,
};

// Declared by a contract of the user or the library catalogue, seen in the
// code, or left open by the analysis.
enum class Certainty : std::uint8_t { Declared, Observed, Unresolved };

// One finding of the C-like view, attached to one address of the listing.
struct CAnnotation {
  std::optional<std::string> section;  // the section of the routine `function`
  std::uint32_t address = 0;
  std::uint32_t function = 0;  // entry of the routine the finding belongs to
  CAnnotationKind kind = CAnnotationKind::Context;
  Certainty certainty = Certainty::Observed;
  std::string text;  // as the listing shows it
  std::vector<std::uint32_t> evidence;  // the instructions that support it
  friend bool operator==(const CAnnotation&, const CAnnotation&) = default;
};

}  // namespace zuviz
