// What the C flow evaluator may consult beyond the path state: the code unit
// the routine belongs to, the reader of the text stored at an address, the
// text of strings known only through a symbol, and the symbol references of
// the instruction being evaluated.
//
// Names: the unit is the function discovery of one program or object section
// (`FunctionDiscovery`); its `referenced_strings` are the strings known by
// symbol, keyed by `OperandReference`, the same name, section and offset
// that a symbolic value's `SymbolicAddress` holds. An instruction's symbol
// references are its `OperandReferences`: `operand0` belongs to the first
// (source) operand, `operand1` to the second (destination), and `unplaced`
// marks a symbolic operand that could not be resolved at all.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "classify/function_discovery.hpp"
#include "core/routine_flow.hpp"
#include "cview/c_view.hpp"

namespace zuviz {

struct FlowEvalContext {
  const FunctionDiscovery& unit;
  const CStringReader& resolver;
  const std::map<OperandReference, std::string>& symbol_strings;
  const OperandReferences* operand_symbols = nullptr;  // none when the instruction has no record
};

// The reference of a symbolic value as the unit keys its strings, and back.
OperandReference operand_reference_of(const SymbolicAddress& symbol);
SymbolicAddress symbolic_address_of(const OperandReference& reference);

}  // namespace zuviz
