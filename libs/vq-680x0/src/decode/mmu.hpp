// The memory-management, cache and MOVE16 instructions of the 68030 to 68060.
#pragma once

#include "decode/record.hpp"

namespace vq::m68k::detail {

// Decodes the classes Pmove, PtestPflush, MmuBuiltin, MmuLpa, CacheOp and
// Move16; the class has already been checked against the model.
DecodedInstruction decode_mmu(const DecodeRequest& req);

}  // namespace vq::m68k::detail
