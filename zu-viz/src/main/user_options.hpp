// User definitions from the command line: the label, equate, comment and
// region options (table files and inline values, in any mix) turned into the
// four ordered lists of the run's options, the `--sym` file, and the message
// with which a run refuses user definitions for inputs that cannot take them.
//
// Every file is read through the run's file system. Entries keep their
// origin (the table's path and 1-based line, or the option's name and line
// 0) and stay in command-line order: nothing is merged, sorted or
// de-duplicated here; resolving them against an image comes later.
//
// The label and equate collectors hand back the row records that
// `DisOptions` carries (`UserLabel`, `UserEquate`): the table reader's key
// and value become a label's location and name, and an equate's name and
// value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/user_labels.hpp"
#include "input/user_regions.hpp"
#include "labels/user_tables.hpp"

namespace vq::fs {
class FileSystem;
}

namespace zuviz {
struct DisOptions;
}

namespace zuviz::cli {

class Matches;
struct Cli;
struct RunState;

// Kind codes of occurrences: for labels, equates and comments the inline
// option sorts before the file option at one position (which never
// happens, positions being distinct); for regions the table file comes
// first, then the code and the data values.
inline constexpr std::uint8_t kInlineOccurrence = 0;
inline constexpr std::uint8_t kFileOccurrence = 1;
inline constexpr std::uint8_t kRegionsFileOccurrence = 0;
inline constexpr std::uint8_t kRegionCodeOccurrence = 1;
inline constexpr std::uint8_t kRegionDataOccurrence = 2;

// One value of one option of a family.
struct OptionOccurrence {
  std::size_t position = 0;  // among all argument values of the command line
  std::uint8_t kind = 0;
  std::size_t ordinal = 0;  // index within its own option's list of values

  friend bool operator==(const OptionOccurrence&, const OptionOccurrence&) = default;
};

// The typed values of `file_id` and `inline_id`, in command-line order.
std::vector<OptionOccurrence> option_occurrences_in_order(const Matches& matches, std::string_view file_id,
                                                          std::string_view inline_id);

// Each collector reads its family's files and inline values in command-line
// order; the first failure is the result, as its message.
std::expected<std::vector<UserEquate>, std::string> collect_equate_options(const vq::fs::FileSystem& fs,
                                                                           const Matches& matches,
                                                                           const Cli& cli);
std::expected<std::vector<UserLabel>, std::string> collect_label_options(const vq::fs::FileSystem& fs,
                                                                         const Matches& matches,
                                                                         const Cli& cli);
std::expected<std::vector<UserComment>, std::string> collect_comment_options(const vq::fs::FileSystem& fs,
                                                                             const Matches& matches,
                                                                             const Cli& cli);
// Also refuses two ranges, from anywhere on the command line, that share a byte.
std::expected<std::vector<UserRegion>, std::string> collect_region_options(const vq::fs::FileSystem& fs,
                                                                           const Matches& matches,
                                                                           const Cli& cli);

// The ranges of one `--regions` table. A read failure and contents that are
// not UTF-8 give the Io variant with the path.
std::expected<std::vector<UserRegion>, RegionsFileError> load_regions_file(const vq::fs::FileSystem& fs,
                                                                           const std::filesystem::path& path);

// The ranges of the text of one region table whose entries name `source`:
// one `start end kind` row per line, blank lines and lines starting with
// `#` skipped; the table's own ranges must not overlap.
std::expected<std::vector<UserRegion>, RegionsFileError> parse_region_file(std::string_view source,
                                                                           std::string_view text);

// The first pair of ranges that share a byte, named later range first.
// Ranges that only touch are accepted.
std::expected<void, RegionsFileError> check_region_overlaps(std::span<const UserRegion> regions);

// The bytes of a `--sym` file once they pass as a symbol table; otherwise
// "{path}: {reason}".
std::expected<std::vector<std::uint8_t>, std::string> read_sym_file(const vq::fs::FileSystem& fs,
                                                                    const std::filesystem::path& path);

// "{option} is only supported for raw binary images and TOS/PRG executables,
// not {input}".
std::string unsupported_input_message(std::string_view option, std::string_view input);

// Fills the user equate, label, comment and region lists of `options`, in
// that order, each only when a value of its family was given; the first
// failure ends the run with its message.
void collect_user_definitions(RunState& state, const vq::fs::FileSystem& fs, const Matches& matches,
                              const Cli& cli, DisOptions& options);

}  // namespace zuviz::cli
