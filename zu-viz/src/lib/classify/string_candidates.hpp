// The scan of a segment or section for printable runs: one row per run that
// passes the length and score thresholds, with where it lies, what ended it,
// its score, its label and its listing text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "classify/strings.hpp"
#include "classify/strings_options.hpp"
#include "input/string_scan.hpp"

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

// The offsets from the scan's base at which a run is cut, ascending and each
// once: the text and data bounds and the ends of the named ranges that lie
// inside the `length` scanned bytes, offset 0 never.
std::vector<std::uint64_t> collect_scan_boundaries(const StringScan& scan, std::uint64_t length);

// One pass over `bytes` (the first at `scan.base`), in address order. A run
// is a stretch of bytes of the options' charset that crosses no boundary.
// Inside the text segment only a referenced C string of eight printable
// bytes or more counts as data; other runs there are code and are reported
// only with `include_code`, at a longer minimum while the score filters.
std::vector<StringCandidate> find_string_candidates(ByteSpan bytes, const StringScan& scan,
                                                    const StringsOptions& options);

}  // namespace zuviz
