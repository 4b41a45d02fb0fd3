// The stored text of the 4-Packer program loader (loaders/loader.s,
// assembled by scripts/build-loaders): 592 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view fourpak_loader_text();

}  // namespace vq::pack
