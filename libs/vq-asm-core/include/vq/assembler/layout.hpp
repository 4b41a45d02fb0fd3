// The layout driver's parts that the pass driver and the final stage share:
// the replay of recorded definitions, the final stage after the layout
// settled, and the limits the driver works within.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"

namespace vq::assembler {

inline constexpr std::uint32_t kMaxRelaxRounds = 8;
inline constexpr std::uint64_t kMaxDeferredReservation = 0x4000000;
inline constexpr std::string_view kTooManyNamedSectionsMessage = "too many named sections (at most 252)";

// Re-evaluates the recorded definitions against the current symbol values.
void replay_definitions(Assembler& a, DiagnosticSink& sink);
// The final pass on the settled layout and its checks.
bool run_final_stage(Assembler& a, DiagnosticSink& sink, std::span<const std::uint32_t> choices,
                     bool pass1_redef_error);
// The line-information section, when the settings ask for one.
void emit_debug_line_section(Assembler& a);

}  // namespace vq::assembler
