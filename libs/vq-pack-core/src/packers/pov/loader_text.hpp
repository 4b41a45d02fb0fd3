// The stored text of the POV Packer program loader (loaders/pov.s,
// assembled by scripts/build-loaders): 704 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view pov_loader_text();

}  // namespace vq::pack
