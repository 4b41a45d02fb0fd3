// User ranges forced to code or data (`--regions`, `--region-code`,
// `--region-data`): the row record, the error of every region reader with its
// messages, and the readers of one range.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/user_rows.hpp"

namespace zuviz {

// "{}:{}" (source, line) for a table row, the source alone for an option value.
std::string region_location_text(const UserRegion& region);

class RegionFileError {
 public:
  enum class Kind : std::uint8_t {
    Io,
    FieldCount,
    BadLocation,
    EmptyRange,
    BadKind,
    InlineSyntax,  // an option value that is not START:END
    Overlap,
  };

  static RegionFileError io(std::string path, std::string reason);
  static RegionFileError field_count(std::string source, std::uint64_t line, std::string line_text);
  static RegionFileError bad_location(std::string source, std::uint64_t line, std::string text);
  static RegionFileError empty_range(std::string source, std::uint64_t line, std::uint32_t start,
                                     std::uint32_t end);
  static RegionFileError bad_kind(std::string source, std::uint64_t line, std::string text);
  static RegionFileError inline_syntax(std::string option, std::string value);
  // The location texts of the later range and of the earlier one.
  static RegionFileError overlap(std::string later, std::string earlier);

  Kind kind() const { return kind_; }
  // The path, source, option name or (Overlap) the later range's location text.
  const std::string& source() const { return source_; }
  std::uint64_t line() const { return line_; }
  // The reason, the line as read, the offending field, the option value or
  // (Overlap) the earlier range's location text.
  const std::string& text() const { return text_; }
  std::uint32_t start() const { return start_; }
  std::uint32_t end() const { return end_; }

  std::string message() const;

  friend bool operator==(const RegionFileError&, const RegionFileError&) = default;

 private:
  RegionFileError(Kind kind, std::string source, std::uint64_t line, std::string text,
                  std::uint32_t start = 0, std::uint32_t end = 0)
      : kind_(kind), source_(std::move(source)), line_(line), text_(std::move(text)), start_(start), end_(end) {}

  Kind kind_;
  std::string source_;
  std::uint64_t line_;
  std::string text_;
  std::uint32_t start_;
  std::uint32_t end_;
};
// The command line's name for the same error.
using RegionsFileError = RegionFileError;

std::string fmt_region_file_error(const RegionFileError& error);

// "code" or "data" in any ASCII letter case; none for anything else.
std::optional<UserRegionKind> parse_region_kind(std::string_view text);

// One range from its three texts, checked in the order start, end, kind,
// then start below end.
std::expected<UserRegion, RegionFileError> parse_region_row(std::string_view source, std::uint64_t line,
                                                            std::string_view start_text,
                                                            std::string_view end_text,
                                                            std::string_view kind_text);

// One START:END value of `--region-code` (kind Code) or `--region-data`
// (kind Data), recorded with the option name and line 0.
std::expected<UserRegion, RegionFileError> parse_region_value(UserRegionKind kind,
                                                              std::string_view option,
                                                              std::string_view value);

}  // namespace zuviz
