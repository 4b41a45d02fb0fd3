#include "vq/annotate/gem.hpp"

#include <map>

#include "instruction_text.hpp"
#include "vq/m68k/effects.hpp"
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
    const Operand& src = source_of(window[i]);
    if (is_load_address(window[i])) {
      if (const auto* s = src.get<m68k::AbsShort>()) return s->addr;
      if (const auto* s = src.get<m68k::AbsLong>()) return s->addr;
      return std::nullopt;
    }
    if (const m68k::Operation op = m68k::operation_of(window[i]);
        op == m68k::Operation::Move || op == m68k::Operation::MoveSpecial) {
      if (const auto* imm = src.get<m68k::Immediate>()) return imm->value;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

void apply_update(AddressRegisters& regs, const std::optional<OperandAddress>& a) {
  if (a && a->update) regs[a->update->first] = a->update->second;
}

// An address as the window knows it: a constant (`base` -1), or the value
// that address register `base` holds from some point of the window up to the
// TRAP, plus an offset. A block in a routine's stack frame is known so: its
// address is the frame register plus a displacement.
struct WindowAddress {
  std::int8_t base = -1;
  std::uint32_t offset = 0;
  auto operator<=>(const WindowAddress&) const = default;
};

std::optional<WindowAddress> moved(WindowAddress a, std::int64_t step) {
  if (a.base >= 0) return WindowAddress{a.base, static_cast<std::uint32_t>(a.offset + static_cast<std::uint64_t>(step))};
  const auto sum = offset_address(a.offset, step);
  if (!sum) return std::nullopt;
  return WindowAddress{-1, *sum};
}

// What the window's instructions leave in the block's reach when the TRAP
// runs: the value of D1, and the longwords and words stored at the addresses
// that the window knows. A stored value that is not a constant is kept as
// unknown (none), so that an older value behind it is not taken.
struct WindowStores {
  std::optional<std::size_t> d1_index;
  std::optional<WindowAddress> d1;
  std::map<WindowAddress, std::optional<WindowAddress>> longs;
  std::map<WindowAddress, std::optional<std::uint16_t>> words;
  // Every longword store at a known address, with its instruction's index.
  std::vector<std::pair<WindowAddress, std::size_t>> long_stores;
};

bool has_stepping_operand(const DecodedInstruction& insn, std::uint8_t reg) {
  for (const Operand* op : {&source_of(insn), &destination_of(insn)}) {
    if (const auto* r = op->get<m68k::AddrPostInc>(); r != nullptr && r->reg == reg) return true;
    if (const auto* r = op->get<m68k::AddrPreDec>(); r != nullptr && r->reg == reg) return true;
  }
  return false;
}

// The system's traps and Line-A calls keep D3-D7 and A3-A6, so a pointer
// loaded into A3 before one call still serves the next.
constexpr m68k::RegSet kSystemCallRegs = m68k::RegSet::d(0) | m68k::RegSet::d(1) | m68k::RegSet::d(2) |
                                         m68k::RegSet::a(0) | m68k::RegSet::a(1) | m68k::RegSet::a(2) |
                                         m68k::RegSet::ccr();

m68k::RegSet registers_written(const DecodedInstruction& insn) {
  // The Line-A class is the decoding front's call record; the decoder
  // itself makes data words of those words.
  if (is_system_call(insn)) return kSystemCallRegs;
  if (not_modelled(insn)) return m68k::kAllIntegerRegs;
  return m68k::instruction_effects(insn).defs;
}

WindowStores window_stores(std::span<const DecodedInstruction> window) {
  WindowStores out;
  if (window.empty()) return out;
  const std::size_t trap = window.size() - 1;
  // The last instruction before the TRAP that changes each of A0-A6: from the
  // one after it on, the register holds its final value.
  std::array<std::optional<std::size_t>, 7> last_write{};
  for (std::size_t i = 0; i < trap; ++i) {
    const m68k::RegSet written = registers_written(window[i]);
    for (std::uint8_t r = 0; r <= 6; ++r) {
      if (written.contains(m68k::RegSet::a(r)) || has_stepping_operand(window[i], r)) last_write[r] = i;
    }
  }
  std::array<std::optional<WindowAddress>, 7> regs{};
  for (std::size_t i = 0; i < trap; ++i) {
    const DecodedInstruction& insn = window[i];
    const bool move = is_move(insn);
    const bool clear = is_clear(insn);
    const Operand& src = source_of(insn);
    const Operand& dst = destination_of(insn);
    const auto size = integer_size_bytes(insn);
    auto value_of = [&](std::uint8_t r) -> std::optional<WindowAddress> {
      if (r > 6) return std::nullopt;
      if (regs[r]) return regs[r];
      if (!last_write[r] || i > *last_write[r]) return WindowAddress{static_cast<std::int8_t>(r), 0};
      return std::nullopt;
    };
    // The address an operand reaches and the register step it makes.
    std::array<std::optional<std::pair<std::uint8_t, std::optional<WindowAddress>>>, 2> steps{};
    auto address_of = [&](const Operand& op, std::size_t slot, std::uint32_t width) -> std::optional<WindowAddress> {
      if (const auto* o = op.get<m68k::AddrInd>()) return value_of(o->reg);
      if (const auto* o = op.get<m68k::AddrDisp>()) {
        if (auto v = value_of(o->an)) return moved(*v, o->disp);
        return std::nullopt;
      }
      if (const auto* o = op.get<m68k::AddrPostInc>(); o != nullptr && o->reg <= 6) {
        const auto v = value_of(o->reg);
        steps[slot] = std::pair{o->reg, v ? moved(*v, width) : std::nullopt};
        return v;
      }
      if (const auto* o = op.get<m68k::AddrPreDec>(); o != nullptr && o->reg <= 6) {
        const auto v = value_of(o->reg);
        const auto below = v ? moved(*v, -std::int64_t{width}) : std::nullopt;
        steps[slot] = std::pair{o->reg, below};
        return below;
      }
      if (const auto* o = op.get<m68k::AbsShort>()) return WindowAddress{-1, o->addr};
      if (const auto* o = op.get<m68k::AbsLong>()) return WindowAddress{-1, o->addr};
      if (const auto* o = op.get<m68k::PcDisp>()) return WindowAddress{-1, o->addr};
      return std::nullopt;
    };
    auto long_value = [&](const Operand& op) -> std::optional<WindowAddress> {
      if (const auto* imm = op.get<m68k::Immediate>()) return WindowAddress{-1, imm->value};
      if (const auto* a = op.get<m68k::AddrReg>()) return value_of(a->reg);
      if (const auto* d = op.get<m68k::DataReg>(); d != nullptr && d->reg == 1) return out.d1;
      return std::nullopt;
    };

    // An earlier call of the window may have changed any memory.
    if (is_system_call(insn)) {
      out.longs.clear();
      out.words.clear();
    }
    std::optional<WindowAddress> loaded;  // the new value of a destination address register
    const auto* to_areg = dst.get<m68k::AddrReg>();
    if (to_areg != nullptr && to_areg->reg <= 6) {
      if (is_load_address(insn)) {
        if (!src.is<m68k::AddrPostInc>() && !src.is<m68k::AddrPreDec>()) loaded = address_of(src, 0, 4);
      } else if (is_move_address(insn) && size == 4u) {
        loaded = long_value(src);
      }
    }
    std::optional<WindowAddress> d1_value;
    const auto* to_dreg = dst.get<m68k::DataReg>();
    if (to_dreg != nullptr && to_dreg->reg == 1 && move && size == 4u) d1_value = long_value(src);

    // Stores: MOVE through its destination, CLR through its only operand.
    const Operand* store = nullptr;
    if (move && !dst.empty() && to_areg == nullptr && to_dreg == nullptr) store = &dst;
    if (clear && !src.is<m68k::DataReg>()) store = &src;
    if (store != nullptr && size) {
      const std::optional<WindowAddress> stored_value = clear ? std::optional<WindowAddress>{WindowAddress{-1, 0}}
                                                              : long_value(src);
      const auto* imm = src.get<m68k::Immediate>();
      if (move) address_of(src, 0, *size);
      if (const auto at = address_of(*store, store == &dst ? 1 : 0, *size)) {
        // Every longword and word that the store overlaps is no longer known.
        for (std::int64_t d = -3; d < std::int64_t{*size}; ++d) {
          if (const auto near = moved(*at, d)) {
            out.longs[*near] = std::nullopt;
            if (d >= -1) out.words[*near] = std::nullopt;
          }
        }
        if (*size == 4) {
          out.longs[*at] = stored_value;
          out.long_stores.emplace_back(*at, i);
          // A constant longword also fills the two words it covers: a
          // compiler joins contrl[0] and contrl[1] into one such store.
          if (stored_value && stored_value->base < 0) {
            out.words[*at] = static_cast<std::uint16_t>(stored_value->offset >> 16);
            if (const auto low = moved(*at, 2)) out.words[*low] = static_cast<std::uint16_t>(stored_value->offset);
          }
        } else if (*size == 2) {
          std::optional<std::uint16_t> w;
          if (clear) w = 0;
          if (imm != nullptr) w = static_cast<std::uint16_t>(imm->value);
          out.words[*at] = w;
        }
      }
    } else if (!is_move_multiple(insn)) {
      // (A MOVEM steps its register by the whole list: the register is
      // simply no longer known.)
      address_of(src, 0, size.value_or(1));
      address_of(dst, 1, size.value_or(1));
    }

    // The registers the instruction changes lose what they held; then the
    // new values go in.
    const m68k::RegSet written = registers_written(insn);
    for (std::uint8_t r = 0; r <= 6; ++r) {
      if (written.contains(m68k::RegSet::a(r))) regs[r].reset();
    }
    for (const auto& step : steps) {
      if (step) regs[step->first] = step->second;
    }
    if (to_areg != nullptr && to_areg->reg <= 6) regs[to_areg->reg] = loaded;
    if (written.contains(m68k::RegSet::d(1))) {
      out.d1_index = i;
      out.d1 = d1_value;
    }
  }
  return out;
}

// The call as the window's own stores tell it, where they reach the block:
// a block in a stack frame, a contrl pointer stored before the TRAP, or an
// opcode stored into the control array. `decided` is clear where the stores
// tell nothing and the loaded image alone answers.
struct StoredGemCall {
  bool decided = false;
  std::optional<GemCall> call;
};

StoredGemCall gem_call_from_stores(const WindowStores& w, GemKind kind, const ReadWord& read_word) {
  StoredGemCall out;
  if (!w.d1) return out;
  const WindowAddress block = *w.d1;
  std::optional<WindowAddress> contrl;
  if (const auto it = w.longs.find(block); it != w.longs.end()) {
    out.decided = true;
    contrl = it->second;
  } else if (block.base >= 0) {
    out.decided = true;
  } else if (const auto last = offset_address(block.offset, kind == GemKind::Aes ? 22 : 18);
             last && read_word(*last) && (block.offset & 1u) == 0) {
    if (const auto v = read_long(read_word, block.offset)) contrl = WindowAddress{-1, *v};
  }
  if (!contrl) return out;
  std::optional<std::uint16_t> opcode;
  if (const auto it = w.words.find(*contrl); it != w.words.end()) {
    out.decided = true;
    opcode = it->second;
  } else if (contrl->base < 0) {
    opcode = read_word(contrl->offset);
  }
  if (!out.decided || !opcode) return out;
  if ((block.base < 0 && (block.offset & 1u) != 0) || (contrl->base < 0 && (contrl->offset & 1u) != 0)) return out;
  const auto name = kind == GemKind::Aes ? tos::aes_call_name(*opcode) : tos::vdi_call_name(*opcode);
  if (!name) return out;
  out.call = GemCall{name->name, block.offset, kind};
  if (block.base >= 0) out.call->block_register = static_cast<std::uint8_t>(block.base);
  return out;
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
  const bool quick = is_move_quick(insn);
  const bool size_ok = quick || word_or_long_bytes(insn).has_value();
  const Operand& src = source_of(insn);
  if (const auto* imm = src.get<m68k::Immediate>()) {
    if ((is_move(insn) && size_ok) || quick) return RegisterLoad{*decider, imm->value};
    return std::nullopt;
  }
  if (const auto* a = src.get<m68k::AddrReg>(); a != nullptr && is_move(insn)) {
    if (auto v = address_register_constant(window, *decider, a->reg)) return RegisterLoad{*decider, *v};
  }
  return std::nullopt;
}

std::optional<GemCall> classify_gem_call(std::span<const DecodedInstruction> window, const ReadWord& read_word) {
  const auto d0 = trace_register_load(window, 0);
  if (!d0) return std::nullopt;
  const GemKind kind = kind_of_selector(d0->value);
  if (kind == GemKind::NotGem) return std::nullopt;
  // What the window stores itself holds when the TRAP runs; only where it
  // tells nothing does the loaded image answer.
  if (StoredGemCall stored = gem_call_from_stores(window_stores(window), kind, read_word); stored.decided) {
    return stored.call;
  }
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
  if (call && call->block_register) {
    // A block in a frame exists before D1 is loaded: every store of the
    // window into it counts.
    const WindowStores w = window_stores(window);
    for (const auto& [at, index] : w.long_stores) {
      if (at.base != static_cast<std::int8_t>(*call->block_register)) continue;
      const std::uint32_t offset = at.offset - call->block_address;
      if (offset > 255) continue;
      if (const GemBlockField* f = field_at(call->kind, offset)) stores.push_back({f, window[index].address, call->kind});
    }
    return stores;
  }
  const auto d1 = trace_register_load(window, 1);
  if (!call || !d1) return stores;
  const std::uint32_t block = call->block_address;
  AddressRegisters regs{};

  for (std::size_t i = d1->index + 1; i + 1 < window.size(); ++i) {
    const DecodedInstruction& insn = window[i];
    const bool move = is_move(insn);
    const Operand& src = source_of(insn);
    const Operand& dst = destination_of(insn);
    const auto size = integer_size_bytes(insn);

    // Address-register loads.
    if (const auto* ar = dst.get<m68k::AddrReg>(); ar != nullptr && ar->reg <= 6) {
      const std::uint8_t r = ar->reg;
      std::optional<std::uint32_t> value;
      if (is_move_address(insn)) {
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
      } else if (is_load_address(insn)) {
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
    if (is_clear(insn) && !src.empty()) store = &src;
    if (move && !dst.empty()) store = &dst;
    if (store != nullptr && size) {
      const auto at = operand_address(*store, regs, *size);
      if (at && *size == 4 && at->address >= block && at->address - block <= 255) {
        if (const GemBlockField* f = field_at(call->kind, at->address - block)) {
          stores.push_back({f, insn.address, call->kind});
        }
      }
      apply_update(regs, at);
    }
    if (move && size && (src.is<m68k::AddrPostInc>() || src.is<m68k::AddrPreDec>())) {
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

std::optional<std::size_t> gem_block_load(std::span<const DecodedInstruction> window) {
  if (const auto d1 = trace_register_load(window, 1)) return d1->index;
  const WindowStores w = window_stores(window);
  if (w.d1) return w.d1_index;
  return std::nullopt;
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
