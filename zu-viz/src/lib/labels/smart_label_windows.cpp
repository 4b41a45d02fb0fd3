/*
 * Answers the questions the naming rules ask about instructions and addresses: small predicates
 * over one decoded instruction or operand, a cached scan over the ascending instruction starts,
 * and address queries and backward searches built on both. The searches walk back from instruction
 * i a few places through `SmartLabelScan::instruction` and give up at a barrier, because a value
 * cannot be trusted beyond one. Deciding code against data rests on `reached_straight`, which
 * grows one chain of landings per anchor. The scan fills its caches inside const methods, so its
 * input must stay alive and unchanged while it is used, and one scan must not be shared between
 * threads without a lock.
 */
#include "labels/smart_label_windows.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "classify/reg_effects.hpp"
#include "vq/base/ascii.hpp"
#include "vq/hw/registers.hpp"
#include "vq/m68k/forms.hpp"
#include "vq/tos/os_calls.hpp"

namespace zuviz {

namespace m = vq::m68k;
using MC = m::MnemonicClass;

namespace {

constexpr std::uint8_t kStackReg = 7;
// Instructions that a search for stacked arguments or a register load looks
// back over.
constexpr std::size_t kCallArgumentWindow = 8;
// Both windows are far below `kReach`, so an instruction and those looked back over occupy
// different slots of the scan's cache.
constexpr std::size_t kAddressLoadWindow = 12;

// The minimum length matters to `reached_straight`: it steps by `length`, and a zero length would
// keep it on the same address forever.
bool decodes(const m::DecodedInstruction& insn) {
  return insn.status == m::kStatusComplete && !insn.is_data() && insn.length >= 2;
}

}  // namespace

// --- Addresses ---

bool inside_program(const SectionBounds& b, std::uint32_t a) {
  // Because the end counts here but not in `in_text_section`, a label exactly at the text end is
  // inside the program without being in the text.
  return (a >= b.text_start && a <= b.text_end) || (a >= b.data_start && a <= b.data_end) ||
         (a >= b.bss_start && a <= b.bss_end);
}

bool in_text_section(const SectionBounds& b, std::uint32_t a) {
  return a >= b.text_start && a < b.text_end;
}

// --- Instructions ---

bool is_flow_barrier(const m::DecodedInstruction& insn) {
  return m::flow_of(insn.mnemonic_class) != m::FlowKind::Next || is_trap(insn);
}

// A jump, a return, STOP, RESET or the illegal-instruction word.
bool is_unconditional_terminator(const m::DecodedInstruction& insn) {
  // Other flow kinds, such as a conditional branch or a call, let the straight-line chain go on,
  // although `is_flow_barrier` stops a search for values at them.
  const m::FlowKind flow = m::flow_of(insn.mnemonic_class);
  return flow == m::FlowKind::Jump || flow == m::FlowKind::Return || flow == m::FlowKind::Stop;
}

bool is_stack_barrier(const m::DecodedInstruction& insn) { return changes_stack_pointer(insn); }

bool is_pre_decrement_stack(const m::Operand& op) {
  const auto* p = op.get<m::AddrPreDec>();
  return p != nullptr && p->reg == kStackReg;
}

// The prefix test lets MOVEM to -(A7) through as well, so saving registers counts as a push.
bool pushes_onto_stack(const m::DecodedInstruction& insn) {
  return insn.mnemonic_class == MC::Pea ||
         (begins_with_move(insn) && is_pre_decrement_stack(insn.operands[1]));
}

// A PEA gives none here even when its operand is a plain address; `pushed_address` handles that
// form.
std::optional<std::uint32_t> stacked_immediate(const m::DecodedInstruction& insn) {
  if (!begins_with_move(insn) || !is_pre_decrement_stack(insn.operands[1])) return std::nullopt;
  if (const auto* imm = insn.operands[0].get<m::Immediate>()) return imm->value;
  return std::nullopt;
}

std::optional<std::uint32_t> pushed_address(const m::DecodedInstruction& insn) {
  if (!pushes_onto_stack(insn)) return std::nullopt;
  return address_source_value(insn.operands[0]);
}

// The range test comes first so that a large `n` never becomes a shift count. With mask 0x05,
// registers 0 and 2 are held.
bool holds_register(std::uint8_t mask, std::uint8_t n) { return n < 8 && ((mask >> n) & 1u) != 0; }

std::optional<std::uint32_t> absolute_address(const m::Operand& op) {
  if (const auto* p = op.get<m::AbsShort>()) return p->addr;
  if (const auto* p = op.get<m::AbsLong>()) return p->addr;
  return std::nullopt;
}

std::optional<std::uint32_t> absolute_or_immediate(const m::Operand& op) {
  if (const auto* p = op.get<m::Immediate>()) return p->value;
  return absolute_address(op);
}

// For d16(PC) the operand already carries the resolved target, so it compares directly with
// absolute addresses.
std::optional<std::uint32_t> memory_address(const m::Operand& op) {
  if (const auto* p = op.get<m::PcDisp>()) return p->addr;
  return absolute_address(op);
}

std::optional<std::uint32_t> address_source_value(const m::Operand& op) {
  if (const auto* p = op.get<m::Immediate>()) return p->value;
  return memory_address(op);
}

// --- The scan ---

SmartLabelScan::SmartLabelScan(const SmartLabelInput& input) : input_(input) {}

// One return object on every path, so that the record is built where the
// caller keeps it: the pass decodes every instruction of the text, and each
// copy of the record on the way cost about a tenth of its decode.
std::optional<m::DecodedInstruction> SmartLabelScan::decode(std::uint32_t a) const {
  std::optional<m::DecodedInstruction> insn;
  if (input_.decode_at) insn = input_.decode_at(a);
  if (insn && !decodes(*insn)) insn.reset();
  return insn;
}

// A direct-mapped cache: instructions i and i + 64 share a slot and displace each other. The
// caller gets a copy, which stays valid after the slot is reused.
std::optional<m::DecodedInstruction> SmartLabelScan::instruction(std::size_t i) const {
  if (i >= size()) return std::nullopt;
  Slot& slot = recent_[i % kReach];
  if (slot.index != i) {
    // Recorded whatever the decoder gives, so a place that does not decode is remembered as empty
    // and not tried again while it holds the slot.
    slot.index = i;
    if (input_.decode_at) {
      // Built in the slot itself, as `decode` builds its record: the pass
      // decodes every instruction of the text, and an assignment from the
      // decoder's result copies the record once more.
      std::destroy_at(&slot.insn);
      ::new (static_cast<void*>(&slot.insn))
          std::optional<m::DecodedInstruction>(input_.decode_at(input_.instruction_starts[i]));
      if (slot.insn && !decodes(*slot.insn)) slot.insn.reset();
    } else {
      slot.insn.reset();
    }
  }
  return slot.insn;
}

bool SmartLabelScan::is_instruction_start(std::uint32_t a) const {
  return std::binary_search(input_.instruction_starts.begin(), input_.instruction_starts.end(), a);
}

// With starts 0x100, 0x104 and 0x10A, address 0x106 gives index 1, as does 0x104 itself; 0x0FE
// gives none.
std::optional<std::size_t> SmartLabelScan::last_start_at_or_below(std::uint32_t a) const {
  const auto& starts = input_.instruction_starts;
  const auto it = std::upper_bound(starts.begin(), starts.end(), a);
  if (it == starts.begin()) return std::nullopt;
  return static_cast<std::size_t>(it - starts.begin()) - 1;
}

// The anchor list is built on the first call and kept. With anchors at indices 0, 5 and 9, k = 7
// gives 5.
std::optional<std::size_t> SmartLabelScan::anchor_of(std::size_t k) const {
  if (!anchors_) {
    anchors_.emplace();
    const auto& starts = input_.instruction_starts;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (starts[i] == input_.bounds.text_start || input_.code_entry_points.contains(starts[i])) {
        anchors_->push_back(i);
      }
    }
  }
  const auto it = std::upper_bound(anchors_->begin(), anchors_->end(), k);
  if (it == anchors_->begin()) return std::nullopt;
  return *std::prev(it);
}

bool SmartLabelScan::reached_straight(std::size_t k) const {
  if (k >= size()) return false;
  const auto anchor = anchor_of(k);
  if (!anchor) return false;
  const std::uint32_t target = input_.instruction_starts[k];
  // Queries under one anchor share this chain, so a target below its last landing costs only a
  // search.
  Chain& chain = chains_[*anchor];
  if (chain.landed.empty()) chain.landed.push_back(input_.instruction_starts[*anchor]);
  // Extend the chain until it reaches the target or can go no further; the
  // instruction landed on last is decoded only to step past it.
  while (!chain.ended && chain.landed.back() < target) {
    const std::uint32_t at = chain.landed.back();
    const auto insn = decode(at);
    // Summed in 64 bits so that an instruction at the top of the address space ends the chain; a
    // wrapped address would break the ascending order that the binary search needs.
    const std::uint64_t next = std::uint64_t{at} + (insn ? insn->length : 0);
    if (!insn || is_unconditional_terminator(*insn) || next > 0xFFFFFFFFu) {
      chain.ended = true;
      break;
    }
    chain.landed.push_back(static_cast<std::uint32_t>(next));
  }
  // The last landing may lie beyond the target. If the chain goes 0x100, 0x104, 0x10A, then 0x106
  // was stepped over and is not found.
  return std::binary_search(chain.landed.begin(), chain.landed.end(), target);
}

// --- Address queries ---

bool is_data_address(const SmartLabelScan& scan, std::uint32_t a) {
  const SectionBounds& b = scan.bounds();
  if ((a >= b.data_start && a <= b.data_end) || (a >= b.bss_start && a <= b.bss_end)) return true;
  if (!in_text_section(b, a)) return false;
  if (scan.input().code_entry_points.contains(a)) return false;
  const auto s = scan.last_start_at_or_below(a);
  if (!s) return true;
  const auto insn = scan.instruction(*s);
  // The address lies in a gap after the instruction. With four bytes at 0x200, 0x202 is inside,
  // while 0x204 without a start of its own is data.
  if (!insn || std::uint64_t{a} >= std::uint64_t{insn->address} + insn->length) return true;
  return !scan.reached_straight(*s);
}

std::pair<bool, std::uint32_t> resolve_data_pointer(const SmartLabelScan& scan, std::uint32_t a) {
  if (a == 0) return {false, 0};
  if (is_data_address(scan, a)) return {true, a};
  const std::uint32_t text_start = scan.bounds().text_start;
  if (a < text_start) {
    // A pointer that still holds an offset from the start of the program.
    const std::uint32_t moved = a + text_start;
    // The moved address is returned even when it is not data, so the flag must be checked first.
    // With the text at 0x10000, 0x2400 becomes 0x12400.
    return {is_data_address(scan, moved), moved};
  }
  return {false, a};
}

std::uint32_t jump_operand_target(const SmartLabelScan& scan, std::uint32_t a) {
  const SectionBounds& b = scan.bounds();
  if (!in_text_section(b, a) || scan.size() == 0) return a;
  const auto index = scan.last_start_at_or_below(a);
  if (!index) return a;
  const std::uint32_t s = scan.input().instruction_starts[*index];
  if (s == a || s < b.text_start) return a;
  if (scan.input().read_u16) {
    // A zero word cannot begin a JMP or JSR, so nothing needs decoding.
    if (const auto word = scan.input().read_u16(s); word && *word == 0) return a;
  }
  const auto insn = scan.instruction(*index);
  if (!insn) return a;
  const std::uint64_t end = std::uint64_t{s} + insn->length;
  // For a six-byte JMP at 0x1000, labels from 0x1001 to 0x1005 move to 0x1000 and 0x1006 stays.
  if (m::jumps_by_address(insn->mnemonic_class) && end <= b.text_end && a < end) {
    return s;
  }
  return a;
}

std::optional<std::string> system_address_name(std::uint32_t a) {
  const bool vector = a >= 8 && a < 0x400 && (a & 1u) == 0;
  const bool system_variable = a >= 0x400 && a < 0x600;
  if (!vector && !system_variable && a < 0xFF8000u) return std::nullopt;
  const vq::hw::HwRegister* record = vq::hw::find_hw_register(a, vq::hw::MachineFilter::Any);
  // Tried only after the exact lookup fails, so an exact record takes precedence.
  if (record == nullptr) record = vq::hw::find_hw_register_folded(a, vq::hw::MachineFilter::Any);
  if (record != nullptr) {
    if (record->name == "keyboard_midi") return "IKBD";
    return vq::ascii_uppercase(record->name);
  }
  if (vector) return fmt::format("VEC_{:04X}", a);
  if (system_variable) return fmt::format("VAR_{:04X}", a);
  return std::nullopt;
}

// Only leading underscores go: "_V_BAS_AD" becomes "OLD_V_BAS_AD", and a name of nothing but
// underscores leaves "OLD_".
std::string old_prefixed_name(std::string_view name) {
  const std::size_t first = name.find_first_not_of('_');
  return fmt::format("OLD_{}", first == std::string_view::npos ? "" : name.substr(first));
}

// --- Window searches ---

std::optional<std::string> os_call_name_before(const SmartLabelScan& scan, std::size_t i,
                                               std::uint32_t trap) {
  if (trap != 1 && trap != 13 && trap != 14) return std::nullopt;
  for (std::size_t k = 1; k <= kCallArgumentWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e || is_flow_barrier(*e) || is_stack_barrier(*e)) return std::nullopt;
    if (!begins_with_move(*e) || !is_pre_decrement_stack(e->operands[1])) continue;
    // The word pushed last is the function number; its width is not checked.
    const auto* imm = e->operands[0].get<m::Immediate>();
    if (imm == nullptr) return std::nullopt;
    const auto* call = vq::tos::find_os_call(static_cast<std::uint8_t>(trap),
                                             static_cast<std::uint16_t>(imm->value & 0xFFFFu));
    if (call == nullptr) return std::nullopt;
    return std::string(call->name);
  }
  return std::nullopt;
}

// Instruction i itself is not examined, so the caller must know that it is the BIOS trap. Walking
// back over pushes of a handler, 0x1C and 5, the search meets 5 first, then 0x1C, and names
// address 0x70.
std::optional<std::string> setexc_vector_name_before(const SmartLabelScan& scan, std::size_t i) {
  bool function_seen = false;
  for (std::size_t k = 1; k <= kCallArgumentWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e || is_flow_barrier(*e) || is_stack_barrier(*e)) return std::nullopt;
    const auto value = stacked_immediate(*e);
    // The push before the function number 5 is the vector number. When it
    // comes from a register the vector is unknown: a push before it is the
    // handler, whose address says nothing of the vector.
    if (function_seen && pushes_onto_stack(*e)) {
      if (!value) return std::nullopt;
      return system_address_name(*value * 4u);
    }
    if (value) function_seen = *value == 5;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> address_loaded_into(const SmartLabelScan& scan, std::size_t i,
                                                 std::uint8_t n) {
  const SectionBounds& b = scan.bounds();
  for (std::size_t k = 1; k <= kAddressLoadWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e) continue;
    if (is_flow_barrier(*e)) return std::nullopt;
    const auto* dst = e->operands[1].get<m::AddrReg>();
    if (dst != nullptr && dst->reg == n) {
      std::optional<std::uint32_t> loaded;
      // A MOVE from an absolute address loads what is stored there, so only its immediate form
      // yields an address; LEA loads the operand's address itself.
      if (begins_with_move(*e)) {
        if (const auto* imm = e->operands[0].get<m::Immediate>()) loaded = imm->value;
      } else if (e->mnemonic_class == MC::Lea) {
        loaded = memory_address(e->operands[0]);
      }
      if (loaded && inside_program(b, *loaded)) return loaded;
    }
    // Comes after the load test because the load also writes An. Any other write, or a load of a
    // value outside the program, makes older loads stale and ends the search.
    if (holds_register(written_address_mask(*e), n)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zuviz
