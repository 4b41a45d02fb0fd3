// The option texts and lists that several families share. Descriptors
// use them by name; a family whose list is its own writes it in its folder.
#pragma once

#include "vq/pack/options.hpp"

namespace vq::pack::option_texts {

// Same meaning as kPackComma in other words; each family's help shows the wording its descriptor
// picks.
inline constexpr std::string_view kPack = "Container to pack: data or prg";
inline constexpr std::string_view kPackComma = "Container to pack: data, prg";
inline constexpr std::string_view kOptimalHelp = "Use dynamic programming optimal parsing for maximum compression";
inline constexpr std::string_view kLevelGreedy = "Compression level (1=fast greedy, 9=optimal parse)";
// The two names are the spellings that set_loader accepts; it refuses others, so text and reader
// must change together.
inline constexpr std::string_view kIceLoader =
    "Executable loader: corrected or historical (exact original startup behavior)";
inline constexpr std::string_view kPrgFlash = "Original program palette flash (prg only)";
inline constexpr std::string_view kPrgHeading = "Original program screen clear and heading (prg only)";
// The numbers are hexadecimal without a prefix: the default 2500 is 9472 bytes, the range 5 to
// 65535.
inline constexpr std::string_view kFireOffset = "Match search offset window (hex, default 2500, range 0005..FFFF)";
inline constexpr std::string_view kPictureHelp = "Apply picture-mode preprocessing to a data pack";
// The forms named here are those read_u32_hex_or_decimal takes, which also accepts 0X.
inline constexpr std::string_view kPictureOffsets = "Comma-separated picture first-plane offsets, decimal or 0x hex";
inline constexpr std::string_view kAutomationLevel = "Compression effort F1 (fast/big) through F10 (slow/small)";
inline constexpr std::string_view kPrecedingLoader =
    "Executable loader: corrected or historical (preceding startup behavior)";

// Each row holds the key, the help text and the default. Where the text names the default as well,
// both have to be changed together.
inline constexpr OptionSpec kModeDataOrPrgSpecs[] = {{"mode", "Container to pack: data (default) or prg", "data"}};
inline constexpr OptionSpec kModeDataOnlySpecs[] = {{"mode", "Container to pack: data (default)", "data"}};
inline constexpr OptionSpec kModeDataPrgCommaSpecs[] = {{"mode", "Container to pack: data (default), prg", "data"}};
inline constexpr OptionSpec kModeCommaSpecs[] = {{"mode", kPackComma, "data"}};
// The default 9 is the level that the text calls the optimal parse, unlike the 5 in the two lists
// below.
inline constexpr OptionSpec kLevel9Specs[] = {{"mode", kPackComma, "data"}, {"level", kLevelGreedy, "9"}};
inline constexpr OptionSpec kLevel5Specs[] = {{"mode", kPackComma, "data"},
                                       {"level", "Compression level (1=fast, 9=optimal parse)", "5"}};
// Differs from kLevel5Specs only in the wording of the level's help.
inline constexpr OptionSpec kQpacIdragon10Specs[] = {{"mode", kPackComma, "data"},
                                              {"level", "Compression level (1..=9)", "5"}};
// parse_depth_family enforces the same range, 1 to 4096, with numbers of its own; the default is
// its upper end.
inline constexpr OptionSpec kDepthSpecs[] = {{"mode", kPackComma, "data"},
                                      {"depth", "Search window depth (1..4096)", "4096"}};

}  // namespace vq::pack::option_texts
