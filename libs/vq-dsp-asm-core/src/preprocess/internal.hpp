// The preprocessor's directive steps, shared by its sources.
#pragma once

#include <span>
#include <string_view>

#include "vq/dsp_asm/preprocess.hpp"

namespace vq::dsp_asm {

// The characters of the preprocessor's words.
inline bool is_word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.'; }
inline bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9'); }

// The text before the first ";" outside a quoted run.
std::string_view dsp_cut_comment(std::string_view text);

// Counts one handled line against the run's budget; false once it is spent
// (the first time with its message).
bool dsp_preprocess_budget(DspPreprocessorState& state, const DspSourceLine& line);

void dsp_run_include(DspPreprocessorState& state, std::string_view name, const DspSourceLine& directive);
void dsp_run_macro_call(DspPreprocessorState& state, const DspLineMacroCall& call, const DspSourceLine& line);
void dsp_run_dup(DspPreprocessorState& state, std::string_view count, const DspSourceLine& line,
                 std::span<const DspSourceLine> body);
void dsp_run_struct_import(DspPreprocessorState& state, const DspLineStructImport& import, const DspSourceLine& line);

}  // namespace vq::dsp_asm
