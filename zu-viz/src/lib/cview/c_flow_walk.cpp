#include "cview/c_flow_walk.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "cview/c_flow_context.hpp"
#include "cview/c_flow_eval.hpp"
#include "cview/c_flow_state.hpp"

namespace zuviz {

namespace {

namespace m68k = vq::m68k;
using C = m68k::MnemonicClass;

// Registers that carry results, in the order their exit values are listed.
constexpr std::size_t kResultCandidates[] = {0, 1, 8, 9, 16};  // D0, D1, A0, A1, FP0

Register register_at(std::size_t index) {
  const RegisterBank bank = index < 8 ? RegisterBank::Data : index < 16 ? RegisterBank::Address : RegisterBank::Float;
  return Register{bank, static_cast<std::uint8_t>(index % 8)};
}

bool is_stack_address_zero(const SymbolicValue& value) {
  const auto* s = std::get_if<SymStackAddress>(&value.kind);
  return s != nullptr && s->offset == 0;
}

// Joins `incoming` into `stored`; true when `stored` changed. The same kind
// and width keep both paths' evidence (in ascending order, at most the first
// 8), anything else is unknown. The walk joins every register at every merge
// point and most come in equal, so only the evidence is worked on, never a
// copy of the value, and the evidence is merged on the stack.
bool join_value_into(SymbolicValue& stored, const SymbolicValue& incoming) {
  if (stored.bytes != incoming.bytes || !(stored.kind == incoming.kind)) {
    const std::uint8_t bytes = std::max(stored.bytes, incoming.bytes);
    if (std::holds_alternative<SymUnknown>(stored.kind) && stored.bytes == bytes && stored.evidence.empty()) {
      return false;
    }
    stored = SymbolicValue{SymUnknown{}, bytes, {}};
    return true;
  }
  // Equal lists already in ascending order are their own join.
  if (stored.evidence == incoming.evidence &&
      std::ranges::adjacent_find(stored.evidence, std::ranges::greater_equal{}) == stored.evidence.end()) {
    return false;
  }
  std::array<std::uint32_t, 2 * kMaxEvidence> merged{};
  auto end = std::ranges::copy(stored.evidence, merged.begin()).out;
  end = std::ranges::copy(incoming.evidence, end).out;
  std::sort(merged.begin(), end);
  end = std::unique(merged.begin(), end);
  end = std::min(end, merged.begin() + kMaxEvidence);
  if (std::equal(merged.begin(), end, stored.evidence.begin(), stored.evidence.end())) return false;
  stored.evidence.assign(merged.begin(), end);
  return true;
}

// What a join reuses from one call to the next: the incoming state's stack
// slots (offset and value), in ascending order.
using JoinSlots = std::vector<std::pair<std::int64_t, const SymbolicValue*>>;

// Joins `incoming` into `stored`; true when `stored` changed. `slots` is
// the caller's buffer, filled afresh.
bool join_state(PathState& stored, const PathState& incoming, JoinSlots& slots) {
  bool changed = false;
  if (stored.compare && !(incoming.compare && *incoming.compare == *stored.compare)) {
    stored.compare.reset();
    changed = true;
  }
  for (std::size_t i = 0; i < kPathRegisters; ++i) {
    if (join_value_into(stored.registers[i], incoming.registers[i])) changed = true;
  }
  if (!(stored.stack == incoming.stack)) {
    // The same slots (offsets and widths) join slot by slot; any other
    // layout loses the stack.
    bool same_layout = stored.stack.size() == incoming.stack.size();
    if (same_layout) {
      slots.clear();
      incoming.stack.for_each([&](std::int64_t offset, const SymbolicValue& v) { slots.emplace_back(offset, &v); });
      std::size_t i = 0;
      stored.stack.for_each([&](std::int64_t offset, const SymbolicValue& v) {
        same_layout = same_layout && slots[i].first == offset && slots[i].second->bytes == v.bytes;
        ++i;
      });
    }
    if (same_layout) {
      std::size_t i = 0;
      stored.stack.change_each([&](std::int64_t, SymbolicValue& v) {
        if (join_value_into(v, *slots[i++].second)) changed = true;
      });
    } else {
      if (!stored.stack.empty() || !stored.stack_unknown) changed = true;
      stored.stack.clear();
      stored.stack_unknown = true;
    }
  }
  if (incoming.stack_unknown && !stored.stack_unknown) {
    stored.stack_unknown = true;
    changed = true;
  }
  return changed;
}

class Walk {
 public:
  Walk(const FunctionDiscovery& unit, const RoutineRecord& routine, const ContractsByAddress& by_address,
       const ContractsByName& by_name, const CStringReader& resolver)
      : unit_(unit), routine_(routine), by_address_(by_address), by_name_(by_name), resolver_(resolver) {
    for (const FunctionBlock& block : routine.blocks) {
      auto last = unit.instructions.lower_bound(block.end);
      if (last == unit.instructions.begin()) continue;
      --last;
      if (last->first >= block.start && last->first < block.end) block_exits_[last->first] = block.successors;
    }
    call_index_.reserve(routine.calls.size());
    for (std::size_t i = 0; i < routine.calls.size(); ++i) call_index_.emplace_back(routine.calls[i].address, i);
    std::ranges::sort(call_index_);
    returns_.assign(routine.returns.begin(), routine.returns.end());
    std::ranges::sort(returns_);
  }

  RoutineFlow run();

 private:
  bool in_routine(std::uint32_t address) const {
    return std::ranges::binary_search(routine_.instructions, address);
  }
  const m68k::DecodedInstruction* instruction(std::uint32_t address) const {
    const auto it = unit_.instructions.find(address);
    return it == unit_.instructions.end() ? nullptr : &it->second;
  }
  // The first call listed at `address`. Asked for every state the walk
  // keeps, so the calls and returns are looked up in sorted copies: a scan
  // of the lists made a long routine cost its length times its calls.
  const FunctionCall* site_at(std::uint32_t address) const {
    const auto it = std::ranges::lower_bound(call_index_, std::pair<std::uint32_t, std::size_t>{address, 0});
    return it == call_index_.end() || it->first != address ? nullptr : &routine_.calls[it->second];
  }
  bool is_return(std::uint32_t address) const { return std::ranges::binary_search(returns_, address); }
  const FunctionContract* callee_of(std::uint32_t address) const {
    const FunctionCall* site = site_at(address);
    if (site == nullptr) return nullptr;
    if (site->target) {
      if (const auto it = by_address_.find(*site->target); it != by_address_.end()) return &it->second;
    }
    if (site->symbol) {
      if (const auto it = by_name_.find(*site->symbol); it != by_name_.end()) return &it->second;
    }
    return nullptr;
  }
  // The block's exits, or the next instruction, kept in `fall_through`.
  std::span<const std::uint32_t> successors(const m68k::DecodedInstruction& insn, std::uint32_t& fall_through) const {
    if (const auto it = block_exits_.find(insn.address); it != block_exits_.end()) return it->second;
    const std::uint64_t next = std::uint64_t{insn.address} + insn.length;
    fall_through = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, 0xFFFFFFFFu));
    return {&fall_through, 1};
  }
  void evaluate(const m68k::DecodedInstruction& insn, PathState& state, RoutineFlow& flow) const {
    const auto symbols = unit_.operand_references.find(insn.address);
    const FlowEvalContext context{unit_, resolver_, unit_.referenced_strings,
                                  symbols == unit_.operand_references.end() ? nullptr : &symbols->second};
    eval_symbolic_instruction(insn, state, routine_, callee_of(insn.address), flow, context);
  }
  // Evaluates for the state alone: what the instruction lets the walk
  // observe goes to a record that is emptied each time.
  void evaluate_scratch(const m68k::DecodedInstruction& insn, PathState& state) const {
    RoutineFlow& scratch = scratch_flow_;
    scratch.inputs.clear();
    scratch.calls.clear();
    scratch.exits.clear();
    scratch.returns.clear();
    scratch.frames.clear();
    scratch.writes.clear();
    scratch.decisions.clear();
    scratch.strings.clear();
    scratch.may_clobber.clear();
    evaluate(insn, state, scratch);
  }

  bool walk();  // phase 1; false when a budget stopped it
  void record();
  void record_stopped();
  void finish_strings();
  std::vector<SymbolicValue> recover_two_values(std::size_t reg, std::uint32_t exit) const;
  bool non_returning_everywhere() const;

  const FunctionDiscovery& unit_;
  const RoutineRecord& routine_;
  const ContractsByAddress& by_address_;
  const ContractsByName& by_name_;
  const CStringReader& resolver_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> block_exits_;
  std::vector<std::pair<std::uint32_t, std::size_t>> call_index_;  // (address, index in the calls), sorted
  std::vector<std::uint32_t> returns_;                              // sorted
  std::map<std::uint32_t, PathState> states_;
  // For each address, the routine's instructions (in list order) that lead
  // to it; made when the first exit value is recovered.
  mutable std::optional<std::map<std::uint32_t, std::vector<std::uint32_t>>> predecessors_;
  RoutineFlow flow_;
  // Buffers reused from step to step and join to join, so that neither
  // allocates once warm: the state a step evaluates (each step's copy of its
  // stored state lands here), the incoming stack slots of a join, and the
  // record the state-only evaluations write to.
  PathState step_;
  JoinSlots join_slots_;
  mutable RoutineFlow scratch_flow_;
  std::size_t exits_ = 0;
  bool balanced_ = true;
  std::uint32_t clobbered_ = 0;  // bit i: register index i
};

bool Walk::walk() {
  std::deque<std::uint32_t> worklist{routine_.address};
  states_.emplace(routine_.address, initial_state());
  while (!worklist.empty()) {
    const std::uint32_t a = worklist.front();
    worklist.pop_front();
    flow_.peak_states = std::max<std::uint64_t>(flow_.peak_states, states_.size());
    if (states_.size() > kFlowStateBudget || flow_.iterations >= kFlowStepBudget) {
      flow_.incomplete = true;
      return false;
    }
    ++flow_.iterations;
    const m68k::DecodedInstruction* insn = instruction(a);
    if (insn == nullptr) {
      flow_.incomplete = true;
      continue;
    }
    const auto stored = states_.find(a);
    if (stored == states_.end()) continue;
    // The stored state stays as it is: the record phase evaluates it again,
    // and later joins compare with it.
    step_ = stored->second;
    evaluate_scratch(*insn, step_);
    const FunctionContract* callee = callee_of(a);
    const C cls = insn->mnemonic_class;
    if (callee != nullptr && callee->non_returning &&
        (cls == C::Bra || cls == C::Bsr || cls == C::Jmp || cls == C::Jsr)) {
      continue;
    }
    std::uint32_t fall_through = 0;
    const std::span<const std::uint32_t> next = successors(*insn, fall_through);
    for (std::size_t k = 0; k < next.size(); ++k) {
      const std::uint32_t s = next[k];
      if (!in_routine(s)) continue;
      // The last successor may take the state itself: try_emplace leaves it
      // alone when the address has a state already, for the join.
      const auto [it, fresh] = k + 1 == next.size() ? states_.try_emplace(s, std::move(step_))
                                                    : states_.try_emplace(s, step_);
      if (fresh || join_state(it->second, step_, join_slots_)) worklist.push_back(s);
    }
  }
  return true;
}

std::vector<SymbolicValue> Walk::recover_two_values(std::size_t reg, std::uint32_t exit) const {
  const auto block = std::ranges::find_if(routine_.blocks,
                                          [exit](const FunctionBlock& b) { return b.start <= exit && exit < b.end; });
  if (block == routine_.blocks.end()) return {};
  const auto start_state = states_.find(block->start);
  PathState b = start_state != states_.end() ? start_state->second : initial_state();
  const SymbolicValue start_value = b.registers[reg];
  for (auto it = unit_.instructions.lower_bound(block->start); it != unit_.instructions.end() && it->first < exit;
       ++it) {
    if (!in_routine(it->first)) break;
    evaluate_scratch(it->second, b);
    if (!(b.registers[reg] == start_value)) return {};
  }
  if (!predecessors_) {
    // Once per walk, so that a routine with many exits is not read again
    // for each of them.
    predecessors_.emplace();
    for (const std::uint32_t p : routine_.instructions) {
      const m68k::DecodedInstruction* insn = instruction(p);
      if (insn == nullptr) continue;
      std::uint32_t fall_through = 0;
      const std::span<const std::uint32_t> exits = successors(*insn, fall_through);
      std::vector<std::uint32_t> next(exits.begin(), exits.end());
      std::ranges::sort(next);
      next.erase(std::unique(next.begin(), next.end()), next.end());
      for (const std::uint32_t s : next) (*predecessors_)[s].push_back(p);
    }
  }
  const auto preds = predecessors_->find(block->start);
  if (preds == predecessors_->end()) return {};
  std::vector<SymbolicValue> collected;
  PathState state;
  for (const std::uint32_t p : preds->second) {
    const m68k::DecodedInstruction* insn = instruction(p);
    const auto stored = states_.find(p);
    if (stored == states_.end()) return {};
    state = stored->second;
    evaluate_scratch(*insn, state);
    const SymbolicValue& value = state.registers[reg];
    if (std::holds_alternative<SymUnknown>(value.kind) || std::holds_alternative<SymEntryRegister>(value.kind)) {
      return {};
    }
    collected.push_back(value);
  }
  if (collected.size() < 2) return {};
  std::vector<SymbolicValue> distinct;
  for (SymbolicValue& value : collected) {
    if (std::ranges::find(distinct, value) == distinct.end()) distinct.push_back(std::move(value));
  }
  if (distinct.size() != 2) return {};
  return distinct;
}

void Walk::record() {
  for (const auto& [x, stored] : states_) {
    const m68k::DecodedInstruction* insn = instruction(x);
    if (insn == nullptr) continue;
    // The evaluation records into the flow; its state is kept only as the
    // state a tail call leaves at its exit.
    PathState& after = step_;
    after = stored;
    evaluate(*insn, after, flow_);
    const FunctionCall* site = site_at(x);
    const FunctionContract* callee = callee_of(x);
    const bool tail_exit = site != nullptr && site->tail && callee != nullptr && callee->preserves_stack &&
                           !callee->non_returning;
    const PathState* tail_state = nullptr;
    if (tail_exit) {
      tail_state = &after;
      if (insn->mnemonic_class == C::Bcc || insn->mnemonic_class == C::Dbcc) {
        // The exit goes on as the jump that the branch makes when taken.
        m68k::DecodedInstruction jump = *insn;
        jump.mnemonic_class = C::Jmp;
        jump.mnemonic = "JMP";
        evaluate_scratch(jump, after);
      }
    }
    const bool exit = tail_exit || is_return(x);
    if (!exit) continue;
    flow_.returns.push_back(x);
    ++exits_;
    const PathState& out = tail_state ? *tail_state : stored;
    if (!is_stack_address_zero(stored.registers[kStackPointerIndex]) ||
        (tail_state && !is_stack_address_zero(tail_state->registers[kStackPointerIndex]))) {
      balanced_ = false;
    }
    for (std::size_t i = 0; i < kPathRegisters; ++i) {
      const SymbolicValue& value = out.registers[i];
      const auto* entry = std::get_if<SymEntryRegister>(&value.kind);
      if (entry != nullptr && entry->reg == register_at(i)) continue;
      if (i == kStackPointerIndex && is_stack_address_zero(value)) continue;
      clobbered_ |= 1u << i;
    }
    for (const std::size_t reg : kResultCandidates) {
      const SymbolicValue& value = out.registers[reg];
      if (std::holds_alternative<SymEntryRegister>(value.kind)) continue;
      if (std::holds_alternative<SymUnknown>(value.kind)) {
        if (routine_.blocks.empty()) continue;
        for (SymbolicValue& recovered : recover_two_values(reg, x)) {
          flow_.exits.push_back(ExitValue{x, register_at(reg), std::move(recovered)});
        }
        continue;
      }
      flow_.exits.push_back(ExitValue{x, register_at(reg), value});
    }
  }
}

void Walk::record_stopped() {
  for (const auto& [x, stored] : states_) {
    const m68k::DecodedInstruction* insn = instruction(x);
    if (insn == nullptr) continue;
    step_ = stored;
    evaluate(*insn, step_, flow_);
    if (is_return(x)) flow_.returns.push_back(x);
  }
  flow_.exits.clear();
}

bool Walk::non_returning_everywhere() const {
  const auto unconditional_stop = [&](std::uint32_t x) {
    return std::ranges::any_of(flow_.calls,
                               [x](const CallFact& call) { return call.address == x && !call.conditional; });
  };
  const bool any_stop = std::ranges::any_of(
      flow_.calls, [](const CallFact& call) { return call.non_returning && !call.conditional; });
  if (!any_stop || exits_ > 0) return false;
  for (const auto& [x, state] : states_) {
    const FunctionContract* callee = callee_of(x);
    if (callee != nullptr && callee->non_returning && unconditional_stop(x)) continue;
    std::uint32_t fall_through = 0;
    std::span<const std::uint32_t> next;
    if (const m68k::DecodedInstruction* insn = instruction(x)) {
      next = successors(*insn, fall_through);
    } else if (const auto it = block_exits_.find(x); it != block_exits_.end()) {
      next = it->second;
    }
    if (next.empty() || !std::ranges::all_of(next, [&](std::uint32_t s) { return in_routine(s); })) return false;
  }
  return true;
}

void Walk::finish_strings() {
  std::ranges::sort(flow_.strings);
  flow_.strings.erase(std::unique(flow_.strings.begin(), flow_.strings.end()), flow_.strings.end());
}

RoutineFlow Walk::run() {
  flow_.address = routine_.address;
  if (const auto it = by_address_.find(routine_.address); it != by_address_.end()) flow_.contract = it->second;
  flow_.incomplete = routine_.incomplete;
  flow_.peak_states = 1;
  if (!walk()) {
    record_stopped();
    finish_strings();
    return std::move(flow_);
  }
  record();
  flow_.preserves_stack = !routine_.incomplete && exits_ > 0 && balanced_;
  flow_.non_returning = !routine_.incomplete && non_returning_everywhere();
  for (std::size_t i = 0; i < kPathRegisters; ++i) {
    if ((clobbered_ >> i) & 1u) flow_.may_clobber.push_back(register_at(i));
  }
  finish_strings();
  return std::move(flow_);
}

}  // namespace

RoutineFlow analyse_routine_flow(const FunctionDiscovery& unit, const RoutineRecord& routine,
                                 const ContractsByAddress& contracts_by_address,
                                 const ContractsByName& contracts_by_name, const CStringReader& resolver) {
  return Walk(unit, routine, contracts_by_address, contracts_by_name, resolver).run();
}

std::vector<RoutineFlow> analyse_unit_flows(const FunctionDiscovery& unit, const ContractsByAddress& contracts_by_address,
                                            const ContractsByName& contracts_by_name, const CStringReader& resolver) {
  std::vector<RoutineFlow> flows;
  flows.reserve(unit.routines.size());
  for (const RoutineRecord& routine : unit.routines) {
    flows.push_back(analyse_routine_flow(unit, routine, contracts_by_address, contracts_by_name, resolver));
  }
  return flows;
}

std::vector<RoutineFlow> analyse_unit_flows(const FunctionDiscovery& unit, const ContractsByAddress& contracts_by_address,
                                            const ContractsByName& contracts_by_name) {
  return analyse_unit_flows(unit, contracts_by_address, contracts_by_name, no_text_reader());
}

}  // namespace zuviz
