// The stored text of the Exomizer program loader (loaders/exomizer.s,
// assembled by scripts/build-loaders): 1036 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view exomizer_loader_text();

}  // namespace vq::pack
