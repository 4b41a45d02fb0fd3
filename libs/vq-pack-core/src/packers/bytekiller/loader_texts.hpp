// The stored texts of the Bytekiller loaders (loaders/*.s, assembled by
// scripts/build-loaders): the historical 2.0 and 3.0 loaders that the stub
// store keeps, and the corrected loaders with their earlier revisions.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view bytekiller_historical_v20_text();
std::string_view bytekiller_historical_v30_text();
std::string_view bytekiller_corrected_v20_text();
std::string_view bytekiller_corrected_v30_text();
std::string_view bytekiller_earlier_v20_text();
std::string_view bytekiller_earlier_v30_text();

}  // namespace vq::pack
