// The end of a statement: what stands after the last operand is accepted,
// taken as a comment (old dialects allow one without ';') or reported; and
// the raw operand text of file-path directives.
#pragma once

#include <optional>
#include <string_view>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/parser.hpp"

namespace vq::assembler {

// Moves past the accepted end of the line, or to the end of the skipped
// text; may report one message.
void finish_statement(AsmParser& parser, DiagnosticSink& sink);

// The token at the cursor is the letter of 1f or 2b that the lexer read as a
// number and a name (numeric locals off); the cursor does not move.
bool report_unlexed_numeric_local(AsmParser& parser, DiagnosticSink& sink);

// The operand of INCLUDE, INCDIR, INCBIN, LS and LST: a string's text, or the
// source text as written (a:\src\x.s), up to the line end or, with
// `stop_at_comma`, a comma. None at the end of the line.
std::optional<std::string_view> read_path_operand(AsmParser& parser, DiagnosticSink& sink,
                                                  std::string_view directive, bool stop_at_comma);

}  // namespace vq::assembler
