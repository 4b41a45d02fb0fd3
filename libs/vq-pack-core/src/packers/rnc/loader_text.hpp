// The stored texts of the two RNC program loaders (loaders/m1.s and
// loaders/m2.s, assembled by scripts/build-loaders): 1,580 and 1,476
// hexadecimal digits, whole GEMDOS images.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view rnc_m1_loader_text();
std::string_view rnc_m2_loader_text();

}  // namespace vq::pack
