// The definition log of the first pass and its replay after layout: EQU and
// SET definitions, labels, include directories, reservations whose count
// may settle later and REPT blocks are recorded in source order; once the
// layout is known the definitions whose values can still change are run
// again, in order, until those values stop changing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/replay_capture.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// The capture of a definition met now, with the values its names have.
ReplayCapture capture_definition(Assembler& a, const ExprNode& expression);

// The count of a reservation and, when it was tracked for the replay
// (deferral allowed, not the final pass, the count names a symbol or the
// location), the capture of the place it stood at.
struct ReservationCount {
  std::uint32_t count = 0;
  std::optional<ReplayCapture> deferred;
};
ReservationCount eval_reservation_count(Assembler& a, const ExprNode& count, bool final_pass, bool deferral_allowed);
// Registers a tracked reservation with the layout driver.
void note_deferred_count(Assembler& a, std::uint8_t size, const ExprNode& count, std::uint32_t value,
                         const ReplayCapture& capture);
// Appends a deferred-count entry (the provisional count, the tape position
// the capture holds, the unit size of the size code) and the record that
// recomputes it.
void record_deferred_count(Assembler& a, std::uint8_t size, const ExprNode& count, std::uint32_t provisional,
                           const ReplayCapture& capture);

// The log record of an EQU or SET of the first pass; inside a REPT body
// being recorded only the recording's unresolved mark is kept.
void note_definition_record(Assembler& a, const AsmStatement& statement, std::string_view name, bool unresolved);
// The equate record of a definition whose value follows the layout.
void note_definition_terms(Assembler& a, const ExprNode& expression, std::string_view name);
// The log record of an INCDIR of the first pass.
void note_include_directory(Assembler& a, const std::filesystem::path& path);
// The log record of a REPT of the first pass: a block of definitions
// (kind 5) or a count that relaxation must settle (kind 4). Returns the
// index of a kind-5 record, whose count-not-final flag the caller settles
// once the body has run.
std::optional<std::size_t> note_rept_record(Assembler& a, const AsmStatement& statement, bool definitions,
                                            bool count_final, std::int64_t count);

// What one replay did: the names it replayed (sorted), the iterations it
// ran and the most it could have run (the log records plus the replayed
// names, plus one); none when the log asked for no replay.
struct ReplayOutcome {
  std::vector<std::string> names;
  std::uint64_t iterations = 0;
  std::uint64_t bound = 0;
  bool converged = true;
};
std::optional<ReplayOutcome> replay_definition_log(Assembler& a, DiagnosticSink& sink);

}  // namespace vq::assembler
