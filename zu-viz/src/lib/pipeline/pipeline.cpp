#include "pipeline/pipeline.hpp"
#include "pipeline/function_handoff.hpp"
#include "crt/lib_signatures.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/relocated_text.hpp"
#include "input/decode_front.hpp"
#include "core/dis_options.hpp"
#include "core/text_fields.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/data_segment.hpp"
#include "render/equate_block.hpp"
#include "pipeline/finishing.hpp"
#include "gfa/gfa_runtime_calls.hpp"
#include "pipeline/gfa_dispatch.hpp"
#include "pipeline/kept_names.hpp"
#include "labels/label_strip.hpp"
#include "labels/label_update.hpp"
#include "render/listing_header.hpp"
#include "pipeline/pipeline_state.hpp"
#include "classify/boundary_scans.hpp"
#include "classify/data_items.hpp"
#include "classify/plausibility.hpp"
#include "pipeline/working_symbols.hpp"
#include "pipeline/pre_walk.hpp"
#include "pipeline/prologue.hpp"
#include "pipeline/raw_branch.hpp"
#include "pipeline/region_settlement.hpp"
#include "pipeline/region_table.hpp"
#include "pipeline/region_walk_stages.hpp"
#include "classify/region_walks.hpp"
#include "pipeline/address_names.hpp"
#include "pipeline/pointer_targets.hpp"
#include "pipeline/blob_candidates.hpp"
#include "pipeline/blob_coherency.hpp"
#include "pipeline/run_setup.hpp"
#include "pipeline/skip_intervals.hpp"
#include "pipeline/stage_runner.hpp"
#include "pipeline/text_rescan.hpp"
#include "pipeline/unreachable_walk.hpp"
#include "pipeline/annotation_phase.hpp"
#include "pipeline/walk_handoff.hpp"
#include "render/processor_directives.hpp"
#include "stos/stos_recognisers.hpp"
#include "vq/base/ascii.hpp"
#include "render/text_walk.hpp"
#include "labels/symbol_labels.hpp"

namespace zuviz {

namespace {

// Indexed by `PipelineStage`: the step's own name, and the name of the
// profile line it closes (empty for the steps that close none).
struct StageName {
  std::string_view id;
  std::string_view profile;
};
constexpr std::array<StageName, 25> kStageNames = {{
    {"setup_and_code_discovery", "collect_label_targets"},
    {"pointer_targets_names_and_blobs", "named_data_blobs_filter"},
    {"unreachable_region_walk", "unreachable_string_pass1"},
    {"blob_coherency", "coherency_pass"},
    {"ui_string_symbols", "unreachable_ui_strings"},
    {"blob_interior_symbols", "blob_interior_syms"},
    {"skip_intervals", "skip_intervals_built"},
    {"second_text_scan", "pass2_text_rescan"},
    {"fake_label_removal", "remove_fake_autolabels"},
    {"label_update_and_flow_break_walk", "unreachable_string_pass2"},
    {"string_start_labels", "string_start_autolabels"},
    {"region_walk_preparation", ""},
    {"cached_region_walks", "region_walk_unreachable_cached"},
    {"data_run_walk", "region_walk_unreachable"},
    {"string_cluster_walk", "scored_cluster_region_walk"},
    {"region_settlement", "branch_real_code_ref_srcs"},
    {"symbol_and_label_preparation", "pre_walk_setup"},
    {"prologue_annotations_and_text_walk", "walk_text"},
    {"region_table_header_and_functions", ""},
    {"data_and_bss_segments", "data_bss_emit"},
    {"label_strip", "strip_unreferenced_auto_labels"},
    {"equate_block", "equate_block"},
    {"raw_image_equates", ""},
    {"finishing", ""},
    {"output_record", ""},
}};
static_assert(kStageNames.size() == static_cast<std::size_t>(PipelineStage::OutputRecord) + 1);

bool lower_case(const DisOptions& options) { return options.letter_case == LetterCase::Lower; }

// The TEXT of an input without relocations, past its header and cut to the
// TEXT as a copy would be.
std::span<const std::uint8_t> text_in_place(std::span<const std::uint8_t> bytes, const TosProgram& program) {
  const std::size_t at = std::min(bytes.size(), kTosHeaderSize);
  return bytes.subspan(at, std::min<std::size_t>(program.text_size, bytes.size() - at));
}

std::shared_ptr<const LoadedText> loaded_text_of(std::span<const std::uint8_t> bytes,
                                                 const TosProgram& program) {
  if (!program.relocs.empty()) return std::make_shared<const LoadedText>(relocate_text(bytes, program));
  // Nothing to add to any long (a raw image, a ROM): the walks read the
  // input itself.
  return std::make_shared<const LoadedText>(LoadedText::InPlace{}, text_in_place(bytes, program));
}

// A cached view of an input serves only the very same bytes: handed a cache
// from a run over other bytes, the run makes its own view instead of reading
// memory it does not own.
bool serves_input(const LoadedText& text, std::span<const std::uint8_t> bytes, const TosProgram& program) {
  if (text.owns_copy()) return true;
  const auto now = text_in_place(bytes, program);
  return text.data() == now.data() && text.size() == now.size();
}

// The run's relocated image, made again when the cached one is of other bytes.
void ensure_relocated_image(PipelineState& st) {
  auto& cache = st.shared.cache;
  if (!cache.relocated_image || !serves_input(*cache.relocated_image, st.inputs.bytes, *st.inputs.program)) {
    cache.relocated_image = loaded_text_of(st.inputs.bytes, *st.inputs.program);
  }
}

std::span<const std::uint8_t> image_or_none(const std::shared_ptr<const LoadedText>& image) {
  return image ? image->bytes() : std::span<const std::uint8_t>{};
}

// --- Stage 2: the shared products of the blob-candidate stage ---

void run_named_data_blobs_filter(PipelineState& st) {
  auto& cache = st.shared.cache;
  ensure_relocated_image(st);
  if (!cache.insn_start_memo) cache.insn_start_memo = std::make_shared<InsnStartMemo>();
  // Discovery's second sweep decoded the items of the TEXT: the scans from
  // here on read those facts rather than decode the items again.
  adopt_scan_facts(*cache.insn_start_memo, std::move(st.discovery.record.scan_facts));
  const TargetsState& t = st.targets;
  WorkingSymbols symbols = prepare_working_symbols(st.inputs.program->symbols, t.named_addrs, t.bounds,
                                                   t.named_labels, st.discovery.views.flow_insn_starts);
  st.blobs.working_symbols = std::move(symbols.working);
  st.blobs.selected_symbols = std::move(symbols.selected);
  // The one option a stage chooses for the rest of the run, before the
  // judge reads the options.
  choose_dsp_word_macro(st.options, st.inputs.program->symbols);
  NamedBlobs made = filter_named_blobs(NamedBlobFilterInputs{.bytes = st.inputs.bytes,
                                                             .image = *cache.relocated_image,
                                                             .text_start = st.setup.text_start,
                                                             .text_end = st.setup.text_end,
                                                             .selected_symbols = st.blobs.selected_symbols,
                                                             .discovery = st.discovery.views,
                                                             .flow_stops = st.discovery.record.flow_stops,
                                                             .stos_compiled = t.stos_compiled,
                                                             .reloc_targets = t.reloc_targets,
                                                             .named_labels = t.named_labels,
                                                             .insn_memo = cache.insn_start_memo.get(),
                                                             .judge_options = st.options});
  BlobState& b = st.blobs;
  b.symbol_vt52_addrs = std::move(made.candidates.symbol_vt52_addrs);
  b.symbol_cstring_addrs = std::move(made.candidates.symbol_cstring_addrs);
  b.blob_candidates = std::move(made.candidates.blob_candidates);
  b.label_boundaries = std::move(made.candidates.label_boundaries);
  b.coherency_candidates = std::move(made.candidates.coherency_candidates);
  b.blob_starts = std::move(made.blob_starts);
  st.shared.decision_log = std::move(made.decision_log);
}

// --- The blob growth stages: coherency, UI strings, interior symbols ---

CodeRangeTest likely_code_of(const PipelineState& st) {
  return likely_code_test(CodeSpanView{st.setup.text_start, *st.shared.cache.relocated_image,
                                       st.shared.cache.insn_start_memo.get(), st.options.cpu, st.options.fpu});
}

BlobSymbolInputs blob_symbol_inputs(const PipelineState& st) {
  const auto& views = st.discovery.views;
  return BlobSymbolInputs{.symbols = st.inputs.program->symbols,
                          .text_start = st.setup.text_start,
                          .text_end = st.setup.text_end,
                          .image = *st.shared.cache.relocated_image,
                          .auto_labels = &views.auto_labels,
                          .code_ref_targets = &views.code_ref_targets,
                          .symbol_vt52_addrs = &st.blobs.symbol_vt52_addrs,
                          .symbol_cstring_addrs = &st.blobs.symbol_cstring_addrs,
                          .likely_code = {}};
}

BlobSets blob_sets_of(PipelineState& st) {
  return BlobSets{st.blobs.blob_candidates, st.blobs.blob_starts, st.blobs.label_boundaries};
}

void run_coherency_pass(PipelineState& st) {
  const auto& candidates = st.blobs.coherency_candidates;
  const std::vector<std::uint32_t> sorted(candidates.begin(), candidates.end());
  join_coherent_neighbours(CoherencyInputs{.candidates = sorted,
                                           .code_ref_targets = &st.discovery.views.code_ref_targets,
                                           .walk_starts = &st.discovery.views.walk_starts,
                                           .text_end = st.setup.text_end,
                                           .likely_code = likely_code_of(st)},
                           st.blobs.blob_starts);
}

void run_blob_interior_syms(PipelineState& st) {
  BlobSymbolInputs in = blob_symbol_inputs(st);
  in.likely_code = likely_code_of(st);
  auto& b = st.blobs;
  b.interior_symbol_list = find_blob_interior_symbols(in, blob_sets_of(st));
  for (const std::uint32_t a : b.interior_symbol_list) b.interior_symbols.insert(a);
}

// --- The skip intervals and the fake label removal ---

DecodingView decoding_view(const PipelineState& st) {
  return DecodingView{.bytes = *st.shared.cache.relocated_image,
                      .base = st.setup.text_start,
                      .cpu = st.options.cpu,
                      .fpu = st.options.fpu,
                      .match_signatures = false,
                      .memo = st.shared.cache.insn_start_memo.get()};
}

// The code-start context of the data blocks; borrows the state's lists.
DataBlockContext data_block_context(const PipelineState& st) {
  DataBlockContext blocks;
  blocks.labels = st.blobs.label_boundaries;
  blocks.candidates = st.skips.sorted_blob_candidates;
  blocks.bytes = *st.shared.cache.relocated_image;
  blocks.base = st.setup.text_start;
  blocks.section_end = st.setup.text_end;
  blocks.default_end = st.setup.text_end;
  blocks.signature_view = decoding_view(st);
  // The GFA-BASIC library routines end a data block only where GFA-BASIC
  // annotation may name them.
  blocks.match_signatures = st.options.annotate_gfa;
  blocks.cpu = st.options.cpu;
  blocks.fpu = st.options.fpu;
  return blocks;
}

void run_skip_intervals(PipelineState& st) {
  SkipState& k = st.skips;
  const BlobState& b = st.blobs;
  const DecodingView view = decoding_view(st);

  k.sorted_blob_candidates.assign(b.blob_candidates.begin(), b.blob_candidates.end());
  k.code_start_memo = CodeStartMemo{.confirmed = {}, .boundaries = b.label_boundaries, .view = view};
  k.user_data_regions = user_data_regions(st.options.regions);
  k.user_region_starts = user_region_starts(st.options.regions);
  const DataBlockContext blocks = data_block_context(st);

  DataItemContext items;
  items.bytes = view.bytes;
  items.sized_ends = &b.base_blob_regions;
  items.data_starts = &b.blob_candidates;
  items.data_start_list = k.sorted_blob_candidates;
  items.candidates = b.label_boundaries;
  items.referenced_addrs = &st.discovery.views.code_ref_targets;
  items.view = view;
  items.fixed_ends = &k.user_data_regions;
  items.cut_points = k.user_region_starts;
  items.base = st.setup.text_start;
  items.end = st.setup.text_end;
  PrintableRunCursor runs;
  items.runs = &runs;

  AddressSet headers;
  for (const auto& entry : st.discovery.record.embedded_programs) headers.insert(entry.first);

  SkipIntervals built = build_skip_intervals(SkipIntervalInputs{
      .blob_starts = &b.blob_starts,
      .blob_candidates = &b.blob_candidates,
      .program_headers = &headers,
      .block_end = [&](std::uint32_t a) { return next_code_start_after(blocks, a, k.code_start_memo); },
      .item_end = [&](std::uint32_t a) { return data_item_end(a, items); }});
  k.data_block_ends = std::move(built.data_block_ends);
  k.skip_intervals = std::move(built.intervals);
}

// The fake automatic labels; the caller takes them away. The code-start
// memo of the skip record learns as the block ends are asked.
std::vector<std::uint32_t> fake_labels_of(PipelineState& st) {
  SkipState& k = st.skips;
  const DataBlockContext blocks = data_block_context(st);
  return fake_auto_labels(
      FakeLabelInputs{.blob_starts = &st.blobs.blob_starts,
                      .blob_candidates = &st.blobs.blob_candidates,
                      .data_block_ends = &k.data_block_ends,
                      .block_end = [&](std::uint32_t a) {
                        return next_code_start_after(blocks, a, k.code_start_memo);
                      },
                      .code_targets = &st.blobs.code_targets,
                      .pc_relative_refs = &st.rescan.pc_relative_refs,
                      .reloc_targets = &st.targets.reloc_targets},
      st.discovery.views.auto_labels);
}

// What the label update after the second text scan reads.
LabelUpdateInputs label_update_inputs(const PipelineState& st, const DisOptions& options) {
  const auto& views = st.discovery.views;
  const auto& b = st.blobs;
  return LabelUpdateInputs{.text_start = st.setup.text_start,
                           .text_end = st.setup.text_end,
                           .image = *st.shared.cache.relocated_image,
                           .code_ref_srcs = &b.code_ref_srcs,
                           .code_targets = &b.code_targets,
                           .pc_relative_refs = &st.rescan.pc_relative_refs,
                           .insn_interior_words = &st.rescan.insn_interior_words,
                           .blob_candidates = &b.blob_candidates,
                           .reloc_targets = &st.targets.reloc_targets,
                           .flow_insn_starts = &views.flow_insn_starts,
                           .code_refs = &views.code_refs,
                           .mid_insn_refs = &st.discovery.record.interior_refs,
                           .referrers = &st.discovery.record.referrers,
                           .skip_intervals = st.skips.skip_intervals,
                           .absolute_pointers = st.inputs.program->kind == InputKind::Raw,
                           .cpu = options.cpu,
                           .fpu = options.fpu};
}

// The automatic labels that discovery's split points began are changed
// here alone from the fake label removal up to the region settlement: the
// stages hand back what they add and take away.
void apply_automatic_label_edits(PipelineState& st, const AutomaticLabelEdits& edits) {
  apply_label_edits(st.discovery.views.auto_labels, edits);
}

// What `build_listing` was handed, as the steps that read it take it.
struct RunArgs {
  std::span<const std::uint8_t> bytes;
  const TosProgram& program;
  const DisOptions& options;
};

// --- The unreachable-region walks ---

// The blob vocabulary the two walks grow, taken from the blob record and
// handed back to it with their additions.
IslandBlobs take_island_blobs(BlobState& b) {
  return IslandBlobs{.blob_starts = std::move(b.blob_starts),
                     .blob_regions = std::move(b.blob_regions),
                     .base_blob_regions = std::move(b.base_blob_regions),
                     .code_like_islands = std::move(b.code_like_islands)};
}
void put_island_blobs(BlobState& b, IslandBlobs grown) {
  b.blob_starts = std::move(grown.blob_starts);
  b.blob_regions = std::move(grown.blob_regions);
  b.base_blob_regions = std::move(grown.base_blob_regions);
  b.code_like_islands = std::move(grown.code_like_islands);
}

UnreachableWalkInputs unreachable_walk_inputs(PipelineState& st, const RunArgs& args) {
  return UnreachableWalkInputs{.text_start = st.setup.text_start,
                               .text_end = st.setup.text_end,
                               .image = *st.shared.cache.relocated_image,
                               .relocations = args.program.relocs,
                               .discovery = st.discovery.record,
                               .views = st.discovery.views,
                               .reloc_targets = st.targets.reloc_targets,
                               .blob_candidates = st.blobs.blob_candidates,
                               .dsp_programs = st.targets.dsp_program_table,
                               .label_boundaries = st.blobs.label_boundaries,
                               .cpu = args.options.cpu,
                               .fpu = args.options.fpu,
                               .insn_start_memo = st.shared.cache.insn_start_memo.get(),
                               .table_start_memo = &st.blobs.table_start_memo,
                               .decisions = st.shared.decision_log ? &*st.shared.decision_log : nullptr};
}

// After the second text scan: the PC-relative data references it did not
// confirm go, what only the skip intervals, the label clean-up and the
// label update read is freed, the boundaries are rebuilt from the labels
// as the update left them, and the walk runs over the scan's flow breaks.
void run_second_unreachable_walk(PipelineState& st, const RunArgs& args) {
  st.blobs.pc_data_refs.erase_if([&](std::uint32_t a) { return !st.rescan.pc_relative_refs.contains(a); });
  st.rescan.pc_relative_refs = {};
  st.skips = {};
  st.blobs.label_boundaries = label_boundaries_of(st.blobs.blob_candidates, st.discovery.views.auto_labels);
  const RescanWalkInputs scan{.flow_breaks = st.rescan.flow_breaks,
                              .code_ref_srcs = st.blobs.code_ref_srcs,
                              .code_targets = st.blobs.code_targets};
  put_island_blobs(st.blobs, unreachable_walk_after_rescan(unreachable_walk_inputs(st, args), scan,
                                                           take_island_blobs(st.blobs)));
}

// --- The second text scan ---

void run_pass2_text_rescan(PipelineState& st) {
  const auto& views = st.discovery.views;
  const auto& record = st.discovery.record;
  std::vector<std::uint32_t> headers;
  headers.reserve(record.embedded_programs.size());
  for (const auto& entry : record.embedded_programs) headers.push_back(entry.first);
  std::sort(headers.begin(), headers.end());
  TextRescan found = rescan_text(TextRescanInputs{
      .text_start = st.setup.text_start,
      .text_end = st.setup.text_end,
      .image = *st.shared.cache.relocated_image,
      .skip_intervals = st.skips.skip_intervals,
      .label_boundaries = st.blobs.label_boundaries,
      .reloc_targets = &st.targets.reloc_targets,
      .program_headers = headers,
      .inline_data_ranges = views.offset_tables,
      .mid_insn_refs = &record.interior_refs,
      .flow_insn_starts = &views.flow_insn_starts,
      .relocations = st.inputs.program->relocs,
      .file = st.inputs.bytes,
      .cpu = st.options.cpu,
      .fpu = st.options.fpu,
      .quiet_steps = &record.quiet_steps});
  st.blobs.code_targets = std::move(found.code_targets);
  st.blobs.code_ref_srcs = std::move(found.code_ref_srcs);
  st.rescan.pc_relative_refs = std::move(found.pc_relative_refs);
  st.rescan.flow_breaks = std::move(found.flow_breaks);
  st.rescan.insn_interior_words = std::move(found.insn_interior_words);
}

// --- The symbol and label preparation ---

PreWalkInputs pre_walk_inputs(const PipelineState& st) {
  const DisOptions& o = st.options;
  const TosProgram& program = *st.inputs.program;
  return PreWalkInputs{.bytes = st.inputs.bytes,
                       .program = program,
                       .user_label_addresses = st.inputs.user_label_addresses,
                       .text_start = st.setup.text_start,
                       .text_end = st.setup.text_end,
                       .data_end = st.setup.data_end,
                       .kind = st.setup.kind,
                       .discovery = st.discovery.views,
                       .referrers = st.discovery.record.referrers,
                       .offset_table_bases = st.discovery.record.offset_table_bases,
                       .blobs = st.blobs,
                       .targets = st.targets,
                       .data_item_extents = st.settlement.data_item_extents,
                       .relocated_image = st.shared.cache.relocated_image.get(),
                       .settings = PreWalkSettings{.label_form = label_form_of(o, program.load_base),
                                                   .equate_keyword = equate_keyword(o.dialect, lower_case(o)),
                                                   .user_equates = o.equates,
                                                   .annotate_gfa = o.annotate_gfa,
                                                   .cpu = o.cpu,
                                                   .fpu = o.fpu}};
}

// The pre-walk record takes over code discovery's automatic labels and the
// targets stage's names here, the one place either changes hands: the
// labels with the stage's additions, the names without those it gave back
// to symbols.
void take_pre_walk_setup(PipelineState& st, PreWalkSetup made) {
  st.pre_walk = std::move(made.state);
  st.pre_walk.auto_labels = std::move(st.discovery.views.auto_labels);
  apply_label_edits(st.pre_walk.auto_labels, made.label_edits);
  st.pre_walk.named_labels = std::move(st.targets.named_labels);
  for (const std::uint32_t a : made.names_given_back) st.pre_walk.named_labels.erase(a);
  st.listing.symbol_equates = std::move(made.symbol_equates);
  st.listing.label_symbols = std::move(made.label_symbols);
  st.listing.labelling_symbols = std::move(made.labelling_symbols);
  st.listing.gfa_program = std::move(made.gfa_program);
  if (made.annotation_switches) {
    st.options.annotate_stdlib = made.annotation_switches->annotate_stdlib;
    st.options.annotate_gfa = made.annotation_switches->annotate_gfa;
  }
}

// --- Stage 17: listing prologue and text walk ---

// What the GFA-BASIC A6 dispatch pass reads of the stages before it.
GfaDispatchInputs gfa_dispatch_inputs(const PipelineState& st) {
  const auto& pre = st.pre_walk;
  const auto& image = st.shared.cache.relocated_image;
  GfaDispatchInputs in{.dispatch_mode = pre.gfa_dispatch_mode,
                       .image = {},
                       .image_loaded = image != nullptr,
                       .kind = st.inputs.program->kind,
                       .relocations = st.inputs.program->relocs,
                       .text_start = st.setup.text_start,
                       .text_end = st.setup.text_end,
                       .cpu = st.options.cpu,
                       .fpu = st.options.fpu,
                       .flow_insn_list = pre.flow_insn_list,
                       .a6_base = pre.gfa_a6_base,
                       .user_code_start = pre.gfa_user_code_start,
                       .auto_labels = &pre.auto_labels,
                       .label_symbols = st.listing.label_symbols,
                       .labelling_symbols = st.listing.labelling_symbols,
                       .blob_starts = &st.blobs.blob_starts,
                       .code_targets = &st.blobs.code_targets,
                       .item_extents = pre.pre_walk_item_extents,
                       .routine_hits = pre.gfa_routine_hits};
  if (image) in.image = *image;
  return in;
}

// The inline data behind the A6 calls becomes data items: blob starts with
// their ends.
void take_gfa_dispatch(PipelineState& st, GfaDispatchProduct&& made) {
  for (const GfaInlineData& data : made.inline_data) {
    st.blobs.blob_starts.insert(data.start);
    st.blobs.data_ranges.insert_or_assign(data.start, data.end);
  }
  auto& out = st.gfa_dispatch;
  out.gfa_dispatch_code_starts = std::move(made.code.code_starts);
  out.gfa_after_jmp_starts = std::move(made.code.after_jmp_starts);
  out.gfa_inline_data_spans = std::move(made.inline_data_spans);
  out.inline_data_labels = std::move(made.inline_data_labels);
}

// What the text walk reads of the stages before it.
TextWalkInputs text_walk_inputs(PipelineState& st, const RunArgs& args) {
  const auto& pre = st.pre_walk;
  const auto& cache = st.shared.cache;
  return TextWalkInputs{.bytes = args.bytes,
                        .program = args.program,
                        .cpu = args.options.cpu,
                        .fpu = args.options.fpu,
                        .options = st.options,
                        .text_start = st.setup.text_start,
                        .text_end = st.setup.text_end,
                        .track_addresses = st.setup.keep_line_notes,
                        .line_indent = st.listing.line_indent,
                        .decision_log = st.shared.decision_log ? &*st.shared.decision_log : nullptr,
                        .required_cpu = st.listing.required_cpu,
                        .fpu_used = st.listing.fpu_used,
                        .text_unread = st.listing.text_unread,
                        .label_symbols = st.listing.label_symbols,
                        .labelling_symbols = st.listing.labelling_symbols,
                        .label_targets = pre.auto_labels,
                        .label_names = pre.label_names,
                        .annotation = st.annotation,
                        .blobs = st.blobs,
                        .dsp_programs = st.targets.dsp_program_table,
                        .discovery = st.discovery.record,
                        .offset_tables = st.discovery.views.offset_tables,
                        .raw_pointer_sites = st.settlement.raw_pointer_sites,
                        .insn_memo = cache.insn_start_memo.get(),
                        .last_run_over_image = st.inputs.label_names != nullptr && st.inputs.label_names->has_value()};
}

// The walked TEXT becomes the listing; what the walk learned goes to the
// records of the region table, the function hand-off and the label strip.
void take_walked_text(PipelineState& st, const TosProgram& program, WalkedText&& made) {
  ListingState& l = st.listing;
  l.writer = std::move(made.text);
  l.used_names = std::move(made.used_names);
  l.defined_names = std::move(made.defined_names);
  st.region_table.text_items = std::move(made.text_items);
  if (made.error) {
    // The loader never hands over an image shorter than its text; should it
    // happen, the run fails with the walk's message instead of listing less.
    st.output.contract_message = std::move(made.error);
    return;
  }
  // The walk has printed every comment but the DATA segment's. A program of
  // system calls has one every two bytes, 8 bytes each: they need not stay
  // beside the finished text while function discovery runs.
  st.annotation.comments = data_segment_comments(st.annotation.comments, program);
  st.region_table.data_spans = std::move(made.data_spans);
  st.region_table.undecodable_spans = std::move(made.undecodable_spans);
  st.functions.walk_labels = std::move(made.walk_labels);
  l.required_cpu = made.required_cpu;
  l.fpu_used = made.fpu_used;
}

void run_walk_text(PipelineState& st, const RunArgs& args) {
  const DisOptions& o = st.options;
  const auto& pre = st.pre_walk;
  std::optional<std::uint32_t> raw_origin;
  if (st.setup.kind == InputKind::Raw) raw_origin = st.setup.text_start;
  ListingPrologue prologue = write_prologue(PrologueInputs{.dialect = o.dialect,
                                                           .lower = o.letter_case == LetterCase::Lower,
                                                           .indent = o.indent,
                                                           .raw_origin = raw_origin,
                                                           .label_symbols = st.listing.label_symbols,
                                                           .text_symbols_off_flow = pre.text_symbols_off_flow,
                                                           .text_symbols_on_flow = pre.text_symbols_on_flow,
                                                           .usable_symbol_names = &pre.usable_symbol_names});
  st.listing.line_indent = std::move(prologue.line_indent);
  st.listing.section_prologue = std::move(prologue.section_prologue);
  take_gfa_dispatch(st, run_gfa_dispatch_pass(gfa_dispatch_inputs(st)));
  if (!st.gfa_dispatch.inline_data_labels.empty()) {
    RunLabelState labels(st);
    add_automatic_labels(st.pre_walk.auto_labels, labels.state(), st.gfa_dispatch.inline_data_labels);
  }
  run_annotation_phase(st);
  release_before_text_walk(st);
  {
    RunLabelState labels(st);
    fix_label_targets(st.pre_walk.auto_labels, labels.state());
  }
  // No pass names a label after this one: the bits go before the walk's
  // buffers are made.
  st.pre_walk.interned_label_addresses = AddressSet{};
  take_walked_text(st, args.program, hand_off_text_walk(text_walk_inputs(st, args), st.pre_walk.symbol_labels));
  // An exported name is used as much as an operand is: it must be defined.
  for (const auto& name : prologue.exported_names) st.listing.used_names.note(name);
}

// --- The region table, the header and the functions ---

// The region table from the spans the walk left, which it gives back.
void build_run_region_table(PipelineState& st) {
  const TosProgram& program = *st.inputs.program;
  RegionTableInputs in;
  // The TEXT bytes follow the 28-byte header of the program file.
  constexpr std::size_t kHeader = 28;
  if (st.inputs.bytes.size() > kHeader) {
    in.text = st.inputs.bytes.subspan(kHeader, std::min<std::size_t>(st.inputs.bytes.size() - kHeader,
                                                                     program.text_size));
  }
  in.text_start = program.text_start;
  in.text_end = program.text_end;
  in.data_start = program.data_start;
  in.data_end = program.data_end;
  in.data_size = program.data_size;
  in.bss_start = program.bss_start;
  in.bss_end = program.bss_end;
  in.bss_size = program.bss_size;
  in.user_regions = st.options.regions;
  for (const auto& [start, end] : st.discovery.views.offset_tables) {
    if (start < end) st.region_table.switch_table_starts.insert(start);
  }
  in.switch_table_starts = &st.region_table.switch_table_starts;
  in.embedded_programs = &st.discovery.record.embedded_programs;
  in.walked_runs = &st.blobs.walked_runs;
  in.code_like_islands = &st.blobs.code_like_islands;
  std::vector<std::uint32_t> named = st.targets.named_addrs;
  for (const ProgramSymbol& s : program.symbols) {
    if (!s.name.empty()) named.push_back(s.value);
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  in.named_addresses = named;
  if (st.options.record_decisions && st.shared.decision_log) in.decisions = &*st.shared.decision_log;
  auto& spans = st.region_table;
  st.listing.regions = build_region_table(in, std::move(spans.data_spans), spans.undecodable_spans);
  spans.data_spans = {};
  spans.undecodable_spans = {};
}

// What the header shows of the run: the options' dialect, case, spacing and
// names, the program's sizes and origin, and what the recognisers found.
HeaderInputs header_inputs(const PipelineState& st, std::span<const EmbeddedDspFinding> dsp_findings) {
  const TosProgram& program = *st.inputs.program;
  const DisOptions& o = st.options;
  HeaderInputs in;
  in.dialect = o.dialect;
  in.lower = o.letter_case == LetterCase::Lower;
  in.disasm_dsp = o.disasm_dsp;
  in.spacing = o.spacing;
  in.track_addresses = st.listing.writer.track_addresses;
  if (o.input_name) in.display_name = *o.input_name;
  in.kind = program.kind;
  in.text_size = program.text_size;
  in.data_size = program.data_size;
  in.bss_size = program.bss_size;
  in.origin = program.text_start;
  in.prgflags = program.prgflags;
  if (program.symtab_discard) in.symtab_note = SymtabNote{*program.symtab_discard, program.sym_size};
  in.indent = st.listing.line_indent;
  if (o.dsp_word_macro) in.dsp_word_macro = *o.dsp_word_macro;
  in.library_vote = st.annotation.library_vote;
  // The STOS note the recognisers offered; the compiled-program recogniser
  // runs again only when that note is the one the header shows.
  in.stos_image = st.targets.stos_image;
  const std::span<const std::uint8_t> bytes = st.inputs.bytes;
  in.detect_stos_compiled = [bytes] { return detect_stos_compiled_program(bytes); };
  in.gfa_program = st.listing.gfa_program;
  in.dsp_findings = dsp_findings;
  return in;
}

// What the function hand-off reads of the walk and the stages before it.
FunctionHandoffInputs function_handoff_inputs(const PipelineState& st) {
  const auto& pre = st.pre_walk;
  const auto& gfa = st.listing.gfa_program;
  return FunctionHandoffInputs{.image = AnnotationImage{.text_start = st.setup.text_start,
                                                        .text_end = st.setup.text_end,
                                                        .bytes = pre.relocated_text_data,
                                                        .cpu = st.options.cpu,
                                                        .fpu = st.options.fpu},
                               .instruction_starts = pre.flow_insn_list,
                               .program = *st.inputs.program,
                               .walk_labels = st.functions.walk_labels,
                               .named_labels = pre.named_labels,
                               .code_refs = st.discovery.record.edges,
                               .gfa_program = gfa ? &*gfa : nullptr,
                               .annotations = st.output.annotations};
}

void take_function_handoff(PipelineState& st, FunctionHandoffProduct&& made) {
  PipelineOutput& out = st.output;
  // A message already set (a walk that could not run) stays the run's error.
  if (made.contract_message && !out.contract_message) out.contract_message = std::move(made.contract_message);
  st.functions.c_view = std::move(made.c_view);
  out.function_summaries = std::move(made.function_summaries);
  out.functions = std::move(made.functions);
}

// What follows the walk's profile line inside walk_text: the region table
// from the walk's data spans, the header, the prologue and TEXT, the
// functions, then the kept label names.
void run_region_table_header_and_functions(PipelineState& st) {
  build_run_region_table(st);
  {
    const std::vector<EmbeddedDspFinding> dsp_findings = header_dsp_findings(st.targets.dsp_program_table);
    HeaderInputs header = header_inputs(st, dsp_findings);
    header.equated_names = &st.listing.equated_names;
    st.listing.writer = write_head(header, st.listing.section_prologue, std::move(st.listing.writer));
  }
  take_function_handoff(st, run_function_discovery_handoff(function_handoff_inputs(st),
                                                           function_handoff_settings(st.options, st.inputs.switches)));
  st.listing.kept_label_names = collect_kept_label_names(st.options.labels, st.inputs.program->symbols);
}

// --- Label stripping and the equate block ---

// Routines were named after the labels of the walk; one whose label the
// strip removed is named by its address again, so that no view names a
// label the listing does not have.
void unname_stripped_routines(PipelineState& st, const std::vector<std::string>& stripped) {
  std::unordered_set<std::string> removed;
  for (const std::string& name : stripped) removed.insert(vq::ascii_lowercase(name));
  const auto gone = [&](const std::string& name) { return removed.contains(vq::ascii_lowercase(name)); };
  // The names a routine has without a label: "entry" for the program's
  // entry, the address name for the others.
  std::unordered_map<std::uint32_t, std::string> renamed;
  for (FunctionDetail& d : st.output.function_summaries) {
    if (gone(d.name)) {
      const bool entry = std::ranges::find(d.evidence, FunctionReason::ProgramEntry) != d.evidence.end();
      d.name = entry ? std::string("entry") : fmt::format("sub_{:06X}", d.address);
      renamed.emplace(d.address, d.name);
    }
    std::erase_if(d.aliases, gone);
    for (CallSite& call : d.calls) {
      if (call.symbol && gone(*call.symbol)) call.symbol.reset();
    }
  }
  for (FunctionRecord& f : st.output.functions) {
    if (!gone(f.name)) continue;
    const auto it = renamed.find(f.address);
    f.name = it != renamed.end() ? it->second : fmt::format("sub_{:06X}", f.address);
  }
}

void run_strip_unreferenced_auto_labels(PipelineState& st) {
  std::optional<std::string_view> prefix;
  if (st.options.label_prefix) prefix = *st.options.label_prefix;
  auto& l = st.listing;
  std::vector<std::string> stripped;
  l.writer = strip_unreferenced_auto_labels(std::move(l.writer), l.kept_label_names, prefix, l.used_names,
                                            &stripped);
  for (const auto& name : stripped) l.defined_names.erase(name);
  if (!stripped.empty()) unname_stripped_routines(st, stripped);
}

void run_equate_block(PipelineState& st) {
  const bool with_references = !st.options.unused_equates;
  // A loader moves every section of a program: a name for a place inside
  // one is spelt from a label, or the rebuilt program loses the relocation.
  const SetupState& s = st.setup;
  const ProgramPlaces places{.text_end = s.text_end - s.text_start,
                             .data_end = s.data_end - s.text_start,
                             .bss_end = s.bss_end - s.text_start};
  EquateBlock block = equate_block_from(st.listing, st.options, s.text_start,
                                        written_listing_names(st.listing, with_references), places,
                                        st.functions.walk_labels);
  st.listing.equate_text = std::move(block.text);
  for (auto& w : block.warnings) st.output.warnings.push_back(std::move(w));
  for (const auto& name : block.names) st.listing.equated_names.note(name);
  // Nothing after the block asks which names the listing uses.
  st.listing.used_names.clear();
  auto gfa = gfa_description_texts(st.listing.gfa_program);
  st.output.gfa_abi = std::move(gfa.abi);
  st.output.gfa_library = std::move(gfa.library);
}

// The raw image's equates, and the GFA-BASIC descriptions (present only
// with a finding) for the output.
void run_raw_image_equates(PipelineState& st) {
  const DisOptions& o = st.options;
  RawEquateInputs in{.symbol_equates = st.listing.symbol_equates,
                     .user_equate_names = &st.pre_walk.user_equate_names,
                     .keyword = st.pre_walk.equate_keyword,
                     .label_base = st.inputs.program->load_base,
                     .label_prefix = std::nullopt,
                     .label_start = o.label_start,
                     .walk_labels = st.functions.walk_labels};
  if (o.label_prefix) in.label_prefix = *o.label_prefix;
  st.listing.equate_text =
      raw_image_equates(st.listing.defined_names, st.listing.used_names, in, &st.listing.equated_names);
  // Nothing after the equates asks which names the listing uses.
  st.listing.used_names.clear();
  auto gfa = gfa_description_texts(st.listing.gfa_program);
  st.output.gfa_abi = std::move(gfa.abi);
  st.output.gfa_library = std::move(gfa.library);
}

void fill_output(PipelineState& st) {
  auto& out = st.output;
  out.decision_log = std::move(st.shared.decision_log);
  out.regions = std::move(st.listing.regions);
  out.text_items = std::move(st.region_table.text_items);
  out.run_cache = std::move(st.shared.cache);
}

// Only the stages before the walks read the regions without islands, and
// only the unreachable-region walks the table-start answers (three bytes
// for each byte of the TEXT): the data-run walks that come next hold the
// most memory of the run.
void release_before_region_walks(PipelineState& st) {
  st.blobs.base_blob_regions = {};
  // No stage reads the sweep's list of the instructions it stepped over
  // (a word for each, two bytes an input byte on noise).
  st.discovery.record.swept_instructions = {};
  st.blobs.table_start_memo = {};
  // The walks run on worker threads, each allocating from a heap arena of
  // its own, which does not reuse what the main thread freed: the walks of
  // the unreachable regions leave tens of megabytes free on a large image
  // (36 MiB for 4 MiB of random bytes), handed back here rather than kept
  // beside what the workers take.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  st.blobs.walked_runs.clear();
}

// What the region walks read, as the previous run's record holds it.
RegionWalkCacheInputs region_walk_inputs(const PipelineState& st) {
  return RegionWalkCacheInputs{st.shared.cache.relocated_image, st.blobs.blob_regions,
                               st.region_walk.blob_starts_snapshot, st.blobs.label_boundaries,
                               st.blobs.code_ref_srcs};
}

// What the two fresh region walks read of the state and the options.
FreshWalkInputs fresh_walk_inputs(const PipelineState& st, const DisOptions& options) {
  const RegionWalkState& rw = st.region_walk;
  return FreshWalkInputs{.image = st.shared.cache.relocated_image,
                         .text_start = st.setup.text_start,
                         .text_end = st.setup.text_end,
                         .insn_memo = st.shared.cache.insn_start_memo.get(),
                         .label_boundaries = st.blobs.label_boundaries,
                         .blob_starts_snapshot = rw.blob_starts_snapshot,
                         .blob_start_list = rw.blob_start_list,
                         .lowest_ref_source = rw.lowest_ref_source,
                         .call_targets = rw.call_targets,
                         .code_stops = rw.code_stops,
                         .string_start_labels = rw.string_start_labels,
                         .pc_data_refs = st.blobs.pc_data_refs,
                         .blob_candidates = st.blobs.blob_candidates,
                         .code_targets = st.blobs.code_targets,
                         .settings = region_walk_settings(options)};
}

// --- The region settlement ---

SettlementInputs settlement_inputs(const PipelineState& st, const RunArgs& args) {
  return settlement_inputs_of(st, args.bytes, args.program, args.options);
}

// The settlement takes the runs and the labels as the walks left them and
// hands them back settled; the automatic labels and the interior
// references are its own while it runs.
void settle_regions(PipelineState& st, const RunArgs& args, const NamingServices& naming) {
  BlobState& b = st.blobs;
  auto& views = st.discovery.views;
  SettledRuns runs{.walked_runs = std::move(b.walked_runs),
                   .blob_regions = std::move(b.blob_regions),
                   .blob_starts = std::move(b.blob_starts)};
  SettlementLabels labels{.auto_labels = std::move(views.auto_labels),
                          .interior_refs = std::move(st.discovery.record.interior_refs),
                          .label_boundaries = std::move(b.label_boundaries)};
  RegionSettlement settled = run_region_settlement(settlement_inputs(st, args), std::move(runs),
                                                   std::move(labels), naming);
  b.walked_runs = std::move(settled.runs.walked_runs);
  b.blob_regions = std::move(settled.runs.blob_regions);
  b.blob_starts = std::move(settled.runs.blob_starts);
  b.data_ranges = std::move(settled.data_ranges);
  b.region_boundaries = std::move(settled.region_boundaries);
  b.label_boundaries = std::move(settled.labels.label_boundaries);
  views.auto_labels = std::move(settled.labels.auto_labels);
  st.discovery.record.interior_refs = std::move(settled.labels.interior_refs);
  for (const std::uint32_t a : settled.dropped_code_ref_targets) views.code_ref_targets.erase(a);
  st.settlement.data_item_extents = std::move(settled.data_item_extents);
  st.settlement.real_code_ref_srcs = std::move(settled.real_code_ref_srcs);
  st.settlement.raw_pointer_sites = std::move(settled.raw_pointer_sites);
}

// The DATA and BSS segments after the walked TEXT; the processor mark
// rises to what the embedded programs' instructions need.
void run_data_and_bss(PipelineState& st, const RunArgs& args) {
  const DataSegmentResult data = emit_data_and_bss(
      DataAndBssInputs{.program = args.program,
                       .options = args.options,
                       .file = args.bytes,
                       .indent = st.listing.line_indent,
                       .label_symbols = st.listing.label_symbols,
                       .labelling_symbols = st.listing.labelling_symbols,
                       .named_labels = st.pre_walk.named_labels,
                       .label_targets = st.targets.label_targets,
                       .label_names = st.pre_walk.label_names,
                       .auto_labels = st.pre_walk.auto_labels,
                       .dsp_programs = st.targets.dsp_program_table,
                       .comments = st.annotation.comments,
                       .vdi_blocks = st.annotation.vdi_param_blocks,
                       .aes_blocks = st.annotation.aes_param_blocks,
                       .aes_control_blocks = st.annotation.aes_control_blocks},
      DataAndBssSinks{.writer = st.listing.writer,
                      .used_names = st.listing.used_names,
                      .defined_names = st.listing.defined_names,
                      .symbol_labels = st.pre_walk.symbol_labels},
      default_data_writers(args.options.dialect));
  st.listing.required_cpu = std::max(st.listing.required_cpu, data.required_cpu);
  st.listing.fpu_used = st.listing.fpu_used || data.fpu_used;
}

void run_stage(PipelineStage stage, const RunArgs& args, PipelineState& st, const PipelineServices& services,
               bool profiling = false) {
  using S = PipelineStage;
  switch (stage) {
    case S::SetupAndCodeDiscovery: {
      const RunInputs& in = st.inputs;
      SetupSettings settings = setup_settings(args.options);
      settings.c_view = c_annotation_in_force(args.options, in.switches);
      // One relocated TEXT for the run: discovery reads it too, so that the
      // facts its sweeps keep are of the bytes every later reader reads.
      ensure_relocated_image(st);
      SetupProduct made = run_setup(SetupInputs{.bytes = args.bytes,
                                                .program = args.program,
                                                .loaded_text = *st.shared.cache.relocated_image,
                                                .extra_seeds = in.extra_seeds,
                                                .user_label_addresses = in.user_label_addresses,
                                                .inserted_lines = !in.extra_lines.empty(),
                                                .settings = settings},
                                    services);
      st.setup = std::move(made.setup);
      st.discovery = std::move(made.discovery);
      st.blobs.pc_data_refs = std::move(made.pc_data_refs);
      break;
    }
    case S::PointerTargetsNamesAndBlobs:
      st.targets = pointer_targets_and_names(PointerTargetInputs{.bytes = st.inputs.bytes,
                                                                 .program = *st.inputs.program,
                                                                 .discovery = st.discovery.views,
                                                                 .settings = target_settings(st.options),
                                                                 .loaded_text = image_or_none(st.shared.cache.relocated_image)},
                                             services.naming);
      run_named_data_blobs_filter(st);
      break;
    case S::UnreachableRegionWalk:
      put_island_blobs(st.blobs, unreachable_walk_after_discovery(unreachable_walk_inputs(st, args),
                                                                  take_island_blobs(st.blobs)));
      break;
    case S::BlobCoherency:
      run_coherency_pass(st);
      break;
    case S::UiStringSymbols:
      settle_ui_string_symbols(blob_symbol_inputs(st), blob_sets_of(st));
      break;
    case S::BlobInteriorSymbols:
      run_blob_interior_syms(st);
      break;
    case S::SkipIntervals:
      run_skip_intervals(st);
      break;
    case S::SecondTextScan:
      run_pass2_text_rescan(st);
      break;
    case S::FakeLabelRemoval: {
      AutomaticLabelEdits edits{.added = {}, .removed = fake_labels_of(st)};
      // A fake label was no code reference either.
      for (const std::uint32_t a : edits.removed) st.discovery.views.code_ref_targets.erase(a);
      apply_automatic_label_edits(st, edits);
      break;
    }
    case S::LabelUpdateAndFlowBreakWalk:
      apply_automatic_label_edits(
          st, auto_label_update(label_update_inputs(st, args.options), st.discovery.views.auto_labels));
      run_second_unreachable_walk(st, args);
      break;
    case S::StringStartLabels: {
      const CodeImage image{st.setup.text_start, *st.shared.cache.relocated_image};
      st.region_walk.string_start_labels =
          string_start_stage(StringStartInputs{.label_boundaries = st.blobs.label_boundaries,
                                               .image = image,
                                               .text_end = st.setup.text_end,
                                               .insn_memo = st.shared.cache.insn_start_memo.get()});
      break;
    }
    case S::RegionWalkPreparation: {
      RegionWalkPreparation made = prepare_region_walks(
          RegionWalkPreparationInputs{.blob_starts = st.blobs.blob_starts,
                                      .code_ref_srcs = st.blobs.code_ref_srcs,
                                      .call_sites = st.discovery.record.call_sites,
                                      .text_start = st.setup.text_start,
                                      .text_end = st.setup.text_end});
      RegionWalkState& rw = st.region_walk;
      rw.blob_starts_snapshot = std::move(made.blob_starts_snapshot);
      rw.blob_start_list = std::move(made.blob_start_list);
      rw.lowest_ref_source = std::move(made.lowest_ref_source);
      rw.call_targets = std::move(made.call_targets);
      release_before_region_walks(st);
      break;
    }
    case S::CachedRegionWalks: {
      // The record never changes once made, so this run hands on the very
      // one it took: the next run sees the same values as from a copy.
      CachedRegionWalks taken = cached_region_walks(*st.shared.cache.region_walk_cache);
      st.blobs.blob_regions = std::move(taken.blob_regions);
      st.blobs.walked_runs = std::move(taken.walked_runs);
      set_region_walk_cache_used(*st.inputs.switches, true);
      break;
    }
    case S::DataRunWalk: {
      if (args.program.kind == InputKind::Raw && st.shared.cache.relocated_image) {
        st.region_walk.code_stops = pointer_table_handlers(
            CodeImage{st.setup.text_start, *st.shared.cache.relocated_image}, st.setup.text_end,
            st.blobs.blob_regions);
      }
      DataRunWalk made = data_run_walk(fresh_walk_inputs(st, args.options), st.blobs.blob_regions,
                                       st.discovery.record.embedded_programs);
      RegionWalkState& rw = st.region_walk;
      rw.walked = true;
      rw.span_memo = std::move(made.span_memo);
      rw.regions_before = std::move(made.regions_before);
      st.blobs.walked_runs = std::move(made.walked_runs);
      break;
    }
    case S::StringClusterWalk: {
      // Follows the closing line of the walk before, so that it reads as
      // part of that walk's report.
      if (profiling) services.profile_sink(region_walk_inputs_line(region_walk_inputs(st)));
      RegionWalkState& rw = st.region_walk;
      StringClusterWalk made = string_cluster_walk(fresh_walk_inputs(st, args.options), rw.span_memo.get(),
                                                   std::move(st.blobs.blob_regions),
                                                   std::move(st.blobs.walked_runs));
      st.blobs.blob_regions = std::move(made.blob_regions);
      st.blobs.walked_runs = std::move(made.walked_runs);
      rw.walked_image = st.shared.cache.relocated_image;
      // The two walks were the memo's only readers; it is among the biggest
      // things a run holds, and the settlement after them needs the room.
      rw.span_memo.reset();
      // The memo grew on the data-run workers, each in a heap arena of its
      // own that keeps its free pages: handed back, they are not counted
      // again on top of what the main thread allocates next.
#if defined(__GLIBC__)
      malloc_trim(0);
#endif
      break;
    }
    case S::RegionSettlement: {
      // The record of walks that ran in this run, for the next run over the
      // image: the runs as the walks left them, before the settlement
      // merges them.
      RegionWalkState& rw = st.region_walk;
      if (rw.walked) {
        RegionWalkCacheInputs in = region_walk_inputs(st);
        in.image = rw.walked_image;
        st.shared.cache.region_walk_cache = std::make_shared<const RegionWalkCache>(make_region_walk_cache(
            in, std::move(rw.regions_before), st.blobs.blob_regions, st.blobs.walked_runs));
      }
      settle_regions(st, args, services.naming);
      release_after_settlement(st);
      break;
    }
    case S::SymbolAndLabelPreparation:
      take_pre_walk_setup(st, pre_walk_setup(pre_walk_inputs(st)));
      break;
    case S::PrologueAnnotationsAndTextWalk:
      run_walk_text(st, args);
      break;
    case S::RegionTableHeaderAndFunctions:
      run_region_table_header_and_functions(st);
      break;
    case S::DataAndBssSegments:
      run_data_and_bss(st, args);
      break;
    case S::LabelStrip:
      run_strip_unreferenced_auto_labels(st);
      break;
    case S::EquateBlock:
      run_equate_block(st);
      break;
    case S::RawImageEquates:
      run_raw_image_equates(st);
      break;
    case S::Finishing: {
      auto& l = st.listing;
      const DisOptions& o = st.options;
      ListingDefinitions& defined = st.output.definitions;
      defined.labels = std::exchange(l.defined_names, {});
      defined.equates = std::exchange(l.equated_names, {});
      FinishedListing done = finish_listing(FinishingInputs{.listing = std::move(l.writer),
                                                            .line_indent = l.line_indent,
                                                            .required_cpu = l.required_cpu,
                                                            .fpu_used = l.fpu_used,
                                                            .processor = o,
                                                            .equate_text = l.equate_text,
                                                            .c_view = std::move(st.functions.c_view),
                                                            .comments = o.comments,
                                                            .text_start = st.setup.text_start,
                                                            .extra_lines = st.inputs.extra_lines,
                                                            .defined = &defined,
                                                            .annotate_offsets = o.annotate_offsets,
                                                            .offset_width = st.setup.offset_width,
                                                            .offset_bias = st.setup.offset_bias});
      l.writer = ListingWriter{};
      st.output.listing = std::move(done.text);
      st.output.cycle_model = done.cycle_model;
      st.output.c_view_annotations = std::move(done.c_view_annotations);
      st.output.listed_addresses = std::move(done.listed_addresses);
      st.output.offset_annotation = std::move(done.offset_annotation);
      break;
    }
    case S::OutputRecord:
      fill_output(st);
      break;
  }
}

}  // namespace

SettlementInputs settlement_inputs_of(const PipelineState& st, std::span<const std::uint8_t> bytes,
                                      const TosProgram& program, const DisOptions& options) {
  const auto& views = st.discovery.views;
  const auto& record = st.discovery.record;
  return SettlementInputs{.file = bytes,
                          .text = stored_text(bytes, program.text_size),
                          .kind = program.kind,
                          .relocations = program.relocs,
                          .text_start = st.setup.text_start,
                          .text_end = st.setup.text_end,
                          .cpu = options.cpu,
                          .fpu = options.fpu,
                          .user_regions = options.regions,
                          .user_label_addresses = st.inputs.user_label_addresses,
                          .stos_compiled = st.targets.stos_compiled,
                          .reloc_targets = st.targets.reloc_targets,
                          .image = st.shared.cache.relocated_image.get(),
                          .insn_memo = st.shared.cache.insn_start_memo.get(),
                          .flow_insn_starts = views.flow_insn_starts,
                          .walk_starts = views.walk_starts,
                          .code_ref_targets = views.code_ref_targets,
                          .walked_pointer_targets = views.walked_pointer_targets,
                          .code_refs = views.code_refs,
                          .offset_tables = views.offset_tables,
                          .walked_tables = views.walked_tables,
                          .referrers = record.referrers,
                          .quiet_steps = record.quiet_steps,
                          .reached = record.reached,
                          .blob_candidates = st.blobs.blob_candidates,
                          .code_targets = st.blobs.code_targets,
                          .code_ref_srcs = st.blobs.code_ref_srcs};
}

void run_pipeline_stage(PipelineStage stage, PipelineState& st, const PipelineServices& services) {
  run_stage(stage, RunArgs{st.inputs.bytes, *st.inputs.program, st.options}, st, services);
}

ListingNames written_listing_names(const ListingState& listing, bool with_references) {
  ListingNames names;
  listing.defined_names.for_each([&](std::string_view name) { names.defined.emplace(name); });
  if (with_references) names.referenced.emplace();
  listing.used_names.for_each([&](std::string_view name) {
    if (with_references) names.referenced->emplace(name);
    if (!names.defined.contains(name)) names.undefined.emplace_back(name, ReferenceCount{});
  });
  std::ranges::sort(names.undefined, {}, &std::pair<std::string, ReferenceCount>::first);
  return names;
}

EquateBlock equate_block_from(const ListingState& l, const DisOptions& o, std::uint32_t text_start,
                              const ListingNames& names, std::optional<ProgramPlaces> places,
                              std::span<const std::pair<std::uint32_t, std::string>> walk_labels) {
  std::vector<std::string_view> user_equates;
  for (const auto& e : o.equates) user_equates.push_back(e.name);
  EquateInputs in;
  // The GFA-BASIC slot names, as the operands write them.
  std::vector<GfaProgramLabel> gfa_equates;
  if (l.gfa_labels) {
    gfa_equates = l.gfa_labels->labels;
    for (GfaProgramLabel& e : gfa_equates) e.label = ascii_lowered(std::move(e.label), lower_case(o));
  }
  in.gfa_equates = gfa_equates;
  in.symbol_equates = l.symbol_equates;
  in.user_equate_names = user_equates;
  in.labelling_symbols = l.labelling_symbols;
  in.label_symbols = l.label_symbols;
  in.text_start = text_start;
  in.keyword = equate_keyword(o.dialect, lower_case(o));
  in.unused_equates = o.unused_equates;
  if (o.label_prefix) in.label_prefix = *o.label_prefix;
  in.label_start = o.label_start;
  in.lower_case = lower_case(o);
  in.places = places;
  in.walk_labels = walk_labels;
  return build_equate_block(names, in);
}

std::string_view stage_id(PipelineStage stage) { return kStageNames[static_cast<std::size_t>(stage)].id; }

std::string_view stage_name(PipelineStage stage) {
  const StageName& names = kStageNames[static_cast<std::size_t>(stage)];
  return names.profile.empty() ? names.id : names.profile;
}

bool closes_profile_line(PipelineStage stage) {
  return !kStageNames[static_cast<std::size_t>(stage)].profile.empty();
}

std::vector<PipelineStage> stage_sequence(RegionWalkRoad road, InputKind kind) {
  using S = PipelineStage;
  std::vector<S> seq;
  for (auto s = S::SetupAndCodeDiscovery; s <= S::RegionWalkPreparation;
       s = static_cast<S>(static_cast<int>(s) + 1)) {
    seq.push_back(s);
  }
  if (road == RegionWalkRoad::Cached) {
    seq.push_back(S::CachedRegionWalks);
  } else {
    seq.push_back(S::DataRunWalk);
    seq.push_back(S::StringClusterWalk);
  }
  seq.insert(seq.end(), {S::RegionSettlement, S::SymbolAndLabelPreparation,
                         S::PrologueAnnotationsAndTextWalk, S::RegionTableHeaderAndFunctions});
  // A raw image has no DATA or BSS: its own short branch writes its
  // equates. Its labels are stripped like a program's, since a ROM's code
  // decoded over text leaves labels that nothing in the listing uses.
  if (kind != InputKind::Raw) {
    seq.insert(seq.end(), {S::DataAndBssSegments, S::LabelStrip, S::EquateBlock});
  } else {
    seq.insert(seq.end(), {S::LabelStrip, S::RawImageEquates});
  }
  seq.insert(seq.end(), {S::Finishing, S::OutputRecord});
  return seq;
}

PipelineServices default_pipeline_services() {
  PipelineServices services;
  services.discover_code = [](std::span<const std::uint8_t> bytes, const TosProgram& program,
                              bool collect_sites, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                              bool probe_embedded, std::span<const std::uint32_t> seeds,
                              std::span<const std::uint8_t> loaded_text) {
    return discover_code(bytes, program, collect_sites, cpu, fpu, probe_embedded, seeds, loaded_text);
  };
  services.clock = [] { return std::chrono::steady_clock::now(); };
  return services;
}

PipelineOutput build_listing(std::span<const std::uint8_t> bytes, const TosProgram& program,
                             const DisOptions& options,
                             const std::optional<std::unordered_set<std::string>>& label_names,
                             std::span<const std::uint32_t> extra_seeds,
                             std::span<const std::uint32_t> user_label_addresses,
                             std::span<const ListingInsertion> extra_lines, RunCache cache,
                             RunSwitches& switches, const PipelineServices& services) {
  // The profiling switch is read once, at the start of the run.
  const bool profiling =
      services.profile_sink && services.has_var && services.has_var(kProfileVariable);
  StageProfiler profiler(profiling, services.clock, services.profile_sink);
  PipelineState st;
  st.inputs = RunInputs{bytes, &program, &label_names, extra_seeds,
                        user_label_addresses, extra_lines, &switches};
  st.options = options;
  st.shared.cache = std::move(cache);

  const RunArgs args{bytes, program, options};
  auto run_through = [&](std::span<const PipelineStage> stages) {
    for (const auto stage : stages) {
      run_stage(stage, args, st, services, profiling);
      if (closes_profile_line(stage)) profiler.close_stage(stage_name(stage));
    }
  };
  // The road is chosen once the region walks are prepared, when what the
  // walks would read is known; the steps up to there are common to both.
  const auto fresh = stage_sequence(RegionWalkRoad::Fresh, program.kind);
  const auto common_end = static_cast<std::size_t>(
      std::ranges::find(fresh, PipelineStage::RegionWalkPreparation) - fresh.begin() + 1);
  run_through(std::span(fresh).first(common_end));
  const auto& record = st.shared.cache.region_walk_cache;
  const bool cached = record && st.shared.cache.relocated_image &&
                      region_walk_cache_matches(*record, region_walk_inputs(st));
  const auto road = cached ? RegionWalkRoad::Cached : RegionWalkRoad::Fresh;
  const auto sequence = stage_sequence(road, program.kind);
  run_through(std::span(sequence).subspan(common_end));
  return std::move(st.output);
}

namespace {

// The count without the walk, from code discovery alone, where nothing
// the stages between make can reach it. Discovery reads the relocated
// image, the instruction starts, the program, the code references and the
// GFA-BASIC finding; of these only the finding is made later, before the
// walk, and the chosen run-time switches the C library annotation off.
// None when either could matter: the driver suppressed the library
// annotation (so the switch decides), or the TEXT holds what a GFA-BASIC
// run-time scan looks for.
std::optional<std::size_t> routine_count_after_discovery(PipelineState& st) {
  const TosProgram& program = *st.inputs.program;
  if (st.inputs.switches != nullptr && stdlib_suppressed(*st.inputs.switches)) return std::nullopt;
  auto& cache = st.shared.cache;
  ensure_relocated_image(st);
  if (st.options.annotate_gfa) {
    std::span<const std::uint8_t> text = *cache.relocated_image;
    if (st.setup.text_end >= st.setup.text_start) {
      text = text.first(std::min<std::size_t>(text.size(), st.setup.text_end - st.setup.text_start));
    }
    if (gfa_runtime_evidence_possible(text, text)) return std::nullopt;
  }
  std::vector<std::uint8_t> store;
  const std::vector<std::uint32_t> starts = sorted_members(st.discovery.views.flow_insn_starts);
  const std::unordered_map<std::uint32_t, std::string> no_names;
  const FunctionHandoffInputs in{.image = AnnotationImage{.text_start = st.setup.text_start,
                                                          .text_end = st.setup.text_end,
                                                          .bytes = relocated_text_data_view(st.inputs.bytes,
                                                                                            program, store),
                                                          .cpu = st.options.cpu,
                                                          .fpu = st.options.fpu},
                                 .instruction_starts = starts,
                                 .program = program,
                                 .walk_labels = {},
                                 .named_labels = no_names,
                                 .code_refs = st.discovery.record.edges,
                                 .gfa_program = nullptr,
                                 .annotations = {}};
  return discovered_routine_count(in, function_handoff_settings(st.options, st.inputs.switches));
}

}  // namespace

ListingRoutineCount count_listing_routines(std::span<const std::uint8_t> bytes, const TosProgram& program,
                                           const DisOptions& options,
                                           std::span<const std::uint32_t> user_label_addresses,
                                           RunSwitches& switches, const PipelineServices& services) {
  const std::optional<std::unordered_set<std::string>> first_run;
  PipelineState st;
  st.inputs = RunInputs{bytes, &program, &first_run, {}, user_label_addresses, {}, &switches};
  st.options = options;
  const RunArgs args{bytes, program, options};
  // What the text walk adds to the count: its labels seed discovery only
  // where a routine of the library signature table starts, and its
  // instructions (with the DATA segment's embedded code) move the
  // processor line only under the automatic target, which keeps ColdFire
  // when the user chose it. Without either, the count is settled once the
  // labels are prepared, before the annotations and the walk.
  const bool model_follows_code = options.auto_target && options.cpu != vq::m68k::CpuModel::ColdFire;
  const bool labels_seed = !library_signatures().empty();
  const PipelineStage stop = model_follows_code || labels_seed ? PipelineStage::RegionTableHeaderAndFunctions
                                                               : PipelineStage::PrologueAnnotationsAndTextWalk;
  // The count reads no line: the system calls' comments and a second walk
  // that would change only the cycle comments are not made.
  st.listing.text_unread = true;
  // A first run has no region-walk record to take: it walks afresh.
  std::optional<std::size_t> counted;
  for (const auto stage : stage_sequence(RegionWalkRoad::Fresh, program.kind)) {
    if (stage == stop) break;
    run_stage(stage, args, st, services);
    if (stage == PipelineStage::SetupAndCodeDiscovery && stop == PipelineStage::PrologueAnnotationsAndTextWalk) {
      counted = routine_count_after_discovery(st);
      if (counted) break;
    }
  }
  ListingRoutineCount count;
  count.functions = counted ? *counted
                            : discovered_routine_count(function_handoff_inputs(st),
                                                       function_handoff_settings(st.options, st.inputs.switches));
  if (model_follows_code && program.kind != InputKind::Raw) {
    run_stage(PipelineStage::DataAndBssSegments, args, st, services);
  }
  if (const auto model = listing_cycle_model(options, st.listing.required_cpu, st.listing.fpu_used)) {
    count.cycle_model = static_cast<std::uint8_t>(*model);
  }
  return count;
}

bool region_walk_cache_used(const RunSwitches& switches) { return switches.region_walk_cache_used; }
void set_region_walk_cache_used(RunSwitches& switches, bool used) {
  switches.region_walk_cache_used = used;
}

}  // namespace zuviz
