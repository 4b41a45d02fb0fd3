#include "pipeline/walk_handoff.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "classify/data_items.hpp"
#include "classify/strings.hpp"
#include "core/dis_options.hpp"
#include "dsp/host_dsp_block.hpp"
#include "input/tos_loader.hpp"
#include "classify/address_sets.hpp"
#include "render/bss_segment.hpp"
#include "pipeline/data_segment.hpp"
#include "pipeline/function_handoff.hpp"
#include "pipeline/kept_names.hpp"
#include "labels/label_interning.hpp"
#include "render/listing_header.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/pre_walk.hpp"
#include "pipeline/region_settlement.hpp"
#include "pipeline/region_table.hpp"
#include "render/processor_directives.hpp"
#include "render/text_walk.hpp"
#include "stos/stos_recognisers.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

void fix_label_targets(PipelineState& st) {
  RunLabelState labels(st);
  LabelState& state = labels.state();
  // Ascending, so that of two addresses whose generated names collide the
  // lower one keeps the plain name in every run.
  for (const std::uint32_t a : st.pre_walk.auto_labels) name_label_for_address(a, state);
  // No pass names a label after this one: the bits go before the walk's
  // buffers are made.
  st.pre_walk.interned_label_addresses = AddressSet{};
}

constexpr std::size_t kTrimBeforeWalkFloor = std::size_t{1} << 20;

void hand_off_text_walk(PipelineState& st, const TextWalkInputs& in) {
  fix_label_targets(st);
  // The passes before the walk leave their state freed in many small
  // blocks, whose pages the heap keeps; the walk's buffers are large and
  // come from above them. Handed back, those pages are not counted again.
  // The call walks the whole heap: a small program is not worth it.
#if defined(__GLIBC__)
  if (in.bytes.size() >= kTrimBeforeWalkFloor) malloc_trim(0);
#endif
  const TosProgram& program = in.program;
  st.listing.writer.track_addresses = st.setup.keep_line_notes;
  TextWalkContext context{.program = program, .options = st.options};
  context.image = in.bytes;
  context.symbols = program.symbols;
  context.indent = st.listing.line_indent;
  context.decision_log = st.shared.decision_log ? &*st.shared.decision_log : nullptr;
  for (const auto r : program.relocs) {
    if (r >= program.text_start && r < program.text_end) context.relocations.insert(r);
  }
  context.decode_cpu = in.cpu;
  context.decode_fpu = in.fpu;
  add_host_dsp_blocks(context.embedded_dsp_blocks, st.targets.dsp_program_table);
  // The cycle comments time the processor that the listing's directive
  // names; with the automatic processor that is known once the walk has
  // seen the code, so a first guess (what is known so far, usually the
  // 68000) may need a second walk.
  const auto cycle_model_for = [&st, &in](std::uint8_t required, bool fpu) {
    return listing_cycle_model(st.options, required, fpu).value_or(in.cpu);
  };
  context.cycle_cpu = cycle_model_for(st.listing.required_cpu, st.listing.fpu_used);
  context.track_addresses = st.listing.writer.track_addresses;
  // The label symbols, the label targets and their names, and the symbol
  // maps of the rendering, as the pre-walk set-up prepared them.
  context.label_symbols = st.listing.label_symbols;
  context.borrowed_label_targets = &st.pre_walk.auto_labels;
  context.borrowed_target_label_names = &st.pre_walk.label_names;
  // A relocated operand that names a DATA or BSS symbol stays relocated
  // when the listing is assembled only if the name is a label of its
  // section there: the names the two segments will write.
  for (const auto& s : st.listing.labelling_symbols) {
    if (is_data_label_symbol(s, program) || is_bss_label_symbol(s, program)) {
      context.operand_names[s.value].push_back(s.name);
    }
  }
  // The walk notes the names its lines use and define, for the label strip
  // and the equate block.
  st.listing.used_names.clear();
  st.listing.defined_names.clear();
  st.pre_walk.symbol_labels.used_names = &st.listing.used_names;
  context.used_names = &st.listing.used_names;
  const SymbolLabels& labels = st.pre_walk.symbol_labels;
  // What the annotation phase found; the phase's own state stays for the
  // DATA segment after the walk.
  const AnnotationState& found = st.annotation;
  context.borrowed_os_comments = &found.comments;
  context.banners.insert(found.routine_headers.begin(), found.routine_headers.end());
  context.vdi_blocks = found.vdi_param_blocks;
  context.aes_blocks = found.aes_param_blocks;
  context.aes_count_tables = found.aes_control_blocks;
  if (found.blank_line_plan) {
    context.blank_before = found.blank_line_plan->blank_before;
    context.blank_after = found.blank_line_plan->blank_after;
  }
  // Where the settled data runs start, and where each ends: the walk asks
  // `data_item_end` the same questions the settlement asked for the extents.
  context.data_run_starts = st.blobs.blob_starts;
  const std::vector<std::uint32_t> candidates = sorted_members(st.blobs.blob_candidates);
  PrintableRunCursor runs;
  context.run_end_context =
      settled_data_item_context(SettledRunView{.text = stored_text(in.bytes, program.text_size),
                                               .text_start = st.setup.text_start,
                                               .text_end = st.setup.text_end,
                                               .cpu = in.cpu,
                                               .fpu = in.fpu,
                                               .insn_memo = st.shared.cache.insn_start_memo.get(),
                                               .walked_runs = st.blobs.walked_runs,
                                               .blob_candidates = st.blobs.blob_candidates,
                                               .label_boundaries = st.blobs.label_boundaries,
                                               .code_targets = st.blobs.code_targets,
                                               .data_ranges = st.blobs.data_ranges,
                                               .region_boundaries = st.blobs.region_boundaries},
                                candidates, &runs);
  context.embedded_headers = st.discovery.record.embedded_programs;
  for (const auto& [address, record] : st.targets.dsp_program_table) {
    if (record.image) context.embedded_dsp_blocks[address].finding = *record.image;
  }
  context.absolute_pointers = program.kind == InputKind::Raw;
  if (context.absolute_pointers) context.raw_pointer_sites = st.settlement.raw_pointer_sites;
  for (const auto& [start, end] : st.discovery.views.offset_tables) {
    if (const auto base = st.discovery.record.offset_table_bases.find(start);
        base != st.discovery.record.offset_table_bases.end() && start < end) {
      context.offset_tables.insert_or_assign(start, std::pair{end, base->second});
    }
  }
  LineContext line;
  line.relocation_positions = context.relocations;
  line.has_relocation_info = program.has_relocs;
  InstructionTextOptions text_options = instruction_text_options(st.options);
  std::vector<DataRange> data_ranges;
  std::vector<DataRange> data_runs;
  std::vector<DataRange> undecodable;
  context.data_runs = &data_runs;
  context.undecodable = &undecodable;
  st.region_table.text_items.clear();
  context.text_items = &st.region_table.text_items;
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
  // Classification is over: its memo's tables would only swell the walk's
  // peak. A first run keeps the maps and scan facts, which a second run over
  // the same image reads again; the chain answers are cheap to find anew.
  if (const auto& memo = st.shared.cache.insn_start_memo) {
    if (st.inputs.label_names != nullptr && st.inputs.label_names->has_value()) {
      memo->release_tables();
    } else {
      const std::lock_guard lock(memo->chain_mutex);
      memo->chains.clear();
    }
  }
  auto walked = walk_text_regions(context, line_context);
  // What the steps after the walk render with these labels (the function
  // views) is no part of the listing.
  const auto stop_noting = [&st] { st.pre_walk.symbol_labels.used_names = nullptr; };
  // A second walk with other settings: what the first collected goes, and
  // its decisions were recorded by the first.
  const auto walk_again = [&] {
    context.decision_log = nullptr;
    st.listing.used_names.clear();
    data_ranges.clear();
    data_runs.clear();
    undecodable.clear();
    instructions.clear();
    return walk_text_regions(context, line_context);
  };
  if (walked && !text_options.fixed_processor && walked->lacking_on_68040 &&
      std::max(st.listing.required_cpu, walked->max_cpu_level) >= static_cast<std::uint8_t>(vq::m68k::CpuModel::M68040)) {
    // The 68040's own operations raised the processor line to a processor
    // that lacks another instruction of the code (the 68030's PMOVE in a
    // program that sets up either): no one processor assembles both, so the
    // decode model's processor stays and the 68040's operations are written
    // as words.
    text_options.fixed_processor = true;
    walked = walk_again();
  }
  if (walked && st.options.annotate_cycles) {
    const vq::m68k::CpuModel named =
        cycle_model_for(std::max(st.listing.required_cpu, walked->max_cpu_level),
                        st.listing.fpu_used || walked->fpu_used);
    if (named != context.cycle_cpu) {
      // The same walk again, with the other timing; only the comments
      // change.
      context.cycle_cpu = named;
      walked = walk_again();
    }
  }
  if (!walked) {
    // The loader never hands over an image shorter than its text; should it
    // happen, the run fails with the walk's message instead of listing less.
    st.output.contract_message = walked.error().message();
    stop_noting();
    return;
  }
  stop_noting();
  append_listing(st.listing.writer, std::move(walked->listing));
  // The walk has printed every comment but the DATA segment's. A program of
  // system calls has one every two bytes, 8 bytes each: they need not stay
  // beside the finished text while function discovery runs.
  st.annotation.comments = data_segment_comments(st.annotation.comments, program);
  // Everything the walk wrote as data inside TEXT: the data runs, the single
  // items and the instructions that gave way to data words. The words that
  // decode as nothing are kept apart, for the code rows around them.
  data_ranges.insert(data_ranges.end(), data_runs.begin(), data_runs.end());
  st.region_table.data_spans = std::move(data_ranges);
  std::ranges::sort(undecodable);
  st.region_table.undecodable_spans.clear();
  st.region_table.undecodable_spans.reserve(undecodable.size());
  for (const auto& [start, end] : undecodable) st.region_table.undecodable_spans.push_back({start, end});
  const bool lower = st.options.letter_case == LetterCase::Lower;
  for (const auto& [address, name] : walked->defined_labels) {
    st.listing.defined_names.note(lower ? vq::ascii_lowercase(name) : name);
  }
  st.functions.walk_labels = std::move(walked->defined_labels);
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
  // The header counts the stored images as programs and the uploads by
  // their kind (none known: unclassified).
  std::vector<EmbeddedDspFinding> dsp_findings;
  for (const auto& [address, record] : st.targets.dsp_program_table) {
    if (record.image) {
      dsp_findings.push_back(*record.image);
      continue;
    }
    EmbeddedDspFinding upload;
    upload.address = address;
    upload.byte_size = record.byte_size;
    upload.candidate_note = "host transfer";
    upload.kind = record.kind ? static_cast<std::uint8_t>(*record.kind) : kDspKindUnclassified;
    dsp_findings.push_back(std::move(upload));
  }
  in.dsp_findings = dsp_findings;
  ListingWriter head = write_listing_header(in);
  // The prologue renders no input address; the walked lines keep theirs.
  push_listing_str(head, st.listing.section_prologue);
  append_listing(head, std::move(st.listing.writer));
  st.listing.writer = std::move(head);
}

namespace {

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

}  // namespace

void complete_walk_text(PipelineState& st) {
  build_run_region_table(st);
  write_head(st);
  run_function_discovery_handoff(st);
  st.listing.kept_label_names = collect_kept_label_names(st.options.labels, st.inputs.program->symbols);
}

}  // namespace zuviz
