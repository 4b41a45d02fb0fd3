// The stored text of the Doynamite program loader (loaders/doynamite.s,
// assembled by scripts/build-loaders): 696 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view doynamite_loader_text();

}  // namespace vq::pack
