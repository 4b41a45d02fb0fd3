#include "gfa/gfa_annotation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "vq/m68k/decode.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

std::vector<AddressComment> annotate_gfa_string_descriptors(std::span<const std::uint32_t> flow_insn_list,
                                                            const GfaDecodeContext& decode) {
  namespace m = vq::m68k;
  constexpr std::size_t kWindow = 5;
  constexpr std::size_t kExamined = 64;  // the table is cleared near the start
  std::vector<AddressComment> notes;
  if (flow_insn_list.size() < kWindow) return notes;
  const std::size_t windows = std::min(flow_insn_list.size(), kExamined) - (kWindow - 1);
  // The loop holds no LINE-A word, so the decoder's own reading serves.
  const auto decode_at = [&](std::uint32_t a) -> std::optional<m::DecodedInstruction> {
    if (a < decode.base || a - decode.base >= decode.image.size()) return std::nullopt;
    const auto rest = decode.image.subspan(a - decode.base);
    auto insn = m::decode_instruction(rest, rest.size(), a, decode.cpu, decode.fpu, m::LaterForms::As68030);
    if (insn.status != m::kStatusComplete || insn.is_data()) return std::nullopt;
    return insn;
  };
  const auto is_data_reg0 = [](const m::Operand& op) {
    const auto* d = op.get<m::DataReg>();
    return d != nullptr && d->reg == 0;
  };
  const auto is_post_inc_a0 = [](const m::Operand& op) {
    const auto* p = op.get<m::AddrPostInc>();
    return p != nullptr && p->reg == 0;
  };
  for (std::size_t w = 0; w < windows; ++w) {
    std::array<m::DecodedInstruction, kWindow> in{};
    bool complete = true;
    for (std::size_t k = 0; k < kWindow && complete; ++k) {
      const auto insn = decode_at(flow_insn_list[w + k]);
      if (insn) in[k] = *insn;
      complete = insn.has_value();
    }
    if (!complete) continue;
    // LEA -d(A5),A0
    const auto* table = in[0].operands[0].get<m::AddrDisp>();
    const auto* a0 = in[0].operands[1].get<m::AddrReg>();
    if (m::class_facts(in[0]).effect != m::EffectKey::Lea || table == nullptr || table->an != 5 || table->disp >= 0 ||
        a0 == nullptr || a0->reg != 0) {
      continue;
    }
    // The count less one into D0: MOVEQ, CLR or a MOVE of an immediate.
    const m::Operand& count_dest = in[1].operands[1].empty() ? in[1].operands[0] : in[1].operands[1];
    if (!is_data_reg0(count_dest)) continue;
    std::optional<std::uint16_t> count;
    const auto* imm = in[1].operands[0].get<m::Immediate>();
    const m::ClassFacts& load = m::class_facts(in[1]);
    if (load.effect == m::EffectKey::Moveq) {
      if (imm != nullptr) count = static_cast<std::uint16_t>(static_cast<std::int8_t>(imm->value & 0xFFu));
    } else if (m::clears_operand(load)) {
      count = 0;
    } else if (load.effect == m::EffectKey::Move && imm != nullptr) {
      count = static_cast<std::uint16_t>(imm->value & 0xFFFFu);
    }
    if (!count) continue;
    // MOVE A4,(A0)+ / CLR (A0)+ / DBF D0 back to the MOVE.
    const auto* a4 = in[2].operands[0].get<m::AddrReg>();
    if (m::class_facts(in[2]).effect != m::EffectKey::Move || a4 == nullptr || a4->reg != 4 ||
        !is_post_inc_a0(in[2].operands[1])) {
      continue;
    }
    if (!m::clears_operand(m::class_facts(in[3])) ||
        !(is_post_inc_a0(in[3].operands[0]) || is_post_inc_a0(in[3].operands[1]))) {
      continue;
    }
    const auto* back = in[4].operands[1].get<m::BranchTarget>();
    // DBF: the decrement-and-branch whose condition (the opcode's low four
    // bits) never holds.
    if (m::class_facts(in[4]).effect != m::EffectKey::DecrementBranch || (in[4].bytes[0] & 0x0Fu) != 1 ||
        back == nullptr ||
        back->addr != in[2].address) {
      continue;
    }
    notes.emplace_back(in[0].address,
                       fmt::format("GFA string descriptor table ({} slots)", std::uint32_t{*count} + 1));
    notes.emplace_back(in[2].address, "init string descriptor (empty @ A4, len 0)");
  }
  return notes;
}

}  // namespace zuviz
