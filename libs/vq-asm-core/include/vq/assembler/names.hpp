// Small pure tests on names that the assembler's passes and its front end
// share.
#pragma once

#include <string>
#include <string_view>

namespace vq::assembler {

// True when the name, A-Z lowered, ends in .defs, .s, .i, .asm, .inc or
// .mac; a one-byte name is false.
bool has_source_extension(std::string_view name);

// Digits followed by '$' (12$), or "L?" followed by digits (L?7).
bool is_numeric_local_label(std::string_view name);

// The text without a final ".size" (any letter case); ".size" alone gives
// the empty text.
std::string_view strip_dot_size(std::string_view text);

// "." followed by the name, as one text.
std::string dot_prefixed(std::string_view name);

}  // namespace vq::assembler
