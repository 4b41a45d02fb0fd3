// The whole run of one command line, for main() and for in-process tests.
#pragma once

#include <string>
#include <vector>

namespace zuviz::cli {

// Runs the tool on `args` (args[0] is the program name) and returns the exit status.
int run_cli(const std::vector<std::string>& args);

}  // namespace zuviz::cli
