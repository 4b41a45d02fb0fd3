// Which calling convention of the GFA-BASIC run-time a program uses, for the
// header report and the JSON program report: the v2 run-time sets up a
// dispatch base in A6, the v3 run-time works with frames.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/tos_program.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "gfa/gfa_runtime_identity.hpp"

namespace zuviz {

// The run-time call scan (`scan_gfa_runtime_calls` with the built-in tables).
using GfaRuntimeScanFn = std::function<std::optional<GfaRuntimeScan>(
    std::span<const std::uint8_t>, std::span<const std::uint32_t>, std::uint32_t,
    std::span<const std::uint8_t>, const GfaScanSettings&)>;

// The scan over the built-in signature tables.
std::optional<GfaRuntimeScan> scan_gfa_runtime_calls_built_in(std::span<const std::uint8_t> bytes,
                                                              std::span<const std::uint32_t> addresses,
                                                              std::uint32_t text_start,
                                                              std::span<const std::uint8_t> text,
                                                              const GfaScanSettings& settings);

// None for inputs other than GEMDOS programs and raw images, for files
// shorter than a header and when the scan finds no run-time calls. A file
// cut short inside its TEXT is scanned as far as it goes, unrelocated. The
// scan runs in the 68000 setting: no FPU, two bytes left for a decode, no
// range kept out.
std::optional<GfaRuntimeIdentity> detect_gfa_runtime_abi(std::span<const std::uint8_t> file,
                                                         const TosProgram& program, const GfaRuntimeScanFn& scan);

// With the built-in scan, which is not started (nor the TEXT swept for its
// instruction starts) where `gfa_runtime_evidence_possible` says it would
// find nothing.
std::optional<GfaRuntimeIdentity> detect_gfa_runtime_abi(std::span<const std::uint8_t> file,
                                                         const TosProgram& program);

}  // namespace zuviz
