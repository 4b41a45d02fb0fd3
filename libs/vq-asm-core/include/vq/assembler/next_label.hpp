// The mark a one-operand instruction gets when its operand names a label
// at the very next location: a branch there cannot take the short form,
// whose zero displacement would announce a word. Set once over a freshly
// parsed statement list, before the passes.
#pragma once

#include <span>
#include <string>
#include <unordered_set>

#include "vq/assembler/statement.hpp"

namespace vq::assembler {

using MacroNameSet = std::unordered_set<std::string>;

// Sets `targets_next` in place, nested bodies included.
void scan_label_references(std::span<AsmStatement> statements);
// Every macro's name and the label written on its definition line, nested
// bodies included.
void collect_macro_names(std::span<const AsmStatement> statements, MacroNameSet& names);
void mark_next_label_targets(std::span<AsmStatement> statements, const MacroNameSet& macro_names);
// A mnemonic-alias definition anywhere in the list, nested bodies included.
bool list_defines_alias(std::span<const AsmStatement> statements);

}  // namespace vq::assembler
