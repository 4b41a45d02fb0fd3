// The stored texts of the two Pompey program loaders (loaders/v1_5.s and
// loaders/v1_9.s, assembled by scripts/build-loaders): 912 hexadecimal
// digits each.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view pompey_v1_5_loader_text();
std::string_view pompey_v1_9_loader_text();

}  // namespace vq::pack
