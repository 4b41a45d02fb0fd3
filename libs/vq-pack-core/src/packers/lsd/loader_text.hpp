// The stored text of the LSD 1.2 program loader (loaders/lsd.s, assembled by
// scripts/build-loaders): the whole 460-byte template as 920 hexadecimal
// digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view lsd_loader_text();

}  // namespace vq::pack
