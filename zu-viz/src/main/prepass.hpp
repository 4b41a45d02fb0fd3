// The argument pre-pass: rewrites the argument words before parsing so that
// the options whose value the parser only takes after "=" (`--disk`,
// `--inspect`, the DSP export options) and `--color`/`--banner` also work
// with the value in the next word (`--disk boot` reads as `--disk=boot`).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuviz::cli {

// The rewritten words, in the same order (args[0] is the program name).
std::vector<std::string> prepass_arguments(std::span<const std::string> args);

// True for the option words whose next word is always their value.
bool takes_value_word(std::string_view word);

// Those words: every name of an option declared with a required value,
// but `--color` and `--banner`.
std::span<const std::string> value_taking_words();

// True when `word` is one or more inspect view names separated by commas
// (blanks around a name allowed, letter case counts).
bool is_inspect_view_list(std::string_view word);

// True when the disk layer reads `text` as a disk selection (whole disk,
// boot sector, a track/side/sector position or a range of them).
bool accepts_disk_selection(std::string_view text);

}  // namespace zuviz::cli
