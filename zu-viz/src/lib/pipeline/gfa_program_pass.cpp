#include "pipeline/gfa_program_pass.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/dis_options.hpp"
#include "pipeline/annotation_helpers.hpp"
#include "pipeline/annotation_label_names.hpp"
#include "render/equate_block.hpp"
#include "pipeline/gfa_dispatch.hpp"
#include "labels/label_selection.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/runtime_services.hpp"
#include "render/text_walk.hpp"
#include "classify/strings.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "input/decode_front.hpp"
#include "stos/runtime_candidates.hpp"

namespace zuviz {
namespace {

constexpr std::string_view kUserProgramBanner = "; === GFA-BASIC user program ===\n";
constexpr std::string_view kRuntimeBanner = "; === GFA-BASIC runtime library ===\n";

// Library codes 0 (unknown) and 31 (every version) say nothing about where
// the library lies, and fewer than three signatures are no evidence for it.
bool library_start_is_known(const GfaRuntimeFinding& f) {
  return f.library_code != kGfaLibraryUnknown && f.library_code != kGfaLibraryAny &&
         f.signature_matches >= 3;
}

bool in_flow(const PipelineState& st, std::uint32_t a) {
  return std::binary_search(st.pre_walk.flow_insn_list.begin(), st.pre_walk.flow_insn_list.end(), a);
}

void put_user_program_banner(PipelineState& st, std::uint32_t a) {
  auto [it, fresh] = st.annotation.routine_headers.try_emplace(a, kUserProgramBanner);
  if (!fresh) prefix_user_program_banner(it->second);
}

void put_runtime_banner(PipelineState& st, std::uint32_t a) {
  auto [it, fresh] = st.annotation.routine_headers.try_emplace(a, kRuntimeBanner);
  if (!fresh) it->second.insert(0, kRuntimeBanner);
}

// The lowest labelled instruction inside the TEXT (above its start) that is a
// GFA-BASIC run-time routine.
std::optional<std::uint32_t> runtime_library_start(const PipelineState& st,
                                                   const RuntimeAnnotationServices& services) {
  const std::uint32_t start = st.setup.text_start;
  const std::uint32_t end = st.setup.text_end;
  const CodeImage view{start, st.pre_walk.relocated_text_data};
  const AnnotationLabelNames names(st);
  std::optional<std::uint32_t> lowest;
  for (const std::uint32_t a : st.pre_walk.labelled_addresses) {
    if (a <= start || a >= end || (lowest && *lowest <= a)) continue;
    if (st.blobs.blob_starts.contains(a) || !in_flow(st, a)) continue;
    if (is_gfa_routine_at(view, names.tables(), a, services.signatures)) lowest = a;
  }
  return lowest;
}

// The A6 target of the first JMP d16(A6) (d >= 1) in the first 512 bytes
// that the dispatch pass confirmed as code: where the user's program begins.
std::optional<std::uint32_t> dispatched_user_program_start(const PipelineState& st) {
  const auto& pre = st.pre_walk;
  const std::uint64_t limit = std::uint64_t{st.setup.text_start} + 512;
  const std::uint32_t basepage = gfa_basepage_offset(st.setup.kind);
  for (const std::uint32_t t : pre.flow_insn_list) {
    if (t >= limit) break;
    if (t < pre.gfa_user_code_start) continue;
    const auto insn = decode_insn_at_address(st, t);
    if (!insn || insn->mnemonic_class != vq::m68k::MnemonicClass::Jmp) continue;
    const auto* disp = insn->operands[0].get<vq::m68k::AddrDisp>();
    if (disp == nullptr || disp->an != 6 || disp->disp < 1) continue;
    const auto target = gfa_a6_target(disp->disp, pre.gfa_a6_base, st.setup.text_start, basepage);
    if (target && st.gfa_dispatch.gfa_dispatch_code_starts.contains(*target)) return target;
  }
  return std::nullopt;
}

}  // namespace

bool is_gfa_program(const PipelineState& st) {
  const auto& choice = st.pre_walk.runtime_choice;
  return st.listing.gfa_program.has_value() && choice && choice->kind == kFamilyGfaBasic;
}

void run_gfa_program_pass(PipelineState& st, const RuntimeAnnotationServices& services) {
  st.listing.gfa_labels.reset();
  if (!is_gfa_program(st)) return;
  const auto& pre = st.pre_walk;
  const std::span<const std::uint8_t> image = pre.relocated_text_data;
  const std::size_t text_size = st.setup.text_end - st.setup.text_start;
  const std::span<const std::uint8_t> text = image.first(std::min(image.size(), text_size));

  // One bit per TEXT byte: a node per instruction start would cost more
  // than the pass itself on a large TEXT.
  AddressSet flow_starts(st.setup.text_start,
                         st.setup.text_end > st.setup.text_start ? st.setup.text_end - st.setup.text_start : 0);
  flow_starts.insert(pre.flow_insn_list.begin(), pre.flow_insn_list.end());
  const auto named = collect_named_addresses(st.listing.labelling_symbols, false);
  GfaCallTargetContext targets{.a6_base = std::nullopt,
                               .text_start = st.setup.text_start,
                               .basepage_offset = gfa_basepage_offset(st.setup.kind),
                               .text_end = st.setup.text_end,
                               .instruction_starts = &flow_starts,
                               .symbols = &named,
                               .text = text};
  // Only a program that sets up its A6 base reaches the run-time through it.
  if (pre.gfa_dispatch_mode) targets.a6_base = pre.gfa_a6_base;

  GfaProgramPassInputs in;
  in.addresses = pre.flow_insn_list;
  in.code = GfaDecodeContext{st.setup.text_start, text, st.options.cpu, st.options.fpu};
  in.image = GfaDecodeContext{st.setup.text_start, image, st.options.cpu, st.options.fpu};
  in.collect_a6_calls = pre.gfa_dispatch_mode;
  in.targets = &targets;
  in.decode = decode_insn_at;
  in.string_comment = [](std::uint32_t a, std::uint32_t base, std::span<const std::uint8_t> bytes) {
    return string_comment_at(a, base, bytes);
  };
  GfaProgramLabels labels = services.gfa_program(in);

  // The listing writes d16(A4), d16(A5) and d16(A6) operands of a named
  // slot with its name; the equate block defines the names.
  auto& names = st.pre_walk.symbol_labels.register_displacement_names;
  names.clear();
  for (const auto& [key, label] : labels.slot_labels) {
    names.emplace(register_displacement_key(key.base_register, key.displacement), label);
  }
  st.listing.gfa_labels = std::move(labels);
}

GfaVariableTables gfa_variable_tables(const GfaProgramLabels& labels) {
  GfaVariableTables tables;
  for (const auto& [key, label] : labels.slot_labels) {
    tables.names.emplace(std::pair{key.base_register, key.displacement}, label);
  }
  tables.length_slots.insert(labels.string_descriptor_slots.begin(), labels.string_descriptor_slots.end());
  tables.exponent_slots.insert(labels.float_slots.begin(), labels.float_slots.end());
  return tables;
}

void place_gfa_banners(PipelineState& st, const RuntimeAnnotationServices& services) {
  if (!is_gfa_program(st) || !st.options.annotate_gfa) return;
  if (library_start_is_known(*st.listing.gfa_program)) {
    const auto library = runtime_library_start(st, services);
    if (!library) return;
    if (st.pre_walk.labelled_addresses.contains(st.setup.text_start)) {
      put_user_program_banner(st, st.setup.text_start);
    }
    put_runtime_banner(st, *library);
    return;
  }
  if (!st.pre_walk.gfa_dispatch_mode) return;
  if (const auto user = dispatched_user_program_start(st)) put_user_program_banner(st, *user);
}

void append_gfa_library_record(PipelineState& st) {
  if (!is_gfa_program(st) || !st.options.annotate_gfa) return;
  const GfaRuntimeFinding& f = *st.listing.gfa_program;
  // The same texts as the listing header's GFA line and the run's JSON.
  const GfaTexts texts = gfa_description_texts(st.listing.gfa_program);
  const std::string& abi = *texts.abi;
  const std::string& library = *texts.library;
  AnnotationRecord r;
  r.address = st.setup.text_start;
  r.kind = AnnotationKind::GfaLibrary;
  r.text = fmt::format("GFA-BASIC runtime, {}, library {} ({} signature matches)", abi, library,
                       f.signature_matches);
  r.decoded = abi;
  r.detail = fmt::format("\tlibrary: {}, abi: {}, matches: {}", library, abi, f.signature_matches);
  r.value = static_cast<std::int32_t>(f.variant);
  r.confidence = f.variant < 3 ? AnnotationConfidence::Partial : AnnotationConfidence::Certain;
  r.name_evidence = NameEvidence::None;
  st.output.annotations.push_back(std::move(r));
}

}  // namespace zuviz
