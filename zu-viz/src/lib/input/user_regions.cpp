#include "input/user_regions.hpp"

#include <fmt/format.h>

#include <utility>

#include "input/numbers.hpp"
#include "core/text_fields.hpp"
#include "vq/base/ascii.hpp"
#include "vq/base/text.hpp"

namespace zuviz {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Settling the length first keeps b[i] in range in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (vq::ascii_lower(a[i]) != vq::ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string region_location_text(const UserRegion& region) {
  if (region.line == 0) return region.source;
  return fmt::format("{}:{}", region.source, region.line);
}

RegionFileError RegionFileError::io(std::string path, std::string reason) {
  return RegionFileError(Kind::Io, std::move(path), 0, std::move(reason));
}
RegionFileError RegionFileError::field_count(std::string source, std::uint64_t line,
                                             std::string line_text) {
  return RegionFileError(Kind::FieldCount, std::move(source), line, std::move(line_text));
}
RegionFileError RegionFileError::bad_location(std::string source, std::uint64_t line, std::string text) {
  return RegionFileError(Kind::BadLocation, std::move(source), line, std::move(text));
}
// The text stays empty because the message shows the two addresses; the other factories leave both
// addresses at 0.
RegionFileError RegionFileError::empty_range(std::string source, std::uint64_t line, std::uint32_t start,
                                             std::uint32_t end) {
  return RegionFileError(Kind::EmptyRange, std::move(source), line, {}, start, end);
}
RegionFileError RegionFileError::bad_kind(std::string source, std::uint64_t line, std::string text) {
  return RegionFileError(Kind::BadKind, std::move(source), line, std::move(text));
}
// The option name takes the place of the source, so the message opens with it, followed by the
// refused value in quotes.
RegionFileError RegionFileError::inline_syntax(std::string option, std::string value) {
  return RegionFileError(Kind::InlineSyntax, std::move(option), 0, std::move(value));
}
// Both arguments are finished location texts that already hold any row number, so the line stays 0
// and is not printed.
RegionFileError RegionFileError::overlap(std::string later, std::string earlier) {
  return RegionFileError(Kind::Overlap, std::move(later), 0, std::move(earlier));
}

// Each case prints just the fields that the factory of its kind filled in, so a change to one has
// to be matched in the other.
std::string RegionFileError::message() const {
  switch (kind_) {
    case Kind::Io:
      return fmt::format("{}: {}", source_, text_);
    case Kind::FieldCount:
      return fmt::format("{}:{}: expected exactly three whitespace-separated fields (start end kind), got {}",
                         source_, line_, vq::debug_quote(text_));
    case Kind::BadLocation:
      return fmt::format("{}:{}: {} is not a location — expected $1234, 0x1234 or decimal", source_, line_,
                         vq::debug_quote(text_));
    case Kind::EmptyRange:
      return fmt::format("{}:{}: start ${:08X} is not below end ${:08X} — a range is half-open [start, end)",
                         source_, line_, start_, end_);
    case Kind::BadKind:
      return fmt::format("{}:{}: {} is not a section kind — expected code or data", source_, line_,
                         vq::debug_quote(text_));
    case Kind::InlineSyntax:
      return fmt::format("{} {}: expected START:END, e.g. '$1234:$1240'", source_, vq::debug_quote(text_));
    case Kind::Overlap:
      return fmt::format("{}: overlaps {} — two section ranges may not cover the same byte", source_, text_);
  }
  // Reached only when kind_ holds none of the listed values. With no default label in the switch,
  // a compiler can warn about a new kind that has no message.
  return "internal: unknown region error";
}

std::string fmt_region_file_error(const RegionFileError& error) { return error.message(); }

std::optional<UserRegionKind> parse_region_kind(std::string_view text) {
  if (equals_ignoring_ascii_case(text, "code")) return UserRegionKind::Code;
  if (equals_ignoring_ascii_case(text, "data")) return UserRegionKind::Data;
  return std::nullopt;
}

// The first failed check decides the error: a row with both a bad start and a bad kind reports the
// start alone.
std::expected<UserRegion, RegionFileError> parse_region_row(std::string_view source, std::uint64_t line,
                                                            std::string_view start_text,
                                                            std::string_view end_text,
                                                            std::string_view kind_text) {
  const auto start = parse_guest_address(start_text);
  if (!start) {
    return std::unexpected(RegionFileError::bad_location(std::string(source), line, std::string(start_text)));
  }
  const auto end = parse_guest_address(end_text);
  if (!end) {
    return std::unexpected(RegionFileError::bad_location(std::string(source), line, std::string(end_text)));
  }
  const auto kind = parse_region_kind(kind_text);
  if (!kind) {
    return std::unexpected(RegionFileError::bad_kind(std::string(source), line, std::string(kind_text)));
  }
  // Equal addresses are refused too, since the end is exclusive and $1234 to $1234 would cover no
  // byte.
  if (*start >= *end) {
    return std::unexpected(RegionFileError::empty_range(std::string(source), line, *start, *end));
  }
  return UserRegion{std::string(source), line, *start, *end, *kind};
}

std::expected<UserRegion, RegionFileError> parse_region_value(UserRegionKind kind,
                                                              std::string_view option,
                                                              std::string_view value) {
  const auto refuse = [&] {
    return std::unexpected(RegionFileError::inline_syntax(std::string(option), std::string(value)));
  };
  // Exactly one colon is allowed. In "1:2:3" the first is at index 1, and the second search, from
  // index 2, finds another at 3, so the value is refused.
  const auto colon = value.find(':');
  if (colon == std::string_view::npos || value.find(':', colon + 1) != std::string_view::npos) {
    return refuse();
  }
  const std::string_view start = trim_white(value.substr(0, colon));
  const std::string_view end = trim_white(value.substr(colon + 1));
  // A value such as ":$1240" is reported with the expected START:END form, not as a bad location.
  if (start.empty() || end.empty()) return refuse();
  // The kind goes back to text because the row parser takes text; both words are ones
  // parse_region_kind accepts, so BadKind cannot arise here.
  return parse_region_row(option, 0, start, end, kind == UserRegionKind::Code ? "code" : "data");
}

}  // namespace zuviz
