// The stored text of the MegaPacker program loader (loaders/mpack.s, assembled
// by scripts/build-loaders): 788 hexadecimal digits, its header and its two
// parameter longwords included.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view mpack_loader_text();

}  // namespace vq::pack
