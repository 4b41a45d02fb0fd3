// The stored text of the Cranker program loader (loaders/cranker.s,
// assembled by scripts/build-loaders): 1244 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view cranker_loader_text();

}  // namespace vq::pack
