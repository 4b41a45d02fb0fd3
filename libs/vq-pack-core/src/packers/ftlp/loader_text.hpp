// The stored text of the F-Packer 2 program loader (loaders/loader.s,
// assembled by scripts/build-loaders): 684 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view ftlp_loader_text();

}  // namespace vq::pack
