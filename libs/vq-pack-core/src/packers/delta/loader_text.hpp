// The stored text of the Delta program loader (loaders/delta.s, assembled
// by scripts/build-loaders): 720 hexadecimal digits, a whole 360-byte
// program.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view delta_loader_text();

}  // namespace vq::pack
