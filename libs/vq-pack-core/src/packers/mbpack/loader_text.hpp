// The stored text of the MBPack program loader (loaders/mbpack.s, assembled
// by scripts/build-loaders): the whole 472-byte template as 944 hexadecimal
// digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view mbpack_loader_text();

}  // namespace vq::pack
