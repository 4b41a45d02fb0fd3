// The ColdFire-only instructions and the ColdFire MAC/EMAC unit.
#pragma once

#include "decode/record.hpp"

namespace vq::m68k::detail {

// Decodes the classes Mvs, Mvz, Mov3q, Byterev, Bitrev, Ff1, Sats, Intouch,
// Stldsr, Tpf, Wdebug, Wddata, Halt, Pulse, Mac, MoveAcc, MoveMacsr, MoveMask
// and Movclr (Mac may turn into Msac by its extension word); the class has
// already been checked against the model.
DecodedInstruction decode_coldfire(const DecodeRequest& req);

}  // namespace vq::m68k::detail
