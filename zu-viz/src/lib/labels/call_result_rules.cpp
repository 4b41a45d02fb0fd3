#include "labels/call_result_rules.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "classify/reg_effects.hpp"
#include "vq/base/ascii.hpp"
#include "vq/hw/registers.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

constexpr std::uint8_t kD0 = 0;
constexpr std::size_t kResultWindow = 5;      // TRAP to the store of its result
constexpr std::size_t kLineaInitWindow = 6;   // $A000 to the stores of its pointers
constexpr std::size_t kPixelWindow = 5;       // $A002 to the store of the colour
constexpr std::size_t kSetscreenWindow = 6;   // pushed screens before the TRAP
constexpr std::size_t kSoundWindow = 8;       // load to the store into a sound register
constexpr std::uint32_t kXbios = 14;

// The address inside the program that a MOVE stores to as abs.W or abs.L.
std::optional<std::uint32_t> program_store(const SmartLabelScan& scan,
                                           const m::DecodedInstruction& insn) {
  if (!begins_with_move(insn)) return std::nullopt;
  const auto d = absolute_address(insn.operands[1]);
  if (!d || !inside_program(scan.bounds(), *d)) return std::nullopt;
  return d;
}

bool is_data_reg(const m::Operand& op, std::uint8_t n) {
  const auto* p = op.get<m::DataReg>();
  return p != nullptr && p->reg == n;
}

bool is_addr_reg(const m::Operand& op, std::uint8_t n) {
  const auto* p = op.get<m::AddrReg>();
  return p != nullptr && p->reg == n;
}

// The instruction k places after i, when it decodes and is no flow barrier:
// what a look forward for a store of a register passes.
std::optional<m::DecodedInstruction> next_in_window(const SmartLabelScan& scan, std::size_t i,
                                                    std::size_t k) {
  const auto e = scan.instruction(i + k);
  if (!e || is_flow_barrier(*e)) return std::nullopt;
  return e;
}

// The first store of D0 into a program variable within `window`
// instructions after i, before anything overwrites D0.
std::optional<std::uint32_t> stored_d0(const SmartLabelScan& scan, std::size_t i,
                                       std::size_t window) {
  for (std::size_t k = 1; k <= window; ++k) {
    const auto e = next_in_window(scan, i, k);
    if (!e) return std::nullopt;
    if (is_data_reg(e->operands[0], kD0)) {
      if (const auto d = program_store(scan, *e)) return d;
    }
    if (holds_register(written_data_mask(*e), kD0)) return std::nullopt;
  }
  return std::nullopt;
}

std::string result_name(const SmartLabelScan& scan, std::size_t i,
                        const std::optional<std::string>& call) {
  if (!call) return "SAVED_D0";
  const std::string_view c = *call;
  if (c == "Super") return "OLD_SSP";
  if (c == "Fopen" || c == "Fcreate") return "SAVED_HANDLE";
  if (c == "Getrez") return "SAVED_REZ";
  if (c == "Setexc") {
    if (const auto vector = setexc_vector_name_before(scan, i)) return old_prefixed_name(*vector);
    return "SAVED_VECTOR";
  }
  if (c == "Malloc" || c == "Mxalloc") return "ALLOC_MEM";
  if (c == "Logbase") return "SAVED_LOGBASE";
  if (c == "Physbase") return "SAVED_PHYSBASE";
  return "SAVED_" + vq::ascii_uppercase(c);
}

}  // namespace

void rule_call_result(const SmartLabelScan& scan, std::size_t i, const m::DecodedInstruction& insn,
                      std::vector<LabelCandidate>& out) {
  if (!is_trap(insn)) return;
  const auto* number = insn.operands[0].get<m::Immediate>();
  if (number == nullptr) return;
  const auto d = stored_d0(scan, i, kResultWindow);
  if (!d) return;
  out.push_back({result_name(scan, i, os_call_name_before(scan, i, number->value)), *d,
                 kPrioritySavedResult, false});
}

void rule_linea_saves(const SmartLabelScan& scan, std::size_t i, const m::DecodedInstruction& insn,
                      std::vector<LabelCandidate>& out) {
  // The decoding front's record of a Line-A word.
  if (insn.mnemonic_class != m::MnemonicClass::ALine) return;
  const auto* call = insn.operands[0].get<m::Immediate>();
  if (call == nullptr) return;
  switch (call->value & 15u) {
    case 0: {
      // Line-A initialisation hands back the variables in A0, the font
      // table in A1 and the 8x16 font in A2; all three may be kept.
      static constexpr const char* kNames[] = {"SAVED_LINEA_VARS", "SAVED_FONT_TABLE",
                                               "SAVED_FONT_8X16"};
      for (std::size_t k = 1; k <= kLineaInitWindow; ++k) {
        const auto e = next_in_window(scan, i, k);
        if (!e) return;
        for (std::uint8_t n = 0; n < 3; ++n) {
          if (!is_addr_reg(e->operands[0], n)) continue;
          if (const auto d = program_store(scan, *e)) {
            out.push_back({kNames[n], *d, kPrioritySavedResult, false});
          }
        }
      }
      return;
    }
    case 2:
      if (const auto d = stored_d0(scan, i, kPixelWindow)) {
        out.push_back({"SAVED_PIXEL_COLOR", *d, kPrioritySavedResult, false});
      }
      return;
    default:
      return;
  }
}

void rule_setscreen_buffers(const SmartLabelScan& scan, std::size_t i,
                            const m::DecodedInstruction& insn, std::vector<LabelCandidate>& out) {
  if (!is_trap(insn)) return;
  const auto* number = insn.operands[0].get<m::Immediate>();
  if (number == nullptr || number->value != kXbios) return;
  if (os_call_name_before(scan, i, kXbios) != "Setscreen") return;
  const SectionBounds& b = scan.bounds();
  std::uint32_t collected = 0;
  for (std::size_t k = 1; k <= kSetscreenWindow && k <= i && collected < 2; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e || is_flow_barrier(*e) || is_stack_barrier(*e)) return;
    std::optional<std::uint32_t> screen;
    const m::Operand& src = e->operands[0];
    // The screens are the long arguments; the resolution and the Falcon
    // mode are words whose values say nothing of a buffer.
    if (begins_with_move(*e) && is_pre_decrement_stack(e->operands[1]) &&
        e->size == m::InstructionSize::longword()) {
      if (const auto* imm = src.get<m::Immediate>()) screen = imm->value;
      if (const auto* abs = src.get<m::AbsLong>()) screen = abs->addr;
    } else if (e->mnemonic_class == m::MnemonicClass::Pea) {
      screen = absolute_address(src);
    }
    if (!screen || !inside_program(b, *screen)) continue;
    // Nearest to the TRAP first: the logical screen, then the physical.
    out.push_back({"SCREEN_BUFFER" + std::to_string(collected), *screen, kPriorityScreenBuffer,
                   false});
    ++collected;
  }
}

void rule_dma_sound(const SmartLabelScan& scan, std::size_t i, const m::DecodedInstruction& insn,
                    std::vector<LabelCandidate>& out) {
  if (!begins_with_move(insn)) return;
  const auto* reg = insn.operands[1].get<m::DataReg>();
  if (reg == nullptr) return;
  std::optional<std::uint32_t> v;
  if (const auto* imm = insn.operands[0].get<m::Immediate>()) v = imm->value;
  if (const auto* abs = insn.operands[0].get<m::AbsLong>()) v = abs->addr;
  if (!v || !inside_program(scan.bounds(), *v)) return;
  for (std::size_t k = 1; k <= kSoundWindow; ++k) {
    const auto e = next_in_window(scan, i, k);
    if (!e) return;
    if (begins_with_move(*e) && is_data_reg(e->operands[0], reg->reg)) {
      if (const auto d = absolute_address(e->operands[1])) {
        const vq::hw::HwRegister* hw = vq::hw::find_hw_register_folded(*d, vq::hw::MachineFilter::Any);
        if (hw != nullptr && hw->name.starts_with("snd_start")) {
          out.push_back({"SND_START", *v, kPrioritySoundSample, false});
          return;
        }
        if (hw != nullptr && hw->name.starts_with("snd_end")) {
          out.push_back({"SND_END", *v, kPrioritySoundSample, false});
          return;
        }
      }
    }
    if (holds_register(written_data_mask(*e), reg->reg)) return;
  }
}

}  // namespace zuviz
