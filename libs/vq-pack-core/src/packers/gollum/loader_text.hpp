// The stored image of the Gollum program loader (loaders/gollum.s,
// assembled by scripts/build-loaders): 756 hexadecimal digits, its own
// program header included.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view gollum_loader_text();

}  // namespace vq::pack
