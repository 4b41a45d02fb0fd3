// The stored texts of the two D-Bug program loaders (loaders/dbug_v10.s and
// loaders/dbug_v20.s, assembled by scripts/build-loaders): whole 430- and
// 526-byte programs, 860 and 1,052 hexadecimal digits.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view dbug_v10_loader_text();
std::string_view dbug_v20_loader_text();

}  // namespace vq::pack
