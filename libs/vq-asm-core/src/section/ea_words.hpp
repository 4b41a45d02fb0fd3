// What the extension-word writers share: relocations against a name or the
// value's section, word-or-long emission, and the distance of a value from
// the word being written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/expr_eval.hpp"

namespace vq::assembler::ea_words {

bool dotted_l(const EvalContext& c);
// Against `symbol`, or against `section` when there is none.
void push_reloc(Assembler& a, std::optional<std::string> symbol, SymbolSection section, std::uint32_t offset,
                std::int64_t addend, AsmRelocKind kind, std::uint32_t start, std::uint32_t end);
// None for the empty name.
std::optional<std::string> named(std::string name);
void emit_sized(Assembler& a, bool long_form, std::uint64_t value);
bool in_current_section(const EvalContext& c, const ExprValue& v);
// value - P, P the address of the next word of the current section.
std::int64_t distance_from(const Assembler& a, std::int64_t value);

}  // namespace vq::assembler::ea_words
