// The GFA-BASIC annotation's services to the listing: the comments of a
// compiled program's string descriptors, the descriptions of run-time
// routines and BASIC keywords, and the comments on the use of a run-time
// call's results.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "crt/call_annotations.hpp"
#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_finding.hpp"
#include "gfa/gfa_keywords.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

// The relocated image the GFA readers decode, `image[0]` at `base`.
struct GfaDecodeContext {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> image;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
};

struct GfaProgramLabels;

// The notes on the start-up loop that clears the string descriptor table
// (LEA -d(A5),A0 / count into D0 / MOVE A4,(A0)+ / CLR (A0)+ / DBF), looked
// for among the first 64 instructions: the table's size on the LEA and the
// empty descriptor on the MOVE.
std::vector<AddressComment> annotate_gfa_string_descriptors(std::span<const std::uint32_t> flow_insn_list,
                                                            const GfaDecodeContext& decode);

// The description of a run-time routine by its signature name: the text of
// `gfa_routine_description_text`, copied for callers that keep it.
std::optional<std::string> gfa_routine_description(std::string_view name);

// The result note of the routine (`gfa_result_note`) on each of the next
// six instructions after the call at `site.position` that uses a result
// register; a float stored through (A0)+ gets one note on its last store,
// with the variable's name when A0 was pointed at an A5 slot.
std::vector<AddressComment> annotate_gfa_call_results(const GfaCallSite& site, std::string_view routine,
                                                      const GfaProgramLabels* program);

}  // namespace zuviz
