// The encoders' way into the instruction-form table: the row an assembler
// mnemonic names, chosen by its size or operand shapes, so that opcode words
// and command-word selectors come from the one table the decoder reads.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "vq/assembler/diagnostics.hpp"
#include "vq/assembler/statement.hpp"
#include "vq/m68k/forms.hpp"

namespace vq::assembler::detail {

// m68k::forms_named, searched once per spelling and thread. The table is
// searched row by row, comparing names, and the encoders ask it at every
// instruction of every layout pass; the answer for a spelling never changes.
m68k::NamedForms forms_named_once(std::string_view mnemonic);

// The first row named `mnemonic` (decoder spelling, upper case) that `fits`
// takes, with its condition number; a missing row is reported as an internal
// fault at the statement, since it means the table and the encoder disagree.
template <class Fits>
std::optional<m68k::NamedForm> find_form_row(std::string_view mnemonic, Fits fits, const AsmStatement& statement,
                                             DiagnosticSink& sink, std::string_view source_name) {
  const m68k::NamedForms named = forms_named_once(mnemonic);
  for (const m68k::NamedForm& row : named.view()) {
    if (fits(*row.form)) return row;
  }
  push_diagnostic(sink, diag_error_owned(DiagnosticCategory::None, source_name, statement.start, statement.end,
                                         fmt::format("internal: the instruction table has no {} form", mnemonic)));
  return std::nullopt;
}

inline std::optional<m68k::NamedForm> find_form_row(std::string_view mnemonic, const AsmStatement& statement,
                                                    DiagnosticSink& sink, std::string_view source_name) {
  return find_form_row(mnemonic, [](const m68k::InstructionForm&) { return true; }, statement, sink, source_name);
}

// The first row named `mnemonic` (decoder spelling, upper case): what it
// does, its flow and the shapes of its operands, are what an encoder asks to
// tell an instruction from another; none when no row names it.
inline const m68k::InstructionForm* first_form_named(std::string_view mnemonic) {
  const m68k::NamedForms named = forms_named_once(mnemonic);
  return named.count == 0 ? nullptr : named.rows[0].form;
}

inline bool has_operand_shape(const m68k::InstructionForm& form, m68k::OperandShape shape) {
  for (const m68k::OperandShape s : form.operands) {
    if (s == shape) return true;
  }
  return false;
}

inline std::size_t operand_count(const m68k::InstructionForm& form) {
  std::size_t n = 0;
  for (const m68k::OperandShape s : form.operands) n += s != m68k::OperandShape::None ? 1 : 0;
  return n;
}

}  // namespace vq::assembler::detail
