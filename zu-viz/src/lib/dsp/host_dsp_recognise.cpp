/*
 * Decides whether the instructions from one address form a loop that sends three-byte words to the
 * DSP host port, and sums such a loop up as stride, byte lanes, source and counter. UploadRun
 * steps the instructions in order over a symbolic register state, collecting the poll, the three
 * writes and the closing branch; its check then proves that the body behaves alike on later
 * passes. Without an initial state the code is a standalone routine with unknown registers and
 * must poll. With one it is an inline loop, which must not poll and whose source pointer must be a
 * known constant.
 */
#include "dsp/host_dsp_recognise.hpp"

#include <algorithm>
#include <vector>

namespace zuviz {

namespace {

using vq::m68k::DecodedInstruction;
using vq::m68k::Operand;
using vq::m68k::Condition;
using vq::m68k::EffectKey;
using vq::m68k::Operation;
using host_dsp::branch_target_of;
using host_dsp::is_branch_if;
using host_dsp::is_call;
using host_dsp::is_counted_close;
using host_dsp::is_flow;

// One run steps at most this many instructions before it gives up.
constexpr std::size_t kUploadWindow = 96;
// Addresses are compared by their low 24 bits, so 0xFFFFA202, as a sign-extended short address
// gives it, matches 0xFFA202.
constexpr std::uint32_t kLow24 = 0xFFFFFF;

constexpr std::uint32_t kFalconPoll = 0xFFA202;
constexpr std::uint32_t kCardPoll = 0xC10005;

// Expects an address already masked with kLow24. The card's three registers lie two bytes apart,
// the Falcon's one.
bool is_transmit_register(std::uint32_t a24) {
  return a24 == 0xC1000B || a24 == 0xC1000D || a24 == 0xC1000F || a24 == 0xFFA205 || a24 == 0xFFA206 ||
         a24 == 0xFFA207;
}

bool is_byte(const DecodedInstruction& insn) {
  return insn.size.kind == vq::m68k::SizeKind::Integer && insn.size.code == vq::m68k::InstructionSize::kByte;
}
bool is_long(const DecodedInstruction& insn) {
  return insn.size.kind == vq::m68k::SizeKind::Integer && insn.size.code == vq::m68k::InstructionSize::kLong;
}

// None means that the address is not known as a constant, not that the instruction is invalid.
std::optional<std::uint32_t> constant_address(const HostState& state, const Operand& op) {
  if (op.empty()) return std::nullopt;
  const HostValue ea = host_effective_address(state, op);
  if (!ea.is(HostValue::Kind::Const)) return std::nullopt;
  return ea.value;
}

// The register as an unknown input with nothing added, so a later comparison shows how far the
// code has moved it.
HostValue fresh_symbol(std::uint8_t reg) { return HostValue::linear(1, 0, HostInput::reg(reg)); }

struct HostWrite {
  std::uint32_t base = 0;
  std::uint8_t an = 0;  // the (An)+ source register
  HostValue source;     // An just before the write
  // Address of the MOVE instruction itself, not of the register it writes.
  std::uint32_t address = 0;
};

// The destination the stray-write rule reads: the second operand, or the
// only one of CLR.
const Operand* destination_of(const DecodedInstruction& insn) {
  if (!insn.operands[1].empty()) return &insn.operands[1];
  if (vq::m68k::operation_of(insn) == Operation::Clear && !insn.operands[0].empty()) return &insn.operands[0];
  return nullptr;
}

// The compares and LEA name a transmit register without writing it.
bool is_stray_write_exempt(const DecodedInstruction& insn) {
  const EffectKey effect = vq::m68k::class_facts(insn.mnemonic_class).effect;
  return effect == EffectKey::Compare || effect == EffectKey::CompareAddress ||
         vq::m68k::operation_of(insn) == Operation::LoadAddress;
}

// A run fails at a jump, a return, a trap or a stop: the loop it looks for
// is one straight stretch closed by its own branch.
bool ends_the_run(vq::m68k::FlowKind flow, const DecodedInstruction& insn) {
  switch (flow) {
    case vq::m68k::FlowKind::Return:
    case vq::m68k::FlowKind::Trap:
    case vq::m68k::FlowKind::Stop: return true;
    // A relative branch passes here; step 8 of check judges it by its target.
    case vq::m68k::FlowKind::Jump: return host_dsp::is_jump(insn);
    default: return false;
  }
}

// SUBQ, not SUB or SUBI.
bool is_subtract_quick(const DecodedInstruction& insn, Operation op) {
  return op == Operation::Subtract && vq::m68k::class_facts(insn.mnemonic_class).effect == EffectKey::Quick;
}

// One attempt at one start address, good for a single call of run. It keeps references to the map,
// image, counters and helper set and pointers to instructions in the map, so these must outlive it
// and the map must not change meanwhile.
class UploadRun {
 public:
  UploadRun(std::uint32_t start, const HostInstructionMap& map, const LoadableImage& image, UploadStats& stats,
            const std::optional<HostState>& initial, std::uint32_t loop_end, const std::set<std::uint32_t>& helpers)
      : start_(start), map_(map), image_(image), stats_(stats), inline_(initial.has_value()), loop_end_(loop_end),
        helpers_(helpers), state_(initial ? *initial : fresh_entry_state()) {}

  std::optional<UploadRoutineSummary> run() {
    // If no instruction starts at start_, the first one found has another address and the run
    // fails at once.
    auto it = map_.lower_bound(start_);
    std::optional<std::uint32_t> expected = start_;
    for (std::size_t visited = 0; visited < kUploadWindow && it != map_.end(); ++visited, ++it) {
      const DecodedInstruction& insn = it->second;
      // loop_end_ is inclusive: the instruction at that address is still visited.
      if (inline_ && insn.address > loop_end_) break;
      if (!expected || insn.address != *expected) return std::nullopt;
      // Computed in 64 bits so the end of the address space does not wrap to 0. A zero length or
      // such an overflow leaves no expected address, and any further instruction fails the run.
      const std::uint64_t next = std::uint64_t{insn.address} + insn.length;
      expected = next <= 0xFFFFFFFFu && insn.length > 0 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(next))
                                                        : std::nullopt;
      ++stats_.routine_instruction_visits;
      remembered_.push_back(&insn);
      // Saved before visit changes state_, which makes kept_[i] the state in front of
      // remembered_[i].
      kept_.push_back(state_);
      const Step step = visit(insn);
      if (step == Step::Fail) return std::nullopt;
      if (step == Step::Closed) return close_;
    }
    // The instructions ran out before a closing branch. It is counted only after a poll, the sign
    // that an upload loop may have begun.
    if (poll_) ++stats_.upload_windows_exhausted;
    return std::nullopt;
  }

 private:
  enum class Step : std::uint8_t { Go, Fail, Closed };

  // The state in front of the run's instruction at `address`; none when the
  // run has no instruction there.
  const HostState* kept_at(std::uint32_t address) const {
    const auto it = std::ranges::lower_bound(remembered_, address, {},
                                             [](const DecodedInstruction* insn) { return insn->address; });
    if (it == remembered_.end() || (*it)->address != address) return nullptr;
    return &kept_[static_cast<std::size_t>(it - remembered_.begin())];
  }

  // Only inline runs accept helpers; in a standalone routine any call ends the attempt.
  bool is_helper_call(const DecodedInstruction& insn) const {
    if (!inline_ || !is_call(insn)) return false;
    const auto target = branch_target_of(insn);
    return target && helpers_.contains(*target);
  }

  // The tests read the state in front of the instruction, so stepping it comes last. A closing
  // branch returns before that step, which leaves state_ as the body left it when check runs.
  Step visit(const DecodedInstruction& insn) {
    if (is_call(insn)) {
      // The state passes the call unchanged, so the helper set may only name routines that
      // preserve what the loop relies on.
      if (is_helper_call(insn)) return Step::Go;
      return Step::Fail;
    }
    if (insn.status == vq::m68k::kStatusComplete && ends_the_run(vq::m68k::flow_of(insn.mnemonic_class), insn)) {
      return Step::Fail;
    }
    const Operation op = vq::m68k::operation_of(insn);
    if (op == Operation::TestBit) {
      if (inline_) return Step::Fail;
      const auto* bit = insn.operands[0].get<vq::m68k::Immediate>();
      const auto where = constant_address(state_, insn.operands[1]);
      // Bit 1 of the host status register signals that the transmit registers can take data. A
      // later matching test replaces this one, so poll_ is the last seen.
      if (bit != nullptr && bit->value == 1 && where) {
        const std::uint32_t a24 = *where & kLow24;
        if (a24 == kFalconPoll || a24 == kCardPoll) {
          interface_ = a24 == kFalconPoll ? kFalconHostInterface : kCardHostInterface;
          poll_ = &insn;
        }
      }
    }
    if (inline_ && is_flow(insn) && !is_counted_close(insn)) return Step::Fail;

    // Must come before the stray-write rule, which would otherwise reject the loop's own writes to
    // the transmit registers.
    const bool wrote = record_write(insn);
    if (out_of_order_) return Step::Fail;
    if (!wrote && fails_host_write_rule(insn)) return Step::Fail;
    // Keeps Dn as it was before the subtraction, since that is the value the loop start must hold
    // too.
    if (const auto* one = insn.operands[0].get<vq::m68k::Immediate>();
        is_subtract_quick(insn, op) && is_long(insn) && one != nullptr && one->value == 1) {
      if (const auto* d = insn.operands[1].get<vq::m68k::DataReg>()) {
        subq_ = Subq{static_cast<std::uint8_t>(d->reg & 7u), state_.registers[d->reg & 7u], insn.address};
      }
    }
    // A closing branch counts only after all three bytes are written; an earlier one is treated
    // like any other instruction.
    if (writes_.size() == 3) {
      // SUBQ.L #1,Dn is two bytes long, so address + 2 means that BNE follows directly and tests
      // the flags of this subtraction.
      if (is_branch_if(insn, Condition::NE) && subq_ && subq_->address + 2 == insn.address) {
        return finish(insn, subq_->reg, subq_->value, UploadLoopKind::Subq);
      }
      if (is_counted_close(insn)) {
        if (const auto* d = insn.operands[0].get<vq::m68k::DataReg>()) {
          return finish(insn, static_cast<std::uint8_t>(d->reg & 7u), state_.registers[d->reg & 7u],
                        UploadLoopKind::Dbf);
        }
      }
    }
    (void)step_host_instruction(state_, insn, image_);
    return Step::Go;
  }

  // A host write, recorded; the order must be high, middle, low, and a
  // write out of that order marks the run failed.
  bool record_write(const DecodedInstruction& insn) {
    // Accepts only MOVE.B (An)+ to a constant address. False means "not a host write", true also
    // covers a write in the wrong order, which out_of_order_ reports.
    if (vq::m68k::operation_of(insn) != Operation::Move || !is_byte(insn)) return false;
    const auto* src = insn.operands[0].get<vq::m68k::AddrPostInc>();
    const auto dst = constant_address(state_, insn.operands[1]);
    if (src == nullptr || !dst) return false;
    const std::uint32_t a24 = *dst & kLow24;
    if (!interface_) {
      // An inline loop has no poll to name the interface, so its first write to a Falcon transmit
      // register does. A standalone write to a transmit register before the poll returns false
      // here and then fails the stray-write rule.
      if (!inline_ || a24 < 0xFFA205 || a24 > 0xFFA207) return false;
      interface_ = kFalconHostInterface;
    }
    const HostInterface& i = *interface_;
    std::size_t index = 3;
    if (a24 == ((i.base + i.high) & kLow24)) index = 0;
    if (a24 == ((i.base + i.middle) & kLow24)) index = 1;
    if (a24 == ((i.base + i.low) & kLow24)) index = 2;
    if (index == 3) return false;
    // The number of writes so far is the index expected next: 0 high, 1 middle, 2 low. With three
    // recorded the size is 3, so a fourth write fails as well.
    if (index != writes_.size()) {
      out_of_order_ = true;
      return true;
    }
    // Address registers follow the eight data registers, so A0 is index 8. The value is read
    // before the post-increment takes effect.
    writes_.push_back({i.base, static_cast<std::uint8_t>(src->reg & 7u), state_.registers[8 + (src->reg & 7u)],
                       insn.address});
    write_instructions_.push_back(&insn);
    return true;
  }

  bool fails_host_write_rule(const DecodedInstruction& insn) const {
    const Operand* dst = destination_of(insn);
    if (dst == nullptr) return false;
    if (!is_stray_write_exempt(insn)) {
      if (const auto a = constant_address(state_, *dst); a && is_transmit_register(*a & kLow24)) return true;
    }
    // Inline, an instruction whose destination operand is memory fails the run even if its address
    // is unknown, since it could change the source bytes or reach the port.
    if (inline_ && !is_flow(insn) && !dst->is<vq::m68k::DataReg>() &&
        !dst->is<vq::m68k::AddrReg>()) {
      return true;
    }
    return false;
  }

  // A failed check ends the whole run; no later branch is tried as the close.
  Step finish(const DecodedInstruction& close, std::uint8_t counter_reg, const HostValue& counter,
              UploadLoopKind kind) {
    const auto loop_start = branch_target_of(close);
    if (!loop_start) return Step::Fail;
    auto summary = check(close, *loop_start, counter_reg, counter, kind);
    if (!summary) return Step::Fail;
    close_ = std::move(summary);
    return Step::Closed;
  }

  // Needs three recorded writes, a known interface and state_ as it stands in front of `close`.
  // The limit is the point up to which pointer and counter must keep their entry values. The steps
  // build on each other: lanes give the stride, and the stride is what the pointer must gain in
  // one pass.
  std::optional<UploadRoutineSummary> check(const DecodedInstruction& close, std::uint32_t loop_start,
                                            std::uint8_t counter_reg, const HostValue& counter, UploadLoopKind kind) {
    using K = HostValue::Kind;
    // 1. The limit: the poll, or inline the first write.
    std::uint32_t limit = 0;
    if (!inline_) {
      if (poll_ == nullptr) return std::nullopt;
      limit = poll_->address;
    } else {
      limit = writes_[0].address;
      // The loop must begin where the run does, and its source must be a known address.
      if (loop_start != start_ || !writes_[0].source.is(K::Const)) return std::nullopt;
      if (!counter.is(K::Const) && !counter.is(K::Word)) return std::nullopt;
    }
    // 2. The loop start lies in the run, before the limit.
    const HostState* kept_at_start = loop_start < start_ || loop_start > limit ? nullptr : kept_at(loop_start);
    // Also null when the branch lands in the middle of an instruction.
    if (kept_at_start == nullptr) return std::nullopt;
    const HostState& at_start = *kept_at_start;
    // 3. The source pointer as the loop begins.
    const std::uint8_t an = writes_[0].an;
    const HostValue entry = at_start.registers[8 + an];
    // 4. The byte lanes.
    std::array<std::uint32_t, 3> lanes{};
    for (std::size_t k = 0; k < 3; ++k) {
      const auto d = host_value_distance(writes_[k].source, entry);
      if (!d) return std::nullopt;
      lanes[k] = *d;
    }
    // Three bytes in a row give lanes 0, 1, 2. Words stored in longs with the first byte skipped
    // give 1, 2, 3.
    if (lanes != std::array<std::uint32_t, 3>{0, 1, 2} && lanes != std::array<std::uint32_t, 3>{1, 2, 3}) {
      return std::nullopt;
    }
    // One past the low byte: lanes 0, 1, 2 give stride 3 and lanes 1, 2, 3 give 4.
    const std::uint32_t stride = lanes[2] + 1;
    // 5. The instruction after the limit.
    const auto at_limit = map_.find(limit);
    if (at_limit == map_.end()) return std::nullopt;
    const std::uint32_t follow = limit + at_limit->second.length;
    // 6. One source register, one interface.
    for (const HostWrite& w : writes_) {
      // The register number has to match, not just its value, because the later steps follow a
      // single pointer.
      if (w.an != an || w.base != writes_[0].base) return std::nullopt;
    }
    // 7. A counter the loop start already holds.
    if (counter.is(K::Unknown) || host_values_equal(counter, entry) ||
        !host_values_equal(counter, at_start.registers[counter_reg])) {
      return std::nullopt;
    }
    // 8. The flow inside the loop.
    for (const DecodedInstruction* insn : remembered_) {
      if (insn == &close || !is_flow(*insn)) continue;
      // visit has already rejected calls other than helpers.
      if (inline_ && is_call(*insn)) continue;
      // Code ahead of the loop must be straight, or the state kept at the loop start would hold
      // for one path only.
      if (insn->address < loop_start) return std::nullopt;
      const auto target = branch_target_of(*insn);
      if (!target) return std::nullopt;
      // Such a target would enter between the limit and the close and could skip writes. A branch
      // at or before the limit may still leave past the close, for instance on a timeout.
      if (*target > limit && *target <= close.address) return std::nullopt;
      // Behind the limit only the wait is allowed: a BEQ directly after it that goes back into the
      // part before the writes.
      if (insn->address > limit &&
          !(is_branch_if(*insn, Condition::EQ) && insn->address == follow && *target >= loop_start &&
            *target <= limit)) {
        return std::nullopt;
      }
    }
    // 9. Up to the limit the pointer and the counter stay as they entered.
    for (const DecodedInstruction* insn : remembered_) {
      if (insn->address < loop_start || insn->address > limit) continue;
      // Never null, because the address comes from remembered_ itself.
      const HostState& kept = *kept_at(insn->address);
      if (!host_values_equal(kept.registers[8 + an], entry) ||
          !host_values_equal(kept.registers[counter_reg], counter)) {
        return std::nullopt;
      }
    }
    // 10. One pass moves the pointer by one stride.
    if (!host_values_equal(state_.registers[8 + an], offset_host_value(entry, static_cast<std::int32_t>(stride)))) {
      return std::nullopt;
    }
    // 11-12. The body again over fresh symbols for the pointer and counter.
    HostState again = at_start;
    // The first pass used the values of the loop's entry. Repeating it with arbitrary ones shows
    // that the steps do not depend on them and so hold on later passes.
    const HostValue fresh_an = fresh_symbol(static_cast<std::uint8_t>(8 + an));
    const HostValue fresh_counter = fresh_symbol(counter_reg);
    again.registers[8 + an] = fresh_an;
    again.registers[counter_reg] = fresh_counter;
    std::size_t write_index = 0;
    for (const DecodedInstruction* insn : remembered_) {
      if (insn->address < loop_start || insn == &close) continue;
      ++stats_.routine_instruction_visits;
      // Tested in front of each instruction. The SUBQ of the loop's end is the last one stepped,
      // so its effect is seen only after this loop.
      if (!host_values_equal(again.registers[counter_reg], fresh_counter)) return std::nullopt;
      if (insn->address <= limit && !host_values_equal(again.registers[8 + an], fresh_an)) return std::nullopt;
      if (write_index < 3 && insn == write_instructions_[write_index]) {
        // The pointer must again stand at its lane: with lanes 1, 2, 3 the second write expects
        // the fresh symbol plus 2.
        if (!host_values_equal(again.registers[8 + an],
                               offset_host_value(fresh_an, static_cast<std::int32_t>(lanes[write_index])))) {
          return std::nullopt;
        }
        ++write_index;
      }
      // Skipped as in the first pass, so both passes treat helper registers alike.
      if (is_helper_call(*insn)) continue;
      (void)step_host_instruction(again, *insn, image_);
    }
    if (!host_values_equal(again.registers[8 + an], offset_host_value(fresh_an, static_cast<std::int32_t>(stride)))) {
      return std::nullopt;
    }
    // SUBQ is part of the replayed body and has taken 1 off. DBF is the close itself, which is not
    // replayed, so its counter is still unchanged.
    const HostValue counted = kind == UploadLoopKind::Subq ? offset_host_value(fresh_counter, -1) : fresh_counter;
    if (!host_values_equal(again.registers[counter_reg], counted)) return std::nullopt;
    // 13. The poll and the writes reach the same registers on every pass.
    if (poll_ != nullptr && !host_values_equal(host_effective_address(again, poll_->operands[1]),
                                               host_effective_address(at_start, poll_->operands[1]))) {
      return std::nullopt;
    }
    // `again` now holds the state at the end of the body. If the body moved a register that
    // addresses the port, the next pass would write elsewhere, and the two addresses differ.
    for (const DecodedInstruction* w : write_instructions_) {
      if (!host_values_equal(host_effective_address(again, w->operands[1]),
                             host_effective_address(at_start, w->operands[1]))) {
        return std::nullopt;
      }
    }
    // 14. Standalone: the transmit-ready wait right after the poll.
    if (!inline_) {
      bool waits = false;
      for (const DecodedInstruction* insn : remembered_) {
        // BEQ is taken while the tested bit is clear, so the writes are reached only once the port
        // is ready.
        if (!is_branch_if(*insn, Condition::EQ) || insn->address != follow || insn->address >= writes_[0].address) {
          continue;
        }
        const auto target = branch_target_of(*insn);
        waits = target && *target >= loop_start && *target <= limit;
        break;
      }
      if (!waits) return std::nullopt;
    }
    UploadRoutineSummary s;
    s.interface = *interface_;
    // Where the run began, which in a standalone routine can lie before the loop's first
    // instruction.
    s.start = start_;
    s.source_stride = stride;
    s.byte_lanes = lanes;
    // Source and counter are the values at the loop's entry: for a routine in terms of its own
    // input registers, inline as the caller's state gives them.
    s.source = entry;
    s.counter = counter;
    s.loop_kind = kind;
    s.polled = !inline_;
    return s;
  }

  // The latest SUBQ.L #1,Dn seen, with Dn as it was before the subtraction.
  struct Subq {
    std::uint8_t reg = 0;
    HostValue value;
    std::uint32_t address = 0;
  };

  std::uint32_t start_;
  const HostInstructionMap& map_;
  const LoadableImage& image_;
  UploadStats& stats_;
  // Set when the caller supplied an initial state; it selects the rules for a loop without a poll.
  bool inline_;
  std::uint32_t loop_end_;
  const std::set<std::uint32_t>& helpers_;
  HostState state_;
  // The instructions of the run in their order, and the state in front of
  // each at the same index: the addresses ascend (each instruction begins
  // where the one before ended), so a look-up is a binary search, and a run
  // of a few dozen instructions keeps its states in one block.
  std::vector<const DecodedInstruction*> remembered_;
  std::vector<HostState> kept_;
  // Set by the poll or, inline, by the first write; the lane addresses are computed from it.
  std::optional<HostInterface> interface_;
  const DecodedInstruction* poll_ = nullptr;
  std::vector<HostWrite> writes_;
  std::vector<const DecodedInstruction*> write_instructions_;
  bool out_of_order_ = false;
  std::optional<Subq> subq_;
  std::optional<UploadRoutineSummary> close_;
};

}  // namespace

namespace host_dsp {

// DBcc names its counter first and its target second, as in "dbf d0,loop"; other branches have the
// target first. None when the target depends on a register, as in "jmp (a0)".
std::optional<std::uint32_t> branch_target_of(const DecodedInstruction& instruction) {
  const bool counter_first = vq::m68k::class_facts(instruction.mnemonic_class).effect == EffectKey::DecrementBranch;
  const Operand& op = instruction.operands[counter_first ? 1 : 0];
  if (const auto* p = op.get<vq::m68k::AbsShort>()) return p->addr;
  if (const auto* p = op.get<vq::m68k::AbsLong>()) return p->addr;
  if (const auto* p = op.get<vq::m68k::PcDisp>()) return p->addr;
  if (const auto* p = op.get<vq::m68k::BranchTarget>()) return p->addr;
  return std::nullopt;
}

bool is_call(const DecodedInstruction& instruction) {
  return instruction.status == vq::m68k::kStatusComplete &&
         vq::m68k::flow_of(instruction.mnemonic_class) == vq::m68k::FlowKind::Call;
}

bool is_return(const DecodedInstruction& instruction) {
  return instruction.status == vq::m68k::kStatusComplete &&
         vq::m68k::flow_of(instruction.mnemonic_class) == vq::m68k::FlowKind::Return;
}

// A relative branch target, such as BRA has, does not count as a jump, which lets a run go on past
// one.
bool is_jump(const DecodedInstruction& instruction) {
  return instruction.status == vq::m68k::kStatusComplete &&
         vq::m68k::flow_of(instruction.mnemonic_class) == vq::m68k::FlowKind::Jump &&
         !instruction.operands[0].is<vq::m68k::BranchTarget>();
}

bool is_nop(const DecodedInstruction& instruction) {
  const vq::m68k::ClassFacts& facts = vq::m68k::class_facts(instruction.mnemonic_class);
  return instruction.status == vq::m68k::kStatusComplete && facts.flow == vq::m68k::FlowKind::Next &&
         facts.effect == EffectKey::Nothing;
}

bool is_link(const DecodedInstruction& instruction) {
  return instruction.status == vq::m68k::kStatusComplete &&
         vq::m68k::class_facts(instruction.mnemonic_class).roles == vq::m68k::OperandRoles::Frame;
}

bool is_branch_if(const DecodedInstruction& instruction, Condition condition) {
  return vq::m68k::class_facts(instruction.mnemonic_class).effect == EffectKey::Condition &&
         vq::m68k::condition_of(instruction) == condition;
}

// With the condition F the branch never ends early on the flags, so the counter alone decides the
// number of passes.
bool is_counted_close(const DecodedInstruction& instruction) {
  return vq::m68k::class_facts(instruction.mnemonic_class).effect == EffectKey::DecrementBranch &&
         vq::m68k::condition_of(instruction) == Condition::F;
}

}  // namespace host_dsp

// Registers below A7 become separate unknown inputs, while A7 is the stack position at entry, so
// stack accesses can be told by their distance from it.
HostState fresh_entry_state() {
  HostState s;
  for (std::uint8_t r = 0; r < kHostA7; ++r) s.registers[r] = fresh_symbol(r);
  s.registers[kHostA7] = HostValue::stack_rel(0);
  return s;
}

// Without `initial` both `loop_end` and `helpers` are ignored and the run starts from
// fresh_entry_state.
std::optional<UploadRoutineSummary> recognise_upload_loop(std::uint32_t start, const HostInstructionMap& instructions,
                                                          const LoadableImage& image, UploadStats& stats,
                                                          const std::optional<HostState>& initial,
                                                          std::uint32_t loop_end,
                                                          const std::set<std::uint32_t>& helpers) {
  // The run keeps its helper set by reference, so the empty one must outlive it.
  static const std::set<std::uint32_t> kNoHelpers;
  UploadRun run(start, instructions, image, stats, initial, loop_end, initial ? helpers : kNoHelpers);
  return run.run();
}

}  // namespace zuviz
