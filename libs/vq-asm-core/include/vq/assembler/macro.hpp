// The macro table of the assembler and the state the macro processor keeps
// beside it, and the substitution of a body's parameters, locals, counts
// and escapes for one expansion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vq/assembler/dialect.hpp"
#include "vq/assembler/macro_names.hpp"

namespace vq::assembler {

// How a body is expanded: line by line, as one block with the block
// escapes, or by backslash-named parameters.
enum class MacroKind : std::uint8_t { Line = 0, Block = 1, Named = 2 };
MacroKind macro_kind_for_dialect(AsmDialect dialect);

struct MacroDef {
  std::string body;  // lines separated by "\n" or "\r\n"
  std::vector<std::string> params;
  std::vector<std::optional<std::string>> defaults;  // may be shorter than params
  std::vector<std::string> locals;
  MacroKind kind = MacroKind::Line;
};

// No text grows past this while a body is substituted; the run's expansion
// budget is the same.
inline constexpr std::size_t kMaxExpansionText = 0x800000;

struct MacroState {
  std::vector<std::uint32_t> unique_stack;
  std::unordered_map<std::string, MacroDef> definitions;
  std::optional<MacroSnapshot> snapshot_cache;
  std::uint32_t expansion_number = 0;
  std::uint32_t depth = 0;
  std::uint32_t nested_total = 0;
  bool lowercase_args = false;
  bool aborted = false;
  bool altmacro = true;
};

// The name loses a final ".size"; an identical key is replaced silently.
void define_macro(MacroState& state, std::string_view name, std::string body, std::vector<std::string> params,
                  std::vector<std::optional<std::string>> defaults, std::vector<std::string> locals,
                  MacroKind kind);
// The exact name, or one equal to it in ASCII letters of either case.
bool macro_table_contains(const MacroState& state, std::string_view name);
// Also the built-in make_com, in any case.
bool is_macro_name(const MacroState& state, std::string_view name);
const MacroDef* find_macro(const MacroState& state, std::string_view name);
void undefine_macro(MacroState& state, std::string_view name);
void clear_macros(MacroState& state);
void invalidate_macro_snapshot(MacroState& state);
// The upper-case names of the table, built once until the table changes.
MacroSnapshot macro_table_snapshot(MacroState& state);

// One expansion's substitution inputs (the body or one body line aside).
struct MacroArgs {
  const std::vector<std::string>* params = nullptr;
  const std::vector<std::optional<std::string>>* defaults = nullptr;
  const std::vector<std::string>* locals = nullptr;
  std::vector<std::string_view> args;
  std::uint32_t number = 0;  // the expansion number N
  std::string_view size_suffix;
  bool question_escapes = false;
  bool block_escapes = false;
  bool bare = false;
};

// Parameters, locals, NARG and the escapes; `cursor` is the argument
// position of \+ \- \. and lasts over the lines of one expansion.
std::string substitute_macro_args(std::string_view text, const MacroArgs& in, MacroState& state, int& cursor);

// `name` replaced where it stands as a whole word.
std::string replace_whole_word(std::string_view text, std::string_view name, std::string_view replacement);
// The name as a whole word on a line that is no LOCAL line.
bool references_outside_local(std::string_view text, std::string_view name);
// A parameter name at `at` (after "{" when one is there); `at` moves past
// what was read.
std::string read_param_name(std::string_view text, std::size_t& at);

// The substitution of backslash-named parameters (gas bodies and IRP/IRPC).
std::string substitute_named_args(std::string_view text, const std::vector<std::string>& params,
                                  const std::vector<std::string>& locals, const std::vector<std::string_view>& args,
                                  std::uint32_t number, bool altmacro, MacroState& state);
// One item of an IRP or IRPC body; takes one expansion number.
std::string instantiate_irp_body(MacroState& state, std::string_view body, std::string_view symbol,
                                 std::string_view item);
// The same, only when alternate macro mode makes no difference to it.
std::optional<std::string> instantiate_irp_body_stable(MacroState& state, std::string_view body,
                                                       std::string_view symbol, std::string_view item);

}  // namespace vq::assembler

namespace vq::assembler {

// Limits of one outermost expansion.
inline constexpr std::uint32_t kMaxInlineMacroDepth = 63;    // deeper call lines stay text
inline constexpr std::uint32_t kMaxNestedExpansions = 0x10000;
inline constexpr std::size_t kMaxLineExpansionOutput = 0x40000;

// The text of one invocation; none when the name is no macro (nor a usable
// make_com call). `size_suffix` is the lower-case size letter or empty.
std::optional<std::string> expand_macro(MacroState& state, std::string_view name,
                                        const std::vector<std::string_view>& args, std::string_view size_suffix);
// Every ".size" (any case) as "." and the size letter, or removed; none
// when the body has no ".size".
std::optional<std::string> apply_size_placeholder(std::string_view body, std::string_view size_suffix);
// A backslash followed by a digit, a letter, '_' or '{' outside quotes and
// comments.
bool body_uses_backslash_refs(std::string_view body);
// A '?' followed by a digit outside quotes and comments.
bool line_has_question_escape(std::string_view line);

// The built-in make_com record: a pattern of bytes, masked bytes and
// wildcards, and a text; none for a malformed pattern.
std::optional<std::string> emit_macro_end_lines(std::string_view pattern, std::string_view text, std::uint32_t number);
// Whether a user make_com body holds a SETSTR with an operand, so that the
// built-in record is made instead.
bool make_com_body_selects_builtin(std::string_view body);

}  // namespace vq::assembler
