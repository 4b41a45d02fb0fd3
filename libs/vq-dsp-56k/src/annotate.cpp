/*
 * Builds the remark a listing can set beside a word of P memory, from up to two independent parts.
 * One part describes the interrupt vector slot the address lies in; the other names the control
 * register or on-chip peripheral register the instruction touches. The entry point at the end runs
 * both and joins them with " | ". For the instruction part the operands are tried first and the
 * moves only when they yield no text, and the first text found wins. An empty optional means
 * "nothing to say" throughout, so callers can fall through to the next source.
 */
#include "vq/dsp56k/annotate.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "vq/dsp56k/onchip.hpp"

namespace vq::dsp56k {

namespace {

using Text = std::optional<std::string>;

// P:$00-$3F holds 32 slots of two words. The bound agrees with dsp_interrupt_vector, which knows
// nothing from $40 up.
constexpr std::uint32_t kVectorArea = 64;

// This is the window a six-bit pp can reach, $FFC0 plus 0-63. It is wider than the register table,
// which begins at $FFE0.
bool is_peripheral_address(std::uint32_t a) { return a >= 0xFFC0 && a <= 0xFFFF; }

bool is_absolute(const DspEa& ea) { return ea.mode == DspEaMode::ShortAbsolute || ea.mode == DspEaMode::LongAbsolute; }

// Only the absolute modes carry their address in the instruction. An access through Rn depends on
// run-time contents, so it gets no register here even if it would reach one.
const DspPeripheralRegister* register_of(std::uint8_t space, const DspEa& ea) {
  if (!is_absolute(ea) || !is_peripheral_address(ea.value)) return nullptr;
  return peripheral_register_at(space, ea.value);
}

// "name - description" in the read or write sense where those differ.
std::string register_text(const DspPeripheralRegister& r, bool write) {
  // The optional names are filled only where reading and writing reach different registers.
  // Everywhere else value_or falls back to the shared name and description.
  const auto name = write ? r.write_name : r.read_name;
  const auto description = write ? r.write_description : r.read_description;
  return fmt::format("{} - {}", name.value_or(r.name), description.value_or(r.description));
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The status word tells what was found at this address: RAW without a record, ACTIVE for any
// instruction but NOP. A NOP is judged by its whole slot, since a zero word may be an unused
// vector or just the filler beside a real one.
Text vector_part(std::uint32_t address, const DspInstruction* record,
                 const std::map<std::uint32_t, std::uint32_t>& p_words) {
  std::string_view status;
  if (record == nullptr) {
    status = "RAW";
  } else if (record->kind != DspInstructionKind::Nop) {
    status = "ACTIVE";
  } else {
    // Clearing and setting bit 0 gives both words of the slot from either one: $0A and $0B each
    // lead to $0A and $0B. If either word is absent from the map, the plain "NOP" stays.
    const auto even = p_words.find(address & ~1u);
    const auto odd = p_words.find(address | 1u);
    if (even == p_words.end() || odd == p_words.end()) {
      status = "NOP";
    } else {
      // Two zero words make NOP-ONLY. A nonzero partner makes this NOP PADDING.
      status = even->second == 0 && odd->second == 0 ? "NOP-ONLY" : "PADDING";
    }
  }
  // Padding to eight, the length of "NOP-ONLY", lines up the names that follow.
  const std::string head = fmt::format("Vector: {:<8}", status);
  const bool second_word = (address & 1u) != 0;
  // Host command slots are shown by number rather than by table name, so they are asked for first.
  // Address $24 gives command 0 and $3F gives command 13 with "(word 2)".
  if (const auto command = host_command_slot(address)) {
    return fmt::format("{} Host Command {}{}", head, *command, second_word ? " (word 2)" : "");
  }
  const DspVector* v = dsp_interrupt_vector(address);
  if (v == nullptr) return std::nullopt;
  if (second_word) return fmt::format("{} {} (word 2)", head, v->name);
  return fmt::format("{} {} - {}", head, v->name, v->description);
}

Text status_register_text(std::optional<std::uint32_t> value) {
  if (!value) return "SR - Status Register";
  static constexpr std::array<std::string_view, 4> kIpl = {"IPL 0 (all interrupts enabled)", "IPL 1", "IPL 2",
                                                           "IPL 3 (all maskable interrupts disabled)"};
  static constexpr std::array<std::string_view, 4> kScaling = {"no scaling", "scale down (0.5x)", "scale up (2x)",
                                                               "reserved scaling"};
  // Bits 9-8 select the interrupt level and bits 11-10 the scaling. For example $0700 gives index
  // 3 and index 1, so the text reads IPL 3 and scale down.
  return fmt::format("SR - Status Register ({}, {})", kIpl[(*value >> 8) & 3u], kScaling[(*value >> 10) & 3u]);
}

Text mode_register_text(std::optional<std::uint32_t> value) {
  if (!value) return "OMR - Operating Mode Register";
  static constexpr std::array<std::string_view, 4> kModes = {"Normal expanded mode", "Development mode",
                                                             "Bootstrap from EPROM", "Bootstrap from Host"};
  return fmt::format("OMR - Operating Mode Register ({}, {})",
                     (*value & 4u) != 0 ? "on-chip ROM enabled" : "on-chip ROM disabled", kModes[*value & 3u]);
}

Text control_move_text(const DspControlMoveOperands& m) {
  // A value is known only when the other operand is an immediate, in the short form or as an
  // immediate effective address. Otherwise it stays empty and the SR and OMR texts name just the
  // register.
  std::optional<std::uint32_t> value;
  if (m.other.kind == DspControlOperandKind::Immediate) value = m.other.value;
  if (m.other.kind == DspControlOperandKind::EffectiveAddress && m.other.ea.mode == DspEaMode::Immediate) {
    value = m.other.ea.value;
  }
  if (m.other.kind == DspControlOperandKind::EffectiveAddress) {
    // A peripheral on the other side takes precedence over the control register's own text. With w
    // == 0 the control register is the source, so the peripheral is the one written.
    if (const DspPeripheralRegister* r = register_of(m.other.space, m.other.ea)) return register_text(*r, m.w == 0);
  }
  switch (m.control.code) {
    case DspReg::SR: return status_register_text(value);
    case DspReg::OMR: return mode_register_text(value);
    case DspReg::Mn:
      // A modifier is explained only when a known value is written to it. An empty answer sends
      // instruction_part on to the moves.
      if (value && m.w == 1) return describe_modifier_value(m.control.index, *value);
      return std::nullopt;
    default: return std::nullopt;
  }
}

Text mask_text(std::string_view head, std::uint8_t i) { return fmt::format("{} (mask ${:02X})", head, i); }

Text list_text(std::string_view head, std::uint8_t i, const std::vector<std::string>& items) {
  // No item means the mask touches none of the bits the caller names. ANDI with $EF clears only
  // bit 4, for example, and is shown as "(mask $EF)".
  if (items.empty()) return mask_text(head, i);
  std::string list;
  for (const std::string& item : items) list += (list.empty() ? "" : ", ") + item;
  return fmt::format("{} ({})", head, list);
}

// ANDI clears the bits that are 0 in the mask. Masks with a single familiar effect get their own
// sentence; others are taken apart field by field. $F0 clears bits 3-0 and so lists "all
// interrupts enabled (IPL 0), no scaling (1x)".
Text andi_mode_register(std::uint8_t i) {
  switch (i) {
    case 0x7F: return "MR.LF - Clear loop flag";
    case 0xDF: return "MR.T - Disable trace mode";
    case 0xF3: return "MR.S - Disable scaling (no shift / 1x)";
    case 0xFC: return "MR.I - Enable all interrupts (clear IPL mask to 0)";
    case 0xFD: return "MR.I - Clear interrupt mask bit 1 (keep at most IPL 1)";
    case 0xFE: return "MR.I - Clear interrupt mask bit 0 (keep at most IPL 2)";
    default: break;
  }
  // Both tables are indexed by the mask's bit pair, where a 0 bit clears. Index 3 keeps both bits,
  // so its null entry adds no item.
  static constexpr std::array<const char*, 4> kMask = {"all interrupts enabled (IPL 0)", "clear I1 (at most IPL 1)",
                                                       "clear I0 (at most IPL 2)", nullptr};
  static constexpr std::array<const char*, 4> kScale = {"no scaling (1x)", "clear S1", "clear S0", nullptr};
  std::vector<std::string> items;
  if (const char* t = kMask[i & 3u]) items.emplace_back(t);
  if (const char* t = kScale[(i >> 2) & 3u]) items.emplace_back(t);
  if ((i & 0x20u) == 0) items.emplace_back("trace off");
  if ((i & 0x80u) == 0) items.emplace_back("clear loop flag");
  return list_text("MR - Mode Register", i, items);
}

// ORI is the mirror image: the 1 bits in the mask take effect, and a zero pair adds nothing. $23
// matches no single case and lists "disable interrupts (IPL 3), trace on".
Text ori_mode_register(std::uint8_t i) {
  switch (i) {
    case 0x03: return "MR.I - Disable all maskable interrupts (set IPL 3)";
    case 0x01: return "MR.I0 - Raise interrupt mask bit 0 (raise interrupt mask to at least IPL 1)";
    case 0x02: return "MR.I1 - Raise interrupt mask bit 1 (raise interrupt mask to at least IPL 2)";
    case 0x04: return "MR.S0 - Scale down mode (shift right 1 bit / 0.5x)";
    case 0x08: return "MR.S1 - Scale up mode (shift left 1 bit / 2x)";
    case 0x20: return "MR.T - Enable trace mode";
    case 0x80: return "MR.LF - Set loop flag";
    default: break;
  }
  static constexpr std::array<const char*, 4> kMask = {nullptr, "at least IPL 1", "at least IPL 2",
                                                       "disable interrupts (IPL 3)"};
  // Setting both scaling bits has no item of its own, so $0C alone ends as "(mask $0C)".
  static constexpr std::array<const char*, 4> kScale = {nullptr, "scale down (0.5x)", "scale up (2x)", nullptr};
  std::vector<std::string> items;
  if (const char* t = kMask[i & 3u]) items.emplace_back(t);
  if (const char* t = kScale[(i >> 2) & 3u]) items.emplace_back(t);
  if ((i & 0x20u) != 0) items.emplace_back("trace on");
  if ((i & 0x80u) != 0) items.emplace_back("loop flag");
  return list_text("MR - Mode Register", i, items);
}

// For CCR only bit 0 is looked at, and for OMR only bit 2. ANDI acts where the bit is 0 and ORI
// where it is 1, so $FE on CCR reads "Clear carry" for ANDI but only shows the mask for ORI. Any
// kind other than Andi is treated as ORI.
Text immediate_logic_text(const DspInstruction& record, const DspImmediateLogicOperands& l) {
  const bool andi = record.kind == DspInstructionKind::Andi;
  const std::uint8_t i = l.immediate;
  switch (l.destination) {
    case kLogicCcr:
      if (andi && (i & 1u) == 0) return "CCR.C - Clear carry";
      if (!andi && (i & 1u) != 0) return "CCR.C - Set carry";
      return mask_text("CCR - Condition Code Register", i);
    case kLogicOmr:
      if (andi && (i & 4u) == 0) return "OMR.DE - Data ROM Enable (disable on-chip ROM, map external memory)";
      if (!andi && (i & 4u) != 0) return "OMR.DE - Data ROM Enable (enable on-chip sine/mu-law ROMs)";
      return mask_text("OMR - Operating Mode Register", i);
    case kLogicMr: return andi ? andi_mode_register(i) : ori_mode_register(i);
    default: return std::nullopt;
  }
}

// SR bits by number: the CCR bits share one text; the mode bits say what
// clearing or setting does.
Text status_bit_text(DspInstructionKind kind, unsigned bit) {
  struct Row {
    const char* name;
    const char* cleared;
    const char* set;
  };
  // The index is the SR bit number. The null rows at 12 and 14 keep the later rows in place and
  // lead to the plain "SR bit n" text.
  static constexpr std::array<Row, 16> kRows = {{
      {"CCR.C - Carry", "clear carry", "set carry"},
      {"CCR.V - Overflow", nullptr, nullptr},
      {"CCR.Z - Zero", nullptr, nullptr},
      {"CCR.N - Negative", nullptr, nullptr},
      {"CCR.U - Unnormalized", nullptr, nullptr},
      {"CCR.E - Extension", nullptr, nullptr},
      {"CCR.L - Limit", nullptr, nullptr},
      {"CCR.S - Scaling Bit", nullptr, nullptr},
      {"MR.I0 - Interrupt Mask bit 0", "clear mask bit 0", "raise mask to at least IPL 1"},
      {"MR.I1 - Interrupt Mask bit 1", "clear mask bit 1", "raise mask to at least IPL 2"},
      {"MR.S0 - Scaling Mode bit 0", "clear scaling bit 0", "scale down / 0.5x"},
      {"MR.S1 - Scaling Mode bit 1", "clear scaling bit 1", "scale up / 2x"},
      {nullptr, nullptr, nullptr},
      {"MR.T - Trace mode", "disable trace", "enable trace"},
      {nullptr, nullptr, nullptr},
      {"MR.LF - Loop Flag", "clear loop flag", "set loop flag"},
  }};
  if (bit >= kRows.size()) return std::nullopt;
  const Row& row = kRows[bit];
  if (row.name == nullptr) return fmt::format("SR bit {}", bit);
  // Only BCLR and BSET fix the resulting state. A change, a test or a bit jump leaves it unknown,
  // so those show the bare name.
  const char* detail = kind == DspInstructionKind::Bclr ? row.cleared : kind == DspInstructionKind::Bset ? row.set : nullptr;
  if (detail == nullptr) return row.name;
  return fmt::format("{} ({})", row.name, detail);
}

Text mode_bit_text(DspInstructionKind kind, unsigned bit) {
  const bool clear = kind == DspInstructionKind::Bclr;
  const bool set = kind == DspInstructionKind::Bset;
  switch (bit) {
    case 0:
      return clear ? "OMR.MA - Operating Mode A (clear bit A)" : set ? "OMR.MA - Operating Mode A (set bit A)" : "OMR.MA - Operating Mode A";
    case 1:
      return clear ? "OMR.MB - Operating Mode B (clear bit B)" : set ? "OMR.MB - Operating Mode B (set bit B)" : "OMR.MB - Operating Mode B";
    case 2:
      return clear ? "OMR.DE - Data ROM Enable (disable on-chip ROM, map external memory)"
             : set ? "OMR.DE - Data ROM Enable (enable on-chip sine/mu-law ROMs)"
                   : "OMR.DE - Data ROM Enable (0=external memory, 1=internal ROM)";
    case 6: return "OMR.SD - Stop Delay";
    case 7: return "OMR.EA - External Access";
    default: return fmt::format("OMR bit {}", bit);
  }
}

Text bit_location_text(const DspInstruction& record, unsigned bit, const DspBitLocation& l) {
  // These three store the word back; the other bit instructions only look at it. The flag matters
  // only for the fallback that names the whole register.
  const bool write = record.kind == DspInstructionKind::Bclr || record.kind == DspInstructionKind::Bset ||
                     record.kind == DspInstructionKind::Bchg;
  const DspPeripheralRegister* r = nullptr;
  if (l.kind == DspBitLocationKind::EffectiveAddress) r = register_of(l.space, l.ea);
  // A peripheral location holds the short address pp, not the full one, hence the other lookup: pp
  // 32 stands for X:$FFE0.
  if (l.kind == DspBitLocationKind::Peripheral) r = peripheral_register_at_pp(l.space, l.value);
  if (r != nullptr) {
    // A named bit belongs to the register whose bits the table lists, the
    // one that reads (SSISR at $FFEE, never TSR): a bit instruction reads
    // the word whether or not it writes it back.
    if (const DspRegisterField* f = register_field_for_bit(*r, bit)) {
      return fmt::format("{}.{} - {}", r->read_name.value_or(r->name), upper(f->name), f->description);
    }
    // The register is known but the table lists no field for this bit, so the register itself is
    // named.
    return register_text(*r, write);
  }
  if (l.kind == DspBitLocationKind::Register) {
    if (l.reg.code == DspReg::SR) return status_bit_text(record.kind, bit);
    if (l.reg.code == DspReg::OMR) return mode_bit_text(record.kind, bit);
  }
  return std::nullopt;
}

struct MoveScan {
  Text operator()(const DspMemoryMove& m) const {
    if (const DspPeripheralRegister* r = register_of(m.space, m.ea)) return register_text(*r, m.direction == kToMemory);
    return std::nullopt;
  }
  Text operator()(const DspPeripheralToMemoryMove& m) const {
    if (const DspPeripheralRegister* r = register_of(m.peripheral_space, m.peripheral)) return register_text(*r, false);
    // The peripheral being read is named first. Only if it is not in the table is the memory side
    // tried, as its absolute address may itself be an on-chip register, which is then written.
    if (const DspPeripheralRegister* r = register_of(m.memory_space, m.memory)) return register_text(*r, true);
    return std::nullopt;
  }
  Text operator()(const DspToPeripheralMove& m) const {
    // The move stores only pp, so the full address is rebuilt: pp 40 becomes $FFE8.
    const DspPeripheralRegister* r = peripheral_register_at(m.peripheral_space, 0xFFC0u + m.pp);
    if (r == nullptr) return std::nullopt;
    // The written value is known in two cases: an immediate held in the move itself, or a source
    // whose mode is Immediate. A value read from real memory stays unknown.
    std::optional<std::uint32_t> value;
    if (!m.from_memory) value = m.immediate;
    if (m.from_memory && m.source.mode == DspEaMode::Immediate) value = m.source.value;
    if (value) {
      // Not every register has its values explained, so an empty answer falls back to the
      // register's name in its write sense.
      if (auto text = describe_peripheral_write(*r, *value)) return text;
    }
    return register_text(*r, true);
  }
  Text operator()(const DspProgramPeripheralMove& m) const {
    const DspPeripheralRegister* r = peripheral_register_at(m.peripheral_space, 0xFFC0u + m.pp);
    if (r == nullptr) return std::nullopt;
    return register_text(*r, m.w == 1);
  }
  // Overload resolution prefers the exact non-template overloads above, so this one takes just the
  // remaining kinds of move.
  Text operator()(const auto&) const { return std::nullopt; }
};

Text move_scan(const DspInstruction& record) {
  // The bound keeps a move_count larger than the array from running past its end. The first move
  // with a text ends the search, so a second register is not mentioned.
  const std::size_t count = std::min<std::size_t>(record.move_count, record.moves.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (Text t = std::visit(MoveScan{}, record.moves[i])) return t;
  }
  return std::nullopt;
}

Text instruction_part(const DspInstruction& record) {
  Text text;
  // The operands are a variant, so at most one of these tests matches and their order does not
  // matter.
  if (const auto* m = std::get_if<DspControlMoveOperands>(&record.operands)) text = control_move_text(*m);
  if (const auto* l = std::get_if<DspImmediateLogicOperands>(&record.operands)) text = immediate_logic_text(record, *l);
  if (const auto* b = std::get_if<DspBitOperands>(&record.operands)) text = bit_location_text(record, b->bit, b->location);
  if (const auto* b = std::get_if<DspBitJumpOperands>(&record.operands)) {
    text = bit_location_text(record, b->bit, b->location);
  }
  if (text) return text;
  return move_scan(record);
}

}  // namespace

// Without a record only the vector part can appear, and `annotate` switches off both parts. With
// both present, a result starts like "Vector: ACTIVE   Host Command 0 | ".
std::optional<std::string> annotate_dsp_instruction(std::uint32_t address, const DspInstruction* record, bool annotate,
                                                    bool vectors, const std::map<std::uint32_t, std::uint32_t>& p_words) {
  if (!annotate) return std::nullopt;
  Text vector;
  if (vectors && address < kVectorArea) vector = vector_part(address, record, p_words);
  if (record == nullptr) return vector;
  const Text instruction = instruction_part(*record);
  if (vector && instruction) return *vector + " | " + *instruction;
  if (vector) return vector;
  return instruction;
}

}  // namespace vq::dsp56k
