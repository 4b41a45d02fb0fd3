/*
 * Settles the symbols, equates, automatic labels and names that the listing walk starts from.
 * pre_walk_setup runs the steps one after the other over a PreWalkRun, which ties the borrowed
 * inputs to the product being filled. Each step reads what earlier ones left there: the off-flow
 * symbols and table labels feed the equate records, the run-time choice decides how label symbols
 * are filtered, and the label additions must be complete before name_labels sorts and names them.
 * The rendering tables come last because they copy the finished names. RunLabelState can later be
 * built again over the same name maps, so that naming carries on from there.
 */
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

// Tested in the type word by symbol_name_keys: an Abs symbol with this bit has a value counted
// from the text start, so its first key is the value with the text start added.
constexpr std::uint16_t kExternalBit = 0x0800;
// A GEMDOS program (and a raw image, loaded behind the same zeroed header)
// runs behind its 256-byte basepage, which the A6 dispatch base counts in.
constexpr std::int64_t kBasepageSize = 256;

// The view borrows the form's prefix text and holds only while that text lives.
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

// Takes the list by value, so the caller's records keep their segment and only the copy is marked
// Abs.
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

// The stage's inputs and the product it fills.
struct PreWalkRun {
  const PreWalkInputs& in;
  PreWalkSetup& made;

  // The automatic labels the stage adds to code discovery's.
  void add_label(std::uint32_t a) {
    // Addresses that discovery already labelled are left out, so the list holds only what is new.
    // The same address may still be entered several times until finish_additions removes the
    // repeats.
    if (!in.discovery.auto_labels.contains(a)) made.label_edits.added.push_back(a);
  }
  // The additions, ascending and each once, once the last has been made.
  const std::vector<std::uint32_t>& finish_additions() {
    // To be called after the last add_label, since for_each_in_union needs the list ascending and
    // without repeats. The sort has to come first because unique removes only neighbours: 8, 4, 8
    // becomes 4, 8, 8 and then 4, 8.
    auto& added = made.label_edits.added;
    std::ranges::sort(added);
    added.erase(std::ranges::unique(added).begin(), added.end());
    return added;
  }
};

// The automatic labels so far, as the table-label search asks them: code
// discovery's and the few the stage added before the search (the text
// start at most).
struct LabelsSoFar {
  const std::set<std::uint32_t>& found;
  std::span<const std::uint32_t> added;
  bool contains(std::uint32_t a) const { return found.contains(a) || std::ranges::find(added, a) != added.end(); }
};

// Calls `fn` with each member of `a` or `b` (ascending, each once) in
// ascending order, without making the union.
template <typename Fn>
void for_each_in_union(const std::set<std::uint32_t>& a, std::span<const std::uint32_t> b, Fn&& fn) {
  // A merge of two sorted sequences. With a = {2, 6} and b = {4, 6} the calls are 2, 4, 6: at the
  // tie the iterator over a is stepped first, and the shared member is passed once, from b.
  auto i = a.begin();
  std::size_t j = 0;
  while (i != a.end() || j < b.size()) {
    if (j == b.size() || (i != a.end() && *i < b[j])) {
      fn(*i++);
    } else {
      if (i != a.end() && *i == b[j]) ++i;
      fn(b[j++]);
    }
  }
}

// --- The steps of the stage, in order ---

void select_off_flow_symbols(PreWalkRun& r) {
  const TosProgram& program = r.in.program;
  auto& pw = r.made.state;
  pw.text_symbols_off_flow = select_text_symbols_off_flow(
      program.symbols, r.in.text_start, r.in.text_end,
      r.in.discovery.flow_insn_starts, r.in.user_label_addresses,
      r.in.blobs.interior_symbols);
  // Besides sorting, this keeps only the first record of each name.
  sort_symbols_by_name(pw.text_symbols_off_flow);

  insert_values(program.symbols, pw.symbol_address_set);
  insert_values(pw.text_symbols_off_flow, pw.symbol_address_set);
  // The entries made for named addresses follow the program's symbols in
  // the working list.
  const auto& working = r.in.blobs.working_symbols;
  // The program's symbols are already in the set, so only the tail of the working list is added.
  // The size test comes first because subspan must not be given an offset past the end.
  if (working.size() > program.symbols.size()) {
    insert_values(std::span(working).subspan(program.symbols.size()), pw.symbol_address_set);
  }
  pw.all_symbol_names.reserve(program.symbols.size());
  for (const auto& s : program.symbols) pw.all_symbol_names.insert(s.name);
}

// Labels the text start when the program has a relocation target or a symbol that
// is_generated_text_symbol accepts. It has to run before the table-label search, which sees this
// addition through LabelsSoFar.
void add_text_start_label(PreWalkRun& r, std::span<const std::uint32_t> targets) {
  const TosProgram& program = r.in.program;
  const bool table_symbol = std::ranges::any_of(program.symbols, [](const ProgramSymbol& s) {
    return is_generated_text_symbol(s);
  });
  if (!targets.empty() || table_symbol) r.add_label(r.in.text_start);
}

void collect_equate_records(PreWalkRun& r, const AddressSet& relocations) {
  const TosProgram& program = r.in.program;
  auto& pw = r.made.state;
  auto& records = pw.equate_symbol_records;
  // The order of these appends is a ranking. sort_symbols_by_name keeps the first record of each
  // name, so a usable non-text symbol wins over a STOS routine of the same name, and the table
  // labels, appended last, lose to everything before them.
  append(records, usable_other_symbols(program.symbols));
  append(records, r.in.targets.stos_routine_symbols);
  append(records, table_name_symbols(program.symbols));
  append(records, records_referred_only_from_outside(
                      std::span<const ProgramSymbol>(pw.text_symbols_off_flow),
                      [](const ProgramSymbol& s) { return s.value; }, r.in.blobs.blob_candidates,
                      r.in.referrers, relocations));

  // A copy, because the island starts are merged in and discovery's own set is only borrowed.
  AddressSet code_or_island = r.in.discovery.code_ref_targets;
  code_or_island.insert(r.in.discovery.island_hint_starts.begin(),
                        r.in.discovery.island_hint_starts.end());
  pw.text_symbols_on_flow = select_text_symbols_on_flow(
      program.symbols, OnFlowSelection{.text_start = r.in.text_start,
                                       .text_end = r.in.text_end,
                                       .code_or_island = code_or_island,
                                       .flow_insn_starts = r.in.discovery.flow_insn_starts,
                                       .referrers = r.in.referrers,
                                       .relocations = relocations,
                                       .blob_starts = r.in.blobs.blob_starts,
                                       .blob_candidates = r.in.blobs.blob_candidates});
  append(records, pw.text_symbols_on_flow);
  append(records, pw.table_labels);
  sort_symbols_by_name(records);

  const std::uint32_t text_start = r.in.text_start;
  pw.usable_symbol_names.reserve(records.size());
  // An index from address to record: pairs of a key and a position in records, sorted at the end
  // so that has_symbol_name_at can search them by halves. The positions are taken after the sort
  // by name, so records must not be reordered or shortened from here on.
  auto& names_at = pw.symbol_names_at;
  names_at.reserve(2 * records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const ProgramSymbol& record = records[i];
    if (!has_usable_name(record)) continue;
    pw.usable_symbol_names.insert(record.name);
    const auto [first, second] = symbol_name_keys(record, text_start);
    const auto index = static_cast<std::uint32_t>(i);
    names_at.emplace_back(first, index);
    // Both keys are the same when the text start is zero; the record then gets one entry instead
    // of two.
    if (second != first) names_at.emplace_back(second, index);
  }
  std::ranges::sort(names_at);
}

void collect_equates(PreWalkRun& r) {
  const TosProgram& program = r.in.program;
  auto& pw = r.made.state;
  // Gathered by name, not by address, which is enough because the equate records hold each name
  // once by now.
  std::unordered_set<std::string> keep_value;
  keep_value.reserve(program.symbols.size());
  for (const auto& s : program.symbols) {
    if (s.segment == SymbolSegment::Abs) keep_value.insert(s.name);
  }
  for (const auto& s : r.in.targets.stos_routine_symbols) keep_value.insert(s.name);
  r.made.symbol_equates =
      collect_symbol_equates(pw.equate_symbol_records, keep_value, r.in.text_start);
  pw.user_equate_names.reserve(r.in.settings.user_equates.size());
  for (const auto& e : r.in.settings.user_equates) pw.user_equate_names.insert(e.name);
  // Copied into the state's own string, so the keyword does not depend on the settings staying
  // alive.
  pw.equate_keyword = std::string(r.in.settings.equate_keyword);
}

// Returns the claim rule: on when a run-time was chosen and the smart-label
// pass claimed addresses.
bool choose_runtime(PreWalkRun& r) {
  auto& pw = r.made.state;
  // Nothing the data item extents depend on has changed since the region
  // settlement worked them out.
  pw.pre_walk_item_extents.assign(r.in.data_item_extents.begin(), r.in.data_item_extents.end());

  std::optional<GfaRuntimeFinding> gfa_program;
  // Detection needs both the option and a relocated image. Without either there is no GFA-BASIC
  // candidate, and a STOS note can still be chosen below.
  if (r.in.settings.annotate_gfa && r.in.relocated_image) {
    gfa_program = detect_gfa_program(GfaDetectionInputs{
        .relocated_image = *r.in.relocated_image,
        .flow_insn_list = pw.flow_insn_list,
        .text_start = r.in.text_start,
        .text_end = r.in.text_end,
        .cpu = r.in.settings.cpu,
        .fpu = r.in.settings.fpu,
        .item_extents = pw.pre_walk_item_extents});
  }

  std::vector<IdentityNote> candidates;
  if (r.in.targets.stos_image) candidates.push_back(*r.in.targets.stos_image);
  if (gfa_program) candidates.push_back(gfa_runtime_candidate(*gfa_program));
  const IdentityNote* choice = select_identity_note(candidates);
  // The choice may point into the local candidate list, so the state keeps a copy of the note.
  pw.runtime_choice = choice ? std::optional<IdentityNote>(*choice) : std::nullopt;
  r.made.gfa_program.reset();
  // Without a run-time the annotation switches are not set here and the claim rule stays off, even
  // if the smart-label pass claimed addresses.
  if (!pw.runtime_choice) return false;

  const bool gfa_chosen = pw.runtime_choice->kind == kFamilyGfaBasic;
  // When the STOS note wins over a GFA-BASIC finding, the finding is dropped: gfa_program stays
  // empty, and neither the A6 base nor the dispatch mode is taken from it.
  if (gfa_chosen && gfa_program) {
    r.made.gfa_program = gfa_program;
    pw.gfa_a6_base = gfa_program->a6_base;
    pw.gfa_user_code_start = r.in.text_start + gfa_program->code_offset;
    // Bit 0 of the variant clear means dispatch mode: variant 2 turns it on, variant 3 does not.
    // add_gfa_routine_labels searches for routines only in this mode.
    pw.gfa_dispatch_mode = (gfa_program->variant & 1u) == 0;
  }
  // A recognised run-time is not a C program: the C library annotation
  // would only name look-alikes; GFA-BASIC annotation stays only for GFA.
  r.made.annotation_switches =
      RuntimeAnnotationSwitches{.annotate_stdlib = false, .annotate_gfa = r.in.settings.annotate_gfa && gfa_chosen};
  return !r.in.targets.smart_label_claims.empty();
}

void prepare_label_symbols(PreWalkRun& r, bool claim_rule) {
  const TosProgram& program = r.in.program;
  auto& l = r.made;
  const auto& claims = r.in.targets.smart_label_claims;
  // Two lists go through the same filter. label_symbols comes from the selected symbols and
  // supplies the names placed as labels; labelling_symbols comes from the wider working list and
  // is filtered only under the claim rule.
  l.label_symbols =
      collect_label_symbols(r.in.blobs.selected_symbols, claim_rule, claims, program.symbols);
  // The claimed addresses go back to the symbols: the names that outrank
  // automatic labels lose them when the stage runner hands the map over.
  if (claim_rule) {
    r.made.names_given_back.assign(claims.begin(), claims.end());
    l.labelling_symbols =
        collect_label_symbols(r.in.blobs.working_symbols, true, claims, program.symbols);
  } else {
    l.labelling_symbols = r.in.blobs.working_symbols;
  }

  std::unordered_set<std::string> names;
  for (const auto& s : l.label_symbols) names.insert(s.name);
  const auto& b = r.in.blobs;
  for (const auto& s : program.symbols) {
    if (!is_usable_text_symbol(s)) continue;
    // Brings back usable text symbols that lie at an interior, VT52 or C string address, since the
    // selection above may have left them out.
    if (!b.interior_symbols.contains(s.value) && !b.symbol_vt52_addrs.contains(s.value) &&
        !b.symbol_cstring_addrs.contains(s.value)) {
      continue;
    }
    // The insertion both tests and reserves the name, so of two program symbols with the same name
    // at such addresses only the first is added.
    if (names.insert(s.name).second) l.label_symbols.push_back(s);
  }

  // Runs after the last symbol has been added and before the name map is filled, because it
  // rewrites names in place and the map has to see the final ones.
  make_label_names_unique(l.label_symbols,
                          r.in.settings.label_form);

  // RunLabelState passes this map on as the used names, so it must be filled before name_labels
  // interns anything. The program's symbols go in as well, so a name that was filtered out or
  // renamed above is still known.
  auto& ci = r.made.state.label_names_ci;
  ci.reserve(l.label_symbols.size() + l.labelling_symbols.size() + program.symbols.size());
  for (const auto& s : l.label_symbols) name_map_insert_ci(ci, s.name, s.value);
  for (const auto& s : l.labelling_symbols) name_map_insert_ci(ci, s.name, s.value);
  for (const auto& s : program.symbols) name_map_insert_ci(ci, s.name, s.value);
}

void add_gfa_routine_labels(PreWalkRun& r) {
  auto& pw = r.made.state;
  // Both conditions come from earlier steps: the mode from choose_runtime and the image from the
  // caller. Otherwise no hits are recorded and no labels added.
  if (!pw.gfa_dispatch_mode || !r.in.relocated_image) return;
  pw.gfa_routine_hits = find_gfa_routine_hits(GfaRoutineSearch{
      .relocated_image = *r.in.relocated_image,
      .flow_insn_list = pw.flow_insn_list,
      .flow_insn_starts = r.in.discovery.flow_insn_starts,
      .blob_starts = r.in.blobs.blob_starts,
      .text_start = r.in.text_start,
      .text_end = r.in.text_end,
      .a6_base = pw.gfa_a6_base,
      .kind = r.in.kind,
      .cpu = r.in.settings.cpu,
      .fpu = r.in.settings.fpu});
  for (const auto& hit : pw.gfa_routine_hits) r.add_label(hit.first);
}

// The base of every table of case offsets that discovery found behind a
// PC-indexed jump, and each case it leads to, get labels: the walk writes
// the entries as the differences of those labels, so that the table follows
// the code when the code moves, as in the listing of an object.
void add_case_table_labels(PreWalkRun& r) {
  if (!r.in.relocated_image) return;
  const std::span<const std::uint8_t> text = *r.in.relocated_image;
  const std::uint32_t text_start = r.in.text_start;
  const std::uint32_t text_end = r.in.text_end;
  // Takes 64 bits so that a computed target is compared before it is narrowed to an address.
  const auto in_text = [&](std::uint64_t a) { return a >= text_start && a < text_end; };
  for (const auto& [start, end] : r.in.discovery.offset_tables) {
    const auto base = r.in.offset_table_bases.find(start);
    // A table is skipped when its base is unknown or outside TEXT. The tests on start and end also
    // keep the unsigned subtractions in the loop below from wrapping.
    if (base == r.in.offset_table_bases.end() || !in_text(base->second) || start < text_start || end < start) {
      continue;
    }
    r.add_label(base->second);
    // Steps through whole words only, within both the table and the bytes present. A table of six
    // bytes at offset 0x100 is read at 0x100, 0x102 and 0x104; an odd last byte is ignored.
    for (std::uint64_t at = start - text_start; at + 2 <= std::uint64_t{end} - text_start && at + 2 <= text.size();
         at += 2) {
      // Entries are signed big-endian words relative to the base. Bytes FF FE give -2, which with
      // a base of 0x10100 leads to 0x100FE, so a case may lie before its base.
      const auto offset = static_cast<std::int16_t>((text[at] << 8) | text[at + 1]);
      const std::int64_t target = std::int64_t{base->second} + offset;
      if (target >= 0 && in_text(static_cast<std::uint64_t>(target))) r.add_label(static_cast<std::uint32_t>(target));
    }
  }
}

void name_labels(PreWalkRun& r) {
  auto& pw = r.made.state;
  const auto& label_symbols = r.made.label_symbols;
  // Every relocated pointer into TEXT gets its label there, so that the walk
  // places it (splitting what would cover it): a target named only by an
  // equate re-assembles as an absolute value and loses its relocation.
  for (const std::uint32_t t : r.in.targets.reloc_targets) {
    if (t >= r.in.text_start && t < r.in.text_end) r.add_label(t);
  }
  // These get a label even if nothing refers to them; the STOS name itself replaces the interned
  // one further down.
  for (const std::uint32_t a : r.in.targets.stos_named_addresses) {
    if (a >= r.in.text_start && a < r.in.text_end) r.add_label(a);
  }
  add_case_table_labels(r);
  // No label may be added after this line: the list is sorted here and read by reference below.
  const std::vector<std::uint32_t>& added = r.finish_additions();
  const auto& found = r.in.discovery.auto_labels;
  set_image_window(pw.labelled_addresses, r.in.text_start, r.in.data_end);
  pw.labelled_addresses.insert(found.begin(), found.end());
  pw.labelled_addresses.insert(added.begin(), added.end());
  insert_values(label_symbols, pw.labelled_addresses);

  // Works directly on the maps of the state, so what is interned here is there for any
  // RunLabelState built over them later.
  RunLabelState labels(RunLabelParts{.label_names = pw.label_names,
                                     .label_names_ci = pw.label_names_ci,
                                     .interned_label_addresses = pw.interned_label_addresses,
                                     .label_symbols = label_symbols,
                                     .form = r.in.settings.label_form,
                                     .text_start = r.in.text_start,
                                     .text_end = r.in.text_end,
                                     .data_end = r.in.data_end});
  LabelState& state = labels.state();
  const LabelForm& form = state.form;
  // Code discovery's labels and the stage's, in ascending order together:
  // the generated names are numbered in that order.
  for_each_in_union(found, added, [&](std::uint32_t a) {
    // A symbol's name is answered, not recorded, by the interning itself.
    // An address with its bit and no symbol has the answer in the map
    // already.
    std::string name = intern_label_for_address(a, state);
    // An address that a symbol names does not return here, so the symbol's name is written into
    // label_names by the line below.
    if (pw.interned_label_addresses.contains(a) && !state.symbol_addresses.contains(a)) return;
    pw.label_names.insert_or_assign(a, std::move(name));
  });
  // A STOS structure or routine name holds its place even where no
  // instruction starts, so the label of a header field or table keeps it.
  for (const std::uint32_t a : r.in.targets.stos_named_addresses) {
    const auto it = r.in.targets.named_labels.find(a);
    // A symbol at the same address keeps precedence over the STOS name, and an address the
    // smart-label pass gave no name to is passed over.
    if (it == r.in.targets.named_labels.end() || state.symbol_addresses.contains(a)) continue;
    // Only replaces a name that is already there. A named address that received no label above,
    // for instance one outside TEXT, does not gain one here.
    if (pw.label_names.contains(a)) pw.label_names.insert_or_assign(a, it->second);
  }

  // Has to follow the naming loops, since it falls back on the name that label_names holds for the
  // text start.
  pw.text_start_label_name =
      text_start_label_name(label_symbols, pw.label_names, r.in.text_start, form);
  for (const auto& s : label_symbols) {
    if (is_usable_text_symbol(s)) pw.text_label_pairs.emplace(s.value, s.name);
  }
}

void build_rendering_labels(PreWalkRun& r) {
  const TosProgram& program = r.in.program;
  auto& pw = r.made.state;
  const std::uint32_t text_start = r.in.text_start;
  auto& list = pw.symbol_label_records;
  list.reserve(r.made.label_symbols.size() + r.in.targets.stos_routine_symbols.size() +
               program.symbols.size() + pw.text_symbols_off_flow.size() + pw.table_labels.size() +
               pw.text_symbols_on_flow.size());
  // The label symbols stand first in the list, followed by the STOS routines and the other
  // sources.
  list = r.made.label_symbols;
  append(list, r.in.targets.stos_routine_symbols);
  append(list, usable_other_symbols(program.symbols));
  // Marked Abs, these text symbols pass is_other_kind below and so are entered in names_by_address
  // under both of their keys. Blob candidates are left out of the off-flow symbols here.
  append(list, as_abs(outside_candidates(pw.text_symbols_off_flow, r.in.blobs.blob_candidates)));
  append(list, as_abs(pw.table_labels));
  append(list, as_abs(pw.text_symbols_on_flow));
  append(list, as_abs(table_name_symbols(program.symbols)));

  SymbolLabels& labels = pw.symbol_labels;
  labels = build_symbol_labels(list, text_start, static_cast<std::int32_t>(program.load_base));
  const LabelForm& form = r.in.settings.label_form;
  labels.label_prefix = form.prefix;
  labels.lowercase = form.lowercase;
  labels.label_start = form.bias;
  // Built from the finished label_names, so name_labels must have run before.
  labels.label_names = AddressNameTable(pw.label_names);
  labels.jump_target_names.clear();
  for (const auto& s : r.in.targets.stos_routine_symbols) {
    // If two routines share an address, the later one in the list gives the jump target its name.
    labels.jump_target_names.insert_or_assign(s.value, s.name);
  }

  auto& names = pw.names_by_address;
  names.reserve(r.made.label_symbols.size() + 2 * list.size());
  // The label symbols are entered before the rest, so their names come first at an address that
  // has several.
  for (const auto& s : r.made.label_symbols) names[s.value].push_back(s.name);
  for (const auto& s : list) {
    if (!is_other_kind(s) || !has_usable_name(s)) continue;
    const auto [first, second] = symbol_name_keys(s, text_start);
    for (const std::uint32_t key : {first, second}) {
      auto& at = names[key];
      // The search prevents repeats, which would arise when both keys are equal or when a label
      // symbol of segment Abs or Unknown comes round again as part of the list.
      if (std::ranges::find(at, s.name) == at.end()) at.push_back(s.name);
    }
  }
}

}  // namespace

// Gives the filter the TEXT range and three sets to test against: instruction starts on the flow,
// addresses the user labelled and interior symbols. The user's addresses go in as the sorted
// exclusion list, so they must be ascending.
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
  // Keeps the order of the input; the caller sorts the combined records by name afterwards.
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
  // The sort must be stable, or it would be left open which of two equal names survives: b, a, b
  // yields a and the first b.
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
    return symbols[a].name < symbols[b].name;
  });
  std::vector<ProgramSymbol> sorted;
  sorted.reserve(order.size());
  for (const std::uint32_t i : order) {
    // Each index occurs once in order, so symbols[i] has not been moved from yet when its name is
    // compared with the last one kept.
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
  // An inactive filter is passed with both of its lists empty.
  ClaimFilter filter{.active = claim_rule, .claimed = {}, .claims = {}};
  if (claim_rule) {
    filter.claimed = claims;
    // Collects the name and address of each program symbol that sits on a claimed address, so that
    // the filter can compare symbols by both.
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

// The first symbol of a name keeps it. A repeat at another address gets the generated label of its
// own address, and a repeat at the same address gets a numbered suffix. For loop at 0x100, loop at
// 0x200 and loop at 0x100 again, the second takes the generated label for 0x200 and the third
// becomes loop_2.
void make_label_names_unique(std::vector<ProgramSymbol>& label_symbols, const LabelForm& form) {
  std::unordered_map<std::string, std::uint32_t> first_value;
  std::unordered_set<std::string> used;
  const auto first_free = [&](const std::string& base, bool base_allowed, auto&& refused) {
    if (base_allowed && !used.contains(base)) return base;
    // Numbering starts at 2, as the bare name stands for the first. The loop ends because used
    // holds finitely many names.
    for (std::uint64_t n = 2;; ++n) {
      std::string candidate = fmt::format("{}_{}", base, n);
      if (!used.contains(candidate) && !refused(candidate)) return candidate;
    }
  };
  for (auto& s : label_symbols) {
    // Reserved names are neither changed nor counted as used.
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
      // The base itself is refused, since it belongs to the first symbol, and a numbered name that
      // would be reserved is passed over for the next number.
      s.name = first_free(s.name, false,
                          [](const std::string& c) { return is_reserved_label_name(c); });
    }
    used.insert(s.name);
  }
}

void name_map_insert_ci(LabelNamesCi& map, std::string_view name, std::uint32_t address) {
  map.note(name, address);
}

// Returns the address in the loaded image and the offset from the text start, in that order. With
// a text start of 0x10000, an ordinary symbol of value 0x10020 and an external Abs symbol of value
// 0x20 both give 0x10020 and 0x20. The arithmetic wraps modulo 2^32, so a value below the text
// start yields a large second key.
std::pair<std::uint32_t, std::uint32_t> symbol_name_keys(const ProgramSymbol& symbol,
                                                         std::uint32_t text_start) {
  if (symbol.segment == SymbolSegment::Abs && (symbol.type_word & kExternalBit) != 0) {
    return {text_start + symbol.value, symbol.value};
  }
  return {symbol.value, symbol.value - text_start};
}

// Walks the instructions on the flow, takes each JSR or JMP through a displacement on A6, works
// out where it leads and names the target if its first bytes match a known routine. Targets that
// are not instruction starts themselves are never named.
std::vector<std::pair<std::uint32_t, std::string>> find_gfa_routine_hits(
    const GfaRoutineSearch& search) {
  std::vector<std::pair<std::uint32_t, std::string>> hits;
  const auto image = search.relocated_image;
  // Only TOS and raw inputs have the basepage taken off; for other kinds the A6 base is used as it
  // is.
  const std::int64_t behind =
      search.kind == InputKind::Tos || search.kind == InputKind::Raw ? kBasepageSize : 0;
  for (const std::uint32_t t : search.flow_insn_list) {
    // The first test keeps the subtraction from wrapping, the second keeps the decoder inside the
    // image when the file holds less than its TEXT size.
    if (t < search.text_start || t - search.text_start >= image.size()) continue;
    const auto insn = decode_insn_at(image.subspan(t - search.text_start), t, search.cpu,
                                     search.fpu);
    if (insn.mnemonic_class != vq::m68k::MnemonicClass::Jsr && insn.mnemonic_class != vq::m68k::MnemonicClass::Jmp) continue;
    const auto* disp = insn.operands[0].get<vq::m68k::AddrDisp>();
    if (disp == nullptr || disp->an != 6) continue;
    // Computed in 64 bits because the displacement may be negative. With a displacement of
    // -0x7F00, an A6 base of 0x8100, a text start of 0x10000 and the basepage of 0x100, the target
    // is 0x10100.
    const std::int64_t e = std::int64_t{disp->disp} + search.a6_base + search.text_start - behind;
    // Instructions lie at even addresses on the 68000 family, so an odd result cannot be a
    // routine. The range test also makes the narrowing below exact.
    if (e % 2 != 0 || e < search.text_start || e >= search.text_end) continue;
    const auto target = static_cast<std::uint32_t>(e);
    // The target must be an instruction that the flow reached and must not be the start of a blob.
    if (!search.flow_insn_starts.contains(target) || search.blob_starts.contains(target)) continue;
    if (target - search.text_start >= image.size()) continue;
    if (const auto* sample = match_gfa_routine_prefix(image.subspan(target - search.text_start))) {
      hits.emplace_back(target, std::string(sample->label));
    }
  }
  // Several calls may lead to the same routine. Sorting by address and then label brings the equal
  // pairs together, so that one remains of each.
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  return hits;
}

// Prefers a usable symbol at the text start whose name does not look generated, then the interned
// name, and last a newly generated label, so there is a result even when no label was placed
// there.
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

RunLabelState::RunLabelState(const RunLabelParts& parts)
    : text_label_values_([&parts] {
        // Every address the walks name is tested here, most of them inside
        // the TEXT: one bit each there, a tree search only for the rest.
        const std::uint32_t start = parts.text_start;
        const std::uint32_t end = parts.text_end;
        // With an end at or below the start the window is empty instead of wrapping to a huge
        // size.
        AddressSet values(start, end > start ? end - start : 0);
        collect_text_symbol_values(parts.label_symbols, values);
        return values;
      }()),
      state_{.label_names = parts.label_names,
             .used_names = parts.label_names_ci,
             .symbol_addresses = text_label_values_,
             .symbols = parts.label_symbols,
             .form = parts.form,
             .named = &parts.interned_label_addresses} {
  AddressSet& named = parts.interned_label_addresses;
  // The window is set only on a set that has neither a window nor members. A later RunLabelState
  // over the same state finds it in use and leaves the interned addresses alone.
  if (named.window_size() == 0 && named.empty()) set_image_window(named, parts.text_start, parts.data_end);
}

// Resumes naming on the pre-walk record's own maps, with the label symbols taken from the listing.
// The new state works on parts of st, which must outlive it, and st.inputs.program must be set.
RunLabelState::RunLabelState(PipelineState& st)
    : RunLabelState(RunLabelParts{.label_names = st.pre_walk.label_names,
                                  .label_names_ci = st.pre_walk.label_names_ci,
                                  .interned_label_addresses = st.pre_walk.interned_label_addresses,
                                  .label_symbols = st.listing.label_symbols,
                                  .form = label_form_of(st.options, st.inputs.program->load_base),
                                  .text_start = st.setup.text_start,
                                  .text_end = st.setup.text_end,
                                  .data_end = st.setup.data_end}) {}

// Updates the label set and the names together, for labels that are added once the pre-walk set-up
// is done. An address that is already in the set is still passed to the naming.
void add_automatic_labels(std::set<std::uint32_t>& auto_labels, LabelState& labels,
                          std::span<const std::uint32_t> addresses) {
  for (const std::uint32_t a : addresses) {
    auto_labels.insert(a);
    name_label_for_address(a, labels);
  }
}

// Finds the entries with this key by binary search and compares the name of each record they point
// to. With entries (0x20, 3), (0x20, 7) and (0x10020, 3), key 0x20 checks records 3 and 7. An
// unknown key gives an empty range and so false.
bool has_symbol_name_at(const PreWalkState& pw, std::uint32_t key, std::string_view name) {
  const auto [first, last] = std::ranges::equal_range(
      pw.symbol_names_at, key, {},
      [](const std::pair<std::uint32_t, std::uint32_t>& entry) { return entry.first; });
  return std::any_of(first, last, [&](const std::pair<std::uint32_t, std::uint32_t>& entry) {
    return pw.equate_symbol_records[entry.second].name == name;
  });
}

PreWalkSetup pre_walk_setup(const PreWalkInputs& in) {
  const TosProgram& program = in.program;
  PreWalkSetup made;
  PreWalkRun r{in, made};
  auto& pw = made.state;
  // Both sets iterate in ascending order: the lists come out sorted.
  pw.flow_insn_list = sorted_members(in.discovery.flow_insn_starts);

  select_off_flow_symbols(r);

  const std::vector<std::uint32_t> targets = sorted_members(in.targets.reloc_targets);
  add_text_start_label(r, targets);
  // The list is ascending, so this cuts off the targets below the text start before the
  // table-label search.
  const auto above_text_start = std::ranges::lower_bound(targets, in.text_start);
  // Needs symbol_address_set and all_symbol_names from select_off_flow_symbols and the text start
  // label added just above.
  pw.table_labels = collect_table_labels(std::span(above_text_start, targets.end()), program.load_base,
                                         pw.symbol_address_set, in.text_start, in.text_end,
                                         LabelsSoFar{in.discovery.auto_labels, made.label_edits.added},
                                         pw.all_symbol_names);

  // The addresses of the relocated longs, not what they point to. The symbol selections receive
  // them beside the referrers.
  const AddressSet relocations(program.relocs.begin(), program.relocs.end());
  collect_equate_records(r, relocations);
  collect_equates(r);
  // With relocations the view points into relocated_text_store of the same state, without them
  // into the input bytes. The input must therefore stay alive, the store must not be changed, and
  // a copy of the state would still view the original's store.
  pw.relocated_text_data = relocated_text_data_view(in.bytes, program, pw.relocated_text_store);

  // The choice has to precede the next two steps: its result filters the label symbols, and the
  // dispatch mode it sets lets the routine search run.
  const bool claim_rule = choose_runtime(r);
  prepare_label_symbols(r, claim_rule);
  // Must stay ahead of name_labels, which closes the list of added labels.
  add_gfa_routine_labels(r);
  name_labels(r);
  build_rendering_labels(r);
  return made;
}

}  // namespace zuviz
