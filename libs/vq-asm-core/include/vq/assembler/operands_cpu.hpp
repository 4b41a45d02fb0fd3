// The operands of the processor, FPU and option directives, and the notes
// on directives that older Devpac generations lacked.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// Processor codes: 0 68000/68008, 1 68010, 2 68020, 3 68030, 4 68040,
// 5 68060, 6 ColdFire; PUSHCPU alone keeps the current one (255). FPU codes:
// 0 none, 1 68881, 2 68882, 3 68040, 4 68060, 5 ColdFire.
AsmStatement parse_cpu_target(AsmParser& parser, DiagnosticSink& sink);
AsmStatement parse_push_cpu(AsmParser& parser, DiagnosticSink& sink);
AsmStatement parse_fpu_target(AsmParser& parser, DiagnosticSink& sink);
// .68020, .68882 and the like; none for a number that selects nothing.
std::optional<AsmStatement> parse_cpu_number_directive(AsmParser& parser, DiagnosticSink& sink,
                                                       std::string_view file_name, std::uint64_t number,
                                                       std::uint32_t start, std::uint32_t end);
void note_not_in_genst_v1(AsmParser& parser, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end,
                          std::string_view directive);
void note_requires_genst3(AsmParser& parser, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end,
                          std::string_view directive);
AsmStatement parse_option_words(AsmParser& parser, DiagnosticSink& sink);
AsmStatement parse_devpac_options(AsmParser& parser, DiagnosticSink& sink);

}  // namespace vq::assembler
