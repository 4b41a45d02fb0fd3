#include "dsp/hd6301.hpp"

namespace zuviz {

std::expected<std::string, std::string> disassemble_hd6301(std::span<const std::uint8_t> window, std::uint16_t,
                                                           const DisOptions&) {
  if (window.empty()) return std::string();
  // PENDING: the HD6301 disassembler of the coprocessor subsystem replaces
  // this refusal.
  return std::unexpected(std::string("the HD6301 disassembler is not available yet"));
}

}  // namespace zuviz
