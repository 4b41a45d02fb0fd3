// The whole run of one command line, for main() and for in-process tests.
#pragma once

#include <string>
#include <vector>

namespace zuviz::cli {

struct DisContext;
struct CoprocessorServices;

// Runs the tool on `args` (args[0] is the program name) with the host's
// file system, terminal and environment, and returns the exit status.
int run_cli(const std::vector<std::string>& args);

// The same against any host bundle: tests hand in a scripted terminal, a
// mock environment and a file system of their own.
int run_cli(const std::vector<std::string>& args, const DisContext& context);

// The same with the coprocessor services of the DSP and HD6301 roads and the
// DSP export in place of the library's own.
int run_cli(const std::vector<std::string>& args, const DisContext& context, const CoprocessorServices& coprocessor);

}  // namespace zuviz::cli
