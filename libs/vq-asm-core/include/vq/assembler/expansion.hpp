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

// Whether the line holds one of the names as a word, ASCII case ignored.
bool line_mentions_name(std::string_view line, std::span<const std::string> names);

// Services of the flow of expansions that other parts of the assembler
// build.

// The statements in order, following GOTO targets within the list.
void execute_rmac_goto(Assembler& a, std::span<const AsmStatement> statements, bool final_pass, DiagnosticSink& sink);
// Expansion text of IRP and IRPC is refused past 8 MiB a run, like the
// store's own budget: once refused, every later request is refused without
// a message.
struct ExpansionBudget {
  bool refused = false;
  std::uint64_t total = 0;
};
ExpansionBudget reserve_expansion_budget(Assembler& a, std::uint64_t bytes, std::uint32_t start, std::uint32_t end,
                                         DiagnosticSink& sink);
// The expansion-instance record of one IRP or IRPC iteration, with the
// expansion serial, in the records of the pass.
void trace_expansion(Assembler& a, bool final_pass, std::uint32_t serial);

// After an expansion's statements ran: a GOTO target never found is
// reported, and the stop state is cleared.
void finish_expansion(Assembler& a, std::uint32_t start, std::uint32_t end, DiagnosticSink& sink);

}  // namespace vq::assembler
