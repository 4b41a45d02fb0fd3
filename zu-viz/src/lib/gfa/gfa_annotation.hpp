// The GFA-BASIC annotation's services to the listing: the program pass that
// reads a compiled program's run-time data, the comments of its string
// descriptors, the descriptions of run-time routines and BASIC keywords, and
// the comments on the use of a run-time call's results.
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
#include "vq/m68k/model.hpp"

namespace zuviz {

// The relocated image the GFA readers decode, `image[0]` at `base`.
struct GfaDecodeContext {
  std::uint32_t base = 0;
  std::span<const std::uint8_t> image;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68000;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::None;
};

// The label tables, in the order a label name is looked up in them.
struct GfaLabelTables {
  const std::unordered_map<std::uint32_t, std::string>* first = nullptr;
  const std::unordered_map<std::uint32_t, std::string>* symbols = nullptr;
  const std::unordered_map<std::uint32_t, std::string>* second = nullptr;
};

// What the program pass reads of the run.
struct GfaProgramInputs {
  std::span<const std::uint32_t> flow_insn_list;  // ascending
  GfaDecodeContext decode;
  GfaLabelTables labels;
  bool dispatch_mode = false;
  // The routine that JSR/JMP d16(A6) reaches with a displacement.
  std::function<std::optional<GfaRoutineInfo>(std::int16_t)> a6_routine;
};

// The program's run-time data (variables, buffers), or none when the
// program carries none that the pass can read.
std::optional<GfaProgramInfo> annotate_gfa_program(const GfaProgramInputs& inputs);

// The notes on the start-up loop that clears the string descriptor table
// (LEA -d(A5),A0 / count into D0 / MOVE A4,(A0)+ / CLR (A0)+ / DBF), looked
// for among the first 64 instructions: the table's size on the LEA and the
// empty descriptor on the MOVE.
std::vector<AddressComment> annotate_gfa_string_descriptors(std::span<const std::uint32_t> flow_insn_list,
                                                            const GfaDecodeContext& decode);

// The description of a run-time routine by its signature name: the text of
// `gfa_routine_description_text`, copied for callers that keep it.
std::optional<std::string> gfa_routine_description(std::string_view name);

// Comments on the instructions after a run-time call that use its results.
std::vector<AddressComment> annotate_gfa_call_results(const LibraryCallSite& site,
                                                      std::string_view routine,
                                                      const GfaProgramInfo* program);

}  // namespace zuviz
