/*
 * Describes the STOS calls made through TRAP #3, #5, #6 and #7. For each such trap,
 * annotate_stos_trap_calls walks back over a few instructions, looking for constants in the
 * routine register and in D0, D1 and A0. The *_constant functions tell when an instruction sets a
 * register to a known value, and the *_clobbered functions when it changes it in an unknown way.
 * The routine number then selects a catalogue entry, whose inputs are filled in with the constants
 * found. Without a known routine number or a catalogue entry, the trap is left out.
 */
#include <array>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_catalogues.hpp"
#include "stos/stos_operands.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {
namespace {

using vq::m68k::DecodedInstruction;
using vq::m68k::EffectKey;
using vq::m68k::FlowKind;
using vq::m68k::Operand;
using namespace stos_operands;

constexpr std::size_t kLookBack = 4;

// An instruction that writes nothing (a compare or a test) leaves the
// registers as they were.
bool writes_nothing(const DecodedInstruction& insn) { return !vq::m68k::class_facts(insn).writes_operands; }

// The look-back stops at a branch, a jump, a call, a return or a trap: the
// registers at the TRAP need not be those set before it.
bool ends_look_back(const DecodedInstruction& insn) {
  // A Stop does not end the look-back, since execution goes on behind it with the registers
  // unchanged.
  const FlowKind flow = vq::m68k::flow_of(insn.mnemonic_class);
  return flow != FlowKind::Next && flow != FlowKind::Stop;
}

// Bits 0 to 7 of the mask stand for D0 to D7 and bits 8 to 15 for A0 to A7, hence the 8 + n for
// address registers.
bool lists(const Operand& op, unsigned bit) {
  const auto* list = op.get<vq::m68k::RegList>();
  return list != nullptr && ((list->mask >> bit) & 1u) != 0;
}

std::optional<std::uint8_t> trap_number(const DecodedInstruction& insn) {
  if (vq::m68k::flow_of(insn.mnemonic_class) != FlowKind::Trap) return std::nullopt;
  for (const Operand* op : {&insn.operands[0], &insn.operands[1]}) {
    if (const auto* imm = op->get<vq::m68k::Immediate>()) return static_cast<std::uint8_t>(imm->value & 0xFF);
  }
  return std::nullopt;
}

// What the look-back found of one register.
struct Tracked {
  std::optional<std::uint32_t> value;
  bool clobbered = false;
  // The look-back runs from the trap upwards, so the nearest write decides. Once a value or a
  // clobber is recorded, earlier instructions no longer matter.
  bool open() const { return !value && !clobbered; }
};

}  // namespace

std::optional<std::uint32_t> data_register_constant(const DecodedInstruction& insn, std::uint8_t n) {
  const vq::m68k::ClassFacts& facts = vq::m68k::class_facts(insn);
  if (facts.effect == EffectKey::Move || facts.effect == EffectKey::Moveq) {
    const auto* imm = insn.operands[0].get<vq::m68k::Immediate>();
    if (imm != nullptr && is_data_register(insn.operands[1], n)) return imm->value;
  }
  if (vq::m68k::clears_operand(facts) && is_data_register(insn.operands[0], n)) return 0;
  return std::nullopt;
}

bool data_register_clobbered(const DecodedInstruction& insn, std::uint8_t n) {
  // A write of a known constant is not a clobber, so for one instruction and register the two
  // answers exclude each other.
  if (writes_nothing(insn) || data_register_constant(insn, n)) return false;
  const Operand& second = insn.operands[1];
  // With one operand, that operand is the one written; with two, it is the second.
  if (second.empty() ? is_data_register(insn.operands[0], n) : is_data_register(second, n)) return true;
  // An exchange changes both registers, so the first operand counts as written as well.
  if (exchanges(insn) && (is_data_register(insn.operands[0], n) || is_data_register(second, n))) return true;
  if (const auto* pair = second.get<vq::m68k::RegPair>(); pair != nullptr && (pair->hi == n || pair->lo == n)) {
    return true;
  }
  return lists(second, n);
}

// Gives a value just where the instruction alone fixes it: LEA $8000.L,A0 yields 0x8000, but LEA
// 4(A0),A0 yields nothing and counts as a clobber.
std::optional<std::uint32_t> address_register_constant(const DecodedInstruction& insn, std::uint8_t n) {
  const EffectKey effect = vq::m68k::class_facts(insn).effect;
  if ((effect == EffectKey::Move || effect == EffectKey::Movea || effect == EffectKey::Lea) &&
      is_address_register(insn.operands[1], n)) {
    const Operand& source = insn.operands[0];
    if (const auto* a = source.get<vq::m68k::AbsShort>()) return a->addr;
    if (const auto* a = source.get<vq::m68k::AbsLong>()) return a->addr;
    if (const auto* pc = source.get<vq::m68k::PcDisp>()) return pc->addr;
    if (const auto* imm = source.get<vq::m68k::Immediate>()) return imm->value;
  }
  // SUBA An,An: the register less itself.
  if (vq::m68k::operation_of(insn) == vq::m68k::Operation::Subtract && is_address_register(insn.operands[0], n) &&
      is_address_register(insn.operands[1], n)) {
    return 0;
  }
  return std::nullopt;
}

bool address_register_clobbered(const DecodedInstruction& insn, std::uint8_t n) {
  // Must come before the writes_nothing test: a compare such as CMPM (A0)+,(A1)+ stores no result
  // but still moves both address registers.
  for (const Operand* op : {&insn.operands[0], &insn.operands[1]}) {
    if (is_post_increment(*op, n) || is_pre_decrement(*op, n)) return true;
  }
  if (writes_nothing(insn) || address_register_constant(insn, n)) return false;
  if (is_address_register(insn.operands[1], n)) return true;
  if (exchanges(insn) && is_address_register(insn.operands[0], n)) return true;
  return lists(insn.operands[1], 8u + n);
}

std::vector<StosTrapCall> annotate_stos_trap_calls(std::span<const std::uint32_t> instructions,
                                                   const StosDecodeContext& context, const AbiProfile& profile) {
  std::vector<StosTrapCall> calls;
  for (std::size_t p = 0; p < instructions.size(); ++p) {
    const auto trap = decode_stos_context_at(context, instructions[p]);
    if (!trap) continue;
    const auto t = trap_number(*trap);
    if (!t || (*t != 3 && *t != 5 && *t != 6 && *t != 7)) continue;
    // TRAP #3 takes its routine number in D7, the other three in D0.
    const std::uint8_t routine_register = *t == 3 ? 7 : 0;
    Tracked routine, d0, d1, a0;
    // Steps back through the list, not through addresses, so `instructions` has to be in program
    // order. The test against p stops at the start of the list.
    for (std::size_t back = 1; back <= kLookBack && back <= p; ++back) {
      const auto insn = decode_stos_context_at(context, instructions[p - back]);
      // An instruction that does not decode ends the search too, as it might have written any of
      // the registers.
      if (!insn || ends_look_back(*insn)) break;
      const auto track_data = [&insn](Tracked& r, std::uint8_t n) {
        if (!r.open()) return;
        if (const auto v = data_register_constant(*insn, n)) {
          r.value = v;
        } else if (data_register_clobbered(*insn, n)) {
          r.clobbered = true;
        }
      };
      track_data(routine, routine_register);
      // For traps other than #3 this follows the same register as `routine`.
      track_data(d0, 0);
      track_data(d1, 1);
      if (a0.open()) {
        if (const auto v = address_register_constant(*insn, 0)) {
          a0.value = v;
        } else if (address_register_clobbered(*insn, 0)) {
          a0.clobbered = true;
        }
      }
    }
    if (!routine.value) continue;
    // The low word alone selects the entry: 0x00010007 looks up routine 7.
    const auto entry = lookup_stos_trap_entry(*t, static_cast<std::uint16_t>(*routine.value & 0xFFFF));
    if (!entry) continue;
    std::vector<std::string> arguments;
    for (const std::string_view input : entry->inputs) {
      // Inputs have the form name:register; one without a colon is not shown.
      const auto colon = input.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view name = input.substr(0, colon);
      const std::string_view reg = input.substr(colon + 1);
      const auto scalars = profile.scalar_registers.value_or(0);
      // A constant is shown just when the ABI profile counts that register as an argument: D0
      // needs one scalar register, D1 two, A0 a nonzero pointer count. An input "x:D1" with 320 in
      // D1 gives "x=320" for two scalar registers and "x=?" for one.
      if (reg == "D0" && d0.value && profile.scalar_registers && scalars >= 1) {
        arguments.push_back(fmt::format("{}={}", name, *d0.value));
      } else if (reg == "D1" && d1.value && profile.scalar_registers && scalars >= 2) {
        arguments.push_back(fmt::format("{}={}", name, *d1.value));
      } else if (reg == "A0" && a0.value && profile.pointer_registers && *profile.pointer_registers != 0) {
        arguments.push_back(fmt::format("{}=${:X}", name, *a0.value));
      } else {
        arguments.push_back(fmt::format("{}=?", name));
      }
    }
    StosTrapCall call;
    call.text = arguments.empty() ? fmt::format("STOS TRAP #{}: {}", *t, entry->name)
                                  : fmt::format("STOS TRAP #{}: {} ({})", *t, entry->name, fmt::join(arguments, ", "));
    call.name = std::string(entry->name);
    call.description = std::string(entry->library);
    call.address = instructions[p];
    call.selector = entry->selector;
    call.trap = *t;
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace zuviz
