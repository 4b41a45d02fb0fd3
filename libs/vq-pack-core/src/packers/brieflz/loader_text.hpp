// The stored text of the BriefLZ program loader (loaders/brieflz.s,
// assembled by scripts/build-loaders): 696 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view brieflz_loader_text();

}  // namespace vq::pack
