// The stored text of the DEK program loader (loaders/dek.s, assembled by
// scripts/build-loaders): 932 hexadecimal digits, a whole 466-byte program.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view dek_loader_text();

}  // namespace vq::pack
