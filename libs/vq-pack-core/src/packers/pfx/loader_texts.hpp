// The stored texts of the eight PFX program loaders (loaders/v1_*.s,
// assembled by scripts/build-loaders), the historical and the corrected
// loader of each release.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view pfx_v1_1_historical_loader_text();
std::string_view pfx_v1_1_corrected_loader_text();
std::string_view pfx_v1_2_historical_loader_text();
std::string_view pfx_v1_2_corrected_loader_text();
std::string_view pfx_v1_6d_historical_loader_text();
std::string_view pfx_v1_6d_corrected_loader_text();
std::string_view pfx_v1_8e_historical_loader_text();
std::string_view pfx_v1_8e_corrected_loader_text();

}  // namespace vq::pack
