// Definitions that change what the parser recognises in the lines that
// follow: MACRO names, OPSYN synonyms, the dialects that refuse macros or
// include files, the macro parameter list, and the `name == value` global
// equate.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// Whether a MACRO directive proceeds in this dialect.
bool check_macro_support(AsmParser& parser, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end);
// Whether an INCLUDE proceeds.
bool check_strict_include(AsmParser& parser, DiagnosticSink& sink, std::uint32_t start, std::uint32_t end);

struct MacroParameters {
  std::vector<std::string_view> names;
  std::vector<std::optional<std::string_view>> defaults;
};
MacroParameters parse_macro_parameters(AsmParser& parser);

void record_macro_name(AsmParser& parser, bool no_evaluation, std::string_view name);
void record_opsyn(AsmParser& parser, bool no_evaluation, std::string_view name, std::string_view target);

// `name == value`: a Repeat of count 1 that exports the name and assigns it.
AsmStatement make_global_equate(AsmStatement assign, std::string_view name, std::uint32_t start, std::uint32_t end);

}  // namespace vq::assembler
