// The stored text of the Happy Computer Packer program loader
// (loaders/happy.s, assembled by scripts/build-loaders): the whole 452-byte
// template as 904 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view happy_loader_text();

}  // namespace vq::pack
