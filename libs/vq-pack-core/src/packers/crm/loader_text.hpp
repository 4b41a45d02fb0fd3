// The stored text of the Crunch-Mania program loader (loaders/crm.s,
// assembled by scripts/build-loaders): 1,212 hexadecimal digits, a whole
// 606-byte program.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view crm_loader_text();

}  // namespace vq::pack
