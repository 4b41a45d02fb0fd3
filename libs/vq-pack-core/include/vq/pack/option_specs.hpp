// The option list of every packer version: the keys a version accepts, in
// the order its messages name them, with a help and a default text each.
#pragma once

#include <span>
#include <string_view>

#include "vq/pack/options.hpp"

namespace vq::pack {

// One version, by family id and version id (never an alias).
struct VersionKey {
  std::string_view family;
  std::string_view version;
};

// Versions that share one option list.
struct OptionSpecGroup {
  std::span<const VersionKey> versions;
  std::span<const OptionSpec> specs;
};

// The option list of a version; empty for a version that takes no options
// and for an id no group names.
std::span<const OptionSpec> option_specs_for(std::string_view family_id, std::string_view version_id);

// Every group, so that a check can see that each registry version is named
// exactly once.
std::span<const OptionSpecGroup> option_spec_groups();

}  // namespace vq::pack
