// The stored text of the PowerPacker program loader (loaders/powerpacker.s,
// assembled by scripts/build-loaders): 1104 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view powerpacker_loader_text();

}  // namespace vq::pack
