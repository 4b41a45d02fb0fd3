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
#include "pipeline/pointer_targets.hpp"
#include "pipeline/pre_walk.hpp"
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
  // The handlers a raw image's tables of pointers name, ascending: the
  // span tests of the walks stop at them.
  std::vector<std::uint32_t> code_stops;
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
  std::string section_prologue;
  ListingWriter writer;
  std::vector<Region> regions;
  std::uint8_t required_cpu = 0;  // 0 = 68000
  bool fpu_used = false;
  // Set by a run that reads what the walk learns but none of the lines:
  // the system calls' comments are not made, nor a second walk that would
  // change only the cycle comments.
  bool text_unread = false;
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
  // these, never the text; the labels and the equates the listing
  // defines leave with the run's output for the listing driver.
  NotedNames used_names;
  NotedNames defined_names;
  NotedNames equated_names;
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
// discovery after it read, and the blob extents (the walk reads the runs
// and starts the annotation phase made of them).
void release_before_text_walk(PipelineState& st);

}  // namespace zuviz
