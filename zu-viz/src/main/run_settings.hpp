// The run settings: what the libraries need, derived once from what the
// user typed.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "input/dis_options.hpp"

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
// `matches` supplies the positions that decide the letter case. The only
// failure is the --stos-source file: the whole "zu-viz: error: ..." line.
std::expected<RunSettings, std::string> derive_run_settings(const Cli& cli, const Matches& matches,
                                                            DisOptions options);

}  // namespace zuviz::cli
