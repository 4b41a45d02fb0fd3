/*
 * Finds the variable slots of a compiled STOS program and gives them readable names. Labels come
 * from the program's own tables or, when those yield no slot, from a scan of the instructions that
 * load an absolute address. When a source program is at hand, its names are laid over the slots
 * instead and checked line by line against the accesses in the code. Either way the result is a
 * map from slot address to name, which the last function turns into one comment for each
 * instruction that refers to a named slot.
 */
#include "stos/stos_variables.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "stos/stos_annotation.hpp"
#include "stos/stos_layout.hpp"
#include "stos/stos_line_table.hpp"
#include "stos/stos_operands.hpp"
#include "stos/stos_source.hpp"
#include "vq/base/bytes.hpp"

namespace zuviz {
namespace {

constexpr std::size_t kRelocTableIndex = 150;
constexpr std::size_t kVarTableIndex = 166;
constexpr std::size_t kMinimumLayoutText = 548;
// The top bit of a table entry marks an array and the other bits are the slot offset.
constexpr std::uint32_t kArrayEntry = 0x80000000u;

// A read past the end gives 0, which the callers below already take as no table, no slot or the
// end of a list.
std::uint32_t long_at(std::span<const std::uint8_t> text, std::uint64_t at) {
  return vq::read_be32(text, static_cast<std::size_t>(at)).value_or(0);
}

// The instructions before the stop address, decoded.
template <typename Visit>
void for_each_instruction(std::span<const std::uint32_t> instructions, std::optional<std::uint32_t> stop,
                          const StosDecodeContext& context, Visit visit) {
  // Without a stop address the limit lies above every 32-bit address, so the whole list is walked.
  const std::uint64_t end = stop ? std::uint64_t{*stop} : std::numeric_limits<std::uint64_t>::max();
  for (const std::uint32_t t : instructions) {
    // Ends the walk rather than skipping one entry, so the addresses have to be ascending.
    if (t >= end) break;
    if (const auto insn = decode_stos_context_at(context, t)) visit(t, *insn);
  }
}

std::uint32_t declared_text_size(std::span<const std::uint8_t> file) {
  return vq::read_be32(file, 2).value_or(0);
}

using SlotSet = std::set<std::uint32_t>;

// Adds to `into` without clearing it, so that several calls can gather into one set.
void add_difference(SlotSet& into, const SlotSet& a, const SlotSet& b) {
  for (const std::uint32_t s : a) {
    if (!b.contains(s)) into.insert(s);
  }
}

}  // namespace

std::vector<std::pair<std::uint32_t, std::uint8_t>> compiled_variable_slots(std::span<const std::uint8_t> text) {
  // Both tables feed this map: a slot found in each gets the flags of both, and the key order
  // makes the result ascending.
  std::map<std::uint32_t, std::uint8_t> slots;
  if (text.size() < kMinimumLayoutText || text[kStosLayoutMarkerIndex] != 0xFF ||
      text[kStosLayoutMarkerIndex + 1] != 0x00) {
    return {};
  }
  const std::uint32_t reloc = long_at(text, kRelocTableIndex);
  // The stream begins two bytes after the offset. Without a usable one the result is empty, even
  // if the variable table could be read.
  if (reloc == 0 || std::uint64_t{reloc} + 2 >= text.size()) return {};
  for (const StosRelocation& r : read_stos_relocation_stream(text, std::uint64_t{reloc} + 2)) {
    if (!r.variable || r.position + 4 > text.size()) continue;
    const std::uint32_t v = long_at(text, r.position);
    // The long at the relocated position is itself the slot offset; zero and odd values are not
    // taken as slots.
    if (v != 0 && v % 2 == 0) slots[v] |= r.type;
  }
  const std::uint32_t table = long_at(text, kVarTableIndex);
  // Six bytes are the two skipped at the start of the table and one entry of four.
  if (table != 0 && std::uint64_t{table} + 6 <= text.size()) {
    for (std::uint64_t at = std::uint64_t{table} + 2; at + 4 <= text.size(); at += 4) {
      const std::uint32_t entry = long_at(text, at);
      if (entry == 0) break;
      // An odd entry, or one with nothing but the array bit, is passed over; only a zero entry or
      // the end of the text ends the table.
      if ((entry & ~kArrayEntry) == 0 || entry % 2 != 0) continue;
      // For example, entry 0x80000120 gives slot 0x120 the flags 0xA0, string and array.
      slots[entry & ~kArrayEntry] |=
          static_cast<std::uint8_t>(kStosSlotString | ((entry & kArrayEntry) != 0 ? kStosSlotArray : 0));
    }
  }
  return {slots.begin(), slots.end()};
}

StosVariableNames stos_variable_labels(std::span<const std::uint8_t> file, std::optional<std::uint32_t> stop,
                                       std::span<const std::uint32_t> instructions,
                                       const StosDecodeContext& context) {
  StosVariableNames names;
  if (file.size() <= 27) return names;
  const auto slots = compiled_variable_slots(stos_text_segment(file));
  if (!slots.empty()) {
    std::size_t n = 0;
    for (const auto& [slot, flags] : slots) {
      // Flags are merged over all references, so a slot can be both string and float; string wins.
      // The number counts slots of every type together: a float followed by a string array become
      // STOS_VAR_0# and STOS_VAR_1$().
      const char* type = (flags & kStosSlotString) != 0 ? "$" : (flags & kStosSlotFloat) != 0 ? "#" : "";
      names[slot] = fmt::format("STOS_VAR_{}{}{}", n++, type, (flags & kStosSlotArray) != 0 ? "()" : "");
    }
    return names;
  }
  const std::uint32_t text_size = declared_text_size(file);
  if (text_size <= 2) return names;
  // The fallback puts the variable base two bytes below the declared text size; the test above
  // keeps this subtraction from wrapping or giving 0.
  const std::uint64_t first = text_size - 2;
  for_each_instruction(instructions, stop, context, [&](std::uint32_t, const vq::m68k::DecodedInstruction& insn) {
    const auto slot = stos_operands::lea_absolute_into(insn, 0);
    // Only whole steps of four inside the window count. With a text size of 1002 the base is 1000,
    // so address 1008 becomes STOS_VAR_2 whether or not 1004 is ever used.
    if (!slot || *slot < first || *slot >= first + kStosVariableWindow || (*slot - first) % 4 != 0) return;
    names.emplace(*slot, fmt::format("STOS_VAR_{}", (*slot - first) / 4));
  });
  return names;
}

StosVariableNames collect_stos_variables(const StosSourceProgram& source, std::uint32_t variable_start,
                                         std::span<const std::uint32_t> instructions,
                                         const StosDecodeContext& context,
                                         std::span<const std::pair<std::uint32_t, std::uint32_t>> lines) {
  if (variable_start == 0) return {};
  StosVariableNames slot_names = source_variable_slot_map(source.variables, variable_start);
  // Source lines refer to variables by index, so this holds the address for each index: the base
  // plus the sizes of all earlier variables.
  std::vector<std::uint32_t> slot_of;
  slot_of.reserve(source.variables.size());
  for (std::uint32_t slot = variable_start; const SourceVariable& v : source.variables) {
    slot_of.push_back(slot);
    slot += source_variable_slot_size(v);
  }

  std::vector<std::pair<std::uint32_t, std::uint32_t>> accesses;  // (address, slot)
  for_each_instruction(instructions, std::nullopt, context, [&](std::uint32_t t, const vq::m68k::DecodedInstruction& insn) {
    const auto slot = stos_operands::lea_absolute_into(insn, 0);
    if (slot && *slot >= variable_start && *slot < std::uint64_t{variable_start} + kStosVariableWindow) {
      accesses.emplace_back(t, *slot);
    }
  });
  SlotSet accessed;
  for (const auto& [t, slot] : accesses) {
    // One access to an address that no source variable owns means that source and program do not
    // fit together, so no name is given at all.
    if (!slot_names.contains(slot)) return {};
    accessed.insert(slot);
  }
  // Comparing counts is enough because the loop above let only known slots in: every source
  // variable has to be accessed somewhere.
  if (accessed.size() != source.variables.size()) return {};

  std::vector<std::pair<std::uint32_t, std::uint32_t>> starts(lines.begin(), lines.end());
  // Being stable, the sort keeps lines with equal addresses in their given order, and the lookup
  // below then picks the last of them.
  std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::uint32_t, SlotSet> accessed_in;  // line number -> slots
  for (const auto& [t, slot] : accesses) {
    const auto after = std::upper_bound(starts.begin(), starts.end(), t,
                                        [](std::uint32_t address, const auto& line) { return address < line.first; });
    // Code before the first line start belongs to no line and takes no part in the comparison.
    if (after == starts.begin()) continue;
    accessed_in[std::prev(after)->second].insert(slot);
  }
  std::map<std::uint32_t, SlotSet> mentioned;  // M(L)
  std::map<std::uint32_t, SlotSet> required;   // R(L): mentioned, not marked
  for (const SourceLine& line : source.lines) {
    SlotSet& m = mentioned[line.number];
    SlotSet& r = required[line.number];
    for (const std::size_t v : line.used) {
      if (v >= slot_of.size()) continue;
      m.insert(slot_of[v]);
      if (std::find(line.optional.begin(), line.optional.end(), v) == line.optional.end()) r.insert(slot_of[v]);
    }
  }
  SlotSet conflicts;
  // Static, because the lambda below returns a reference to it.
  static const SlotSet kNone;
  const auto set_of = [](const std::map<std::uint32_t, SlotSet>& sets, std::uint32_t line) -> const SlotSet& {
    const auto it = sets.find(line);
    return it == sets.end() ? kNone : it->second;
  };
  std::set<std::uint32_t> line_numbers;
  for (const auto& [line, slots] : accessed_in) line_numbers.insert(line);
  for (const auto& [line, slots] : mentioned) line_numbers.insert(line);
  for (const std::uint32_t line : line_numbers) {
    // A slot is in doubt when a line accesses it without mentioning it, or mentions it as required
    // without accessing it. An optional mention may go without an access.
    add_difference(conflicts, set_of(accessed_in, line), set_of(mentioned, line));
    add_difference(conflicts, set_of(required, line), set_of(accessed_in, line));
  }
  // Such a conflict costs only the slot concerned its name; the others keep theirs.
  for (const std::uint32_t slot : conflicts) slot_names.erase(slot);
  return slot_names;
}

StosComments stos_variable_comments(const StosVariableNames& names, bool stop_at_user_code_end,
                                    std::optional<std::uint32_t> stop, std::span<const std::uint32_t> instructions,
                                    const StosDecodeContext& context) {
  StosComments comments;
  if (names.empty()) return comments;
  const std::optional<std::uint32_t> end = stop_at_user_code_end ? stop : std::nullopt;
  for_each_instruction(instructions, end, context, [&](std::uint32_t t, const vq::m68k::DecodedInstruction& insn) {
    for (const vq::m68k::Operand& operand : insn.operands) {
      const auto* abs = operand.get<vq::m68k::AbsLong>();
      if (abs == nullptr) continue;
      // The first operand that matches supplies the comment, so an instruction with two named
      // slots shows one.
      if (const auto name = names.find(abs->addr); name != names.end()) {
        comments[t] = name->second;
        return;
      }
    }
  });
  return comments;
}

}  // namespace zuviz
