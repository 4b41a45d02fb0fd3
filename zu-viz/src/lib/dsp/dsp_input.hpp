// The listing of a DSP56001 input (raw word images, word listings, LOD text,
// cooked binaries and P56 files) as the library entry point asks for it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "input/sniff.hpp"

namespace zuviz {

// The listing switches that reach the DSP disassembler.
struct DspListingSwitches {
  bool annotate_hw = false;
  bool annotate_cycles = false;
  bool spacing = false;
  bool jump_tables = false;
  bool strings = false;
};

// The disassembly of `bytes` in the detected format; the error is a message.
std::expected<std::string, std::string> disassemble_dsp_input(std::span<const std::uint8_t> bytes, DspSniff format,
                                                              const DspListingSwitches& switches);

}  // namespace zuviz
