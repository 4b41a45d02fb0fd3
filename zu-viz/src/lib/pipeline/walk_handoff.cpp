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
#include "labels/label_interning.hpp"
#include "render/listing_header.hpp"
#include "pipeline/data_segment.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/region_settlement.hpp"
#include "render/processor_directives.hpp"
#include "render/text_walk.hpp"
#include "vq/base/ascii.hpp"

namespace zuviz {

void fix_label_targets(const std::set<std::uint32_t>& label_targets, LabelState& labels) {
  // Ascending, so that of two addresses whose generated names collide the
  // lower one keeps the plain name in every run.
  for (const std::uint32_t a : label_targets) name_label_for_address(a, labels);
}

constexpr std::size_t kTrimBeforeWalkFloor = std::size_t{1} << 20;

WalkedText hand_off_text_walk(const TextWalkInputs& in, SymbolLabels& symbol_labels) {
  WalkedText made;
  // The passes before the walk leave their state freed in many small
  // blocks, whose pages the heap keeps; the walk's buffers are large and
  // come from above them. Handed back, those pages are not counted again.
  // The call walks the whole heap: a small program is not worth it.
#if defined(__GLIBC__)
  if (in.bytes.size() >= kTrimBeforeWalkFloor) malloc_trim(0);
#endif
  const TosProgram& program = in.program;
  const DisOptions& options = in.options;
  made.text.track_addresses = in.track_addresses;
  TextWalkContext context{.program = program, .options = options};
  context.image = in.bytes;
  context.symbols = program.symbols;
  context.indent = std::string(in.line_indent);
  context.decision_log = in.decision_log;
  for (const auto r : program.relocs) {
    if (r >= program.text_start && r < program.text_end) context.relocations.insert(r);
  }
  context.decode_cpu = in.cpu;
  context.decode_fpu = in.fpu;
  add_host_dsp_blocks(context.embedded_dsp_blocks, in.dsp_programs);
  // The cycle comments time the processor that the listing's directive
  // names; with the automatic processor that is known once the walk has
  // seen the code, so a first guess (what is known so far, usually the
  // 68000) may need a second walk.
  const auto cycle_model_for = [&options, &in](std::uint8_t required, bool fpu) {
    return listing_cycle_model(options, required, fpu).value_or(in.cpu);
  };
  context.cycle_cpu = cycle_model_for(in.required_cpu, in.fpu_used);
  context.track_addresses = in.track_addresses;
  // The label symbols, the label targets and their names, and the symbol
  // maps of the rendering, as the pre-walk set-up prepared them.
  context.label_symbols = in.label_symbols;
  context.borrowed_label_targets = &in.label_targets;
  context.borrowed_target_label_names = &in.label_names;
  // A relocated operand that names a DATA or BSS symbol stays relocated
  // when the listing is assembled only if the name is a label of its
  // section there: the names the two segments will write.
  for (const auto& s : in.labelling_symbols) {
    if (is_data_label_symbol(s, program) || is_bss_label_symbol(s, program)) {
      context.operand_names[s.value].push_back(s.name);
    }
  }
  // The walk notes the names its lines use and define, for the label strip
  // and the equate block.
  symbol_labels.used_names = &made.used_names;
  context.used_names = &made.used_names;
  const SymbolLabels& labels = symbol_labels;
  // What the annotation phase found; the phase's own state stays for the
  // DATA segment after the walk.
  const AnnotationState& found = in.annotation;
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
  const BlobState& blobs = in.blobs;
  context.data_run_starts = blobs.blob_starts;
  const std::vector<std::uint32_t> candidates = sorted_members(blobs.blob_candidates);
  PrintableRunCursor runs;
  context.run_end_context =
      settled_data_item_context(SettledRunView{.text = stored_text(in.bytes, program.text_size),
                                               .text_start = in.text_start,
                                               .text_end = in.text_end,
                                               .cpu = in.cpu,
                                               .fpu = in.fpu,
                                               .insn_memo = in.insn_memo,
                                               .walked_runs = blobs.walked_runs,
                                               .blob_candidates = blobs.blob_candidates,
                                               .label_boundaries = blobs.label_boundaries,
                                               .code_targets = blobs.code_targets,
                                               .data_ranges = blobs.data_ranges,
                                               .region_boundaries = blobs.region_boundaries},
                                candidates, &runs);
  context.embedded_headers = in.discovery.embedded_programs;
  for (const auto& [address, record] : in.dsp_programs) {
    if (record.image) context.embedded_dsp_blocks[address].finding = *record.image;
  }
  context.absolute_pointers = program.kind == InputKind::Raw;
  if (context.absolute_pointers) context.raw_pointer_sites.assign(in.raw_pointer_sites.begin(), in.raw_pointer_sites.end());
  const auto& bases = in.discovery.offset_table_bases;
  for (const auto& [start, end] : in.offset_tables) {
    if (const auto base = bases.find(start); base != bases.end() && start < end) {
      context.offset_tables.insert_or_assign(start, std::pair{end, base->second});
    }
  }
  LineContext line;
  line.relocation_positions = context.relocations;
  line.has_relocation_info = program.has_relocs;
  InstructionTextOptions text_options = instruction_text_options(options);
  std::vector<DataRange> data_ranges;
  std::vector<DataRange> data_runs;
  std::vector<DataRange> undecodable;
  context.data_runs = &data_runs;
  context.undecodable = &undecodable;
  context.text_items = &made.text_items;
  std::map<std::uint32_t, vq::m68k::DecodedInstruction> instructions;
  InstructionLineContext line_context{.prefix = in.line_indent,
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
  if (InsnStartMemo* memo = in.insn_memo) {
    if (in.last_run_over_image) {
      memo->release_tables();
    } else {
      const std::lock_guard lock(memo->chain_mutex);
      memo->chains.clear();
    }
  }
  auto walked = walk_text_regions(context, line_context);
  // What the steps after the walk render with these labels (the function
  // views) is no part of the listing.
  const auto stop_noting = [&symbol_labels] { symbol_labels.used_names = nullptr; };
  // A second walk with other settings: what the first collected goes, and
  // its decisions were recorded by the first.
  const auto walk_again = [&] {
    context.decision_log = nullptr;
    made.used_names.clear();
    data_ranges.clear();
    data_runs.clear();
    undecodable.clear();
    instructions.clear();
    return walk_text_regions(context, line_context);
  };
  if (walked && !text_options.fixed_processor && walked->lacking_on_68040 &&
      std::max(in.required_cpu, walked->max_cpu_level) >= static_cast<std::uint8_t>(vq::m68k::CpuModel::M68040)) {
    // The 68040's own operations raised the processor line to a processor
    // that lacks another instruction of the code (the 68030's PMOVE in a
    // program that sets up either): no one processor assembles both, so the
    // decode model's processor stays and the 68040's operations are written
    // as words.
    text_options.fixed_processor = true;
    walked = walk_again();
  }
  if (walked && options.annotate_cycles && !in.text_unread) {
    const vq::m68k::CpuModel named =
        cycle_model_for(std::max(in.required_cpu, walked->max_cpu_level), in.fpu_used || walked->fpu_used);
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
    made.error = walked.error().message();
    stop_noting();
    return made;
  }
  stop_noting();
  append_listing(made.text, std::move(walked->listing));
  // Everything the walk wrote as data inside TEXT: the data runs, the single
  // items and the instructions that gave way to data words. The words that
  // decode as nothing are kept apart, for the code rows around them.
  data_ranges.insert(data_ranges.end(), data_runs.begin(), data_runs.end());
  made.data_spans = std::move(data_ranges);
  std::ranges::sort(undecodable);
  made.undecodable_spans.reserve(undecodable.size());
  for (const auto& [start, end] : undecodable) made.undecodable_spans.push_back({start, end});
  const bool lower = options.letter_case == LetterCase::Lower;
  for (const auto& [address, name] : walked->defined_labels) {
    made.defined_names.note(lower ? vq::ascii_lowercase(name) : name);
  }
  made.walk_labels = std::move(walked->defined_labels);
  made.required_cpu = std::max(in.required_cpu, walked->max_cpu_level);
  made.fpu_used = in.fpu_used || walked->fpu_used;
  return made;
}

std::vector<EmbeddedDspFinding> header_dsp_findings(const DspProgramTable& programs) {
  std::vector<EmbeddedDspFinding> findings;
  for (const auto& [address, record] : programs) {
    if (record.image) {
      findings.push_back(*record.image);
      continue;
    }
    EmbeddedDspFinding upload;
    upload.address = address;
    upload.byte_size = record.byte_size;
    upload.candidate_note = "host transfer";
    upload.kind = record.kind ? static_cast<std::uint8_t>(*record.kind) : kDspKindUnclassified;
    findings.push_back(std::move(upload));
  }
  return findings;
}

// The header is written once the walk is done, when every recogniser has
// spoken; the section prologue and the walked TEXT follow it.
ListingWriter write_head(const HeaderInputs& header, std::string_view section_prologue, ListingWriter&& walked) {
  ListingWriter head = write_listing_header(header);
  // The prologue renders no input address; the walked lines keep theirs.
  push_listing_section_lines(head, section_prologue);
  append_listing(head, std::move(walked));
  return head;
}

}  // namespace zuviz
