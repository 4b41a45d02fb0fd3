// The upper half of code page 437, the character set that ZIP tools of the
// DOS era (and the Atari ones that followed them) wrote names in.
#pragma once

#include <cstdint>

namespace vq::zip {

// The Unicode character of byte `b` (0x80..0xFF) in code page 437.
char32_t cp437_upper(std::uint8_t b);

}  // namespace vq::zip
