// The stored text of the Ivory Dragon 1.0 program loader (loaders/idragon_v10.s,
// assembled by scripts/build-loaders): 852 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view idragon_v10_loader_text();

}  // namespace vq::pack
