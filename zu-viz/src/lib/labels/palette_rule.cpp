#include "labels/palette_rule.hpp"

#include <optional>
#include <string_view>

#include "classify/reg_effects.hpp"
#include "vq/m68k/forms.hpp"

namespace zuviz {

namespace m = vq::m68k;
using MC = m::MnemonicClass;

namespace {

constexpr std::size_t kMovemWindow = 12;      // MOVEM to the MOVEM that finishes the copy
constexpr std::size_t kPointerWindow = 12;    // palette pointers loaded before a table load
constexpr std::size_t kFlowWindow = 24;       // table load to the copy through registers
constexpr std::size_t kSetpaletteWindow = 6;  // pushed table to its TRAP
constexpr std::size_t kPushWindow = 4;        // pushed table register to its TRAP
constexpr std::uint32_t kXbios = 14;

// abs.W or abs.L at a colour register.
bool is_palette_operand(const m::Operand& op) {
  const auto a = absolute_address(op);
  return a && is_palette_address(*a);
}

std::optional<std::uint16_t> register_list(const m::Operand& op) {
  if (const auto* p = op.get<m::RegList>()) return p->mask;
  return std::nullopt;
}

// Whether the instruction overwrites a data register of the list `mask`.
bool writes_data_of(const m::DecodedInstruction& insn, std::uint16_t mask) {
  return (written_data_mask(insn) & mask) != 0;
}

// A table address that the operand gives as abs.W, abs.L or d16(PC).
std::optional<std::uint32_t> table_at(const SmartLabelScan& scan, const m::Operand& op) {
  const auto a = memory_address(op);
  if (!a || !inside_program(scan.bounds(), *a)) return std::nullopt;
  return a;
}

bool is_setpalette_trap(const SmartLabelScan& scan, std::size_t j, const m::DecodedInstruction& e) {
  const auto* number = e.operands[0].get<m::Immediate>();
  return number != nullptr && number->value == kXbios &&
         os_call_name_before(scan, j, kXbios) == "Setpalette";
}

// The first TRAP within `window` instructions after `from` is a Setpalette;
// other flow ends the look.
bool setpalette_follows(const SmartLabelScan& scan, std::size_t from, std::size_t window) {
  for (std::size_t k = 1; k <= window; ++k) {
    const auto e = scan.instruction(from + k);
    if (!e) return false;
    if (is_trap(*e)) return is_setpalette_trap(scan, from + k, *e);
    if (is_flow_barrier(*e)) return false;
  }
  return false;
}

// The register of an (An) or (An)+ operand.
std::optional<std::uint8_t> pointer_register(const m::Operand& op) {
  if (const auto* p = op.get<m::AddrInd>()) return p->reg;
  if (const auto* p = op.get<m::AddrPostInc>()) return p->reg;
  return std::nullopt;
}

// Shapes 3 and 4: from a MOVEM into the registers of `mask`, the MOVEM out
// of them that finishes the copy.
std::optional<std::uint32_t> finish_movem_copy(const SmartLabelScan& scan, std::size_t i,
                                               std::uint16_t mask,
                                               std::optional<std::uint32_t> table) {
  for (std::size_t k = 1; k <= kMovemWindow; ++k) {
    const auto e = scan.instruction(i + k);
    if (!e || is_flow_barrier(*e)) return std::nullopt;
    if (is_move_multiple(*e) && register_list(e->operands[0]) == mask) {
      const m::Operand& dst = e->operands[1];
      if (table) {
        // Table through registers to the palette.
        if (is_palette_operand(dst)) return table;
      } else if (const auto d = table_at(scan, dst)) {
        return d;
      } else if (const auto n = pointer_register(dst)) {
        if (const auto a = address_loaded_into(scan, i + k, *n)) return a;
      }
    }
    if (writes_data_of(*e, mask)) return std::nullopt;
  }
  return std::nullopt;
}

// Shape 5: a MOVEM out of the registers of `mask` into a table, after a
// MOVEM from the palette into them.
bool saved_from_palette(const SmartLabelScan& scan, std::size_t i, std::uint16_t mask) {
  for (std::size_t k = 1; k <= kMovemWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e) continue;
    if (is_flow_barrier(*e)) return false;
    if (is_move_multiple(*e) && is_palette_operand(e->operands[0]) &&
        register_list(e->operands[1]) == mask) {
      return true;
    }
    if (writes_data_of(*e, mask)) return false;
  }
  return false;
}

// Address registers bit by bit.
struct RegisterBits {
  std::uint8_t bits = 0;
  bool has(std::uint8_t n) const { return (bits >> n) & 1u; }
  void add(std::uint8_t n) { bits = static_cast<std::uint8_t>(bits | (1u << n)); }
  void remove(std::uint8_t n) { bits = static_cast<std::uint8_t>(bits & ~(1u << n)); }
};

// Shape 7: the table loaded into address register `r` at instruction i
// goes to or from the palette through registers within 24 instructions.
bool copied_through_register(const SmartLabelScan& scan, std::size_t i, std::uint8_t r) {
  // The palette pointers set up before the table load. The walk goes
  // backwards, so a load further back overrides a nearer one.
  RegisterBits pointers;
  for (std::size_t k = 1; k <= kPointerWindow && k <= i; ++k) {
    const auto e = scan.instruction(i - k);
    if (!e) continue;
    if (is_flow_barrier(*e)) break;
    const PaletteLoad load = palette_pointer_load(*e);
    if (load.verdict == PaletteVerdict::Palette) pointers.add(load.reg);
    if (load.verdict == PaletteVerdict::Other) pointers.remove(load.reg);
  }

  const auto is_buffer = [r](const m::Operand& op) { return pointer_register(op) == r; };
  const auto is_palette = [&pointers](const m::Operand& op) {
    if (is_palette_operand(op)) return true;
    const auto n = pointer_register(op);
    return n && pointers.has(*n);
  };
  const auto data_reg = [](const m::Operand& op) -> std::optional<std::uint8_t> {
    if (const auto* d = op.get<m::DataReg>()) return d->reg;
    return std::nullopt;
  };

  std::uint16_t buffer_list = 0, palette_list = 0;
  std::uint8_t buffer_reg = 0, palette_reg = 0;
  bool has_buffer_list = false, has_palette_list = false;
  bool has_buffer_reg = false, has_palette_reg = false;
  for (std::size_t k = 1; k <= kFlowWindow; ++k) {
    const std::size_t at = i + k;
    const auto e = scan.instruction(at);
    if (!e || is_flow_barrier(*e)) return false;
    const m::Operand& src = e->operands[0];
    const m::Operand& dst = e->operands[1];

    const std::uint8_t written_data = written_data_mask(*e);
    for (std::uint8_t n = 0; n < 8; ++n) {
      if (((written_data >> n) & 1u) == 0) continue;
      if ((buffer_list >> n) & 1u) has_buffer_list = false;
      if ((palette_list >> n) & 1u) has_palette_list = false;
      if (n == buffer_reg) has_buffer_reg = false;
      if (n == palette_reg) has_palette_reg = false;
    }

    if (is_move_multiple(*e)) {
      const auto src_list = register_list(src);
      const auto dst_list = register_list(dst);
      if (is_buffer(src) && dst_list) {
        buffer_list = *dst_list;
        has_buffer_list = true;
        continue;
      }
      if (src_list && has_buffer_list && *src_list == buffer_list && is_palette(dst)) return true;
      if (is_palette(src) && dst_list) {
        palette_list = *dst_list;
        has_palette_list = true;
        continue;
      }
      if (src_list && has_palette_list && *src_list == palette_list && is_buffer(dst)) return true;
    }

    if (begins_with_move(*e)) {
      const auto dst_data = data_reg(dst);
      const auto src_data = data_reg(src);
      if (is_buffer(src) && dst_data) {
        buffer_reg = *dst_data;
        has_buffer_reg = true;
      } else if (is_buffer(src) && is_palette(dst)) {
        return true;
      } else if (has_buffer_reg && src_data == buffer_reg && is_palette(dst)) {
        return true;
      }
      if (is_palette(src) && dst_data) {
        palette_reg = *dst_data;
        has_palette_reg = true;
      } else if (is_palette(src) && is_buffer(dst)) {
        return true;
      } else if (has_palette_reg && src_data == palette_reg && is_buffer(dst)) {
        return true;
      }
      const auto* pushed = src.get<m::AddrReg>();
      if (pushed != nullptr && pushed->reg == r && is_pre_decrement_stack(dst) &&
          setpalette_follows(scan, at, kPushWindow)) {
        return true;
      }
    }

    const std::uint8_t written = written_address_mask(*e);
    pointers.bits = static_cast<std::uint8_t>(pointers.bits & ~written);
    const PaletteLoad load = palette_pointer_load(*e);
    if (load.verdict == PaletteVerdict::Palette) pointers.add(load.reg);

    if (holds_register(written, r) && !has_buffer_list && !has_palette_list && !has_buffer_reg &&
        !has_palette_reg) {
      return false;
    }
  }
  return false;
}

std::optional<std::uint32_t> palette_table(const SmartLabelScan& scan, std::size_t i,
                                           const m::DecodedInstruction& insn) {
  const std::string_view mnemonic = insn.mnemonic;
  const m::Operand& src = insn.operands[0];
  const m::Operand& dst = insn.operands[1];
  const bool movem = is_move_multiple(insn);
  if (begins_with_move(insn) && !movem && !mnemonic_begins(mnemonic, "MOVEA") &&
      !mnemonic_begins(mnemonic, "MOVEP") && !mnemonic_begins(mnemonic, "MOVEQ")) {
    if (const auto s = table_at(scan, src); s && is_palette_operand(dst)) return s;
    if (const auto d = table_at(scan, dst); d && is_palette_operand(src)) return d;
  }
  if (movem) {
    if (const auto mask = register_list(dst)) {
      if (const auto s = table_at(scan, src)) {
        if (auto named = finish_movem_copy(scan, i, *mask, s)) return named;
      } else if (is_palette_operand(src)) {
        if (auto named = finish_movem_copy(scan, i, *mask, std::nullopt)) return named;
      }
    }
    if (const auto mask = register_list(src)) {
      if (const auto d = table_at(scan, dst); d && saved_from_palette(scan, i, *mask)) return d;
    }
  }

  // The address of a table taken: pushed (Setpalette) or loaded into An.
  std::optional<std::uint32_t> table;
  bool pushed = false;
  std::optional<std::uint8_t> loaded_into;
  if (insn.mnemonic_class == MC::Pea) {
    table = table_at(scan, src);
    pushed = true;
  } else if (insn.mnemonic_class == MC::Lea) {
    if (const auto* a = dst.get<m::AddrReg>()) {
      table = table_at(scan, src);
      loaded_into = a->reg;
    }
  } else if (begins_with_move(insn) && !movem) {
    if (const auto* imm = src.get<m::Immediate>();
        imm != nullptr && inside_program(scan.bounds(), imm->value)) {
      if (is_pre_decrement_stack(dst)) {
        table = imm->value;
        pushed = true;
      } else if (const auto* a = dst.get<m::AddrReg>()) {
        table = imm->value;
        loaded_into = a->reg;
      }
    }
  }
  if (!table) return std::nullopt;
  if (pushed) {
    return setpalette_follows(scan, i, kSetpaletteWindow) ? table : std::nullopt;
  }
  if (loaded_into && copied_through_register(scan, i, *loaded_into)) return table;
  return std::nullopt;
}

}  // namespace

void rule_palette(const SmartLabelScan& scan, std::size_t i, const m::DecodedInstruction& insn,
                  std::vector<LabelCandidate>& out) {
  if (const auto table = palette_table(scan, i, insn)) {
    out.push_back({"PALETTE", *table, kPriorityPalette, false});
  }
}

}  // namespace zuviz
