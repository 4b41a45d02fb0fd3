// The kinds of input the tool tells apart; the sniffer (input/sniff) decides
// which one a file is, and every loaded program records it.
#pragma once

#include <cstdint>

namespace zuviz {

enum class InputKind : std::uint8_t {
  Tos = 0,
  Elf = 1,
  Dri = 2,
  Aout = 3,
  Gst = 4,
  Archive = 5,
  Cpx = 6,
  Raw = 7,
  Disk = 8,
};

}  // namespace zuviz
