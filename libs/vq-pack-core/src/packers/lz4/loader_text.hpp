// The stored text of the LZ4 program loader (loaders/lz4.s,
// assembled by scripts/build-loaders): 716 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view lz4_loader_text();

}  // namespace vq::pack
