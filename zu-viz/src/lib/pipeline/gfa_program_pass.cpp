/*
 * Labels the variables of a recognised GFA-BASIC program and marks in the listing where its own
 * code and its run-time library begin. `run_gfa_program_pass` hands the flow instructions and the
 * bytes to the program service; the slot labels that come back are then reshaped by
 * `name_gfa_slot_operands` and `gfa_variable_tables`. Separately, `place_gfa_banners` decides on
 * addresses and `put_gfa_banners` writes the texts into the header map, while `gfa_library_record`
 * yields one annotation for the text start. Nothing is kept between calls, but the confirmed A6
 * code of the dispatch pass must be there before banners are placed.
 */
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
#include "labels/symbol_labels.hpp"
#include "pipeline/runtime_services.hpp"
#include "render/text_walk.hpp"
#include "classify/strings.hpp"
#include "gfa/gfa_program_labels.hpp"
#include "input/decode_front.hpp"
#include "stos/runtime_candidates.hpp"

namespace zuviz {
namespace {

// Both banners end in a newline, so header text already present at the address continues on a line
// of its own.
constexpr std::string_view kUserProgramBanner = "; === GFA-BASIC user program ===\n";
constexpr std::string_view kRuntimeBanner = "; === GFA-BASIC runtime library ===\n";

// Library codes 0 (unknown) and 31 (every version) say nothing about where
// the library lies, and fewer than three signatures are no evidence for it.
bool library_start_is_known(const GfaRuntimeFinding& f) {
  return f.library_code != kGfaLibraryUnknown && f.library_code != kGfaLibraryAny &&
         f.signature_matches >= 3;
}

// The binary search relies on the flow list being ascending.
bool in_flow(const AnnotationInputs& in, std::uint32_t a) {
  return std::ranges::binary_search(flow_of(in), a);
}

// The lowest labelled instruction inside the TEXT (above its start) that is a
// GFA-BASIC run-time routine.
std::optional<std::uint32_t> runtime_library_start(const AnnotationInputs& in,
                                                   const RuntimeAnnotationServices& services) {
  const std::uint32_t start = in.image.text_start;
  const std::uint32_t end = in.image.text_end;
  const CodeImage view{start, in.image.bytes};
  const AnnotationLabelNames names(in);
  std::optional<std::uint32_t> lowest;
  for (const std::uint32_t a : *in.labelled_addresses) {
    // The labels need not come in ascending order: one at or above the lowest hit so far is
    // skipped, which also saves the costlier signature test below.
    if (a <= start || a >= end || (lowest && *lowest <= a)) continue;
    if (in.blob_starts->contains(a) || !in_flow(in, a)) continue;
    if (is_gfa_routine_at(view, names.tables(), a, services.signatures)) lowest = a;
  }
  return lowest;
}

// The A6 target of the first JMP d16(A6) (d >= 1) in the first 512 bytes
// that the dispatch pass confirmed as code: where the user's program begins.
std::optional<std::uint32_t> dispatched_user_program_start(const AnnotationInputs& in,
                                                           const GfaAnnotationInputs& gfa) {
  // The sum is taken in 64 bits so that a text start within 512 bytes of the top of the address
  // space does not wrap to a small limit.
  const std::uint64_t limit = std::uint64_t{in.image.text_start} + 512;
  const std::uint32_t basepage = gfa_basepage_offset(in.kind);
  for (const std::uint32_t t : flow_of(in)) {
    // Leaving the loop here is right only because the flow list ascends.
    if (t >= limit) break;
    if (t < gfa.user_code_start) continue;
    const auto insn = decode_insn_at_address(in.image, t);
    if (!insn || insn->mnemonic_class != vq::m68k::MnemonicClass::Jmp) continue;
    const auto* disp = insn->operands[0].get<vq::m68k::AddrDisp>();
    if (disp == nullptr || disp->an != 6 || disp->disp < 1) continue;
    // With a text start of 0x10000, a basepage offset of 256, an A6 base of 0 and d = 0x120, the
    // target is 0x10020.
    const auto target = gfa_a6_target(disp->disp, gfa.a6_base, in.image.text_start, basepage);
    // An odd or unconfirmed target does not end the search; the next JMP within the limit is
    // tried.
    if (target && gfa.dispatch_code_starts->contains(*target)) return target;
  }
  return std::nullopt;
}

}  // namespace

// Both the GFA finding and the choice of that family are required. Callers depend on this test
// before they dereference `**gfa.program`.
bool is_gfa_program(const AnnotationInputs& in, const GfaAnnotationInputs& gfa) {
  const auto& choice = *in.runtime_choice;
  return gfa.program->has_value() && choice && choice->kind == kFamilyGfaBasic;
}

std::optional<GfaProgramLabels> run_gfa_program_pass(const AnnotationInputs& run, const GfaAnnotationInputs& gfa,
                                                     const RuntimeAnnotationServices& services) {
  if (!is_gfa_program(run, gfa)) return std::nullopt;
  const std::uint32_t text_start = run.image.text_start;
  const std::uint32_t text_end = run.image.text_end;
  const std::span<const std::uint8_t> image = run.image.bytes;
  const std::size_t text_size = text_end - text_start;
  // The image may be shorter than the TEXT, and `first` must not be asked for more bytes than
  // there are: 100 loaded bytes of a 120-byte TEXT give a view of 100.
  const std::span<const std::uint8_t> text = image.first(std::min(image.size(), text_size));

  // One bit per TEXT byte: a node per instruction start would cost more
  // than the pass itself on a large TEXT.
  AddressSet flow_starts(text_start, text_end > text_start ? text_end - text_start : 0);
  flow_starts.insert(flow_of(run).begin(), flow_of(run).end());
  const auto named = collect_named_addresses(run.labelling_symbols, false);
  // This context points at the locals `flow_starts` and `named`, and the pass inputs point at it
  // in turn, so none of these pointers may be kept after this function returns.
  GfaCallTargetContext targets{.a6_base = std::nullopt,
                               .text_start = text_start,
                               .basepage_offset = gfa_basepage_offset(run.kind),
                               .text_end = text_end,
                               .instruction_starts = &flow_starts,
                               .symbols = &named,
                               .text = text};
  // Only a program that sets up its A6 base reaches the run-time through it.
  if (gfa.dispatch_mode) targets.a6_base = gfa.a6_base;

  GfaProgramPassInputs in;
  in.addresses = flow_of(run);
  // `code` ends with the TEXT, while `image` spans all loaded bytes, including those behind the
  // TEXT.
  in.code = GfaDecodeContext{text_start, text, run.image.cpu, run.image.fpu};
  in.image = GfaDecodeContext{text_start, image, run.image.cpu, run.image.fpu};
  in.collect_a6_calls = gfa.dispatch_mode;
  in.targets = &targets;
  in.decode = decode_insn_at;
  in.string_comment = [](std::uint32_t a, std::uint32_t base, std::span<const std::uint8_t> bytes) {
    return string_comment_at(a, base, bytes);
  };
  return services.gfa_program(in);
}

// Without labels the map stays as it was. With labels it is replaced as a whole, so even an empty
// slot list drops the former names.
void name_gfa_slot_operands(const std::optional<GfaProgramLabels>& labels,
                            std::unordered_map<std::uint32_t, std::string>& names) {
  if (!labels) return;
  names.clear();
  for (const auto& [key, label] : labels->slot_labels) {
    names.emplace(register_displacement_key(key.base_register, key.displacement), label);
  }
}

// Keys the same slot labels by a (base register, displacement) pair instead of the packed key used
// for operands, and passes on the string descriptor and float slots as sets of their own.
GfaVariableTables gfa_variable_tables(const GfaProgramLabels& labels) {
  GfaVariableTables tables;
  for (const auto& [key, label] : labels.slot_labels) {
    tables.names.emplace(std::pair{key.base_register, key.displacement}, label);
  }
  tables.length_slots.insert(labels.string_descriptor_slots.begin(), labels.string_descriptor_slots.end());
  tables.exponent_slots.insert(labels.float_slots.begin(), labels.float_slots.end());
  return tables;
}

// A known library version and the dispatch variant are separate routes, the first taking
// precedence: if its library start is not found, no banner is placed at all, even in dispatch
// mode. The library start lies above the text start, so the banners come out in ascending order.
std::vector<GfaBanner> place_gfa_banners(const AnnotationInputs& in, const GfaAnnotationInputs& gfa,
                                         const RuntimeAnnotationServices& services) {
  std::vector<GfaBanner> banners;
  if (!is_gfa_program(in, gfa) || !gfa.annotate) return banners;
  if (library_start_is_known(**gfa.program)) {
    const auto library = runtime_library_start(in, services);
    if (!library) return banners;
    // The user program banner needs a label at the text start; the library banner is placed with
    // or without it.
    if (in.labelled_addresses->contains(in.image.text_start)) {
      banners.push_back({in.image.text_start, GfaBanner::UserProgram});
    }
    banners.push_back({*library, GfaBanner::RuntimeLibrary});
    return banners;
  }
  if (!gfa.dispatch_mode) return banners;
  if (const auto user = dispatched_user_program_start(in, gfa)) banners.push_back({*user, GfaBanner::UserProgram});
  return banners;
}

// An address without a header gets the banner as its header; otherwise the banner is merged into
// the text already there, which is kept.
void put_gfa_banners(std::span<const GfaBanner> banners, std::map<std::uint32_t, std::string>& headers) {
  for (const GfaBanner& b : banners) {
    if (b.kind == GfaBanner::UserProgram) {
      auto [it, fresh] = headers.try_emplace(b.address, kUserProgramBanner);
      if (!fresh) prefix_user_program_banner(it->second);
    } else {
      auto [it, fresh] = headers.try_emplace(b.address, kRuntimeBanner);
      if (!fresh) it->second.insert(0, kRuntimeBanner);
    }
  }
}

std::optional<AnnotationRecord> gfa_library_record(const AnnotationInputs& in, const GfaAnnotationInputs& gfa) {
  if (!is_gfa_program(in, gfa) || !gfa.annotate) return std::nullopt;
  const GfaRuntimeFinding& f = **gfa.program;
  // The same texts as the listing header's GFA line and the run's JSON.
  const GfaTexts texts = gfa_description_texts(*gfa.program);
  // These references point into `texts`, which must outlive the formatting below. They are
  // dereferenced untested, which relies on the texts being filled whenever a finding is present,
  // as the first check ensures it is.
  const std::string& abi = *texts.abi;
  const std::string& library = *texts.library;
  AnnotationRecord r;
  r.address = in.image.text_start;
  r.kind = AnnotationKind::GfaLibrary;
  r.text = fmt::format("GFA-BASIC runtime, {}, library {} ({} signature matches)", abi, library,
                       f.signature_matches);
  r.decoded = abi;
  r.detail = fmt::format("\tlibrary: {}, abi: {}, matches: {}", library, abi, f.signature_matches);
  r.value = static_cast<std::int32_t>(f.variant);
  // Variant 2 is reported as partial, variant 3 and above as certain; the number of signature
  // matches has no influence here.
  r.confidence = f.variant < 3 ? AnnotationConfidence::Partial : AnnotationConfidence::Certain;
  r.name_evidence = NameEvidence::None;
  return r;
}

}  // namespace zuviz
