#include "classify/string_candidates.hpp"

#include <algorithm>

namespace zuviz {

namespace {

bool in_charset(std::uint8_t b, StringCharset charset) {
  if (is_printable_byte(b)) return true;
  switch (charset) {
    case StringCharset::Ascii:
      return false;
    case StringCharset::Printable:
      return b == '\t' || b == '\n' || b == '\r';
    case StringCharset::Atari:
      return b >= 0x80;
  }
  return false;
}

bool inside(std::uint32_t a, std::uint32_t start, std::uint32_t end) { return a >= start && a < end; }

StringTerm term_after(ByteSpan bytes, std::size_t end) {
  if (end == bytes.size()) return StringTerm::Truncated;
  switch (bytes[end]) {
    case 0x00:
      return StringTerm::Nul;
    case '\n':
    case '\r':
      return StringTerm::Eol;
    default:
      return StringTerm::Boundary;
  }
}

// A C string of eight printable bytes or more that code points at reads as
// data even inside the text segment, unless it begins with the doubled NOP,
// RTE or RTS words that code is full of.
bool referenced_text_string(ByteSpan run, StringTerm term, bool referenced) {
  return term == StringTerm::Nul && referenced && printable8_at(0, run, 0);
}

StringSegment segment_of(std::uint32_t a, const StringScan& scan) {
  for (const NamedRange& r : scan.ranges) {
    if (inside(a, r.start, r.end)) return SegmentSection{r.name};
  }
  if (inside(a, scan.text_start, scan.text_end)) return SegmentText{};
  if (!inside(a, scan.data_start, scan.data_end)) return SegmentUnknown{};
  return SegmentData{};
}

}  // namespace

std::vector<std::uint64_t> collect_scan_boundaries(const StringScan& scan, std::uint64_t length) {
  std::vector<std::uint64_t> out;
  ScanBoundarySource source(scan, length);
  while (const auto offset = source.next_scan_boundary()) out.push_back(*offset);
  std::ranges::sort(out);
  out.erase(std::ranges::unique(out).begin(), out.end());
  return out;
}

std::vector<StringCandidate> find_string_candidates(ByteSpan bytes, const StringScan& scan,
                                                    const StringsOptions& options) {
  const std::vector<std::uint64_t> boundaries = collect_scan_boundaries(scan, bytes.size());
  const std::uint64_t code_min_len =
      options.min_score != 0 ? std::max(options.min_len, options.code_min_len) : options.min_len;
  std::vector<StringCandidate> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (!in_charset(bytes[i], options.charset)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    const auto next_boundary = std::ranges::upper_bound(boundaries, std::uint64_t{start});
    const std::size_t limit =
        next_boundary == boundaries.end() ? bytes.size() : static_cast<std::size_t>(*next_boundary);
    while (i < limit && in_charset(bytes[i], options.charset)) ++i;
    const ByteSpan run = bytes.subspan(start, i - start);
    const StringTerm term = term_after(bytes, i);
    const std::uint32_t a = scan.base + static_cast<std::uint32_t>(start);
    const bool referenced = scan.referenced.contains(a);

    StringRegion region = StringRegion::Unclassified;
    std::uint64_t min_len = options.min_len;
    if (inside(a, scan.data_start, scan.data_end)) {
      region = StringRegion::Data;
    } else if (!inside(a, scan.text_start, scan.text_end)) {
      region = StringRegion::Unclassified;
    } else if (referenced_text_string(run, term, referenced) || listed_as_data(scan, a)) {
      region = StringRegion::Data;
    } else {
      if (!options.include_code) continue;
      region = StringRegion::Code;
      min_len = code_min_len;
    }
    if (run.size() < min_len) continue;

    const bool too_long = run.size() > options.max_len;
    const ByteSpan shown = too_long ? run.first(static_cast<std::size_t>(options.max_len)) : run;
    const StringTerm shown_term = too_long ? StringTerm::Truncated : term;
    const std::uint8_t score = score_string(shown, shown_term, a, region);
    if (score < options.min_score) continue;

    // Filled in place: GCC 12 at -O1 takes a local record's variant, moved in,
    // for uninitialised.
    StringCandidate& c = out.emplace_back();
    c.file_off = std::uint64_t{scan.file_offset} + start;
    c.addr = a;
    c.segment = segment_of(a, scan);
    c.region = region;
    c.bytes_len = run.size();
    c.term = shown_term;
    c.score = score;
    if (const auto label = scan.labels.find(a); label != scan.labels.end()) c.label = label->second;
    c.referenced = referenced;
    c.text = escape_string_text(shown, options.charset);
  }
  return out;
}

}  // namespace zuviz
