// The stored text of the aPLib program loader (loaders/aplib.s, assembled
// by scripts/build-loaders): 1,020 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view aplib_loader_text();

}  // namespace vq::pack
