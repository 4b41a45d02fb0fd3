#include "labels/routine_shape_rules.hpp"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vq/base/ascii.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;
using MC = m::MnemonicClass;

namespace {

constexpr std::uint8_t kStackReg = 7;
constexpr std::size_t kSelectorWindow = 8;  // D0 selector load before TRAP #2
constexpr std::size_t kEndWindow = 12;      // TRAP to the routine's return
constexpr std::size_t kStartWindow = 24;    // routine start to its TRAP
constexpr std::size_t kBoundWindow = 8;     // bound and default before the jump
constexpr std::uint32_t kMaxCases = 512;

bool begins_with_any(std::string_view mnemonic, std::initializer_list<std::string_view> heads) {
  for (const std::string_view h : heads) {
    if (mnemonic.starts_with(h)) return true;
  }
  return false;
}

// "AES", "VDI" or "GEM" by the selector loaded into D0 before TRAP #2.
std::string_view gem_interface(const SmartLabelScan& scan, std::size_t i) {
  for (std::size_t k = 1; k <= kSelectorWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e || is_flow_barrier(*e)) break;
    const auto* imm = e->operands[0].get<m::Immediate>();
    const auto* d = e->operands[1].get<m::DataReg>();
    if (!begins_with_move(*e) || imm == nullptr || d == nullptr || d->reg != 0) continue;
    if (imm->value == 200 || imm->value == static_cast<std::uint32_t>(-56)) return "AES";
    if (imm->value == 115) return "VDI";
  }
  return "GEM";
}

// Whether the routine returns within twelve instructions after the TRAP,
// doing nothing on the way but moving, testing and simple arithmetic.
bool returns_soon(const SmartLabelScan& scan, std::size_t i) {
  for (std::size_t k = 1; k <= kEndWindow; ++k) {
    const auto e = scan.instruction(i + k);
    if (!e) return false;
    if (e->mnemonic_class == MC::Rts || e->mnemonic_class == MC::Rte) return true;
    if (e->mnemonic_class == MC::Jmp && e->operands[0].is<m::AddrInd>()) return true;
    if (!begins_with_any(e->mnemonic, {"LEA", "PEA", "ADD", "SUB", "MOVE", "TST", "CMP", "AND",
                                       "OR"}) &&
        e->mnemonic_class != MC::Nop) {
      return false;
    }
  }
  return false;
}

struct RoutineStart {
  std::uint32_t address = 0;
  bool pops = false;  // takes its caller's return address off the stack
};

// Where the routine around the TRAP at instruction i starts: just after the
// end of the code before it, or the furthest entry point back over the
// argument set-up.
std::optional<RoutineStart> routine_start(const SmartLabelScan& scan, std::size_t i) {
  const SmartLabelInput& input = scan.input();
  std::optional<std::uint32_t> anchor;
  bool pops = false;
  for (std::size_t k = 1; k <= kStartWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e) break;
    const std::string_view mn = e->mnemonic;
    if (e->mnemonic_class == MC::Rts || e->mnemonic_class == MC::Rte ||
        begins_with_any(mn, {"JMP", "BRA"})) {
      const std::uint32_t next = input.instruction_starts[i - k + 1];
      if (!input.code_entry_points.contains(next)) return std::nullopt;
      return RoutineStart{next, pops};
    }
    if (is_trap(*e) || begins_with_any(mn, {"BSR", "JSR"})) break;
    if (input.code_entry_points.contains(e->address)) anchor = e->address;
    if (const auto* p = e->operands[0].get<m::AddrPostInc>(); p != nullptr && p->reg == kStackReg) {
      pops = true;
    }
    if (!begins_with_any(mn, {"MOVE", "PEA", "LEA", "CLR", "EXT", "TST", "CMP", "ADD", "SUB",
                              "AND", "OR"}) &&
        e->mnemonic_class != MC::Nop) {
      break;
    }
  }
  if (!anchor) return std::nullopt;
  return RoutineStart{*anchor, pops};
}

}  // namespace

void rule_trap_wrapper(const SmartLabelScan& scan, std::size_t i, const m::DecodedInstruction& insn,
                       std::vector<LabelCandidate>& out) {
  if (!is_trap(insn)) return;
  const auto* number = insn.operands[0].get<m::Immediate>();
  if (number == nullptr) return;
  const std::uint32_t t = number->value;
  std::string_view os;
  std::optional<std::string> call;
  if (t == 1) os = "GEMDOS";
  else if (t == 13) os = "BIOS";
  else if (t == 14) os = "XBIOS";
  else if (t != 2) return;
  if (t != 2) call = os_call_name_before(scan, i, t);
  // A generic stub: only one that passes its caller's arguments on.
  const bool needs_pop = t != 2 && !call;
  if (!returns_soon(scan, i)) return;
  const auto start = routine_start(scan, i);
  if (!start || (needs_pop && !start->pops)) return;
  // The name is made only for a routine that takes it: most TRAPs are no
  // wrapper's.
  std::string name;
  if (t == 2) {
    name = fmt::format("CALL_{}", gem_interface(scan, i));
  } else if (call) {
    name = fmt::format("{}_{}", os, vq::ascii_uppercase(*call));
  } else {
    name = fmt::format("CALL_{}", os);
  }
  out.push_back({std::move(name), start->address, kPriorityTrapWrapper, false});
}

void rule_jump_table(const SmartLabelScan& scan, std::size_t i, const m::DecodedInstruction& insn,
                     std::vector<LabelCandidate>& out) {
  if (!m::jumps_by_address(insn.mnemonic_class)) return;
  const auto* index = insn.operands[0].get<m::PcIdx>();
  const SectionBounds& b = scan.bounds();
  if (index == nullptr || !in_text_section(b, index->addr)) return;
  const std::uint32_t t = index->addr;

  bool entry_relative = false;
  std::optional<std::uint32_t> fallback;
  std::optional<std::uint32_t> bound;
  for (std::size_t k = 1; k <= kBoundWindow && k <= i && !bound; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e) break;
    // A return, or a BRA (not the one of the bound check's branch pair):
    // the code before it is not the table's.
    const m::FlowKind flow = m::flow_of(e->mnemonic_class);
    if (m::returns_plainly(*e) || (k >= 3 && flow == m::FlowKind::Jump && !m::jumps_by_address(e->mnemonic_class))) {
      break;
    }
    // An offset added to the index register counts from its own entry; one
    // that replaces the index (MOVE.W table(PC,D0.W),D0 before JMP
    // table(PC,D0.W), as compilers write it) counts from the table.
    if (m::operation_of(*e) == m::Operation::Add && e->operands[0].is<m::PcIdx>()) entry_relative = true;
    if (const auto c = e->mnemonic_class == MC::Bcc ? m::condition_of(*e) : std::nullopt;
        !fallback && c && (*c == m::Condition::HI || *c == m::Condition::CC || *c == m::Condition::GT ||
                           *c == m::Condition::GE || *c == m::Condition::LS)) {
      if (const auto* target = e->operands[0].get<m::BranchTarget>();
          target != nullptr && in_text_section(b, target->addr)) {
        fallback = target->addr;
      }
    }
    // CMP, CMPA, CMPI, CMPM, CMP2; TST names one operand.
    if (m::compares_or_tests(*e) && !e->operands[1].empty()) {
      if (const auto* imm = e->operands[0].get<m::Immediate>();
          imm != nullptr && imm->value >= 1 && imm->value <= kMaxCases) {
        bound = imm->value;
      }
    }
  }
  const auto& read = scan.input().read_u16;
  if (!bound || !read) return;

  const auto word_at = [&](std::uint32_t e) -> std::optional<std::uint16_t> {
    const std::uint64_t at = std::uint64_t{t} + 2 * e;
    if (at + 2 > b.text_end) return std::nullopt;
    return read(static_cast<std::uint32_t>(at));
  };
  const auto first = read(t);
  const bool branches = first && *first >= 0x6001 && *first <= 0x60FF;
  std::vector<std::uint32_t> targets;
  for (std::uint32_t e = 0; e <= *bound; ++e) {
    const auto w = word_at(e);
    if (!w) break;
    std::uint32_t target = 0;
    if (branches) {
      // A table of BRA.S: each entry branches on its own.
      if ((*w >> 8) != 0x60 || (*w & 0xFFu) == 0) break;
      target = t + 2 * e + 2 + static_cast<std::uint32_t>(static_cast<std::int8_t>(*w & 0xFFu));
    } else {
      const std::uint16_t offset = entry_relative ? static_cast<std::uint16_t>(*w + 2 * e) : *w;
      target = t + static_cast<std::uint32_t>(static_cast<std::int16_t>(offset));
    }
    if (!in_text_section(b, target) || (target & 1u) != 0) break;
    targets.push_back(target);
  }
  if (targets.size() < 2) return;
  if (fallback) out.push_back({"case_default", *fallback, kPrioritySwitchDefault, false});
  for (std::size_t e = 0; e < targets.size(); ++e) {
    out.push_back({fmt::format("case_{}", e), targets[e], kPrioritySwitchCase, false});
  }
  out.push_back({"switch_table", t, kPrioritySwitchTable, false});
}

}  // namespace zuviz
