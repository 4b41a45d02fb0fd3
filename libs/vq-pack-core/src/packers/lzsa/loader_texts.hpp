// The stored texts of the two LZSA program loaders (loaders/lzsa1.s and
// loaders/lzsa2.s, assembled by scripts/build-loaders): 820 and 1,200
// hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view lzsa1_loader_text();
std::string_view lzsa2_loader_text();

}  // namespace vq::pack
