// The upload walker: it decodes the text of one loadable image, finds the
// routines and inline loops that feed words to a DSP host interface, works
// out at each call the source and word count the caller passes and records
// the payloads. Also its pieces that stand on their own: the test for
// routines that do nothing (their calls are stepped over), the test for a
// routine that pulses the DSP card's reset line, the instruction window of
// a loop's lead-in, and the word count a counted loop sends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/host_dsp_recognise.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The rounds of a counted transfer loop: closed by DBF/DBRA (`counted`), a
// constant or 16-bit counter c runs (c AND $FFFF) + 1 times, a table entry
// stays, anything else is unknown; otherwise the value as it is.
HostValue counted_loop_rounds(bool counted, const HostValue& count);

// Whether the routine at `address` only returns, perhaps after NOPs and
// calls of routines that only return. `budget` (callers give 16) and
// `counter` (the run's helper steps, stopping at 65,536) are shared by the
// whole recursion; `call_stack` holds the routines being tested (at most 4).
bool is_empty_routine(std::uint32_t address, const LoadableImage& image, vq::m68k::CpuModel cpu,
                      vq::m68k::FpuKind fpu, std::vector<std::uint32_t>& call_stack, int& budget,
                      std::uint64_t& counter);

// `is_empty_routine` as the collections ask it, one address at a time with
// a call stack and step budget of their own: the image, the CPU settings
// and the run's helper step counter are captured (they must outlive it).
inline auto empty_routine_test(const LoadableImage& image, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                               std::uint64_t& counter) {
  return [&image, cpu, fpu, &counter](std::uint32_t address, std::vector<std::uint32_t>& call_stack,
                                      std::uint32_t step_budget) {
    int budget = static_cast<int>(std::min<std::uint32_t>(step_budget, 0x7FFFFFFF));
    return is_empty_routine(address, image, cpu, fpu, call_stack, budget, counter);
  };
}

// Whether the routine at `address` writes $00 and then $FF to the byte at
// $00C00000 within 96 instructions, before any call, return or jump.
bool routine_pulses_card_reset(std::uint32_t address, const HostInstructionMap& instructions,
                               const LoadableImage& image, UploadStats& stats);

// The last `count` instructions of [first, last).
std::vector<const vq::m68k::DecodedInstruction*> collect_instruction_window(HostInstructionMap::const_iterator first,
                                                                            HostInstructionMap::const_iterator last,
                                                                            std::size_t count);

// One place that sends words with an upload loop: the loop, the source and
// the word count as the caller's state holds them, the call (or the start
// of an inline loop) and whether a card reset came just before.
struct UploadCallSite {
  UploadRoutineSummary summary;
  HostValue source;
  HostValue count;
  std::uint32_t caller = 0;
  bool card_reset = false;
  friend bool operator==(const UploadCallSite&, const UploadCallSite&) = default;
};

// Inline loops as call sites of themselves: caller = the loop start, source
// = the loop's constant source, count = its rounds (`counted_loop_rounds`).
std::vector<UploadCallSite> inline_summaries_to_call_sites(std::span<const UploadRoutineSummary> summaries);

// Runs the walk over `image` within `budget` and fills `report` (payloads,
// transfers, counters, limits). Never fails: a budget that runs out ends its
// step and leaves its text in the report's limits.
void walk_host_dsp_uploads(HostDspReport& report, const LoadableImage& image, vq::m68k::CpuModel cpu,
                           vq::m68k::FpuKind fpu, const HostDspBudget& budget);

}  // namespace zuviz
