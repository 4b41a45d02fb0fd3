// The first stage of a DSP assembly run: the source expanded into one text,
// with the file and line every expanded line came from.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vq/dsp_asm/diagnostics.hpp"
#include "vq/dsp_asm/eval.hpp"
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

  DspPreprocessorState(DspDiagnosticSink& sink, const fs::FileSystem& fs) : diagnostics(sink), file_system(fs) {}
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

// Cut at the first Ctrl-Z, split at "\n" (the piece after the last one is a
// line too), trailing carriage returns removed, numbered from 1.
std::vector<DspSourceLine> split_source_lines(std::string_view text, std::string_view file_name);

DspPreprocessed dsp_preprocess_source(std::string_view text, std::string_view source_name, bool operand_size_mode,
                                      const std::vector<std::string>& include_dirs,
                                      const DspPredefinitions& predefinitions, DspDiagnosticSink& sink,
                                      const fs::FileSystem& file_system);

}  // namespace vq::dsp_asm
