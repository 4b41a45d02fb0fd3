// The HD6301 keyboard processor's code: an image of its memory listed as
// source.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zuviz {

struct DisOptions;

// The listing of `window` loaded at `origin`; an empty window gives an
// empty text. The error is a message.
std::expected<std::string, std::string> disassemble_hd6301(std::span<const std::uint8_t> window,
                                                           std::uint16_t origin, const DisOptions& options);

}  // namespace zuviz
