// The entry of host-DSP discovery: the loadable image of a program, the
// upload walk over it, and the walks over the complete executables stored
// inside it, merged into one report. `discover_host_dsp_programs` itself is
// declared with the DSP program table (dsp_programs.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "dsp/dsp_programs.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The inspect view's entry: `bytes` as the loader holds them (a raw image
// behind its zeroed 28-byte header, which is dropped here), the CPU model
// 68030 and the 68882 when none is given.
HostDspReport inspect_host_dsp_programs(std::span<const std::uint8_t> bytes, const TosProgram& program,
                                        std::optional<vq::m68k::CpuModel> cpu,
                                        std::optional<vq::m68k::FpuKind> fpu);

// Adds the report of one nested executable to `into`: a payload already
// there (same offset, length and stride) gains the nested callers and
// initialisation sites, each list then ascending and without repeats; other
// payloads, transfers that differ in any field and limits not yet listed
// are appended; the counters are added.
void merge_nested_report(HostDspReport& into, HostDspReport&& nested);

}  // namespace zuviz
