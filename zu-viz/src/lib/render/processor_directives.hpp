// Processor directives: the lines that tell the assembler which processor
// and which FPU the listed code needs, in the syntax of the listing dialect.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "render/dialects.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct DisOptions;
struct ListingWriter;

// "68000" ... "68060" for indices 0 to 5, "coldfire" for 6; none beyond.
std::optional<std::string_view> processor_directive_name(std::uint8_t index);
// "none", "M68881", "M68882", "M68040", "M68060", "coldfire" for 0 to 5.
std::optional<std::string_view> fpu_directive_name(std::uint8_t index);

// One processor line naming `name` in `style`, after `indent` and ending in
// "\n"; the empty text for a dialect that has no such directive.
std::string processor_directive_line(CpuDirectiveStyle style, std::string_view indent,
                                     std::string_view name);

// The processor index (0 68000 ... 5 68060, 6 ColdFire) that the
// processor line names: with the automatic processor the code's
// `required_cpu`, at least the 68020 when the code uses the FPU (ColdFire
// when the user chose ColdFire); otherwise the user's processor.
std::uint8_t listing_processor_index(const DisOptions& options, std::uint8_t required_cpu, bool fpu_used);

// The model that the listing's cycle comments time: the processor its
// directive names, so that the listing, its comments and the reports of the
// same run agree. None for ColdFire, which has no timing model.
std::optional<vq::m68k::CpuModel> listing_cycle_model(const DisOptions& options, std::uint8_t required_cpu,
                                                      bool fpu_used);

// The directive lines, each ending in "\n" (the empty text when the dialect
// has none). With the automatic processor the code's `required_cpu` is
// named (ColdFire when the user chose ColdFire) and the FPU only when the
// code uses it; otherwise the user's processor and FPU, but no FPU for a
// 68000 or 68010 whose code holds no FPU instruction. An FPU index of 0
// writes no FPU line.
std::string cpu_directive_lines(const DisOptions& options, std::string_view indent,
                                std::uint8_t required_cpu, bool fpu_used);

// Inserts `cpu_directive_lines` in front of the listing's section line (at
// the top when there is none).
void emit_cpu_directives(ListingWriter& listing, const DisOptions& options,
                         std::string_view indent, std::uint8_t required_cpu, bool fpu_used);

}  // namespace zuviz
