// The stored texts of the Bytekiller loaders (loaders/*.s, assembled by
// scripts/build-loaders): the historical 2.0 and 3.0 loaders that the stub
// store keeps, the corrected loaders with their earlier revisions, and the
// 2.0r program template.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view bytekiller_historical_v20_text();
std::string_view bytekiller_historical_v30_text();
std::string_view bytekiller_corrected_v20_text();
std::string_view bytekiller_corrected_v30_text();
std::string_view bytekiller_earlier_v20_text();
std::string_view bytekiller_earlier_v30_text();
// The Byte Killer 2.0r program template: header and TEXT, 392 bytes.
std::string_view bytekiller_jpm_v20r_text();

}  // namespace vq::pack
