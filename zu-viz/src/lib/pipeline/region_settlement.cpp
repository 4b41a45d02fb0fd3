#include "pipeline/region_settlement.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "classify/boundary_scans.hpp"
#include "classify/code_discovery_decode.hpp"
#include "classify/data_items.hpp"
#include "classify/plausibility.hpp"
#include "classify/strings.hpp"
#include "classify/vector_stores.hpp"
#include "input/decode_front.hpp"
#include "classify/address_sets.hpp"
#include "pipeline/naming_services.hpp"
#include "classify/run_cache.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {

namespace {

namespace m = vq::m68k;

constexpr std::size_t kHeaderSize = 28;

// The instructions before the current one that the vector-store test decodes
// again are at most 12; the history keeps a few more and drops the oldest
// in batches.
constexpr std::size_t kRecentKept = 16;

// Longer texts than this are no C strings a run could have stopped inside.
constexpr std::size_t kLongestStringRun = 4096;

// Below this a long is as likely a number as an address of the image.
constexpr std::uint32_t kLowestRawPointer = 0x10000;

// The greatest member of an ascending list below `a`, or at or below it.
std::optional<std::uint32_t> greatest_below(std::span<const std::uint32_t> sorted, std::uint32_t a) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), a);
  if (it == sorted.begin()) return std::nullopt;
  return *std::prev(it);
}
std::optional<std::uint32_t> greatest_at_or_below(std::span<const std::uint32_t> sorted,
                                                  std::uint32_t a) {
  const auto it = std::upper_bound(sorted.begin(), sorted.end(), a);
  if (it == sorted.begin()) return std::nullopt;
  return *std::prev(it);
}

// Whether an ascending list holds a member in [lo, hi].
bool any_in(std::span<const std::uint32_t> sorted, std::uint32_t lo, std::uint32_t hi) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), lo);
  return it != sorted.end() && *it <= hi;
}

// The entry of an ordered map of extents whose start is the greatest at or
// below `a`, when it ends above `a`.
bool inside_extent(const AddressExtents& extents, std::uint32_t a) {
  auto it = extents.upper_bound(a);
  if (it == extents.begin()) return false;
  return a < std::prev(it)->second;
}

// Cuts every extent that starts before a boundary and ends after it at the
// first such boundary.
void cut_at_boundaries(AddressExtents& extents, std::span<const std::uint32_t> boundaries) {
  for (auto& [start, end] : extents) {
    const auto next = std::upper_bound(boundaries.begin(), boundaries.end(), start);
    if (next != boundaries.end() && *next < end) end = *next;
  }
}

void erase_starts_in(AddressExtents& extents, std::uint32_t lo, std::uint32_t hi) {
  if (lo >= hi) return;
  extents.erase(extents.lower_bound(lo), extents.lower_bound(hi));
}

// The end of the data item extent that holds `a`; `a` only grows from one
// call to the next.
class ExtentCursor {
 public:
  explicit ExtentCursor(std::span<const AddressSpan> extents) : extents_(extents) {}

  std::optional<std::uint32_t> end_of(std::uint32_t a) {
    while (next_ < extents_.size() && extents_[next_].second <= a) ++next_;
    if (next_ == extents_.size() || a < extents_[next_].first) return std::nullopt;
    return extents_[next_].second;
  }

 private:
  std::span<const AddressSpan> extents_;
  std::size_t next_ = 0;
};

std::optional<std::uint32_t> absolute_value(const m::Operand& op) {
  if (const auto* s = op.get<m::AbsShort>()) return s->addr;
  if (const auto* l = op.get<m::AbsLong>()) return l->addr;
  if (const auto* i = op.get<m::Immediate>()) return i->value;
  return std::nullopt;
}

}  // namespace

std::span<const std::uint8_t> stored_text(std::span<const std::uint8_t> file, std::uint32_t text_size) {
  if (file.size() <= kHeaderSize) return {};
  return file.subspan(kHeaderSize, std::min<std::size_t>(text_size, file.size() - kHeaderSize));
}

void merge_walked_runs(AddressExtents& walked_runs, AddressSet& blob_starts) {
  // Only runs that overlap merge: a run that begins where another ends is a
  // data item of its own (the item extents below, unlike these runs, do join
  // when they touch).
  std::vector<AddressSpan> merged;
  for (const auto& [start, end] : walked_runs) {
    if (!merged.empty() && start < merged.back().second) {
      merged.back().second = std::max(merged.back().second, end);
    } else {
      merged.emplace_back(start, end);
    }
  }
  // The merged run with the greatest start below `a`, when `a` lies inside.
  const auto strictly_inside = [&merged](std::uint32_t a) {
    const auto it = std::lower_bound(merged.begin(), merged.end(), a,
                                     [](const AddressSpan& s, std::uint32_t x) { return s.first < x; });
    return it != merged.begin() && a < std::prev(it)->second;
  };
  blob_starts.erase_if(strictly_inside);
  // Every run starts in the merged run it helped to make, in the same order.
  auto span = merged.begin();
  for (auto& [start, end] : walked_runs) {
    while (std::next(span) != merged.end() && std::next(span)->first <= start) ++span;
    end = std::max(end, span->second);
  }
  std::erase_if(walked_runs, [&](const auto& entry) { return !blob_starts.contains(entry.first); });
}

std::vector<StosRange> stos_data_ranges(std::span<const std::uint8_t> file, bool stos_compiled,
                                        std::uint32_t text_start, const NamingServices& services) {
  if (stos_compiled) {
    if (file.size() < kHeaderSize) return {};
    const auto text_size = vq::read_be32(file, 2);
    const auto text = stored_text(file, text_size.value_or(0));
    const auto layout = services.parse_stos_banks(text);
    if (!layout) return {};
    return services.stos_compiled_data_ranges(*layout, text, text_start);
  }
  if (!services.detect_stos_compiler_extension(file)) return {};
  return services.stos_compiler_extension_data_ranges(file, text_start);
}

LaidRegions lay_user_and_stos_regions(const SettlementInputs& in, std::span<const StosRange> stos_ranges,
                                      SettledRuns runs) {
  LaidRegions laid{.runs = std::move(runs), .data_ranges = {}, .region_boundaries = {}, .labels_added = {}};
  SettledRuns& b = laid.runs;
  auto& auto_labels = laid.labels_added;
  const std::uint32_t text_end = in.text_end;
  std::vector<AddressSpan> code_regions;
  for (const UserRegion& r : in.user_regions) {
    laid.region_boundaries.push_back(r.start);
    if (r.kind == UserRegionKind::Code) {
      code_regions.emplace_back(r.start, r.end);
      auto_labels.push_back(r.start);
      continue;
    }
    laid.data_ranges.insert_or_assign(r.start, r.end);
    // A data region past the TEXT is the DATA segment's business.
    if (r.start < text_end) {
      b.blob_starts.insert(r.start);
      auto_labels.push_back(r.start);
    }
  }
  for (const auto& [a, end] : stos_ranges) {
    if (a >= text_end) continue;
    // What the user calls code outranks what the STOS tables say.
    const bool in_code = std::ranges::any_of(code_regions, [&](const AddressSpan& c) {
      return a < c.second && c.first < end;
    });
    if (in_code) continue;
    const std::uint32_t to = std::min(end, text_end);
    laid.data_ranges.insert_or_assign(a, to);
    b.blob_starts.insert(a);
    auto_labels.push_back(a);
    laid.region_boundaries.push_back(a);
    if (to < text_end) auto_labels.push_back(to);
  }
  std::sort(laid.region_boundaries.begin(), laid.region_boundaries.end());
  for (const auto& [v, w] : code_regions) {
    b.blob_starts.erase_if([v, w](std::uint32_t a) { return a >= v && a < w; });
    erase_starts_in(b.walked_runs, v, w);
    erase_starts_in(b.blob_regions, v, w);
  }
  cut_at_boundaries(b.walked_runs, laid.region_boundaries);
  cut_at_boundaries(b.blob_regions, laid.region_boundaries);
  return laid;
}

SettlementLabels place_pointer_targets(const SettlementInputs& in, const SettledRuns& b,
                                       SettlementLabels labels) {
  const std::uint32_t text_start = in.text_start;
  const std::uint32_t text_end = in.text_end;
  auto& auto_labels = labels.auto_labels;
  auto& mid_insn_refs = labels.interior_refs;
  const std::vector<std::uint32_t> candidates = sorted_members(in.blob_candidates);
  // Only a pointer into the TEXT that no flow instruction starts at reads
  // these; a raw image has no such pointers, and sorting the flow starts of
  // a big image costs more than the rest of this step.
  std::vector<std::uint32_t> flow;
  std::vector<std::uint32_t> walk_starts;
  std::vector<std::uint32_t> code_targets;
  bool sorted = false;
  const auto sort_lists = [&] {
    if (sorted) return;
    sorted = true;
    flow = sorted_members(in.flow_insn_starts);
    walk_starts = sorted_members(in.walk_starts);
    code_targets = sorted_members(in.code_targets);
  };
  const auto text = in.text;
  const std::span<const std::uint8_t> image =
      in.image != nullptr ? std::span<const std::uint8_t>(*in.image) : std::span<const std::uint8_t>{};
  // Many pointers into one table share the instruction before it.
  std::unordered_map<std::uint32_t, CodeRunEnd> scans;
  const auto scan_end = [&](std::uint32_t t) {
    const auto [it, fresh] = scans.try_emplace(t, CodeRunEnd::Stopped);
    if (fresh && t - text_start < text.size()) {
      it->second = scan_code_run(text.subspan(t - text_start), t, in.cpu, in.fpu).end;
    }
    return it->second;
  };

  for (const std::uint32_t o : in.reloc_targets) {
    if (o % 2 != 0 || o < text_start || o >= text_end) continue;
    if (in.flow_insn_starts.contains(o)) {
      auto_labels.insert(o);
      continue;
    }
    sort_lists();
    const auto t = greatest_below(flow, o);
    if (!t) {
      auto_labels.insert(o);
      continue;
    }
    const bool t_in_text = *t >= text_start && *t < text_end;
    if (!t_in_text || scan_end(*t) == CodeRunEnd::Stopped) {
      // Code that does not read as code up to a flow end may be data after
      // all, and the pointer the start of an item of its own.
      bool isolated = false;
      if (const auto r = greatest_at_or_below(walk_starts, *t)) {
        isolated = !any_in(code_targets, *r, *t) && !any_in(candidates, *r, *t);
      }
      if (!t_in_text || b.blob_starts.contains(*t) || inside_extent(b.walked_runs, *t) || isolated) {
        auto_labels.insert(o);
        continue;
      }
    }
    std::uint32_t length = 2;
    if (*t - text_start < image.size()) {
      const auto insn = decode_insn_at(image.subspan(*t - text_start), *t, in.cpu,
                                       in.fpu);
      length = std::max<std::uint32_t>(insn.length, 2);
    }
    if (std::uint64_t{o} < std::uint64_t{*t} + length) {
      auto_labels.insert(*t);
      mid_insn_refs.insert_or_assign(o, *t);
    } else {
      auto_labels.insert(o);
    }
  }
  for (const auto& entry : mid_insn_refs) auto_labels.erase(entry.first);

  auto& boundaries = labels.label_boundaries;
  boundaries.assign(auto_labels.begin(), auto_labels.end());
  boundaries.insert(boundaries.end(), candidates.begin(), candidates.end());
  std::sort(boundaries.begin(), boundaries.end());
  boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
  return labels;
}

namespace {

// Maps `address` to `target` in a table that the sweep fills in ascending
// address order: a later setting for the same instruction replaces the one
// before.
void set_swept_ref(SweptCodeRefs& refs, std::uint32_t address, std::uint32_t target) {
  if (!refs.empty() && refs.back().first == address) {
    refs.back().second = target;
  } else {
    refs.emplace_back(address, target);
  }
}

}  // namespace

SweptCodeRefs sweep_code_refs(const CodeRefSweepInputs& in) {
  // One pair per instruction that refers to code, in address order: a
  // hashed map spent a node and a bucket on each and, past the caches, a
  // miss on every setting of a large image.
  SweptCodeRefs refs;
  // Second and later words of the instructions swept: a relocated long there
  // is an operand, not a pointer.
  AddressSet interior;
  interior.set_window(in.text_start, std::uint64_t{in.image.size()} + 1);
  std::vector<std::uint64_t> recent;
  ExtentCursor extents(in.data_item_extents);
  const QuietSteps* quiet_steps =
      in.quiet_steps != nullptr && in.quiet_steps->serves(in.image, in.text_start, in.cpu, in.fpu)
          ? in.quiet_steps
          : nullptr;
  const auto text_size = static_cast<std::uint32_t>(in.image.size());
  // The items in a row, up to the latest, of one word at consecutive
  // offsets that found nothing, and the latest one's offset.
  std::size_t quiet_streak = 0;
  std::size_t last_quiet = 0;
  std::size_t t = 0;
  while (t < in.image.size()) {
    const std::uint32_t u = in.text_start + static_cast<std::uint32_t>(t);
    if (const auto end = extents.end_of(u)) {
      // The look-back of the vector-store test stops at a data item.
      t = *end - in.text_start;
      recent.clear();
      quiet_streak = 0;
      continue;
    }
    if (recent.size() == 4 * kRecentKept) recent.erase(recent.begin(), recent.end() - (kRecentKept - 1));
    recent.push_back(t);
    // A quiet instruction refers to nothing: only the words it covers count.
    if (const std::uint8_t quiet = quiet_steps != nullptr ? quiet_steps->length_at(u) : 0) {
      for (std::uint32_t k = 2; k < quiet; k += 2) interior.add(u + k);
      t += quiet;
      continue;
    }
    const m::DecodedInstruction insn = decode_insn_at(in.image.subspan(t), u, in.cpu, in.fpu);
    const std::uint32_t length = std::max<std::uint32_t>(insn.length, 2);
    for (std::uint32_t k = 2; k < length; k += 2) interior.add(u + k);
    const bool call_or_jump = insn.mnemonic_class == m::MnemonicClass::Jsr || insn.mnemonic_class == m::MnemonicClass::Jmp;
    const VectorStore store = find_vector_store(insn, in.text_start, in.text_end, in.image,
                                                text_size, recent, length, in.cpu, in.fpu);
    if (store.found) set_swept_ref(refs, u, store.handler);
    for (std::size_t slot = 0; slot < 2; ++slot) {
      const m::Operand& op = insn.operands[slot];
      if (const auto* branch = op.get<m::BranchTarget>()) {
        set_swept_ref(refs, u, branch->addr);
      } else if (const auto value = absolute_value(op)) {
        if (call_or_jump || (store.found && *value == store.handler)) set_swept_ref(refs, u, *value);
      }
    }
    // A one-word item of a run of its word that found nothing (its operands
    // name no place) lengthens the streak of that word.
    const bool quiet = length == 2 && in_word_run(in.image, t) && !call_or_jump && !store.found &&
                       vq::m68k::reads_nothing_of_its_place(insn);
    const bool repeats = quiet && quiet_streak > 0 && t == last_quiet + 2 && in.image[t] == in.image[last_quiet] &&
                         in.image[t + 1] == in.image[last_quiet + 1];
    quiet_streak = !quiet ? 0 : repeats ? quiet_streak + 1 : 1;
    last_quiet = t;
    t += length;
    if (quiet_streak < recent.size()) continue;
    // Every look-back of the latest item read only words of its run: the
    // items after it that repeat it, up to a data item, find nothing either.
    const std::size_t repeated = repeated_decodes(in.image, last_quiet);
    std::size_t taken = 0;
    while (taken < repeated && !extents.end_of(u + 2 * static_cast<std::uint32_t>(taken + 1))) ++taken;
    last_quiet += 2 * taken;
    push_repeated_offsets(recent, kRecentKept, last_quiet, taken);
    quiet_streak += taken;
    t = last_quiet + 2;
  }

  // The relocated pointers come in the relocation table's order and are
  // merged in after: each setting replaces what the sweep set there, and a
  // later one for the same relocation an earlier one.
  SweptCodeRefs pointers;
  for (const std::uint32_t r : in.relocations) {
    if (interior.contains(r)) continue;
    const std::uint64_t offset = kHeaderSize + (r >= in.text_start ? r - in.text_start : 0);
    // A relocation whose long would reach past the file points nowhere.
    if (offset + 4 > in.file.size()) continue;
    const auto stored = vq::read_be32(in.file, static_cast<std::size_t>(offset));
    if (!stored) continue;
    const std::uint32_t p = in.text_start + *stored;
    if (p >= in.text_start && p < in.text_end && in.flow_insn_starts != nullptr &&
        in.flow_insn_starts->contains(p) &&
        is_plausible_insn_at(p, in.text_start, in.image, in.cpu, in.fpu)) {
      pointers.emplace_back(r, p);
    }
  }
  if (pointers.empty()) return refs;
  std::ranges::stable_sort(pointers, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
  SweptCodeRefs merged;
  merged.reserve(refs.size() + pointers.size());
  auto swept = refs.begin();
  for (std::size_t i = 0; i < pointers.size(); ++i) {
    // Only the last setting of a relocation counts.
    if (i + 1 < pointers.size() && pointers[i + 1].first == pointers[i].first) continue;
    while (swept != refs.end() && swept->first < pointers[i].first) merged.push_back(*swept++);
    if (swept != refs.end() && swept->first == pointers[i].first) ++swept;
    merged.push_back(pointers[i]);
  }
  merged.insert(merged.end(), swept, refs.end());
  return merged;
}

std::vector<std::uint32_t> labels_referred_from_data_only(
    const std::set<std::uint32_t>& labels, const DataOnlyLabelInputs& in,
    const std::function<bool(std::uint32_t)>& kept) {
  const auto extent_of = [](std::span<const AddressSpan> spans,
                            std::uint32_t a) -> const AddressSpan* {
    const auto it = std::upper_bound(spans.begin(), spans.end(), a,
                                     [](std::uint32_t v, const AddressSpan& s) { return v < s.first; });
    if (it == spans.begin()) return nullptr;
    const AddressSpan& s = *std::prev(it);
    return a < s.second ? &s : nullptr;
  };
  // The second scan's references by target.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_target;
  if (in.scan_refs != nullptr) {
    by_target.reserve(in.scan_refs->size());
    for (const auto& [source, target] : *in.scan_refs) by_target.emplace_back(target, source);
    std::ranges::sort(by_target);
  }
  // The tables as disjoint spans, so that a site is looked up in one search.
  std::vector<AddressSpan> sorted_tables(in.tables.begin(), in.tables.end());
  std::ranges::sort(sorted_tables);
  std::vector<AddressSpan> tables;
  for (const auto& t : sorted_tables) {
    if (!tables.empty() && t.first <= tables.back().second) {
      tables.back().second = std::max(tables.back().second, t.second);
    } else {
      tables.push_back(t);
    }
  }
  // Code ends a data item there: the label is where the code resumes.
  std::vector<std::uint32_t> ends;
  ends.reserve(in.data_item_extents.size());
  for (const auto& e : in.data_item_extents) ends.push_back(e.second);

  std::vector<std::uint32_t> out;
  for (const std::uint32_t a : labels) {
    if (std::ranges::binary_search(ends, a) || kept(a)) continue;
    bool any = false;
    bool real = false;
    const auto look = [&](std::uint32_t site) {
      any = true;
      // A reference from code, or an entry of a table that points here.
      if (extent_of(in.data_item_extents, site) == nullptr || extent_of(tables, site) != nullptr) real = true;
    };
    if (in.referrers != nullptr) {
      for (const auto& e : in.referrers->entries_of(a)) look(e.second >= 2 ? e.second - 2 : 0);
    }
    const auto lo = std::ranges::lower_bound(by_target, std::pair<std::uint32_t, std::uint32_t>{a, 0});
    for (auto it = lo; it != by_target.end() && it->first == a && !real; ++it) look(it->second);
    if (any && !real) out.push_back(a);
  }
  return out;
}

DataItemContext settled_data_item_context(const SettledRunView& v,
                                          std::span<const std::uint32_t> sorted_candidates,
                                          PrintableRunCursor* runs) {
  DataItemContext items;
  items.bytes = v.text;
  items.sized_ends = &v.walked_runs;
  items.data_starts = &v.blob_candidates;
  items.data_start_list = sorted_candidates;
  items.candidates = v.label_boundaries;
  items.referenced_addrs = &v.code_targets;
  items.view = DecodingView{.bytes = v.text,
                            .base = v.text_start,
                            .cpu = v.cpu,
                            .fpu = v.fpu,
                            .match_signatures = false,
                            .memo = v.insn_memo};
  items.fixed_ends = &v.data_ranges;
  items.cut_points = v.region_boundaries;
  items.base = v.text_start;
  items.end = v.text_end;
  items.runs = runs;
  return items;
}

namespace {

// One call from outside may be data that decodes as a BSR; calls from two
// places are a routine.
constexpr std::size_t kCallsThatMakeARoutine = 2;

std::span<const std::uint8_t> settled_relocated_text(const SettlementInputs& in) {
  if (in.image == nullptr) return {};
  return *in.image;
}

// The settled run as `data_item_end` reads it, at this step of the
// settlement.
DataItemContext settling_items(const SettlementInputs& in, const RegionSettlement& s,
                               std::span<const std::uint32_t> candidates, PrintableRunCursor* runs) {
  return settled_data_item_context(SettledRunView{.text = in.text,
                                                  .text_start = in.text_start,
                                                  .text_end = in.text_end,
                                                  .cpu = in.cpu,
                                                  .fpu = in.fpu,
                                                  .insn_memo = in.insn_memo,
                                                  .walked_runs = s.runs.walked_runs,
                                                  .blob_candidates = in.blob_candidates,
                                                  .label_boundaries = s.labels.label_boundaries,
                                                  .code_targets = in.code_targets,
                                                  .data_ranges = s.data_ranges,
                                                  .region_boundaries = s.region_boundaries},
                                   candidates, runs);
}

}  // namespace

std::vector<std::uint32_t> called_code_inside_runs(const AddressExtents& runs,
                                                   const AddressSet& code_targets,
                                                   const CalledCodeInputs& in) {
  std::vector<AddressSpan> merged;
  for (const auto& [start, end] : runs) {
    if (!merged.empty() && start <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, end);
    } else {
      merged.emplace_back(start, end);
    }
  }
  const auto run_of = [&merged](std::uint32_t a) -> const AddressSpan* {
    const auto it = std::upper_bound(merged.begin(), merged.end(), a,
                                     [](std::uint32_t v, const AddressSpan& s) { return v < s.first; });
    if (it == merged.begin()) return nullptr;
    const AddressSpan& span = *std::prev(it);
    return a < span.second ? &span : nullptr;
  };
  std::vector<std::uint32_t> out;
  if (merged.empty() || in.referrers == nullptr || in.code_refs == nullptr) return out;
  const auto is_call = [&](std::uint32_t site) {
    if (site < in.text_start || site - in.text_start >= in.image.size()) return false;
    const auto insn = decode_insn_at(in.image.subspan(site - in.text_start), site, in.cpu, in.fpu);
    return insn.mnemonic_class == m::MnemonicClass::Jsr || insn.mnemonic_class == m::MnemonicClass::Bsr;
  };
  for (const std::uint32_t t : code_targets) {
    const AddressSpan* span = run_of(t);
    if (span == nullptr || t == span->first || t % 2 != 0) continue;
    std::size_t calls = 0;
    for (const auto& entry : in.referrers->entries_of(t)) {
      if (entry.second < 2) continue;
      const std::uint32_t site = entry.second - 2;
      const auto ref = in.code_refs->find(site);
      if (ref == in.code_refs->end() || ref->second != t || run_of(site) != nullptr) continue;
      if (in.flow_insn_starts != nullptr && !in.flow_insn_starts->contains(site)) continue;
      if (is_call(site) && ++calls == kCallsThatMakeARoutine) break;
    }
    if (calls == kCallsThatMakeARoutine) out.push_back(t);
  }
  std::ranges::sort(out);
  return out;
}

namespace {

// Whether `t` lies inside the instruction that starts at the nearest of
// `starts` below it, outside the data extents, within an instruction's reach.
template <typename InExtent>
bool inside_instruction_from(const SettlementInputs& in, std::span<const std::uint8_t> text, std::uint32_t t,
                             const AddressSet& starts, const InExtent& in_extent) {
  const std::uint32_t base = in.text_start;
  for (std::uint32_t back = 2; back < m::kMaxInstructionBytes && back <= t - base; back += 2) {
    const std::uint32_t s = t - back;
    if (!starts.contains(s) || in_extent(s) || s - base >= text.size()) continue;
    const m::DecodedInstruction insn = decode_insn_at(text.subspan(s - base), s, in.cpu, in.fpu);
    return back < std::max<std::uint32_t>(insn.length, 2);
  }
  return false;
}

// Takes the labels that only text read as code refers to out of the labels
// and the boundaries, and settles the data items again without them: the
// items they cut in two are whole again.
// Whether it took out a data start that a label alone had made: the data
// item before it may then have covered another such start.
bool drop_labels_referred_from_data_only(const SettlementInputs& in, RegionSettlement& s,
                                         std::span<const std::uint32_t> candidates) {
  SettledRuns& b = s.runs;
  const auto user_labels = in.user_label_addresses;
  const auto& extents = s.data_item_extents;
  const auto in_extent = [&](std::uint32_t a) {
    const auto it = std::upper_bound(extents.begin(), extents.end(), a,
                                     [](std::uint32_t v, const AddressSpan& e) { return v < e.first; });
    return it != extents.begin() && a < std::prev(it)->second;
  };
  // A data start that its label alone made, inside an instruction of code
  // (a "branch" of text read as code named it, and the named-data filter
  // took the place for data), goes with the label.
  const auto text = in.text;
  // The sweep cut its items at the label, so the instruction is decoded
  // whole from the item before; the data start's own item does not count.
  const auto inside_code = [&](std::uint32_t a) {
    return inside_instruction_from(in, text, a, in.flow_insn_starts, in_extent);
  };
  std::vector<std::uint32_t> made_by_label;
  const auto kept = [&](std::uint32_t a) {
    if (b.blob_starts.contains(a) && !in.blob_candidates.contains(a) && inside_code(a)) {
      made_by_label.push_back(a);
    } else if (b.blob_starts.contains(a) || in.blob_candidates.contains(a)) {
      return true;
    }
    return in.reloc_targets.contains(a) || in.walked_pointer_targets.contains(a) ||
           s.data_ranges.contains(a) || std::ranges::binary_search(s.region_boundaries, a) ||
           std::ranges::binary_search(user_labels, a) || a == in.text_start;
  };
  // A pointer into an "instruction" that the listing writes as data (text
  // read as code) was moved to that instruction's start; it goes back to
  // where it points, and the start keeps its label only for a reference from
  // outside the data.
  std::vector<std::uint32_t> moved_to;
  std::vector<std::uint32_t> moved_from;
  auto& interior = s.labels.interior_refs;
  for (auto it = interior.begin(); it != interior.end();) {
    const auto [pointer, start] = *it;
    if (pointer % 2 == 0 && in.reloc_targets.contains(pointer) && in_extent(start)) {
      moved_to.push_back(pointer);
      moved_from.push_back(start);
      it = interior.erase(it);
    } else {
      ++it;
    }
  }
  for (const std::uint32_t pointer : moved_to) s.labels.auto_labels.insert(pointer);
  std::vector<std::uint32_t> unmoved;
  for (const std::uint32_t start : moved_from) {
    const auto refs = in.referrers.entries_of(start);
    const bool outside = std::ranges::any_of(refs, [&](const ReferrerTable::Entry& e) {
      return e.second < 2 || !in_extent(e.second - 2);
    });
    if (!outside && !kept(start)) unmoved.push_back(start);
  }

  std::vector<AddressSpan> tables(in.offset_tables.begin(), in.offset_tables.end());
  tables.insert(tables.end(), in.walked_tables.begin(), in.walked_tables.end());
  auto dropped = labels_referred_from_data_only(
      s.labels.auto_labels,
      DataOnlyLabelInputs{.data_item_extents = s.data_item_extents,
                          .referrers = &in.referrers,
                          .scan_refs = &in.code_ref_srcs,
                          .tables = tables},
      kept);
  dropped.insert(dropped.end(), unmoved.begin(), unmoved.end());
  std::ranges::sort(dropped);
  dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  if (dropped.empty() && moved_to.empty()) return false;
  bool data_start_dropped = false;
  for (const std::uint32_t a : dropped) {
    s.labels.auto_labels.erase(a);
    s.dropped_code_ref_targets.push_back(a);
    if (std::ranges::find(made_by_label, a) != made_by_label.end()) {
      b.blob_starts.erase(a);
      b.blob_regions.erase(a);
      b.walked_runs.erase(a);
      data_start_dropped = true;
    }
  }
  std::vector<std::uint32_t> left;
  left.reserve(s.labels.label_boundaries.size() + moved_to.size());
  std::ranges::set_difference(s.labels.label_boundaries, dropped, std::back_inserter(left));
  left.insert(left.end(), moved_to.begin(), moved_to.end());
  std::ranges::sort(left);
  left.erase(std::unique(left.begin(), left.end()), left.end());
  s.labels.label_boundaries = std::move(left);
  PrintableRunCursor runs;
  const DataItemContext items = settling_items(in, s, candidates, &runs);
  s.data_item_extents = collect_data_item_extents(b.blob_starts, items);
  return data_start_dropped;
}

// A pointer target where text starts was judged code before the runs were
// settled when a "branch" pointed at it; once every such branch lies in
// text the listing writes as data, the target is the string it looks like.
void claim_strings_behind_text_branches(const SettlementInputs& in, RegionSettlement& s,
                                        std::span<const std::uint32_t> candidates) {
  SettledRuns& b = s.runs;
  const auto& extents = s.data_item_extents;
  const auto in_extent = [&](std::uint32_t a) {
    const auto it = std::upper_bound(extents.begin(), extents.end(), a,
                                     [](std::uint32_t v, const AddressSpan& e) { return v < e.first; });
    return it != extents.begin() && a < std::prev(it)->second;
  };
  const std::uint32_t base = in.text_start;
  const auto text = in.text;
  bool claimed = false;
  for (const std::uint32_t t : in.reloc_targets) {
    if (t < base || t - base >= text.size() || in_extent(t) || b.blob_starts.contains(t)) continue;
    const auto refs = in.referrers.entries_of(t);
    if (refs.empty() || !is_probable_string_at(base, text, t)) continue;
    const bool called = std::ranges::any_of(refs, [&](const ReferrerTable::Entry& e) {
      if (e.second < 2) return true;
      const std::uint32_t site = e.second - 2;
      const auto ref = in.code_refs.find(site);
      return ref != in.code_refs.end() && ref->second == t && !in_extent(site);
    });
    if (called) continue;
    b.blob_starts.insert(t);
    claimed = true;
  }
  if (!claimed) return;
  PrintableRunCursor runs;
  const DataItemContext items = settling_items(in, s, candidates, &runs);
  s.data_item_extents = collect_data_item_extents(b.blob_starts, items);
}

// A walked run that starts with a C string and ends inside it stopped where
// the rest of the text happened to read as code ("ps", NUL, NUL as MOVEQ
// and ORI.B): it reaches to the terminator, and to the NUL that pads the
// string to a word, unless code is referred to inside. So does a run that
// ends inside one of the texts that follow the first without a gap (the
// rows of a picture drawn in characters, which code walks from the first),
// and it goes on over each further text of eight printable bytes or more.
void extend_runs_over_strings(const SettlementInputs& in, SettledRuns& b) {
  const std::uint32_t base = in.text_start;
  const auto text = in.text;
  const auto& targets = in.code_ref_targets;
  const auto referred = [&](std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t a = from; a < to; ++a) {
      if (targets.contains(static_cast<std::uint32_t>(a))) return true;
    }
    return false;
  };
  PrintableRunCursor runs;
  for (auto& [start, end] : b.walked_runs) {
    if (!terminated_run4_at(base, text, start, runs)) continue;
    // The texts from the start on, each right after the terminator of the
    // one before, while they begin below the run's end.
    std::uint64_t to = start;
    std::size_t total = 0;
    while (to < end) {
      const auto length = match_cstring_at(base, text, static_cast<std::uint32_t>(to), runs);
      if (!length || (total += *length) > kLongestStringRun) break;
      to += *length;
    }
    if (to <= end || to - base > text.size()) continue;
    if (referred(end, to)) continue;
    // Further texts that read as text, not as code.
    while (to - base < text.size()) {
      const auto next = terminated_text8_at(base, text, static_cast<std::uint32_t>(to));
      if (!next || (total += *next) > kLongestStringRun || referred(to, to + *next)) break;
      to += *next;
    }
    if (to % 2 != 0 && to - base < text.size() && text[to - base] == 0) ++to;
    end = static_cast<std::uint32_t>(to);
  }
}

// Without a relocation table a long of the image that holds an address of
// its code is a pointer: a ROM's tables of handlers are runs of them.
bool is_raw_pointer_to_code(const SettlementInputs& in, std::span<const std::uint8_t> text,
                            std::uint64_t at) {
  const std::uint32_t base = in.text_start;
  if (at < base || at - base + 4 > text.size() || at % 2 != 0) return false;
  const auto value = vq::read_be32(text, static_cast<std::size_t>(at - base));
  if (!value || *value % 2 != 0 || *value < kLowestRawPointer || *value < base ||
      *value - base >= text.size()) {
    return false;
  }
  return in.flow_insn_starts.contains(*value);
}

// A walked run that stops where a table of such pointers goes on reaches to
// the table's end, unless code is referred to where the run would grow. The
// table's own words read as instructions (an address's low word as a BRA.S)
// refer to places too: those references name nothing.
void extend_runs_over_pointer_tables(const SettlementInputs& in, SettledRuns& b) {
  if (in.kind != InputKind::Raw) return;
  const auto text = in.text;
  const auto referred_from_outside = [&](std::uint32_t t, std::uint64_t lo, std::uint64_t hi) {
    if (!in.code_ref_targets.contains(t)) return false;
    const auto refs = in.referrers.entries_of(t);
    // Named by no instruction (a seed of the walk): that still counts.
    return refs.empty() || std::ranges::any_of(refs, [&](const ReferrerTable::Entry& e) {
             const std::uint64_t site = e.second >= 2 ? e.second - 2 : 0;
             return e.second < 2 || site < lo || site >= hi;
           });
  };
  for (auto& [start, end] : b.walked_runs) {
    // Only a run that holds pointers itself, counted in longs from its
    // start, is a table that goes on.
    if (end - start < 4) continue;
    std::uint64_t to = std::uint64_t{start} + (end - start) / 4 * 4;
    if (!is_raw_pointer_to_code(in, text, to - 4)) continue;
    std::uint64_t table_end = to;
    while (is_raw_pointer_to_code(in, text, table_end)) table_end += 4;
    while (to < table_end && !referred_from_outside(static_cast<std::uint32_t>(to), start, table_end)) to += 4;
    end = static_cast<std::uint32_t>(std::max<std::uint64_t>(end, to));
  }
}

// Whether `t` lies after the start of an instruction that flow reached and
// inside it: a label there would cut real code. Starts inside the data
// extents (flow that ran into a table before the table was known) do not
// count, nor do the items of the sweep that no flow reached (the padding
// word before a routine, which reads as an ORI.B over its first word).
template <typename InExtent>
bool inside_flow_instruction(const SettlementInputs& in, std::span<const std::uint8_t> text, std::uint32_t t,
                             const InExtent& in_extent) {
  const auto& starts = in.reached;
  return !starts.contains(t) && inside_instruction_from(in, text, t, starts, in_extent);
}

// A long of a raw image whose value lies in the image, high enough to be no
// small number: the address of the image, or an odd one of a string.
std::optional<std::uint32_t> raw_image_address_at(const SettlementInputs& in, std::span<const std::uint8_t> text,
                                                  std::uint64_t at) {
  const std::uint32_t base = in.text_start;
  if (at < base || at - base + 4 > text.size()) return std::nullopt;
  const auto value = vq::read_be32(text, static_cast<std::size_t>(at - base));
  if (!value || *value < kLowestRawPointer || *value < base || *value - base >= text.size()) return std::nullopt;
  return value;
}

// Whether printable text begins at `off`: at the start of a data extent or
// after a NUL, the end of the text before.
bool starts_text(std::span<const std::uint8_t> text, std::uint32_t off, bool extent_start) {
  const auto printable = [](std::uint8_t b) { return b >= 0x20 && b <= 0x7E; };
  if (off >= text.size() || !printable(text[off])) return false;
  return extent_start || (off > 0 && text[off - 1] == 0);
}

// How near another image address a long must stand to count as an entry of
// a table of pointers or of a structure that holds several (a GEM object of
// 24 bytes, a text description with three pointers side by side). A lone
// long among font or bitmap bytes that happens to spell an address is no
// pointer.
constexpr std::uint32_t kPointerNeighbourReach = 24;

// Whether the bytes of [from, to) decode as code: at most one item in 32 may
// be a word that decodes as no instruction. Real code of a ROM stays below
// one in 300; a bitmap read as code has one in ten or more. Fewer than 32
// items say too little (a fragment of code that a table points at, with a
// padding word), so they count as code.
bool decodes_as_code(const SettlementInputs& in, std::span<const std::uint8_t> text, std::uint32_t from,
                     std::uint32_t to) {
  const std::uint32_t base = in.text_start;
  // A quiet instruction is a whole one: only its length counts here.
  const QuietSteps& quiet = in.quiet_steps;
  const bool quiet_known = quiet.serves(text, base, in.cpu, in.fpu);
  std::uint64_t items = 0;
  std::uint64_t undecodable = 0;
  for (std::uint32_t a = from; std::uint64_t{a} + 2 <= to;) {
    if (const std::uint8_t length = quiet_known ? quiet.length_at(a) : 0) {
      ++items;
      if (std::uint64_t{a} + length > to) break;
      a += length;
      continue;
    }
    const m::DecodedInstruction insn = decode_insn_at(text.subspan(a - base), a, in.cpu, in.fpu);
    ++items;
    if (insn.is_data() || insn.length < 2) {
      ++undecodable;
      a += 2;
      continue;
    }
    if (std::uint64_t{a} + insn.length > to) break;
    a += insn.length;
  }
  return items < 32 || undecodable * 32 <= items;
}

// Whether an operand of `insn` holds `target` itself: a branch, an absolute
// or PC-relative address, an immediate. A target worked out from a table
// after an indexed jump is a guess at the table's layout, not a name.
bool names_in_operand(const m::DecodedInstruction& insn, std::uint32_t target) {
  if (insn.is_data()) return false;
  return std::ranges::any_of(std::span(insn.operands).first(2), [&](const m::Operand& op) {
    if (const auto* a = op.get<m::BranchTarget>()) return a->addr == target;
    if (const auto* a = op.get<m::AbsLong>()) return a->addr == target;
    if (const auto* a = op.get<m::AbsShort>()) return a->addr == target;
    if (const auto* a = op.get<m::PcDisp>()) return a->addr == target;
    if (const auto* a = op.get<m::Immediate>()) return a->value == target;
    return false;
  });
}

// A block of a raw image that a table or a structure of pointers names, that
// nothing flow reaches names inside and that does not decode as credible
// code, is one piece of data up to the next place that reached code or
// another pointer names: a font's bitmap after its header. Its bytes decode
// as branches to each other, and those references, from no code that flow
// reaches, would cut it into pieces of false code.
void extend_runs_over_pointed_blocks(const SettlementInputs& in, SettledRuns& b) {
  if (in.kind != InputKind::Raw) return;
  const auto text = in.text;
  const std::uint32_t base = in.text_start;
  std::vector<std::uint32_t> pointed;
  std::vector<std::uint32_t> at_sites;
  // Runs overlap (one per data start inside a table, all to its end): the
  // longs of each place are read once.
  std::uint64_t covered = 0;
  for (const auto& [run_start, end] : b.walked_runs) {
    if (end <= covered) continue;
    const std::uint64_t start = std::max<std::uint64_t>(run_start, covered);
    covered = end;
    at_sites.clear();
    for (std::uint64_t at = start + (start % 2); at + 4 <= end; at += 2) {
      if (!raw_image_address_at(in, text, at)) continue;
      at_sites.push_back(static_cast<std::uint32_t>(at));
      at += 2;
    }
    for (std::size_t i = 0; i < at_sites.size(); ++i) {
      const bool beside = (i > 0 && at_sites[i] - at_sites[i - 1] <= kPointerNeighbourReach) ||
                          (i + 1 < at_sites.size() && at_sites[i + 1] - at_sites[i] <= kPointerNeighbourReach);
      if (beside) pointed.push_back(*raw_image_address_at(in, text, at_sites[i]));
    }
  }
  if (pointed.empty()) return;
  std::ranges::sort(pointed);
  pointed.erase(std::unique(pointed.begin(), pointed.end()), pointed.end());
  // What names a place from outside any such block: an instruction that
  // flow reaches, what one of them refers to, and every pointer of the
  // tables. Then also what any other instruction refers to, unless it lies
  // in a block that, so bounded, does not read as code: false code names
  // nothing.
  const AddressSet& reached = in.reached;
  std::vector<std::uint32_t> named = sorted_members(reached);
  for (const auto& [site, target] : in.code_refs) {
    if (reached.contains(site)) named.push_back(target);
  }
  named.insert(named.end(), pointed.begin(), pointed.end());
  const auto text_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(in.text_end, base + text.size()));
  std::vector<AddressSpan> blocks;
  // A block that reads as code up to the first bound reads so up to a
  // nearer one as well, near enough: only the others are asked again.
  std::vector<std::uint32_t> starts;
  for (const std::uint32_t t : pointed) {
    if (t % 2 == 0 && t < text_end && !reached.contains(t) && !starts_text(text, t - base, true)) starts.push_back(t);
  }
  const auto find_blocks = [&] {
    std::ranges::sort(named);
    named.erase(std::unique(named.begin(), named.end()), named.end());
    blocks.clear();
    for (const std::uint32_t t : starts) {
      const auto next = std::ranges::upper_bound(named, t);
      const std::uint32_t end = next == named.end() ? text_end : std::min(*next, text_end);
      if (end > t && !decodes_as_code(in, text, t, end)) blocks.emplace_back(t, end);
    }
    starts.clear();
    for (const auto& block : blocks) starts.push_back(block.first);
  };
  find_blocks();
  const auto in_block = [&](std::uint32_t a) {
    const auto it = std::ranges::upper_bound(blocks, a, {}, &AddressSpan::first);
    return it != blocks.begin() && a < std::prev(it)->second;
  };
  const auto& runs = b.walked_runs;
  const auto in_run = [&](std::uint32_t a) {
    const auto it = runs.upper_bound(a);
    return it != runs.begin() && a < std::prev(it)->second;
  };
  const auto names = [&](std::uint32_t site, std::uint32_t target) {
    if (site < base || site - base >= text.size() || in_block(site) || in_run(site)) return false;
    return names_in_operand(decode_insn_at(text.subspan(site - base), site, in.cpu, in.fpu), target);
  };
  for (const auto& [site, target] : in.code_refs) {
    if (in_block(target) && names(site, target)) named.push_back(target);
  }
  for (const auto& [site, target] : in.code_ref_srcs) {
    if (in_block(target) && names(site, target)) named.push_back(target);
  }
  find_blocks();
  for (const auto& [t, end] : blocks) {
    auto& run = b.walked_runs[t];
    run = std::max(run, end);
    b.blob_starts.insert(t);
  }
}

// The places the pointers inside the settled data extents of a raw image
// point to get labels, and the walk writes the pointers as the labels. A
// long is taken for a pointer when another stands beside it (a table, or a
// structure of several); alone, when it points at the start of a text, or
// at code found by flow from the start of its data item, as a vector does.
// A pointer to code that flow did not find (the handlers of a ROM's function
// table, reached only through it) needs a neighbour that points at code too,
// and never lands inside an instruction that flow found.
void label_raw_pointer_targets(const SettlementInputs& in, RegionSettlement& s) {
  if (in.kind != InputKind::Raw) return;
  const auto text = in.text;
  const auto& extents = s.data_item_extents;
  const auto in_extent = [&](std::uint32_t a) {
    const auto it = std::upper_bound(extents.begin(), extents.end(), a,
                                     [](std::uint32_t v, const AddressSpan& e) { return v < e.first; });
    return it != extents.begin() && a < std::prev(it)->second;
  };
  const auto extent_starts = [&](std::uint32_t a) {
    const auto it = std::lower_bound(extents.begin(), extents.end(), a,
                                     [](const AddressSpan& e, std::uint32_t v) { return e.first < v; });
    return it != extents.end() && it->first == a;
  };
  auto& sites = s.raw_pointer_sites;
  sites.clear();
  struct Candidate {
    std::uint32_t at, target;
  };
  std::vector<Candidate> found;
  for (const auto& [start, end] : extents) {
    found.clear();
    for (std::uint64_t at = start + (start % 2); at + 4 <= end; at += 2) {
      const auto target = raw_image_address_at(in, text, at);
      if (!target) continue;
      found.push_back({static_cast<std::uint32_t>(at), *target});
      at += 2;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto [at, target] = found[i];
      const bool to_flow_code = target % 2 == 0 && !in_extent(target) && is_raw_pointer_to_code(in, text, at);
      // For a pointer to code, a neighbour that points outside the data
      // too: a pointer to code beside one to data is no table of handlers.
      const auto neighbour = [&](std::size_t j, bool to_code) {
        const auto d = j < i ? at - found[j].at : found[j].at - at;
        return d <= kPointerNeighbourReach && (!to_code || !in_extent(found[j].target));
      };
      const auto beside = [&](bool to_code) {
        return (i > 0 && neighbour(i - 1, to_code)) || (i + 1 < found.size() && neighbour(i + 1, to_code));
      };
      bool take = false;
      if (in_extent(target)) {
        // Alone, a pointer to data is one to the start of a text: a GEM
        // object's string among boxes, whose specifications are colours.
        take = beside(false) || starts_text(text, target - in.text_start, extent_starts(target));
      } else if (target % 2 == 0) {
        // Inside a run of other bytes (a font's bitmap) a lone long that
        // spells an address of code is as likely chance.
        take = (to_flow_code && (at == start || beside(true))) ||
               (beside(true) && !inside_flow_instruction(in, text, target, in_extent));
      }
      if (!take) continue;
      s.labels.auto_labels.insert(target);
      sites.push_back(at);
    }
  }
}

// The routines that code calls from two places inside `runs`.
std::vector<std::uint32_t> called_code_inside(const SettlementInputs& in, const AddressExtents& runs) {
  return called_code_inside_runs(runs, in.code_ref_targets,
                                 CalledCodeInputs{.referrers = &in.referrers,
                                                  .code_refs = &in.code_refs,
                                                  .flow_insn_starts = &in.flow_insn_starts,
                                                  .image = settled_relocated_text(in),
                                                  .text_start = in.text_start,
                                                  .cpu = in.cpu,
                                                  .fpu = in.fpu});
}

// A settled item can still run over a routine that code calls from two
// places: a text whose last bytes are followed by a routine whose first
// word reads as two more letters and a NUL ("0o", NUL: MOVEA.W 8(A7),A0)
// goes on as text over the routine. The item ends where the routine
// begins, as a walked run does.
void cut_items_at_called_code(const SettlementInputs& in, RegionSettlement& s,
                              std::span<const std::uint32_t> candidates) {
  auto& extents = s.data_item_extents;
  AddressExtents runs;
  for (const auto& [start, end] : extents) runs.emplace_hint(runs.end(), start, end);
  const auto cuts = called_code_inside(in, runs);
  if (cuts.empty()) return;
  auto& boundaries = s.region_boundaries;
  boundaries.insert(boundaries.end(), cuts.begin(), cuts.end());
  std::ranges::sort(boundaries);
  boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
  PrintableRunCursor runs_cursor;
  const DataItemContext items = settling_items(in, s, candidates, &runs_cursor);
  extents = collect_data_item_extents(s.runs.blob_starts, items);
}

// An extent is the union of the items of its data starts, and one of them
// may begin inside another (an odd string start inside the item of the word
// before it) and reach past its end. The text walk starts items only at
// data starts, so the place where one item ends inside the extent becomes
// one: otherwise the walk would decode the rest of the extent as code.
void chain_items_over_extents(const SettlementInputs& in, RegionSettlement& s,
                              std::span<const std::uint32_t> candidates) {
  PrintableRunCursor runs;
  const DataItemContext items = settling_items(in, s, candidates, &runs);
  for (const auto& [start, end] : s.data_item_extents) {
    std::uint32_t a = start;
    while (a < end) {
      const std::uint32_t least = a >= 0xFFFFFFFEu ? 0xFFFFFFFFu : a + 2;
      const std::uint32_t e = std::max(data_item_end(a, items), least);
      if (e >= end || e <= a) break;
      s.runs.blob_starts.insert(e);
      a = e;
    }
  }
}

}  // namespace

SettledRuns settle_walked_runs(const SettlementInputs& in, SettledRuns runs) {
  {
    const auto cuts = called_code_inside(in, runs.walked_runs);
    cut_at_boundaries(runs.walked_runs, cuts);
    cut_at_boundaries(runs.blob_regions, cuts);
  }
  extend_runs_over_strings(in, runs);
  extend_runs_over_pointer_tables(in, runs);
  extend_runs_over_pointed_blocks(in, runs);
  merge_walked_runs(runs.walked_runs, runs.blob_starts);
  return runs;
}

RegionSettlement settle_data_items(const SettlementInputs& in, LaidRegions laid, SettlementLabels labels) {
  RegionSettlement s{.runs = std::move(laid.runs),
                     .data_ranges = std::move(laid.data_ranges),
                     .region_boundaries = std::move(laid.region_boundaries),
                     .labels = std::move(labels),
                     .dropped_code_ref_targets = {},
                     .data_item_extents = {},
                     .real_code_ref_srcs = {},
                     .raw_pointer_sites = {}};
  const std::vector<std::uint32_t> candidates = sorted_members(in.blob_candidates);
  {
    PrintableRunCursor runs;
    const DataItemContext items = settling_items(in, s, candidates, &runs);
    s.data_item_extents = collect_data_item_extents(s.runs.blob_starts, items);
  }
  cut_items_at_called_code(in, s, candidates);
  // Each round can uncover a start that the item of a dropped one covered;
  // a few rounds reach them all in practice.
  for (int round = 0; round < 4 && drop_labels_referred_from_data_only(in, s, candidates); ++round) {
  }
  claim_strings_behind_text_branches(in, s, candidates);
  chain_items_over_extents(in, s, candidates);
  label_raw_pointer_targets(in, s);

  if (in.image == nullptr) return s;
  s.real_code_ref_srcs = sweep_code_refs(CodeRefSweepInputs{.text_start = in.text_start,
                                                            .text_end = in.text_end,
                                                            .image = *in.image,
                                                            .data_item_extents = s.data_item_extents,
                                                            .relocations = in.relocations,
                                                            .file = in.file,
                                                            .flow_insn_starts = &in.flow_insn_starts,
                                                            .cpu = in.cpu,
                                                            .fpu = in.fpu,
                                                            .quiet_steps = &in.quiet_steps});
  return s;
}

RegionSettlement run_region_settlement(const SettlementInputs& in, SettledRuns runs, SettlementLabels labels,
                                       const NamingServices& services) {
  runs = settle_walked_runs(in, std::move(runs));
  const auto stos = stos_data_ranges(in.file, in.stos_compiled, in.text_start, services);
  LaidRegions laid = lay_user_and_stos_regions(in, stos, std::move(runs));
  labels.auto_labels.insert(laid.labels_added.begin(), laid.labels_added.end());
  labels = place_pointer_targets(in, laid.runs, std::move(labels));
  return settle_data_items(in, std::move(laid), std::move(labels));
}

}  // namespace zuviz
