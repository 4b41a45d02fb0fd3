// A MACRO statement into the macro table: its name, its body as source
// text (every call expands and parses it again) and its LOCAL names.
#pragma once

#include <string>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

void execute_macro_definition(Assembler& a, const AsmStatement& statement, const MacroDefinitionRecord& definition);

// The parts `execute_macro_definition` hands to the macro table.
std::string macro_body_text(const Assembler& a, const MacroDefinitionRecord& definition);
std::vector<std::string> macro_local_names(const MacroDefinitionRecord& definition);

}  // namespace vq::assembler
