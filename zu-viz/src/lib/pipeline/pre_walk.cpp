#include "pipeline/pre_walk.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "classify/data_items.hpp"
#include "gfa/gfa_catalogue.hpp"
#include "gfa/gfa_detect.hpp"
#include "input/decode_front.hpp"
#include "input/tos_loader.hpp"
#include "core/text_fields.hpp"
#include "classify/address_sets.hpp"
#include "render/equate_block.hpp"
#include "labels/label_selection.hpp"
#include "render/listing_header.hpp"
#include "pipeline/pipeline_state.hpp"
#include "pipeline/pointer_targets.hpp"
#include "labels/symbol_selection.hpp"
#include "labels/label_refs.hpp"
#include "labels/symbol_labels.hpp"
#include "stos/runtime_candidates.hpp"

namespace zuviz {

namespace {

constexpr std::uint16_t kExternalBit = 0x0800;
// A GEMDOS program (and a raw image, loaded behind the same zeroed header)
// runs behind its 256-byte basepage, which the A6 dispatch base counts in.
constexpr std::int64_t kBasepageSize = 256;

std::optional<std::string_view> prefix_view(const LabelForm& form) {
  if (form.prefix) return std::string_view{*form.prefix};
  return std::nullopt;
}

std::string generated_label(std::uint32_t address, const LabelForm& form) {
  std::string out;
  write_label_ref(out, address, form.base, form.lowercase, prefix_view(form), form.bias);
  return out;
}


bool is_other_kind(const ProgramSymbol& s) {
  return s.segment == SymbolSegment::Abs || s.segment == SymbolSegment::Unknown;
}

std::vector<ProgramSymbol> as_abs(std::vector<ProgramSymbol> symbols) {
  for (auto& s : symbols) s.segment = SymbolSegment::Abs;
  return symbols;
}

// Every symbol's value, whatever its name.
void insert_values(std::span<const ProgramSymbol> symbols, AddressSet& out) {
  for (const auto& s : symbols) out.insert(s.value);
}

void append(std::vector<ProgramSymbol>& out, std::span<const ProgramSymbol> more) {
  out.insert(out.end(), more.begin(), more.end());
}

// A list made for the purpose gives its records up instead of copying them.
void append(std::vector<ProgramSymbol>& out, std::vector<ProgramSymbol>&& more) {
  if (out.empty()) {
    out = std::move(more);
    return;
  }
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

std::vector<ProgramSymbol> usable_other_symbols(std::span<const ProgramSymbol> symbols) {
  std::vector<ProgramSymbol> out;
  for (const auto& s : symbols) {
    if (is_usable_other_symbol(s)) out.push_back(s);
  }
  return out;
}

std::vector<ProgramSymbol> table_name_symbols(std::span<const ProgramSymbol> symbols) {
  std::vector<ProgramSymbol> out;
  for (const auto& s : symbols) {
    if (is_generated_text_symbol(s)) out.push_back(s);
  }
  return out;
}

std::vector<ProgramSymbol> outside_candidates(std::span<const ProgramSymbol> symbols,
                                              const AddressSet& blob_candidates) {
  std::vector<ProgramSymbol> out;
  for (const auto& s : symbols) {
    if (!blob_candidates.contains(s.value)) out.push_back(s);
  }
  return out;
}

// --- The steps of the stage, in order ---

void select_off_flow_symbols(PipelineState& st) {
  const TosProgram& program = *st.inputs.program;
  auto& pw = st.pre_walk;
  pw.text_symbols_off_flow = select_text_symbols_off_flow(
      program.symbols, st.setup.text_start, st.setup.text_end,
      st.discovery.views.flow_insn_starts, st.inputs.user_label_addresses,
      st.blobs.interior_symbols);
  sort_symbols_by_name(pw.text_symbols_off_flow);

  insert_values(program.symbols, pw.symbol_address_set);
  insert_values(pw.text_symbols_off_flow, pw.symbol_address_set);
  // The entries made for named addresses follow the program's symbols in
  // the working list.
  const auto& working = st.blobs.working_symbols;
  if (working.size() > program.symbols.size()) {
    insert_values(std::span(working).subspan(program.symbols.size()), pw.symbol_address_set);
  }
  pw.all_symbol_names.reserve(program.symbols.size());
  for (const auto& s : program.symbols) pw.all_symbol_names.insert(s.name);
}

void add_text_start_label(PipelineState& st, std::span<const std::uint32_t> targets) {
  const TosProgram& program = *st.inputs.program;
  const bool table_symbol = std::ranges::any_of(program.symbols, [](const ProgramSymbol& s) {
    return is_generated_text_symbol(s);
  });
  if (!targets.empty() || table_symbol) st.pre_walk.auto_labels.insert(st.setup.text_start);
}

void collect_equate_records(PipelineState& st, const AddressSet& relocations) {
  const TosProgram& program = *st.inputs.program;
  auto& pw = st.pre_walk;
  auto& records = pw.equate_symbol_records;
  append(records, usable_other_symbols(program.symbols));
  append(records, st.targets.stos_routine_symbols);
  append(records, table_name_symbols(program.symbols));
  append(records, records_referred_only_from_outside(
                      std::span<const ProgramSymbol>(pw.text_symbols_off_flow),
                      [](const ProgramSymbol& s) { return s.value; }, st.blobs.blob_candidates,
                      st.discovery.record.referrers, relocations));

  AddressSet code_or_island = st.discovery.views.code_ref_targets;
  code_or_island.insert(st.discovery.views.island_hint_starts.begin(),
                        st.discovery.views.island_hint_starts.end());
  pw.text_symbols_on_flow = select_text_symbols_on_flow(
      program.symbols, OnFlowSelection{.text_start = st.setup.text_start,
                                       .text_end = st.setup.text_end,
                                       .code_or_island = code_or_island,
                                       .flow_insn_starts = st.discovery.views.flow_insn_starts,
                                       .referrers = st.discovery.record.referrers,
                                       .relocations = relocations,
                                       .blob_starts = st.blobs.blob_starts,
                                       .blob_candidates = st.blobs.blob_candidates});
  append(records, pw.text_symbols_on_flow);
  append(records, pw.table_labels);
  sort_symbols_by_name(records);

  const std::uint32_t text_start = st.setup.text_start;
  pw.usable_symbol_names.reserve(records.size());
  auto& names_at = pw.symbol_names_at;
  names_at.reserve(2 * records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ProgramSymbol& r = records[i];
    if (!has_usable_name(r)) continue;
    pw.usable_symbol_names.insert(r.name);
    const auto [first, second] = symbol_name_keys(r, text_start);
    const auto index = static_cast<std::uint32_t>(i);
    names_at.emplace_back(first, index);
    if (second != first) names_at.emplace_back(second, index);
  }
  std::ranges::sort(names_at);
}

void collect_equates(PipelineState& st) {
  const TosProgram& program = *st.inputs.program;
  auto& pw = st.pre_walk;
  std::unordered_set<std::string> keep_value;
  keep_value.reserve(program.symbols.size());
  for (const auto& s : program.symbols) {
    if (s.segment == SymbolSegment::Abs) keep_value.insert(s.name);
  }
  for (const auto& s : st.targets.stos_routine_symbols) keep_value.insert(s.name);
  st.listing.symbol_equates =
      collect_symbol_equates(pw.equate_symbol_records, keep_value, st.setup.text_start);
  pw.user_equate_names.reserve(st.options.equates.size());
  for (const auto& e : st.options.equates) pw.user_equate_names.insert(e.name);
  pw.equate_keyword =
      std::string(equate_keyword(st.options.dialect, st.options.letter_case == LetterCase::Lower));
}

// Returns the claim rule: on when a run-time was chosen and the smart-label
// pass claimed addresses.
bool choose_runtime(PipelineState& st) {
  auto& pw = st.pre_walk;
  // Nothing the data item extents depend on has changed since the region
  // settlement worked them out.
  pw.pre_walk_item_extents = st.settlement.data_item_extents;

  std::optional<GfaRuntimeFinding> gfa_program;
  if (st.options.annotate_gfa && st.shared.cache.relocated_image) {
    gfa_program = detect_gfa_program(GfaDetectionInputs{
        .relocated_image = *st.shared.cache.relocated_image,
        .flow_insn_list = pw.flow_insn_list,
        .text_start = st.setup.text_start,
        .text_end = st.setup.text_end,
        .cpu = st.options.cpu,
        .fpu = st.options.fpu,
        .item_extents = pw.pre_walk_item_extents});
  }

  std::vector<IdentityNote> candidates;
  if (st.targets.stos_image) candidates.push_back(*st.targets.stos_image);
  if (gfa_program) candidates.push_back(gfa_runtime_candidate(*gfa_program));
  const IdentityNote* choice = select_identity_note(candidates);
  pw.runtime_choice = choice ? std::optional<IdentityNote>(*choice) : std::nullopt;
  st.listing.gfa_program.reset();
  if (!pw.runtime_choice) return false;

  const bool gfa_chosen = pw.runtime_choice->kind == kFamilyGfaBasic;
  if (gfa_chosen && gfa_program) {
    st.listing.gfa_program = gfa_program;
    pw.gfa_a6_base = gfa_program->a6_base;
    pw.gfa_user_code_start = st.setup.text_start + gfa_program->code_offset;
    pw.gfa_dispatch_mode = (gfa_program->variant & 1u) == 0;
  }
  // A recognised run-time is not a C program: the C library annotation
  // would only name look-alikes; GFA-BASIC annotation stays only for GFA.
  st.options.annotate_stdlib = false;
  st.options.annotate_gfa = st.options.annotate_gfa && gfa_chosen;
  return !st.targets.smart_label_claims.empty();
}

void prepare_label_symbols(PipelineState& st, bool claim_rule) {
  const TosProgram& program = *st.inputs.program;
  auto& l = st.listing;
  const auto& claims = st.targets.smart_label_claims;
  l.label_symbols =
      collect_label_symbols(st.blobs.selected_symbols, claim_rule, claims, program.symbols);
  // The names that outrank automatic labels are this stage's from here on:
  // the pointer-target stage's map is handed over, less the claimed
  // addresses when the claim rule holds.
  st.pre_walk.named_labels = std::move(st.targets.named_labels);
  if (claim_rule) {
    for (const std::uint32_t a : claims) st.pre_walk.named_labels.erase(a);
    l.labelling_symbols =
        collect_label_symbols(st.blobs.working_symbols, true, claims, program.symbols);
  } else {
    l.labelling_symbols = st.blobs.working_symbols;
  }

  std::unordered_set<std::string> names;
  for (const auto& s : l.label_symbols) names.insert(s.name);
  const auto& b = st.blobs;
  for (const auto& s : program.symbols) {
    if (!is_usable_text_symbol(s)) continue;
    if (!b.interior_symbols.contains(s.value) && !b.symbol_vt52_addrs.contains(s.value) &&
        !b.symbol_cstring_addrs.contains(s.value)) {
      continue;
    }
    if (names.insert(s.name).second) l.label_symbols.push_back(s);
  }

  make_label_names_unique(l.label_symbols,
                          label_form_of(st.options, st.inputs.program->load_base));

  auto& ci = st.pre_walk.label_names_ci;
  ci.reserve(l.label_symbols.size() + l.labelling_symbols.size() + program.symbols.size());
  for (const auto& s : l.label_symbols) name_map_insert_ci(ci, s.name, s.value);
  for (const auto& s : l.labelling_symbols) name_map_insert_ci(ci, s.name, s.value);
  for (const auto& s : program.symbols) name_map_insert_ci(ci, s.name, s.value);
}

void add_gfa_routine_labels(PipelineState& st) {
  auto& pw = st.pre_walk;
  if (!pw.gfa_dispatch_mode || !st.shared.cache.relocated_image) return;
  pw.gfa_routine_hits = find_gfa_routine_hits(GfaRoutineSearch{
      .relocated_image = *st.shared.cache.relocated_image,
      .flow_insn_list = pw.flow_insn_list,
      .flow_insn_starts = st.discovery.views.flow_insn_starts,
      .blob_starts = st.blobs.blob_starts,
      .text_start = st.setup.text_start,
      .text_end = st.setup.text_end,
      .a6_base = pw.gfa_a6_base,
      .kind = st.setup.kind,
      .cpu = st.options.cpu,
      .fpu = st.options.fpu});
  for (const auto& hit : pw.gfa_routine_hits) st.pre_walk.auto_labels.insert(hit.first);
}

void name_labels(PipelineState& st) {
  auto& pw = st.pre_walk;
  const auto& label_symbols = st.listing.label_symbols;
  // Every relocated pointer into TEXT gets its label there, so that the walk
  // places it (splitting what would cover it): a target named only by an
  // equate re-assembles as an absolute value and loses its relocation.
  for (const std::uint32_t t : st.targets.reloc_targets) {
    if (t >= st.setup.text_start && t < st.setup.text_end) st.pre_walk.auto_labels.insert(t);
  }
  const auto& auto_labels = st.pre_walk.auto_labels;
  set_image_window(pw.labelled_addresses, st.setup.text_start, st.setup.data_end);
  pw.labelled_addresses.insert(auto_labels.begin(), auto_labels.end());
  insert_values(label_symbols, pw.labelled_addresses);

  RunLabelState labels(st);
  LabelState& state = labels.state();
  const LabelForm& form = state.form;
  for (const std::uint32_t a : auto_labels) {
    // A symbol's name is answered, not recorded, by the interning itself.
    // An address with its bit and no symbol has the answer in the map
    // already.
    std::string name = intern_label_for_address(a, state);
    if (pw.interned_label_addresses.contains(a) && !state.symbol_addresses.contains(a)) continue;
    pw.label_names.insert_or_assign(a, std::move(name));
  }

  pw.text_start_label_name =
      text_start_label_name(label_symbols, pw.label_names, st.setup.text_start, form);
  for (const auto& s : label_symbols) {
    if (is_usable_text_symbol(s)) pw.text_label_pairs.emplace(s.value, s.name);
  }
}

void build_rendering_labels(PipelineState& st) {
  const TosProgram& program = *st.inputs.program;
  auto& pw = st.pre_walk;
  const std::uint32_t text_start = st.setup.text_start;
  auto& list = pw.symbol_label_records;
  list.reserve(st.listing.label_symbols.size() + st.targets.stos_routine_symbols.size() +
               program.symbols.size() + pw.text_symbols_off_flow.size() + pw.table_labels.size() +
               pw.text_symbols_on_flow.size());
  list = st.listing.label_symbols;
  append(list, st.targets.stos_routine_symbols);
  append(list, usable_other_symbols(program.symbols));
  append(list, as_abs(outside_candidates(pw.text_symbols_off_flow, st.blobs.blob_candidates)));
  append(list, as_abs(pw.table_labels));
  append(list, as_abs(pw.text_symbols_on_flow));
  append(list, as_abs(table_name_symbols(program.symbols)));

  SymbolLabels& labels = pw.symbol_labels;
  labels = build_symbol_labels(list, text_start, static_cast<std::int32_t>(program.load_base));
  labels.label_prefix = st.options.label_prefix;
  labels.lowercase = st.options.letter_case == LetterCase::Lower;
  labels.label_start = st.options.label_start;
  labels.label_names = AddressNameTable(pw.label_names);
  labels.jump_target_names.clear();
  for (const auto& s : st.targets.stos_routine_symbols) {
    labels.jump_target_names.insert_or_assign(s.value, s.name);
  }

  auto& names = pw.names_by_address;
  names.reserve(st.listing.label_symbols.size() + 2 * list.size());
  for (const auto& s : st.listing.label_symbols) names[s.value].push_back(s.name);
  for (const auto& s : list) {
    if (!is_other_kind(s) || !has_usable_name(s)) continue;
    const auto [first, second] = symbol_name_keys(s, text_start);
    for (const std::uint32_t key : {first, second}) {
      auto& at = names[key];
      if (std::ranges::find(at, s.name) == at.end()) at.push_back(s.name);
    }
  }
}

}  // namespace

std::vector<ProgramSymbol> select_text_symbols_off_flow(
    std::span<const ProgramSymbol> symbols, std::uint32_t text_start, std::uint32_t text_end,
    const AddressSet& flow_insn_starts, std::span<const std::uint32_t> user_label_addresses,
    const AddressSet& interior_symbols) {
  return collect_symbol_labels(symbols, SymbolLabelFilter{.lo = text_start,
                                                          .hi = text_end,
                                                          .excluded = flow_insn_starts,
                                                          .excluded_sorted = user_label_addresses,
                                                          .taken = interior_symbols});
}

std::vector<ProgramSymbol> select_text_symbols_on_flow(std::span<const ProgramSymbol> symbols,
                                                       const OnFlowSelection& selection) {
  // `address_in_label_sets` keeps an address unless it is a candidate that
  // is not a blob start.
  const TextSymbolLabelFilter filter{.lo = selection.text_start,
                                     .hi = selection.text_end,
                                     .in_a = selection.code_or_island,
                                     .in_b = selection.flow_insn_starts,
                                     .referrers = selection.referrers,
                                     .excluded_referrers = selection.relocations,
                                     .s1 = selection.blob_candidates,
                                     .s2 = selection.blob_starts,
                                     .s3 = selection.blob_candidates};
  std::vector<ProgramSymbol> out;
  for (const auto& s : symbols) {
    if (keep_text_symbol_label(s, filter)) out.push_back(s);
  }
  return out;
}

void sort_symbols_by_name(std::vector<ProgramSymbol>& symbols) {
  // The order is sorted as indices and each record moved once: the first of
  // each name in the list's order stays. std::string compares its bytes as
  // unsigned characters.
  std::vector<std::uint32_t> order(symbols.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
    return symbols[a].name < symbols[b].name;
  });
  std::vector<ProgramSymbol> sorted;
  sorted.reserve(order.size());
  for (const std::uint32_t i : order) {
    if (!sorted.empty() && sorted.back().name == symbols[i].name) continue;
    sorted.push_back(std::move(symbols[i]));
  }
  symbols = std::move(sorted);
}

std::vector<std::pair<std::string, std::uint32_t>> collect_symbol_equates(
    std::span<const ProgramSymbol> records, const std::unordered_set<std::string>& keep_value_names,
    std::uint32_t text_start) {
  const SymbolRefs refs(records.begin(), records.end());
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (auto& s : section_relative_symbols(refs, keep_value_names, text_start)) {
    out.emplace_back(std::move(s.name), s.value);
  }
  return out;
}

std::vector<ProgramSymbol> collect_label_symbols(std::span<const ProgramSymbol> symbols,
                                                 bool claim_rule, const AddressSet& claims,
                                                 std::span<const ProgramSymbol> program_symbols) {
  ClaimFilter filter{.active = claim_rule, .claimed = {}, .claims = {}};
  if (claim_rule) {
    filter.claimed = claims;
    for (const auto& s : program_symbols) {
      if (claims.contains(s.value)) filter.claims.emplace_back(s.name, s.value);
    }
  }
  std::vector<ProgramSymbol> out;
  out.reserve(symbols.size());
  for (const auto& s : symbols) {
    if (symbol_matches_claim(s, filter)) out.push_back(s);
  }
  return out;
}

void make_label_names_unique(std::vector<ProgramSymbol>& label_symbols, const LabelForm& form) {
  std::unordered_map<std::string, std::uint32_t> first_value;
  std::unordered_set<std::string> used;
  const auto first_free = [&](const std::string& base, bool base_allowed, auto&& refused) {
    if (base_allowed && !used.contains(base)) return base;
    for (std::uint64_t n = 2;; ++n) {
      std::string candidate = fmt::format("{}_{}", base, n);
      if (!used.contains(candidate) && !refused(candidate)) return candidate;
    }
  };
  for (auto& s : label_symbols) {
    if (is_reserved_label_name(s.name)) continue;
    const auto it = first_value.find(s.name);
    if (it == first_value.end()) {
      first_value.emplace(s.name, s.value);
      used.insert(s.name);
      continue;
    }
    if (it->second != s.value) {
      s.name = first_free(generated_label(s.value, form), true,
                          [](const std::string&) { return false; });
    } else {
      s.name = first_free(s.name, false,
                          [](const std::string& c) { return is_reserved_label_name(c); });
    }
    used.insert(s.name);
  }
}

void name_map_insert_ci(LabelNamesCi& map, std::string_view name, std::uint32_t address) {
  const auto [it, fresh] = map.try_emplace(ascii_lowered(std::string(name)), address);
  if (!fresh && it->second != address) it->second.reset();
}

std::pair<std::uint32_t, std::uint32_t> symbol_name_keys(const ProgramSymbol& symbol,
                                                         std::uint32_t text_start) {
  if (symbol.segment == SymbolSegment::Abs && (symbol.type_word & kExternalBit) != 0) {
    return {text_start + symbol.value, symbol.value};
  }
  return {symbol.value, symbol.value - text_start};
}

std::vector<std::pair<std::uint32_t, std::string>> find_gfa_routine_hits(
    const GfaRoutineSearch& search) {
  std::vector<std::pair<std::uint32_t, std::string>> hits;
  const auto image = search.relocated_image;
  const std::int64_t behind =
      search.kind == InputKind::Tos || search.kind == InputKind::Raw ? kBasepageSize : 0;
  for (const std::uint32_t t : search.flow_insn_list) {
    if (t < search.text_start || t - search.text_start >= image.size()) continue;
    const auto insn = decode_insn_at(image.subspan(t - search.text_start), t, search.cpu,
                                     search.fpu);
    if (insn.mnemonic_class != vq::m68k::MnemonicClass::Jsr && insn.mnemonic_class != vq::m68k::MnemonicClass::Jmp) continue;
    const auto* disp = insn.operands[0].get<vq::m68k::AddrDisp>();
    if (disp == nullptr || disp->an != 6) continue;
    const std::int64_t e = std::int64_t{disp->disp} + search.a6_base + search.text_start - behind;
    if (e % 2 != 0 || e < search.text_start || e >= search.text_end) continue;
    const auto target = static_cast<std::uint32_t>(e);
    if (!search.flow_insn_starts.contains(target) || search.blob_starts.contains(target)) continue;
    if (target - search.text_start >= image.size()) continue;
    if (const auto* sample = match_gfa_routine_prefix(image.subspan(target - search.text_start))) {
      hits.emplace_back(target, std::string(sample->label));
    }
  }
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

std::string text_start_label_name(std::span<const ProgramSymbol> label_symbols,
                                  const std::unordered_map<std::uint32_t, std::string>& label_names,
                                  std::uint32_t text_start, const LabelForm& form) {
  for (const auto& s : label_symbols) {
    if (s.value == text_start && is_usable_text_symbol(s) && !is_generated_name(s.name)) {
      return s.name;
    }
  }
  if (const auto it = label_names.find(text_start); it != label_names.end()) return it->second;
  return generated_label(text_start, form);
}

RunLabelState::RunLabelState(PipelineState& st)
    : text_label_values_([&st] {
        // Every address the walks name is tested here, most of them inside
        // the TEXT: one bit each there, a tree search only for the rest.
        const std::uint32_t start = st.setup.text_start;
        const std::uint32_t end = st.setup.text_end;
        AddressSet values(start, end > start ? end - start : 0);
        collect_text_symbol_values(st.listing.label_symbols, values);
        return values;
      }()),
      state_{.label_names = st.pre_walk.label_names,
             .used_names = st.pre_walk.label_names_ci,
             .symbol_addresses = text_label_values_,
             .symbols = st.listing.label_symbols,
             .form = label_form_of(st.options, st.inputs.program->load_base),
             .named = &st.pre_walk.interned_label_addresses} {
  AddressSet& named = st.pre_walk.interned_label_addresses;
  if (named.window_size() == 0 && named.empty()) {
    set_image_window(named, st.setup.text_start, st.setup.data_end);
  }
}

void add_automatic_labels(PipelineState& st, std::span<const std::uint32_t> addresses) {
  if (addresses.empty()) return;
  RunLabelState labels(st);
  for (const std::uint32_t a : addresses) {
    st.pre_walk.auto_labels.insert(a);
    name_label_for_address(a, labels.state());
  }
}

bool has_symbol_name_at(const PreWalkState& pw, std::uint32_t key, std::string_view name) {
  const auto [first, last] = std::ranges::equal_range(
      pw.symbol_names_at, key, {},
      [](const std::pair<std::uint32_t, std::uint32_t>& entry) { return entry.first; });
  return std::any_of(first, last, [&](const std::pair<std::uint32_t, std::uint32_t>& entry) {
    return pw.equate_symbol_records[entry.second].name == name;
  });
}

void pre_walk_setup(PipelineState& st) {
  const TosProgram& program = *st.inputs.program;
  auto& pw = st.pre_walk;
  pw = PreWalkState{};
  pw.auto_labels = std::move(st.discovery.views.auto_labels);
  // Both sets iterate in ascending order: the lists come out sorted.
  pw.flow_insn_list = sorted_members(st.discovery.views.flow_insn_starts);

  select_off_flow_symbols(st);

  const std::vector<std::uint32_t> targets = sorted_members(st.targets.reloc_targets);
  add_text_start_label(st, targets);
  const auto above_text_start = std::ranges::lower_bound(targets, st.setup.text_start);
  pw.table_labels = collect_table_labels(
      std::span(above_text_start, targets.end()), program.load_base, pw.symbol_address_set,
      st.setup.text_start, st.setup.text_end, st.pre_walk.auto_labels, pw.all_symbol_names);

  const AddressSet relocations(program.relocs.begin(), program.relocs.end());
  collect_equate_records(st, relocations);
  collect_equates(st);
  pw.relocated_text_data = relocated_text_data_view(st.inputs.bytes, program, pw.relocated_text_store);

  const bool claim_rule = choose_runtime(st);
  prepare_label_symbols(st, claim_rule);
  add_gfa_routine_labels(st);
  name_labels(st);
  build_rendering_labels(st);
}

}  // namespace zuviz
