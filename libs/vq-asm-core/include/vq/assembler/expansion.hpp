// Generated text turned into statements while the passes run: macro
// expansions, IRP and IRPC instances, and source lines parsed again because
// names defined since the first parse (macros, register aliases) change
// what they mean.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/lexer.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// One more IRP or IRPC instance or macro expansion runs only below this
// expansion depth.
inline constexpr std::uint32_t kMaxExpansionDepth = 32;

// Options of one parse of generated text.
struct GeneratedParseOptions {
  bool share_setstr = true;  // false: the parser starts with its own empty string variables
  bool with_scope = false;   // the parser starts in the current scope label
};

// The tokens of `text` from `from` to the end of that line, with an end of
// input after them; positions are those of `text`. Messages go to `sink`.
std::vector<AsmToken> lex_line_from(const Assembler& a, std::string_view text, std::uint32_t from,
                                    DiagnosticSink& sink);
// Parses tokens of `text` as generated text: the dialect's features with
// labels in column 1, the defined register aliases, the macro snapshot, a
// copy of the OPSYN table and the string variables.
std::vector<AsmStatement> parse_generated_tokens(Assembler& a, std::vector<AsmToken> tokens, std::string_view text,
                                                 DiagnosticSink& sink, GeneratedParseOptions options = {});
std::vector<AsmStatement> parse_generated_text(Assembler& a, std::string_view text, DiagnosticSink& sink);

// Runs statements of a generated text with the text current and the depth
// raised; every report they make points at the span of their cause.
void run_generated_statements(Assembler& a, std::string_view text, std::span<const AsmStatement> statements,
                              std::uint32_t start, std::uint32_t end, bool final_pass, DiagnosticSink& sink);

// The instruction a line parses to again, with the flag byte of the one it
// replaces; none when the line does not give one.
std::optional<AsmStatement> reparse_instruction_line(Assembler& a, const AsmStatement& instruction,
                                                     DiagnosticSink& sink);

// The statements of a body in order, following GOTO targets within it
// (rmac_goto.hpp has the services around it).
void execute_rmac_goto(Assembler& a, std::span<const AsmStatement> statements, bool final_pass, DiagnosticSink& sink);

}  // namespace vq::assembler
