// Symbol and label preparation before the text walk (stage `pre_walk_setup`):
// which program symbols name addresses, which become equates, the label
// names of the automatic labels and of the text start, the TEXT+DATA with
// every relocation applied, the run-time chosen before the walk (and what
// that choice switches off), the `SymbolLabels` of the rendering, and the
// GFA-BASIC run-time routines reached through the A6 dispatch register.
//
// Lists of symbols sorted by name are sorted bytewise and stably; keeping
// one entry per name keeps the first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "input/program_symbols.hpp"
#include "input/sniff.hpp"
#include "classify/address_sets.hpp"
#include "labels/label_interning.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

struct PipelineState;
struct PreWalkState;
struct TosProgram;

// ASCII lower-case name -> its address while one address owns the name;
// none once a second address has it.
using LabelNamesCi = std::unordered_map<std::string, std::optional<std::uint32_t>>;

// The Text symbols with usable, valid label names in [text start, text end)
// at which no flow instruction starts and which neither a user label nor a
// data blob's interior holds; input order.
std::vector<ProgramSymbol> select_text_symbols_off_flow(
    std::span<const ProgramSymbol> symbols, std::uint32_t text_start, std::uint32_t text_end,
    const AddressSet& flow_insn_starts, std::span<const std::uint32_t> user_label_addresses,
    const AddressSet& interior_symbols);

// What a Text symbol at a flow instruction start must meet to stay a name
// of that code.
struct OnFlowSelection {
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  const AddressSet& code_or_island;  // `code_ref_targets` and `island_hint_starts`
  const AddressSet& flow_insn_starts;
  const ReferrerMap& referrers;
  const AddressSet& relocations;
  const AddressSet& blob_starts;
  const AddressSet& blob_candidates;
};

// The Text symbols with usable, valid names that are not table labels, in
// [text start, text end), at a flow instruction start that code refers to,
// referred to only from outside the relocations, and in `blob_starts` or
// not in `blob_candidates`; input order.
std::vector<ProgramSymbol> select_text_symbols_on_flow(std::span<const ProgramSymbol> symbols,
                                                       const OnFlowSelection& selection);

// Sorts by name, bytewise and stably, and keeps the first of each name.
void sort_symbols_by_name(std::vector<ProgramSymbol>& symbols);

// (name, value - text start) per record with a usable name, in list order;
// an Abs record whose name is in `keep_value_names` keeps its value.
std::vector<std::pair<std::string, std::uint32_t>> collect_symbol_equates(
    std::span<const ProgramSymbol> records, const std::unordered_set<std::string>& keep_value_names,
    std::uint32_t text_start);

// Copies of `symbols` in order. With the claim rule on, a symbol at an
// address of `claims` is copied only when `program_symbols` holds one with
// the same name and value.
std::vector<ProgramSymbol> collect_label_symbols(std::span<const ProgramSymbol> symbols,
                                                 bool claim_rule, const AddressSet& claims,
                                                 std::span<const ProgramSymbol> program_symbols);

// Makes the usable names of `label_symbols` unique in list order. A name
// first seen keeps itself; one seen before with another value becomes the
// generated label of its value (`form`), made free with "_2", "_3", ...; one
// seen before with the same value becomes the old name with "_2", "_3", ...
// Replaced names do not enter the name map: a later entry with the first
// name is still compared with the first entry's value.
void make_label_names_unique(std::vector<ProgramSymbol>& label_symbols, const LabelForm& form);

// Records `name` (ASCII lower-cased) for `address`; a name already held for
// another address loses its owner.
void name_map_insert_ci(LabelNamesCi& map, std::string_view name, std::uint32_t address);

// The two keys under which a symbol name is known by address: an Abs symbol
// with the external bit ($0800) under text start + value and value; any
// other under value and value - text start. 32-bit, wrapping.
std::pair<std::uint32_t, std::uint32_t> symbol_name_keys(const ProgramSymbol& symbol,
                                                         std::uint32_t text_start);

// What the search for GFA-BASIC run-time routines reached through A6 reads.
struct GfaRoutineSearch {
  std::span<const std::uint8_t> relocated_image;  // [0] lies at `text_start`
  std::span<const std::uint32_t> flow_insn_list;  // ascending
  const AddressSet& flow_insn_starts;             // the same addresses as a set
  const AddressSet& blob_starts;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t a6_base = 0;
  InputKind kind = InputKind::Tos;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

// (target, routine label) for every JSR or JMP d16(A6) whose target is an
// even instruction start inside the text, not a blob start, where the opening
// of a known run-time routine stands; ascending, without repeats.
std::vector<std::pair<std::uint32_t, std::string>> find_gfa_routine_hits(
    const GfaRoutineSearch& search);

// The label written at the text start: the first Text label symbol there
// with a usable name that is not a table label, else its automatic label
// name, else its generated label.
std::string text_start_label_name(std::span<const ProgramSymbol> label_symbols,
                                  const std::unordered_map<std::uint32_t, std::string>& label_names,
                                  std::uint32_t text_start, const LabelForm& form);

// The run's label state for naming label targets, from the pre-walk set-up
// through the walk: the automatic label names (and their lower-case owners)
// of `PipelineState::pre_walk`, updated in place, the listing's label
// symbols, whose usable TEXT names win, and the label form of the options
// numbered from the load base. It owns the set of TEXT symbol values the
// state borrows, so it is neither copied nor moved.
class RunLabelState {
 public:
  explicit RunLabelState(PipelineState& st);
  RunLabelState(const RunLabelState&) = delete;
  RunLabelState& operator=(const RunLabelState&) = delete;

  LabelState& state() { return state_; }

 private:
  AddressSet text_label_values_;
  LabelState state_;
};

// Adds `addresses` to the automatic labels of the pre-walk set-up and names
// those not named yet, in the order given. The passes after the set-up
// (the GFA-BASIC dispatch pass, the call-site pass) hand back the labels
// they need in their products; this is where those join the set.
void add_automatic_labels(PipelineState& st, std::span<const std::uint32_t> addresses);

// Whether `name` is among the names `symbol_names_at` keeps under `key`.
bool has_symbol_name_at(const PreWalkState& pw, std::uint32_t key, std::string_view name);

// The stage: fills `PipelineState::pre_walk` and the label symbols, the
// labelling symbols, the symbol equates and the GFA-BASIC finding of the
// listing state; takes the automatic labels over from code discovery and
// adds the text start, the relocated pointers into TEXT and the GFA-BASIC
// routines; may switch off C-library and GFA-BASIC annotation for the
// rest of the run.
void pre_walk_setup(PipelineState& st);

}  // namespace zuviz
