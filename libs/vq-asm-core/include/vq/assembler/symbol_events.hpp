// Two producers of pass events that the layout driver compares between the
// first and the final pass: the (re)definition of a symbol by the counter
// directives, and the substitution of \<name> by a symbol's value in the
// Devpac dialects.
#pragma once

#include <string>
#include <string_view>

#include "vq/assembler/assembler.hpp"

namespace vq::assembler {

// The symbol's state as a pass event; in the first pass also a label record
// of type 1 (unless label records are suppressed). An unknown name records
// nothing.
void log_symbol_definition(Assembler& a, bool final_pass, std::string_view name);

// Every \<name> with the decimal value of the absolute symbol `name` (or
// nothing when it does not qualify), one event each, in devpac1 to devpac3
// and brainstorm; the text unchanged elsewhere or without "\<".
std::string substitute_symbol_values(Assembler& a, std::string_view text, bool final_pass);

}  // namespace vq::assembler
