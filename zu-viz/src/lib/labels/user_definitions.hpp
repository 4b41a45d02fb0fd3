// User definitions (labels, equates and regions the user gave for one
// program) checked and resolved against that program's image. Comment rows
// are keyed by address only and are not examined here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz {

struct DisOptions;
struct TosProgram;

// A user label resolved against the program. `location` is the row's
// location text ("path:line", or the option name); `key` is the location as
// typed when it was a name rather than a number.
struct ResolvedLabel {
  std::string name;
  std::string location;
  std::optional<std::string> key;
  std::uint32_t address = 0;

  friend bool operator==(const ResolvedLabel&, const ResolvedLabel&) = default;
};

struct ResolvedEquate {
  std::string name;
  std::uint32_t value = 0;

  friend bool operator==(const ResolvedEquate&, const ResolvedEquate&) = default;
};

// At most one label per address; equates in row order.
struct ResolvedNames {
  std::vector<ResolvedLabel> labels;
  std::vector<ResolvedEquate> equates;
};

// The address a synthetic label name stands for: "_L"/"_l" (or the label
// prefix, in either ASCII case) for code labels, which count from the label
// start, and "_D"/"_d"/"_B"/"_b" for data and bss labels; then at least four
// hexadecimal digits, optionally followed by "_" and a decimal suffix. None
// for any other name.
std::optional<std::uint32_t> synthetic_label_address(std::string_view location,
                                                     std::optional<std::string_view> label_prefix,
                                                     std::uint32_t label_start,
                                                     std::uint32_t load_base);

// Every forced code or data range checked against the program: inside the
// image, code ranges inside the text and on an instruction, data ranges in
// the text word-aligned. `image` is the program with its 28-byte header, or
// the bare image of a raw input.
std::expected<void, std::string> check_user_regions(std::span<const std::uint8_t> image,
                                                    const TosProgram& program,
                                                    const DisOptions& options);

// The user's label locations as addresses and equate values as numbers; a
// name may label one location only, and not be an equate as well.
std::expected<ResolvedNames, std::string> resolve_user_names(const TosProgram& program,
                                                             const DisOptions& options);

// Checks every user definition against the program, in the order label
// prefix, regions, label rows, label names, equates, label addresses; the
// first message ends the run.
std::expected<void, std::string> apply_user_definitions(std::span<const std::uint8_t> image,
                                                        const TosProgram& program,
                                                        const DisOptions& options);

}  // namespace zuviz
