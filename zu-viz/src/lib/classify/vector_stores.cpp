#include "classify/vector_stores.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "input/decode_front.hpp"
#include "classify/reg_effects.hpp"
#include "core/hw_registers.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;

namespace {

constexpr std::size_t kBackLimit = 12;    // earlier instructions a load may lie back
constexpr std::size_t kForwardLimit = 8;  // instructions between a push and its TRAP
constexpr std::uint8_t kStackReg = 7;

// MOVE and its relatives that copy a value (MOVEA, MOVE16, MOVEC, MOVES,
// MOVE to or from SR/CCR/USP); not MOVEM, MOVEP or MOVEQ.
bool is_move_family(std::string_view text) {
  return mnemonic_begins(text, "MOVE") && !mnemonic_begins(text, "MOVEM") && !mnemonic_begins(text, "MOVEP") &&
         !mnemonic_begins(text, "MOVEQ");
}

// Instructions past which a register or stack value cannot be followed: the
// flow changes, words that did not decode, and every TRAPcc.
bool is_flow_change(const m::DecodedInstruction& insn) {
  return insn.status != m::kStatusComplete || changes_flow(insn) || m::raises_trap(insn.mnemonic_class);
}

// The value of an abs.W, abs.L, d16(PC) or immediate operand.
std::optional<std::uint32_t> address_source(const m::Operand& op) {
  if (const auto* p = op.get<m::AbsShort>()) return p->addr;
  if (const auto* p = op.get<m::AbsLong>()) return p->addr;
  if (const auto* p = op.get<m::PcDisp>()) return p->addr;
  if (const auto* p = op.get<m::Immediate>()) return p->value;
  return std::nullopt;
}

std::optional<std::uint32_t> immediate_or_absolute(const m::Operand& op) {
  if (op.is<m::PcDisp>()) return std::nullopt;
  return address_source(op);
}

std::optional<std::uint32_t> absolute_address(const m::Operand& op) {
  if (const auto* p = op.get<m::AbsShort>()) return p->addr;
  if (const auto* p = op.get<m::AbsLong>()) return p->addr;
  return std::nullopt;
}

bool is_pre_dec_stack(const m::Operand& op) {
  const auto* p = op.get<m::AddrPreDec>();
  return p != nullptr && p->reg == kStackReg;
}

bool is_push(const m::DecodedInstruction& insn) {
  return (is_move_family(insn.mnemonic) && is_pre_dec_stack(insn.operands[1])) ||
         insn.mnemonic_class == m::MnemonicClass::Pea;
}

bool holds(const RegisterNumbers& regs, std::uint8_t n) {
  return std::find(regs.begin(), regs.end(), n) != regs.end();
}

struct Section {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::span<const std::uint8_t> bytes;
  m::CpuModel cpu = m::CpuModel::M68000;
  m::FpuKind fpu = m::FpuKind::None;

  bool is_routine(std::uint32_t a) const { return a >= start && a < end; }

  VectorStore installed_if_routine(std::optional<std::uint32_t> v) const {
    if (v && is_routine(*v)) return {true, *v};
    return {};
  }

  // The instruction at a text offset; none where fewer than 2 bytes remain.
  std::optional<m::DecodedInstruction> decode(std::uint64_t offset) const {
    if (offset >= bytes.size() || bytes.size() - offset < 2) return std::nullopt;
    return decode_insn_at(bytes.subspan(static_cast<std::size_t>(offset)),
                          static_cast<std::uint32_t>(start + offset), cpu, fpu);
  }
};

// Calls `decide` on the instructions before the current one (the last of
// `recent`), nearest first, at most `kBackLimit` of them, until it answers.
template <typename Decide>
VectorStore walk_back(const Section& s, std::span<const std::uint64_t> recent, Decide decide) {
  if (recent.empty()) return {};
  const std::size_t earlier = recent.size() - 1;
  for (std::size_t i = 0; i < std::min(earlier, kBackLimit); ++i) {
    const auto insn = s.decode(recent[earlier - 1 - i]);
    if (!insn) return {};
    if (const auto verdict = decide(*insn)) return *verdict;
  }
  return {};
}

// The value that a register source held: the nearest earlier instruction
// that writes the register decides.
VectorStore data_register_source(const Section& s, std::span<const std::uint64_t> recent,
                                 std::uint8_t n) {
  return walk_back(s, recent, [&](const m::DecodedInstruction& e) -> std::optional<VectorStore> {
    if (is_flow_change(e)) return VectorStore{};
    const auto* dst = e.operands[1].get<m::DataReg>();
    if (dst != nullptr && dst->reg == n) {
      if (!is_move_family(e.mnemonic)) return VectorStore{};
      return s.installed_if_routine(immediate_or_absolute(e.operands[0]));
    }
    if (holds(written_data_regs(e), n)) return VectorStore{};
    return std::nullopt;
  });
}

VectorStore address_register_source(const Section& s, std::span<const std::uint64_t> recent,
                                    std::uint8_t n) {
  return walk_back(s, recent, [&](const m::DecodedInstruction& e) -> std::optional<VectorStore> {
    if (is_flow_change(e)) return VectorStore{};
    const auto* dst = e.operands[1].get<m::AddrReg>();
    if (dst != nullptr && dst->reg == n) {
      if (!is_move_family(e.mnemonic) && e.mnemonic_class != m::MnemonicClass::Lea) {
        return VectorStore{};
      }
      return s.installed_if_routine(address_source(e.operands[0]));
    }
    if (holds(written_address_regs(e), n)) return VectorStore{};
    return std::nullopt;
  });
}

// The value popped by (A7)+: the nearest earlier push, unless the stack
// moved otherwise in between.
VectorStore popped_source(const Section& s, std::span<const std::uint64_t> recent) {
  return walk_back(s, recent, [&](const m::DecodedInstruction& e) -> std::optional<VectorStore> {
    if (is_flow_change(e) || changes_stack_pointer(e)) return VectorStore{};
    if (is_push(e)) return s.installed_if_routine(address_source(e.operands[0]));
    return std::nullopt;
  });
}

// A handler pushed for XBIOS Mfpint (13), Xbtimer (31) or Supexec (38), or
// BIOS Setexc (5): the function number is the last word pushed before the
// TRAP.
bool sets_vector(std::uint32_t trap, const m::Operand& function) {
  const auto* n = function.get<m::Immediate>();
  if (n == nullptr) return false;
  if (trap == 14) return n->value == 13 || n->value == 31 || n->value == 38;
  return trap == 13 && n->value == 5;
}

VectorStore pushed_for_system_call(const Section& s, const m::DecodedInstruction& push,
                                   std::uint32_t handler, std::uint32_t push_length) {
  if (push.address < s.start) return {};
  std::uint64_t pos = std::uint64_t{push.address - s.start} + push_length;
  std::vector<m::DecodedInstruction> noted;
  for (std::size_t i = 0; i < kForwardLimit; ++i) {
    const auto next = s.decode(pos);
    if (!next) return {};
    const auto* number = next->operands[0].get<m::Immediate>();
    if (next->mnemonic_class == m::MnemonicClass::Trap && next->status == m::kStatusComplete &&
        number != nullptr && (number->value == 13 || number->value == 14)) {
      for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
        if (is_flow_change(*it)) return {};
        if (is_move_family(it->mnemonic) && is_pre_dec_stack(it->operands[1])) {
          if (sets_vector(number->value, it->operands[0])) return {true, handler};
          return {};
        }
      }
      return {};
    }
    const bool trap = next->mnemonic_class == m::MnemonicClass::Trap &&
                      next->status == m::kStatusComplete;
    if ((is_flow_change(*next) && !trap) || changes_stack_pointer(*next)) return {};
    noted.push_back(*next);
    pos += std::max<std::uint32_t>(next->length, 2);
  }
  return {};
}

}  // namespace

VectorStore find_vector_store(const m::DecodedInstruction& insn, std::uint32_t text_start,
                              std::uint32_t text_end, std::span<const std::uint8_t> text,
                              std::uint32_t text_size, std::span<const std::uint64_t> recent,
                              std::uint32_t insn_length, m::CpuModel cpu, m::FpuKind fpu) {
  const Section s{text_start, text_end, text.first(std::min<std::size_t>(text.size(), text_size)),
                  cpu, fpu};
  const bool move = is_move_family(insn.mnemonic);
  const m::Operand& src = insn.operands[0];

  if (const auto target = absolute_address(insn.operands[1]);
      move && target && is_vector_address(*target)) {
    if (const auto v = immediate_or_absolute(src)) return s.installed_if_routine(v);
    if (const auto* d = src.get<m::DataReg>()) return data_register_source(s, recent, d->reg);
    if (const auto* a = src.get<m::AddrReg>()) return address_register_source(s, recent, a->reg);
    if (const auto* p = src.get<m::AddrPostInc>(); p != nullptr && p->reg == kStackReg) {
      return popped_source(s, recent);
    }
    return {};
  }

  if (is_push(insn)) {
    const auto v = address_source(src);
    if (v && s.is_routine(*v)) return pushed_for_system_call(s, insn, *v, insn_length);
  }
  return {};
}

}  // namespace zuviz
