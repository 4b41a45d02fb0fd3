// The first stage of a DSP assembly run: the source expanded into one text,
// with the file and line every expanded line came from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <variant>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/dsp_asm/diagnostics.hpp"
#include "vq/dsp_asm/eval.hpp"
#include "vq/dsp_asm/expr.hpp"
#include "vq/fs/traits.hpp"

namespace vq::dsp_asm {

struct DspSourceLine {
  std::string text;  // without its line end
  std::shared_ptr<const std::string> file;
  std::uint32_t line = 0;  // from 1
};

struct DspPreprocessed {
  std::string text;  // every line followed by "\n"
  std::vector<DspLineOrigin> origins;  // entry k - 1 for line k of `text`
  std::set<std::uint32_t> generated_lines;

  bool is_generated_line(std::uint32_t line) const { return generated_lines.contains(line); }
};

struct DspPredefinitions {
  bool overridable = false;
  std::vector<std::pair<std::string, std::int64_t>> symbols;
  std::vector<std::string> struct_import_names;
};

struct DspMacroParam {
  std::string name;
  std::optional<std::string> default_text;
};

struct DspMacro {
  std::vector<DspMacroParam> params;
  std::vector<DspSourceLine> body;
};

// Most lines the line loop handles in one run, at all levels together, and
// most bytes it emits: nested dup blocks multiply without bound otherwise.
inline constexpr std::uint64_t kDspMaxHandledLines = 16777216;
inline constexpr std::uint64_t kDspMaxEmittedBytes = 64ull << 20;

// What one preprocessing run keeps, shared by every nested expansion
// (includes, macro invocations, dup repetitions).
struct DspPreprocessorState {
  std::vector<DspSourceLine> output;
  std::map<std::string, std::int64_t> value_table;  // the resolver of preprocessor expressions
  std::map<std::string, std::int64_t> import_value_table;
  std::set<std::string> set_names;
  std::map<std::string, std::string> define_table;
  std::set<std::string> overridable_names;
  std::set<std::string> struct_import_name_set;
  std::set<std::uint32_t> generated_lines;
  std::map<std::string, DspMacro> macros;
  std::vector<std::string> expanding_macros;
  std::uint32_t unique_counter = 0;
  std::vector<std::string> include_directories;
  std::vector<std::string> include_stack;
  std::uint32_t expansion_depth = 0;
  DspDiagnosticSink& diagnostics;
  const fs::FileSystem& file_system;
  bool operand_size_mode = false;
  // The run's expansion budget: lines handled by the line loop at every
  // level, and bytes emitted.
  std::uint64_t handled_lines = 0;
  std::uint64_t emitted_bytes = 0;
  bool budget_exceeded = false;
  std::uint64_t max_handled_lines;  // kDspMaxHandledLines
  std::uint64_t max_emitted_bytes;  // kDspMaxEmittedBytes

  DspPreprocessorState(DspDiagnosticSink& sink, const fs::FileSystem& fs);
};

// Names of the state's value table.
class DspPreprocessorResolver final : public DspResolver {
 public:
  explicit DspPreprocessorResolver(const DspPreprocessorState& state) : state_(state) {}
  std::optional<std::int64_t> resolve(std::string_view name) const override;

 private:
  const DspPreprocessorState& state_;
};

// Every "@def(NAME)" (any case, the first ")" ends it, NAME trimmed)
// replaced by "1" or "0" as NAME is in the value table.
std::string substitute_def_calls(const DspPreprocessorState& state, std::string_view text);

// A directive's argument text evaluated against the value table. Only
// "syntax error in preprocessor expression" and, when `report_undefined`,
// "undefined symbol in preprocessor expression" reach the sink, at the
// given position.
struct DspPreprocessorValue {
  bool ok = false;
  std::int64_t value = 0;
};
DspPreprocessorValue eval_preprocessor_expr(DspPreprocessorState& state, std::string_view text, std::string_view file,
                                            std::uint32_t line, bool report_undefined);


// Includes, macro invocations and dup repetitions open at once.
inline constexpr std::uint32_t kDspMaxExpansionDepth = 64;

enum class DspIfTest : std::uint8_t { Ne, Eq, Gt, Lt, Ge, Le };

struct DspLineText {};
struct DspLineInclude {
  std::string name;
};
struct DspLineMacroDef {
  std::string name;
  std::vector<DspMacroParam> params;
};
struct DspLineDup {
  std::string count;
};
struct DspLineSet {
  std::string name;
  std::string value;
};
struct DspLineEqu {
  std::string name;
  DspExpr value;
};
struct DspLineDefine {
  std::string name;
  std::string text;
};
struct DspLineUndef {
  std::string name;
};
struct DspLineIf {
  std::string condition;
};
struct DspLineIfCmp {
  DspIfTest test = DspIfTest::Ne;
  std::string condition;
};
struct DspLineElse {};
struct DspLineEndif {};
struct DspLineStructImport {
  std::string prefix;
  std::string unit;
};
struct DspLineMacroCall {
  std::optional<std::string> label;
  std::string name;
  std::vector<std::string> args;
};

using DspLineKind = std::variant<DspLineText, DspLineInclude, DspLineMacroDef, DspLineDup, DspLineSet, DspLineEqu,
                                 DspLineDefine, DspLineUndef, DspLineIf, DspLineIfCmp, DspLineElse, DspLineEndif,
                                 DspLineStructImport, DspLineMacroCall>;

// What the preprocessor makes of one comment-cut line; never reports.
DspLineKind classify_line(const DspPreprocessorState& state, std::string_view text);
DspLineKind classify_directive(std::string_view text, const std::map<std::string, DspMacro>& macros);
std::vector<DspMacroParam> parse_macro_params(std::string_view text);
std::vector<std::string> split_macro_args(std::string_view text);

struct DspLeadingIdentifier {
  std::string_view identifier;
  std::string_view rest;
};
std::optional<DspLeadingIdentifier> parse_leading_identifier(std::string_view text);

// The argument of include (and the replacement of define): trimmed, one
// enclosing pair of matching quotes removed.
std::string dsp_include_argument(std::string_view text);

// White space at both ends removed, Unicode white space included.
std::string_view dsp_trim(std::string_view text);

// One line record of the line-list entries.
struct DspLineRecord {
  std::string text;
  std::string file;
  std::uint32_t line = 0;
};

using DspSymbolList = std::vector<std::pair<std::string, std::int64_t>>;

DspPreprocessed dsp_preprocess_source_with_symbols(std::string_view text, std::string_view source_name,
                                                   bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                                   const DspSymbolList& symbols, DspDiagnosticSink& sink,
                                                   const fs::FileSystem& file_system);
DspPreprocessed dsp_preprocess_source_with_defaults(std::string_view text, std::string_view source_name,
                                                    bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                                    const DspSymbolList& symbols, DspDiagnosticSink& sink,
                                                    const fs::FileSystem& file_system);
DspPreprocessed dsp_preprocess_source_fixed(std::string_view text, std::string_view source_name, bool operand_size_mode,
                                            const std::vector<std::string>& include_dirs, const DspSymbolList& symbols,
                                            const std::vector<std::string>& struct_import_names,
                                            DspDiagnosticSink& sink, const fs::FileSystem& file_system);
DspPreprocessed dsp_preprocess_source_overridable(std::string_view text, std::string_view source_name,
                                                  bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                                  const DspSymbolList& symbols,
                                                  const std::vector<std::string>& struct_import_names,
                                                  DspDiagnosticSink& sink, const fs::FileSystem& file_system);
// Includes are looked up in an empty file system of its own.
DspPreprocessed dsp_preprocess_source_in_memory(std::string_view text, std::string_view source_name,
                                                bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                                const DspSymbolList& symbols, DspDiagnosticSink& sink);
DspPreprocessed dsp_preprocess_line_list(std::span<const DspLineRecord> records, std::string_view source_name,
                                         bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                         const DspSymbolList& symbols,
                                         const std::vector<std::string>& struct_import_names, DspDiagnosticSink& sink,
                                         const fs::FileSystem& file_system);
DspPreprocessed dsp_preprocess_line_list_with_symbols(std::span<const DspLineRecord> records,
                                                      std::string_view source_name, bool operand_size_mode,
                                                      const std::vector<std::string>& include_dirs,
                                                      const DspSymbolList& symbols, DspDiagnosticSink& sink,
                                                      const fs::FileSystem& file_system);

// The core of every entry: state from the predefinitions, the line loop,
// local-label scoping, the result.
DspPreprocessed dsp_preprocess_lines(std::vector<DspSourceLine> lines, std::string_view source_name,
                                     bool operand_size_mode, const std::vector<std::string>& include_dirs,
                                     const DspPredefinitions& predefinitions, DspDiagnosticSink& sink,
                                     const fs::FileSystem& file_system);

// The line loop over one list; includes, macros and dups run it again on
// the same state.
void dsp_preprocess(DspPreprocessorState& state, std::span<const DspSourceLine> lines);
void emit_substituted_line(DspPreprocessorState& state, const DspSourceLine& line);

// A macro or dup block from `index` (the line after its opening line) to
// its endm.
struct DspBlock {
  std::vector<DspSourceLine> body;
  std::size_t next = 0;  // the line after the endm, or the list's end
};
DspBlock collect_block(std::span<const DspSourceLine> lines, std::size_t index, std::string_view file,
                       std::uint32_t line, std::size_t include_stack_size, DspDiagnosticSink& sink);
std::string substitute_macro_arguments(std::string_view text, std::span<const DspMacroParam> params,
                                       std::span<const std::string> args, std::uint32_t n);
std::string replace_whole_word(std::string_view text, std::string_view name, std::string_view replacement);
std::string replace_unique_marker(std::string_view text, std::uint32_t n);

// The file an include names, or nothing; reports nothing.
std::optional<std::string> resolve_include(const DspPreprocessorState& state, std::string_view name,
                                           std::string_view including_file);

// Cut at the first Ctrl-Z, split at "\n" (the piece after the last one is a
// line too), trailing carriage returns removed, numbered from 1.
std::vector<DspSourceLine> split_source_lines(std::string_view text, std::string_view file_name);

DspPreprocessed dsp_preprocess_source(std::string_view text, std::string_view source_name, bool operand_size_mode,
                                      const std::vector<std::string>& include_dirs,
                                      const DspPredefinitions& predefinitions, DspDiagnosticSink& sink,
                                      const fs::FileSystem& file_system);

}  // namespace vq::dsp_asm
