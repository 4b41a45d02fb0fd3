// The HD6301 keyboard processor's code: an image of its memory listed as
// source.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Where an image of `size` bytes lands in the processor's 64 KiB address
// space when it is loaded at `origin` (as given, before it is cut to 16
// bits). An image that cannot be listed whole is refused: one larger than
// the space, or one whose vector area at $FFEE-$FFFF would end the listing
// before its last byte. One listed all the same comes with the warnings
// that say how: an origin past $FFFF taken modulo $10000, addresses past
// $FFFF shown wrapped (an image from $FFEF up has no vector area); an
// image of no bytes gets the one warning that nothing was listed.
struct Hd6301Placement {
  std::uint16_t origin = 0;
  std::optional<std::string> refusal;
  std::vector<std::string> warnings;
};
Hd6301Placement place_hd6301_image(std::uint64_t origin, std::uint64_t size);

}  // namespace zuviz
