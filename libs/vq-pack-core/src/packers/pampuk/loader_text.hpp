// The stored text of the Pampuk program loader (loaders/pampuk.s,
// assembled by scripts/build-loaders): 720 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view pampuk_loader_text();

}  // namespace vq::pack
