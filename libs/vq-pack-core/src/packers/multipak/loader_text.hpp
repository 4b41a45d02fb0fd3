// The stored text of the Multi-Pak program loader (loaders/multipak.s,
// assembled by scripts/build-loaders): 772 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view multipak_loader_text();

}  // namespace vq::pack
