#include "core/address_set.hpp"
#include "classify/code_discovery.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>

#include "classify/code_discovery_decode.hpp"
#include "classify/code_discovery_work.hpp"
#include "classify/plausibility.hpp"
#include "classify/shapes.hpp"
#include "classify/strings.hpp"
#include "core/relocated_text.hpp"
#include "input/collections.hpp"
#include "input/decode_front.hpp"
#include "input/pipeline_predicates.hpp"
#include "classify/boundary_scans.hpp"
#include "classify/call_targets.hpp"
#include "core/label_names.hpp"
#include "stos/stos_data_ranges.hpp"
#include "stos/stos_recognisers.hpp"
#include "vq/base/bytes.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

// The views that are not plain copies of a record member.
void derive_views(const CodeDiscovery& d, DiscoveryViews& v) {
  // Sealed edges come in (site, target) order, so each new site goes at the
  // end of the map without a search.
  for (const auto& [site, target] : d.edges) {
    if (site == 0) continue;
    if (v.code_refs.empty() || v.code_refs.rbegin()->first < site) {
      v.code_refs.emplace_hint(v.code_refs.end(), site, target);
      continue;
    }
    const auto [it, inserted] = v.code_refs.emplace(site, target);
    if (!inserted) it->second = std::min(it->second, target);
  }
  v.walk_starts = AddressSet(d.flow_stops.window_base(), d.flow_stops.window_size());
  for (const auto stop : d.flow_stops) {
    if (!d.code_seeds.contains(stop)) v.walk_starts.add(stop);
  }
  // The sets iterate in ascending order.
  v.routine_starts.reserve(d.code_seeds.size());
  for (const std::uint32_t s : d.code_seeds) v.routine_starts.push_back(s);
}

}  // namespace

DiscoveryViews discovery_views(const CodeDiscovery& d) {
  DiscoveryViews v;
  derive_views(d, v);
  v.flow_insn_starts = d.item_starts;
  v.code_ref_targets = d.code_seeds;
  v.walked_pointer_targets = d.reloc_data_refs;
  v.island_hint_starts = d.data_refs;
  v.auto_labels = std::set<std::uint32_t>(d.split_points.begin(), d.split_points.end());
  v.offset_tables = d.offset_tables;
  v.walked_tables = d.walked_tables;
  return v;
}

DiscoveryViews take_discovery_views(CodeDiscovery& d) {
  DiscoveryViews v;
  derive_views(d, v);
  v.flow_insn_starts = std::move(d.item_starts);
  v.code_ref_targets = std::move(d.code_seeds);
  v.walked_pointer_targets = std::move(d.reloc_data_refs);
  v.island_hint_starts = std::move(d.data_refs);
  v.auto_labels = std::set<std::uint32_t>(d.split_points.begin(), d.split_points.end());
  d.split_points = AddressSet();
  v.offset_tables = std::move(d.offset_tables);
  v.walked_tables = std::move(d.walked_tables);
  return v;
}

namespace {

constexpr std::size_t kHeaderSize = 28;

// A range of addresses, end exclusive, kept in 64 bits so that a range at the
// top of the address space neither wraps nor vanishes.
struct WideRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool contains(std::uint32_t a) const { return start <= a && a < end; }
};

const WideRange* first_range_containing(const std::vector<WideRange>& ranges, std::uint32_t a) {
  for (const WideRange& r : ranges) {
    if (r.contains(a)) return &r;
  }
  return nullptr;
}

// A short C string (cyccheck's "one nop", "lsl #0") in a table of
// pointers whose entries pair each text with a routine: the entries one or
// two longs away, over relocated longs only, point at longer strings, so this
// column of the table holds texts, however the short one decodes.
constexpr std::size_t kShortestTableText = 4;

bool short_text_in_string_column(std::span<const std::uint8_t> file, std::uint32_t text_start,
                                 std::span<const std::uint8_t> text, const std::vector<std::uint32_t>& relocs,
                                 std::uint32_t site, std::uint32_t target) {
  const std::size_t off = target - text_start;
  const auto from = text.subspan(off);
  const auto run = static_cast<std::size_t>(std::ranges::find_if_not(from, is_printable_byte) - from.begin());
  if (run < kShortestTableText || off + run >= text.size() || text[off + run] != 0) return false;
  const auto relocated = [&](std::uint64_t a) {
    return a <= 0xFFFFFFFFu && std::ranges::binary_search(relocs, static_cast<std::uint32_t>(a));
  };
  for (const std::uint32_t stride : {4u, 8u}) {
    for (const int side : {-1, 1}) {
      const std::int64_t other = std::int64_t{site} + side * std::int64_t{stride};
      if (other < std::int64_t{text_start}) continue;
      bool all = true;
      for (std::int64_t a = std::min<std::int64_t>(site, other); a <= std::max<std::int64_t>(site, other) && all;
           a += 4) {
        all = relocated(static_cast<std::uint64_t>(a));
      }
      if (!all) continue;
      const auto stored = vq::read_be32(file, kHeaderSize + static_cast<std::size_t>(other - text_start));
      if (!stored) continue;
      const std::uint64_t t = std::uint64_t{*stored} + text_start;
      // A text that starts inside this run is the run's own tail: the
      // target's bytes run into it (a routine's NOP and RTS read "NqNu").
      if (t > target && t <= std::uint64_t{target} + run) continue;
      if (t <= 0xFFFFFFFFu && t >= text_start && t - text_start < text.size() &&
          is_probable_string_at(text_start, text, static_cast<std::uint32_t>(t))) {
        return true;
      }
    }
  }
  return false;
}

// Text lines from the first byte on: printable bytes, tabs and line ends
// only, over the first 256 bytes (or all, when fewer; at least 16). Code
// has opcode and operand bytes outside that set within a few words.
bool opens_as_plain_text(std::span<const std::uint8_t> text) {
  constexpr std::size_t kLook = 256;
  constexpr std::size_t kLeast = 16;
  const auto head = text.first(std::min(kLook, text.size()));
  if (head.size() < kLeast) return false;
  return std::ranges::all_of(head, [](std::uint8_t b) {
    return is_printable_byte(b) || b == '\t' || b == '\r' || b == '\n';
  });
}

std::uint32_t item_length_of(const m::DecodedInstruction& insn) {
  return insn.length < 3 ? 2u : insn.length;
}

bool stops_flow(const m::DecodedInstruction& insn) {
  if (insn.status != m::kStatusComplete) return true;
  if (insn.holds_data_word()) return true;
  return ends_flow(insn);
}

// A routine ends the program when its first few instructions run straight,
// without a branch, call or return, into a TRAP #1 that terminates it
// (Pterm0 as CLR.W -(SP); Pterm0, Pterm and Ptermres as MOVE.W #n,-(SP)).
constexpr int kTerminatingRoutineReach = 8;

bool ends_program_at(std::span<const std::uint8_t> text, std::size_t at) {
  if (at >= 2 && text[at - 2] == 0x42 && text[at - 1] == 0x67) return true;
  if (at < 4 || text[at - 4] != 0x3F || text[at - 3] != 0x3C || text[at - 2] != 0x00) return false;
  return text[at - 1] == 0x00 || text[at - 1] == 0x4C || text[at - 1] == 0x31;
}

bool routine_terminates(const DiscoveryWork& w, std::uint32_t target) {
  if (!w.in_text(target) || (target & 1u) != 0) return false;
  std::size_t off = target - w.text_start;
  for (int k = 0; k < kTerminatingRoutineReach && off + 2 <= w.text_size; ++k) {
    const auto insn = decode_insn_at(w.text.subspan(off), w.text_start + static_cast<std::uint32_t>(off),
                                     w.cpu, w.fpu);
    if (insn.status != m::kStatusComplete || insn.holds_data_word()) return false;
    if (insn.mnemonic_class == m::MnemonicClass::Trap) {
      const auto* imm = insn.operands[0].get<m::Immediate>();
      return imm != nullptr && imm->value == 1 && ends_program_at(w.text, off);
    }
    if (changes_flow(insn)) return false;
    off += item_length_of(insn);
  }
  return false;
}

// A call of a routine that ends the program does not come back: what
// follows it (often the texts the failing path names) is no fall-through.
// The answer depends on the routine alone, and a program calls its helpers
// from many sites: each routine is read once.
class TerminatingCalls {
 public:
  explicit TerminatingCalls(const DiscoveryWork& w) : w_(w) {}

  bool operator()(const m::DecodedInstruction& insn) {
    if (m::flow_of(insn.mnemonic_class) != m::FlowKind::Call) return false;
    const auto call = subroutine_call_target(convert_decoded_instruction(insn));
    if (!call) return false;
    const auto [it, fresh] = known_.try_emplace(call->second, false);
    if (fresh) it->second = routine_terminates(w_, call->second);
    return it->second;
  }

 private:
  const DiscoveryWork& w_;
  std::unordered_map<std::uint32_t, bool> known_;  // routine -> whether it ends the program
};

struct Discovery {
  std::span<const std::uint8_t> bytes;
  const TosProgram& program;
  DiscoveryWork work;
  CodeDiscovery out;
  std::vector<std::uint8_t> relocated;
  // Whether the sweeps read bytes that outlive the run's stages, so that
  // what they learn of them serves the later readers.
  bool text_outlives_run = false;
  // Whether the later scans of the TEXT decode with the sweeps' model.
  bool scans_read_as_sweeps = false;
  std::span<const std::uint8_t> probe_window;
  std::vector<WideRange> stos_ranges;
  std::vector<std::uint32_t> stos_addresses;
  std::vector<std::uint32_t> split_list;
  // Item length by text offset; 0 where no item starts. A byte each: only
  // an item that steps over a STOS table is longer than an instruction or a
  // program header, and its length is kept aside.
  static constexpr std::uint8_t kLongItem = 0xFF;
  std::vector<std::uint8_t> item_lengths;
  std::unordered_map<std::uint64_t, std::uint32_t> long_item_lengths;
  std::vector<std::uint32_t> sweep_starts;
  std::vector<WideRange> embedded_data_ranges;
  AddressSet interior_words;
  AddressSet reachable;

  Discovery(std::span<const std::uint8_t> b, const TosProgram& p) : bytes(b), program(p) {}

  std::uint32_t address_at(std::uint64_t off) const {
    return static_cast<std::uint32_t>(work.text_start + off);
  }
  std::uint32_t item_length(std::uint32_t a) const {
    if (!work.in_text(a)) return 0;
    const std::uint64_t off = a - work.text_start;
    return item_lengths[off] == kLongItem ? long_item_lengths.at(off) : item_lengths[off];
  }
  void set_item_length(std::uint64_t off, std::uint64_t len) {
    if (len < kLongItem) {
      item_lengths[off] = static_cast<std::uint8_t>(len);
      return;
    }
    long_item_lengths[off] = static_cast<std::uint32_t>(len);
    item_lengths[off] = kLongItem;
  }

  // The end of the smooth table that `a` lies in; none outside every one.
  std::optional<std::uint64_t> smooth_table_at(std::uint32_t a) const {
    const auto& tables = work.smooth_tables;
    if (tables.empty()) return std::nullopt;
    auto it = tables.upper_bound(a);
    if (it == tables.begin()) return std::nullopt;
    --it;
    return a < it->second ? std::optional<std::uint64_t>(it->second) : std::nullopt;
  }

  void window_sets();

  // The magic word an embedded program's header begins with, in the bytes
  // the probe reads.
  bool starts_program_header(std::uint64_t off) const {
    return off + 2 <= probe_window.size() && probe_window[off] == 0x60 && probe_window[off + 1] == 0x1A;
  }

  void relocate_text(std::span<const std::uint8_t> loaded_text);
  void find_stos_ranges(const StosRecognisers& stos);
  void build_split_list(std::span<const std::uint32_t> extra_seeds);
  void first_sweep(bool probe_embedded);
  void starting_sets(std::span<const std::uint32_t> extra_seeds);
  void second_sweep();
  void clean_flow_stops();
  void relocation_seeds();
  void walk();
  void drop_targets_of_text();
  void resolve_pc_data_refs();
  void prune();
};

// The text is copied with its relocations applied; the probe for
// embedded programs reads the same text-aligned bytes for every input kind,
// so that its offsets are the sweep's text offsets.
void Discovery::relocate_text(std::span<const std::uint8_t> loaded_text) {
  DiscoveryWork& w = work;
  const std::size_t present = bytes.size() > kHeaderSize ? bytes.size() - kHeaderSize : 0;
  w.text_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(program.text_size, present));
  if (!loaded_text.empty() && loaded_text.size() == w.text_size) {
    // The caller's own relocated TEXT: no second copy of it.
    w.text = loaded_text;
    text_outlives_run = true;
  } else if (program.relocs.empty()) {
    // Nothing to apply (a raw image, a ROM, a program without relocations):
    // the sweep reads the input in place instead of a copy of it.
    w.text = std::span<const std::uint8_t>(bytes).subspan(std::min(bytes.size(), kHeaderSize), w.text_size);
    text_outlives_run = true;
  } else {
    relocated = relocated_text_copy(bytes, w.text_size, program.relocs, w.text_start);
    w.text = relocated;
  }
  probe_window = std::span<const std::uint8_t>(bytes).subspan(
      std::min(bytes.size(), kHeaderSize), w.text_size);
}

// Nearly everything discovery collects lies in the text, up to its end: those
// sets keep it as one bit per byte.
void Discovery::window_sets() {
  DiscoveryWork& w = work;
  const std::uint64_t span = std::uint64_t{w.text_size} + 1;
  for (AddressSet* set : {&out.item_starts, &out.code_seeds, &out.data_refs, &out.table_bases,
                          &out.flow_stops, &out.forced_splits, &out.reloc_data_refs, &out.split_points,
                          &interior_words, &reachable, &w.reloc_targets, &w.label_addresses,
                          &w.named_text_symbols, &w.symbol_code_seeds}) {
    set->set_window(w.text_start, span);
  }
  item_lengths.assign(w.text_size, 0);
  if (text_outlives_run) {
    out.quiet_steps = QuietSteps(w.text, w.text_start, w.cpu, w.fpu);
    // The scans read with the run's own model: a table of another reading
    // would serve none of them.
    if (scans_read_as_sweeps) {
      out.scan_facts = make_scan_facts_table(SectionBytes{w.text_start, w.text}, w.cpu, w.fpu);
    }
  }
}

// The tables of a STOS program: data ranges that both sweeps step over.
void Discovery::find_stos_ranges(const StosRecognisers& stos) {
  stos_addresses = compiled_stos_addresses(bytes, work.text_start, stos);
  std::vector<StosRange> ranges;
  if (stos.detect_compiled(bytes).identity == "compiled") {
    const std::size_t present = bytes.size() > kHeaderSize ? bytes.size() - kHeaderSize : 0;
    const std::uint64_t stored = vq::read_be32(bytes, 2).value_or(0);
    const auto text = bytes.subspan(std::min(bytes.size(), kHeaderSize),
                                    static_cast<std::size_t>(std::min<std::uint64_t>(present, stored)));
    if (const auto layout = parse_stos_banks(text)) {
      ranges = stos_compiled_data_ranges(*layout, probe_window, work.text_start);
    }
  } else if (stos.detect_extension(bytes)) {
    ranges = stos_compiler_extension_data_ranges(bytes, work.text_start);
  }
  for (const auto& [s, e] : ranges) stos_ranges.push_back({s, e});
}

// The cut points of the first sweep: user symbols, extra seeds, STOS
// addresses and the bounds of the STOS tables.
void Discovery::build_split_list(std::span<const std::uint32_t> extra_seeds) {
  const DiscoveryWork& w = work;
  const auto plausible = [&](std::uint32_t a) {
    return is_plausible_insn_at(a, w.text_start, w.text, w.cpu, w.fpu);
  };
  for (const ProgramSymbol& symbol : program.symbols) {
    if (is_user_symbol_candidate(symbol, plausible)) split_list.push_back(symbol.value);
  }
  split_list.insert(split_list.end(), extra_seeds.begin(), extra_seeds.end());
  split_list.insert(split_list.end(), stos_addresses.begin(), stos_addresses.end());
  for (const WideRange& r : stos_ranges) {
    split_list.push_back(static_cast<std::uint32_t>(r.start));
    split_list.push_back(static_cast<std::uint32_t>(r.end));
  }
  std::sort(split_list.begin(), split_list.end());
  split_list.erase(std::unique(split_list.begin(), split_list.end()), split_list.end());
}

// The first sweep: the provisional item grid, cut at every known code start (even
// at an odd distance).
void Discovery::first_sweep(bool probe_embedded) {
  const DiscoveryWork& w = work;
  std::uint64_t off = 0;
  std::size_t repeats = 0;
  // The first cut point above the item; the items ascend, so a cursor
  // moves forward through the list, until an address wraps past the top.
  auto next_cut = split_list.begin();
  std::uint32_t last = 0;
  while (off < w.text_size) {
    const std::uint32_t a = address_at(off);
    std::uint64_t len = 0;
    if (const WideRange* range = first_range_containing(stos_ranges, a)) {
      len = std::min<std::uint64_t>(w.text_size - off, range->end - a);
    } else if (const EmbeddedPrgHeader header =
                   probe_embedded && starts_program_header(off) ? probe_embedded_tos_header(probe_window, off)
                                                                : EmbeddedPrgHeader{};
               header.valid) {
      len = kHeaderSize;
      out.embedded_programs[a] = header;
    } else {
      const auto insn = decode_insn_at(w.text.subspan(off), a, w.cpu, w.fpu);
      len = item_length_of(insn);
      if (a < last) next_cut = split_list.begin();
      last = a;
      while (next_cut != split_list.end() && *next_cut <= a) ++next_cut;
      const auto p = next_cut;
      if (p != split_list.end() && *p < a + len && *p - a >= 2) len = *p - a;
      if (len == 2 && stos_ranges.empty() && !(probe_embedded && starts_program_header(off))) {
        repeats = repeated_decodes(w.text, static_cast<std::size_t>(off));
      }
    }
    out.item_starts.add(a);
    set_item_length(off, len);
    off += len;
    // The items of a run of one repeated word are each a word long, as the
    // first was (no cut shortens an item of one word), up to a word where
    // an embedded program could begin.
    for (; repeats > 0 && !(probe_embedded && starts_program_header(off)); --repeats) {
      out.item_starts.add(address_at(off));
      set_item_length(off, 2);
      off += 2;
    }
    repeats = 0;
  }
  // An item starts exactly where it has a length; in text order the
  // addresses ascend, as readers of the list need, unless the text wraps
  // past the top of the address space.
  sweep_starts.reserve(out.item_starts.size());
  for (std::size_t off_at = 0; off_at < item_lengths.size(); ++off_at) {
    if (item_lengths[off_at] != 0) sweep_starts.push_back(address_at(off_at));
  }
  if (!std::is_sorted(sweep_starts.begin(), sweep_starts.end())) std::sort(sweep_starts.begin(), sweep_starts.end());
}

// The symbol sets, relocation targets and starting seeds.
void Discovery::starting_sets(std::span<const std::uint32_t> extra_seeds) {
  DiscoveryWork& w = work;
  collect_symbol_code_seeds(program.symbols, out.item_starts, program.text_end,
                            CodeImage{w.text_start, w.text}, w.cpu, w.fpu, w.symbol_code_seeds);
  collect_text_symbol_addresses(program.symbols, {}, w.named_text_symbols);
  collect_label_addresses({}, program.symbols, w.text_start, {}, w.label_addresses);
  w.relocs_sorted = program.relocs;
  std::sort(w.relocs_sorted.begin(), w.relocs_sorted.end());
  for (const std::uint32_t r : program.relocs) {
    const std::uint32_t o = r - w.text_start;
    if (std::uint64_t{o} + 4 > w.text_size) continue;
    if (const auto stored = vq::read_be32(bytes, kHeaderSize + std::size_t{o})) {
      w.reloc_targets.insert(*stored + w.text_start);
    }
  }
  const OrderedAddresses seeds =
      collect_code_seeds(SeedPair{.set = w.symbol_code_seeds, .list = extra_seeds}, stos_addresses);
  out.split_points.insert(seeds.begin(), seeds.end());
  for (const std::uint32_t s : stos_addresses) {
    out.code_seeds.insert(s);
    out.edges.insert({0, s});
  }
  w.stos_addresses_sorted = stos_addresses;
  std::sort(w.stos_addresses_sorted.begin(), w.stos_addresses_sorted.end());
  for (const auto& [h, header] : out.embedded_programs) {
    if (header.data_size == 0) continue;
    const std::uint64_t data = std::uint64_t{h} + kHeaderSize + header.text_size;
    embedded_data_ranges.push_back({data, data + header.data_size});
  }
  // Unordered-map order must not leak into the result: the first range that
  // holds an address wins, so keep the list in address order.
  std::sort(embedded_data_ranges.begin(), embedded_data_ranges.end(),
            [](const WideRange& x, const WideRange& y) { return x.start < y.start; });
}

// The second sweep: decode again item by item and analyse what each item says. Cut
// points found here affect only the items after the one that found them.
void Discovery::second_sweep() {
  DiscoveryWork& w = work;
  RepeatDecoder decode(w.cpu, w.fpu);
  TerminatingCalls calls_terminating_routine(w);
  std::uint64_t off = 0;
  while (off < w.text_size) {
    const std::uint32_t a = address_at(off);
    if (const WideRange* range = first_range_containing(stos_ranges, a)) {
      out.flow_stops.insert(a);
      off = std::min<std::uint64_t>(w.text_size, range->end - w.text_start);
      continue;
    }
    if (!out.embedded_programs.empty() && out.embedded_programs.contains(a)) {
      const std::uint32_t entry = a + static_cast<std::uint32_t>(kHeaderSize);
      out.code_seeds.insert(entry);
      out.split_points.insert(entry);
      out.edges.insert({0, entry});
      out.flow_stops.insert(a);
      off += kHeaderSize;
      continue;
    }
    if (const WideRange* range = first_range_containing(embedded_data_ranges, a)) {
      out.flow_stops.insert(a);
      off = std::min<std::uint64_t>(w.text_size, range->end - w.text_start);
      continue;
    }
    if (const auto table = smooth_table_at(a)) {
      out.flow_stops.insert(a);
      off = std::min<std::uint64_t>(w.text_size, *table - w.text_start);
      continue;
    }
    // The readers look back a few instructions only (a dozen at most): the
    // list keeps the latest ones, not one offset per item of the text.
    if (w.sweep_offsets.size() == 2 * kRecentSweepOffsets) {
      w.sweep_offsets.erase(w.sweep_offsets.begin(), w.sweep_offsets.begin() + kRecentSweepOffsets);
    }
    w.sweep_offsets.push_back(off);
    const m::DecodedInstruction& insn = decode(w.text.subspan(off), a);
    out.quiet_steps.note(insn);
    if (out.scan_facts) note_scan_facts(*out.scan_facts, insn);
    std::uint32_t len = item_length_of(insn);
    // Only an even distance may shorten a decoded instruction here.
    // The first cut point inside the item: the cuts are bits, and an item
    // spans a few words of them.
    if (a != UINT32_MAX) {
      if (const auto cut = out.split_points.first_in(a + 1, std::uint64_t{a} + len)) {
        const std::uint32_t distance = *cut - a;
        if (distance >= 2 && distance % 2 == 0) len = distance;
      }
    }
    out.item_starts.add(a);
    set_item_length(off, len);
    for (std::uint32_t i = 2; i < len; i += 2) interior_words.add(a + i);
    const std::uint64_t end = std::uint64_t{a} + len;
    if ((stops_flow(insn) || calls_terminating_routine(insn)) && end <= UINT32_MAX) {
      out.flow_stops.add(static_cast<std::uint32_t>(end));
    }
    analyse_swept_instruction(w, out, insn, a, off, len);
    off += len;
  }
}

// Stops strictly inside a table are no stops. One look per stop (a look per
// stop and table grew with the product of the two): with the tables in the
// order of their starts and the furthest end reached so far, a stop lies
// inside a table exactly when that end, over the tables that start below
// the stop, lies above it.
void Discovery::clean_flow_stops() {
  std::vector<AddressSpan> tables = out.offset_tables;
  tables.insert(tables.end(), out.walked_tables.begin(), out.walked_tables.end());
  if (tables.empty()) return;
  std::sort(tables.begin(), tables.end());
  std::vector<std::uint32_t> furthest_end(tables.size());
  std::uint32_t furthest = 0;
  for (std::size_t i = 0; i < tables.size(); ++i) {
    furthest = std::max(furthest, tables[i].second);
    furthest_end[i] = furthest;
  }
  out.flow_stops.erase_if([&](std::uint32_t x) {
    const auto above = std::lower_bound(tables.begin(), tables.end(), x,
                                        [](const AddressSpan& t, std::uint32_t v) { return t.first < v; });
    return above != tables.begin() && furthest_end[static_cast<std::size_t>(above - tables.begin()) - 1] > x;
  });
}

// Longs that a relocation makes into pointers at plausible code.
// Relocations below the text name no text offset and are skipped.
void Discovery::relocation_seeds() {
  const DiscoveryWork& w = work;
  std::vector<std::uint32_t> sorted_relocs = program.relocs;
  std::ranges::sort(sorted_relocs);
  for (const std::uint32_t r : program.relocs) {
    if (r < w.text_start) continue;
    const std::uint64_t o = r - w.text_start;
    if (o + 32 > bytes.size()) continue;
    const auto stored = vq::read_be32(bytes, kHeaderSize + o);
    if (!stored) continue;
    const std::uint32_t v = *stored + w.text_start;
    if (!w.in_text(v) || (v & 1u) != 0 || !is_plausible_insn_at(v, w.text_start, w.text, w.cpu, w.fpu)) {
      continue;
    }
    const auto from_v = w.text.subspan(v - w.text_start);
    bool seed = looks_like_prologue(from_v);
    if (!seed) {
      seed = out.item_starts.contains(v) && !is_probable_string_at(w.text_start, w.text, v) &&
             !short_text_in_string_column(bytes, w.text_start, w.text, sorted_relocs, r, v) &&
             !parse_vt52_sequences(from_v) &&
             scan_code_run(from_v, v, w.cpu, w.fpu).end != CodeRunEnd::Stopped;
    }
    if (!seed) continue;
    out.code_seeds.insert(v);
    out.split_points.insert(v);
    out.edges.insert({r, v});
  }
}

// Reachability, breadth first from the entry, the named text symbols, the STOS
// addresses and the seeds that no instruction of unknown reachability made.
void Discovery::walk() {
  const DiscoveryWork& w = work;
  // (site, target), in site order: what each site leads to, by binary search.
  out.edges.seal();
  // The edges are in (site, target) order: the ones with a real site follow
  // those of site 0.
  const auto real_sites = std::lower_bound(out.edges.begin(), out.edges.end(), ReferencePair{1, 0});
  const std::span<const ReferencePair> successors(real_sites, out.edges.end());
  const std::vector<std::uint32_t>& sorted_relocs = w.relocs_sorted;

  std::deque<std::uint32_t> queue;
  const auto enter = [&](std::uint32_t a) {
    if (reachable.add(a)) queue.push_back(a);
  };
  // A headerless image runs from its first byte only when that byte can
  // begin code: one that begins with text (a plain text file, a picture's
  // title) is read from what refers to code in it.
  const bool raw_text_first = program.kind == InputKind::Raw && opens_as_plain_text(w.text);
  const bool no_entry = raw_text_first || !program.code_at_text_start;
  if (w.text_size > 0 && !no_entry) enter(w.text_start);
  // Its first stretch is then judged as any stretch no flow reached.
  if (no_entry) out.flow_stops.insert(w.text_start);
  for (const std::uint32_t a : w.named_text_symbols) {
    if (w.in_text(a)) enter(a);
  }
  for (const std::uint32_t a : stos_addresses) {
    if (w.in_text(a)) enter(a);
  }
  for (const auto& [site, target] : out.edges) {
    if (!w.in_text(target)) continue;
    if (site == 0 || std::binary_search(sorted_relocs.begin(), sorted_relocs.end(), site)) {
      enter(target);
    }
  }
  while (!queue.empty()) {
    const std::uint32_t t = queue.front();
    queue.pop_front();
    for (auto it = std::lower_bound(successors.begin(), successors.end(), ReferencePair{t, 0});
         it != successors.end() && it->first == t; ++it) {
      if (w.in_text(it->second)) enter(it->second);
    }
    if (const std::uint32_t len = item_length(t); len != 0) {
      const std::uint64_t f = std::uint64_t{t} + len;
      if (f > UINT32_MAX) continue;
      const auto fall = static_cast<std::uint32_t>(f);
      if (!out.flow_stops.contains(fall) && w.in_text(fall)) enter(fall);
    }
  }
}

// Prose read as instructions is full of short forward branches: every
// letter from "`" to "o" followed by a printable byte is a Bcc.S or BSR.S.
// A target that only such text refers to is neither code nor a cut point.
// A site lies in text when no flow reaches it and its whole instruction lies
// in a run of at least kTextSiteRun printable bytes, tabs and line ends; real
// code does not hold that many in a row outside its strings, and code that
// does (a row of BSR.S stubs) is reached from elsewhere. Only a headerless
// image that opens as text is read so: in a program or a ROM a stray seed of
// its strings may still be the one thing that keeps a handler code, where
// discovery missed what installs it.
constexpr std::uint64_t kTextSiteRun = 16;

bool is_text_line_byte(std::uint8_t b) {
  return is_printable_byte(b) || b == '\t' || b == '\r' || b == '\n';
}

void Discovery::drop_targets_of_text() {
  const DiscoveryWork& w = work;
  if (program.kind != InputKind::Raw || !opens_as_plain_text(w.text)) return;
  // The text run around the last site read: the sites come in ascending
  // order, so each byte of the text is read a bounded number of times.
  std::uint64_t run_start = 0;
  std::uint64_t run_end = 0;
  const auto in_text_run = [&](std::uint32_t site) {
    if (!w.in_text(site)) return false;
    const std::uint64_t off = site - w.text_start;
    const std::uint64_t end = off + std::max<std::uint32_t>(item_length(site), 2);
    if (end > w.text_size) return false;
    if (off < run_start || off >= run_end) {
      if (!is_text_line_byte(w.text[off])) return false;
      run_start = off;
      while (run_start > 0 && is_text_line_byte(w.text[run_start - 1])) --run_start;
      run_end = off + 1;
      while (run_end < w.text_size && is_text_line_byte(w.text[run_end])) ++run_end;
    }
    return end <= run_end && run_end - run_start >= kTextSiteRun;
  };
  AddressSet text_sites;
  AddressSet from_text;
  AddressSet from_elsewhere;
  for (const auto& [site, target] : out.edges) {
    const bool text = site != 0 && !reachable.contains(site) &&
                      !std::binary_search(work.relocs_sorted.begin(), work.relocs_sorted.end(), site) &&
                      (text_sites.contains(site) || in_text_run(site));
    if (text) {
      text_sites.insert(site);
      from_text.insert(target);
    } else {
      from_elsewhere.insert(target);
    }
  }
  if (from_text.empty()) return;
  // A walked table's end is a seed without an edge; a symbol, an extra seed
  // or a STOS bound cuts of its own.
  for (const AddressSpan& t : out.walked_tables) from_elsewhere.insert(t.second);
  for (const std::uint32_t x : split_list) from_elsewhere.insert(x);
  out.referrers.seal();
  for (const std::uint32_t x : from_text) {
    if (from_elsewhere.contains(x)) continue;
    const auto refs = out.referrers.entries_of(x);
    if (!std::ranges::all_of(refs, [&](const ReferrerTable::Entry& e) {
          return e.second >= 2 && text_sites.contains(e.second - 2);
        })) {
      continue;
    }
    out.code_seeds.erase(x);
    out.split_points.erase(x);
  }
}

// A PC-relative data reference into the middle of reachable code
// cuts at the instruction it hits (so that the label can be written as the
// instruction plus an offset); any other one cuts where it points.
void Discovery::resolve_pc_data_refs() {
  const DiscoveryWork& w = work;
  for (const std::uint32_t b : w.pc_data_refs) {
    out.pc_data_refs.insert(b);
    const auto it = std::upper_bound(sweep_starts.begin(), sweep_starts.end(), b);
    if (it != sweep_starts.begin()) {
      const std::uint32_t start = *(it - 1);
      const std::uint32_t found = item_length(start);
      const std::uint64_t len = found == 0 ? 2 : found;
      if (start < b && b < std::uint64_t{start} + len && reachable.contains(start)) {
        out.interior_refs[b] = start;
        if (!w.symbol_code_seeds.contains(start) && !w.label_addresses.contains(start) &&
            !w.named_text_symbols.contains(start)) {
          out.split_points.insert(start);
          out.forced_splits.insert(start);
        }
        continue;
      }
    }
    out.split_points.insert(b);
    out.forced_splits.insert(b);
  }
}

// Pruning: no cut or seed may split a decoded instruction unless something
// insists on it.
void Discovery::prune() {
  const DiscoveryWork& w = work;
  out.split_points.erase_if([&](std::uint32_t k) {
    return interior_words.contains(k) && !w.named_text_symbols.contains(k) &&
           (out.interior_refs.contains(k) || !out.forced_splits.contains(k));
  });
  out.code_seeds.erase_if([&](std::uint32_t k) {
    return interior_words.contains(k) && !w.named_text_symbols.contains(k);
  });
}

}  // namespace

m::CpuModel code_reading_model(m::CpuModel cpu) {
  switch (cpu) {
    case m::CpuModel::M68000:
    case m::CpuModel::M68010:
    case m::CpuModel::M68020: return m::CpuModel::M68030;
    default: return cpu;
  }
}

CodeDiscovery discover_code(std::span<const std::uint8_t> bytes, const TosProgram& program,
                            bool collect_sites, m::CpuModel cpu, m::FpuKind fpu,
                            bool probe_embedded, std::span<const std::uint32_t> extra_seeds,
                            const StosRecognisers& stos, std::span<const std::uint8_t> loaded_text) {
  Discovery d(bytes, program);
  d.work.text_start = program.text_start;
  d.work.text_end = program.text_end;
  d.work.cpu = code_reading_model(cpu);
  d.scans_read_as_sweeps = d.work.cpu == cpu;
  d.work.fpu = fpu;
  d.work.collect_sites = collect_sites;

  d.relocate_text(loaded_text);
  d.window_sets();
  d.find_stos_ranges(stos);
  d.build_split_list(extra_seeds);
  d.first_sweep(probe_embedded);
  d.starting_sets(extra_seeds);
  d.second_sweep();
  d.clean_flow_stops();
  if (!program.relocs.empty()) d.relocation_seeds();
  for (const std::uint32_t s : extra_seeds) d.interior_words.erase(s);
  d.walk();
  d.drop_targets_of_text();
  d.resolve_pc_data_refs();
  d.out.referrers.seal();
  d.out.edges.seal();
  if (program.kind == InputKind::Tos || program.kind == InputKind::Elf ||
      program.kind == InputKind::Cpx) {
    d.prune();
  }
  d.out.reached = std::move(d.reachable);
  return std::move(d.out);
}

CodeDiscovery discover_code(std::span<const std::uint8_t> bytes, const TosProgram& program,
                            bool collect_sites, m::CpuModel cpu, m::FpuKind fpu,
                            bool probe_embedded, std::span<const std::uint32_t> extra_seeds,
                            std::span<const std::uint8_t> loaded_text) {
  return discover_code(bytes, program, collect_sites, cpu, fpu, probe_embedded, extra_seeds,
                       StosRecognisers{}, loaded_text);
}

void collect_symbol_code_seeds(std::span<const ProgramSymbol> symbols,
                               const AddressSet& reached,
                               std::uint32_t entry, const CodeImage& section,
                               vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                               AddressSet& seeds) {
  for (const ProgramSymbol& symbol : symbols) {
    if (!has_usable_name(symbol) || is_generated_name(symbol.name) ||
        symbol.segment != SymbolSegment::Text) {
      continue;
    }
    const std::uint32_t v = symbol.value;
    if (reached.contains(v) || v == entry ||
        is_plausible_insn_at(v, section.base, section.bytes, cpu, fpu)) {
      seeds.insert(v);
    }
  }
}

void collect_label_addresses(std::span<const std::uint32_t> first,
                             std::span<const ProgramSymbol> symbols, std::uint32_t bias,
                             std::span<const std::uint32_t> second,
                             AddressSet& out) {
  out.insert(first.begin(), first.end());
  for (const ProgramSymbol& symbol : symbols) {
    if (symbol.segment != SymbolSegment::Abs && symbol.segment != SymbolSegment::Unknown) continue;
    if (is_reserved_label_name(symbol.name)) continue;
    out.insert(symbol.value);
    // An Unknown value may be an address or an offset from the load base.
    if (symbol.segment == SymbolSegment::Unknown) out.insert(symbol.value - bias);
  }
  out.insert(second.begin(), second.end());
}

}  // namespace zuviz
