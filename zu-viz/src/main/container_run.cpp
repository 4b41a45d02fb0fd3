#include "main/container_run.hpp"

#include <string>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>
#include <vq/base/text.hpp>

#include "disk/containers.hpp"
#include "main/input_acquire.hpp"
#include "report/json_envelope.hpp"

namespace zuviz::cli {

void run_container_listing(RunState& state, ProgressReporter& progress, const Cli& cli) {
  const std::string shown = vq::utf8_lossy(*cli.container);
  const std::vector<std::uint8_t> bytes =
      read_container_file(*state.terminal, state.style, state.envelope, *state.fs, *cli.container);
  auto listing = disk::read_container_listing(bytes);
  if (!listing) {
    exit_with_error_early(*state.terminal, state.style.colour, std::exchange(state.envelope, std::nullopt),
                          fmt::format("{}: {}", vq::escape_terminal_controls(shown), listing.error().message()));
  }
  const std::vector<ContainerEntry>* entries = &listing->entries;
  progress_start(progress, "Listing", shown);
  // A listing that stops short says so before it is written, so that a
  // user reading it does not take it for the whole volume.
  if (listing->truncation) {
    print_warning(state, fmt::format("{}: the listing is incomplete: {}", vq::escape_terminal_controls(shown),
                                     *listing->truncation));
  }
  for (const std::string& path : listing->raw_names) {
    print_warning(state, fmt::format("{}: the directory entry {} has no valid 8.3 name: it is listed under the "
                                     "bytes of its name",
                                     vq::escape_terminal_controls(shown), disk::escape_member_path(path)));
  }
  if (!state.envelope) {
    // The paths come from the container: a control character in one must
    // not reach the terminal as a command.
    std::string text;
    for (const ContainerEntry& entry : *entries) {
      text += disk::escape_member_path(entry.path);
      if (entry.is_dir) text += '/';
      text += '\n';
    }
    write_output_text(state, progress, text);
  } else {
    nlohmann::json list = nlohmann::json::array();
    for (const ContainerEntry& entry : *entries) list.push_back({{"is_dir", entry.is_dir}, {"name", entry.path}});
    push_envelope_summary(*state.envelope, shown, "container",
                          nlohmann::json{{"container", shown}, {"entries", std::move(list)}});
    progress_finish(progress, true, fmt::format("{} entries", entries->size()));
  }
  progress_finish_detail(progress, fmt::format("listed {} entries", entries->size()));
  finish_json_envelope(state, progress);
}

}  // namespace zuviz::cli
