// The command line of zu-viz as data: the command, its 114 options and the
// positional FILE, their value lists, help texts, headings and conflicts.
#pragma once

#include <string_view>

#include "main/arg_parser.hpp"

namespace zuviz::cli {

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

}  // namespace zuviz::cli
