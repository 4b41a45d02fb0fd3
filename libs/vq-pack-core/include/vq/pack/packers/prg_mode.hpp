// Whether pack options ask for the packed-program container.
#pragma once

#include "vq/pack/options.hpp"
#include "vq/pack/registry.hpp"

namespace vq::pack {

// True when the options select the packed-program container. The answer is
// the variant's: the families and version groups that pack data only answer
// false whatever their record holds, every other variant answers with its
// record's mode field. No options answers false, so a pack without option
// text packs data.
bool pack_options_prg_mode(const PackOptions& options);
bool pack_options_prg_mode(const PackSettings& settings);

}  // namespace vq::pack
