// The equate block: a listing that is to assemble again must define every
// name its statements use. Labels the listing defines need nothing; every
// other used name (a synthetic label whose line is not listed, a program
// symbol that labels no line, a constant, a GFA-BASIC slot offset) gets an
// equate line here. The block is inserted in front of the TEXT section by the
// finishing steps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unordered_set>

#include "core/option_codes.hpp"
#include "gfa/gfa_finding.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "input/program_symbols.hpp"
#include "core/name_set.hpp"

namespace zuviz {

// The dialect's equate keyword: ".equ" for gas, else "equ" in a lower-case
// listing and "EQU" otherwise.
std::string_view equate_keyword(ListingDialect dialect, bool lower);

// The two GFA-BASIC descriptions a run hands back: the dispatch ABI (as in
// the header's GFA line) and the run-time library versions. Both present
// exactly when there is a finding; every road through the pipeline (the raw
// image one too) takes them from here.
struct GfaTexts {
  std::optional<std::string> abi;
  std::optional<std::string> library;
};
GfaTexts gfa_description_texts(const std::optional<GfaRuntimeFinding>& finding);

// Where a relocated program's sections end, as offsets from its text start.
struct ProgramPlaces {
  std::uint32_t text_end = 0;
  std::uint32_t data_end = 0;
  std::uint32_t bss_end = 0;
};

// What the block is made from. Spans are borrowed for the call.
struct EquateInputs {
  // The names of a GFA-BASIC program's A4, A5 and A6 slots with their
  // displacements (empty for other programs).
  std::span<const GfaProgramLabel> gfa_equates;
  // Symbols that stand for values, in their stored order.
  std::span<const std::pair<std::string, std::uint32_t>> symbol_equates;
  // The names of the user's own equate table: kept even when unused.
  std::span<const std::string_view> user_equate_names;
  // The symbol list the labelling uses, and the symbols that label
  // addresses: a referenced name found there is defined by its offset from
  // the text start.
  std::span<const ProgramSymbol> labelling_symbols;
  std::span<const ProgramSymbol> label_symbols;
  std::uint32_t text_start = 0;
  std::string_view keyword;
  // With --unused-equates every symbol and GFA equate is written, used or not.
  bool unused_equates = false;
  std::optional<std::string_view> label_prefix;
  std::optional<std::uint32_t> label_start;
  // The listing is written in lower case: so are the names it refers to.
  bool lower_case = false;
  // A program that its loader relocates: where its TEXT, DATA and BSS end,
  // counted from the text start. A name for a place inside them is then
  // written from a label of its section (`label+N`), never as the number
  // it stands for: what refers to it is relocated like the label.
  std::optional<ProgramPlaces> places;
  // The labels the text walk wrote, by address (named ones too).
  std::span<const std::pair<std::uint32_t, std::string>> walk_labels;
};

struct EquateBlock {
  std::string text;  // complete lines; empty when nothing needs defining
  // Warnings for the run: a referenced name that stands for two values gets
  // one equate (the lower value), and the warning names them all.
  std::vector<std::string> warnings;
  // The names its lines define, in the order written.
  std::vector<std::string> names;
};

// The generated labels (synthetic "_L"/prefix labels and "_T" table labels)
// among the names a listing uses that are neither defined nor in
// `considered`, each with the number its digits spell (label start taken
// off), in the order used.
std::vector<std::pair<std::string, std::uint32_t>> undefined_generated_labels(
    std::span<const std::pair<std::string, ReferenceCount>> used, const NameSet& defined,
    const std::unordered_set<std::string>& considered, std::optional<std::string_view> label_prefix,
    std::optional<std::uint32_t> label_start);

// From what the listing defines and uses (`names.referenced` present unless
// `in.unused_equates`), writes in order: the GFA slot equates by
// ascending value, the symbol equates, then the used but undefined
// synthetic labels and symbols by name. A name is never written twice.
EquateBlock build_equate_block(const ListingNames& names, const EquateInputs& in);

}  // namespace zuviz
