// Statements that own further statements: repeat and macro bodies, brace
// blocks, and conditional assembly with the parse-time truth of its
// conditions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/knowledge.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// Open conditional blocks (brace bodies count too) beyond this are refused.
inline constexpr std::uint32_t kMaxConditionalDepth = 24;
// Statement bodies nested beyond this are refused ("statement body nesting
// too deep", in the parser's own sink and the given one); their lines stay
// for the enclosing level.
inline constexpr std::uint32_t kMaxBodyDepth = 256;

// One level of statement-body nesting for as long as it lives; `refused`
// when the level would pass the bound (the message is then pushed and the
// depth left as it was).
class BodyNesting {
 public:
  BodyNesting(AsmParser& parser, DiagnosticSink& sink);
  ~BodyNesting();
  BodyNesting(const BodyNesting&) = delete;
  BodyNesting& operator=(const BodyNesting&) = delete;
  bool refused() const { return refused_; }

 private:
  AsmParser& parser_;
  bool refused_ = false;
};

std::vector<AsmStatement> parse_repeat_body(AsmParser& parser, DiagnosticSink& sink, bool no_evaluation);

struct UntilBody {
  std::vector<AsmStatement> body;
  ExprNode condition;
};
UntilBody parse_until_body(AsmParser& parser, DiagnosticSink& sink, bool no_evaluation);

struct BraceBlock {
  std::vector<AsmStatement> body;
  std::uint32_t braced = 0;
  std::uint32_t open = 0;
  std::uint32_t close = 0;
};
BraceBlock parse_brace_block(AsmParser& parser, DiagnosticSink& sink, bool no_evaluation);
std::vector<AsmStatement> parse_brace_body(AsmParser& parser, DiagnosticSink& sink, bool no_evaluation);

struct MacroBody {
  std::vector<AsmStatement> body;
  std::uint32_t braced = 0;
  std::uint32_t open = 0;
  std::uint32_t close = 0;
};
MacroBody parse_macro_body(AsmParser& parser, DiagnosticSink& sink);

std::optional<AsmStatement> parse_statement_with_macros(AsmParser& parser, MacroSnapshot macros,
                                                        DiagnosticSink& sink);

// Conditional assembly: the Conditional statement's operation, the cursor
// after the condition's operands.
AsmStatement parse_conditional_statement(AsmParser& parser, Condition condition, DiagnosticSink& sink,
                                         bool no_evaluation);
AsmStatement parse_brace_conditional(AsmParser& parser, Condition condition, DiagnosticSink& sink,
                                     bool no_evaluation);

StaticTruth condition_truth_at_parse(AsmParser& parser, const Condition& condition, DiagnosticSink& sink);
// "[name]" of a string variable (scope: the last global label) as its text.
std::string resolve_bracket_text(AsmParser& parser, std::string_view text);

// The class of the line at the cursor: 0 ELSE, ELSEC (and ELIF/ELSEIF with
// nothing after them), 1 ELIF/ELSEIF with a condition, 2 ENDC/ENDIF, 255
// none; and the index of the token where the label field ended.
struct ConditionalKeyword {
  std::uint8_t cls = 255;
  std::size_t index = 0;
};
ConditionalKeyword peek_conditional_keyword(AsmParser& parser);

// The one-line entry's view of a conditional line: its labels written out
// ("a: .b: 1: "), the keyword class, and the source after the keyword.
struct SplitConditionalLine {
  std::string labels;
  std::uint8_t cls = 255;
  std::string_view rest;
};
std::optional<SplitConditionalLine> split_conditional_line(AsmParser& parser);

// One label of a line at the cursor.
std::optional<AsmLabel> parse_label(AsmParser& parser, DiagnosticSink& sink);

}  // namespace vq::assembler
