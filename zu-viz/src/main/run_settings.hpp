// The run settings: what the libraries need, derived once from what the
// user typed.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "classify/strings_options.hpp"
#include "core/dis_options.hpp"

namespace vq::fs {
class FileSystem;
}

namespace zuviz::cli {

struct Cli;
class Matches;

struct RunSettings {
  DisOptions options;
  // Lines for standard error about options that have no effect; printed
  // whatever --quiet and --json say.
  std::vector<std::string> notes;
};

// Fills `options` (made by `default_dis_options`) from the command line.
// `matches` supplies the positions that decide the letter case; `fs` reads
// the --stos-source file. The only failure is that file: the whole
// "zu-viz: error: ..." line.
std::expected<RunSettings, std::string> derive_run_settings(const Cli& cli, const Matches& matches,
                                                            const vq::fs::FileSystem& fs, DisOptions options);

// The string-scan settings of the run, from the Strings options.
StringsOptions derive_strings_options(const Cli& cli);

}  // namespace zuviz::cli
