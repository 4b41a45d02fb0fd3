#include "pipeline/pipeline.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iostream>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "input/decode_front.hpp"
#include "input/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/equate_block.hpp"
#include "pipeline/label_strip.hpp"
#include "pipeline/listing_header.hpp"
#include "pipeline/listing_readback.hpp"
#include "pipeline/marker_lines.hpp"
#include "pipeline/pipeline_state.hpp"
#include "render/processor_directives.hpp"
#include "render/text_walk.hpp"
#include "report/symbol_labels.hpp"
#include "vq/fs/environment.hpp"

namespace zuviz {
namespace {

thread_local bool t_region_walk_cache_used = false;

constexpr std::array<std::string_view, 20> kStageNames = {
    "collect_label_targets",
    "named_data_blobs_filter",
    "unreachable_string_pass1",
    "coherency_pass",
    "unreachable_ui_strings",
    "blob_interior_syms",
    "skip_intervals_built",
    "pass2_text_rescan",
    "remove_fake_autolabels",
    "unreachable_string_pass2",
    "string_start_autolabels",
    "region_walk_unreachable_cached",
    "region_walk_unreachable",
    "scored_cluster_region_walk",
    "branch_real_code_ref_srcs",
    "pre_walk_setup",
    "walk_text",
    "data_bss_emit",
    "strip_unreferenced_auto_labels",
    "equate_block",
};

bool lower_case(const DisOptions& options) { return options.letter_case == kLetterCaseLower; }

// --- Stage 1: run set-up and code discovery ---

void run_setup(PipelineState& st, const PipelineServices& services) {
  const TosProgram& program = *st.inputs.program;
  const DisOptions& o = st.options;
  auto& s = st.setup;
  s.text_start = program.text_start;
  s.text_end = program.text_end;
  s.data_end = program.data_end;
  s.bss_end = program.bss_end;
  s.kind = program.kind;
  s.offset_bias = offset_bias_for(s.kind, s.text_start, o.org.has_value());
  if (o.annotate_offsets) {
    s.offset_width = offset_width_for(s.text_end, s.data_end, s.bss_end, s.offset_bias);
  }
  s.keep_line_notes = o.annotate_offsets || !st.inputs.extra_lines.empty() ||
                      o.annotate_stdlib || !o.comments.empty();

  s.discovery_flag = o.annotate_hw || o.annotate_traps || o.smart_labels || o.annotate_vt52 ||
                     o.spacing || o.annotate_gfa || o.annotate_stdlib || o.annotate_basepage;
  if (!s.discovery_flag) {
    // PENDING: the compiled-STOS identity test turns the flag on for such
    // programs when STOS annotation is on; until it exists no file is
    // recognised as one.
    s.discovery_flag = o.disasm_dsp;
  }

  // Both the caller's extra entry points and the user's labels seed flow.
  auto& seeds = s.discovery_seeds;
  seeds.assign(st.inputs.extra_seeds.begin(), st.inputs.extra_seeds.end());
  seeds.insert(seeds.end(), st.inputs.user_label_addresses.begin(),
               st.inputs.user_label_addresses.end());
  std::sort(seeds.begin(), seeds.end());
  seeds.erase(std::unique(seeds.begin(), seeds.end()), seeds.end());

  st.discovery.record =
      services.discover_code(st.inputs.bytes, program, s.discovery_flag, o.cpu, o.fpu,
                             o.annotate_embedded_executables, seeds);
  st.discovery.views = discovery_views(st.discovery.record);
}

// --- Stage 2: the shared products of the blob-candidate stage ---

void run_named_data_blobs_filter(PipelineState& st) {
  auto& cache = st.shared.cache;
  if (!cache.relocated_image) {
    cache.relocated_image = std::make_shared<const std::vector<std::uint8_t>>(
        relocate_text(st.inputs.bytes, *st.inputs.program));
  }
  if (!cache.insn_start_memo) cache.insn_start_memo = std::make_shared<InsnStartMemo>();
  if (st.options.record_decisions) st.shared.decision_log.emplace();
  // PENDING: pointer targets, the GFA vote, STOS/smart/DSP names, blob
  // candidates and the named-blob judge of this stage fill their
  // collections here.
}

// --- Stage 17: listing prologue and text walk ---

std::string_view text_section_directive_for(std::uint8_t dialect, bool lower) {
  switch (dialect) {
    case 1: case 2: case 3: case 4: case 5: case 8: case 16: case 17: case 18: case 19:
    case 20: case 21: case 23:
      return lower ? "section text" : "SECTION TEXT";
    case 6:
      return lower ? "csect text,code" : "CSECT text,code";
    case 7:
      return lower ? "section text,code" : "SECTION TEXT,code";
    case 22:
      return lower ? "cseg" : "CSEG";
    default:
      return ".text";
  }
}

std::string_view origin_directive_for(std::uint8_t dialect, bool lower) {
  if (dialect == 9) return ".org";
  if ((dialect >= 1 && dialect <= 8) || (dialect >= 16 && dialect <= 23)) {
    return lower ? "org" : "ORG";
  }
  return "org";
}

void write_prologue(PipelineState& st) {
  auto& l = st.listing;
  const bool lower = lower_case(st.options);
  l.line_indent.clear();
  write_indent(l.line_indent, st.options.indent);
  l.text_section_directive = std::string(text_section_directive_for(st.options.dialect, lower));
  l.section_prologue = fmt::format("{}{}\n", l.line_indent, l.text_section_directive);
  if (st.setup.kind == InputKind::Raw) {
    l.section_prologue += fmt::format("{}{}     ${:08X}\n", l.line_indent,
                                      origin_directive_for(st.options.dialect, lower),
                                      st.setup.text_start);
  }
  // PENDING: the export lines follow once the symbol lists of the pre-walk
  // set-up exist.
}

// The TEXT of the listing, written by the text walk from what the stages
// before it decided.
void walk_text_regions(PipelineState& st) {
  const TosProgram& program = *st.inputs.program;
  TextWalkContext context{.program = program, .options = st.options};
  context.image = st.inputs.bytes;
  context.symbols = program.symbols;
  context.indent = st.listing.line_indent;
  context.decision_log = st.shared.decision_log ? &*st.shared.decision_log : nullptr;
  for (const auto r : program.relocs) {
    if (r >= program.text_start && r < program.text_end) context.relocations.insert(r);
  }
  context.decode_cpu = st.options.cpu;
  context.decode_fpu = st.options.fpu;
  context.track_addresses = st.listing.writer.track_addresses;
  // PENDING: the label symbols, label targets and their names, data-run
  // starts, blank-line plan, system-call comments and embedded programs come
  // from the pre-walk set-up and the annotation phase; until those stages
  // fill them the walk sees none, and the line context indexes no symbols.
  const SymbolLabels labels =
      build_symbol_labels({}, program.text_start, static_cast<std::int32_t>(program.load_base));
  LineContext line;
  line.relocation_positions = context.relocations;
  line.has_relocation_info = program.has_relocs;
  const InstructionTextOptions text_options = instruction_text_options(st.options);
  std::vector<DataRange> data_ranges;
  std::map<std::uint32_t, vq::m68k::DecodedInstruction> instructions;
  InstructionLineContext line_context{.prefix = st.listing.line_indent,
                                      .labels = labels,
                                      .line = line,
                                      .lowest_target = program.text_start,
                                      .analysis = nullptr,
                                      .options = text_options,
                                      .data_ranges = data_ranges,
                                      .record_instructions = false,
                                      .instructions = instructions};
  auto walked = zuviz::walk_text_regions(context, line_context);
  if (!walked) {
    // The loader never hands over an image shorter than its text; should it
    // happen, the run fails with the walk's message instead of listing less.
    st.output.contract_message = walked.error().message();
    return;
  }
  append_listing(st.listing.writer, std::move(walked->listing));
  st.listing.required_cpu = std::max(st.listing.required_cpu, walked->max_cpu_level);
  st.listing.fpu_used = st.listing.fpu_used || walked->fpu_used;
}

// The header is written once the walk is done, when every recogniser has
// spoken; the section prologue and the walked TEXT follow it.
void write_head(PipelineState& st) {
  const TosProgram& program = *st.inputs.program;
  const DisOptions& o = st.options;
  HeaderInputs in;
  in.dialect = o.dialect;
  in.lower = lower_case(o);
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
  // PENDING: the STOS run-time candidate and the compiled-STOS recogniser,
  // the GFA-BASIC finding, the C-library vote and the embedded DSP findings
  // reach the header from their stages; until those run it sees none.
  ListingWriter head = write_listing_header(in);
  push_listing_str(head, st.listing.section_prologue);
  append_listing(head, std::move(st.listing.writer));
  st.listing.writer = std::move(head);
}

void run_walk_text(PipelineState& st) {
  write_prologue(st);
  auto& w = st.listing.writer;
  w.track_addresses = st.setup.keep_line_notes;
  // PENDING: the GFA-BASIC dispatch pass and the annotation phase come
  // before the walk; functions, the C view and the kept label names after
  // the header.
  walk_text_regions(st);
  write_head(st);
}

// --- Raw-image branch ---

void run_raw_image_branch(PipelineState& st) {
  std::vector<std::string_view> user_equates;
  for (const auto& e : st.options.equates) user_equates.push_back(e.name);
  st.listing.equate_text = raw_image_equates(st.listing.symbol_equates, user_equates,
                                             st.listing.writer.text, st.options.dialect,
                                             lower_case(st.options));
  auto gfa = gfa_description_texts(st.listing.gfa_program);
  st.output.gfa_abi = std::move(gfa.abi);
  st.output.gfa_library = std::move(gfa.library);
}

// --- Label stripping and the equate block ---

void run_strip_unreferenced_auto_labels(PipelineState& st) {
  std::optional<std::string_view> prefix;
  if (st.options.label_prefix) prefix = *st.options.label_prefix;
  st.listing.writer = strip_unreferenced_auto_labels(std::move(st.listing.writer),
                                                     st.listing.kept_label_names, prefix);
}

void run_equate_block(PipelineState& st) {
  const auto& l = st.listing;
  const DisOptions& o = st.options;
  std::vector<std::string_view> user_equates;
  for (const auto& e : o.equates) user_equates.push_back(e.name);
  EquateInputs in;
  if (l.gfa_info) in.gfa_buffer_equates = l.gfa_info->buffer_equates;
  in.symbol_equates = l.symbol_equates;
  in.user_equate_names = user_equates;
  in.labelling_symbols = l.labelling_symbols;
  in.label_symbols = l.label_symbols;
  in.text_start = st.setup.text_start;
  in.keyword = equate_keyword(o.dialect, lower_case(o));
  in.unused_equates = o.unused_equates;
  if (o.label_prefix) in.label_prefix = *o.label_prefix;
  in.label_start = o.label_start;
  EquateBlock block = build_equate_block(l.writer.text, in);
  st.listing.equate_text = std::move(block.text);
  for (auto& w : block.warnings) st.output.warnings.push_back(std::move(w));
  auto gfa = gfa_description_texts(l.gfa_program);
  st.output.gfa_abi = std::move(gfa.abi);
  st.output.gfa_library = std::move(gfa.library);
}

// --- Finishing steps ---

void finish_listing(PipelineState& st) {
  auto& l = st.listing;
  auto& w = l.writer;
  emit_cpu_directives(w, st.options, l.line_indent, l.text_section_directive, l.required_cpu,
                      l.fpu_used);
  insert_line_before_marker(w, l.equate_text, l.line_indent, l.text_section_directive);
  // With no C-like view rendered (none is yet) the view step leaves the
  // listing as it is and records no annotation.
  // PENDING: the user comments are attached to their lines, and the caller's
  // address-keyed lines inserted, by the listing's post-processing helpers;
  // until then only the list of addressed lines is made.
  if (!st.options.comments.empty() && w.track_addresses) {
    auto& listed = st.output.listed_addresses;
    for (const auto& a : w.line_addresses) {
      if (a) listed.push_back(*a);
    }
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
  }
  if (st.options.annotate_offsets) {
    OffsetAnnotation offsets;
    offsets.digits = st.setup.offset_width.value_or(8);
    offsets.values.reserve(w.line_addresses.size());
    for (const auto& a : w.line_addresses) {
      offsets.values.push_back(a ? std::optional(*a - st.setup.offset_bias) : std::nullopt);
    }
    // PENDING: the address stamps in the listing text itself come with the
    // offset annotator of the labels subsystem.
    st.output.offset_annotation = std::move(offsets);
  }
}

void fill_output(PipelineState& st) {
  auto& out = st.output;
  out.decision_log = std::move(st.shared.decision_log);
  out.listing = std::move(st.listing.writer.text);
  out.regions = std::move(st.listing.regions);
  out.run_cache = std::move(st.shared.cache);
}

// Whether the previous run's region-walk record may stand in for this run's
// walks.
bool region_walk_cache_matches(const PipelineState& st) {
  // PENDING: the record of the region-walk cache and its match test; until
  // it exists no run has a record to match.
  (void)st;
  return false;
}

void run_stage(PipelineStage stage, PipelineState& st, const PipelineServices& services) {
  switch (stage) {
    case PipelineStage::CollectLabelTargets:
      run_setup(st, services);
      break;
    case PipelineStage::NamedDataBlobsFilter:
      run_named_data_blobs_filter(st);
      break;
    case PipelineStage::RegionWalkUnreachableCached:
      t_region_walk_cache_used = true;
      break;
    case PipelineStage::WalkText:
      run_walk_text(st);
      break;
    case PipelineStage::StripUnreferencedAutoLabels:
      run_strip_unreferenced_auto_labels(st);
      break;
    case PipelineStage::EquateBlock:
      run_equate_block(st);
      break;
    // PENDING: the stages below fill their collections as their subsystems
    // land; until then they leave them empty, as a stage that finds nothing
    // usable does.
    case PipelineStage::UnreachableStringPass1:
    case PipelineStage::CoherencyPass:
    case PipelineStage::UnreachableUiStrings:
    case PipelineStage::BlobInteriorSyms:
    case PipelineStage::SkipIntervalsBuilt:
    case PipelineStage::Pass2TextRescan:
    case PipelineStage::RemoveFakeAutolabels:
    case PipelineStage::UnreachableStringPass2:
    case PipelineStage::StringStartAutolabels:
    case PipelineStage::RegionWalkUnreachable:
    case PipelineStage::ScoredClusterRegionWalk:
    case PipelineStage::BranchRealCodeRefSrcs:
    case PipelineStage::PreWalkSetup:
    case PipelineStage::DataBssEmit:
      break;
  }
}

}  // namespace

std::string_view stage_name(PipelineStage stage) {
  return kStageNames[static_cast<std::size_t>(stage)];
}

std::vector<PipelineStage> stage_sequence(RegionWalkRoad road, InputKind kind) {
  using S = PipelineStage;
  std::vector<S> seq;
  for (auto s = S::CollectLabelTargets; s <= S::StringStartAutolabels;
       s = static_cast<S>(static_cast<int>(s) + 1)) {
    seq.push_back(s);
  }
  if (road == RegionWalkRoad::Cached) {
    seq.push_back(S::RegionWalkUnreachableCached);
  } else {
    seq.push_back(S::RegionWalkUnreachable);
    seq.push_back(S::ScoredClusterRegionWalk);
  }
  seq.insert(seq.end(), {S::BranchRealCodeRefSrcs, S::PreWalkSetup, S::WalkText});
  // A raw image has no DATA or BSS and no symbol-driven stripping: its own
  // short branch replaces the last three stages.
  if (kind != InputKind::Raw) {
    seq.insert(seq.end(), {S::DataBssEmit, S::StripUnreferencedAutoLabels, S::EquateBlock});
  }
  return seq;
}

PipelineServices default_pipeline_services() {
  PipelineServices services;
  services.discover_code = [](std::span<const std::uint8_t> bytes, const TosProgram& program,
                              bool collect_sites, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                              bool probe_embedded, std::span<const std::uint32_t> seeds) {
    return discover_code(bytes, program, collect_sites, cpu, fpu, probe_embedded, seeds);
  };
  services.has_var = [](std::string_view name) {
    return vq::fs::RealEnvironment{}.has_var(name);
  };
  services.clock = [] { return std::chrono::steady_clock::now(); };
  services.profile_sink = &std::cerr;
  return services;
}

PipelineOutput build_listing(std::span<const std::uint8_t> bytes, const TosProgram& program,
                             const DisOptions& options,
                             const std::optional<std::unordered_set<std::string>>& label_names,
                             std::span<const std::uint32_t> extra_seeds,
                             std::span<const std::uint32_t> user_label_addresses,
                             std::span<const ListingInsertion> extra_lines, RunCache cache,
                             const PipelineServices& services) {
  // The profiling switch is read once, at the start of the run.
  StageProfiler profiler(services.has_var(kProfileVariable), services.clock,
                         *services.profile_sink);
  PipelineState st;
  st.inputs = RunInputs{bytes, &program, &label_names, extra_seeds, user_label_addresses,
                        extra_lines};
  st.options = options;
  st.shared.cache = std::move(cache);

  auto run_through = [&](std::span<const PipelineStage> stages) {
    for (const auto stage : stages) {
      run_stage(stage, st, services);
      profiler.close_stage(stage_name(stage));
    }
  };
  // The road is chosen after the string-start stage, when what the walks
  // would read is known; the stages before it are common to both roads.
  const auto fresh = stage_sequence(RegionWalkRoad::Fresh, program.kind);
  const auto common_end = static_cast<std::size_t>(PipelineStage::StringStartAutolabels) + 1;
  run_through(std::span(fresh).first(common_end));
  const auto road = region_walk_cache_matches(st) ? RegionWalkRoad::Cached : RegionWalkRoad::Fresh;
  const auto sequence = stage_sequence(road, program.kind);
  run_through(std::span(sequence).subspan(common_end));
  if (program.kind == InputKind::Raw) run_raw_image_branch(st);
  finish_listing(st);
  fill_output(st);
  return std::move(st.output);
}

PipelineOutput build_listing(std::span<const std::uint8_t> bytes, const TosProgram& program,
                             const DisOptions& options,
                             const std::optional<std::unordered_set<std::string>>& label_names,
                             std::span<const std::uint32_t> extra_seeds,
                             std::span<const std::uint32_t> user_label_addresses,
                             std::span<const ListingInsertion> extra_lines, RunCache cache) {
  return build_listing(bytes, program, options, label_names, extra_seeds, user_label_addresses,
                       extra_lines, std::move(cache), default_pipeline_services());
}

std::string raw_image_equates(std::span<const std::pair<std::string, std::uint32_t>> symbol_equates,
                              std::span<const std::string_view> user_equate_names,
                              std::string_view listing, std::uint8_t dialect, bool lower) {
  std::string text;
  if (symbol_equates.empty() || user_equate_names.empty()) return text;
  const std::unordered_set<std::string_view> wanted(user_equate_names.begin(),
                                                    user_equate_names.end());
  const auto defined = collect_listing_labels(listing);
  const std::string_view keyword = equate_keyword(dialect, lower);
  std::unordered_set<std::string_view> considered;
  for (const auto& [name, value] : symbol_equates) {
    if (!wanted.contains(name) || defined.contains(name)) continue;
    if (!considered.insert(name).second) continue;
    text += fmt::format("{} {} ${:08X}\n", name, keyword, value);
  }
  return text;
}

bool region_walk_cache_used() { return t_region_walk_cache_used; }
void set_region_walk_cache_used(bool used) { t_region_walk_cache_used = used; }

std::uint32_t offset_bias_for(InputKind kind, std::uint32_t text_start, bool org_given) {
  return kind != InputKind::Raw && text_start == kDefaultLoadBase && !org_given ? kDefaultLoadBase
                                                                               : 0;
}

std::uint8_t offset_width_for(std::uint32_t text_end, std::uint32_t data_end,
                              std::uint32_t bss_end, std::uint32_t bias) {
  std::uint32_t top = std::max({text_end, data_end, bss_end, std::uint32_t{1}}) - 1;
  top = top >= bias ? top - bias : 0;
  if (top <= 0xFF) return 2;
  if (top <= 0xFFFF) return 4;
  if (top <= 0xFFFFFF) return 6;
  return 8;
}

std::vector<std::uint8_t> relocate_text(std::span<const std::uint8_t> bytes,
                                        const TosProgram& program) {
  return relocated_text_copy(bytes, program.text_size, program.relocs, program.text_start);
}

}  // namespace zuviz
