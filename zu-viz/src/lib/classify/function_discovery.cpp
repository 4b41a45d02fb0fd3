/*
 * Splits decoded m68k code into routines by following control flow from seeds. A first walk over
 * the code reached from them adds the targets of calls as further entries. Only when that set is
 * complete does a second walk, one per entry, collect instructions, calls, returns and successors,
 * because going on into another entry counts as a tail call and ends the path. Targets held in a
 * register come from a short scan backwards for the load. Basic blocks are then built in address
 * order. The last functions make the instruction map itself, decoding raw bytes from given seeds.
 */
#include "classify/function_discovery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "core/address_set.hpp"
#include "classify/code_discovery_decode.hpp"
#include "classify/reg_effects.hpp"
#include "input/decode_front.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/m68k/timing.hpp"

namespace zuviz {

namespace {

using vq::m68k::DecodedInstruction;
using vq::m68k::MnemonicClass;
using vq::m68k::Operand;

// One function's walk stops after this many addresses.
constexpr std::size_t kMaxFunctionAddresses = 100'000;
// How far back a register load is looked for.
constexpr int kBackScanLimit = 8;

vq::m68k::FlowKind flow_kind(MnemonicClass c) { return vq::m68k::flow_of(c); }

bool is_jump(MnemonicClass c) { return flow_kind(c) == vq::m68k::FlowKind::Jump; }
bool is_call(MnemonicClass c) { return flow_kind(c) == vq::m68k::FlowKind::Call; }
bool is_conditional(MnemonicClass c) { return flow_kind(c) == vq::m68k::FlowKind::Branch; }
bool is_return(MnemonicClass c) { return flow_kind(c) == vq::m68k::FlowKind::Return; }

// Nothing is reached by falling through one of these, so both the search for entries and the
// decoding of raw bytes queue no following address after them.
bool is_terminator(MnemonicClass c) {
  return is_jump(c) || is_return(c) || c == MnemonicClass::Stop || c == MnemonicClass::Illegal;
}

// Past a jump, call, branch or return the instructions no longer form one straight run: a called
// routine, for one, may have changed the register that is looked for.
bool stops_back_scan(MnemonicClass c) { return is_flow_resolving(c) || is_return(c); }

// DBcc names its counter first and its target second.
const Operand& target_operand(const DecodedInstruction& insn) {
  return insn.mnemonic_class == MnemonicClass::Dbcc ? insn.operands[1] : insn.operands[0];
}

// Gives an address only when the operand itself carries it; register-indirect and indexed operands
// give none.
std::optional<std::uint32_t> direct_address(const Operand& op) {
  if (const auto* o = op.get<vq::m68k::AbsShort>()) return o->addr;
  if (const auto* o = op.get<vq::m68k::AbsLong>()) return o->addr;
  if (const auto* o = op.get<vq::m68k::PcDisp>()) return o->addr;
  if (const auto* o = op.get<vq::m68k::BranchTarget>()) return o->addr;
  return std::nullopt;
}

// Added in 64 bits and held at the highest address, so an instruction at the very end does not
// wrap round to address 0: 0xFFFFFFFE plus 4 gives 0xFFFFFFFF.
std::uint32_t fall_through(const DecodedInstruction& insn) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{insn.address} + insn.length,
                                                             std::numeric_limits<std::uint32_t>::max()));
}

bool is_immediate_move(const DecodedInstruction& insn) {
  return (insn.mnemonic_class == MnemonicClass::Move || insn.mnemonic_class == MnemonicClass::Movea) &&
         insn.operands[0].is<vq::m68k::Immediate>();
}

// The value an address-register load puts in its register, when it is one
// the back-scan can read.
std::optional<FlowTarget> loaded_value(const DecodedInstruction& load, const KnownTargets& known) {
  const bool lea = load.mnemonic_class == MnemonicClass::Lea;
  if (lea || is_immediate_move(load)) {
    // A known target recorded for the load's own address goes before the operand's number, as it
    // can also carry a symbol.
    if (const auto k = known.find(load.address); k != known.end()) return FlowTarget{k->second.symbol, k->second.target};
  }
  if (lea && !load.operands[0].is<vq::m68k::BranchTarget>()) {
    if (const auto a = direct_address(load.operands[0])) return FlowTarget{{}, *a};
  }
  // An immediate is the value itself. A move from memory ends in the empty answer below, because
  // what it reads is not known here.
  if (is_immediate_move(load)) return FlowTarget{{}, load.operands[0].get<vq::m68k::Immediate>()->value};
  return std::nullopt;
}

// What is known of one routine start. Names keep the order of the seeds without repeats, and the
// first becomes the routine's name; an entry found through a call alone has none.
struct Entry {
  std::vector<std::string> names;
  std::set<FunctionEvidence> evidence;
};

// The successors of one visited instruction: `count` addresses from
// `first` in the walk's flat list.
struct Successors {
  std::uint32_t site = 0;
  // An index and not a pointer, since the flat list may move its storage while it grows.
  std::size_t first = 0;
  std::size_t count = 0;
};

std::string function_name(std::uint32_t address) { return fmt::format("sub_{:06X}", address); }

// Tries the known targets first, then an address in the operand, and last, for a plain (An), the
// value loaded into An at most eight instructions earlier. An empty result means the target is
// unknown, not that the instruction goes nowhere.
std::optional<FlowTarget> resolve_in(std::uint32_t address, const DecodedInstruction& insn,
                                     const InstructionSource& instructions, const KnownTargets& known,
                                     const std::set<std::uint32_t>& jump_targets) {
  if (const auto k = known.find(address); k != known.end()) return FlowTarget{k->second.symbol, k->second.target};
  const Operand& op = target_operand(insn);
  if (const auto a = direct_address(op)) return FlowTarget{{}, *a};
  const auto* indirect = op.get<vq::m68k::AddrInd>();
  if (indirect == nullptr) return std::nullopt;
  // Another path into this instruction may arrive with a different An.
  if (jump_targets.contains(address)) return std::nullopt;
  std::uint32_t current = address;
  for (int step = 0; step < kBackScanLimit; ++step) {
    const std::optional<DecodedInstruction> before = instructions.ending_at(current);
    if (!before || stops_back_scan(before->mnemonic_class)) return std::nullopt;
    // The write is looked for before the jump-target test below, and that order matters: a load
    // that is itself jumped to still runs on each path that goes on from it to the use, so its
    // value holds.
    const RegisterNumbers written = written_address_regs(*before);
    if (std::ranges::find(written, indirect->reg) != written.end()) return loaded_value(*before, known);
    // From here back, instructions run on some paths only, and another path may bring a different
    // An.
    if (jump_targets.contains(before->address)) return std::nullopt;
    current = before->address;
  }
  return std::nullopt;
}

// The totals on every timed model, by model number, each saturating. Only
// what the model prices counts, as in the listing's cycle comments: an
// instruction that carries no figure there adds none here.
std::array<std::uint32_t, 6> static_cycles_by_model(const InstructionSource& instructions,
                                                    std::span<const std::uint32_t> addresses) {
  std::array<std::uint64_t, 6> totals{};
  for (const std::uint32_t a : addresses) {
    const auto insn = instructions.at(a);
    if (!insn) continue;
    for (std::size_t model = 0; model < totals.size(); ++model) {
      totals[model] += instruction_cycle_count(*insn, static_cast<vq::m68k::CpuModel>(model)).value_or(0);
      // Capped after each addition, so the 64-bit total cannot overflow however long the list is,
      // and the narrowing below loses nothing.
      totals[model] = std::min<std::uint64_t>(totals[model], std::numeric_limits<std::uint32_t>::max());
    }
  }
  std::array<std::uint32_t, 6> out{};
  for (std::size_t model = 0; model < out.size(); ++model) out[model] = static_cast<std::uint32_t>(totals[model]);
  return out;
}

// The 68000 total taken from the timing's own `total`, apart from the per-model figures above.
// Addresses without an instruction add nothing, and the sum saturates.
std::uint32_t static_cycles_in(const InstructionSource& instructions, std::span<const std::uint32_t> addresses) {
  std::uint64_t total = 0;
  for (const std::uint32_t a : addresses) {
    const auto insn = instructions.at(a);
    if (!insn) continue;
    total += vq::m68k::instruction_timing(*insn, vq::m68k::CpuModel::M68000).total;
    total = std::min<std::uint64_t>(total, std::numeric_limits<std::uint32_t>::max());
  }
  return static_cast<std::uint32_t>(total);
}

}  // namespace

bool InstructionMapSource::contains(std::uint32_t address) const { return instructions_.contains(address); }

std::optional<DecodedInstruction> InstructionMapSource::at(std::uint32_t address) const {
  const auto it = instructions_.find(address);
  if (it == instructions_.end()) return std::nullopt;
  return it->second;
}

// Finds the instruction whose last byte lies just before `address`, the nearest start winning.
// Decoded instructions may overlap, so a start whose end does not match is passed over: with
// four-byte instructions at 0x100 and 0x102, asking for 0x104 skips the second, which ends at
// 0x106, and gives the first. The search ends once a start lies farther back than the longest
// instruction.
std::optional<DecodedInstruction> InstructionMapSource::ending_at(std::uint32_t address) const {
  auto it = instructions_.lower_bound(address);
  while (it != instructions_.begin()) {
    --it;
    if (address - it->first > vq::m68k::kMaxInstructionBytes) break;
    if (std::uint64_t{it->first} + it->second.length == address) return it->second;
  }
  return std::nullopt;
}

void InstructionMapSource::for_each(const std::function<void(const DecodedInstruction&)>& visit) const {
  for (const auto& [address, insn] : instructions_) visit(insn);
}

std::pair<std::uint32_t, std::uint64_t> InstructionMapSource::address_window() const {
  if (instructions_.empty()) return {0, 0};
  const std::uint32_t first = instructions_.begin()->first;
  // Held in 64 bits because a span from address 0 to the highest one has one address more than 32
  // bits can count.
  const std::uint64_t span = std::uint64_t{instructions_.rbegin()->first} - first + 1;
  // A bit per address of the span: worth it while the span is dense with
  // records (each costs far more than its share of bits), never for starts
  // scattered over the address space, where the bits would take up to
  // 512 MiB for a handful of records.
  constexpr std::uint64_t kSpanPerRecord = 256;
  // The division rounds down, so 1000 records get a window up to a span of 256,255 addresses; from
  // 256,256 on they get the empty one.
  if (span / kSpanPerRecord > instructions_.size()) return {0, 0};
  return {first, span};
}

// The classes whose operand names where control goes. Returns are left out, since theirs comes
// from the stack.
bool is_flow_resolving(MnemonicClass c) { return is_jump(c) || is_call(c) || is_conditional(c); }

// Without a default case a compiler can warn of an enumerator that has no word yet. The last
// return serves library identity and keeps the result defined for a value outside the enum.
std::string_view evidence_word(FunctionEvidence evidence) {
  switch (evidence) {
    case FunctionEvidence::ProgramEntry: return "program_entry";
    case FunctionEvidence::GlobalSymbol: return "global_symbol";
    case FunctionEvidence::DirectCall: return "direct_call";
    case FunctionEvidence::AddressTaken: return "address_taken";
    case FunctionEvidence::LibraryIdentity: break;
  }
  return "library_identity";
}

std::optional<FlowTarget> resolve_flow_target(std::uint32_t address, const DecodedInstruction& insn,
                                              const InstructionMap& instructions, const KnownTargets& known,
                                              const std::set<std::uint32_t>& jump_targets) {
  return resolve_in(address, insn, InstructionMapSource(instructions), known, jump_targets);
}

// Empty in two cases: nothing was resolved, or the flow is known by its symbol alone and has no
// address.
std::optional<std::uint32_t> flow_target_address(std::uint32_t address, const DecodedInstruction& insn,
                                                 const InstructionMap& instructions, const KnownTargets& known,
                                                 const std::set<std::uint32_t>& jump_targets) {
  const auto flow = resolve_flow_target(address, insn, instructions, known, jump_targets);
  return flow ? flow->target : std::nullopt;
}

DisError make_located_error(std::string_view source, std::size_t line, std::string_view message) {
  return DisError::message(fmt::format("{}:{}: {}", source, line, message));
}

// Gathers the places where a second path can join. Calls are filtered out, and a jump through a
// register or a table adds nothing, so absence from the set does not prove that no jump leads to
// an address.
std::set<std::uint32_t> collect_jump_targets(const InstructionSource& source) {
  std::set<std::uint32_t> out;
  source.for_each_jump([&out](const DecodedInstruction& insn) {
    if (!is_jump(insn.mnemonic_class) && !is_conditional(insn.mnemonic_class)) return;
    if (const auto a = direct_address(target_operand(insn))) out.insert(*a);
  });
  return out;
}

std::set<std::uint32_t> collect_jump_targets(const InstructionMap& instructions) {
  return collect_jump_targets(InstructionMapSource(instructions));
}

std::uint32_t sum_static_cycles(const InstructionMap& instructions, std::span<const std::uint32_t> addresses) {
  return static_cycles_in(InstructionMapSource(instructions), addresses);
}

FunctionDiscovery discover_functions(InstructionMap instructions, std::span<const FunctionSeed> seeds,
                                     const KnownTargets& known,
                                     const std::map<std::uint32_t, std::vector<std::uint32_t>>& dispatch) {
  FunctionDiscovery out = discover_functions(InstructionMapSource(instructions), seeds, known, dispatch);
  // The walk above still reads the map, so it may move into the result only now.
  out.instructions = std::move(instructions);
  return out;
}

// Seeds without an instruction at their address are dropped. `dispatch` lists the targets of a
// table jump under the jump's own address. Routines come out in ascending order of their entries;
// code that several of them reach, and that is no entry itself, appears in each.
FunctionDiscovery discover_functions(const InstructionSource& instructions, std::span<const FunctionSeed> seeds,
                                     const KnownTargets& known,
                                     const std::map<std::uint32_t, std::vector<std::uint32_t>>& dispatch) {
  std::map<std::uint32_t, Entry> entries;
  for (const FunctionSeed& seed : seeds) {
    if (!instructions.contains(seed.address)) continue;
    Entry& e = entries[seed.address];
    if (!seed.name.empty() && std::ranges::find(e.names, seed.name) == e.names.end()) e.names.push_back(seed.name);
    e.evidence.insert(seed.evidence);
  }
  // Taken over the whole source before anything is resolved, so a jump from code that no seed
  // reaches also stops a back-scan.
  const std::set<std::uint32_t> jump_targets = collect_jump_targets(instructions);
  const auto resolve = [&](std::uint32_t address, const DecodedInstruction& insn) -> std::optional<FlowTarget> {
    if (!is_flow_resolving(insn.mnemonic_class)) return std::nullopt;
    return resolve_in(address, insn, instructions, known, jump_targets);
  };

  // Calls anywhere in the code reached from the entries make more entries.
  {
    std::deque<std::uint32_t> queue;
    for (const auto& [address, entry] : entries) queue.push_back(address);
    const auto [window_base, window_size] = instructions.address_window();
    AddressSet seen(window_base, window_size);
    while (!queue.empty()) {
      const std::uint32_t a = queue.front();
      queue.pop_front();
      // Marked before the lookup, so loops end and an address without an instruction is asked for
      // once.
      if (!seen.add(a)) continue;
      const std::optional<DecodedInstruction> found = instructions.at(a);
      if (!found) continue;
      const DecodedInstruction& insn = *found;
      const MnemonicClass c = insn.mnemonic_class;
      const auto flow = resolve(a, insn);
      const std::optional<std::uint32_t> target = flow ? flow->target : std::nullopt;
      if (is_call(c) && target && instructions.contains(*target)) {
        // A call whose operand holds no address was resolved through a register or a known target,
        // which counts as an address taken. The evidence is a set, so repeated calls add nothing.
        entries[*target].evidence.insert(direct_address(insn.operands[0]) ? FunctionEvidence::DirectCall
                                                                          : FunctionEvidence::AddressTaken);
        queue.push_back(*target);
      } else if (is_jump(c) || is_conditional(c)) {
        if (target) queue.push_back(*target);
        // Targets of a dispatch table are walked as code but do not become entries, so they stay
        // parts of the routine that holds the jump.
        if (const auto d = dispatch.find(a); d != dispatch.end()) queue.insert(queue.end(), d->second.begin(), d->second.end());
      }
      if (is_terminator(c)) continue;
      std::uint32_t last = a;
      if (!is_flow_resolving(c) && insn.length == 2 && vq::m68k::reads_nothing_of_its_place(insn)) {
        // A run of this one instruction (a fill the entry falls through)
        // only falls through, word after word: it is taken at once, up to
        // an address already seen, whose successors are queued already.
        while (last < std::numeric_limits<std::uint32_t>::max() - 2 && instructions.repeats_at(last, last + 2) &&
               seen.add(last + 2)) {
          last += 2;
        }
      }
      // After a run the next address is the word behind the last one taken: four equal one-word
      // instructions from 0x1000 leave `last` at 0x1006, and 0x1008 is queued. If the run stopped
      // at an address already seen, that address is queued and dropped again above.
      queue.push_back(last == a ? fall_through(insn) : last + 2);
    }
  }

  FunctionDiscovery out;
  // The walks' working sets, made once: the addresses a walk has visited as
  // bits over the instruction window (cleared again from the walk's own list
  // when it is done, so each walk costs what it visits), and the successors
  // of its instructions in one flat list. A tree node per instruction held
  // about a hundred bytes each for a routine walked to its limit.
  const auto [code_base, code_size] = instructions.address_window();
  AddressSet visited_bits(code_base, code_size);
  std::vector<std::uint32_t> visited;
  std::vector<Successors> successors;
  std::vector<std::uint32_t> successor_list;
  std::vector<std::uint32_t> next;
  for (const auto& [entry, facts] : entries) {
    // The routine's own entry is left out, so a jump back to the start is a loop and not a tail
    // call.
    const auto other_entry = [&, entry = entry](std::uint32_t a) { return a != entry && entries.contains(a); };
    std::deque<std::uint32_t> work{entry};
    // Has to come before the list is cleared, because the list is what tells which bits the walk
    // before has set.
    for (const std::uint32_t a : visited) visited_bits.erase(a);
    visited.clear();
    successors.clear();
    successor_list.clear();
    std::vector<FunctionCall> calls;
    std::vector<std::uint32_t> returns;
    bool incomplete = false;
    const auto add_call = [&](std::uint32_t site, std::optional<std::uint32_t> target,
                              const std::optional<std::string>& symbol, bool tail) {
      calls.push_back({site, target, symbol, tail});
    };
    while (!work.empty()) {
      const std::uint32_t a = work.front();
      work.pop_front();
      // Ends the walk but not the routine: what was visited so far still goes through the steps
      // below, marked incomplete.
      if (visited.size() >= kMaxFunctionAddresses) {
        incomplete = true;
        break;
      }
      if (!visited_bits.add(a)) continue;
      visited.push_back(a);
      const std::optional<DecodedInstruction> found = instructions.at(a);
      if (!found) {
        incomplete = true;
        continue;
      }
      const DecodedInstruction& insn = *found;
      const MnemonicClass c = insn.mnemonic_class;
      const auto flow = resolve(a, insn);
      const std::optional<std::uint32_t> target = flow ? flow->target : std::nullopt;
      const std::optional<std::string> symbol =
          flow && !flow->symbol.empty() ? std::optional<std::string>(flow->symbol) : std::nullopt;
      next.clear();
      if (is_jump(c)) {
        // A dispatch table goes before a single resolved target. Those of its targets that are
        // other entries become tail calls further down.
        if (const auto d = dispatch.find(a); d != dispatch.end()) {
          next = d->second;
        } else if (!target) {
          // The jump leaves for an unknown place: it is kept as a tail call without a target, and
          // the routine cannot count as complete.
          add_call(a, std::nullopt, symbol, true);
          incomplete = true;
        } else if (!other_entry(*target) && instructions.contains(*target)) {
          next.push_back(*target);
        } else {
          // Going to another routine, or to an address with no instruction, is a regular way out
          // and does not make the routine incomplete.
          add_call(a, target, symbol, true);
        }
      } else if (is_call(c)) {
        add_call(a, target, symbol, false);
        // A call is taken to come back, so the walk goes on behind it; the callee's body belongs
        // to its own entry.
        next.push_back(fall_through(insn));
      } else if (is_conditional(c)) {
        if (target) next.push_back(*target);
        next.push_back(fall_through(insn));
      } else if (is_return(c)) {
        returns.push_back(a);
      } else if (c == MnemonicClass::Stop || c == MnemonicClass::Illegal) {
        // The path ends here without a return.
        incomplete = true;
      } else {
        next.push_back(fall_through(insn));
      }
      // A dispatch table may name one target several times, and a branch may lead to the very next
      // instruction. Without this step such a successor would be recorded twice, and a tail call
      // with it.
      std::ranges::sort(next);
      next.erase(std::ranges::unique(next).begin(), next.end());
      for (const std::uint32_t s : next) {
        if (other_entry(s)) {
          // This also covers plain falling through into another routine, which is recorded as a
          // tail call from the last instruction before it.
          add_call(a, s, std::nullopt, true);
        } else if (instructions.contains(s)) {
          work.push_back(s);
        } else {
          incomplete = true;
        }
      }
      // Other entries are kept as calls and not as successors. Addresses without an instruction
      // stay in the list, so a block can name a successor that has no block.
      std::erase_if(next, other_entry);
      // The position is the list's size before the addresses are appended, so this line has to
      // come first.
      successors.push_back({a, successor_list.size(), next.size()});
      successor_list.insert(successor_list.end(), next.begin(), next.end());
    }

    // In address order, as the blocks are built.
    std::ranges::sort(visited);
    // The flat list itself is not reordered, so the positions held in the records stay valid after
    // the sort.
    std::ranges::sort(successors, {}, &Successors::site);
    const auto successors_of = [&](std::uint32_t site) {
      const auto it = std::ranges::lower_bound(successors, site, {}, &Successors::site);
      if (it == successors.end() || it->site != site) return std::span<const std::uint32_t>{};
      return std::span<const std::uint32_t>(successor_list).subspan(it->first, it->count);
    };
    // The visited addresses that have an instruction. They keep the ascending order of `visited`,
    // which the binary search for leaders relies on.
    std::vector<std::uint32_t> walked;
    walked.reserve(visited.size());
    for (const std::uint32_t a : visited) {
      if (instructions.contains(a)) walked.push_back(a);
    }
    // With a global symbol as its sole evidence and neither a return nor a call on an unfinished
    // walk, an entry gets no record; any second kind of evidence keeps it. It stays in `entries`,
    // so jumps to it from other routines are still tail calls.
    if (facts.evidence == std::set<FunctionEvidence>{FunctionEvidence::GlobalSymbol} && returns.empty() &&
        calls.empty() && incomplete) {
      continue;
    }
    // Addresses where a block has to begin: the entry, and the successors of instructions that do
    // not simply go on to the next. A two-byte branch at 0x100 to 0x110 makes leaders of both
    // 0x102 and 0x110.
    std::set<std::uint32_t> leaders{entry};
    for (const Successors& s : successors) {
      const auto list = std::span<const std::uint32_t>(successor_list).subspan(s.first, s.count);
      // The test for an empty list must stay first: a successor list with addresses in it was
      // built from a decoded instruction, so the lookup then has a value to dereference.
      if (list.empty() || (list.size() == 1 && list[0] == fall_through(*instructions.at(s.site)))) continue;
      for (const std::uint32_t t : list) {
        if (std::ranges::binary_search(walked, t)) leaders.insert(t);
      }
    }

    RoutineRecord record;
    record.address = entry;
    record.name = facts.names.empty() ? function_name(entry) : facts.names.front();
    if (facts.names.size() > 1) record.aliases.assign(facts.names.begin() + 1, facts.names.end());
    record.evidence.assign(facts.evidence.begin(), facts.evidence.end());
    std::uint64_t bytes = 0;
    for (const std::uint32_t a : walked) {
      const DecodedInstruction insn = *instructions.at(a);
      const std::uint32_t end = fall_through(insn);
      const auto found = successors_of(a);
      std::vector<std::uint32_t> list(found.begin(), found.end());
      // The last block grows only if it ends exactly here, leads nowhere else and no leader stands
      // here. Its successors are then replaced by those of the instruction just added, so they are
      // those of its last one.
      if (!record.blocks.empty() && record.blocks.back().end == a && !leaders.contains(a) &&
          record.blocks.back().successors == std::vector<std::uint32_t>{a}) {
        record.blocks.back().end = end;
        record.blocks.back().successors = std::move(list);
      } else {
        record.blocks.push_back({a, end, std::move(list)});
      }
      record.instructions.push_back(a);
      bytes += insn.length;
    }
    // Calls and returns stay in the order the walk met them, unlike the instructions and blocks,
    // which ascend by address.
    record.calls = std::move(calls);
    record.returns = std::move(returns);
    record.code_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::uint32_t>::max()));
    record.static_cycles = static_cycles_by_model(instructions, record.instructions);
    record.static_cycles_m68000 = static_cycles_in(instructions, record.instructions);
    record.incomplete = incomplete;
    out.routines.push_back(std::move(record));
  }
  return out;
}

// Decodes what the seeds lead to, straight from the bytes. Odd addresses, those outside the bytes
// and those that do not decode completely are dropped without an error, so a wrong guess costs
// nothing but the attempt.
InstructionMap reachable_code_from(std::span<const std::uint8_t> bytes, std::uint32_t base, vq::m68k::CpuModel cpu,
                                   vq::m68k::FpuKind fpu, std::deque<std::uint32_t> seeds,
                                   const std::set<std::uint32_t>& relocated) {
  InstructionMap out;
  std::set<std::uint32_t> seen;
  std::set<std::uint32_t> jump_targets;
  const KnownTargets no_known;
  while (!seeds.empty()) {
    const std::uint32_t a = seeds.front();
    seeds.pop_front();
    if (a % 2 != 0) continue;
    // `a < base` is tested before the subtraction, which would wrap otherwise.
    if (!seen.insert(a).second || a < base || a - base >= bytes.size()) continue;
    const DecodedInstruction insn = decode_insn_at(bytes.subspan(a - base), a, cpu, fpu);
    if (insn.status != vq::m68k::kStatusComplete || insn.length < 2) continue;
    const std::uint32_t next = fall_through(insn);
    // Finds a relocated address inside the instruction. Its operand is then a placeholder and not
    // followed, though the instruction is kept and the walk goes on behind it. For six bytes at
    // 0x200, a relocation at 0x202 blocks the target, while one at 0x206 belongs to the next
    // instruction.
    const auto placeholder = relocated.lower_bound(a);
    if (placeholder == relocated.end() || *placeholder >= next) {
      if (is_flow_resolving(insn.mnemonic_class)) {
        // A register target is looked for among the instructions and jump targets gathered so far,
        // so the order of the seeds can decide whether it is found.
        if (const auto flow = resolve_flow_target(a, insn, out, no_known, jump_targets); flow && flow->target) {
          seeds.push_back(*flow->target);
          if (!is_call(insn.mnemonic_class)) jump_targets.insert(*flow->target);
        }
      } else if (insn.mnemonic_class == MnemonicClass::Lea) {
        // An address loaded by LEA is tried as code as well, whether or not a jump through the
        // register is ever seen.
        if (const auto loaded = direct_address(insn.operands[0])) seeds.push_back(*loaded);
      }
    }
    if (!is_terminator(insn.mnemonic_class)) seeds.push_back(next);
    out.emplace(a, insn);
  }
  return out;
}

// Copies the seeds into a queue, because the walk uses its queue up.
InstructionMap reachable_code_from_slice(std::span<const std::uint8_t> bytes, std::uint32_t base,
                                         vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                                         std::span<const std::uint32_t> seeds,
                                         const std::set<std::uint32_t>& relocated) {
  return reachable_code_from(bytes, base, cpu, fpu, std::deque<std::uint32_t>(seeds.begin(), seeds.end()), relocated);
}

}  // namespace zuviz
