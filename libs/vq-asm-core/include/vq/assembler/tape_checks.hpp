// The checks that stand in for a second run of the source: the tape the
// first pass recorded accounts for every byte and label, the rungs
// relaxation chose obey the sizing law, and the final pass encoded what the
// relaxed layout assumed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {

// How the layout driver reports what these checks find.
inline constexpr std::string_view kTapeInconsistentMessage =
    "internal: layout tape inconsistent after pass 1 ({}); refusing to continue (if this was not triggered by a local "
    "change, please report the input)";
inline constexpr std::string_view kSizingLawMessage =
    "internal: the relaxed layout violates the sizing law ({}); a span-dependent sizing rule is inconsistent (if this "
    "was not triggered by a local change, please report the input)";
// What the read-back of the final pass reports: the value, the rung, the
// rule's name and the range the rung accepts.
inline constexpr std::string_view kRelaxedEncodingMessage =
    "internal: emitted displacement {} does not fit the {} rung of {} (accepts {}) — pass 2 encoded a field the "
    "relaxed layout cannot justify (if this was not triggered by a local change, please report the input)";

// The first mismatch between the tape and the sections or the labels.
std::optional<std::string> check_tape_against_sections(const LayoutTape& tape, const Assembler& a);
// The same check under the name the layout driver gives it.
inline std::optional<std::string> verify_tape_after_pass1(const LayoutTape& tape, const Assembler& a) {
  return check_tape_against_sections(tape, a);
}
// `run_sums` holds the bytes recorded so far in each run.
std::optional<std::string> check_tape_label(const LayoutTape& tape, const TapeLabel& label,
                                            std::span<const std::uint64_t> run_sums);

struct AuditFinding {
  std::string message;
  std::uint32_t start = 0;  // the item's fixup position
  std::uint32_t end = 0;
};
// The first relaxed item whose rung refuses its displacement, or that the
// next lower rung would hold.
std::optional<AuditFinding> audit_relaxed_layout(const LayoutTape& tape, std::span<const std::uint32_t> choices,
                                                 std::span<const std::int32_t> sizes);

// Reads back the displacements the final pass encoded in text and data and
// checks each against the range of its chosen rung; the first that does not
// fit is reported and answers false.
bool verify_relaxed_encoding(const Assembler& a, DiagnosticSink& sink, std::span<const std::uint32_t> choices);

}  // namespace vq::assembler
