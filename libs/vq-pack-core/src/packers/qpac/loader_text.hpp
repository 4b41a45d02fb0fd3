// The stored text of the Q-Pac 3 program loader (loaders/qpac.s, assembled by
// scripts/build-loaders): 824 hexadecimal digits of code, the builder puts the
// header in front.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view qpac_loader_text();

}  // namespace vq::pack
