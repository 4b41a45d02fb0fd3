// The "command" member of the JSON envelope: which input and which of the
// main options a `--json` run was started with.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "main/cli.hpp"

namespace zuviz::cli {

// An object with the same 45 keys whatever was typed (null for an absent
// option without default). `input` is the input's display text, none before
// the input is named.
nlohmann::json cli_command_record(const Cli& cli, std::optional<std::string_view> input);

// "Auto", "Tos", ..., "Cooked": the format as the record and the messages name it.
std::string_view input_format_name(InputFormat format);
// "summary", "header", ..., "embedded-dsp", ..., "all": the view as typed.
std::string_view inspect_view_name(InspectView view);

}  // namespace zuviz::cli
