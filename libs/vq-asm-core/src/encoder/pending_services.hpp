// Services that other parts of the assembler build: the symbol records the
// directives note. Each is declared with the signature its own
// module gives it; the bodies are stand-ins until those modules land, and
// this header goes away with them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/definition_log.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/assembler/symbol.hpp"

namespace vq::assembler {


// Notes the symbol's current state in this pass's record list.
void note_symbol_definition(Assembler& a, bool final_pass, std::string_view name);
// The alignment operand of .comm.
std::uint32_t eval_comm_alignment(Assembler& a, bool final_pass, const ExprNode& expression);

}  // namespace vq::assembler
