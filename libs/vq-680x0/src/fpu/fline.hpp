// F-line words of the floating-point unit, turned into decoded records.
#pragma once

#include "decode/record.hpp"

namespace vq::m68k::detail {

// Decodes an F-line word (class FLine) when a floating-point unit is chosen
// (req.fpu is not None). Failures become the "fpu" record: RawWord(opcode),
// length 2, no size, status 2 for an operation the unit lacks and 1 for
// anything else, a cut-short instruction included.
DecodedInstruction decode_fline(const DecodeRequest& req);

}  // namespace vq::m68k::detail
