#include "main/run_cli.hpp"

#include <cstdio>

namespace zuviz::cli {

// PENDING: the command-line parser and run driver replace this body.
int run_cli(const std::vector<std::string>& args) {
  (void)args;
  std::fputs("zu-viz: error: internal: the run driver is not available yet\n", stderr);
  return 1;
}

}  // namespace zuviz::cli
