// The label names that the stripping of unreferenced synthetic labels must
// never remove: the names the user gave (and the keys that are names, not
// addresses) and the program's own symbol names. Compared lower-cased, as
// the stripping compares them.
#pragma once

#include <span>
#include <string>
#include <unordered_set>

#include "input/program_symbols.hpp"
#include "core/user_labels.hpp"

namespace zuviz {

// Every user label's name, and its key as well when the key is no number
// that fits 32 bits (a name, or a number too wide for an address); then
// every symbol's name. All ASCII lower-cased (A-Z only).
std::unordered_set<std::string> collect_kept_label_names(std::span<const UserLabel> user_labels,
                                                         std::span<const ProgramSymbol> symbols);

}  // namespace zuviz
