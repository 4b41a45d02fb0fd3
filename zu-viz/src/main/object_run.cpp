#include "main/object_run.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "objects/object_listing.hpp"
#include "objects/object_loaders.hpp"
#include "objects/object_normalise.hpp"

namespace zuviz::cli {

void run_object_input(RunState& state, ProgressReporter& progress, const Cli& cli, const DisOptions& options,
                      InputKind kind, std::span<const std::uint8_t> bytes) {
  const MemberObjectKind object_kind = *member_object_kind(kind);
  const auto object = load_object(object_kind, bytes);
  if (!object) exit_with_dis_error(state, object.error());
  if (cli.json) {
    // PENDING: the object's JSON container record (kind "Object" under
    // --normalise, else with its C annotations and routine details)
    // replaces this refusal.
    exit_with_error(state, "the JSON report of an object is not available yet");
  }
  if (cli.normalise) {
    const std::string text = render_normalised_object(*object, options);
    emit_listing_output(state, progress, "normalize", {}, text, std::nullopt, std::nullopt);
    return;
  }
  const std::string_view format_name = object_format_name(object_kind);
  auto listing = render_object_listing(*object, options, format_name);
  if (!listing) exit_with_dis_error(state, listing.error());
  emit_listing_output(state, progress, "disassembly", format_name, listing->listing, std::nullopt, std::nullopt);
}

}  // namespace zuviz::cli
