// Typed value readers that the command-line definition attaches to options.
// Each takes one argument value and returns the number it read (0 for the
// readers of names) or the reason why the value is refused; the parser wraps
// the reason in its invalid-value report. They all fit `ValueReader`.
//
// Also the two helpers of the raw-image placement options: which of them the
// user typed, and the refusal built from those names.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz::cli {

class Matches;

// Unsigned 64-bit number: hexadecimal after "0x", "0X" or "$", else decimal.
std::expected<std::uint64_t, std::string> number_value_parser(std::string_view value);
// The same, below 2^32.
std::expected<std::uint64_t, std::string> address_value_parser(std::string_view value);
// The same, from 0 to 100.
std::expected<std::uint64_t, std::string> min_score_value_parser(std::string_view value);
// An assembler identifier: a letter or '_', then letters, digits or '_'.
std::expected<std::uint64_t, std::string> entry_symbol_value_parser(std::string_view value);
// A prefix for generated labels, checked by `check_label_prefix`.
std::expected<std::uint64_t, std::string> label_prefix_value_parser(std::string_view value);
// An unsigned decimal count of up to 64 bits with an optional leading '+'.
std::expected<std::uint64_t, std::string> count_value_parser(std::string_view value);
// The most indentation units a listing line takes: far more than any
// listing wants, and every line repeats them, so a count near 2^64 would
// ask for memory without end.
inline constexpr std::uint64_t kMaxIndentUnits = 1024;
// A count, at most kMaxIndentUnits.
std::expected<std::uint64_t, std::string> indent_count_value_parser(std::string_view value);

// "--org", "--offset", "--len", in that order, for those whose value the
// user typed (a default does not count).
std::vector<std::string> parse_org_offset_len(const Matches& matches);

// "{names} is|are raw-image only and cannot be used with {what}", the names
// joined by ", ".
std::string raw_image_only_message(std::span<const std::string> names, std::string_view what);

}  // namespace zuviz::cli
