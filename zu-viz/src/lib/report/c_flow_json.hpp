// The JSON form of calling contracts and of the C flow facts of a routine.
// Objects print with their members in ascending byte order of key; every
// optional member is written, as null when absent; lists are arrays, "[]"
// when empty. Enumerations with data are objects tagged by "kind", and a
// register is a one-member object named after its bank: {"d": 0}, {"a": 7},
// {"fp": 2}.
#pragma once

#include <expected>

#include <nlohmann/json_fwd.hpp>

#include "core/dis_error.hpp"
#include "core/routine_flow.hpp"

namespace zuviz {

nlohmann::json to_json_value(Register reg);
nlohmann::json to_json_value(ParameterDirection direction);
nlohmann::json to_json_value(PointerRole role);
nlohmann::json to_json_value(BranchRelation relation);
nlohmann::json to_json_value(BranchAction action);
nlohmann::json to_json_value(const CType& type);
nlohmann::json to_json_value(const AbiProfile& abi);
nlohmann::json to_json_value(const OutputRange& range);
nlohmann::json to_json_value(const SymbolicAddress& address);
nlohmann::json to_json_value(const FrameAccess& access);

// Records that hold locations or symbolic values, which nest. A record in
// which they nest deeper than `kMaxSymbolicNesting` is refused whole, so
// that the conversion, and the printing after it, stay within bounds.
using JsonRecord = std::expected<nlohmann::json, DisError>;

JsonRecord to_json_value(const ValueLocation& location);
JsonRecord to_json_value(const ContractParameter& parameter);
JsonRecord to_json_value(const FunctionContract& contract);
JsonRecord to_json_value(const SymbolicValue& value);
JsonRecord to_json_value(const InputFact& input);
JsonRecord to_json_value(const ExitValue& exit);
JsonRecord to_json_value(const CallArgument& argument);
JsonRecord to_json_value(const CallFact& call);
JsonRecord to_json_value(const MemoryWrite& write);
JsonRecord to_json_value(const BranchDecision& decision);
JsonRecord to_json_value(const RoutineFlow& flow);

}  // namespace zuviz
