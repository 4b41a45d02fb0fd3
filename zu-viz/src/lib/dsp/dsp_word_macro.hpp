// The name of the macro through which the listing writes 24-bit DSP words.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zuviz {

// The first of "dc24", "_dc24", "__dc24", "dsp_dc24", "dsp_word24" that
// `is_used` refuses; when all five are taken, "dc24_1", "dc24_2", ... .
std::string pick_dc24_macro_name(const std::function<bool(std::string_view)>& is_used);

}  // namespace zuviz
