// The stored text of the Pack 2.0 program loader (loaders/pack2.s, assembled
// by scripts/build-loaders): 1212 hexadecimal digits, its header included.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view pack2_loader_text();

}  // namespace vq::pack
