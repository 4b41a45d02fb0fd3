#include "main/cli.hpp"

#include <utility>

#include "main/cli_definition.hpp"
#include "main/prepass.hpp"

namespace zuviz::cli {
CommandLine read_command_line(std::span<const std::string> args) {
  const Command command = build_cli_command(Command(std::string(kCommandName)));
  const std::vector<std::string> words = prepass_arguments(args);
  ParseResult parsed = parse_arguments(command, words);
  CommandLine out;
  out.status = parsed.exit_status();
  switch (parsed.status) {
    case ParseStatus::kHelp:
      out.out_text = std::move(parsed.text);
      return out;
    case ParseStatus::kUsageError:
      out.err_text = std::move(parsed.text);
      return out;
    case ParseStatus::kOk:
      break;
  }
  // The record reader takes the values out; the sources and positions stay
  // behind for the decisions that need them (letter case, user tables).
  auto cli = cli_from_matches(std::move(parsed.matches));
  out.matches = std::move(parsed.matches);
  if (!cli) {
    out.err_text = usage_error_text(command, cli.error());
    out.status = 2;
    return out;
  }
  out.cli = std::move(*cli);
  return out;
}

std::optional<std::string> input_file_of(const Cli& cli) {
  const std::optional<std::string>& read = cli.container ? cli.container : cli.hex ? std::nullopt : cli.input;
  if (!read || *read == "-") return std::nullopt;
  return read;
}

}  // namespace zuviz::cli
