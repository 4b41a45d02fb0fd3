// The stored text of the Shrinkler program loader (loaders/shrinkler.s,
// assembled by scripts/build-loaders): 864 hexadecimal digits of code, the
// builder puts the header in front.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view shrinkler_loader_text();

}  // namespace vq::pack
