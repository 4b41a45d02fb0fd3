// Records of one listing run that the reports read, shared by the pipeline's
// output and the listing driver's result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuviz {

// PENDING: the annotation records of the annotation phase replace this
// stand-in, which keeps only the address and the comment text.
struct AnnotationRecord {
  std::uint32_t address = 0;
  std::string text;
  friend bool operator==(const AnnotationRecord&, const AnnotationRecord&) = default;
};

// PENDING: the C-like view's annotation records replace this stand-in.
struct CViewAnnotation {
  std::uint32_t address = 0;
  std::string text;
  friend bool operator==(const CViewAnnotation&, const CViewAnnotation&) = default;
};

// PENDING: the routine records of function discovery replace this stand-in.
struct FunctionRecord {
  std::string name;
  std::uint32_t start = 0;
  friend bool operator==(const FunctionRecord&, const FunctionRecord&) = default;
};

// PENDING: the per-routine summaries made from function discovery replace
// this stand-in.
struct FunctionSummary {
  std::string name;
  std::uint32_t start = 0;
  std::uint32_t cycles = 0;  // the routine's static 68000 cycle total
  friend bool operator==(const FunctionSummary&, const FunctionSummary&) = default;
};

// An address-keyed line the caller wants in the finished listing: `text` goes
// before the line that renders `address`; `later_text`, when present, before
// the first line after it when no line renders the address itself.
struct ListingInsertion {
  std::uint32_t address = 0;
  std::string text;
  std::optional<std::string> later_text;
};

// The address stamp of every line of a listing made with --annotate-offsets:
// per line the displayed address (input address less the offset bias; none
// for a line that renders no address), the optional per-line space names,
// and the digit count of the address field.
struct OffsetAnnotation {
  std::vector<std::optional<std::uint32_t>> values;
  std::optional<std::vector<std::string>> spaces;
  std::uint8_t digits = 0;
  friend bool operator==(const OffsetAnnotation&, const OffsetAnnotation&) = default;
};

}  // namespace zuviz
