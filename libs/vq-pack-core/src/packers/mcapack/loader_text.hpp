// The stored text of the MCA Packer program loader (loaders/mcapack.s,
// assembled by scripts/build-loaders): 772 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view mcapack_loader_text();

}  // namespace vq::pack
