#include "vq/annotate/os_call_pass.hpp"

#include <algorithm>
#include <cstdint>
#include <fmt/format.h>
#include <set>
#include <vector>

#include "instruction_text.hpp"
#include "vq/annotate/gem.hpp"
#include "vq/annotate/hw_notes.hpp"
#include "vq/annotate/notes.hpp"
#include "vq/annotate/result_store.hpp"
#include "vq/annotate/stack_tracker.hpp"
#include "vq/m68k/place.hpp"

namespace vq::annotate {

std::optional<Annotation> hw_access_note(const m68k::DecodedInstruction& insn, std::uint8_t machine,
                                         const HwState& state) {
  auto note = hw_access_note(insn, state, static_cast<hw::MachineFilter>(machine));
  if (!note) return std::nullopt;
  Annotation a;
  a.address = note->address;
  a.kind = AnnotationKind::HwReg;
  if (note->value_known) a.value = static_cast<std::int32_t>(note->value);
  a.decoded = std::move(note->value_text);
  a.text = std::move(note->text);
  a.detail = std::move(note->full_text);
  return a;
}

void update_hw_state(const m68k::DecodedInstruction& insn, HwState& state) { update_address_registers(insn, state); }

namespace {

bool in_excluded(std::span<const AddressRange> ranges, std::uint32_t address) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                             [](std::uint32_t a, const AddressRange& r) { return a < r.start; });
  if (it == ranges.begin()) return false;
  return address < std::prev(it)->end;
}

// The index of `address` among the ascending code addresses.
std::optional<std::size_t> code_index(std::span<const std::uint32_t> code, std::uint32_t address) {
  const auto it = std::lower_bound(code.begin(), code.end(), address);
  if (it == code.end() || *it != address) return std::nullopt;
  return static_cast<std::size_t>(it - code.begin());
}


// Whether the instruction at `next` is the one at `address` moved: the bytes a
// decode of each reads, up to the end of the code, are the same.
bool same_decode_bytes(const CodeBytes& code, std::uint32_t address, std::uint32_t next) {
  constexpr std::size_t window = m68k::kMaxInstructionBytes;
  if (address < code.base || next < address || std::uint64_t{next} + window > code.code_end) return false;
  const std::size_t from = address - code.base;
  const std::size_t to = next - code.base;
  if (to + window > code.bytes.size() || code.bytes[to] != code.bytes[from] ||
      code.bytes[to + 1] != code.bytes[from + 1]) {
    return false;
  }
  return std::equal(code.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    code.bytes.begin() + static_cast<std::ptrdiff_t>(from + window),
                    code.bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// What the window entries and the Line-A reach read of each code address:
// whether it ends straight-line flow and whether it calls a subroutine, by
// index among the code addresses. Two bits an address spare the sites a
// decode of every instruction around them.
// Each is set once, from clear, and read often: plain words, two per 64
// addresses, with no proxy per bit.
class FlowBits {
 public:
  explicit FlowBits(std::size_t addresses) : ends_flow_(words(addresses)), is_call_(words(addresses)) {}

  void set(std::size_t index, const WindowEntry& e) {
    ends_flow_[index / 64] |= std::uint64_t{e.ends_flow} << (index % 64);
    is_call_[index / 64] |= std::uint64_t{e.is_call} << (index % 64);
  }
  bool ends_flow(std::size_t index) const { return ((ends_flow_[index / 64] >> (index % 64)) & 1u) != 0; }
  bool is_call(std::size_t index) const { return ((is_call_[index / 64] >> (index % 64)) & 1u) != 0; }

 private:
  static std::size_t words(std::size_t addresses) { return (addresses + 63) / 64; }

  std::vector<std::uint64_t> ends_flow_;
  std::vector<std::uint64_t> is_call_;
};

// With `flow`, the flow bits of each code address are kept on the way, so
// that each instruction is decoded once.
// `decode` answers as a `DecodeAt` does; it is a plain callable here, as the
// chain decodes every code address of the program. With `code`, the bytes
// `decode` reads, a run of one repeated instruction that leaves the state as
// it found it and notes nothing (a fill of TRAP words) is taken at once:
// each of its instructions would find the same state and note nothing too,
// and has the same flow bits.
template <typename Decode>
void hardware_chain(const CodeSites& sites, const AnnotationSwitches& switches, std::span<const std::uint32_t> labels,
                    const OsCallScanOptions& options, const Decode& decode, const CodeBytes* code,
                    std::vector<Annotation>& out, FlowBits* flow) {
  HwState state;
  // Whether `state` is known to hold no address, which spares most
  // instructions the note and the update: neither can find anything then
  // unless the instruction names an absolute address or writes a register.
  bool none_known = true;
  const auto forget = [&] {
    if (!none_known) state.reset();
    none_known = true;
  };
  // The address straight-line flow reaches next; none after an address that
  // did not decode or an instruction that ends at the top of memory.
  bool chain = false;
  std::uint32_t expected = 0;
  // The code addresses ascend, so the first label at or above each one is
  // found by moving forward through the sorted labels (searched afresh only
  // where an address lies below the one before).
  auto next_label = labels.begin();
  std::uint32_t previous = 0;
  const auto at_label = [&](std::uint32_t address) {
    if (address < previous) next_label = std::lower_bound(labels.begin(), labels.end(), address);
    previous = address;
    while (next_label != labels.end() && *next_label < address) ++next_label;
    return next_label != labels.end() && *next_label == address;
  };
  const std::span<const std::uint32_t> addresses = sites.code_addresses;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::uint32_t address = addresses[i];
    const bool labelled = at_label(address);
    const bool survives = chain && expected == address && !labelled && !in_excluded(options.excluded_ranges, address);
    if (!survives) forget();
    const std::optional<m68k::DecodedInstruction> insn = decode(address);
    WindowEntry entry;
    if (flow != nullptr) {
      entry = flow_entry_of(address, insn);
      flow->set(i, entry);
    }
    if (!insn) {
      forget();
      chain = false;
      continue;
    }
    bool noted = false;
    if (!none_known || has_absolute_operand(*insn)) {
      auto note = hw_access_note(*insn, switches.machine, state);
      noted = note.has_value();
      if (note) out.push_back(std::move(*note));
    }
    bool unchanged = true;
    if (!none_known || writes_tracked_register(*insn)) {
      const HwState before = state;
      update_hw_state(*insn, state);
      unchanged = state == before;
      none_known = state.empty();
    }
    const std::uint64_t next = std::uint64_t{address} + insn->length;
    chain = next <= 0xFFFFFFFFu;
    expected = static_cast<std::uint32_t>(next);
    if (noted || !chain || !unchanged) continue;
    // Only a one-word instruction whose next code address repeats it may
    // start a run.
    const bool may_repeat = code != nullptr && insn->length == 2 && i + 1 < addresses.size() &&
                            addresses[i + 1] == address + 2 && same_decode_bytes(*code, address, address + 2) &&
                            m68k::reads_nothing_of_its_place(*insn);
    if (!may_repeat) continue;
    while (i + 1 < addresses.size() && addresses[i + 1] == expected && !at_label(expected) &&
           !in_excluded(options.excluded_ranges, expected) && same_decode_bytes(*code, address, expected)) {
      ++i;
      if (flow != nullptr) flow->set(i, entry);
      expected += 2;
    }
  }
}

// The flow bits of every code address, decoded with `decode` (as above).
template <typename Decode>
void flow_bits(const CodeSites& sites, const Decode& decode, FlowBits& flow) {
  const std::span<const std::uint32_t> addresses = sites.code_addresses;
  for (std::size_t i = 0; i < addresses.size(); ++i) flow.set(i, flow_entry_of(addresses[i], decode(addresses[i])));
}

// The code addresses straight-line flow reaches: the seeds and the entry, and
// every code address reached from them by falling through. The addresses
// ascend, so one flag per address and the sorted starts answer without a
// node per address.
class ReachSet {
 public:
  ReachSet() = default;
  ReachSet(std::span<const std::uint32_t> code, const FlowBits& flow, const OsCallScanOptions& options)
      : code_(code), starts_(options.seeds.begin(), options.seeds.end()), reached_(code.size(), false) {
    // The seeds come sorted; the entry goes in at its place.
    if (!std::is_sorted(starts_.begin(), starts_.end())) std::sort(starts_.begin(), starts_.end());
    if (options.entry) starts_.insert(std::upper_bound(starts_.begin(), starts_.end(), *options.entry), *options.entry);
    bool falls_through = false;
    // The entries ascend: a cursor through the starts finds each one's
    // start without a search per entry.
    auto next_start = starts_.cbegin();
    for (std::size_t i = 0; i < code.size(); ++i) {
      const std::uint32_t address = code[i];
      if (i > 0 && address < code[i - 1]) next_start = std::lower_bound(starts_.cbegin(), starts_.cend(), address);
      while (next_start != starts_.cend() && *next_start < address) ++next_start;
      const bool at_start = next_start != starts_.cend() && *next_start == address;
      const bool again = i > 0 && code[i - 1] == address && reached_[i - 1];
      const bool is_reached = (at_start || again || falls_through) &&
                              !in_excluded(options.excluded_ranges, address);
      reached_[i] = is_reached || again;
      falls_through = is_reached && !flow.ends_flow(i);
    }
  }

  bool contains(std::uint32_t address) const {
    if (is_start(address)) return true;
    const auto index = code_index(code_, address);
    return index && reached_[*index];
  }

 private:
  bool is_start(std::uint32_t address) const { return std::binary_search(starts_.begin(), starts_.end(), address); }

  std::span<const std::uint32_t> code_;
  std::vector<std::uint32_t> starts_;
  std::vector<bool> reached_;
};

Annotation gem_record(std::uint32_t address, AnnotationKind kind, std::string_view trap,
                      std::optional<std::string_view> call, std::optional<std::string_view> arg, std::string text,
                      bool with_detail) {
  Annotation a;
  a.address = address;
  a.kind = kind;
  a.trap = trap;
  a.call = call;
  a.arg = arg;
  if (with_detail) a.detail = text;
  a.text = std::move(text);
  return a;
}

void annotate_trap2(std::span<const m68k::DecodedInstruction> window, const AnnotationSwitches& switches,
                    const ReadWord& read_word, std::vector<Annotation>& out) {
  const auto call = classify_gem_call(window, read_word);
  const auto d0 = trace_register_load(window, 0);
  GemKind kind = GemKind::NotGem;
  if (call) {
    kind = call->kind;
  } else if (d0 && d0->value == 0x73) {
    kind = GemKind::Vdi;
  } else if (d0 && d0->value == 0xC8) {
    kind = GemKind::Aes;
  }
  if (kind == GemKind::NotGem) return;
  const bool is_aes = kind == GemKind::Aes;
  const std::string_view title = is_aes ? "AES" : "VDI";
  const std::string_view word = is_aes ? "aes" : "vdi";
  const bool switch_on = is_aes ? switches.aes != 0 : switches.vdi != 0;
  std::optional<std::string_view> name;
  if (call) name = call->name;

  if (switch_on) {
    // The selector's words follow the loaded value, not the call's kind.
    if (d0 && d0->value == 0x73) {
      out.push_back(gem_record(window[d0->index].address, AnnotationKind::TrapArg, word, name, "vdi_selector",
                               "VDI subsystem selector ($73 = 115)", true));
    } else if (d0 && d0->value == 0xC8) {
      out.push_back(gem_record(window[d0->index].address, AnnotationKind::TrapArg, word, name, "aes_selector",
                               "AES subsystem selector ($C8 = 200)", true));
    }
    if (const auto d1 = gem_block_load(window)) {
      out.push_back(gem_record(window[*d1].address, AnnotationKind::TrapArg, word, name,
                               is_aes ? "aespb" : "vdipb",
                               is_aes ? "AES parameter block (AESPB)" : "VDI parameter block (VDIPB)", true));
    }
  }
  if (call) {
    for (const GemBlockStore& s : find_gem_block_stores(window, read_word)) {
      out.push_back(gem_record(s.address, AnnotationKind::TrapArg, word, name, s.field->name,
                               fmt::format("{} {} - {}", title, s.field->name, s.field->description), true));
    }
    out.push_back(gem_record(window.back().address, AnnotationKind::TrapCall, word, name, std::nullopt,
                             fmt::format("{} {}", title, call->name), false));
  } else {
    out.push_back(gem_record(window.back().address, AnnotationKind::TrapCall, word, std::nullopt, std::nullopt,
                             fmt::format("{} call", title), false));
  }
}

}  // namespace

namespace {

// Neighbouring sites share most of their windows (a program of system calls
// has one every few bytes, and a window reaches up to 32 instructions back):
// while the sites move forward each address is decoded once, not once for
// every window it falls in. A slot holds whatever address was asked last at
// its place; the answer for an address never changes.
class WindowDecodeCache {
 public:
  explicit WindowDecodeCache(const DecodeAt& decode) : decode_(decode), slots_(kSlots) {}

  std::optional<m68k::DecodedInstruction> operator()(std::uint32_t address) {
    Slot& slot = slots_[(address >> 1) % kSlots];
    if (!slot.filled || slot.address != address) {
      slot.insn = decode_(address);
      slot.address = address;
      slot.filled = true;
    }
    return slot.insn;
  }

 private:
  static constexpr std::size_t kSlots = 256;
  struct Slot {
    std::uint32_t address = 0;
    bool filled = false;
    std::optional<m68k::DecodedInstruction> insn;
  };
  const DecodeAt& decode_;
  std::vector<Slot> slots_;
};

// The window entries around one site: from kCallWindowLimit code addresses
// before it (one more than a window reaches back, so that a window held to
// its limit never meets the first entry, which would say the run starts
// there) to kResultStoreReach after it, the reach of the result stores. The
// rules read nothing further, so they answer on these as on the entries of
// the whole code, which a program of system calls would hold 8 bytes an
// instruction. With the flow bits of the code the entries are read from
// them; without, neighbouring sites share most of their entries: a slot
// keeps the entry last decoded at its place.
class SiteEntries {
 public:
  SiteEntries(std::span<const std::uint32_t> code, const DecodeAt& decode, const FlowBits* flow)
      : code_(code), decode_(decode), flow_(flow), slots_(flow != nullptr ? 0 : kSlots) {}

  // The entries around the code address `address`, and its index among them;
  // none when `address` is no code address.
  std::optional<std::size_t> around(std::uint32_t address) {
    view_.clear();
    const auto index = code_index(code_, address);
    if (!index) return std::nullopt;
    const std::size_t first = *index >= kBefore ? *index - kBefore : 0;
    const std::size_t end = std::min(code_.size(), *index + kAfter + 1);
    view_.resize(end - first);
    for (std::size_t i = first; i < end; ++i) view_[i - first] = entry(i);
    return *index - first;
  }
  // The entries of the last `around`.
  std::span<const WindowEntry> view() const { return view_; }

 private:
  static constexpr std::size_t kBefore = kCallWindowLimit;
  static constexpr std::size_t kAfter = kResultStoreReach;
  static constexpr std::size_t kSlots = 256;
  static_assert(kSlots > kBefore + kAfter);
  struct Slot {
    std::size_t index = SIZE_MAX;
    WindowEntry entry;
  };

  WindowEntry entry(std::size_t i) {
    if (flow_ != nullptr) return {code_[i], flow_->ends_flow(i), flow_->is_call(i)};
    Slot& slot = slots_[i % kSlots];
    if (slot.index != i) {
      slot.entry = flow_entry_of(code_[i], decode_(code_[i]));
      slot.index = i;
    }
    return slot.entry;
  }

  std::span<const std::uint32_t> code_;
  const DecodeAt& decode_;
  const FlowBits* flow_;
  std::vector<Slot> slots_;
  std::vector<WindowEntry> view_;
};

}  // namespace

void annotate_os_calls(const CodeSites& sites, const AnnotationSwitches& switches, std::span<const std::uint32_t> labels,
                       const OsCallScanOptions& options, const DecodeAt& decode_at, const ReadWord& read_word,
                       const SymbolAt& symbol_at, const AnnotationSink& sink) {
  // The records of one site (or of the hardware chain) gather here and go
  // to the sink before the next site: a program of system calls has one
  // every two bytes, and the caller keeps only what it needs of each.
  std::vector<Annotation> out;
  const auto hand_over = [&out, &sink] {
    for (Annotation& a : out) sink(std::move(a));
    out.clear();
  };
  if (sites.code_addresses.empty()) return;
  const bool calls = switches.traps != 0 &&
                     !(sites.trap_sites.empty() && sites.special_sites.empty() && sites.call_sites.empty());
  // The Line-A calls count only where straight-line flow reaches them, which
  // takes whether every code address ends the flow.
  const bool has_line_a = calls && std::any_of(sites.special_sites.begin(), sites.special_sites.end(),
                                               [](const SpecialSite& s) {
                                                 return s.kind == SpecialSiteKind::LineAOrF && s.line_f == 0;
                                               });
  // The flow bits come with every decode of the whole code: the hardware
  // chain's, or the one the Line-A reach needs.
  std::optional<FlowBits> flow;
  if (calls && (switches.hw != 0 || has_line_a)) flow.emplace(sites.code_addresses.size());
  FlowBits* const keep = flow ? &*flow : nullptr;
  const auto decode_code = [&options](std::uint32_t a) { return decode_code_at(*options.code, a); };
  if (switches.hw != 0) {
    if (options.code) {
      hardware_chain(sites, switches, labels, options, decode_code, &*options.code, out, keep);
    } else {
      hardware_chain(sites, switches, labels, options, decode_at, nullptr, out, keep);
    }
  }
  hand_over();
  if (!calls) return;

  if (switches.hw == 0 && has_line_a) {
    if (options.code) {
      flow_bits(sites, decode_code, *flow);
    } else {
      flow_bits(sites, decode_at, *flow);
    }
  }

  ReachSet reached;
  if (has_line_a) reached = ReachSet(sites.code_addresses, *flow, options);

  WindowDecodeCache window_cache(decode_at);
  const DecodeAt window_decode = [&window_cache](std::uint32_t a) { return window_cache(a); };
  const PassCallbacks callbacks{window_decode, read_word, symbol_at, options.string_at};
  // The entries decode as the code does where the pass has its bytes.
  const DecodeAt entry_decode = options.code ? DecodeAt(decode_code) : window_decode;
  SiteEntries around(sites.code_addresses, entry_decode, keep);

  for (const TrapSite& t : sites.trap_sites) {
    if (t.trap != 1 && t.trap != 13 && t.trap != 14) continue;
    const auto index = around.around(t.address);
    if (!index) continue;
    const auto window = decode_site_window(around.view(), *index, labels, window_decode);
    if (!window) continue;
    const ResolvedOsCall resolved = resolve_os_call(t.trap, *window, track_stack_pushes(*window));
    annotate_trap_call(resolved, t.address, symbol_at, options.string_at, out);
    if (auto store = annotate_call_result_store(resolved, around.view(), *index, labels, window_decode)) {
      out.push_back(std::move(*store));
    }
    hand_over();
  }

  WrapperCache cache;
  for (const CallSite& c : sites.call_sites) {
    // Most calls go to routines that are no wrappers, whose sites need no
    // entries.
    if (!wrapper_verdict(c.target, cache, callbacks).may_have_records()) continue;
    // A site that is no code address is handed no entries, and finds none.
    around.around(c.site);
    annotate_call_site(c, around.view(), labels, cache, callbacks, out);
    hand_over();
  }

  for (const SpecialSite& s : sites.special_sites) {
    if (s.kind == SpecialSiteKind::Trap2) {
      const auto index = around.around(s.address);
      if (!index) continue;
      const auto window = decode_site_window(around.view(), *index, labels, window_decode);
      if (!window) continue;
      annotate_trap2(*window, switches, read_word, out);
      hand_over();
      continue;
    }
    if (s.line_f != 0) continue;
    const LineAEntry* entry = find_linea_entry(s.opcode);
    if (entry == nullptr || !reached.contains(s.address)) continue;
    Annotation a;
    a.address = s.address;
    a.kind = AnnotationKind::TrapCall;
    a.trap = "line-a";
    a.call = entry->name;
    a.detail = fmt::format("Line-A {} ({}) - {}", entry->name, entry->display_name, entry->description);
    a.text = shorten_comment(*a.detail);
    out.push_back(std::move(a));
    if (const auto index = around.around(s.address)) {
      for (Annotation& r : annotate_linea_results(*entry, around.view(), *index, labels, window_decode)) {
        out.push_back(std::move(r));
      }
    }
    hand_over();
  }
}

std::vector<Annotation> annotate_os_calls(const CodeSites& sites, const AnnotationSwitches& switches,
                                          std::span<const std::uint32_t> labels, const OsCallScanOptions& options,
                                          const DecodeAt& decode_at, const ReadWord& read_word,
                                          const SymbolAt& symbol_at) {
  std::vector<Annotation> found;
  annotate_os_calls(sites, switches, labels, options, decode_at, read_word, symbol_at,
                    [&found](Annotation&& a) { found.push_back(std::move(a)); });
  return found;
}

std::vector<Annotation> os_call_annotations(const CodeSites& sites, const AnnotationSwitches& switches,
                                            std::span<const std::uint32_t> labels, const DecodeAt& decode_at,
                                            const ReadWord& read_word, const SymbolAt& symbol_at) {
  OsCallScanOptions options;
  if (!sites.code_addresses.empty()) options.entry = sites.code_addresses.front();
  options.seeds.assign(labels.begin(), labels.end());
  return annotate_os_calls(sites, switches, labels, options, decode_at, read_word, symbol_at);
}

CommentMap os_call_comment_map(const CodeSites& sites, const AnnotationSwitches& switches,
                               std::span<const std::uint32_t> labels, const DecodeAt& decode_at,
                               const ReadWord& read_word, const SymbolAt& symbol_at) {
  return comments_by_address(os_call_annotations(sites, switches, labels, decode_at, read_word, symbol_at));
}

}  // namespace vq::annotate
