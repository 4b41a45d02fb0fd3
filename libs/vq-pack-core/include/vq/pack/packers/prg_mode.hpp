// Whether pack settings ask for the packed-program container.
#pragma once

#include "vq/pack/registry.hpp"

namespace vq::pack {

// True when the options inside the settings are a family's own options
// record whose mode field selects prg; false for no options, for records
// that select data and for records without a mode field.
bool pack_options_prg_mode(const PackSettings& settings);

}  // namespace vq::pack
