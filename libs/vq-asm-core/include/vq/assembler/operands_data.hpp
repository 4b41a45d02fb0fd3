// The operands of the directives that place or reserve bytes or name a
// section. Each parser leaves the cursor on the first token it did not take
// and returns the operation of the statement; the dispatcher adds labels.
#pragma once

#include <cstdint>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

AsmStatement parse_named_section(AsmParser& parser, DiagnosticSink& sink, bool dotted);
AsmStatement parse_data_list(AsmParser& parser, DiagnosticSink& sink, std::uint8_t size);
AsmStatement parse_reserve(AsmParser& parser, DiagnosticSink& sink, std::uint8_t size);
AsmStatement parse_space(AsmParser& parser, DiagnosticSink& sink);
AsmStatement parse_string_list(AsmParser& parser, DiagnosticSink& sink);
AsmStatement parse_length_prefixed_strings(AsmParser& parser, DiagnosticSink& sink);
AsmStatement parse_initialised_data(AsmParser& parser, DiagnosticSink& sink, std::uint8_t default_size);
AsmStatement parse_argument_offsets(AsmParser& parser, DiagnosticSink& sink, bool reverse);
AsmStatement parse_print_list(AsmParser& parser, DiagnosticSink& sink);
AsmStatement parse_binary_include(AsmParser& parser, DiagnosticSink& sink);

}  // namespace vq::assembler
