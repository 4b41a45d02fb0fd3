// The ColdFire MAC and EMAC unit: multiply-accumulate and the moves of its
// registers.
#pragma once

#include "decode/record.hpp"

namespace vq::m68k::detail {

// Decodes the classes Mac (which becomes Msac by its extension word),
// MoveAcc, MoveMacsr, MoveMask and Movclr into `rec`, a fresh record.
void decode_mac(const DecodeRequest& req, DecodedInstruction& rec);

}  // namespace vq::m68k::detail
