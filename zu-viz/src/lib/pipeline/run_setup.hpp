// The first stage of a pipeline run: the program facts and settings the
// whole run reads, the address-offset settings of --annotate-offsets, and
// code discovery, whose record feeds every later stage.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "input/sniff.hpp"

namespace zuviz {

struct DisOptions;
struct PipelineState;
struct PipelineServices;

// $00010000 for a program at the default base without --org, else 0.
std::uint32_t offset_bias_for(InputKind kind, std::uint32_t text_start, bool org_given);

// The even digit count (2, 4, 6 or 8) of the highest section address less
// the bias.
std::uint8_t offset_width_for(std::uint32_t text_end, std::uint32_t data_end,
                              std::uint32_t bss_end, std::uint32_t bias);

// Whether code discovery collects its call sites and annotations: any
// annotation switch that needs them, else a compiled STOS program under STOS
// annotation (`is_compiled_stos` is asked only then), else --disasm-dsp.
bool discovery_flag_for(const DisOptions& options, const std::function<bool()>& is_compiled_stos);

// Fills the set-up group of the state and runs code discovery.
void run_setup(PipelineState& st, const PipelineServices& services);

}  // namespace zuviz
