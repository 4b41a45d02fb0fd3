// The Atari ST character set: bytes $00-$7F are ASCII, bytes $80-$FF are the
// machine's accented Latin letters, Hebrew, Greek and mathematical signs.
// Listings, comments and header texts show them as Unicode.
#pragma once

#include <cstdint>
#include <string>

#include "vq/base/text.hpp"

namespace zuviz {

// The Unicode scalar value of an Atari byte; bytes below $80 stand for
// themselves.
char32_t atari_to_unicode(std::uint8_t byte);

// Appends the UTF-8 form of the Atari byte's character to `out`.
inline void append_atari_char(std::string& out, std::uint8_t byte) {
  vq::append_utf8(out, atari_to_unicode(byte));
}

}  // namespace zuviz
