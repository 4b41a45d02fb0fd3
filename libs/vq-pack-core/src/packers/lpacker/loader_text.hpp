// The stored text of the L-Packer program stub (loaders/lpacker.s,
// assembled by scripts/build-loaders): 2,312 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view lpacker_loader_text();

}  // namespace vq::pack
