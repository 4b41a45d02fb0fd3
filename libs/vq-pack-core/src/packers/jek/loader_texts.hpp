// The stored texts of the JEK program loaders, assembled by
// scripts/build-loaders: the corrected ones (loaders/corrected.i through
// corrected_word.s and corrected_long.s, 1232 hexadecimal digits each) and
// the historical ones (loaders/historical.i through historical_word.s and
// historical_long.s, 1292 digits each).
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view jek_corrected_word_text();
std::string_view jek_corrected_long_text();
std::string_view jek_historical_word_text();
std::string_view jek_historical_long_text();

}  // namespace vq::pack
