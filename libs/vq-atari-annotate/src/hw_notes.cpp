/*
 * Turns one decoded 68000 instruction into the note shown for the hardware register it touches.
 * hw_access_note drops instructions that access no register, resolves the source and destination
 * addresses from the operands and the tracked address registers, and picks the one that counts,
 * with the destination preferred. A single record at that address goes to single_record_note,
 * several go to record_list_note. Both work from one Access, which is completely filled before
 * either runs, and both prefer a decoded value over a text made from names. The two other exported
 * functions use an empty register state, so there only absolute operands give a note.
 */
#include "vq/annotate/hw_notes.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <fmt/format.h>

#include "instruction_text.hpp"
#include "vq/annotate/records.hpp"
#include "vq/annotate/register_write.hpp"
#include "vq/base/ascii.hpp"
#include "vq/hw/elements.hpp"
#include "vq/hw/note_fragments.hpp"
#include "vq/hw/register_access.hpp"
#include "vq/hw/registers.hpp"
#include "vq/m68k/forms.hpp"

namespace vq::annotate {
namespace {

using hw::HwRegister;
using m68k::MnemonicClass;
using m68k::Operand;

using Records = std::vector<const HwRegister*>;

// With any machine, every record at the address; with one, the record the
// filter accepts.
Records records_at(std::uint32_t address, hw::MachineFilter filter) {
  if (filter == hw::MachineFilter::Any) return hw::collect_hw_registers_at(address);
  if (const HwRegister* r = hw::find_hw_register(address, filter)) return {r};
  return {};
}

// Asks only whether a record exists, so no vector is built; the destination probe in
// hw_access_note calls this byte by byte until one hits.
bool any_record_at(std::uint32_t address, hw::MachineFilter filter) {
  if (filter == hw::MachineFilter::Any) return hw::hw_registers_at(address).next() != nullptr;
  return hw::find_hw_register(address, filter) != nullptr;
}

// The bytes of an access after its first, up to the top of memory.
std::uint32_t following_bytes(std::uint32_t address, std::uint32_t width) {
  // The width must be at least 1, since 0 would wrap in the subtraction. A long at 0xFFFFFFFE
  // gives min(3, 1) = 1, so callers that add up to this count never wrap round to address 0.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(width - 1u, 0xFFFFFFFFu - address));
}

bool is_register_operand(const Operand& op) {
  return op.is<m68k::DataReg>() || op.is<m68k::AddrReg>() || op.is<m68k::RegList>();
}

// An empty operand is neither register nor memory here, so an instruction whose single operand is
// only read ends in the last branch of single_record_note.
bool is_memory_operand(const Operand& op) {
  return op.is<m68k::AddrInd>() || op.is<m68k::AddrPostInc>() || op.is<m68k::AddrPreDec>() ||
         op.is<m68k::AddrDisp>() || op.is<m68k::AddrIdx>() || op.is<m68k::AbsShort>() || op.is<m68k::AbsLong>();
}

// The one-operand writes: their operand is in the first slot (the
// register-only SWAP, EXT and UNLK never reach a hardware register).
bool writes_in_place(MnemonicClass c) { return m68k::class_facts(c).roles == m68k::OperandRoles::Dest; }

// Access::written() is true for whatever has its destination at the address, ORI included. This
// test keeps the word "write" for MOVE, MOVEM and the one-operand writes.
bool is_store(MnemonicClass c) { return c == MnemonicClass::Move || c == MnemonicClass::Movem || writes_in_place(c); }

// The mass-write texts are tried only when the first record found has one of these names.
constexpr std::array<std::string_view, 8> kMfpInterruptRegisters = {
    "mfp_iera", "mfp_ierb", "mfp_ipra", "mfp_iprb", "mfp_isra", "mfp_isrb", "mfp_imra", "mfp_imrb"};

// The text applies only when both a and b are among the records the access reaches; one register
// of a pair is not enough.
struct MassWrite {
  std::string_view a, b, text;
};
constexpr MassWrite kMassWrites[] = {
    {"mfp_iera", "mfp_ierb", "disable all MFP interrupts (iera/ierb = 0)"},
    {"mfp_imra", "mfp_imrb", "mask all MFP interrupts (imra/imrb = 0)"},
    {"mfp_ipra", "mfp_iprb", "clear all pending MFP interrupts (ipra/iprb = 0)"},
    {"mfp_isra", "mfp_isrb", "clear all in-service MFP interrupts (isra/isrb = 0)"},
};

// What one instruction's access is, gathered once for the note rules.
struct Access {
  // Held by reference, so an Access must not outlive the instruction it describes.
  const m68k::DecodedInstruction& insn;
  hw::MachineFilter filter;
  std::uint32_t width = 1;
  // Addresses of the first and second operand, empty when the operand names no address or its
  // register is unknown.
  std::optional<std::uint32_t> src, dst;
  std::uint32_t address = 0;  // the address that counts
  const m68k::Immediate* immediate = nullptr;
  bool source_immediate = false;

  // Zero also stands for "no immediate", which is why source_immediate is passed along with it to
  // describe_register_write.
  std::uint32_t immediate_value() const { return immediate != nullptr ? immediate->value : 0; }
  bool from_source() const { return src && address == *src; }
  // A one-operand write such as CLR has its target in the first slot, so the second test accepts
  // the source address. from_source() is then true as well, and single_record_note has to check
  // for a write before it says "read".
  bool written() const {
    return (dst && address == *dst) ||
           (src && !dst && address == *src && writes_in_place(insn.mnemonic_class));
  }
};

// Fills the short text only; full_text has to be set separately.
void set_cut(AnnotationNote& note, const std::string& text) { note.text = shorten_comment(text); }

std::string with_vector(std::string name, const HwRegister& r) {
  if (r.kind == hw::HwKind::Vector) name += " (vector)";
  return name;
}

// The note for an address that only one record spans.
std::optional<AnnotationNote> single_record_note(const Access& a, const HwRegister& r, AnnotationNote note) {
  const auto element = hw::register_element_name(r, a.address, a.insn);
  if (!element) return std::nullopt;
  const bool vector = r.kind == hw::HwKind::Vector;
  // Vectors exist wherever a 68000 runs; only one missing on some machine
  // other than the Falcon says so.
  constexpr hw::MachineSet kBelowFalcon = hw::kSt | hw::kSte | hw::kTt | hw::kMegaSte;
  // With no machine chosen, a register missing on some machine names the ones that have it. A
  // vector present on ST, STE, TT and Mega STE but not on the Falcon stays unlabelled, while an
  // I/O register with that same set is labelled.
  const bool labelled = a.filter == hw::MachineFilter::Any && r.machines != hw::kAllMachines &&
                        ((r.machines & kBelowFalcon) != kBelowFalcon || !vector);
  std::optional<std::string_view> detail;
  if (vector) detail = "vector";
  const std::string name =
      hw::register_note_fragment({element->text, labelled ? r.machines : hw::kAllMachines, detail});
  const std::string label = fmt::format("{} - {}", name, r.description);

  const HwRegister* const one[] = {&r};
  // A value that can be decoded into fields says more than "write" or "read", so this comes before
  // the wording by access kind.
  if (auto bits = describe_register_write(one, a.insn, a.source_immediate, a.immediate_value(), a.address,
                                          element->start, a.filter)) {
    note.full_text = fmt::format("{}: {}", label, *bits);
    // "set" is used only when the instruction replaces the whole value. A record with a count of 2
    // or more keeps its name in the short text, because the fields alone would not tell which
    // element is meant.
    if (puts_whole_value(a.insn)) {
      set_cut(note, r.count < 2 ? fmt::format("set {}", *bits) : fmt::format("set {}: {}", name, *bits));
    } else if (fits_comment(note.full_text)) {
      note.text = note.full_text;
    } else {
      note.text = r.count < 2 && r.kind == hw::HwKind::Io ? *bits : fmt::format("{}: {}", name, *bits);
    }
    // Moved last, since the texts above still read the string.
    note.value_text = std::move(*bits);
    return note;
  }

  // The limit of 0xFF means the cast to a byte loses nothing. Bit 7 marks a key release: comparing
  // with $B9 gives "compare release of" and the key, comparing with $39 gives "compare" and the
  // key.
  if (a.insn.mnemonic_class == MnemonicClass::Cmpi && r.name == "ikbd_data" && a.immediate != nullptr &&
      a.insn.size == m68k::InstructionSize::byte() && a.immediate->value <= 0xFF) {
    if (const auto key = hw::ikbd_key_name(static_cast<std::uint8_t>(a.immediate->value))) {
      const std::string compare = (a.immediate->value & 0x80u) != 0 ? fmt::format("compare release of {}", *key)
                                                                     : fmt::format("compare {}", *key);
      set_cut(note, fmt::format("{} - {}", name, compare));
      note.full_text = fmt::format("{}: {}", label, compare);
      note.value_text = compare;
      note.value_known = true;
      note.value = a.immediate->value;
      return note;
    }
  }

  note.full_text = label;
  const bool system_variable = r.kind == hw::HwKind::SystemVariable;
  // LEA only takes the address, so the text must claim neither a read nor a write.
  if (a.insn.mnemonic_class == MnemonicClass::Lea) {
    set_cut(note, system_variable && fits_comment(label) ? label : name);
    return note;
  }
  const Operand& second = destination_of(a.insn);
  const bool written = a.written();
  // Reading $FF8800 returns the data of the register that was selected last,
  // not the selection: say so, the name alone would mislead.
  const std::string read_name =
      r.name == "psg_select" ? fmt::format("{}: selected register's data", name) : std::string(name);
  if (a.from_source() && is_register_operand(second) && !written) {
    const std::string read_label = fmt::format("read {}", label);
    set_cut(note, system_variable && fits_comment(read_label) ? read_label : fmt::format("read {}", read_name));
  } else if (a.from_source() && !written && is_memory_operand(second)) {
    // The register is read and its value copied elsewhere: "store" would say
    // the opposite of what happens to it.
    const auto* push = second.get<m68k::AddrPreDec>();
    // Only MOVE and MOVEM copy the value unchanged to memory; for other instructions with a memory
    // operand "save" or "push" would be wrong.
    if (a.insn.mnemonic_class != MnemonicClass::Move && a.insn.mnemonic_class != MnemonicClass::Movem) {
      set_cut(note, fmt::format("read {}", read_name));
    } else if (push != nullptr && push->reg == 7) {
      // A predecrement through A7 is the stack.
      set_cut(note, fmt::format("push {}", read_name));
    } else {
      set_cut(note, fmt::format("save {}", read_name));
    }
  } else if (written && is_store(a.insn.mnemonic_class)) {
    // A write to psg_select does set the selection, so the plain name is used here and not
    // read_name.
    set_cut(note, fmt::format("write {}", name));
  } else {
    // What remains is mainly tests, compares and read-modify-write instructions, for which neither
    // "read" nor "write" tells the whole story.
    set_cut(note, vector ? name : label);
  }
  return note;
}

bool has_record_named(const Records& records, std::string_view name) {
  for (const HwRegister* r : records) {
    if (r->name == name) return true;
  }
  return false;
}

// The note for an address that several records span: machine variants of
// one register, different registers of different machines, or the
// registers a wide access reaches.
std::optional<AnnotationNote> record_list_note(const Access& a, const Records& records, AnnotationNote note) {
  // The list must not be empty; hw_access_note has returned by then if it is. The first record
  // supplies the element name and the description for a decoded value.
  const HwRegister& first = *records.front();
  const auto element = hw::register_element_name(first, a.address, a.insn);
  if (!element) return std::nullopt;

  const MnemonicClass cls = a.insn.mnemonic_class;
  // Two ways to write zero: MOVE with an immediate 0 to a known address, and CLR, which has no
  // immediate to look at.
  const bool clears = (cls == MnemonicClass::Move && a.immediate != nullptr && a.immediate->value == 0 && a.dst) ||
                      cls == MnemonicClass::Clr;
  if (a.width > 1 && clears &&
      std::find(kMfpInterruptRegisters.begin(), kMfpInterruptRegisters.end(), first.name) !=
          kMfpInterruptRegisters.end()) {
    for (const MassWrite& m : kMassWrites) {
      // For example, a long clear at $FFFA06 covers bytes 06 to 09 and so reaches iera at 07 and
      // ierb at 09, which gives the "disable all" text.
      if (has_record_named(records, m.a) && has_record_named(records, m.b)) {
        note.text = m.text;
        note.full_text = m.text;
        note.value_text = std::string(m.text);
        return note;
      }
    }
  }

  if (auto bits = describe_register_write(records, a.insn, a.source_immediate, a.immediate_value(), a.address,
                                          element->start, a.filter)) {
    note.full_text = fmt::format("{} - {}: {}", with_vector(element->text, first), first.description, *bits);
    if (puts_whole_value(a.insn)) {
      set_cut(note, fmt::format("set {}", *bits));
    } else {
      note.text = fits_comment(note.full_text) ? note.full_text : *bits;
    }
    note.value_text = std::move(*bits);
    return note;
  }

  struct Entry {
    hw::MachineSet machines = 0;
    bool vector = false;
  };
  // Keyed by element name, so variants of one register on different machines become one entry with
  // their machine sets joined. It also folds a record that was gathered from more than one byte of
  // a wide access. The map's ordering makes the text independent of the order of the records.
  std::map<std::string, Entry> names;
  for (const HwRegister* r : records) {
    auto e = hw::register_element_name(*r, a.address, a.insn);
    if (!e) continue;
    auto [it, fresh] = names.try_emplace(std::move(e->text), Entry{r->machines, r->kind == hw::HwKind::Vector});
    if (!fresh) it->second.machines |= r->machines;
  }
  if (names.empty()) return std::nullopt;
  std::vector<std::string> fragments;
  for (const auto& [name, e] : names) {
    std::optional<std::string_view> detail;
    if (e.vector) detail = "vector";
    fragments.push_back(hw::register_note_fragment({name, e.machines, detail}));
  }
  note.text = hw::joined_note_fragment(fragments);
  note.full_text = note.text;
  return note;
}

}  // namespace

// The state must be the one from before this instruction: operand addresses are computed with
// (An)+ not yet stepped and -(An) still to be lowered. Call this ahead of
// update_address_registers.
std::optional<AnnotationNote> hw_access_note(const m68k::DecodedInstruction& insn, const AddressRegisterState& state,
                                             hw::MachineFilter filter) {
  // An address taken, not accessed; and nothing of a word that is data.
  // (The branches name their targets by displacement: no register there.)
  const m68k::ClassFacts& facts = m68k::class_facts(insn.mnemonic_class);
  // LEA also takes an address only, but it passes here and gets its own wording in
  // single_record_note.
  if (facts.flow == m68k::FlowKind::Jump || facts.flow == m68k::FlowKind::Call || facts.effect == m68k::EffectKey::Pea) {
    return std::nullopt;
  }
  // Most instructions end here, before any record is looked up.
  if (state.empty() && !has_absolute_operand(insn)) return std::nullopt;
  if (insn.is_data()) return std::nullopt;

  const std::uint32_t width = hw::access_width(insn);
  Access a{.insn = insn,
           .filter = filter,
           .width = width,
           .src = operand_io_address(&source_of(insn), state, width),
           .dst = operand_io_address(&destination_of(insn), state, width)};

  // The destination counts when any byte of it holds a record.
  bool at_destination = false;
  // A word written to an even address whose only record sits at the odd byte still counts: k = 0
  // misses and k = 1 hits.
  if (a.dst) {
    for (std::uint32_t k = 0; k <= following_bytes(*a.dst, a.width) && !at_destination; ++k) {
      at_destination = any_record_at(*a.dst + k, filter);
    }
  }
  // In a memory-to-memory move between two registers the destination wins, as the write is what
  // changes the hardware. A destination without any record gives way to the source.
  if (at_destination) {
    a.address = *a.dst;
  } else if (a.src) {
    a.address = *a.src;
  } else if (a.dst) {
    a.address = *a.dst;
  } else {
    return std::nullopt;
  }

  a.immediate = source_of(insn).get<m68k::Immediate>();
  a.source_immediate = a.immediate != nullptr && a.dst.has_value();

  Records records = records_at(a.address, filter);
  // Later bytes are searched only when the first one has no record, so a record at the exact
  // address is not mixed with its neighbours.
  if (records.empty() && a.width >= 2) {
    for (std::uint32_t k = 1; k <= following_bytes(a.address, a.width); ++k) {
      for (const HwRegister* r : records_at(a.address + k, filter)) records.push_back(r);
    }
  }
  if (records.empty()) return std::nullopt;

  AnnotationNote note;
  note.address = insn.address;
  note.kind = NoteKind::HardwareAccess;
  note.arg_state = 255;
  // An immediate with bit 31 set is negative here and is not recorded as a value: 0x7FFFFFFF is
  // kept, 0x80000000 is not.
  if (a.source_immediate && static_cast<std::int32_t>(a.immediate->value) >= 0) {
    note.value_known = true;
    note.value = a.immediate->value;
  }
  if (records.size() == 1) return single_record_note(a, *records.front(), std::move(note));
  return record_list_note(a, records, std::move(note));
}

std::optional<AnnotationNote> hw_access_note(const m68k::DecodedInstruction& insn, hw::MachineFilter filter) {
  return hw_access_note(insn, AddressRegisterState{}, filter);
}

std::optional<HwNoteTexts> hw_access_texts(const m68k::DecodedInstruction& insn, hw::MachineFilter filter) {
  auto note = hw_access_note(insn, filter);
  if (!note) return std::nullopt;
  return HwNoteTexts{std::move(note->text), std::move(note->full_text)};
}

}  // namespace vq::annotate
