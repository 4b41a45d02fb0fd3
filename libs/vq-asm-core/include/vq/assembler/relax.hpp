// The ladders of encodings of growing size that a relaxable reference may
// take: a rule is an ordered list of forms, the index of a form its rung
// (0 the smallest). The rules are static constants, known by identity.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vq/assembler/symbol.hpp"
#include "vq/assembler/tape.hpp"

namespace vq::assembler {

struct RelaxRange {
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
};

struct RelaxForm {
  std::optional<RelaxRange> range;  // none: every value fits
  std::uint32_t size = 0;
};

struct RelaxRule {
  std::string_view name;
  std::span<const RelaxForm> forms;
};

namespace relax_rules {
extern const RelaxRule kJsrToBsr;
extern const RelaxRule kD16AnToAn;
extern const RelaxRule kAbsToPcrel;
extern const RelaxRule kAddaImmLea;
extern const RelaxRule kBranch68000;
extern const RelaxRule kBranch68020;
extern const RelaxRule kJmpToBranch;
extern const RelaxRule kPcidxBriefLong;
extern const RelaxRule kAddsubImmQuickL;
extern const RelaxRule kAddsubImmQuickW;
extern const RelaxRule kMovelImmToMoveq;
extern const RelaxRule kMovemPostincSplit;
extern const RelaxRule kPcidxBriefWordLong;
extern const RelaxRule kFpuBranch;
}  // namespace relax_rules

// Every rule, in the order above.
std::span<const RelaxRule* const> all_relax_rules();

// The form's size at a rung; past the last form, the last one's; 0 for a
// rule without forms.
std::uint32_t form_size_at(const RelaxRule& rule, std::uint32_t rung);
// The first form without a range or whose range holds the value.
std::optional<std::uint32_t> first_fitting_rung(const RelaxRule& rule, std::int64_t value);
// A branch form of rung 0 never reaches the next instruction: displacement
// 0 is refused there unless the item allows it (JSR to BSR never does).
bool rung_accepts(const RelaxRule& rule, std::uint32_t rung, std::int64_t displacement, bool zero_disp_ok);
// The displacement stored in an item's emitted bytes at a rung, or none.
std::optional<std::int64_t> read_emitted_displacement(const RelaxRule& rule, std::uint32_t rung,
                                                      std::span<const std::uint8_t> bytes);

// A distance to an absolute address, without names: relaxation moves it
// like a reference to a place on the tape.
bool is_absolute_distance(const Fixup& fixup);

// A numeric local label definition as the statement executor keeps it.
struct NumericLocalDefinition {
  SectionDest dest;
  std::uint32_t number = 0;
  std::uint32_t location = 0;
  std::int64_t item_count = -1;  // the tape's item count at the definition, -1 none
};

// Decides for every relaxable item of the tape what it refers to and which
// rungs are open to it; reports nothing. `pool` is the fixup-name pool the
// items' names point into.
void resolve_relax_targets(LayoutTape& tape, std::string_view pool, const AsmSymbolTable& symbols,
                           std::span<const NumericLocalDefinition> numeric_locals, bool gas_dialect, bool raw_image);

}  // namespace vq::assembler

namespace vq::assembler {

struct RelaxOutcome {
  std::vector<std::uint32_t> choices;  // one rung per tape item; 0 without a relaxable reference
  bool converged = false;
  std::uint64_t evaluations = 0;
};

// Grows the rungs of the tape's relaxable items from their floors until every
// one accepts its displacement, or the limit of iterations is reached. The
// tape is only read.
RelaxOutcome relax_pc_index(const LayoutTape& tape, std::uint64_t iteration_limit);
// 1 + the sum of every relaxable item's rung range, saturating.
std::uint64_t relax_iteration_bound(const LayoutTape& tape);
std::vector<std::int32_t> build_fenwick_tree(std::span<const std::int32_t> values);

// A branch the second pass encodes in its 16-bit form.
struct WordBranch {
  std::uint8_t key = 0;  // the section's dest_key
  std::uint32_t offset = 0;
  std::uint32_t start = 0;  // the source position of its fixup
  std::uint32_t end = 0;
  friend bool operator==(const WordBranch&, const WordBranch&) = default;
};
std::vector<WordBranch> collect_word_branches(const LayoutTape& tape, std::span<const std::uint32_t> choices);

}  // namespace vq::assembler
