// The "command" member of the JSON envelope: which input and which of the
// main options a `--json` run was started with.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zuviz::cli {

struct Cli;

// An object with the same 45 keys whatever was typed (null for an absent
// option without default). `input` is the input's display text, none before
// the input is named.
nlohmann::json cli_command_record(const Cli& cli, std::optional<std::string_view> input);

}  // namespace zuviz::cli
