/*
 * Puts into words what an instruction does to a hardware register, for use as an annotation.
 * describe_register_write sorts the instruction into one of two paths. A store that replaces the
 * whole value goes through written_register_value, and the number found there is split into named
 * fields. An AND, OR, EOR or bit instruction with an immediate is reduced to a mask of touched
 * bits, and the fields under that mask are named. Both paths collect their texts in a FieldGroups
 * map, so the output follows bit order, and nullopt means that nothing definite can be said.
 */
#include "vq/annotate/register_write.hpp"

#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "instruction_text.hpp"
#include "vq/annotate/notes.hpp"
#include "vq/base/ascii.hpp"
#include "vq/hw/elements.hpp"
#include "vq/hw/note_fragments.hpp"
#include "vq/hw/register_access.hpp"

namespace vq::annotate {
namespace {

using hw::HwBitField;
using hw::HwRegister;

// The MFP's timer clock after the /64 prescaler, and the reload value TOS
// gives timer C for its 200 Hz system tick.
constexpr std::uint32_t kTimerClockHz = 38400;
constexpr std::uint32_t kSystemTickReload = 192;

// Descriptions speak for every record at once, so they must all be one
// register in different machine variants.
bool one_register(RegisterRecords records) {
  // With no record there is no register to speak for, and front() on an empty span would be
  // undefined.
  if (records.empty()) return false;
  const HwRegister& first = *records.front();
  for (const HwRegister* r : records) {
    if (r->name != first.name || r->size != first.size) return false;
  }
  return true;
}

// A field without machines of its own belongs to its register; filters 0
// and 1 ask for no particular machine.
bool field_passes(const HwBitField& f, hw::MachineFilter filter) {
  if (filter == hw::MachineFilter::Any || filter == hw::MachineFilter::AllMachines || f.machines == 0) return true;
  return hw::machines_pass(f.machines, filter);
}

// Size 1 gives $FF and size 2 gives $FFFF. Sizes of 4 and more are answered separately because
// shifting a 32-bit value by 32 is undefined.
std::uint32_t size_mask(std::uint8_t size) {
  return size >= 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8u * size)) - 1u;
}

std::optional<std::uint32_t> integer_width(std::uint8_t size_code) {
  switch (size_code) {
    case m68k::InstructionSize::kByte: return 1;
    case m68k::InstructionSize::kWord: return 2;
    case m68k::InstructionSize::kLong: return 4;
    default: return std::nullopt;
  }
}

// Zero counts as 256, the longest countdown, so it reads 150 Hz (38400 / 256). A divisor that
// leaves a remainder is shown rounded with a tilde: 7 gives ~5485.7 Hz.
std::string timer_c_text(std::uint32_t value) {
  const std::uint32_t divisor = value == 0 ? 256 : value;
  std::string rate;
  if (divisor == kSystemTickReload) {
    rate = "200 Hz";
  } else if (kTimerClockHz % divisor == 0) {
    rate = fmt::format("{} Hz", kTimerClockHz / divisor);
  } else {
    rate = fmt::format("~{:.1f} Hz", static_cast<double>(kTimerClockHz) / divisor);
  }
  return fmt::format("timer_c countdown to {} (assuming /64 prescaler)", rate);
}

// Texts grouped by the bits they describe, in ascending bit order.
using FieldGroups = std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<std::string>>;

// Records for different machine variants often repeat the same field, so an equal text on the same
// bits is dropped. Differing texts on the same bits are kept side by side and joined later.
void add_once(FieldGroups& groups, const HwBitField& f, std::string text) {
  auto& texts = groups[{f.shift, f.width}];
  for (const std::string& t : texts) {
    if (t == text) return;
  }
  texts.push_back(std::move(text));
}

// Needs at least one record, which describe_register_write checks beforehand. An Io register
// without describable fields yields nullopt, while other kinds still fall back to the plain
// number.
std::optional<std::string> describe_value_write(RegisterRecords records, std::uint32_t value,
                                                hw::MachineFilter filter) {
  const HwRegister& r = *records.front();
  if (r.kind == hw::HwKind::Io) return describe_register_value(records, value, filter);
  // Pointers and handlers hold addresses, so they are padded to eight hex digits and skip the
  // field lookup.
  if (r.content == hw::HwContent::Pointer) return fmt::format("{}.pointer = ${:08X}", r.name, value);
  if (r.content == hw::HwContent::Handler) return fmt::format("{}.handler = ${:08X}", r.name, value);
  // A plain value has only the whole-value field; its field text would
  // just repeat the value.
  const bool structured = r.bits.size() > 1 || (r.bits.size() == 1 && r.bits.front().name != "value");
  if (structured) {
    if (auto text = describe_register_value(records, value, filter)) return text;
  }
  return fmt::format("{}.value = #${:X}", r.name, value);
}

// Reduces the instruction to an operation word and a mask in the register's own bit positions. The
// projection is needed because the access may start at another address or have another width than
// the register.
std::optional<std::string> describe_bit_step(RegisterRecords records, const m68k::DecodedInstruction& insn,
                                             std::uint32_t immediate, std::uint32_t access_address,
                                             std::uint32_t element_start, hw::MachineFilter filter) {
  const HwRegister& r = *records.front();
  const auto project = [&](std::uint32_t value) {
    return hw::project_value_bytes(false, insn.size.code, value, access_address, element_start, r.size);
  };
  std::string_view operation;
  std::uint32_t mask = 0;
  bool write = true;
  const m68k::Operation op = m68k::operation_of(insn);
  if (op == m68k::Operation::And || op == m68k::Operation::Or || op == m68k::Operation::Xor) {
    // The immediate forms: ANDI, ORI and EORI (the register forms take no
    // immediate into memory).
    const auto bytes = project(immediate);
    if (!bytes) return std::nullopt;
    if (op == m68k::Operation::And) {
      operation = "clear";
      // AND clears the bits that are zero in the immediate, but just those the access reaches.
      // With mask $FF and value $FE the result is $01, so a single bit is reported as cleared.
      mask = bytes->mask & ~bytes->value;
    } else {
      operation = op == m68k::Operation::Or ? "set" : "toggle";
      // OR and EOR act where the immediate has ones, so the projected value is itself the mask.
      mask = bytes->value;
    }
  } else if (const auto action = m68k::bit_action_of(insn)) {
    // Memory bit operations are byte-wide: a bit number above 7 names no
    // bit of the byte.
    if (immediate > 7) return std::nullopt;
    // The bit number becomes a one-bit value first, so it takes the same projection as the logical
    // forms: bit 3 becomes $08.
    const auto bytes = project(std::uint32_t{1} << immediate);
    if (!bytes) return std::nullopt;
    mask = bytes->value;
    switch (*action) {
      case m68k::BitAction::Test:
        operation = "test";
        // A test leaves the register unchanged, so the field lookup must ask for readable fields
        // instead of writable ones.
        write = false;
        break;
      case m68k::BitAction::Set: operation = "set"; break;
      case m68k::BitAction::Clear: operation = "clear"; break;
      case m68k::BitAction::Change: operation = "toggle"; break;
    }
  } else {
    return std::nullopt;
  }
  return describe_bit_operation(records, mask, operation, filter, write);
}

}  // namespace

// Cuts the register's bytes out of a big-endian access. For a long move of $12345678 to address
// $100 and a one-byte register at $102, reach is 3 and the shift is 8, which leaves $56. Returns
// nullopt when the value is unknown or the access does not cover the register.
std::optional<std::uint32_t> written_register_value(const m68k::DecodedInstruction& insn, bool source_immediate,
                                                    std::uint32_t value, std::uint32_t register_address,
                                                    std::uint8_t register_size, std::uint32_t access_address) {
  if (!puts_whole_value(insn)) return std::nullopt;
  std::uint32_t written = 0;
  std::uint32_t width = 1;  // Scc writes a byte
  const m68k::ClassFacts& facts = m68k::class_facts(insn.mnemonic_class);
  if (facts.effect == m68k::EffectKey::Set) {
    // Condition T always holds and stores all ones, which the mask at the end trims to the
    // register's size. Otherwise the written value stays zero.
    if (m68k::condition_of(insn) == m68k::Condition::T) written = 0xFFFFFFFFu;
  } else {
    if (insn.size.kind != m68k::SizeKind::Integer) return std::nullopt;
    const auto w = integer_width(insn.size.code);
    if (!w) return std::nullopt;
    width = *w;
    if (facts.effect == m68k::EffectKey::Move) {
      // A move from a register or from memory stores a value that cannot be read off the
      // instruction. A clear passes by this check and keeps the zero set above.
      if (!source_immediate) return std::nullopt;
      written = value;
    }
  }
  // The register must lie wholly inside the access.
  if (access_address > register_address) return std::nullopt;
  // The subtraction cannot wrap, because an access starting above the register has just been
  // refused. The sum is made in 64 bits so that adding the size cannot overflow either.
  const std::uint64_t reach = std::uint64_t{register_address - access_address} + register_size;
  if (reach > width) return std::nullopt;
  const auto shift = static_cast<unsigned>(8 * (width - reach));
  // A shift of 32 arises with a long access and a reach of zero, and shifting a 32-bit value that
  // far is undefined, so zero is substituted.
  return (shift >= 32 ? 0 : written >> shift) & size_mask(register_size);
}

std::optional<std::string> describe_register_write(RegisterRecords records, const m68k::DecodedInstruction& insn,
                                                   bool source_immediate, std::uint32_t immediate,
                                                   std::uint32_t access_address, std::uint32_t element_start,
                                                   hw::MachineFilter filter) {
  // This check must come first, since the code below and the helpers it calls read the front
  // record.
  if (records.empty()) return std::nullopt;
  const HwRegister& r = *records.front();
  // A wide access into an array writes several elements: no one value.
  if (r.count >= 2 && hw::access_width(insn) > std::max<std::uint32_t>(r.stride, 1)) return std::nullopt;
  const m68k::ClassFacts& facts = m68k::class_facts(insn.mnemonic_class);
  // These instructions replace the old contents, so a missing value ends the attempt here instead
  // of trying the bit path.
  if (facts.effect == m68k::EffectKey::Move || facts.effect == m68k::EffectKey::Set || m68k::clears_operand(facts)) {
    const auto value =
        written_register_value(insn, source_immediate, immediate, element_start, r.size, access_address);
    if (!value) return std::nullopt;
    return describe_value_write(records, *value, filter);
  }
  // Without an immediate the affected bits are unknown, and the bit path has nothing to build a
  // mask from.
  if (insn.size.kind != m68k::SizeKind::Integer || !source_immediate) return std::nullopt;
  return describe_bit_step(records, insn, immediate, access_address, element_start, filter);
}

// The timer data registers are answered by name before any field is looked at, and of these timer
// C alone uses the value. For other registers each writable field is extracted and printed,
// including those that are zero.
std::optional<std::string> describe_register_value(RegisterRecords records, std::uint32_t value,
                                                   hw::MachineFilter filter) {
  if (!one_register(records)) return std::nullopt;
  const HwRegister& first = *records.front();
  const std::string_view name = first.name;
  if (name == "mfp_tadr") return "timer_a countdown reload";
  if (name == "mfp_tddr") return "timer_d countdown reload";
  if (name == "mfp_tbdr") return "timer_b countdown reload (event count / scanline timer)";
  if (name == "mfp_tcdr") return timer_c_text(value);

  const std::uint32_t register_mask = size_mask(first.size);
  FieldGroups groups;
  for (const HwRegister* r : records) {
    for (const HwBitField& f : r->bits) {
      // A field that extends past the register's size is left out, because the value has no bits
      // for it. Fields that cannot be written say nothing about a store.
      if ((f.mask() & ~register_mask) != 0 || !field_passes(f, filter) || !f.writable()) continue;
      const std::uint32_t v = f.extract(value);
      switch (f.meaning) {
        case hw::BitMeaning::Reserved:
        case hw::BitMeaning::Undocumented: break;
        case hw::BitMeaning::Named:
          if (f.values != nullptr) {
            // The break leaves the switch when a name was found. A missing table or an unlisted
            // value falls through to the number, so 10 is printed as #$A.
            if (auto named = describe_named_value(*f.values, static_cast<std::int32_t>(v))) {
              add_once(groups, f, fmt::format("{} = {}", f.name, *named));
              break;
            }
          }
          [[fallthrough]];
        default: add_once(groups, f, fmt::format("{} = #${:X}", f.name, v)); break;
      }
    }
  }
  // The empty result lets describe_value_write fall back to the plain number.
  if (groups.empty()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& [bits, texts] : groups) parts.push_back(hw::joined_note_fragment(texts));
  return fmt::format("{}.{}", name, fmt::join(parts, ", "));
}

// Names the fields that share at least one bit with the mask. Field values are not given, since
// the instruction leaves the other bits as they were and those are unknown here. A zero mask, as
// from an OR with zero, matches no field and gives nullopt.
std::optional<std::string> describe_bit_operation(RegisterRecords records, std::uint32_t mask,
                                                  std::string_view operation, hw::MachineFilter filter,
                                                  bool write) {
  if (!one_register(records)) return std::nullopt;
  const hw::FieldAccess wanted = write ? hw::FieldAccess::Write : hw::FieldAccess::Read;
  FieldGroups groups;
  for (const HwRegister* r : records) {
    for (const HwBitField& f : r->bits) {
      // Named and numeric fields; reserved and undocumented bits say nothing.
      const bool described = static_cast<std::uint8_t>(f.meaning) < static_cast<std::uint8_t>(hw::BitMeaning::Reserved);
      const bool reachable = f.access == hw::FieldAccess::ReadWrite || f.access == wanted;
      // The described flag depends on the declaration order of BitMeaning: a meaning placed at or
      // after Reserved is silently skipped here.
      if ((f.mask() & mask) == 0 || !described || !field_passes(f, filter) || !reachable) continue;
      add_once(groups, f, std::string(f.name));
    }
  }
  if (groups.empty()) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& [bits, names] : groups) {
    // The front record's name can stand for the whole list because one_register has confirmed that
    // the names agree.
    parts.push_back(hw::field_list_fragment(operation, records.front()->name, names));
  }
  return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace vq::annotate
