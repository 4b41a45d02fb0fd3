// Whether a decoded instruction is one that real code contains. The decoder
// accepts every encoding some processor defines; data read as code produces
// many of them too. This test also refuses encodings that are legal but that
// no compiler or assembler writes, and those that break reserved-bit rules,
// so that a walk over data stops before it raises a reported processor.
#pragma once

#include "vq/m68k/model.hpp"

namespace zuviz {

bool is_credible_insn(const vq::m68k::DecodedInstruction& insn);

}  // namespace zuviz
