/*
 * Finds the places where 68k code uploads DSP56001 programs, without running it, and records a
 * transfer for each. A first pass over the text collects addresses, call targets and flow edges;
 * later steps summarise upload routines, find empty helpers, delay loops and inline upload loops,
 * and a linear walk with symbolic registers evaluates the source and count at each call. The steps
 * share the instruction map and sorted address lists, so their order matters: helpers before delay
 * loops, delay loops before inline loops, and all stores before the transfers. Spent budgets leave
 * limit texts in the report.
 */
#include "dsp/host_dsp_walker.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include "input/collections.hpp"
#include "input/decode_front.hpp"

namespace zuviz {

namespace {

constexpr std::uint64_t kHelperStepLimit = 65'536;
// Counts the routines on the call stack, the outermost included, so a chain of four nested helpers
// is the deepest one accepted.
constexpr std::size_t kMaxHelperDepth = 4;
constexpr std::size_t kResetWindow = 96;
constexpr std::uint32_t kCardResetLatch = 0x00C00000;

// RTS: the other returns restore more than the program counter.
bool is_plain_return(const vq::m68k::DecodedInstruction& insn) {
  return host_dsp::is_return(insn) &&
         vq::m68k::class_facts(insn.mnemonic_class).effect == vq::m68k::EffectKey::Return;
}

// Accepts a run of NOPs and calls to routines that are themselves empty, closed by RTS; whatever
// else turns up, a branch included, makes the routine non-empty. It recurses through
// is_empty_routine, and `budget` and `counter` are references, so nested routines draw on the same
// allowance.
bool empty_routine_body(std::uint32_t address, const LoadableImage& image, vq::m68k::CpuModel cpu,
                        vq::m68k::FpuKind fpu, std::vector<std::uint32_t>& call_stack, int& budget,
                        std::uint64_t& counter) {
  std::uint32_t a = address;
  while (budget > 0 && counter < kHelperStepLimit) {
    // Must come before the subtraction, which would otherwise wrap to a huge offset.
    if (a < image.load_base) return false;
    const std::uint64_t offset = std::uint64_t{a} - image.load_base;
    // The stated length may exceed the bytes held, so the smaller of the two bounds the read.
    const std::uint64_t available = std::min<std::uint64_t>(image.length, image.bytes.size());
    if (offset >= available) return false;
    const std::span<const std::uint8_t> rest =
        std::span(image.bytes).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(available - offset));
    const vq::m68k::DecodedInstruction insn = decode_insn_at(rest, a, cpu, fpu);
    --budget;
    ++counter;
    if (insn.status != vq::m68k::kStatusComplete || insn.length == 0 || insn.length > rest.size()) return false;
    if (is_plain_return(insn)) return true;
    if (host_dsp::is_call(insn)) {
      const auto target = host_dsp::branch_target_of(insn);
      if (!target || !is_empty_routine(*target, image, cpu, fpu, call_stack, budget, counter)) return false;
    } else if (!host_dsp::is_nop(insn)) {
      return false;
    }
    // Kept in 64 bits so that an instruction at the top of the address space ends the scan instead
    // of continuing at address 0.
    const std::uint64_t next = std::uint64_t{a} + insn.length;
    if (next > 0xFFFFFFFFu) return false;
    a = static_cast<std::uint32_t>(next);
  }
  // Running out of budget counts as not empty. That errs on the cautious side: an unrecognised
  // helper costs knowledge of the registers, while a wrongly accepted one would let stale values
  // through.
  return false;
}

}  // namespace

// DBF looks at the low word only and runs once more than it holds: 0x00010003 gives 4 rounds and
// 0xFFFF gives 65536. A table entry is passed on unchanged because its number is not known yet;
// record_table_series applies the same rule once it has read the cell.
HostValue counted_loop_rounds(bool counted, const HostValue& count) {
  if (!counted) return count;
  switch (count.kind) {
    case HostValue::Kind::Const:
    case HostValue::Kind::Word: return HostValue::constant((count.value & 0xFFFFu) + 1);
    case HostValue::Kind::TableEntry: return count;
    default: return HostValue::unknown();
  }
}

bool is_empty_routine(std::uint32_t address, const LoadableImage& image, vq::m68k::CpuModel cpu,
                      vq::m68k::FpuKind fpu, std::vector<std::uint32_t>& call_stack, int& budget,
                      std::uint64_t& counter) {
  // An odd address cannot hold 68k code, and an address already on the stack means recursion,
  // which would never reach a verdict.
  if ((address & 1u) != 0 || call_stack.size() >= kMaxHelperDepth || std::ranges::find(call_stack, address) != call_stack.end()) {
    return false;
  }
  call_stack.push_back(address);
  const bool empty = empty_routine_body(address, image, cpu, fpu, call_stack, budget, counter);
  call_stack.pop_back();
  return empty;
}

// Reads up to kResetWindow instructions in address order, without following branches, and looks
// for a byte 0x00 and then a byte 0xFF stored to the reset latch. The first call, return or jump
// ends the search, so the pulse must be complete before it.
bool routine_pulses_card_reset(std::uint32_t address, const HostInstructionMap& instructions,
                               const LoadableImage& image, UploadStats& stats) {
  HostState state = fresh_entry_state();
  bool armed = false;
  std::size_t visited = 0;
  for (auto it = instructions.lower_bound(address); it != instructions.end() && visited < kResetWindow;
       ++it, ++visited) {
    const vq::m68k::DecodedInstruction& insn = it->second;
    ++stats.reset_instruction_visits;
    if (host_dsp::is_call(insn) || host_dsp::is_return(insn) || host_dsp::is_jump(insn)) return false;
    const AbsoluteStore store = step_host_instruction(state, insn, image);
    const bool byte_sized =
        insn.size.kind == vq::m68k::SizeKind::Integer && insn.size.code == vq::m68k::InstructionSize::kByte;
    // Stores elsewhere, or of another size, leave `armed` as it is, so unrelated work may stand
    // between the two halves of the pulse.
    if (!store || !byte_sized || store->address != kCardResetLatch) continue;
    // A byte store writes the low byte of the value.
    if (store->value.is(HostValue::Kind::Const)) {
      // A constant of 0x1FF, for example, puts 0xFF on the latch.
      const std::uint32_t byte = store->value.value & 0xFFu;
      if (byte == 0x00) {
        armed = true;
        continue;
      }
      if (byte == 0xFF) {
        // 0xFF completes the pulse only after a 0x00; on its own it does not count.
        if (armed) return true;
        armed = false;
        continue;
      }
    }
    // The latch received another or an unknown value, so the sequence 0x00, unknown, 0xFF is not
    // taken for a pulse.
    armed = false;
  }
  return false;
}

// Gives the last `count` instructions of [first, last), or all of them when there are fewer. The
// pointers lead into the map's records, so they hold only until the next forget_decoded.
std::vector<const vq::m68k::DecodedInstruction*> collect_instruction_window(HostInstructionMap::const_iterator first,
                                                                            HostInstructionMap::const_iterator last,
                                                                            std::size_t count) {
  // Only the tail is read, so a lead-in costs its window whatever lies before.
  if (static_cast<std::size_t>(last - first) > count) first = last - static_cast<std::ptrdiff_t>(count);
  std::vector<const vq::m68k::DecodedInstruction*> window;
  window.reserve(static_cast<std::size_t>(last - first));
  for (auto it = first; it != last; ++it) window.push_back(&it->second);
  return window;
}

namespace {

using vq::m68k::DecodedInstruction;
using host_dsp::branch_target_of;
using host_dsp::is_call;
using host_dsp::is_counted_close;
using host_dsp::is_flow;
using host_dsp::is_link;
using host_dsp::is_return;

constexpr std::uint32_t kRoutineBudget = 16'384;
constexpr std::size_t kCallSiteBudget = 16'384;
constexpr std::size_t kInlineLoopBudget = 4'096;
constexpr std::size_t kLeadInWindow = 96;
constexpr std::size_t kDelayLoopWindow = 96;
// A card upload counts as following a reset when it lies less than this
// many bytes above the reset call.
constexpr std::uint64_t kResetReach = 97;
constexpr std::uint32_t kTableEntryLimit = 64;
// A source long and a count long fill eight bytes, so with a smaller stride the cells of
// neighbouring entries would overlap.
constexpr std::uint32_t kTableStrideMin = 8;
constexpr std::uint32_t kTableStrideMax = 256;

template <typename T>
void add_once(std::vector<T>& list, const T& value) {
  if (std::ranges::find(list, value) == list.end()) list.push_back(value);
}

void add_limit(HostDspReport& report, std::string_view text) { add_once(report.limits, std::string(text)); }

bool contains_sorted(const std::vector<std::uint32_t>& sorted, std::uint32_t value) {
  return std::ranges::binary_search(sorted, value);
}

void sort_unique(std::vector<std::uint32_t>& v) {
  std::ranges::sort(v);
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// In 64 bits, so the end of an instruction at the top of memory never equals a low address when
// the walks check that code is contiguous.
std::uint64_t end_of(const DecodedInstruction& insn) { return std::uint64_t{insn.address} + insn.length; }

// Every register unknown but the stack pointer and the frame register of
// the last LINK, both at the stack base.
// (Plain ints: GCC's flow analysis misreads optionals of small types here.)
constexpr int kNoFrame = -1;

HostState unknown_state(int frame_register) {
  HostState s;
  // Address register n sits at index 8 + n: frame register 6 sets registers[14].
  if (frame_register >= 0) s.registers[8 + (static_cast<unsigned>(frame_register) & 7u)] = HostValue::stack_rel(0);
  return s;
}

// The address register a LINK sets up; kNoFrame for other instructions.
int link_register_of(const DecodedInstruction& insn) {
  if (!is_link(insn)) return kNoFrame;
  if (const auto* an = insn.operands[0].get<vq::m68k::AddrReg>()) return static_cast<int>(an->reg & 7u);
  return kNoFrame;
}

std::uint32_t store_size(const DecodedInstruction& insn) {
  if (insn.size.kind == vq::m68k::SizeKind::Integer) {
    if (insn.size.code == vq::m68k::InstructionSize::kByte) return 1;
    if (insn.size.code == vq::m68k::InstructionSize::kWord) return 2;
  }
  return 4;
}

// Which statically known long words the code stores, and where: the values
// of the tables that feed table-driven uploads.
struct InitialisedCell {
  // An invalid cell stays in the map as a marker: no later store makes it valid again.
  bool valid = false;
  std::uint32_t value = 0;
  std::uint32_t site = 0;
};

// Remembers constant longs by exact address, in the order the walk meets the stores. A repeated
// store of the same constant keeps the cell valid; a different, unknown or narrower one spoils it,
// since which store ran last cannot be told from the text.
class InitialisedMemory {
 public:
  void store(std::uint32_t address, std::uint32_t size, const HostValue& value, std::uint32_t site) {
    // Cells are four bytes: those from address - 3 up to the end of the
    // store overlap it (64-bit, so nothing wraps at 0 or $FFFFFFFF).
    const std::uint64_t lo = address >= 3 ? std::uint64_t{address} - 3 : 0;
    const std::uint64_t hi = std::uint64_t{address} + size;  // exclusive
    for (auto it = cells_.lower_bound(static_cast<std::uint32_t>(lo));
         it != cells_.end() && std::uint64_t{it->first} < hi; ++it) {
      // A word stored at 0x8002 spoils the long at 0x8000: `lo` is 0x7FFF, `hi` is 0x8004, and
      // 0x8000 lies between. A cell at the very address of the store is judged below, where an
      // equal value may pass.
      if (it->first != address) it->second.valid = false;
    }
    const bool long_constant = size == 4 && value.is(HostValue::Kind::Const);
    // try_emplace leaves an existing cell untouched, so `site` goes on naming the first store even
    // when the same value is written again.
    const auto [at, fresh] = cells_.try_emplace(address, InitialisedCell{long_constant, value.value, site});
    if (!fresh && !(long_constant && at->second.valid && at->second.value == value.value)) at->second.valid = false;
  }
  const InitialisedCell* valid_at(std::uint32_t address) const {
    const auto it = cells_.find(address);
    return it != cells_.end() && it->second.valid ? &it->second : nullptr;
  }

 private:
  std::map<std::uint32_t, InitialisedCell> cells_;
};

// One walk over one image: the steps of run() fill the members in turn and later steps read them.
// The report and the image are held by reference and must outlive the walk.
class UploadWalk {
 public:
  UploadWalk(HostDspReport& report, const LoadableImage& image, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
             const HostDspBudget& budget)
      : report_(report), image_(image), cpu_(cpu), fpu_(fpu), budget_(budget) {}

  // helpers_ is still empty while the routines are summarised. Inline sites come first in `sites`
  // and call sites follow in address order. Transfers wait until the end because
  // collect_call_sites also fills memory_, and a table may be initialised by code that lies after
  // the upload call.
  void run() {
    decode();
    summarise_routines();
    if (report_.stats.upload_windows_exhausted != 0) add_limit(report_, host_dsp_limit::kRoutineWindow);
    find_helpers();
    map_callers();
    find_inline_loops();
    if (summaries_.empty() && inline_summaries_.empty()) return;
    std::vector<UploadCallSite> sites = inline_summaries_to_call_sites(inline_summaries_);
    find_reset_routines();
    collect_call_sites(sites);
    for (const UploadCallSite& site : sites) record_transfer(site);
  }

 private:
  // 1. The text, one instruction after the other from its first byte.
  void decode() {
    const std::span<const std::uint8_t> bytes(image_.bytes);
    const std::uint64_t text = std::min<std::uint64_t>(image_.text_size, bytes.size());
    // The records are made again when a step asks: the same bytes, the same
    // end of the text, the same decoder as here.
    map_ = HostInstructionMap([bytes, text, base = image_.load_base, cpu = cpu_, fpu = fpu_](std::uint32_t address) {
      // Only addresses that the loop below put in the map are asked for. Each lies at or above the
      // base and inside the text, so the offset needs no check.
      const std::uint64_t offset = std::uint64_t{address} - base;
      return decode_insn_at(bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(text - offset)),
                            address, cpu, fpu);
    });
    for (std::uint64_t offset = 0; offset < text;) {
      const std::uint64_t address = std::uint64_t{image_.load_base} + offset;
      if (address > 0xFFFFFFFFu) {
        add_limit(report_, host_dsp_limit::kHostAddressOverflow);
        break;
      }
      if (map_.size() >= budget_.instruction_limit) {
        add_limit(report_, host_dsp_limit::kInstructionBudget);
        break;
      }
      const std::span<const std::uint8_t> rest =
          bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(text - offset));
      const DecodedInstruction insn = decode_insn_at(rest, static_cast<std::uint32_t>(address), cpu_, fpu_);
      // 68k code is word-aligned, so an instruction without a length still moves the sweep on by
      // two bytes; a step of 0 would never end.
      const std::uint64_t step = std::max<std::uint64_t>(insn.length, 2);
      if (text - offset < step) {
        add_limit(report_, host_dsp_limit::kTruncatedInstruction);
        break;
      }
      const auto target = branch_target_of(insn);
      if (is_call(insn) && target) call_targets_.push_back(*target);
      // LINK normally opens a routine, so its address is tried as an entry even when no call names
      // it, as for a routine reached through a pointer.
      if (is_link(insn)) call_targets_.push_back(insn.address);
      if (is_flow(insn) && target) branch_targets_.push_back(*target);
      if (is_counted_close(insn)) counted_closes_.push_back(insn.address);
      if ((is_flow(insn) || is_call(insn)) && target) flow_edges_.emplace_back(*target, insn.address);
      map_.add(insn.address);
      offset += step;
    }
    // The later lookups are binary searches and need the order. counted_closes_ has it already,
    // since the sweep only moves upwards.
    sort_unique(call_targets_);
    sort_unique(branch_targets_);
    report_.stats.decoded_instructions = map_.size();
  }

  // 2. Every call target that starts with an upload loop.
  void summarise_routines() {
    std::size_t analysed = 0;
    for (const std::uint32_t target : call_targets_) {
      if (analysed == kRoutineBudget) break;
      // A target outside the text, or in the middle of an instruction as the sweep cut it, has no
      // entry and does not use up the budget.
      if (!map_.contains(target)) continue;
      ++analysed;
      ++report_.stats.routines_analysed;
      // Without an initial state the run is a standalone one, so its source and counter are
      // expressed in the routine's entry values; collect_call_sites puts in the caller's.
      if (auto s = recognise_upload_loop(target, map_, image_, report_.stats, std::nullopt, 0, helpers_)) {
        summaries_.emplace(target, std::move(*s));
      }
      map_.forget_decoded();
    }
    if (call_targets_.size() > kRoutineBudget) add_limit(report_, host_dsp_limit::kRoutineBudget);
  }

  // 4. Routines whose calls change nothing.
  void find_helpers() {
    const OrderedAddresses targets(call_targets_.begin(), call_targets_.end());
    helpers_ = collect_empty_routines(targets,
                                      empty_routine_test(image_, cpu_, fpu_, report_.stats.helper_instruction_visits));
    if (report_.stats.helper_instruction_visits >= kHelperStepLimit) add_limit(report_, host_dsp_limit::kHelperBudget);
  }

  bool is_helper_call(const DecodedInstruction& insn) const {
    if (!is_call(insn)) return false;
    const auto target = branch_target_of(insn);
    return target && helpers_.contains(*target);
  }

  // 5. Who jumps or calls where, and the loops that only wait.
  // The jumps and calls are the first pass's; a delay loop is told only now,
  // when the map holds the whole text.
  void map_callers() {
    for (const auto& [target, address] : flow_edges_) {
      callers_.emplace_back(target, address);
      // A backward DBF over nothing but NOPs and helper calls only passes time. The test reads
      // helpers_, so find_helpers must have run before.
      if (target < address && std::ranges::binary_search(counted_closes_, address) && is_delay_loop(target, address)) {
        delay_loops_.push_back(address);
      }
      map_.forget_decoded();
    }
    flow_edges_ = {};
    // Sorted by target and then by origin, as callers_of and only_entered_by need for their range
    // searches.
    std::ranges::sort(callers_);
    sort_unique(delay_loops_);
  }

  // Walks from the target up to the close and demands contiguous code all the way. The close may
  // stand up to kDelayLoopWindow instructions after the target: with 96 of them in between it is
  // still found, with 97 it is not.
  bool is_delay_loop(std::uint32_t target, std::uint32_t close) const {
    auto it = map_.find(target);
    if (it == map_.end()) return false;
    std::uint64_t expected = target;
    for (std::size_t n = 0; it != map_.end() && n <= kDelayLoopWindow; ++it, ++n) {
      const DecodedInstruction& insn = it->second;
      if (insn.address != expected) return false;
      if (insn.address == close) return true;
      if (n == kDelayLoopWindow) return false;
      if (!host_dsp::is_nop(insn) && !is_helper_call(insn)) return false;
      expected = end_of(insn);
    }
    return false;
  }

  // The (target, caller) pairs of `address`.
  auto callers_of(std::uint32_t address) const {
    return std::ranges::equal_range(callers_, address, {}, &std::pair<std::uint32_t, std::uint32_t>::first);
  }

  // The state left by the lead-in holds in the loop only if control enters from above. Hence any
  // edge that lands in [first, last], even one from inside the loop, is refused unless it comes
  // from the closing DBF.
  bool only_entered_by(std::uint32_t first, std::uint32_t last, std::uint32_t close) const {
    const auto lo = std::ranges::lower_bound(callers_, std::pair<std::uint32_t, std::uint32_t>{first, 0});
    for (auto it = lo; it != callers_.end() && it->first <= last; ++it) {
      if (it->second != close) return false;
    }
    return true;
  }

  bool has_caller_other_than_delay_loop(std::uint32_t address) const {
    for (const auto& [target, from] : callers_of(address)) {
      (void)target;
      if (!contains_sorted(delay_loops_, from)) return true;
    }
    return false;
  }

  // 6. Counted loops written inline, with the state their lead-in leaves.
  void find_inline_loops() {
    std::size_t examined = 0;
    // Only the loop closes, found by the first pass: reading every record of
    // the text again would decode the whole of it a second time.
    for (const std::uint32_t close_at : counted_closes_) {
      // Done at the top of the round, when no record is referenced; `close` and the lead-in
      // pointers must stay good until the round ends.
      map_.forget_decoded();
      const auto it = map_.find(close_at);
      if (it == map_.end()) continue;
      const DecodedInstruction& close = it->second;
      if (examined == kInlineLoopBudget) {
        add_limit(report_, host_dsp_limit::kInlineLoopBudget);
        break;
      }
      ++examined;
      ++report_.stats.inline_loops_analysed;
      const auto target = branch_target_of(close);
      if (!target || *target >= close.address) continue;
      const auto at_target = map_.find(*target);
      if (at_target == map_.end() || !only_entered_by(*target, close.address, close.address)) continue;
      const auto lead_in = collect_instruction_window(map_.begin(), at_target, kLeadInWindow);
      if (lead_in.empty()) continue;
      HostState state = fresh_entry_state();
      int frame = kNoFrame;
      std::optional<std::uint64_t> expected;
      for (const DecodedInstruction* insn : lead_in) {
        ++report_.stats.inline_instruction_visits;
        // After a gap, or where other code can jump in, what was learnt above no longer holds. The
        // back edge of a delay loop is exempt, because its only effect on the registers is on its
        // counter, dealt with below.
        if ((expected && insn->address != *expected) || has_caller_other_than_delay_loop(insn->address)) {
          state = unknown_state(frame);
        }
        expected = end_of(*insn);
        if (is_helper_call(*insn)) continue;
        if (is_counted_close(*insn) && contains_sorted(delay_loops_, insn->address)) {
          // The wait changed the counter and nothing else, so the rest of the state is kept.
          if (const auto* d = insn->operands[0].get<vq::m68k::DataReg>()) state.registers[d->reg & 7u] = HostValue::unknown();
          continue;
        }
        // A call may change registers, and what follows a transfer need not have been reached from
        // here, so only the stack and frame registers stay known.
        if (is_flow(*insn) || is_call(*insn) || is_return(*insn)) {
          state = unknown_state(frame);
          continue;
        }
        (void)step_host_instruction(state, *insn, image_);
        if (const int r = link_register_of(*insn); r != kNoFrame) frame = r;
      }
      // The lead-in must run straight into the loop's first instruction, or its state says nothing
      // about the loop.
      if (!expected || *expected != *target) continue;
      // A separate set of counters keeps these runs out of the routine statistics; only the visits
      // are carried over, to the inline total.
      UploadStats scratch;
      auto s = recognise_upload_loop(*target, map_, image_, scratch, state, close.address, helpers_);
      report_.stats.inline_instruction_visits += scratch.routine_instruction_visits;
      if (s) inline_summaries_.push_back(std::move(*s));
    }
  }

  // 9. Routines that pulse the card's reset line: the call targets that
  // are instructions, at most kRoutineBudget of them tested.
  void find_reset_routines() {
    const OrderedAddresses found =
        collect_upload_routines(call_targets_, map_, kRoutineBudget, [this](std::uint32_t target) {
          const bool pulses = routine_pulses_card_reset(target, map_, image_, report_.stats);
          map_.forget_decoded();
          return pulses;
        });
    reset_routines_.assign(found.begin(), found.end());
  }

  // 10. Every call of an upload routine, with the caller's state.
  void collect_call_sites(std::vector<UploadCallSite>& sites) {
    // A single pass over the whole text in address order, with one symbolic state that is reset
    // wherever control may join or leave.
    HostState state = unknown_state(kNoFrame);
    int frame = kNoFrame;
    bool after_reset = false;      // the last call of the block was a reset
    std::uint32_t reset_call = 0;  // its address
    std::optional<std::uint64_t> expected;
    bool collecting = true;
    for (auto it = map_.begin(); it != map_.end(); ++it) {
      // The iterator holds a position and not a record, so it survives this; references from the
      // previous round do not.
      map_.forget_decoded();
      const auto& [address, insn] = *it;
      if ((expected && address != *expected) || contains_sorted(branch_targets_, address)) {
        state = unknown_state(frame);
        after_reset = false;
      }
      expected = end_of(insn);
      // Taken as the start of a routine: the registers get fresh entry values, and the frame
      // register is noted again further down, after the LINK has been stepped.
      if (is_link(insn)) {
        state = fresh_entry_state();
        frame = kNoFrame;
      }
      const auto target = branch_target_of(insn);
      if (collecting && is_call(insn) && target) {
        if (const auto s = summaries_.find(*target); s != summaries_.end()) {
          ++report_.stats.summary_hits;
          if (sites.size() >= kCallSiteBudget) {
            add_limit(report_, host_dsp_limit::kCallerBudget);
            // Only the collecting stops. The walk goes on, because the stores that follow still
            // have to reach memory_.
            collecting = false;
          } else {
            UploadCallSite site;
            site.summary = s->second;
            // The summary speaks of the routine's entry registers. The state here is the one just
            // before the call, so if the source is the entry value of A0, it becomes whatever the
            // caller left in A0.
            site.source = rebase_host_value(state, s->second.source);
            site.count = counted_loop_rounds(s->second.loop_kind == UploadLoopKind::Dbf,
                                             rebase_host_value(state, s->second.counter));
            site.caller = address;
            // With a reset call at 0x1000, an upload call at 0x1060 still counts (96 < 97) and one
            // at 0x1062 does not. A join or a transfer in between has cleared after_reset.
            site.card_reset = s->second.interface == kCardHostInterface && after_reset && reset_call < address &&
                              std::uint64_t{address} - reset_call < kResetReach;
            sites.push_back(std::move(site));
          }
        }
      }
      // Comes after the site test, so an upload call sees the call before it and not itself. Any
      // call that is not a reset clears the flag.
      if (is_call(insn)) {
        after_reset = target && contains_sorted(reset_routines_, *target);
        reset_call = address;
      }
      const AbsoluteStore store = step_host_instruction(state, insn, image_);
      if (const int r = link_register_of(insn); r != kNoFrame) frame = r;
      if (store) memory_.store(store->address, store_size(insn), store->value, address);
      if (is_flow(insn) || is_return(insn)) {
        state = unknown_state(frame);
        after_reset = false;
      }
    }
  }

  // 11. One transfer per call site, with its payloads.
  void record_transfer(const UploadCallSite& site) {
    const UploadRoutineSummary& s = site.summary;
    HostDspTransfer t;
    t.caller = site.caller;
    t.uploader = s.start;
    t.interface = std::string(s.interface.name);
    t.host_base = s.interface.base;
    t.source_stride = s.source_stride;
    t.byte_lanes = s.byte_lanes;
    t.evidence = {std::string(s.polled ? host_dsp_evidence::kPolling : host_dsp_evidence::kStraightLine),
                  std::string(host_dsp_evidence::kOrderedWrites), std::string(host_dsp_evidence::kCountedLoop)};
    using K = HostValue::Kind;
    // Both values known means exactly one payload.
    if (site.source.is(K::Const) && site.count.is(K::Const)) {
      record_dsp_payload(report_, t, image_, site.source.value, site.count.value, HostDspEvidence::DirectArguments, {},
                         budget_.payload_word_limit, budget_.payload_count_limit);
    } else if (site.source.is(K::TableEntry) && site.count.is(K::TableEntry) &&
               site.source.input == site.count.input && site.source.scale == site.count.scale &&
               site.source.scale >= kTableStrideMin && site.source.scale <= kTableStrideMax) {
      record_table_series(t, site);
    } else {
      t.unresolved = std::string(host_dsp_unresolved::kNotStatic);
    }
    if (site.card_reset) {
      t.evidence.emplace_back(host_dsp_evidence::kCardReset);
      // Has to follow the recording above, since it looks up the findings that name this caller.
      // Those that decode with illegal or cut-off instructions keep their purpose.
      for (HostDspFinding& f : report_.findings) {
        if (std::ranges::find(f.callers, site.caller) != f.callers.end() && f.decode.illegal == 0 &&
            !f.decode.truncated) {
          f.purpose = UploadPurpose::BootstrapCodeCandidate;
        }
      }
    }
    // Several table entries may name the same payload; each offset is listed once.
    if (t.payload_offsets.size() >= 2) {
      std::ranges::sort(t.payload_offsets);
      t.payload_offsets.erase(std::unique(t.payload_offsets.begin(), t.payload_offsets.end()), t.payload_offsets.end());
    }
    report_.transfers.push_back(std::move(t));
  }

  void record_table_series(HostDspTransfer& t, const UploadCallSite& site) {
    // Stays set even when payloads are found: the table gives the candidates, but the index that
    // picks one is known only at run time.
    t.unresolved = std::string(host_dsp_unresolved::kTableAlternatives);
    const std::uint64_t stride = site.source.scale;
    for (std::uint32_t i = 0; i < kTableEntryLimit; ++i) {
      // With the source column at 0x8000, the count column at 0x8004 and a stride of 8, entry 2 is
      // read from 0x8010 and 0x8014. The series ends at the first entry that lacks a valid cell on
      // either side.
      const std::uint64_t source_at = std::uint64_t{site.source.value} + i * stride;
      const std::uint64_t count_at = std::uint64_t{site.count.value} + i * stride;
      if (source_at > 0xFFFFFFFFu || count_at > 0xFFFFFFFFu) break;
      const InitialisedCell* source = memory_.valid_at(static_cast<std::uint32_t>(source_at));
      const InitialisedCell* count = memory_.valid_at(static_cast<std::uint32_t>(count_at));
      if (source == nullptr || count == nullptr) break;
      // The rule of counted_loop_rounds, now on the number itself: a stored 0x00FF means 256 words
      // for DBF and 255 for SUBQ.
      const std::uint32_t n = site.summary.loop_kind == UploadLoopKind::Dbf ? (count->value & 0xFFFFu) + 1 : count->value;
      const std::uint32_t sites[2] = {source->site, count->site};
      record_dsp_payload(report_, t, image_, source->value, n, HostDspEvidence::InitialisedTableCandidate, sites,
                         budget_.payload_word_limit, budget_.payload_count_limit);
    }
    // Not one entry led to a payload, so the reason changes from an open choice to missing values.
    if (t.payload_offsets.empty()) t.unresolved = std::string(host_dsp_unresolved::kTableValues);
  }

  HostDspReport& report_;
  const LoadableImage& image_;
  vq::m68k::CpuModel cpu_;
  vq::m68k::FpuKind fpu_;
  HostDspBudget budget_;
  HostInstructionMap map_;
  std::vector<std::uint32_t> call_targets_;    // sorted, unique
  std::vector<std::uint32_t> branch_targets_;  // sorted, unique
  std::vector<std::uint32_t> counted_closes_;  // ascending: the DBF and DBRA of the text
  std::vector<std::pair<std::uint32_t, std::uint32_t>> flow_edges_;  // (target, from) of the first pass
  std::map<std::uint32_t, UploadRoutineSummary> summaries_;
  std::set<std::uint32_t> helpers_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> callers_;  // (target, from), sorted
  std::vector<std::uint32_t> delay_loops_;                        // sorted
  std::vector<UploadRoutineSummary> inline_summaries_;
  std::vector<std::uint32_t> reset_routines_;  // sorted
  InitialisedMemory memory_;
};

}  // namespace

// An inline loop is its own caller, so `caller` is the loop's start. Source and counter were
// already evaluated with the lead-in's state and need no rebasing.
std::vector<UploadCallSite> inline_summaries_to_call_sites(std::span<const UploadRoutineSummary> summaries) {
  std::vector<UploadCallSite> sites;
  sites.reserve(summaries.size());
  for (const UploadRoutineSummary& s : summaries) {
    UploadCallSite site;
    site.summary = s;
    site.source = s.source;
    site.count = counted_loop_rounds(s.loop_kind == UploadLoopKind::Dbf, s.counter);
    site.caller = s.start;
    sites.push_back(std::move(site));
  }
  return sites;
}

void walk_host_dsp_uploads(HostDspReport& report, const LoadableImage& image, vq::m68k::CpuModel cpu,
                           vq::m68k::FpuKind fpu, const HostDspBudget& budget) {
  UploadWalk(report, image, cpu, fpu, budget).run();
  // Stable, so findings with equal keys keep the order in which they were discovered. The
  // transfers are left in recording order.
  std::ranges::stable_sort(report.findings, {}, [](const HostDspFinding& f) {
    return std::tuple(f.offset, f.length, f.source_stride);
  });
}

}  // namespace zuviz
