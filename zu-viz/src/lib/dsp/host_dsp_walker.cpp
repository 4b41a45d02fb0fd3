#include "dsp/host_dsp_walker.hpp"

#include <algorithm>
#include <iterator>

#include "input/decode_front.hpp"

namespace zuviz {

namespace {

constexpr std::uint64_t kHelperStepLimit = 65'536;
constexpr std::size_t kMaxHelperDepth = 4;
constexpr std::size_t kResetWindow = 96;
constexpr std::uint32_t kCardResetLatch = 0x00C00000;

bool empty_routine_body(std::uint32_t address, const LoadableImage& image, vq::m68k::CpuModel cpu,
                        vq::m68k::FpuKind fpu, std::vector<std::uint32_t>& call_stack, int& budget,
                        std::uint64_t& counter) {
  std::uint32_t a = address;
  while (budget > 0 && counter < kHelperStepLimit) {
    if (a < image.load_base) return false;
    const std::uint64_t offset = std::uint64_t{a} - image.load_base;
    const std::uint64_t available = std::min<std::uint64_t>(image.length, image.bytes.size());
    if (offset >= available) return false;
    const std::span<const std::uint8_t> rest =
        std::span(image.bytes).subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(available - offset));
    const vq::m68k::DecodedInstruction insn = decode_insn_at(rest, a, cpu, fpu);
    --budget;
    ++counter;
    if (insn.status != vq::m68k::kStatusComplete || insn.length == 0 || insn.length > rest.size()) return false;
    const std::string_view m = insn.mnemonic;
    if (m.size() != 3) return false;
    if (m == "RTS") return true;
    if (m == "BSR" || m == "JSR") {
      const auto target = host_dsp::branch_target_of(insn);
      if (!target || !is_empty_routine(*target, image, cpu, fpu, call_stack, budget, counter)) return false;
    } else if (m != "NOP") {
      return false;
    }
    const std::uint64_t next = std::uint64_t{a} + insn.length;
    if (next > 0xFFFFFFFFu) return false;
    a = static_cast<std::uint32_t>(next);
  }
  return false;
}

}  // namespace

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
  if ((address & 1u) != 0 || call_stack.size() >= kMaxHelperDepth || std::ranges::find(call_stack, address) != call_stack.end()) {
    return false;
  }
  call_stack.push_back(address);
  const bool empty = empty_routine_body(address, image, cpu, fpu, call_stack, budget, counter);
  call_stack.pop_back();
  return empty;
}

bool routine_pulses_card_reset(std::uint32_t address, const HostInstructionMap& instructions,
                               const LoadableImage& image, UploadStats& stats) {
  HostState state = fresh_entry_state();
  bool armed = false;
  std::size_t visited = 0;
  for (auto it = instructions.lower_bound(address); it != instructions.end() && visited < kResetWindow;
       ++it, ++visited) {
    const vq::m68k::DecodedInstruction& insn = it->second;
    ++stats.reset_instruction_visits;
    const std::string_view m = insn.mnemonic;
    if (m == "JSR" || m == "BSR" || m == "RTS" || m == "RTE" || m == "RTR" || m == "JMP") return false;
    const AbsoluteStore store = step_host_instruction(state, insn, image);
    const bool byte_sized =
        insn.size.kind == vq::m68k::SizeKind::Integer && insn.size.code == vq::m68k::InstructionSize::kByte;
    if (!store || !byte_sized || store->address != kCardResetLatch) continue;
    // A byte store writes the low byte of the value.
    if (store->value.is(HostValue::Kind::Const)) {
      const std::uint32_t byte = store->value.value & 0xFFu;
      if (byte == 0x00) {
        armed = true;
        continue;
      }
      if (byte == 0xFF) {
        if (armed) return true;
        armed = false;
        continue;
      }
    }
    armed = false;
  }
  return false;
}

std::vector<const vq::m68k::DecodedInstruction*> collect_instruction_window(HostInstructionMap::const_iterator first,
                                                                            HostInstructionMap::const_iterator last,
                                                                            std::size_t count) {
  std::vector<const vq::m68k::DecodedInstruction*> window;
  for (auto it = first; it != last; ++it) window.push_back(&it->second);
  if (window.size() > count) window.erase(window.begin(), window.end() - static_cast<std::ptrdiff_t>(count));
  return window;
}

}  // namespace zuviz
