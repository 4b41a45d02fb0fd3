// The HD6301 keyboard processor's code: an image of its memory listed as
// source.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "vq/hd63xx/hd63xx.hpp"

namespace zuviz {

struct DisOptions;

// One instruction of the keyboard processor at `address`: the family's
// decoder with every HD6301 feature on. `bytes` run from the instruction's
// first byte to the end of what is there.
std::expected<vq::hd63xx::Hd63Instruction, vq::hd63xx::Hd63DecodeError> decode_hd6301_instruction(
    std::span<const std::uint8_t> bytes, std::uint16_t address);

// The mnemonic of `opcode` in the family's opcode table; empty for an
// opcode the HD6301 does not have.
std::string_view hd6301_mnemonic(std::uint8_t opcode);

// The listing of `window` loaded at `origin`; an empty window gives an
// empty text. The code is followed from the interrupt vectors (or from the
// origin), and the IKBD ROM's command table is listed as words. Of the
// options, the cycle annotation and the address column are used. The
// listing never fails; the error is kept for the run driver's road.
std::expected<std::string, std::string> disassemble_hd6301(std::span<const std::uint8_t> window,
                                                           std::uint16_t origin, const DisOptions& options);

}  // namespace zuviz
