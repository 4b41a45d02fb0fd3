// The command line of zu-viz as data: the command, its 114 options and the
// positional FILE, their value lists, help texts, headings and conflicts
// (declared in cli_options.inc, with their fields of `Cli`).
#pragma once

#include <cstdint>
#include <string_view>

#include "main/arg_parser.hpp"

namespace zuviz {
enum class FloatFormat : std::uint8_t;
enum class ImmFormat : std::uint8_t;
}  // namespace zuviz

namespace zuviz::cli {

enum class InspectView : std::uint8_t;
enum class ColorWhen : std::uint8_t;
enum class BannerStyle : std::uint8_t;

inline constexpr std::string_view kCommandName = "zu-viz";
inline constexpr std::string_view kVersion = "0.11.36";
inline constexpr std::string_view kAbout =
    "68000-series disassembler for Atari binaries (TOS executables, objects, archives, floppy disk images, raw "
    "images)";
// The maker's notice of rights that follows "zu-viz X.Y.Z - " in the one-line banner.
inline constexpr std::string_view kRightsNotice = "(c) 2026 the zu-viz authors";
// Two help headings that the run also reads: their options shape a listing,
// so a run that writes no listing refuses them.
inline constexpr std::string_view kListingLayoutHeading = "Listing layout";
inline constexpr std::string_view kAnnotationsHeading = "Annotations";
// The id of the group that lists every declaration.
inline constexpr std::string_view kCliGroup = "Cli";

// Completes the bare command made from `kCommandName`: the group, every
// declaration in field order, the about text and the version, and the
// parser's own help and version flags switched off.
Command build_cli_command(Command command);

// Whether `word` names an `--inspect` view (a name or an alias, as typed).
bool is_inspect_view_name(std::string_view word);

// The name the command line gives a value (the help's, without aliases).
std::string_view value_name(InspectView value);
std::string_view value_name(ColorWhen value);
std::string_view value_name(BannerStyle value);
std::string_view value_name(FloatFormat value);
std::string_view value_name(ImmFormat value);

}  // namespace zuviz::cli
