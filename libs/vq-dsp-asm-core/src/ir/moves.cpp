#include <fmt/format.h>

#include "vq/dsp_asm/ir.hpp"

namespace vq::dsp_asm {

namespace {

using Code = dsp56k::DspReg;

std::unexpected<DspLowerError> bad(std::string detail) {
  return std::unexpected(DspLowerError::bad_operands(std::move(detail)));
}

// The register side of an L: move.
struct LongReg {
  bool pair = false;
  Code high = Code::None;
  Code low = Code::None;  // a pair's low half
  Code acc = Code::None;  // an accumulator
};

struct LongRegName {
  std::string_view name;
  LongReg reg;
};

constexpr std::array<LongRegName, 8> kLongRegs = {{
    {"a", {false, Code::None, Code::None, Code::A}},
    {"b", {false, Code::None, Code::None, Code::B}},
    {"x", {true, Code::X1, Code::X0, Code::None}},
    {"y", {true, Code::Y1, Code::Y0, Code::None}},
    {"ab", {true, Code::A, Code::B, Code::None}},
    {"ba", {true, Code::B, Code::A, Code::None}},
    {"a10", {true, Code::A1, Code::A0, Code::None}},
    {"b10", {true, Code::B1, Code::B0, Code::None}},
}};

DspLowered<LongReg> lower_long_move_register(const DspOperand& operand) {
  const std::string lower = dsp_lower(dsp_operand_name(operand));
  for (const LongRegName& n : kLongRegs) {
    if (n.name == lower) return n.reg;
  }
  return bad("L: long move needs a register pair (A10/B10/X/Y/AB/BA) or accumulator (A/B)");
}

dsp56k::DspMove long_move(const LongReg& reg, const DspIrEa& ea, bool read) {
  const std::uint8_t w = read ? 1 : 0;
  if (reg.pair) return dsp56k::DspLongPairMove{w, reg.high, reg.low, dsp_ir_ea_to_encoder(ea)};
  return dsp56k::DspLongAccumulatorMove{w, DspReg{reg.acc, 0}, dsp_ir_ea_to_encoder(ea)};
}

bool is_data_register(Code c) {
  return c == Code::X0 || c == Code::X1 || c == Code::Y0 || c == Code::Y1 || c == Code::A || c == Code::B;
}
bool is_part_or_address(Code c) {
  return c == Code::A0 || c == Code::A1 || c == Code::A2 || c == Code::B0 || c == Code::B1 || c == Code::B2 ||
         c == Code::Rn || c == Code::Nn;
}

// Whether an immediate load fits the one-word form.
bool short_eligible(std::uint32_t v, Code d) {
  if (is_data_register(d)) return v < 256 || (v & 0xFF00FFFFu) == 0;
  if (is_part_or_address(d)) return v < 256;
  return false;
}

struct MoveEntry {
  dsp56k::DspMove move;
  bool long_immediate = false;
};

DspLowered<MoveEntry> lower_move_group(const DspOperandGroup& g, const DspPassResolver& resolver,
                                       bool operand_size_mode) {
  if (g.size() == 1) {
    const auto* m = std::get_if<DspOperandMemory>(&g[0]);
    if (m == nullptr || m->space != DspAsmSpace::None) return bad("malformed parallel move");
    const auto ea = lower_effective_address(m->target, m->force, resolver);
    if (!ea) return std::unexpected(ea.error());
    return MoveEntry{dsp56k::DspAddressUpdate{dsp_ir_ea_to_encoder(*ea)}};
  }
  if (g.size() != 2) return bad("malformed parallel move");
  const auto* m0 = std::get_if<DspOperandMemory>(&g[0]);
  const auto* m1 = std::get_if<DspOperandMemory>(&g[1]);
  if (m0 != nullptr && m0->space == DspAsmSpace::L) {
    const auto ea = lower_effective_address(m0->target, m0->force, resolver);
    if (!ea) return std::unexpected(ea.error());
    const auto reg = lower_long_move_register(g[1]);
    if (!reg) return std::unexpected(reg.error());
    return MoveEntry{long_move(*reg, *ea, true)};
  }
  if (m1 != nullptr && m1->space == DspAsmSpace::L) {
    const auto ea = lower_effective_address(m1->target, m1->force, resolver);
    if (!ea) return std::unexpected(ea.error());
    const auto reg = lower_long_move_register(g[0]);
    if (!reg) return std::unexpected(reg.error());
    return MoveEntry{long_move(*reg, *ea, false)};
  }
  const bool second_is_register = std::holds_alternative<DspOperandRegister>(g[1]);
  if (std::holds_alternative<DspOperandRegister>(g[0])) {
    if (second_is_register) {
      const auto source = lower_move_register(g[0]);
      if (!source) return std::unexpected(source.error());
      const auto destination = lower_move_register(g[1]);
      if (!destination) return std::unexpected(destination.error());
      return MoveEntry{dsp56k::DspRegisterMove{*source, *destination}};
    }
    if (m1 != nullptr && m1->space != DspAsmSpace::None) {
      const auto space = check_parallel_space(m1->space);
      if (!space) return std::unexpected(space.error());
      const auto ea = lower_effective_address(m1->target, m1->force, resolver);
      if (!ea) return std::unexpected(ea.error());
      const auto reg = lower_move_register(g[0]);
      if (!reg) return std::unexpected(reg.error());
      return MoveEntry{dsp56k::DspMemoryMove{dsp_ir_ea_to_encoder(*ea), *reg, *space, dsp56k::kToMemory}};
    }
    return bad("unsupported parallel move form");
  }
  if (const auto* imm = std::get_if<DspOperandImmediate>(&g[0])) {
    if (!second_is_register) return bad("unsupported parallel move form");
    const auto value = lower_immediate24(imm->value, "immediate", resolver);
    if (!value) return std::unexpected(value.error());
    const auto destination = lower_move_register(g[1]);
    if (!destination) return std::unexpected(destination.error());
    const Code d = destination->code;
    const bool take_short =
        (imm->force == DspForce::Short && short_eligible(*value, d)) ||
        (imm->force != DspForce::Long && operand_size_mode && expr_is_constant(imm->value) && *value < 256 &&
         (d == Code::Rn || d == Code::Nn));
    return MoveEntry{dsp56k::DspImmediateMove{*destination, *value}, !take_short};
  }
  if (m0 != nullptr) {
    if (!second_is_register || m0->space == DspAsmSpace::None) return bad("unsupported parallel move form");
    const auto space = check_parallel_space(m0->space);
    if (!space) return std::unexpected(space.error());
    const auto ea = lower_effective_address(m0->target, m0->force, resolver);
    if (!ea) return std::unexpected(ea.error());
    const auto reg = lower_move_register(g[1]);
    if (!reg) return std::unexpected(reg.error());
    return MoveEntry{dsp56k::DspMemoryMove{dsp_ir_ea_to_encoder(*ea), *reg, *space, dsp56k::kToRegister}};
  }
  return bad("unsupported parallel move form");
}

}  // namespace

DspLowered<DspIrSpace> check_parallel_space(DspAsmSpace space) {
  switch (space) {
    case DspAsmSpace::X: return dsp56k::kSpaceX;
    case DspAsmSpace::Y: return dsp56k::kSpaceY;
    case DspAsmSpace::L: return std::unexpected(DspLowerError::unsupported("L: long parallel move"));
    default: return bad("P: is not a parallel-move data space");
  }
}

DspLowered<DspReg> lower_move_register(const DspOperand& operand) {
  const auto reg = lower_register_operand(operand);
  if (!reg) return reg;
  if (static_cast<std::uint8_t>(reg->code) >= static_cast<std::uint8_t>(Code::Mn)) {
    return bad(fmt::format("{} is not a valid parallel-move register (use MOVEC)", dsp_reg_debug_text(*reg)));
  }
  return reg;
}

DspLowered<DspParallelMoves> lower_parallel_moves(std::span<const DspOperandGroup> groups,
                                                  const DspPassResolver& resolver, bool operand_size_mode) {
  DspParallelMoves out;
  bool long_immediate = false;
  for (const DspOperandGroup& g : groups) {
    const auto entry = lower_move_group(g, resolver, operand_size_mode);
    if (!entry) return std::unexpected(entry.error());
    // A third move has no place in the instruction word; checked and then
    // dropped, it would leave the program doing less than it says.
    if (out.count == 2) return bad("more than two parallel moves");
    out.moves[out.count++] = entry->move;
    long_immediate = long_immediate || entry->long_immediate;
  }
  out.immediate_size = long_immediate ? 2 : 1;
  return out;
}

}  // namespace vq::dsp_asm
