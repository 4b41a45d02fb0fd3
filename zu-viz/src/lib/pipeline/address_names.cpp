/*
 * Gathers names for addresses in one stage that fills a single targets state. Pointer targets come
 * first, as they set the bounds and flags that the later steps read. STOS entries follow and serve
 * twice: as routine symbols, and as candidates for the smart-label pass. DSP programs come after
 * that pass and are named only where it left an address without a name. Last, all named addresses
 * are merged into one sorted list without duplicates. The order matters, since later steps read,
 * move from or fill in what earlier ones made.
 */
#include "core/address_set.hpp"
#include "pipeline/address_names.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "annotate/basepage.hpp"
#include "input/tos_loader.hpp"
#include "classify/address_sets.hpp"
#include "classify/code_discovery.hpp"
#include "labels/image_callbacks.hpp"
#include "pipeline/naming_services.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

std::span<const std::uint8_t> stos_header_text(std::span<const std::uint8_t> file) {
  // Without this test the subtraction below would wrap and the subspan would start beyond the
  // file.
  if (file.size() < kTosHeaderSize) return {};
  const std::uint32_t declared = vq::read_be32(file, 2).value_or(0);
  const std::size_t available = file.size() - kTosHeaderSize;
  // The smaller of the two sizes wins: a file of 100 bytes has 72 after its header, so a declared
  // size of 200 gives 72 bytes and one of 40 gives 40.
  return file.subspan(kTosHeaderSize, std::min<std::size_t>(available, declared));
}

std::vector<StosLabelEntry> stos_line_labels(std::span<const StosLineRecord> lines,
                                             std::uint32_t text_start) {
  std::vector<StosLabelEntry> entries;
  entries.reserve(lines.size());
  for (const StosLineRecord& line : lines) {
    // Summed in 64 bits, so that a large offset is seen to pass the limit and does not wrap round
    // to a low address. A text start of 0x10000 and an offset of 0x20 give 0x10022.
    const std::uint64_t at = std::uint64_t{text_start} + line.offset + 2;
    if (at > std::numeric_limits<std::uint32_t>::max()) continue;
    entries.push_back(StosLabelEntry{fmt::format("LINE_{}", line.line_number),
                                     static_cast<std::uint32_t>(at), kStosLabelLine});
  }
  return entries;
}

std::vector<StosLabelEntry> collect_stos_label_entries(const PointerTargetInputs& in,
                                                       const TargetsState& made,
                                                       const NamingServices& services) {
  std::vector<StosLabelEntry> entries;
  if (!in.settings.annotate_stos) return entries;
  const auto file = in.bytes;
  const std::uint32_t text_start = made.bounds.text_start;
  const auto append = [&entries](std::vector<StosLabelEntry> more) {
    entries.insert(entries.end(), std::make_move_iterator(more.begin()),
                   std::make_move_iterator(more.end()));
  };
  // The flag and the text start are read from the state, so the pointer targets must have been
  // collected before this call.
  if (made.stos_compiled) {
    const auto text = stos_header_text(file);
    // The line table and the banks are parsed independently: if one is not found, the names from
    // the other and from the run-time calls are still added.
    if (const auto lines = services.parse_stos_line_table(text)) {
      append(stos_line_labels(*lines, text_start));
    }
    if (const auto layout = services.parse_stos_banks(text)) {
      append(services.stos_layout_labels(*layout, text_start,
                                         static_cast<std::uint32_t>(text.size())));
    }
    append(services.name_stos_runtime_calls(in.discovery.routine_starts, text_start, text));
  } else if (services.detect_stos_compiler_extension(file)) {
    append(services.stos_compiler_extension_labels(file, text_start));
  }
  return entries;
}

std::vector<ProgramSymbol> stos_routine_symbols_from(std::span<const StosLabelEntry> entries,
                                                     const AddressSet& seeds,
                                                     const TosProgram& program) {
  // The map lets a later entry replace an earlier name for its address, and it hands the routines
  // out in ascending address order.
  std::map<std::uint32_t, std::string> routines;
  for (const StosLabelEntry& e : entries) {
    if (e.kind == kStosLabelRoutine) routines[e.address] = e.name;
  }
  // Holds views of the names in the program's symbols, which outlive this call. Names added below
  // are not entered, so the check is against the program's own symbols alone.
  std::unordered_set<std::string_view> taken;
  for (const ProgramSymbol& s : program.symbols) taken.insert(s.name);
  std::vector<ProgramSymbol> symbols;
  for (auto& [address, name] : routines) {
    if (!seeds.contains(address) || taken.contains(name)) continue;
    ProgramSymbol s;
    s.name = name;
    s.value = address;
    // The end is exclusive: an address equal to the text end becomes an absolute symbol.
    s.segment = address >= program.text_start && address < program.text_end ? SymbolSegment::Text
                                                                            : SymbolSegment::Abs;
    symbols.push_back(std::move(s));
  }
  return symbols;
}

// The result is meant for one pass over one image. Most of it is switches and copies of address
// sets; the accessors are closures that read the image when the pass calls them.
SmartLabelInput smart_label_input(const PointerTargetInputs& stage, const TargetsState& made,
                                  SmartLabelViews& views, std::span<const StosLabelEntry> stos_entries,
                                  const CodeImage& view) {
  const TargetSettings& o = stage.settings;
  const DiscoveryViews& d = stage.discovery;
  const SectionBounds& b = made.bounds;
  SmartLabelInput in;
  ImageCallbacks callbacks = make_image_callbacks(view, b.text_end, made.label_targets);
  in.text_at = std::move(callbacks.text_at);
  in.vt52_tokens_at = std::move(callbacks.vt52_tokens_at);
  in.bytes_from = std::move(callbacks.bytes_from);
  in.read_u16 = [&view](std::uint32_t a) -> std::optional<std::uint16_t> {
    // An address below the base would wrap in the subtraction and turn into a huge offset, so it
    // is turned away first.
    if (a < view.base) return std::nullopt;
    return vq::read_be16(view.bytes, std::size_t{a - view.base});
  };
  // The view is held by reference, the two models by value, so of these just the view has to
  // outlive the closure.
  in.decode_at = [&view, cpu = o.cpu, fpu = o.fpu](std::uint32_t a) {
    return decode_at_with_models(view, a, cpu, fpu);
  };
  // The pass looks at windows of neighbouring instructions: it is given
  // every instruction start that flow reached, and knows the routine starts
  // and the code reference targets as the places where code begins.
  in.instruction_starts = sorted_members(d.flow_insn_starts);
  set_image_window(in.code_entry_points, b.text_start, b.data_end);
  in.code_entry_points.insert(d.code_ref_targets.begin(), d.code_ref_targets.end());
  in.code_entry_points.insert(d.routine_starts.begin(), d.routine_starts.end());
  // A STOS label's kind is its rank against the names of other namers.
  for (const StosLabelEntry& e : stos_entries) {
    in.earlier_candidates.push_back(LabelCandidate{e.name, e.address, e.kind, false});
  }
  // From here on these three members of the views are spent. Anything else that needs the seeds
  // must take them earlier, as the stage does for the STOS routine symbols.
  in.label_addresses = std::move(views.seeds);
  in.named_addresses = std::move(views.symbol_addrs);
  in.names_in_use = std::move(views.symbol_names);
  in.bounds = b;
  in.smart_labels = o.smart_labels;
  in.annotate_vdi = o.annotate_vdi;
  in.annotate_aes = o.annotate_aes;
  // A STOS image gets no C library names, even with the library switch on.
  in.include_c_libraries = o.annotate_stdlib && !made.stos_image;
  in.include_gfa = made.gfa_runtime;
  const InputKind kind = stage.program.kind;
  // Other input kinds, raw images among them, skip the basepage analysis whatever the switch says.
  in.analyse_basepage = o.annotate_basepage && (kind == InputKind::Tos || kind == InputKind::Cpx);
  in.basepage_symbols = [](std::span<const std::uint32_t> starts, std::uint32_t text_start,
                           std::uint32_t text_end, const DecodeAtFn& decode_at) {
    return annotate_basepage_startup(starts, text_start, text_end, decode_at).symbols;
  };
  return in;
}

std::string dsp_program_label(std::uint32_t address, std::uint32_t text_start,
                              const DspProgramRecord& record) {
  // A program below the text start (none of the finders makes one) keeps
  // the 32-bit difference, which is still a unique, valid label.
  const std::uint64_t offset =
      (std::uint64_t{address} - text_start) & std::numeric_limits<std::uint32_t>::max();
  // A known kind wins over the upload routine. Without one the routine name must match exactly: an
  // address of 0x1234A with the text at 0x10000 and Dsp_ExecBoot gives "DSP_BOOT_234A".
  if (record.kind) return fmt::format("{}_{:04X}", dsp_program_kind_text(*record.kind), offset);
  if (record.upload_routine == "Dsp_ExecBoot") return fmt::format("DSP_BOOT_{:04X}", offset);
  if (record.upload_routine == "Dsp_LodToBinary") return fmt::format("DSP_LOD_{:04X}", offset);
  return fmt::format("DSP_PROG_{:04X}", offset);
}

namespace {

// Fills gaps only: an address that already has a label keeps it. It must run after the table is
// complete, which is why both ways out of the collector end with it.
void name_dsp_programs(TargetsState& t) {
  for (const auto& [address, record] : t.dsp_program_table) {
    if (t.named_labels.contains(address)) continue;
    t.named_labels.emplace(address, dsp_program_label(address, t.bounds.text_start, record));
  }
}

}  // namespace

// Works in two rounds: images stored in the file go into the table first, then the programs found
// by following uploads in the host code are merged in. The second round is skipped when the code
// names no host port.
void collect_dsp_programs(const PointerTargetInputs& in, const NamingServices& services,
                          RelocatedText& relocated_text, TargetsState& t) {
  const TosProgram& program = in.program;
  const TargetSettings& o = in.settings;
  const DiscoveryViews& d = in.discovery;
  const SectionBounds& b = t.bounds;
  const bool is_program = program.kind == InputKind::Tos || program.kind == InputKind::Cpx;

  const DspImageLayout layout{b.text_start, b.text_size, b.data_start, b.data_size, is_program};
  const DspDecodeContext context{b.text_start, relocated_text.get(), o.cpu, o.fpu};
  // The finder reads the code's operands and the instructions before each
  // call: it needs every instruction start, not only the routine starts.
  // The set hands its members out in ascending order: a sort would pay
  // n log n for nothing on every program.
  const std::vector<std::uint32_t> starts = sorted_members(d.flow_insn_starts);
  const auto stored = services.find_embedded_dsp_programs(in.bytes, layout, starts, context);
  for (const auto& [address, finding] : stored) {
    t.dsp_program_table.emplace(address, dsp_program_record(finding));
  }

  // A raw image carries a zeroed header that is no part of its code.
  std::span<const std::uint8_t> host_bytes = in.bytes;
  if (program.kind == InputKind::Raw) {
    // A file shorter than the header gives an empty span, because a subspan may not start beyond
    // the end.
    host_bytes = host_bytes.size() >= kTosHeaderSize ? host_bytes.subspan(kTosHeaderSize)
                                                     : std::span<const std::uint8_t>();
  }
  // The upload walk decodes the whole text and steps a routine window at
  // every call target: it runs only where the program names a host port.
  if (!services.may_address_host_port(host_bytes, program, o.cpu, o.fpu)) {
    name_dsp_programs(t);
    return;
  }
  const HostDspReport uploads = services.discover_host_dsp_programs(host_bytes, program, o.cpu, o.fpu);
  // The addresses known by this point, handed to the merge: labels given so far, walked pointer
  // targets, island hints and program symbols. The labels of DSP programs are not among them yet,
  // as those are given after the merge.
  AddressSet named;
  set_image_window(named, b.text_start, b.data_end);
  for (const auto& entry : t.named_labels) named.insert(entry.first);
  named.insert(d.walked_pointer_targets.begin(), d.walked_pointer_targets.end());
  named.insert(d.island_hint_starts.begin(), d.island_hint_starts.end());
  for (const ProgramSymbol& s : program.symbols) named.insert(s.value);
  merge_host_dsp_findings(t.dsp_program_table, uploads, program, named);
  name_dsp_programs(t);
}

// The one entry that runs the steps in their required order. Without views the smart-label pass is
// left out, while the STOS symbols and the DSP programs are still worked out.
TargetsState pointer_targets_and_names(const PointerTargetInputs& in, const NamingServices& services) {
  RelocatedText relocated_text(in.bytes, in.program, in.loaded_text);
  TargetsState t;
  std::optional<SmartLabelViews> views = collect_pointer_targets(in, services, relocated_text, t);

  std::vector<StosLabelEntry> stos_entries = collect_stos_label_entries(in, t, services);
  if (t.stos_compiled) {
    // Copied, not moved, because the smart-label input takes the seeds out of the views further
    // down. Without views the set is built from the discovery and the relocation targets.
    const auto seeds = views ? views->seeds : seed_set_of(in.discovery, t.bounds, t.reloc_targets);
    t.stos_routine_symbols = stos_routine_symbols_from(stos_entries, seeds, in.program);
  }

  if (views) {
    // Borrows the image inside the views, so the views may be reset only after the pass has
    // returned.
    const CodeImage view{t.bounds.text_start, views->relocated_text_data};
    SmartLabels smart = services.name_smart_labels(smart_label_input(in, t, *views, stos_entries, view));
    t.named_labels = std::move(smart.names);
    t.smart_label_claims = std::move(smart.c_runtime_addresses);
    for (const StosLabelEntry& e : stos_entries) {
      // Records each entry whose address ended up with a label, whichever namer won it. Two
      // entries for one address are recorded twice.
      if (t.named_labels.contains(e.address)) t.stos_named_addresses.push_back(e.address);
    }
  }
  // The views and the label entries have served their one reader.
  views.reset();
  stos_entries = {};

  // Runs after the smart labels are in place: the assignment above replaces the whole label map
  // and would drop DSP names given earlier.
  if (in.settings.disasm_dsp) collect_dsp_programs(in, services, relocated_text, t);

  auto& named = t.named_addrs;
  named.assign(t.reloc_targets.begin(), t.reloc_targets.end());
  const auto& data_refs = in.discovery.island_hint_starts;
  named.insert(named.end(), data_refs.begin(), data_refs.end());
  for (const auto& entry : t.named_labels) named.push_back(entry.first);
  for (const auto& entry : t.dsp_program_table) named.push_back(entry.first);
  // The sources overlap, and unique removes equal neighbours only, so the list has to be sorted
  // first.
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  return t;
}

}  // namespace zuviz
