// The stored texts of the JAM program loaders (loaders/*.s, assembled by
// scripts/build-loaders): the 2.1 loader, the V2 loader of 2.4 and 3.0,
// the LZH loader of 3.0, and the LZH, LZW, V2 and ICE loaders of 4.0.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view jam_v21_loader_text();
std::string_view jam_v24_loader_text();
std::string_view jam_v30_lzh_loader_text();
std::string_view jam_v40_lzh_loader_text();
std::string_view jam_v40_lzw_loader_text();
std::string_view jam_v40_v2_loader_text();
std::string_view jam_v40_ice_loader_text();

}  // namespace vq::pack
