// The stored text of the Escape program loader (loaders/escape.s,
// assembled by scripts/build-loaders): 636 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view escape_loader_text();

}  // namespace vq::pack
