#include "input/atari_charset.hpp"

#include "vq/atari_text/st_charset.hpp"

namespace zuviz {

char32_t atari_to_unicode(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  return vq::atari_text::atari_st_high_half[static_cast<std::size_t>(byte - 0x80)];
}

}  // namespace zuviz
