// Reading an emitted listing back: which names it defines (labels and
// equates) and which names its statements refer to. The pipeline learns from
// this what its own text leaves undefined, and the listing driver learns
// whether the first listing's labels must be fed into a second run.
//
// The reader never fails: text it does not recognise is passed over. Lines
// end at LF (a CR before the LF is not part of the line) and are numbered
// from 1, empty and comment lines included. A *statement line* begins with a
// tab or a space; every other line is a column-0 line (labels, equates).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/name_set.hpp"

namespace zuviz {

// What a listing defines and refers to, both ordered by the bytes of the name.
struct ListingReadBack {
  std::set<std::string, std::less<>> defined_names;
  std::map<std::string, ReferenceCount, std::less<>> references;
};

// An immediate operand that names one of the names asked about; both views
// into the listing text.
struct LabelImmediate {
  std::string_view mnemonic;
  std::string_view name;

  friend bool operator==(const LabelImmediate&, const LabelImmediate&) = default;
};

// The label names the listing defines: column-0 lines that, without leading
// white space, are not empty, do not begin with ";" and end with ":" (a
// trailing blank or comment after the colon disqualifies the line).
NameSet collect_listing_labels(std::string_view text);

// Labels and equates defined; every operand name referred to, with the line
// of its first reference and the number of references.
ListingReadBack read_back_listing(std::string_view text);

// The names of `read_back_listing`'s references.
NameSet collect_listing_symbol_set(std::string_view text);

// The names referred to but not defined, in name order.
std::vector<std::pair<std::string, ReferenceCount>> collect_listing_symbols(std::string_view text);

// The three name sets of `ListingNames`, the referenced one only when asked.
ListingNames read_listing_names(std::string_view text, bool with_references);

// What a listing says of its *underscore names*: the names made of the
// characters a referred name may hold (letters, digits, "!", ".", "?", "@",
// "_"), not ending in ".", that begin with "_" and then one of the letters
// `heads`; read as `read_back_listing` reads every name.
struct UnderscoreNames {
  // The labels among them, as `collect_listing_labels` finds labels, each
  // once, in the order of their first lines; none when no name is undefined.
  std::vector<std::string_view> labels;
  // Those `collect_listing_symbols` gives: referred to but defined neither
  // as a label nor as an equate, in name order, each once.
  std::vector<std::string_view> undefined;
};

// The names are views into `text`. Only the lines that mention a name of
// no label are read in full.
UnderscoreNames read_back_underscore_names(std::string_view text, std::string_view heads);

// The "#NAME" immediates (and the operand of a Line-A/Line-F pseudo
// instruction) whose NAME is in `names`, in line order. Data and alignment
// directives are passed over, and a "#" inside double quotes is text.
std::vector<LabelImmediate> find_referenced_label_names(std::string_view text,
                                                        const NameSet& names);

// The 680x0 register names an operand can hold, in any letter case: PC, SR,
// CCR, USP, SP, VBR, SFC, DFC, D0-D9, A0-A9 and FP0-FP9.
bool is_register_name(std::string_view name);

// The name that `line` (leading white space already removed) defines as an
// equate: its first word, when the second word is "=", "EQU", "equ", "SET",
// "set", ".equ" or ".set".
std::optional<std::string_view> equate_statement_name(std::string_view line);

}  // namespace zuviz
