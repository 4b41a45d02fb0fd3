// The assembler's l.out output: the text and data images behind the
// format's 48-byte header. The format has no place for symbols,
// relocations or a bss size, so an assembly that needs a relocation or
// reserves bss is refused rather than written without it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vq/assembler/assembler.hpp"

namespace vq::assembler {

std::expected<std::vector<std::uint8_t>, std::string> write_lout_object(const Assembler& a);

}  // namespace vq::assembler
