// The stored texts of the eight Sentry program loaders (loaders/v2_*.s,
// assembled by scripts/build-loaders), the historical and the corrected
// loader of each release.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view sentry_v2_05_historical_loader_text();
std::string_view sentry_v2_05_corrected_loader_text();
std::string_view sentry_v2_11_historical_loader_text();
std::string_view sentry_v2_11_corrected_loader_text();
std::string_view sentry_v2_20_historical_loader_text();
std::string_view sentry_v2_20_corrected_loader_text();
std::string_view sentry_v2_30_historical_loader_text();
std::string_view sentry_v2_30_corrected_loader_text();

}  // namespace vq::pack
