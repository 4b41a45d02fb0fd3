#include <csignal>
#include <string>
#include <vector>

#include "main/run_cli.hpp"

int main(int argc, char** argv) {
  // A reader that goes away must give a write error that the run driver
  // handles, not a signal that kills the process mid-line.
  std::signal(SIGPIPE, SIG_IGN);
  // Likewise a file-size limit: the write fails, the temporary output file
  // is removed and the old output stays, instead of a half-written file.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  return zuviz::cli::run_cli(args);
}
