// Re-evaluation of recorded definitions once the layout is known: each
// expression is evaluated as it stood where it was written (the values it
// saw then held fixed) except for the names being replayed, and REPT blocks
// made only of definitions are repeated without emitting anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/eval_context.hpp"
#include "vq/assembler/expr_eval.hpp"
#include "vq/assembler/name_tables.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// What one iteration of the replay has seen so far.
struct ReplayState {
  std::vector<std::pair<std::filesystem::path, std::uint8_t>> include_list;
  NameSet replay_set;
  NameSet defined;
  NameSet referenced;
  std::uint64_t single_definitions = 0;
  // Off once the layout driver has placed the records: the replay then
  // evaluates at the laid-out locations, and the tape's equates of the
  // first pass say nothing about them.
  bool record_equates = true;
};

// A scalar definition to replay: the expression is owned, its names point
// into the source text it was parsed from.
struct ValueDefinition {
  std::string name;
  ExprNode expression;
  ReplayCapture capture;
  bool forced = false;
  std::uint32_t stamp = 0;  // the definition's stamp for equate records
};

// The capture itself when the replay's include list is the one the capture
// saw or the expression reads no file size; otherwise a copy whose file
// sizes are looked up again along the replay's list.
ReplayCapture replay_context_for(const Assembler& a, const ExprNode& expression, const ReplayCapture& capture,
                                 const std::vector<std::pair<std::filesystem::path, std::uint8_t>>& include_list);
// The capture when no copy was needed: `copy` receives the copy otherwise.
const ReplayCapture& replay_context_ref(const Assembler& a, const ExprNode& expression, const ReplayCapture& capture,
                                        const std::vector<std::pair<std::filesystem::path, std::uint8_t>>& include_list,
                                        ReplayCapture& copy);

ExprNode resolve_replay_expression(Assembler& a, const ExprNode& expression, const ReplayCapture& capture,
                                   ReplayState& state);
ExprNode resolve_string_operand_tree(Assembler& a, const ExprNode& expression, const ReplayCapture& capture,
                                     ReplayState& state);
// The name and path arguments of "^^defined", "^^referenced" and
// "^^filesize" reachable through operators.
void collect_operator_names(const ExprNode& expression, std::vector<std::string>& names);

// The evaluation context of the place a capture was taken at.
EvalContext context_from_capture(const ReplayCapture& capture, Assembler& a);

// Evaluates the definition as it stood and redefines its name when the
// value is a constant or lies in a section; false otherwise.
bool replay_single_definition(Assembler& a, const ValueDefinition& definition, ReplayState& state,
                              std::uint32_t& sub_stamp);

// The equate record of a definition whose value is a sum of at most two
// terms and a constant, one of them a location or a name held in a section:
// what relaxation re-derives when it moves labels.
void record_definition_equate(Assembler& a, const std::string& name, const ReplayCapture& capture, std::uint32_t stamp,
                              const EvalContext& context, const ExprNode& expression, std::uint32_t sub_stamp);

// Repeats the definitions of a REPT body at the place the capture holds;
// the number of definitions that did not replay, plus 1 when the count was
// no constant.
std::uint32_t execute_rept(Assembler& a, const ExprNode& count, std::span<const AsmStatement> body,
                           const ReplayCapture& capture, std::uint32_t start, std::uint32_t end,
                           DiagnosticSink& sink, ReplayState& state);

// Whether the value moves with the layout: the location counter or a
// numeric local label reached through the operators. The operand of a test
// such as "^^defined" is a name, not a place, and is not looked into.
bool is_location_dependent(const ExprNode& expression);

void note_rept_body_dependencies(Assembler& a, std::span<const AsmStatement> body, ReplayCapture& capture);
void collect_body_definitions(const Assembler& a, std::span<const AsmStatement> body, NameSet& names);
bool rept_body_is_deferrable(const Assembler& a, std::span<const AsmStatement> body);

inline constexpr std::int64_t kMaxReplayedReptCount = 0x100000;

}  // namespace vq::assembler
