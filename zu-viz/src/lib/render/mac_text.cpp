#include "render/mac_text.hpp"

namespace zuviz {

std::optional<std::string> format_mac_instruction(const vq::m68k::DecodedInstruction& insn) {
  // PENDING: the MAC and EMAC writer (mnemonic from the subtract and size
  // bits, scale, register halves, accumulator, load form) replaces this
  // refusal; until then MAC and MSAC are written as data words, which
  // re-assemble to the same bytes.
  (void)insn;
  return std::nullopt;
}

}  // namespace zuviz
