// The stored text of the Compress program loader (loaders/compress.s,
// assembled by scripts/build-loaders).
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view compress_loader_text();

}  // namespace vq::pack
