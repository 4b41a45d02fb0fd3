// The C view's findings on single instructions of one routine: the stack
// frame slots it touches, each call with its arguments and the uses of its
// result, the comparisons that steer its branches, and the values it leaves
// in registers at its exits. The routine pass of the C view calls the four
// groups at their places among its own routine findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "classify/function_discovery.hpp"
#include "core/c_annotation.hpp"
#include "core/routine_flow.hpp"
#include "cview/c_view.hpp"
#include "cview/call_result_flow.hpp"

namespace zuviz {

// The routine the findings describe, with what they read beside it.
struct CRoutineView {
  const FunctionDiscovery& unit;
  const CStringReader& string_at;  // the text stored at an image address
  const RoutineRecord& routine;
  const RoutineFlow& flow;
};

// For a routine that only sets up the arguments of one library call: each
// parameter's name and the instruction that sets that argument up.
using ForwardedArguments = std::map<std::string, std::uint32_t>;

// Strings passed as arguments are shown up to this many characters.
inline constexpr std::size_t kShownStringCharacters = 48;

// "stack frame: 16 bytes" at an allocation; at the first access to each slot
// (base, offset, width) its name: an incoming argument's, "return address",
// "saved A6", "local_N" or "var_N".
void append_frame_findings(std::vector<CAnnotation>& out, const CRoutineView& view);

// For each call: a routine finding for a user-declared callee with a
// purpose, the call finding, one finding per argument (at the instruction
// that set it up where it can be told) and, for a library routine, the uses
// of its result.
void append_call_findings(std::vector<CAnnotation>& out, const CRoutineView& view,
                          const ForwardedArguments& forwarded);

// The findings of the uses of a library call's result that the result-use
// annotator reported, up to the first instruction it has no text for.
void append_result_use_findings(std::vector<CAnnotation>& out, std::uint32_t function, const CallFact& call,
                                std::span<const ResultUse> uses);

// "if a < 10 (signed 32-bit)" at each decision, unless the routine already
// has a result finding there (those since `routine_start` count).
void append_condition_findings(std::vector<CAnnotation>& out, const CRoutineView& view, std::size_t routine_start);

// "return D0 = ..." for the exit values of registers not already told as
// returned; D1 and A1 only where the contract puts its result.
void append_exit_findings(std::vector<CAnnotation>& out, const CRoutineView& view,
                          std::span<const Register> returned, std::size_t routine_start);

// The text written for a string argument: in double quotes, its first 48
// characters escaped, "..." after the quote when there were more.
std::string quoted_argument_string(std::string_view text);

}  // namespace zuviz
