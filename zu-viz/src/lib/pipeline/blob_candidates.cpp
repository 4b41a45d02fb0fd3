#include "pipeline/blob_candidates.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "classify/boundary_scans.hpp"
#include "classify/candidate_scans.hpp"
#include "classify/strings.hpp"
#include "dsp/dsp_word_macro.hpp"
#include "input/pipeline_predicates.hpp"
#include "classify/code_discovery.hpp"
#include "render/dialects.hpp"
#include "stos/stos_recognisers.hpp"

namespace zuviz {

namespace {

bool in_text(const BlobCandidateInputs& in, std::uint32_t a) {
  return in.text_start <= a && a < in.text_end;
}

bool contains(const AddressSet* set, std::uint32_t a) { return set != nullptr && set->contains(a); }

// The sorted lists of a run hold thousands of addresses; one merge of the
// sorted members keeps the list n log n where repeated inserts would not.
std::vector<std::uint32_t> sorted_union(std::vector<std::uint32_t> a) {
  std::ranges::sort(a);
  const auto repeats = std::ranges::unique(a);
  a.erase(repeats.begin(), repeats.end());
  return a;
}

}  // namespace

BlobCandidates collect_blob_candidates(const BlobCandidateInputs& in) {
  BlobCandidates out;
  const std::uint64_t span = std::uint64_t{in.text_end > in.text_start ? in.text_end - in.text_start : 0};
  for (AddressSet* set : {&out.symbol_vt52_addrs, &out.symbol_cstring_addrs, &out.blob_candidates,
                          &out.coherency_candidates}) {
    set->set_window(in.text_start, span);
  }
  const auto named = [&](std::uint32_t a) {
    return in.named_labels != nullptr && in.named_labels->contains(a);
  };
  // Symbols may stand at every ESC of one long run of escape commands.
  Vt52TextScan vt52(in.image);
  for (const ProgramSymbol& s : in.selected_symbols) {
    if (s.segment != SymbolSegment::Text || !in_text(in, s.value)) continue;
    const std::uint32_t a = s.value;
    if (vt52.parses_at(a - in.text_start)) out.symbol_vt52_addrs.add(a);
    // A string that code only ever reads: an operand takes it as data and
    // no branch or call leads there.
    if (contains(in.island_hint_starts, a) && !contains(in.code_ref_targets, a) &&
        terminated_run4_at(in.text_start, in.image, a)) {
      out.symbol_cstring_addrs.add(a);
    }
    if (named(a)) continue;
    out.blob_candidates.add(a);
    if (!s.name.starts_with("_L")) out.coherency_candidates.add(a);
  }
  for (const AddressSet* texts : {&out.symbol_vt52_addrs, &out.symbol_cstring_addrs}) {
    out.blob_candidates.insert(texts->begin(), texts->end());
    out.coherency_candidates.insert(texts->begin(), texts->end());
  }
  out.blob_candidates.insert(in.stos_addresses.begin(), in.stos_addresses.end());

  std::vector<std::uint32_t> bounds(out.blob_candidates.begin(), out.blob_candidates.end());
  if (in.auto_labels != nullptr) bounds.insert(bounds.end(), in.auto_labels->begin(), in.auto_labels->end());
  if (in.named_labels != nullptr) {
    for (const auto& [a, name] : *in.named_labels) {
      if (in_text(in, a)) bounds.push_back(a);
    }
  }
  out.label_boundaries = sorted_union(std::move(bounds));
  return out;
}

void choose_dsp_word_macro(DisOptions& options, std::span<const ProgramSymbol> symbols) {
  if (options.dsp_word_macro || !options.disasm_dsp || !dialect_traits(options.dialect).dsp_word_macro) {
    return;
  }
  std::unordered_set<std::string_view> used;
  used.reserve(symbols.size() + options.labels.size() + options.equates.size());
  for (const ProgramSymbol& s : symbols) used.insert(s.name);
  for (const UserLabel& l : options.labels) used.insert(l.name);
  for (const UserEquate& e : options.equates) used.insert(e.name);
  options.dsp_word_macro = pick_dc24_macro_name([&](std::string_view n) { return used.contains(n); });
}

void judge_named_addresses(const std::set<std::uint32_t>& auto_labels,
                           const AddressSet& blob_candidates, const AddressNameMap& named_labels,
                           std::uint32_t text_start, std::uint32_t text_end,
                           const LikelihoodContext& context, const NamedAddressJudge& judge) {
  AddressSet asked;
  asked.set_window(text_start, text_end > text_start ? text_end - text_start : 0);
  const CandidateJudge once = [&](const LikelihoodContext& c, std::uint32_t a) {
    if (a >= text_start && a < text_end && asked.add(a)) judge(c, a);
  };
  score_candidate_addresses(blob_candidates, auto_labels, named_labels, text_start, text_end, context, once);
}

NamedBlobs filter_named_blobs(const NamedBlobFilterInputs& in, const NamedAddressJudge& judge) {
  const DiscoveryViews& d = in.discovery;
  const std::span<const std::uint8_t> image = in.image;
  const std::uint32_t text_start = in.text_start;
  const std::uint32_t text_end = in.text_end;

  std::vector<std::uint32_t> stos_addresses;
  if (in.stos_compiled) stos_addresses = compiled_stos_addresses(in.bytes, text_start);
  NamedBlobs made;
  made.candidates = collect_blob_candidates(BlobCandidateInputs{
      .selected_symbols = in.selected_symbols,
      .text_start = text_start,
      .text_end = text_end,
      .image = image,
      .island_hint_starts = &d.island_hint_starts,
      .code_ref_targets = &d.code_ref_targets,
      .auto_labels = &d.auto_labels,
      .named_labels = &in.named_labels,
      .stos_addresses = stos_addresses,
  });
  const BlobCandidates& c = made.candidates;

  // The judge's votes are kept only when decisions are recorded; the
  // classification is the same either way.
  if (in.judge_options.record_decisions) made.decision_log.emplace();
  // Zero-immediate logic runs at named addresses read as zero-filled data.
  // A code-referenced address only counts where the judge would not call it
  // a code reference anyway: an automatic label of a zero word that is
  // neither named nor a relocation target. The switch of the judge's
  // null-run arm is also the shortest run that counts; 0 turns both off.
  AddressSet null_run_candidates;
  null_run_candidates.set_window(text_start, text_end > text_start ? text_end - text_start : 0);
  find_zero_immediate_runs(
      ZeroImmediateRunScan{
          .candidates = c.coherency_candidates,
          .map_keys = d.auto_labels,
          .guarded = d.code_ref_targets,
          .excluded = c.coherency_candidates,
          .excluded_too = in.reloc_targets,
          .section = image,
          .base = text_start,
          .min_run = in.judge_options.null_run_switch,
      },
      null_run_candidates);
  AddressSet likelihood_overrides;
  // The judge asks its text tests at every named address, many of which can
  // lie in one long text.
  InsnStartMemo* insn_memo = in.insn_memo;
  ProbableStringIndex probable_strings(
      text_start, image,
      insn_memo != nullptr ? shared_probable_starts(*insn_memo, text_start, image) : nullptr);
  Vt52TextScan escape_texts(image);
  PrintableRunCursor text_runs;
  const LikelihoodContext context{
      .text_base = text_start,
      .image = image,
      .text_end = text_end,
      .code_seeds = &d.code_ref_targets,
      .split_points = &d.auto_labels,
      .flow_stops = &in.flow_stops,
      .named_addresses = &c.coherency_candidates,
      .reloc_targets = &in.reloc_targets,
      .symbol_addresses = &c.blob_candidates,
      .esc_symbol_addresses = &c.symbol_vt52_addrs,
      .cstr_symbol_addresses = &c.symbol_cstring_addrs,
      .label_names = &in.named_labels,
      .null_run_candidates = &null_run_candidates,
      .item_bounds = c.label_boundaries,
      .options = &in.judge_options,
      .insn_start_memo = insn_memo,
      .probable_strings = &probable_strings,
      .escape_texts = &escape_texts,
      .text_runs = &text_runs,
      .decision_log = made.decision_log ? &*made.decision_log : nullptr,
      .named_data = &made.blob_starts,
      .likelihood_overrides = &likelihood_overrides,
  };
  judge_named_addresses(d.auto_labels, c.blob_candidates, in.named_labels, text_start, text_end, context,
                        judge);
  return made;
}

}  // namespace zuviz
