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
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "classify/address_sets.hpp"
#include "classify/code_discovery.hpp"
#include "gfa/gfa_finding.hpp"
#include "input/program_symbols.hpp"
#include "input/sniff.hpp"
#include "labels/label_interning.hpp"
#include "labels/label_update.hpp"
#include "labels/symbol_labels.hpp"
#include "stos/runtime_candidates.hpp"
#include "vq/m68k/model.hpp"

namespace zuviz {

class LoadedText;
struct BlobState;
struct PipelineState;
struct TargetsState;
struct TosProgram;
struct UserEquate;

// The symbol and label preparation before the text walk: the symbol lists
// that name addresses, become equates or are exported, the label names of
// the automatic labels, the relocated TEXT+DATA and the run-time choice.
// (The label symbols, the labelling symbols, the symbol equates and the
// GFA-BASIC finding it makes live with the listing state, whose later
// stages read them.)
struct PreWalkState {
  std::vector<std::uint32_t> flow_insn_list;  // `flow_insn_starts`, ascending
  std::vector<ProgramSymbol> text_symbols_off_flow;  // sorted by name, one per name
  AddressSet symbol_address_set;
  std::unordered_set<std::string> all_symbol_names;
  std::vector<ProgramSymbol> table_labels;
  std::vector<ProgramSymbol> text_symbols_on_flow;
  std::vector<ProgramSymbol> equate_symbol_records;  // sorted by name, one per name
  std::unordered_set<std::string> usable_symbol_names;
  // The names of `equate_symbol_records` under their two keys: (key, record
  // index) pairs sorted by key, then by index, which is by name. Asked
  // through `has_symbol_name_at`.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> symbol_names_at;
  std::unordered_set<std::string> user_equate_names;
  std::string equate_keyword;
  // The TEXT and DATA as loaded: a view of the input itself when there is
  // nothing to relocate (a raw image, a ROM), else of `relocated_text_store`,
  // the only copy a run makes for them.
  std::span<const std::uint8_t> relocated_text_data;
  std::vector<std::uint8_t> relocated_text_store;
  std::vector<AddressSpan> pre_walk_item_extents;  // ascending, disjoint
  std::optional<IdentityNote> runtime_choice;
  bool gfa_dispatch_mode = false;
  std::uint32_t gfa_a6_base = 0;
  std::uint32_t gfa_user_code_start = 0;
  // ASCII lower-case name -> its address while one address owns it; none
  // once two addresses share the name.
  NameOwners label_names_ci;
  std::vector<std::pair<std::uint32_t, std::string>> gfa_routine_hits;  // ascending
  AddressSet labelled_addresses;
  std::unordered_map<std::uint32_t, std::string> label_names;  // of every automatic label
  // The addresses that get an automatic label: code discovery's, as the
  // stages up to the region settlement left them, which the stage runner
  // takes over after this stage and grows by the stage's additions. From
  // here on this is the one set; the passes after this stage hand back the
  // labels they add in their products, and `add_automatic_labels` adds them.
  std::set<std::uint32_t> auto_labels;
  // The names that outrank automatic labels: the targets stage's, which the
  // stage runner hands over after this stage less the addresses the claim
  // rule gives to symbols; what the annotation phase, the walk and the DATA
  // segment name addresses with. No stage writes it.
  std::unordered_map<std::uint32_t, std::string> named_labels;
  // The addresses of `label_names` that the label interning named there.
  AddressSet interned_label_addresses;
  std::string text_start_label_name;
  std::set<std::pair<std::uint32_t, std::string>> text_label_pairs;
  // The records `symbol_labels` indexes (it points into them).
  std::vector<ProgramSymbol> symbol_label_records;
  SymbolLabels symbol_labels;
  std::unordered_map<std::uint32_t, std::vector<std::string>> names_by_address;
};


// ASCII lower-case name -> its address while one address owns the name;
// none once a second address has it.
using LabelNamesCi = NameOwners;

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

// What the run's label state is made of: the automatic label names, their
// lower-case owners and the addresses the interning named (updated in
// place), the label symbols, whose usable TEXT names win, the label form,
// and the image's bounds.
struct RunLabelParts {
  std::unordered_map<std::uint32_t, std::string>& label_names;
  LabelNamesCi& label_names_ci;
  AddressSet& interned_label_addresses;
  std::span<const ProgramSymbol> label_symbols;
  LabelForm form;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t data_end = 0;
};

// The run's label state for naming label targets, from the pre-walk set-up
// through the walk. It owns the set of TEXT symbol values the state
// borrows, so it is neither copied nor moved.
class RunLabelState {
 public:
  explicit RunLabelState(const RunLabelParts& parts);
  // Over the pre-walk record and the listing's label symbols of `st`, in
  // the label form of the options numbered from the load base: the form
  // the walk hand-off and the passes of the annotation phase name with.
  explicit RunLabelState(PipelineState& st);
  RunLabelState(const RunLabelState&) = delete;
  RunLabelState& operator=(const RunLabelState&) = delete;

  LabelState& state() { return state_; }

 private:
  AddressSet text_label_values_;
  LabelState state_;
};

// Adds `addresses` to `auto_labels` and names those not named yet in
// `labels`, in the order given. The passes after the set-up (the GFA-BASIC
// dispatch pass, the call-site pass) hand back the labels they need in
// their products; this is where those join the set.
void add_automatic_labels(std::set<std::uint32_t>& auto_labels, LabelState& labels,
                          std::span<const std::uint32_t> addresses);

// Whether `name` is among the names `symbol_names_at` keeps under `key`.
bool has_symbol_name_at(const PreWalkState& pw, std::uint32_t key, std::string_view name);

// The options the stage reads: the label form, the equate keyword of the
// dialect and letter case, the user equates, whether GFA-BASIC annotation
// is on, and the processor models.
struct PreWalkSettings {
  LabelForm label_form;
  std::string_view equate_keyword;
  std::span<const UserEquate> user_equates;
  bool annotate_gfa = false;
  vq::m68k::CpuModel cpu = vq::m68k::CpuModel::M68030;
  vq::m68k::FpuKind fpu = vq::m68k::FpuKind::M68882;
};

// What the stage reads, borrowed for the call: the input and its program,
// the user label addresses (ascending), the image's bounds and kind, code
// discovery's views and referrers, the blob and pointer-target records, the
// data item extents the region settlement worked out, and the relocated
// TEXT (null: not made).
struct PreWalkInputs {
  std::span<const std::uint8_t> bytes;
  const TosProgram& program;
  std::span<const std::uint32_t> user_label_addresses;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t data_end = 0;
  InputKind kind = InputKind::Tos;
  const DiscoveryViews& discovery;
  const ReferrerMap& referrers;
  const std::map<std::uint32_t, std::uint32_t>& offset_table_bases;
  const BlobState& blobs;
  const TargetsState& targets;
  std::span<const AddressSpan> data_item_extents;
  const LoadedText* relocated_image = nullptr;
  PreWalkSettings settings;
};

// The annotation switches a chosen run-time sets for the rest of the run.
struct RuntimeAnnotationSwitches {
  bool annotate_stdlib = false;
  bool annotate_gfa = false;
};

// The stage's product. `state` holds neither the automatic labels nor the
// names that outrank them: the stage runner takes both over, adds
// `label_edits` to code discovery's automatic labels and drops
// `names_given_back` from the targets stage's names.
struct PreWalkSetup {
  PreWalkState state;
  AutomaticLabelEdits label_edits;  // additions only
  std::vector<std::uint32_t> names_given_back;
  // For the listing state.
  std::vector<std::pair<std::string, std::uint32_t>> symbol_equates;
  std::vector<ProgramSymbol> label_symbols;
  std::vector<ProgramSymbol> labelling_symbols;
  std::optional<GfaRuntimeFinding> gfa_program;
  std::optional<RuntimeAnnotationSwitches> annotation_switches;  // none: unchanged
};

// The stage: which program symbols name addresses and which become equates,
// the label names of code discovery's automatic labels and of the ones it
// adds (the text start, the relocated pointers into TEXT and the GFA-BASIC
// routines), the rendering's symbol labels and the run-time choice, which
// may switch off C-library and GFA-BASIC annotation for the rest of the run.
PreWalkSetup pre_walk_setup(const PreWalkInputs& in);

}  // namespace zuviz
