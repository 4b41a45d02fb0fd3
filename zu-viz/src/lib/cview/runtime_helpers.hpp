// One sentence for a call of the C run-time's 32-bit arithmetic helpers or
// of memset, memcpy, memmove and strcpy, built from the call's arguments:
// what a routine computes or copies when that call is all it makes.
#pragma once

#include <optional>
#include <string>

#include "classify/function_discovery.hpp"
#include "core/routine_flow.hpp"

namespace zuviz {

// "Computes x / 10 (signed 32-bit).", "Fills buf with byte 0; 16 bytes.",
// "Copies n bytes from src to dst; overlap safe.", "Copies NUL-terminated
// text from src to dst."; none for a user-declared or unnamed call, another
// routine, a result that is not a 32-bit integer of known signedness, or an
// argument whose text is missing.
std::optional<std::string> describe_runtime_helper_call(const FunctionDiscovery& unit, const RoutineFlow& flow,
                                                        const CallFact& call);

}  // namespace zuviz
