// The directives that read other files into the assembly, and the one way
// text produced while directives execute is run.
#pragma once

#include <cstdint>
#include <string>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"

namespace vq::assembler {

// Stores, parses and runs one expansion one level deeper; every report it
// makes points at the span of the statement that caused it.
void expand_text_block(Assembler& a, std::string expansion, std::uint32_t start, std::uint32_t end, bool final_pass,
                       DiagnosticSink& sink);

}  // namespace vq::assembler
