// The statement dispatcher: the rest of a line after its label field turned
// into at most one operation (a definition, a directive or an instruction),
// and the tables of directives and operation statements it consults.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/parser.hpp"
#include "vq/assembler/statement.hpp"

namespace vq::assembler {

// None for a line that yields no statement (a comment heuristic, an ignored
// directive, a line abandoned after an error).
std::optional<AsmStatement> parse_statement(AsmParser& parser, DiagnosticSink& sink, bool no_evaluation);

// BF, BRA, JSR, JBNE and the other 59 branch and jump names.
bool is_branch_name(std::string_view upper_name);

// What a directive of the table made of a statement name.
enum class DirectiveOutcome : std::uint8_t { NotDirective, NoStatement, Statement };

struct DirectiveResult {
  DirectiveOutcome outcome = DirectiveOutcome::NotDirective;
  std::optional<AsmStatement> statement;
};

struct DirectiveCall {
  std::string_view key;  // the resolved upper-case name
  std::string_view raw_name;  // the name as written
  std::uint8_t size = 255;
  bool dotted = false;
  bool no_evaluation = false;
  std::uint32_t name_start = 0;  // where messages about the directive point (the dot when dotted)
  std::uint32_t name_end = 0;
};

DirectiveResult dispatch_directive(AsmParser& parser, DiagnosticSink& sink, const DirectiveCall& call);

// The MACRO directive with its name given (a label, an identifier, or the
// name before a MACRO keyword); none in a dialect that refuses macros.
std::optional<AsmStatement> parse_macro_directive(AsmParser& parser, DiagnosticSink& sink,
                                                  std::optional<std::string_view> name, std::uint32_t start,
                                                  std::uint32_t end, bool no_evaluation);
// OPSYN with the name given: the target follows.
AsmStatement parse_opsyn_directive(AsmParser& parser, DiagnosticSink& sink, std::string_view name,
                                   std::uint32_t start, bool no_evaluation);
// SETSTR name, value or name SETSTR value: the named form.
AsmStatement parse_named_setstr(AsmParser& parser, DiagnosticSink& sink, std::string_view name,
                                std::uint32_t start, bool no_evaluation);

// Glued GAS size letters: movel is MOVE with size 2.
struct GluedSize {
  std::string_view stem;
  std::uint8_t size = 255;
};
std::optional<GluedSize> glued_size_letters(std::string_view upper_name);

// Whether the resolved name is one of the 170 FPU mnemonics.
bool is_fpu_mnemonic(std::string_view upper_name);

// An Instruction statement: the operands at the cursor, the mnemonic as
// written, the size code.
AsmStatement build_operation_statement(AsmParser& parser, DiagnosticSink& sink, std::string_view resolved,
                                       std::string_view mnemonic, std::uint8_t size, std::uint32_t start);

}  // namespace vq::assembler
