#include "stos/stos_arguments.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "stos/stos_operands.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

using vq::m68k::DecodedInstruction;
using vq::m68k::EffectKey;
using vq::m68k::FlowKind;
using vq::m68k::Operand;
using namespace stos_operands;

constexpr std::uint64_t kAddressLimit = std::uint64_t{std::numeric_limits<std::uint32_t>::max()} + 1;
constexpr std::uint64_t kFetcherWalk = 16;
constexpr std::uint64_t kPushWalk = 512;

std::uint64_t words_of(const DecodedInstruction& insn) {
  return insn.size.kind == vq::m68k::SizeKind::Integer && insn.size.code == vq::m68k::InstructionSize::kLong ? 2
                                                                                                               : 1;
}

// The byte offset from A6 of (A6) or d(A6) with d >= 0.
std::optional<std::int64_t> a6_slot(const Operand& operand) {
  if (const auto* ind = operand.get<vq::m68k::AddrInd>(); ind != nullptr && ind->reg == kA6) return 0;
  if (const auto* disp = operand.get<vq::m68k::AddrDisp>();
      disp != nullptr && disp->an == kA6 && disp->disp >= 0) {
    return disp->disp;
  }
  return std::nullopt;
}

bool is_a6(const Operand& operand) { return is_address_register(operand, kA6); }

// A load of A6 (LEA, MOVE, MOVEA into it, EXG with it): the argument stack
// moves elsewhere.
bool reloads_a6(const DecodedInstruction& insn) {
  const vq::m68k::ClassFacts& facts = vq::m68k::class_facts(insn);
  if (facts.roles == vq::m68k::OperandRoles::Exchange) return is_a6(insn.operands[0]) || is_a6(insn.operands[1]);
  const bool loads = facts.effect == EffectKey::Lea || facts.effect == EffectKey::Move ||
                     facts.effect == EffectKey::Movea ||
                     vq::m68k::operation_of(insn) == vq::m68k::Operation::MoveSpecial;  // MOVE USP,A6
  return loads && is_a6(insn.operands[1]);
}

// The walk through a fetcher stops where its code leaves the straight line:
// a branch (not the decrement-and-branch of a loop), a jump, a call or a
// return.
bool ends_fetcher_walk(const DecodedInstruction& insn) {
  const vq::m68k::ClassFacts& facts = vq::m68k::class_facts(insn);
  switch (facts.flow) {
    case FlowKind::Branch: return facts.effect != EffectKey::DecrementBranch;
    case FlowKind::Jump:
    case FlowKind::Call:
    case FlowKind::Return: return true;
    case FlowKind::Next:
    case FlowKind::Trap:
    case FlowKind::Stop: break;
  }
  return false;
}

// The words that a routine called at the very start pops before it ends.
std::uint64_t fetcher_pops(std::uint32_t fetcher, const StosImage& image) {
  std::uint64_t popped = 0;
  std::uint64_t at = fetcher;
  for (std::uint64_t n = 0; n < kFetcherWalk && at < kAddressLimit; ++n) {
    const auto insn = decode_stos_instruction_at(image, at);
    if (!insn || is_a6_push(*insn) || ends_fetcher_walk(*insn)) break;
    if (is_a6_pop(insn->operands[0])) popped += words_of(*insn);
    at += stos_instruction_step(*insn);
  }
  return popped;
}

// Whether an operand is (A6) or d(A6), with a non-negative displacement
// unless `any_displacement`.
bool in_a6_area(const Operand& operand, bool any_displacement) {
  if (a6_slot(operand)) return true;
  const auto* disp = operand.get<vq::m68k::AddrDisp>();
  return any_displacement && disp != nullptr && disp->an == kA6;
}

bool writes_through_a6(const DecodedInstruction& insn, bool any_displacement) {
  const vq::m68k::ClassFacts& facts = vq::m68k::class_facts(insn);
  // The compares and tests read the area only.
  if (facts.memory == vq::m68k::MemoryKey::ReadsOnly) return false;
  if (in_a6_area(insn.operands[1], any_displacement)) return true;
  // NEG, NEGX, NOT and CLR write their one operand (EXT takes a register).
  const bool one_operand = facts.effect == EffectKey::Unary || facts.effect == EffectKey::UnaryX;
  return one_operand && in_a6_area(insn.operands[0], any_displacement);
}

}  // namespace

bool writes_a6_area(const DecodedInstruction& insn) { return writes_through_a6(insn, false); }

bool writes_a6_area_sized(const DecodedInstruction& insn) { return writes_through_a6(insn, true); }

bool is_a6_push(const DecodedInstruction& insn) {
  return is_pre_decrement(insn.operands[1], kA6) || writes_a6_area(insn);
}

StosArgumentAnalysis analyse_stos_routine_arguments(std::uint32_t routine, std::uint64_t instructions,
                                                    std::uint32_t base, const StosImage& image) {
  if (instructions == 0) return {0, false};
  std::uint64_t popped = 0;
  std::map<std::int64_t, std::uint64_t> slots;  // byte offset from A6 at entry -> words
  bool latched = false;
  bool pushes = false;
  bool jumped = false;
  std::uint32_t jump_target = 0;
  std::uint64_t at = routine;
  for (std::uint64_t n = 0; n < instructions; ++n) {
    const auto insn = decode_stos_instruction_at(image, at);
    if (!insn) return {popped, std::nullopt};
    const auto jump = stos_jump_target(*insn, base);
    if (jump) jump_target = *jump;
    const bool call = vq::m68k::flow_of(insn->mnemonic_class) == FlowKind::Call;
    if (call && popped == 0 && slots.empty() && !pushes) {
      // A routine that starts by calling a fetcher takes what the fetcher pops.
      if (const auto fetcher = stos_call_target(*insn, base)) popped += fetcher_pops(*fetcher, image);
    }
    if (!latched) {
      if (is_a6_pop(insn->operands[0])) popped += words_of(*insn);
      if (reloads_a6(*insn)) {
        latched = true;
      } else {
        if (const auto offset = a6_slot(insn->operands[0])) {
          const std::int64_t key = static_cast<std::int64_t>(popped * 2) + *offset;
          std::uint64_t& words = slots[key];
          words = std::max(words, words_of(*insn));
        }
        if (is_a6_push(*insn)) pushes = true;
      }
    }
    if (jump) jumped = true;
    at += stos_instruction_step(*insn);
    if (at >= kAddressLimit) return {popped, std::nullopt};
  }
  if (!pushes && jumped) pushes = routine_pushes_result(jump_target, base, image, true);
  std::uint64_t extra = 0;
  for (const auto& [key, words] : slots) {
    const std::int64_t beyond = key / 2 + static_cast<std::int64_t>(words) - static_cast<std::int64_t>(popped);
    extra += std::min<std::uint64_t>(words, static_cast<std::uint64_t>(std::max<std::int64_t>(0, beyond)));
  }
  return {(popped + extra) / 2, pushes};
}

bool routine_pushes_result(std::uint32_t address, std::uint32_t base, const StosImage& image, bool follow_jumps) {
  std::uint64_t at = address;
  for (std::uint64_t n = 0; n < kPushWalk && at < kAddressLimit; ++n) {
    const auto insn = decode_stos_instruction_at(image, at);
    if (!insn) return false;
    if (is_a6_push(*insn)) return true;
    if (follow_jumps) {
      if (const auto jump = stos_jump_target(*insn, base)) return routine_pushes_result(*jump, base, image, false);
    }
    if (vq::m68k::class_facts(*insn).effect == EffectKey::Return) return false;  // RTS
    at += stos_instruction_step(*insn);
  }
  return false;
}

}  // namespace zuviz
