#include "pipeline/annotation_phase.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "crt/switch_dispatch.hpp"
#include "input/tos_loader.hpp"
#include "labels/struct_offsets.hpp"
#include "pipeline/blank_line_step.hpp"
#include "pipeline/call_site_pass.hpp"
#include "pipeline/gfa_program_pass.hpp"
#include "pipeline/gem_param_blocks.hpp"
#include "pipeline/gfa_call_comments.hpp"
#include "pipeline/os_call_step.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/pre_walk.hpp"
#include "pipeline/routine_starts.hpp"
#include "pipeline/runtime_services.hpp"
#include "pipeline/startup_pass.hpp"
#include "pipeline/stos_pass.hpp"
#include "pipeline/walk_preparation.hpp"

namespace zuviz {
namespace {

// A GFA-BASIC run-time was chosen for the program.
bool gfa_program(const PipelineState& st) { return st.listing.gfa_program.has_value(); }



// Step 4: the comment map starts as the operating-system comments.
void annotate_os_calls_step(PipelineState& st) { st.annotation.comments = run_os_call_annotations(st); }

// Steps 5 to 7.
void annotate_stos_steps(PipelineState& st, const StosServices& stos) {
  if (!st.options.annotate_stos) return;
  if (st.targets.stos_compiled) {
    run_stos_compiled_pass(st, stos);
  } else {
    run_stos_compiler_extension_pass(st, stos);
  }
  run_stos_trap_pass(st, stos);
}



// The field comments of the operating-system records, after every other
// annotator of the program, so that a basepage comment already made keeps
// its twin out; never in a GFA-BASIC program, whose run-time registers
// point elsewhere.
void annotate_struct_fields(PipelineState& st) {
  const TosProgram& program = *st.inputs.program;
  const std::span<const std::uint8_t> image = st.pre_walk.relocated_text_data;
  const CodeSection text{program.text_start,
                         image.first(std::min<std::size_t>(image.size(), program.text_size)),
                         st.options.cpu, st.options.fpu};
  AddressNameMap symbols;
  for (const ProgramSymbol& s : program.symbols) {
    if (!s.name.empty()) symbols.try_emplace(s.value, s.name);
  }
  annotate_struct_offsets(st.pre_walk.flow_insn_list, text,
                          {st.pre_walk.named_labels, symbols, st.pre_walk.label_names},
                          gfa_program(st), st.annotation.comments);
}

// Step 12: the vote over the routine starts; its headers join those made
// before it, its votes the counts.
void vote_routine_starts_step(PipelineState& st, std::span<const LibrarySignature> signatures) {
  const AnnotationLabelNames names(st);
  AnnotationState& ann = st.annotation;
  const RoutineStartInputs in{.labelled_addresses = st.pre_walk.labelled_addresses,
                              .text_start = st.setup.text_start,
                              .text_end = st.setup.text_end,
                              .blob_starts = st.blobs.blob_starts,
                              .flow_insn_list = st.pre_walk.flow_insn_list,
                              .image = st.pre_walk.relocated_text_data,
                              .names = names,
                              .routine_headers = ann.routine_headers,
                              .annotate_stdlib = st.options.annotate_stdlib,
                              .gfa_runtime = st.targets.gfa_runtime,
                              .gfa_program = is_gfa_program(st)};
  RoutineStartVotes made = vote_routine_starts(in, signatures);
  ann.routine_headers.merge(made.routine_headers);
  for (const auto& [family, count] : made.library_votes) ann.library_votes[family] += count;
  for (const auto& [family, routines] : made.family_routines) {
    AddressSet& into = ann.family_routines[family];
    for (const std::uint32_t a : routines) into.insert(a);
  }
}

// Step 14: the verdict, then the switch dispatches before the structure
// offsets.
void settle_library_vote(PipelineState& st) {
  AnnotationState& ann = st.annotation;
  ann.library_vote =
      settle_library_verdict(ann.library_votes, ann.family_routines, ann.startup_family, ann.library_vote);
  annotate_switch_dispatch(SwitchDispatchInputs{.flow_insn_list = st.pre_walk.flow_insn_list,
                                                .image_base = st.setup.text_start,
                                                .image = st.pre_walk.relocated_text_data,
                                                .text_start = st.setup.text_start,
                                                .text_end = st.setup.text_end,
                                                .cpu = st.options.cpu,
                                                .fpu = st.options.fpu},
                           ann.comments);
  annotate_struct_fields(st);
}


// Step 16: records of one address keep the order in which they were made.
// A record is a few hundred bytes and a program of system calls has one
// every two bytes: the sort orders (address, index) pairs and moves each
// record once into place, where a merge sort would first ask for a second
// array of records. Records already in order (the usual case) stay put.
void sort_annotation_records(PipelineState& st) {
  std::vector<AnnotationRecord>& records = st.output.annotations;
  if (std::ranges::is_sorted(records, {}, &AnnotationRecord::address)) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
  order.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    order.emplace_back(records[i].address, static_cast<std::uint32_t>(i));
  }
  std::ranges::sort(order);
  // Position k takes the record from order[k].second: each cycle of the
  // permutation is followed once, and a followed place is marked with its
  // own index.
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k].second == k) continue;
    AnnotationRecord held = std::move(records[k]);
    std::size_t at = k;
    while (order[at].second != k) {
      const std::size_t from = order[at].second;
      records[at] = std::move(records[from]);
      order[at].second = static_cast<std::uint32_t>(at);
      at = from;
    }
    records[at] = std::move(held);
    order[at].second = static_cast<std::uint32_t>(at);
  }
}


// Step 17: the GEM parameter blocks of the run's code, when VDI or AES
// annotation is on.
void run_gem_param_block_pass(PipelineState& st) {
  const DisOptions& o = st.options;
  st.annotation.vdi_param_blocks.clear();
  st.annotation.aes_param_blocks.clear();
  st.annotation.aes_control_blocks.clear();
  if (!o.annotate_vdi && !o.annotate_aes) return;
  const GemBlockSearch search{.instruction_starts = st.pre_walk.flow_insn_list,
                              .image = st.pre_walk.relocated_text_data,
                              .text_start = st.setup.text_start,
                              .text_end = st.setup.text_end,
                              .program_end = st.setup.bss_end,
                              .cpu = o.cpu,
                              .fpu = o.fpu,
                              .code_ref_targets = &st.discovery.views.code_ref_targets,
                              .vdi = o.annotate_vdi,
                              .aes = o.annotate_aes};
  GemBlocks found = find_gem_param_blocks(search);
  st.annotation.vdi_param_blocks = std::move(found.vdi);
  st.annotation.aes_param_blocks = std::move(found.aes);
  st.annotation.aes_control_blocks = std::move(found.aes_control);
}

}  // namespace

void run_annotation_phase(PipelineState& st) { run_annotation_phase(st, StosServices{}); }

void run_annotation_phase(PipelineState& st, const StosServices& stos) {
  const DisOptions& o = st.options;
  const InputKind kind = st.inputs.program->kind;
  const RuntimeAnnotationServices runtime = runtime_services_for(st);
  if (gfa_program(st)) run_gfa_program_pass(st, runtime);  // step 1
  // Steps 2 and 3.
  st.walk_prep = prepare_walk_data(
      WalkDataInputs{.blob_regions = st.blobs.blob_regions,
                     .walked_runs = st.blobs.walked_runs,
                     .blob_starts = st.blobs.blob_starts,
                     .label_symbols = st.listing.label_symbols,
                     .labelling_symbols = st.listing.labelling_symbols,
                     .code_targets = st.blobs.code_targets,
                     .gfa_dispatch_code_starts = st.gfa_dispatch.gfa_dispatch_code_starts,
                     .gfa_after_jmp_starts = st.gfa_dispatch.gfa_after_jmp_starts,
                     .gfa_program = st.listing.gfa_program.has_value()});
  annotate_os_calls_step(st);
  annotate_stos_steps(st, stos);
  if (o.annotate_stdlib || o.annotate_basepage) {
    run_startup_recognisers(st, st.annotation.comments, c_startup_recognisers());
  }
  if (o.annotate_basepage && (kind == InputKind::Tos || kind == InputKind::Cpx)) {
    run_basepage_pass(st, st.annotation.comments);
  }
  if (o.annotate_stdlib || o.annotate_gfa) {
    add_automatic_labels(st, run_call_site_pass(st, runtime, st.annotation.comments));  // step 10
    name_call_site_labels(st);                    // step 11
    vote_routine_starts_step(st, runtime.signatures);  // step 12
    if (gfa_program(st) && o.annotate_gfa) place_gfa_banners(st, runtime);  // step 13
    if (o.annotate_stdlib) settle_library_vote(st);
    if (gfa_program(st) && o.annotate_gfa) append_gfa_library_record(st);  // step 15
    // The votes and the routines behind them are of no use after the verdict.
    st.annotation.library_votes.clear();
    st.annotation.family_routines.clear();
  }
  sort_annotation_records(st);
  if (o.annotate_vdi || o.annotate_aes) run_gem_param_block_pass(st);  // step 17
  // Step 18.
  st.annotation.blank_line_plan = plan_listing_blank_lines(
      BlankLineStepInputs{.spacing = o.spacing,
                          .discovery = &st.discovery.record,
                          .image = st.pre_walk.relocated_text_data,
                          .text_start = st.setup.text_start,
                          .cpu = o.cpu,
                          .fpu = o.fpu,
                          .flow_insn_list = st.pre_walk.flow_insn_list,
                          .labelled_addresses = &st.pre_walk.labelled_addresses});
}

}  // namespace zuviz
