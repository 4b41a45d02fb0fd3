// The stored texts of the corrected JEK program loaders (loaders/corrected.i,
// assembled through corrected_word.s and corrected_long.s by
// scripts/build-loaders): 1232 hexadecimal digits each.
#pragma once

#include <string_view>

namespace vq::pack {

std::string_view jek_corrected_word_text();
std::string_view jek_corrected_long_text();

}  // namespace vq::pack
