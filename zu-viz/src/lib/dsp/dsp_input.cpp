#include "dsp/dsp_input.hpp"

namespace zuviz {

std::expected<std::string, std::string> disassemble_dsp_input(std::span<const std::uint8_t>, DspSniff,
                                                              const DspListingSwitches&) {
  // PENDING: the DSP56001 disassembler of the coprocessor subsystem replaces
  // this refusal (and with it come the program summary and listing header).
  return std::unexpected(std::string("DSP56001 disassembly is not available yet"));
}

}  // namespace zuviz
