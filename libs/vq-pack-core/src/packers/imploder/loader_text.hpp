// The stored text of the ST Imploder program loader (loaders/imploder.s,
// assembled by scripts/build-loaders): the whole 764-byte template as 1528
// hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view imploder_loader_text();

}  // namespace vq::pack
