// The stored texts of the two Pack-Fire program loaders (loaders/fire_current.s
// and loaders/fire_preceding.s, assembled by scripts/build-loaders): 1220 and
// 1148 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view fire_current_loader_text();
std::string_view fire_preceding_loader_text();

}  // namespace vq::pack
