#include "vq/annotate/gem.hpp"

#include "instruction_text.hpp"
#include "vq/tos/gem_names.hpp"

namespace vq::annotate {
namespace {

using m68k::DecodedInstruction;
using m68k::Operand;

constexpr std::uint16_t kAesSelector = 200;
constexpr std::uint16_t kVdiSelector = 115;

constexpr GemBlockField kFields[] = {
    {"contrl", "AES parameter-block contrl pointer", GemKind::Aes, 0},
    {"global", "AES parameter-block global pointer", GemKind::Aes, 4},
    {"intin", "AES parameter-block intin pointer", GemKind::Aes, 8},
    {"intout", "AES parameter-block intout pointer", GemKind::Aes, 12},
    {"addrin", "AES parameter-block addrin pointer", GemKind::Aes, 16},
    {"addrout", "AES parameter-block addrout pointer", GemKind::Aes, 20},
    {"contrl", "VDI parameter-block contrl pointer", GemKind::Vdi, 0},
    {"intin", "VDI parameter-block intin pointer", GemKind::Vdi, 4},
    {"ptsin", "VDI parameter-block ptsin pointer", GemKind::Vdi, 8},
    {"intout", "VDI parameter-block intout pointer", GemKind::Vdi, 12},
    {"ptsout", "VDI parameter-block ptsout pointer", GemKind::Vdi, 16},
};

const GemBlockField* field_at(GemKind kind, std::uint32_t offset) {
  for (const GemBlockField& f : kFields) {
    if (f.kind == kind && f.offset == offset) return &f;
  }
  return nullptr;
}

// Sum of a 32-bit address and a signed step, or none outside 0..2^32-1.
std::optional<std::uint32_t> offset_address(std::uint32_t base, std::int64_t step) {
  const std::int64_t sum = std::int64_t{base} + step;
  if (sum < 0 || sum > 0xFFFFFFFFLL) return std::nullopt;
  return static_cast<std::uint32_t>(sum);
}

std::optional<std::uint32_t> read_long(const ReadWord& read_word, std::uint32_t address) {
  auto hi = read_word(address);
  auto lo_address = offset_address(address, 2);
  if (!hi || !lo_address) return std::nullopt;
  auto lo = read_word(*lo_address);
  if (!lo) return std::nullopt;
  return (std::uint32_t{*hi} << 16) | *lo;
}

bool writes_data_register(const DecodedInstruction& insn, std::uint8_t reg) {
  const auto* d = destination_of(insn).get<m68k::DataReg>();
  return d != nullptr && d->reg == reg;
}

GemKind kind_of_selector(std::uint32_t value) {
  switch (value & 0xFFFFu) {
    case kAesSelector: return GemKind::Aes;
    case kVdiSelector: return GemKind::Vdi;
    default: return GemKind::NotGem;
  }
}

// MOVE.L Am,Dd: the constant that Am was given, from the nearest load of Am
// before instruction `before`.
std::optional<std::uint32_t> address_register_constant(std::span<const DecodedInstruction> window, std::size_t before,
                                                       std::uint8_t reg) {
  for (std::size_t i = before; i-- > 0;) {
    const auto* a = destination_of(window[i]).get<m68k::AddrReg>();
    if (a == nullptr || a->reg != reg) continue;
    const std::string_view m = window[i].mnemonic;
    const Operand& src = source_of(window[i]);
    if (m == "LEA") {
      if (const auto* s = src.get<m68k::AbsShort>()) return s->addr;
      if (const auto* s = src.get<m68k::AbsLong>()) return s->addr;
      return std::nullopt;
    }
    if (m.starts_with("MOVE")) {
      if (const auto* imm = src.get<m68k::Immediate>()) return imm->value;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void apply_update(AddressRegisters& regs, const std::optional<OperandAddress>& a) {
  if (a && a->update) regs[a->update->first] = a->update->second;
}

}  // namespace

std::span<const GemBlockField> gem_block_fields() { return kFields; }

std::optional<RegisterLoad> trace_register_load(std::span<const DecodedInstruction> window, std::uint8_t reg) {
  if (window.size() < 2) return std::nullopt;
  std::size_t k = window.size() - 1;
  std::optional<std::size_t> decider;
  while (k-- > 0) {
    if (writes_data_register(window[k], reg)) {
      decider = k;
      break;
    }
  }
  if (!decider) return std::nullopt;
  const DecodedInstruction& insn = window[*decider];
  const std::string_view m = insn.mnemonic;
  const bool size_ok = m == "MOVEQ" || word_or_long_bytes(insn).has_value();
  const Operand& src = source_of(insn);
  if (const auto* imm = src.get<m68k::Immediate>()) {
    if ((m == "MOVE" && size_ok) || m == "MOVEQ") return RegisterLoad{*decider, imm->value};
    return std::nullopt;
  }
  if (const auto* a = src.get<m68k::AddrReg>(); a != nullptr && m == "MOVE") {
    if (auto v = address_register_constant(window, *decider, a->reg)) return RegisterLoad{*decider, *v};
  }
  return std::nullopt;
}

std::optional<GemCall> classify_gem_call(std::span<const DecodedInstruction> window, const ReadWord& read_word) {
  const auto d0 = trace_register_load(window, 0);
  if (!d0) return std::nullopt;
  const GemKind kind = kind_of_selector(d0->value);
  if (kind == GemKind::NotGem) return std::nullopt;
  const auto d1 = trace_register_load(window, 1);
  if (!d1 || (d1->value & 1u) != 0) return std::nullopt;
  const std::uint32_t block = d1->value;
  // The block must be readable to its last word.
  const auto last = offset_address(block, kind == GemKind::Aes ? 22 : 18);
  if (!last || !read_word(*last)) return std::nullopt;
  const auto contrl = read_long(read_word, block);
  if (!contrl || (*contrl & 1u) != 0) return std::nullopt;
  const auto opcode = read_word(*contrl);
  if (!opcode) return std::nullopt;
  const auto name = kind == GemKind::Aes ? tos::aes_call_name(*opcode) : tos::vdi_call_name(*opcode);
  if (!name) return std::nullopt;
  return GemCall{name->name, block, kind};
}

std::optional<OperandAddress> operand_address(const Operand& op, const AddressRegisters& regs, std::uint32_t size) {
  auto reg_value = [&](std::uint8_t r) -> std::optional<std::uint32_t> {
    if (r > 6) return std::nullopt;
    return regs[r];
  };
  if (const auto* o = op.get<m68k::AddrInd>()) {
    if (auto v = reg_value(o->reg)) return OperandAddress{*v, std::nullopt};
    return std::nullopt;
  }
  if (const auto* o = op.get<m68k::AddrPostInc>()) {
    auto v = reg_value(o->reg);
    if (!v) return std::nullopt;
    auto next = offset_address(*v, size);
    if (!next) return std::nullopt;
    return OperandAddress{*v, std::pair{o->reg, *next}};
  }
  if (const auto* o = op.get<m68k::AddrPreDec>()) {
    auto v = reg_value(o->reg);
    if (!v) return std::nullopt;
    auto prev = offset_address(*v, -std::int64_t{size});
    if (!prev) return std::nullopt;
    return OperandAddress{*prev, std::pair{o->reg, *prev}};
  }
  if (const auto* o = op.get<m68k::AddrDisp>()) {
    auto v = reg_value(o->an);
    if (!v) return std::nullopt;
    auto a = offset_address(*v, o->disp);
    if (!a) return std::nullopt;
    return OperandAddress{*a, std::nullopt};
  }
  if (const auto* o = op.get<m68k::AbsShort>()) return OperandAddress{o->addr, std::nullopt};
  if (const auto* o = op.get<m68k::AbsLong>()) return OperandAddress{o->addr, std::nullopt};
  if (const auto* o = op.get<m68k::PcDisp>()) return OperandAddress{o->addr, std::nullopt};
  if (const auto* o = op.get<m68k::PcIdx>()) return OperandAddress{o->addr, std::nullopt};
  return std::nullopt;
}

std::vector<GemBlockStore> find_gem_block_stores(std::span<const DecodedInstruction> window,
                                                 const ReadWord& read_word) {
  std::vector<GemBlockStore> stores;
  const auto call = classify_gem_call(window, read_word);
  const auto d1 = trace_register_load(window, 1);
  if (!call || !d1) return stores;
  const std::uint32_t block = call->block_address;
  AddressRegisters regs{};

  for (std::size_t i = d1->index + 1; i + 1 < window.size(); ++i) {
    const DecodedInstruction& insn = window[i];
    const std::string_view m = insn.mnemonic;
    const Operand& src = source_of(insn);
    const Operand& dst = destination_of(insn);
    const auto size = integer_size_bytes(insn);

    // Address-register loads.
    if (const auto* ar = dst.get<m68k::AddrReg>(); ar != nullptr && ar->reg <= 6) {
      const std::uint8_t r = ar->reg;
      std::optional<std::uint32_t> value;
      if (m == "MOVEA") {
        if (const auto* d = src.get<m68k::DataReg>(); d != nullptr && d->reg == 1) {
          value = block;
        } else if (const auto* a = src.get<m68k::AddrReg>()) {
          if (a->reg <= 6) value = regs[a->reg];
        } else if (const auto* imm = src.get<m68k::Immediate>()) {
          value = imm->value;
        } else if (size && *size >= 2) {
          const auto at = operand_address(src, regs, *size);
          if (at) {
            if (*size == 2) {
              if (auto w = read_word(at->address)) value = static_cast<std::uint32_t>(static_cast<std::int16_t>(*w));
            } else {
              value = read_long(read_word, at->address);
            }
            // The source's own step, unless the load replaced that register.
            if (at->update && at->update->first != r) regs[at->update->first] = at->update->second;
          }
        }
      } else if (m == "LEA") {
        if (src.is<m68k::AddrInd>() || src.is<m68k::AddrDisp>() || src.is<m68k::AbsShort>() ||
            src.is<m68k::AbsLong>() || src.is<m68k::PcDisp>() || src.is<m68k::PcIdx>()) {
          if (auto at = operand_address(src, regs, 4)) value = at->address;
        }
      }
      regs[r] = value;
      continue;
    }

    // Stores: CLR through its only operand, MOVE through its destination.
    const Operand* store = nullptr;
    if (m == "CLR" && !src.empty()) store = &src;
    if (m == "MOVE" && !dst.empty()) store = &dst;
    if (store != nullptr && size) {
      const auto at = operand_address(*store, regs, *size);
      if (at && *size == 4 && at->address >= block && at->address - block <= 255) {
        if (const GemBlockField* f = field_at(call->kind, at->address - block)) {
          stores.push_back({f, insn.address, call->kind});
        }
      }
      apply_update(regs, at);
    }
    if (m == "MOVE" && size && (src.is<m68k::AddrPostInc>() || src.is<m68k::AddrPreDec>())) {
      apply_update(regs, operand_address(src, regs, *size));
    }
  }
  return stores;
}

GemKind gem_selector_kind(std::span<const DecodedInstruction> window) {
  const auto d0 = trace_register_load(window, 0);
  return d0 ? kind_of_selector(d0->value) : GemKind::NotGem;
}

std::optional<std::pair<std::uint32_t, GemKind>> gem_selector_site(std::span<const DecodedInstruction> window) {
  const auto d0 = trace_register_load(window, 0);
  if (!d0) return std::nullopt;
  return std::pair{window[d0->index].address, kind_of_selector(d0->value)};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> gem_block_site(std::span<const DecodedInstruction> window) {
  const auto d1 = trace_register_load(window, 1);
  if (!d1) return std::nullopt;
  return std::pair{window[d1->index].address, d1->value};
}

std::optional<GemCall> gem_call(std::span<const DecodedInstruction> window, const ReadWord& read_word) {
  return classify_gem_call(window, read_word);
}

}  // namespace vq::annotate
