// Two producers of pass events that the layout driver compares between the
// first and the final pass: the (re)definition of a symbol by the counter
// directives, and the substitution of \<name> by a symbol's value in the
// Devpac dialects.
#pragma once

#include <string>
#include <string_view>

#include "vq/assembler/assembler.hpp"

namespace vq::assembler {

// The symbol's state as an event of this pass's log; an unknown name
// records nothing. The directives that define symbols outside the label
// path (.comm, EQUR, register equates) note them so.
void note_symbol_definition(Assembler& a, bool final_pass, std::string_view name);

// The counter directives' form: the event, and in the first pass also a
// label record of type 1 for the definition replay (unless label records
// are suppressed).
void log_symbol_definition(Assembler& a, bool final_pass, std::string_view name);

// Every \<name> with the decimal value of the absolute symbol `name` (or
// nothing when it does not qualify), one event each, in devpac1 to devpac3
// and brainstorm; the text unchanged elsewhere or without "\<".
std::string substitute_symbol_values(Assembler& a, std::string_view text, bool final_pass);

}  // namespace vq::assembler
