// The stored text of the PowerPlayer Music Compressor program loader
// (loaders/pmc.s, assembled by scripts/build-loaders): 2300 hexadecimal
// digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view pmc_loader_text();

}  // namespace vq::pack
