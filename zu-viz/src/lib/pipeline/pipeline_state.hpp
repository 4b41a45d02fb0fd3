// The working state of one `build_listing` run. It is grouped by the stage
// that makes each part: a stage fills its own group and only reads the
// groups of the stages before it, which keeps the data flow between the
// twenty stages visible in the types. Nothing here outlives the run except
// what the output record takes over.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/name_set.hpp"
#include "core/comment_table.hpp"
#include "classify/code_likelihood.hpp"
#include "core/address_set.hpp"
#include "classify/code_discovery.hpp"
#include "classify/data_items.hpp"
#include "crt/lib_signatures.hpp"
#include "classify/plausibility.hpp"
#include "dsp/dsp_programs.hpp"
#include "gfa/gfa_finding.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "input/decisions.hpp"
#include "core/dis_options.hpp"
#include "input/program_symbols.hpp"
#include "core/regions.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/function_handoff.hpp"
#include "pipeline/pipeline_output.hpp"
#include "pipeline/run_setup.hpp"
#include "classify/region_walk_cache.hpp"
#include "classify/run_cache.hpp"
#include "pipeline/skip_intervals.hpp"
#include "render/listing_header.hpp"
#include "pipeline/walk_preparation.hpp"
#include "render/blank_lines.hpp"
#include "labels/label_refs.hpp"
#include "core/listing_writer.hpp"
#include "labels/symbol_labels.hpp"
#include "render/blank_lines.hpp"
#include "stos/runtime_candidates.hpp"
#include "vq/annotate/records.hpp"

namespace zuviz {

// What the run was asked to do; borrowed from the caller for the whole run.
struct RunInputs {
  std::span<const std::uint8_t> bytes;  // the 28-byte header first
  const TosProgram* program = nullptr;
  const std::optional<std::unordered_set<std::string>>* label_names = nullptr;
  std::span<const std::uint32_t> extra_seeds;
  std::span<const std::uint32_t> user_label_addresses;  // ascending
  std::span<const ListingInsertion> extra_lines;
  RunSwitches* switches = nullptr;  // the listing's, written by the stages that set one
};

// Pointer targets, relocated views and the names given to addresses by the
// STOS, smart-label and embedded-DSP steps of the blob-candidate stage: what
// the later stages and the pre-walk set-up read as "addresses that matter".
struct TargetsState {
  SectionBounds bounds;  // read from the program at the start of the stage
  // Where the program's relocated longs point to.
  AddressSet reloc_targets;
  std::vector<std::uint32_t> sorted_reloc_targets;  // the same, ascending
  bool stos_compiled = false;  // a compiled STOS program
  // The best STOS run-time candidate of the image, when there is one.
  std::optional<IdentityNote> stos_image;
  bool gfa_runtime = false;  // the routine starts vote for one GFA-BASIC run-time
  // Every address the smart-label pass may treat as labelled: automatic
  // labels, pointer and reference targets, usable symbols, section bounds.
  // Built only when the smart-label pass runs; the text boundary test of
  // the pass and the label fixing before the walk read it.
  AddressSet label_targets;
  // Names that outrank automatic labels (smart-label pass, DSP programs);
  // the pre-walk set-up takes the map over (`PreWalkState::named_labels`).
  std::unordered_map<std::uint32_t, std::string> named_labels;
  // The addresses the smart-label pass claims for the names it gave.
  AddressSet smart_label_claims;
  // The STOS run-time routines, as symbol records.
  std::vector<ProgramSymbol> stos_routine_symbols;
  DspProgramTable dsp_program_table;  // only with --disasm-dsp
  // The addresses that carry a label of their own, ascending, no repeats.
  std::vector<std::uint32_t> named_addrs;
};

// The data-blob vocabulary of the stages from the blob-candidate stage to
// the region settlement: the working symbol list and the symbols selected
// from it for labels, the named addresses that may start data, the ones
// that do, and the extents and boundaries the region walks settle.
struct BlobState {
  // The program's symbols followed by one entry per named address that got
  // a label of its own (`named_addrs`), DATA and BSS names made unique.
  std::vector<ProgramSymbol> working_symbols;
  // The members of `working_symbols` selected to label addresses.
  std::vector<ProgramSymbol> selected_symbols;
  AddressSet blob_candidates;
  // The blob candidates without the "_L" names and the STOS address table:
  // the named addresses the coherency pass weighs.
  AddressSet coherency_candidates;
  AddressSet blob_starts;
  // Start -> end of every data blob; the same without the islands of the
  // unreachable-region walks; the island starts that only look like code.
  std::map<std::uint32_t, std::uint32_t> blob_regions;
  std::map<std::uint32_t, std::uint32_t> base_blob_regions;
  AddressSet code_like_islands;
  // The table-start answers, kept from the first region walk to the second.
  TableStartMemo table_start_memo;
  std::vector<std::uint32_t> label_boundaries;  // ascending, no repeats
  AddressSet symbol_vt52_addrs;
  AddressSet symbol_cstring_addrs;
  AddressSet interior_symbols;  // symbols inside data blobs
  std::vector<std::uint32_t> interior_symbol_list;  // the same, in symbol order
  std::map<std::uint32_t, std::uint32_t> walked_runs;  // start -> end
  AddressSet code_targets;
  CodeRefPairs code_ref_srcs;  // what the second text scan saw referenced
  // The PC-relatively referenced data addresses that the second text scan
  // confirmed.
  AddressSet pc_data_refs;
  std::map<std::uint32_t, std::uint32_t> data_ranges;  // start -> end
  std::vector<std::uint32_t> region_boundaries;        // ascending
};

// The data extents that the second text scan steps over, and what the label
// clean-up and the label update after it read again; released by the
// second unreachable-string pass, their last reader.
struct SkipState {
  std::vector<std::uint32_t> sorted_blob_candidates;
  // The confirmed code starts of `next_code_start_after`, shared with the
  // label clean-up.
  CodeStartMemo code_start_memo;
  // Blob start that is also a candidate -> the end of its data block (which
  // may lie at or below the start).
  DataBlockEnds data_block_ends;
  std::map<std::uint32_t, std::uint32_t> user_data_regions;  // start -> end
  std::vector<std::uint32_t> user_region_starts;             // ascending
  // Ascending, disjoint and not touching; ends exclusive.
  std::vector<AddressSpan> skip_intervals;
};

// What the second text scan found besides the code targets and references
// (which live with the blob state).
struct RescanState {
  AddressSet pc_relative_refs;  // released by the second unreachable-string pass
  AddressSet flow_breaks;
  AddressSet insn_interior_words;
};

// What the region walks read besides the blob state, made after the
// string-start stage, and what they leave for their cache record.
struct RegionWalkState {
  AddressSet string_start_labels;  // label boundaries that begin text
  // The blob starts as the walks found them, also as an ascending list.
  AddressSet blob_starts_snapshot;
  std::vector<std::uint32_t> blob_start_list;
  // Referenced address -> the lowest instruction referring to it.
  std::unordered_map<std::uint32_t, std::uint32_t> lowest_ref_source;
  // The targets of the subroutine calls discovery found: routine starts.
  AddressSet call_targets;
  // The memo of the code-span test, shared by the data-run workers.
  std::shared_ptr<SpanMemo> span_memo;
  // Set when the walks ran in this run (not taken from a cache record).
  bool walked = false;
  ExtentPairs regions_before;  // blob regions before the walks, for the record
  // The relocated image the walks read.
  std::shared_ptr<const LoadedText> walked_image;
};

// What the region settlement after the walks made besides the blob state it
// settles: the extents of the data items at the blob starts, and the code
// address each instruction of its sweep refers to (an instruction's address,
// or a relocation's for a pointer to an instruction start).
struct SettlementState {
  std::vector<AddressSpan> data_item_extents;  // ascending, disjoint
  SweptCodeRefs real_code_ref_srcs;  // ascending by address, one pair each
  // A raw image's longs in those extents that were taken for pointers and
  // whose targets were labelled: the walk writes each as its label.
  std::vector<std::uint32_t> raw_pointer_sites;  // ascending
};

// Shared products of the blob-candidate stage that a later run may reuse.
struct SharedProducts {
  RunCache cache;
  std::optional<DecisionLog> decision_log;  // only when decisions are recorded
};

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
  std::unordered_map<std::string, std::optional<std::uint32_t>> label_names_ci;
  std::vector<std::pair<std::uint32_t, std::string>> gfa_routine_hits;  // ascending
  AddressSet labelled_addresses;
  std::unordered_map<std::uint32_t, std::string> label_names;  // of every automatic label
  // The addresses that get an automatic label: code discovery's, as the
  // stages up to the region settlement left them, taken over at the start
  // of this stage, which adds its own. From here on this is the one set;
  // the passes after this stage hand back the labels they add in their
  // products, and `add_automatic_labels` adds them.
  std::set<std::uint32_t> auto_labels;
  // The names that outrank automatic labels, taken over from the targets
  // stage without the addresses the claim rule gives to symbols: what the
  // annotation phase, the walk and the DATA segment name addresses with.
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

// What the GFA-BASIC A6 dispatch pass found at the start of the text walk:
// code that JSR/JMP d(A6) reach, the instructions after a JMP d(A6), and the
// inline parameter data behind calls (call address, data end).
struct GfaDispatchState {
  AddressSet gfa_dispatch_code_starts;
  AddressSet gfa_after_jmp_starts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> gfa_inline_data_spans;
  // The labels the inline data needs, in the order they are named: each
  // data start in call order, then the data ends ascending.
  std::vector<std::uint32_t> inline_data_labels;
};

// The listing under construction and what the text walk learned.
struct ListingState {
  std::string line_indent;
  std::string text_section_directive;
  std::string section_prologue;
  ListingWriter writer;
  std::vector<Region> regions;
  std::uint8_t required_cpu = 0;  // 0 = 68000
  bool fpu_used = false;
  // (name, value) pairs prepared before the walk for the equate stages.
  std::vector<std::pair<std::string, std::uint32_t>> symbol_equates;
  // Prepared before the walk as well: the symbols that label addresses, the
  // symbol list the labelling uses, and the GFA-BASIC finding that stays for
  // the walk; the GFA-BASIC program pass adds the names of the program's
  // slots.
  std::vector<ProgramSymbol> label_symbols;
  std::vector<ProgramSymbol> labelling_symbols;
  std::optional<GfaRuntimeFinding> gfa_program;
  std::optional<GfaProgramLabels> gfa_labels;
  // Lower-cased names that the label stripping never removes.
  std::unordered_set<std::string> kept_label_names;
  // What the text walk and the DATA and BSS writers noted as they wrote:
  // the names the statements use, and the labels the lines define (less
  // those the label strip takes out). The strip and the equate block read
  // these, never the text.
  NotedNames used_names;
  NotedNames defined_names;
  std::string equate_text;
};

// What the text walk leaves for the region table, and the switch-table
// starts that classify its rows; the spans are released once the table is
// built.
struct RegionTableState {
  // Everything the walk wrote as data inside TEXT, in writing order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> data_spans;
  // The words that decoded as no instruction, sorted by start.
  std::vector<UndecodableSpan> undecodable_spans;
  // The text items the walk wrote inside TEXT, ascending; they leave with
  // the run's output for the strings view.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> text_items;
  // Where the tables of offsets behind a PC-indexed dispatch start (a
  // compiled switch statement), as code discovery found them.
  AddressSet switch_table_starts;
};

// What the annotation phase leaves for the text walk and the listing
// header. The annotation records themselves go straight into the run's
// output, which keeps them.
struct AnnotationState {
  // One comment per instruction, merged from every pass; once the text
  // walk has printed them, only those the DATA segment prints.
  CommentTable comments;
  // Comment lines above a routine's label, each "; ...\n".
  std::map<std::uint32_t, std::string> routine_headers;
  // The C-library family evidence by family code (family code -> votes,
  // family code -> the routines that showed it), its verdict, and the
  // family of the C start-up code found last.
  std::map<LibraryFamily, std::uint32_t> library_votes;
  std::map<LibraryFamily, AddressSet> family_routines;
  std::optional<LibraryVote> library_vote;
  std::optional<std::uint8_t> startup_family;
  // The GEM parameter blocks handed to TRAP #2, and the AES control arrays
  // (parameter block start + 24) of the AES blocks that begin with the
  // standard one.
  AddressSet vdi_param_blocks;
  AddressSet aes_param_blocks;
  AddressSet aes_control_blocks;
  std::optional<BlankLinePlan> blank_line_plan;  // none with spacing off
  // The routines reached through GFA-BASIC run-time slots, which the
  // call-site pass labels.
  AddressSet gfa_slot_targets;
};

struct PipelineState {
  RunInputs inputs;
  DisOptions options;  // the run's own copy
  SetupState setup;
  DiscoveryState discovery;
  TargetsState targets;
  BlobState blobs;
  SkipState skips;
  RescanState rescan;
  RegionWalkState region_walk;
  SettlementState settlement;
  PreWalkState pre_walk;
  GfaDispatchState gfa_dispatch;
  SharedProducts shared;
  ListingState listing;
  RegionTableState region_table;
  // Made by the annotation phase before the text walk.
  WalkPreparation walk_prep;
  AnnotationState annotation;
  FunctionHandoffState functions;
  PipelineOutput output;
};

// Free what no later stage reads, as soon as its last reader is done, so
// that the listing the walk writes does not grow on top of them. After the
// region settlement: what the region walks and the label clean-up read, and
// the memo's chain answers (the memo's maps stay for a second run).
void release_after_settlement(PipelineState& st);
// After the annotation phase, right before the walk: the discovery record
// but for its edges and embedded programs, which the walk and the function
// discovery after it read.
void release_before_text_walk(PipelineState& st);

}  // namespace zuviz
