// The stored text of the PUcrunch program loader (loaders/pucrunch.s,
// assembled by scripts/build-loaders): 760 hexadecimal digits of code, the
// builder puts the header in front.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view pucrunch_loader_text();

}  // namespace vq::pack
