// The option list of a packer version: the keys it accepts, in the order
// its messages name them, with a help and a default text each. Each list is
// written in the version's family descriptor; this is the lookup by ids.
#pragma once

#include <span>
#include <string_view>

#include "vq/pack/options.hpp"

namespace vq::pack {

// The option list of a version, by family id and version id (never an
// alias); empty for a version that takes no options and for ids that name
// no version. The Crunch-Mania version, held apart from the registry, is
// found too.
std::span<const OptionSpec> option_specs_for(std::string_view family_id, std::string_view version_id);

}  // namespace vq::pack
