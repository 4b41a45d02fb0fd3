// The stored text of the MarlPack program loader (loaders/marlpack.s,
// assembled by scripts/build-loaders): 1256 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view godpack_loader_text();

}  // namespace vq::pack
