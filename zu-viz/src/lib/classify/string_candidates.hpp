// One printable run that a string scan reports, with its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "classify/strings.hpp"

namespace zuviz {

// Where a run lies: the text or data segment, a named range (by its name),
// or nowhere known.
struct SegmentText {
  friend bool operator==(const SegmentText&, const SegmentText&) = default;
};
struct SegmentData {
  friend bool operator==(const SegmentData&, const SegmentData&) = default;
};
struct SegmentUnknown {
  friend bool operator==(const SegmentUnknown&, const SegmentUnknown&) = default;
};
struct SegmentSection {
  std::string name;
  friend bool operator==(const SegmentSection&, const SegmentSection&) = default;
};
using StringSegment = std::variant<SegmentText, SegmentData, SegmentSection, SegmentUnknown>;

struct StringCandidate {
  std::uint64_t file_off = 0;
  std::uint32_t addr = 0;
  StringSegment segment = SegmentUnknown{};
  StringRegion region = StringRegion::Unclassified;
  std::uint64_t bytes_len = 0;  // the whole run, not cut to the longest shown
  StringTerm term = StringTerm::Truncated;
  std::uint8_t score = 0;
  std::optional<std::string> label;
  bool referenced = false;
  std::string text;

  friend bool operator==(const StringCandidate&, const StringCandidate&) = default;
};

}  // namespace zuviz
