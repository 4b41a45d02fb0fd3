#include "core/address_set.hpp"
#include "render/blank_lines.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <tuple>
#include <vector>

#include "input/decode_front.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

namespace m = vq::m68k;

constexpr std::uint8_t kSp = 7;
// A call block gathers at most this many set-up instructions.
constexpr std::size_t kMaxSetup = 16;

bool is_sp(const m::Operand& op) {
  const auto* r = op.get<m::AddrReg>();
  return r != nullptr && r->reg == kSp;
}

bool is_data_reg(const m::Operand& op, std::uint8_t reg) {
  const auto* r = op.get<m::DataReg>();
  return r != nullptr && r->reg == reg;
}

bool is_sp_post_inc(const m::Operand& op) {
  const auto* r = op.get<m::AddrPostInc>();
  return r != nullptr && r->reg == kSp;
}

bool is_sp_pre_dec(const m::Operand& op) {
  const auto* r = op.get<m::AddrPreDec>();
  return r != nullptr && r->reg == kSp;
}

// (SP), -(SP), d16(SP) or d8(SP,Xn).
bool is_stack_slot(const m::Operand& op) {
  if (const auto* r = op.get<m::AddrInd>()) return r->reg == kSp;
  if (is_sp_pre_dec(op)) return true;
  if (const auto* r = op.get<m::AddrDisp>()) return r->an == kSp;
  if (const auto* r = op.get<m::AddrIdx>()) return r->an == kSp;
  return false;
}

// d16(SP) with a displacement of the given sign.
bool is_sp_disp(const m::Operand& op, bool positive) {
  const auto* r = op.get<m::AddrDisp>();
  return r != nullptr && r->an == kSp && (positive ? r->disp > 0 : r->disp < 0);
}

bool is_return(const m::DecodedInstruction& insn) {
  return m::flow_of(insn.mnemonic_class) == m::FlowKind::Return;
}

std::optional<std::uint32_t> target_of(const m::Operand& op) {
  if (const auto* t = op.get<m::AbsShort>()) return t->addr;
  if (const auto* t = op.get<m::AbsLong>()) return t->addr;
  if (const auto* t = op.get<m::BranchTarget>()) return t->addr;
  return std::nullopt;
}

// Walking back from a call: an instruction that gives stack space back ends
// the set-up of this call (it belongs to an earlier one).
bool is_stack_release(const m::DecodedInstruction& insn) {
  const auto& src = insn.operands[0];
  const auto& dst = insn.operands[1];
  switch (m::class_facts(insn).effect) {
    case m::EffectKey::Move: case m::EffectKey::Movea: case m::EffectKey::Movem: return is_sp_post_inc(src);
    case m::EffectKey::Lea: return is_sp_disp(src, true) && is_sp(dst);
    default: return is_sp(dst) && m::operation_of(insn) == m::Operation::Add;
  }
}

enum class AnchorKind : std::uint8_t { StackArgs = 0, RegisterArgs = 1, NoSetup = 2 };

// Anchors of one kind two bytes apart, the first at `first`: a fill of TRAP
// words costs one of these, not one per word. The count shares a word with
// the kind.
struct AnchorRun {
  static constexpr std::uint32_t kMaxCount = (std::uint32_t{1} << 30) - 1;
  std::uint32_t first = 0;
  std::uint32_t count_and_kind = 0;  // count << 2 | kind
  std::uint32_t count() const { return count_and_kind >> 2; }
  AnchorKind kind() const { return static_cast<AnchorKind>(count_and_kind & 3); }
  std::uint64_t last() const { return std::uint64_t{first} + 2 * (std::uint64_t{count()} - 1); }
};

// Appends `count` anchors from `first`, lengthening the last run where they
// go on from it; a count past what a run holds takes more runs.
void add_anchors(std::vector<AnchorRun>& runs, std::uint32_t first, std::uint64_t count, AnchorKind kind) {
  while (count > 0) {
    if (!runs.empty()) {
      AnchorRun& last = runs.back();
      const std::uint64_t room = AnchorRun::kMaxCount - last.count();
      if (last.kind() == kind && room > 0 && last.last() + 2 == first) {
        const std::uint64_t n = std::min(count, room);
        last.count_and_kind += static_cast<std::uint32_t>(n << 2);
        first += static_cast<std::uint32_t>(2 * n);
        count -= n;
        continue;
      }
    }
    const std::uint64_t n = std::min<std::uint64_t>(count, AnchorRun::kMaxCount);
    runs.push_back({first, static_cast<std::uint32_t>(n << 2) | static_cast<std::uint32_t>(kind)});
    first += static_cast<std::uint32_t>(2 * n);
    count -= n;
  }
}

// Sorts the runs into the order the anchors are planned in: by address, and
// of one address by kind. Where runs overlap the anchors are taken one by
// one, so that those of one address still meet in that order.
void order_anchor_runs(std::vector<AnchorRun>& runs) {
  const auto by_start = [](const AnchorRun& l, const AnchorRun& r) {
    return std::tuple(l.first, l.kind()) < std::tuple(r.first, r.kind());
  };
  std::sort(runs.begin(), runs.end(), by_start);
  bool disjoint = true;
  for (std::size_t i = 1; i < runs.size() && disjoint; ++i) disjoint = runs[i - 1].last() < runs[i].first;
  if (disjoint) return;
  std::vector<AnchorRun> single;
  for (const AnchorRun& r : runs) {
    for (std::uint32_t i = 0; i < r.count(); ++i) {
      single.push_back({r.first + 2 * i, (1u << 2) | static_cast<std::uint32_t>(r.kind())});
    }
  }
  std::sort(single.begin(), single.end(), by_start);
  runs = std::move(single);
}

class Planner {
 public:
  Planner(std::span<const std::uint8_t> image, std::uint32_t base, m::CpuModel cpu,
          m::FpuKind fpu, std::span<const std::uint32_t> starts)
      : image_{base, image}, cpu_(cpu), fpu_(fpu), starts_(starts) {}

  // The instruction at `address`, none outside the image or when the bytes
  // there form no instruction.
  std::optional<m::DecodedInstruction> decode(std::uint32_t address) const {
    auto insn = decode_at_with_models(image_, address, cpu_, fpu_);
    if (!insn || insn->status != m::kStatusComplete) return std::nullopt;
    return insn;
  }

  // RTE, RTD, RTS or RTR as the word at `address`.
  bool may_be_return(std::uint32_t address) const {
    if (address < image_.base) return false;
    const std::size_t offset = address - image_.base;
    if (offset >= image_.bytes.size() || image_.bytes.size() - offset < 2) return false;
    const unsigned w = (unsigned{image_.bytes[offset]} << 8) | image_.bytes[offset + 1];
    return w == 0x4E73 || w == 0x4E74 || w == 0x4E75 || w == 0x4E77;
  }

  // The starts ascend; of equal ones the last counts. `hint` is where the
  // address is most likely (the start after the anchor before, along a run).
  std::optional<std::size_t> position_of(std::uint32_t address, std::size_t hint) const {
    if (hint < starts_.size() && starts_[hint] == address &&
        (hint + 1 == starts_.size() || starts_[hint + 1] != address)) {
      return hint;
    }
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), address);
    if (it == starts_.begin() || *(it - 1) != address) return std::nullopt;
    return static_cast<std::size_t>(it - starts_.begin()) - 1;
  }

  // The first address of the set-up block in front of the anchor at
  // position k.
  std::uint32_t block_start(std::size_t k, AnchorKind kind,
                            std::optional<std::uint32_t> previous_end) const {
    std::uint32_t start = starts_[k];
    std::size_t setup = 0;
    for (std::size_t i = k; i-- > 0;) {
      const std::uint32_t x = starts_[i];
      if (previous_end && x <= *previous_end) break;
      const auto insn = decode(x);
      if (!insn) break;
      if (is_setup(*insn, kind)) {
        ++setup;
        start = x;
      } else if (changes_flow(*insn) || is_stack_release(*insn) || setup >= 1) {
        break;
      }
      if (setup >= kMaxSetup) break;
    }
    return start;
  }

  // The last address of the clean-up and result-test block behind the
  // anchor at position k.
  std::uint32_t block_end(std::size_t k, AnchorKind kind, std::optional<std::uint32_t> next_anchor,
                          const AddressSet& targets) const {
    std::uint32_t end = starts_[k];
    for (std::size_t i = k + 1; i < starts_.size(); ++i) {
      const std::uint32_t x = starts_[i];
      if ((next_anchor && x >= *next_anchor) || targets.contains(x)) break;
      const auto insn = decode(x);
      if (!insn || changes_flow(*insn) || !continues_block(*insn, kind)) break;
      end = x;
    }
    return end;
  }

 private:
  static bool is_setup(const m::DecodedInstruction& insn, AnchorKind kind) {
    switch (kind) {
      case AnchorKind::StackArgs: return is_stack_push(insn);
      case AnchorKind::RegisterArgs:
        return is_data_reg(insn.operands[1], 0) || is_data_reg(insn.operands[1], 1);
      case AnchorKind::NoSetup: return false;
    }
    return false;
  }

  static bool continues_block(const m::DecodedInstruction& insn, AnchorKind kind) {
    const auto& src = insn.operands[0];
    const auto& dst = insn.operands[1];
    const m::EffectKey effect = m::class_facts(insn).effect;
    const bool move = effect == m::EffectKey::Move || effect == m::EffectKey::Movea;
    bool cleanup = false;
    if (kind == AnchorKind::StackArgs) {
      if (effect == m::EffectKey::Movem) return is_sp_post_inc(src);
      if (effect == m::EffectKey::Lea) return is_sp_disp(src, true) && is_sp(dst);
      cleanup = (move && is_sp_post_inc(src)) || (is_sp(dst) && m::operation_of(insn) == m::Operation::Add);
    }
    // The call's result in D0 being tested or kept: compared (CMP, CMPI,
    // BTST), moved, sign-extended or tested (TST names one operand).
    if (effect == m::EffectKey::Compare && is_data_reg(dst, 0)) return true;
    if (move && is_data_reg(src, 0) && !dst.empty() && !is_sp(dst) && !is_sp_pre_dec(dst)) return true;
    if (is_data_reg(src, 0)) {
      if (effect == m::EffectKey::Compare && dst.empty()) return true;
      const m::Operation op = effect == m::EffectKey::Unary ? m::operation_of(insn) : m::Operation::Other;
      if (op == m::Operation::SignExtendByte || op == m::Operation::SignExtendWord) return true;
    }
    if (kind == AnchorKind::StackArgs) return cleanup;
    const auto* a = src.get<m::AddrReg>();
    return a != nullptr && a->reg == 0;
  }

  CodeImage image_;
  m::CpuModel cpu_;
  m::FpuKind fpu_;
  std::span<const std::uint32_t> starts_;
};

}  // namespace

bool is_stack_push(const m::DecodedInstruction& insn) {
  const auto& src = insn.operands[0];
  const auto& dst = insn.operands[1];
  const m::ClassFacts& facts = m::class_facts(insn);
  switch (facts.effect) {
    case m::EffectKey::Move: case m::EffectKey::Movea: case m::EffectKey::Movem: return is_stack_slot(dst);
    case m::EffectKey::Lea: return is_sp_disp(src, false) && is_sp(dst);
    case m::EffectKey::Pea: return true;
    default: break;
  }
  if (m::clears_operand(facts)) {
    for (const auto& op : insn.operands) {
      if (!op.empty()) return is_stack_slot(op);
    }
    return false;
  }
  return is_sp(dst) && m::operation_of(insn) == m::Operation::Subtract;
}

BlankLinePlan plan_blank_lines(std::span<const std::uint8_t> image, std::uint32_t base,
                               m::CpuModel cpu, m::FpuKind fpu,
                               std::span<const std::uint32_t> instruction_starts,
                               std::span<const std::uint32_t> stack_call_sites,
                               std::span<const FlaggedCallSite> flagged_call_sites,
                               const AddressSet* branch_targets) {
  std::vector<StackCallRun> runs;
  for (const std::uint32_t a : stack_call_sites) {
    if (!runs.empty() && runs.back().count < UINT32_MAX &&
        std::uint64_t{runs.back().first} + 2 * std::uint64_t{runs.back().count} == a) {
      ++runs.back().count;
    } else {
      runs.push_back({a, 1});
    }
  }
  return plan_blank_lines(image, base, cpu, fpu, instruction_starts, runs, flagged_call_sites, branch_targets);
}

BlankLinePlan plan_blank_lines(std::span<const std::uint8_t> image, std::uint32_t base,
                               m::CpuModel cpu, m::FpuKind fpu,
                               std::span<const std::uint32_t> instruction_starts,
                               std::span<const StackCallRun> stack_call_runs,
                               std::span<const FlaggedCallSite> flagged_call_sites,
                               const AddressSet* branch_targets) {
  // Both sets are asked of every line the walk writes: the image's bytes,
  // and the end just past them, are kept as bits rather than tree nodes.
  BlankLinePlan plan{.blank_before = AddressSet(base, std::uint64_t{image.size()} + 1),
                     .blank_after = AddressSet(base, std::uint64_t{image.size()} + 1)};
  const Planner planner(image, base, cpu, fpu, instruction_starts);

  // Returns, and the targets of flow changes unless the caller knows them.
  AddressSet own_targets;
  for (const std::uint32_t x : instruction_starts) {
    // With the targets known only the returns are wanted, and those are four
    // fixed opcode words: the other instructions need no decoding.
    if (branch_targets != nullptr && !planner.may_be_return(x)) continue;
    const auto insn = planner.decode(x);
    if (!insn) continue;
    if (is_return(*insn)) plan.blank_after.insert(x);
    if (branch_targets != nullptr || !changes_flow(*insn)) continue;
    if (auto t = target_of(insn->operands[0])) {
      own_targets.insert(*t);
    } else if ((t = target_of(insn->operands[1]))) {
      own_targets.insert(*t);
    }
  }

  std::vector<AnchorRun> anchors;
  anchors.reserve(stack_call_runs.size() + flagged_call_sites.size());
  for (const StackCallRun& r : stack_call_runs) {
    // A run that would pass the top of the address space ends there.
    const std::uint64_t room = (std::uint64_t{UINT32_MAX} - r.first) / 2 + 1;
    add_anchors(anchors, r.first, std::min<std::uint64_t>(r.count, room), AnchorKind::StackArgs);
  }
  for (const auto& site : flagged_call_sites) {
    if (site.first_flag == 0) {
      add_anchors(anchors, site.address, 1, AnchorKind::RegisterArgs);
    } else if (site.second_flag == 0) {
      add_anchors(anchors, site.address, 1, AnchorKind::NoSetup);
    }
  }
  order_anchor_runs(anchors);

  const AddressSet& targets = branch_targets != nullptr ? *branch_targets : own_targets;
  std::optional<std::uint32_t> previous_end;
  std::size_t hint = 0;
  for (std::size_t j = 0; j < anchors.size(); ++j) {
    const AnchorRun& run = anchors[j];
    const AnchorKind kind = run.kind();
    for (std::uint32_t i = 0; i < run.count(); ++i) {
      const std::uint32_t address = run.first + 2 * i;
      const auto k = planner.position_of(address, hint);
      if (!k) continue;
      hint = *k + 1;
      plan.blank_before.insert(planner.block_start(*k, kind, previous_end));
      std::optional<std::uint32_t> next_anchor;
      if (i + 1 < run.count()) {
        next_anchor = address + 2;
      } else if (j + 1 < anchors.size()) {
        next_anchor = anchors[j + 1].first;
      }
      const std::uint32_t end = planner.block_end(*k, kind, next_anchor, targets);
      plan.blank_after.insert(end);
      previous_end = end;
    }
  }
  return plan;
}

}  // namespace zuviz
