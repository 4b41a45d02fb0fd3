// What the reports and the listing make of a host-DSP discovery report:
// the "DSP Host Transfers" section of the inspect view and header report,
// and the choice of the payloads that the 68k listing may show as blocks.
#pragma once

#include <cstdint>
#include <string>

#include "core/address_set.hpp"
#include "dsp/dsp_programs.hpp"

namespace zuviz {

struct TosProgram;

// The section text, from its leading empty line to its last limit line.
std::string render_host_dsp_report(const HostDspReport& report);

// Adds to `blocks` every payload that lies wholly in the text or wholly in
// the data segment and holds no relocated long, no label (strictly inside)
// and no part of another entry or of a different payload.
void select_host_dsp_blocks(EmbeddedDspProgramMap& blocks, const HostDspReport& report, const TosProgram& program,
                            const AddressSet& labels);

}  // namespace zuviz
