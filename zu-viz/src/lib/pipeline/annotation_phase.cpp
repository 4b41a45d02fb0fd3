#include "pipeline/annotation_phase.hpp"

#include <iterator>
#include <map>
#include <optional>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "crt/switch_dispatch.hpp"
#include "input/tos_loader.hpp"
#include "labels/struct_offsets.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/annotation_label_names.hpp"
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
#include "pipeline/stage_runner.hpp"
#include "pipeline/startup_pass.hpp"
#include "pipeline/stos_pass.hpp"
#include "pipeline/walk_preparation.hpp"

namespace zuviz {
namespace {

// A GFA-BASIC run-time was found in the program.
bool gfa_program(const GfaAnnotationInputs& gfa) { return gfa.program->has_value(); }

// The one owner of the run's comments while the passes run: each pass
// reads the comments made before it and hands back what it adds, taken in
// here, in the passes' order; the records a pass made join the run's in the
// same way.
void take_comments(PipelineState& st, CommentTable&& additions) {
  st.annotation.comments.take_additions(std::move(additions));
}

void take_records(PipelineState& st, std::vector<AnnotationRecord>&& records) {
  std::vector<AnnotationRecord>& into = st.output.annotations;
  if (into.empty()) {
    into = std::move(records);
    return;
  }
  into.insert(into.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
}

void add_votes(AnnotationState& ann, const std::map<LibraryFamily, std::uint32_t>& votes,
               const std::map<LibraryFamily, AddressSet>& routines) {
  for (const auto& [family, count] : votes) ann.library_votes[family] += count;
  for (const auto& [family, found] : routines) {
    AddressSet& into = ann.family_routines[family];
    for (const std::uint32_t a : found) into.insert(a);
  }
}

// Steps 5 to 7.
void annotate_stos_steps(PipelineState& st, const StosServices& stos) {
  if (!st.options.annotate_stos) return;
  const StosAnnotationInputs family = stos_annotation_inputs(st);
  if (family.compiled) {
    StosProduct made = run_stos_compiled_pass(annotation_inputs(st), family, stos, st.annotation.comments);
    take_comments(st, std::move(made.comments));
    take_records(st, std::move(made.records));
  } else {
    take_comments(st, run_stos_compiler_extension_pass(annotation_inputs(st), stos, st.annotation.comments));
  }
  StosProduct traps = run_stos_trap_pass(annotation_inputs(st), family, stos, st.annotation.comments);
  take_comments(st, std::move(traps.comments));
  take_records(st, std::move(traps.records));
}

// The field comments of the operating-system records, after every other
// annotator of the program, so that a basepage comment already made keeps
// its twin out; never in a GFA-BASIC program, whose run-time registers
// point elsewhere. Handed back as additions over `prior`.
CommentTable annotate_struct_fields(const AnnotationInputs& in, bool gfa, const CommentTable& prior) {
  const TosProgram& program = *in.program;
  const std::span<const std::uint8_t> image = in.image.bytes;
  const CodeSection text{program.text_start,
                         image.first(std::min<std::size_t>(image.size(), program.text_size)),
                         in.settings.cpu, in.settings.fpu};
  AddressNameMap symbols;
  for (const ProgramSymbol& s : program.symbols) {
    if (!s.name.empty()) symbols.try_emplace(s.value, s.name);
  }
  CommentTable comments = CommentTable::over(prior);
  annotate_struct_offsets(*in.flow_insn_list, text, {*in.named_labels, symbols, *in.label_names},
                          gfa, comments);
  return comments;
}

// Step 12: the vote over the routine starts; its headers join those made
// before it, its votes the counts.
void vote_routine_starts_step(PipelineState& st, std::span<const LibrarySignature> signatures) {
  const AnnotationInputs run = annotation_inputs(st);
  const GfaAnnotationInputs gfa = gfa_annotation_inputs(st);
  const AnnotationLabelNames names(run);
  AnnotationState& ann = st.annotation;
  const RoutineStartInputs in{.labelled_addresses = *run.labelled_addresses,
                              .text_start = run.image.text_start,
                              .text_end = run.image.text_end,
                              .blob_starts = *run.blob_starts,
                              .flow_insn_list = flow_of(run),
                              .image = run.image.bytes,
                              .names = names,
                              .routine_headers = ann.routine_headers,
                              .annotate_stdlib = run.settings.annotate_stdlib,
                              .gfa_runtime = gfa.runtime,
                              .gfa_program = is_gfa_program(run, gfa)};
  RoutineStartVotes made = vote_routine_starts(in, signatures);
  ann.routine_headers.merge(made.routine_headers);
  add_votes(ann, made.library_votes, made.family_routines);
}

// Step 14: the verdict, then the switch dispatches before the structure
// offsets.
void settle_library_vote(PipelineState& st) {
  AnnotationState& ann = st.annotation;
  ann.library_vote =
      settle_library_verdict(ann.library_votes, ann.family_routines, ann.startup_family, ann.library_vote);
  const AnnotationInputs in = annotation_inputs(st);
  CommentTable switches = CommentTable::over(ann.comments);
  annotate_switch_dispatch(SwitchDispatchInputs{.flow_insn_list = flow_of(in),
                                                .image_base = in.image.text_start,
                                                .image = in.image.bytes,
                                                .text_start = in.image.text_start,
                                                .text_end = in.image.text_end,
                                                .cpu = in.settings.cpu,
                                                .fpu = in.settings.fpu},
                           switches);
  take_comments(st, std::move(switches));
  take_comments(st, annotate_struct_fields(in, gfa_program(gfa_annotation_inputs(st)), ann.comments));
}

// Step 16: records of one address keep the order in which they were made.
// A record is a few hundred bytes and a program of system calls has one
// every two bytes: the sort orders (address, index) pairs and moves each
// record once into place, where a merge sort would first ask for a second
// array of records. Records already in order (the usual case) stay put.
void sort_annotation_records(std::vector<AnnotationRecord>& records) {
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

AnnotationInputs annotation_inputs(PipelineState& st) {
  const auto& pre = st.pre_walk;
  AnnotationInputs in;
  in.file = st.inputs.bytes;
  in.program = st.inputs.program;
  in.settings = annotation_settings(st.options);
  in.image = AnnotationImage{.text_start = st.setup.text_start,
                             .text_end = st.setup.text_end,
                             .bytes = pre.relocated_text_data,
                             .cpu = st.options.cpu,
                             .fpu = st.options.fpu};
  in.bss_end = st.setup.bss_end;
  in.kind = st.setup.kind;
  in.keep_records = st.inputs.switches == nullptr || !st.inputs.switches->annotation_records_unread;
  in.bounds = st.targets.bounds;
  in.discovery = &st.discovery.record;
  in.code_ref_targets = &st.discovery.views.code_ref_targets;
  in.blob_starts = &st.blobs.blob_starts;
  in.flow_insn_list = &st.pre_walk.flow_insn_list;
  in.labelled_addresses = &pre.labelled_addresses;
  in.auto_labels = &pre.auto_labels;
  in.named_labels = &pre.named_labels;
  in.label_names = &pre.label_names;
  in.item_extents = pre.pre_walk_item_extents;
  in.runtime_choice = &pre.runtime_choice;
  in.label_symbols = st.listing.label_symbols;
  in.labelling_symbols = st.listing.labelling_symbols;
  in.os_code_starts = &st.walk_prep.os_code_starts;
  in.symbol_name_map = &st.walk_prep.symbol_name_map;
  in.named_symbol_map = &st.walk_prep.named_symbol_map;
  return in;
}

GfaAnnotationInputs gfa_annotation_inputs(const PipelineState& st) {
  const auto& pre = st.pre_walk;
  return GfaAnnotationInputs{.annotate = st.options.annotate_gfa,
                             .runtime = st.targets.gfa_runtime,
                             .dispatch_mode = pre.gfa_dispatch_mode,
                             .a6_base = pre.gfa_a6_base,
                             .user_code_start = pre.gfa_user_code_start,
                             .routine_hits = pre.gfa_routine_hits,
                             .program = &st.listing.gfa_program,
                             .labels = &st.listing.gfa_labels,
                             .dispatch_code_starts = &st.gfa_dispatch.gfa_dispatch_code_starts,
                             .inline_data_spans = st.gfa_dispatch.gfa_inline_data_spans};
}

StosAnnotationInputs stos_annotation_inputs(const PipelineState& st) {
  return StosAnnotationInputs{.compiled = st.targets.stos_compiled, .source = &st.options.stos_source};
}

void run_annotation_phase(PipelineState& st, const StosServices& stos) {
  const DisOptions& o = st.options;
  const InputKind kind = st.inputs.program->kind;
  AnnotationState& ann = st.annotation;
  // The records the passes read are those the passes before them left:
  // `annotation_inputs` is asked again after each step that changes them.
  // The GFA-BASIC record is asked again, like the shared one, after each
  // step that changes what it reads.
  const RuntimeAnnotationServices runtime = runtime_services_for(annotation_inputs(st), gfa_annotation_inputs(st));
  if (gfa_program(gfa_annotation_inputs(st))) {  // step 1
    st.listing.gfa_labels = run_gfa_program_pass(annotation_inputs(st), gfa_annotation_inputs(st), runtime);
    name_gfa_slot_operands(st.listing.gfa_labels, st.pre_walk.symbol_labels.register_displacement_names);
  }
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
  // Step 4: the comments start as the operating-system ones. A run that
  // reads neither the lines nor the records (the summary's count) has no
  // use for them: the later steps only add comments and records of their
  // own beside them, and the walk reads a comment only to write it.
  if (const AnnotationInputs in = annotation_inputs(st); !st.listing.text_unread || in.keep_records) {
    OsCallProduct os = run_os_call_annotations(in);
    ann.comments = std::move(os.comments);
    take_records(st, std::move(os.records));
  }
  annotate_stos_steps(st, stos);
  if (o.annotate_stdlib || o.annotate_basepage) {
    StartupProduct startup = run_startup_recognisers(annotation_inputs(st), ann.comments, c_startup_recognisers());
    take_comments(st, std::move(startup.comments));
    for (const auto& [family, count] : startup.library_votes) ann.library_votes[family] += count;
    ann.startup_family = startup.startup_family;
    if (startup.library_vote) ann.library_vote = startup.library_vote;
  }
  if (o.annotate_basepage && (kind == InputKind::Tos || kind == InputKind::Cpx)) {
    take_comments(st, run_basepage_pass(annotation_inputs(st), ann.comments));
  }
  if (o.annotate_stdlib || o.annotate_gfa) {
    CallSiteProduct calls =
        run_call_site_pass(annotation_inputs(st), gfa_annotation_inputs(st), runtime, ann.comments);  // step 10
    take_comments(st, std::move(calls.comments));
    take_records(st, std::move(calls.records));
    add_votes(ann, calls.library_votes, calls.family_routines);
    ann.routine_headers.merge(calls.routine_headers);
    for (const std::uint32_t a : calls.gfa_slot_targets) ann.gfa_slot_targets.insert(a);
    {
      RunLabelState labels(st);
      add_automatic_labels(st.pre_walk.auto_labels, labels.state(), calls.new_labels);
      name_call_site_labels(st.pre_walk.auto_labels, st.pre_walk.gfa_routine_hits, labels.state());  // step 11
    }
    vote_routine_starts_step(st, runtime.signatures);  // step 12
    const bool gfa = gfa_program(gfa_annotation_inputs(st)) && o.annotate_gfa;
    if (gfa) {  // step 13
      put_gfa_banners(place_gfa_banners(annotation_inputs(st), gfa_annotation_inputs(st), runtime),
                      ann.routine_headers);
    }
    if (o.annotate_stdlib) settle_library_vote(st);
    if (gfa) {  // step 15
      if (std::optional<AnnotationRecord> r = gfa_library_record(annotation_inputs(st), gfa_annotation_inputs(st))) {
        st.output.annotations.push_back(std::move(*r));
      }
    }
    // The votes and the routines behind them are of no use after the verdict.
    ann.library_votes.clear();
    ann.family_routines.clear();
  }
  sort_annotation_records(st.output.annotations);
  if (o.annotate_vdi || o.annotate_aes) run_gem_param_block_pass(st);  // step 17
  // Step 18.
  ann.blank_line_plan = plan_listing_blank_lines(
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
