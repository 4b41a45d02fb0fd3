#include "main/run_cli.hpp"

#include <cstdio>
#include <string_view>

#include "main/cli.hpp"

namespace zuviz::cli {
namespace {

void write_all(std::FILE* stream, std::string_view text) {
  if (text.empty()) return;
  // A reader that went away is not an error of the run: the status stays.
  (void)std::fwrite(text.data(), 1, text.size(), stream);
  (void)std::fflush(stream);
}

}  // namespace

int run_cli(const std::vector<std::string>& args) {
  CommandLine line = read_command_line(args);
  if (!line.cli) {
    write_all(stdout, line.out_text);
    write_all(stderr, line.err_text);
    return line.status;
  }
  // PENDING: the run driver (version road, display style, settings, input
  // and the roads) takes over from here with `*line.cli`.
  std::fputs("zu-viz: error: internal: the run driver is not available yet\n", stderr);
  return 1;
}

}  // namespace zuviz::cli
