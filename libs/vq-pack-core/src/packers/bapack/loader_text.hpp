// The stored text of the Branch Always Packer program loader
// (loaders/bapack.s, assembled by scripts/build-loaders).
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view bapack_loader_text();

}  // namespace vq::pack
