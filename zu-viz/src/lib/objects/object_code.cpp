/*
 * Finds the routines, call names and operand names of an object's text sections, and answers
 * single-address queries about strings, instructions and symbols. The analysis first brings symbol
 * values to addresses, then handles the sections one by one with a shared index of named symbols.
 * Within a section, symbols and relocation targets seed a walk of the code, jump tables extend
 * that walk until it stops growing, and relocations then name the calls. Only after routine
 * discovery has taken over the instruction map are operands given their references, from
 * relocations first and from PC-relative addresses where the slot is still free. The query
 * functions near the end work without the analysis, on the object or on a context prepared for one
 * section.
 */
#include "objects/object_code.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <string_view>
#include <utility>

#include "classify/cpu_detect.hpp"
#include "classify/dispatch_tables.hpp"
#include "core/dis_options.hpp"
#include "core/label_names.hpp"
#include "input/collections.hpp"
#include "input/image_access.hpp"
#include "render/processor_directives.hpp"
#include "vq/link/object_rows.hpp"

namespace zuviz {

namespace {

using vq::link::ObjectFile;
using vq::link::ObjectReloc;
using vq::link::ObjectSection;
using vq::link::ObjectSymbol;
using vq::link::RelocKind;
using vq::link::SectionIndex;
using vq::m68k::DecodedInstruction;
using vq::m68k::MnemonicClass;
using vq::m68k::Operand;

// The index means something only under the Idx tag, so the tag is tested first and a symbol with
// another tag belongs to no section here, whatever its index field holds.
bool defined_in(const ObjectSymbol& s, std::size_t section) {
  return s.section.tag == SectionIndex::Tag::Idx && s.section.index == section;
}

// BRA, BSR, Bcc and DBcc: flow through a displacement, no address field.
bool is_branch(MnemonicClass c) {
  return is_flow_resolving(c) && c != MnemonicClass::Jmp && c != MnemonicClass::Jsr;
}

bool is_pc_relative(RelocKind kind) {
  return kind.code == RelocKind::kPc32 || kind.code == RelocKind::kPc16 || kind.code == RelocKind::kPc8;
}

// The sum is formed in 64 bits and capped, since a 32-bit sum could wrap below the start:
// 0xFFFFFFF0 plus 0x20 gives 0xFFFFFFFF here instead of 0x10, and range tests against the end keep
// working.
std::uint32_t saturating_end(std::uint32_t start, std::size_t length) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{start} + length, std::numeric_limits<std::uint32_t>::max()));
}

// The named symbols of each section reference, sorted by value and, on
// equal values, by table order: the searches by value of the analysis are
// binary searches here instead of a scan of the table per relocation.
class NamedSymbols {
 public:
  // Keeps only a view of the table and stores indexes into it, so the table must outlive this
  // object and must not change meanwhile. Unnamed symbols are left out, which is why a search
  // never returns one.
  explicit NamedSymbols(std::span<const ObjectSymbol> symbols) : symbols_(symbols) {
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (!symbols[i].name.empty()) by_reference_[key(symbols[i].section)].push_back(i);
    }
    // The lists were filled in table order and the sort is stable, so symbols of equal value stay
    // in table order. Both searches rely on this to choose among duplicates.
    for (auto& [k, list] : by_reference_) {
      std::ranges::stable_sort(list, {}, [&](std::size_t i) { return symbols_[i].value; });
    }
  }

  // The first symbol in table order of `reference` whose value is `value`.
  const ObjectSymbol* first_at(SectionIndex reference, std::uint32_t value) const {
    const auto* list = find(reference);
    if (list == nullptr) return nullptr;
    // The lower bound lands on the first entry not below the value, so of several symbols at the
    // same value the earliest in the table is returned.
    const auto at = std::ranges::lower_bound(*list, value, {}, [&](std::size_t i) { return symbols_[i].value; });
    return at != list->end() && symbols_[*at].value == value ? &symbols_[*at] : nullptr;
  }

  // The symbol of `reference` with the highest value not above `target`,
  // the last in table order among equal values.
  const ObjectSymbol* closest_below(SectionIndex reference, std::int64_t target) const {
    const auto* list = find(reference);
    if (list == nullptr || target < 0) return nullptr;
    // The upper bound is the first entry above the target, and the one before it is the answer.
    // With values 0, 0x10, 0x10 and 0x20 and a target of 0x18 it stops at 0x20 and steps back to
    // the second 0x10. The comparison runs in 64 bits, so a target beyond the 32-bit range is not
    // cut down to a wrong match.
    const auto at = std::ranges::upper_bound(*list, target, {},
                                             [&](std::size_t i) { return std::int64_t{symbols_[i].value}; });
    return at == list->begin() ? nullptr : &symbols_[*std::prev(at)];
  }

 private:
  // The section index counts only for an indexed reference.
  static std::pair<SectionIndex::Tag, std::uint16_t> key(SectionIndex s) {
    // Every reference with a tag other than Idx gets index 0, so symbols sharing such a tag end up
    // in one list even if their index fields differ.
    return {s.tag, s.tag == SectionIndex::Tag::Idx ? s.index : std::uint16_t{0}};
  }
  const std::vector<std::size_t>* find(SectionIndex reference) const {
    const auto it = by_reference_.find(key(reference));
    return it == by_reference_.end() ? nullptr : &it->second;
  }

  std::span<const ObjectSymbol> symbols_;
  std::map<std::pair<SectionIndex::Tag, std::uint16_t>, std::vector<std::size_t>> by_reference_;
};

// The reached instruction whose bytes hold `address`.
const DecodedInstruction* covering_instruction(const InstructionMap& instructions, std::uint32_t address) {
  // Takes the last instruction starting at or before the address and checks that it reaches that
  // far. An instruction at 0x100 of length 6 covers 0x100 to 0x105, so 0x106 gives null unless
  // another instruction starts there. The pointer refers into the map and dies when the map is
  // replaced.
  auto it = instructions.upper_bound(address);
  if (it == instructions.begin()) return nullptr;
  --it;
  return std::uint64_t{it->first} + it->second.length > address ? &it->second : nullptr;
}

// Where a relocation of an object lies as an address.
std::uint32_t reloc_address(const ObjectFile& object, const ObjectReloc& r) {
  // For a relocatable object the section index is used unchecked, so callers pass only relocations
  // already matched to an existing section.
  if (object.e_type != 1) return r.offset;
  return r.offset + object.sections[r.section].addr;
}

// The call target a relocated operand gives its instruction.
std::optional<KnownTarget> relocated_call_target(const ObjectFile& object, const NamedSymbols& named,
                                                 std::size_t section, const DecodedInstruction& insn,
                                                 const ObjectReloc& r, std::uint32_t address) {
  const MnemonicClass c = insn.mnemonic_class;
  // An immediate moved into an address register counts like LEA, because the register may later
  // serve as the address of a call.
  const bool loads_address = (c == MnemonicClass::Move || c == MnemonicClass::Movea) &&
                             insn.operands[0].is<vq::m68k::Immediate>() && insn.operands[1].is<vq::m68k::AddrReg>();
  if (!(c == MnemonicClass::Lea || is_flow_resolving(c) || loads_address)) return std::nullopt;
  if (r.symbol >= object.symbols.size()) return std::nullopt;
  const ObjectSymbol& s = object.symbols[r.symbol];
  std::uint32_t target = static_cast<std::uint32_t>(r.addend) + s.value;
  // The processor adds a displacement to the instruction address plus 2, while the relocation
  // counts from its field. With the field at 0x102 of an instruction at 0x100 the correction is 0;
  // with a byte field at 0x101 it is 1, which cancels the usual addend of -1.
  if (is_pc_relative(r.rtype)) target += insn.address - address + 2;
  if (defined_in(s, section)) return KnownTarget{std::string(s.name), target};
  std::string name(s.name);
  // An unnamed symbol, such as a section symbol, says nothing by itself, so a named symbol of the
  // same section exactly at the target lends its name. The address stays empty in the result
  // because it does not lie in the section being walked.
  if (name.empty()) {
    if (const ObjectSymbol* same = named.first_at(s.section, target)) name = same->name;
  }
  return KnownTarget{std::move(name), std::nullopt};
}

// The call target of a branch of a linked object whose field is no
// placeholder: the branch's own target, named after the symbols.
KnownTarget branch_call_target(const ObjectFile& object, const NamedSymbols& named, std::size_t section,
                               const DecodedInstruction& insn, const ObjectReloc& r) {
  std::optional<std::uint32_t> target;
  // The first operand that carries a code address decides. DBcc has its counter register in the
  // first slot and its target in the second, so both have to be looked at.
  for (const Operand* op : {&insn.operands[0], &insn.operands[1]}) {
    if (const auto* pc = op->get<vq::m68k::PcDisp>()) {
      target = pc->addr;
    } else if (const auto* bt = op->get<vq::m68k::BranchTarget>()) {
      target = bt->addr;
    }
    if (target) break;
  }
  const auto by_target = [&]() -> std::string {
    if (!target) return {};
    const ObjectSymbol* at = named.first_at(SectionIndex::idx(static_cast<std::uint16_t>(section)), *target);
    return at != nullptr ? std::string(at->name) : std::string();
  };
  std::string name;
  if (r.symbol < object.symbols.size()) {
    const ObjectSymbol& s = object.symbols[r.symbol];
    // A symbol of this section may be only the base of the relocation, so its name is taken only
    // if its value is the target itself. For a symbol at 0x1000 and a branch to 0x1010 the name is
    // searched at 0x1010 instead. A symbol from elsewhere keeps its name without this test.
    if (!s.name.empty() && (!defined_in(s, section) || (target && s.value == *target))) {
      name = s.name;
    } else {
      name = by_target();
    }
  } else if (!object.symbols.empty()) {
    name = by_target();
  }
  return KnownTarget{std::move(name), target};
}

// Bytes an operand's extension words take, none for a kind that no
// relocation can be placed in.
std::optional<std::uint32_t> extension_bytes(const Operand& op, const DecodedInstruction& insn) {
  // Zero and no value differ: a register operand takes no bytes and the next operand starts at the
  // same place, while an unlisted kind makes the position of whatever follows unknown.
  switch (op.tag()) {
    case Operand::kAbsShort:
    case Operand::kPcDisp:
      return 2;
    case Operand::kAbsLong:
      return 4;
    case Operand::kImmediate:
      // A byte immediate still occupies a whole extension word, so only the longword size takes 4
      // bytes.
      return insn.size == vq::m68k::InstructionSize::longword() ? 4 : 2;
    case Operand::kDataReg:
    case Operand::kAddrReg:
    case Operand::kAddrInd:
    case Operand::kAddrPostInc:
    case Operand::kAddrPreDec:
    case Operand::kEmptyTag:
      return 0;
    default:
      return std::nullopt;
  }
}

// Admits only instructions whose operand extensions are taken to start right after a single opcode
// word, the layout that the placing below computes with. Adding one with a second command word
// before its operands would shift both slots.
bool places_operands(MnemonicClass c) {
  switch (c) {
    case MnemonicClass::Move:
    case MnemonicClass::Movea:
    case MnemonicClass::Lea:
    case MnemonicClass::Pea:
    case MnemonicClass::Clr:
    case MnemonicClass::Cmp:
    case MnemonicClass::Cmpi:
    case MnemonicClass::Tst:
      return true;
    default:
      return false;
  }
}

// Puts `ref` into the operand slot whose extension bytes hold `address`.
void place_reference(OperandReferences& entry, const DecodedInstruction& insn, std::uint32_t address,
                     OperandReference ref) {
  // Slot ranges follow from the sizes: a longword MOVE at 0x100 from an immediate to a long
  // absolute address has its first operand at 0x102 to 0x105 and its second at 0x106 to 0x109.
  // Without a size for the first operand the second cannot be located either, and the entry is
  // only marked as unplaced.
  const auto size0 = extension_bytes(insn.operands[0], insn);
  if (places_operands(insn.mnemonic_class) && size0) {
    const std::uint64_t start0 = std::uint64_t{insn.address} + 2;
    const std::uint64_t start1 = start0 + *size0;
    if (address >= start0 && address < start1) {
      entry.operand0 = std::move(ref);
      return;
    }
    const auto size1 = extension_bytes(insn.operands[1], insn);
    if (size1 && address >= start1 && address < start1 + *size1) {
      entry.operand1 = std::move(ref);
      return;
    }
  }
  entry.unplaced = true;
}

std::optional<std::string> string_in(const ObjectSection& s, std::int64_t target) {
  // The target is a signed 64-bit sum and may be negative or exceed 32 bits, so both limits are
  // tested before it is narrowed. Otherwise a wrapped value could hit unrelated text.
  if (target < s.addr || target > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  if (target - s.addr >= static_cast<std::int64_t>(s.data.size())) return std::nullopt;
  return read_ascii_cstring_at(s.data, s.addr, static_cast<std::uint32_t>(target));
}

// What a relocated operand stands for: the closest named symbol at or
// below its target in the same section, else the section or "external".
void add_operand_reference(FunctionDiscovery& out, const ObjectFile& object, const NamedSymbols& named,
                           const DecodedInstruction& insn, const ObjectReloc& r, std::uint32_t address) {
  // The symbol index is not checked here; the caller must have done so.
  const ObjectSymbol& s = object.symbols[r.symbol];
  const std::int64_t target = std::int64_t{r.addend} + s.value;
  const ObjectSymbol* chosen = &s;
  // Compilers often relocate against a section symbol with an addend. For an unnamed symbol of
  // value 0 and addend 0x24, a named symbol at 0x20 in that section turns the reference into that
  // name with offset 4.
  if (s.name.empty()) {
    if (const ObjectSymbol* below = named.closest_below(s.section, target)) chosen = below;
  }
  const bool indexed = s.section.tag == SectionIndex::Tag::Idx;
  const ObjectSection* home = indexed && s.section.index < object.sections.size() ? &object.sections[s.section.index]
                                                                                  : nullptr;
  OperandReference ref;
  ref.name = chosen->name;
  if (ref.name.empty()) ref.name = !indexed ? "external" : home != nullptr ? std::string(home->name) : "section";
  if (home != nullptr) ref.section = std::string(home->name);
  // The offset counts from the chosen symbol, not from the relocation's own, so name plus offset
  // still gives the target. It is negative when a named symbol comes with a negative addend.
  ref.offset = target - chosen->value;
  if (home != nullptr) {
    // The reference is the key of its string, so this has to come before the reference is moved
    // into the operand slot.
    if (auto text = string_in(*home, target)) out.referenced_strings.insert_or_assign(ref, std::move(*text));
  }
  place_reference(out.operand_references[insn.address], insn, address, std::move(ref));
}

// A PC-relative source that no relocation named: the section's closest
// named symbol at or below its target, else the section itself.
void add_pc_relative_references(FunctionDiscovery& out, const ObjectFile& object, const NamedSymbols& named,
                                std::size_t section) {
  const ObjectSection& s = object.sections[section];
  for (const auto& [address, insn] : out.instructions) {
    const MnemonicClass c = insn.mnemonic_class;
    if (c != MnemonicClass::Move && c != MnemonicClass::Movea && c != MnemonicClass::Lea && c != MnemonicClass::Pea) {
      continue;
    }
    const auto* pc = insn.operands[0].get<vq::m68k::PcDisp>();
    if (pc == nullptr) continue;
    OperandReferences& entry = out.operand_references[address];
    // A reference placed from a relocation wins. This holds only because the relocations have been
    // handled before this function runs.
    if (entry.operand0) continue;
    OperandReference ref;
    ref.section = std::string(s.name);
    if (const ObjectSymbol* below =
            named.closest_below(SectionIndex::idx(static_cast<std::uint16_t>(section)), pc->addr)) {
      ref.name = below->name;
      ref.offset = std::int64_t{pc->addr} - below->value;
    } else {
      ref.name = s.name;
      // With no named symbol at or below the target, the offset counts from the section's address,
      // matching the section name used as the base.
      ref.offset = std::int64_t{pc->addr} - s.addr;
    }
    if (auto text = string_in(s, pc->addr)) out.referenced_strings.insert_or_assign(ref, std::move(*text));
    entry.operand0 = std::move(ref);
  }
}

// The case tables behind PC-indexed jumps, found as in programs: each
// table's targets become seeds of another walk until no new table shows,
// so the case code is decoded and belongs to the routine that jumps.
struct ObjectDispatch {
  // Maps the address of a jump to its case targets. The keys also mark the jumps already resolved,
  // so a later round does not match them again.
  std::map<std::uint32_t, std::vector<std::uint32_t>> successors;
  // Maps the start of a table to its end and the base address that came with it.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> offset_tables;
};

ObjectDispatch follow_case_tables(const ObjectSection& s, vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu,
                                  std::vector<std::uint32_t> seeds, const std::set<std::uint32_t>& positions,
                                  InstructionMap& instructions) {
  ObjectDispatch out;
  const std::uint32_t end = saturating_end(s.addr, s.data.size());
  // Each round adds at least one table site, so the rounds are bounded by
  // the number of jumps.
  for (bool grew = true; grew;) {
    grew = false;
    // Section offsets of the instructions passed so far in this round, in address order, which
    // give the table matcher the code leading up to the jump. It starts empty in every round
    // because the instruction map may have changed.
    std::vector<std::uint64_t> recent;
    for (const auto& [a, insn] : instructions) {
      const std::uint64_t offset = a - s.addr;
      if ((insn.mnemonic_class == MnemonicClass::Jmp || insn.mnemonic_class == MnemonicClass::Jsr) &&
          !out.successors.contains(a)) {
        const auto table = match_bra_jump_table(insn, s.addr, end, s.data, recent, offset, insn.length, cpu, fpu);
        if (table) {
          std::vector<std::uint32_t> targets;
          if (table->kind == 0) {
            // Entries of this kind come in pairs of which the first value is the target: from a,
            // b, c, d the targets are a and c. The bound skips a last value that has no partner.
            for (std::size_t i = 0; i + 1 < table->entries.size(); i += 2) {
              seeds.push_back(table->entries[i]);
              targets.push_back(table->entries[i]);
            }
          } else {
            targets = table->entries;
            seeds.insert(seeds.end(), targets.begin(), targets.end());
            if (table->base) out.offset_tables.insert_or_assign(table->start, std::pair{table->end, *table->base});
          }
          out.successors.emplace(a, std::move(targets));
          grew = true;
        }
      }
      recent.push_back(offset);
    }
    // The walk is repeated only after the pass, since replacing the map inside the loop would
    // invalidate the iteration. The seeds keep growing over the rounds, so code found through
    // earlier tables stays reachable.
    if (grew) instructions = reachable_code_from_slice(s.data, s.addr, cpu, fpu, seeds, positions);
  }
  return out;
}

// Order matters throughout: seeds and relocation positions come before the walk, case tables
// before the call names, and routine discovery before the operand references. The section index
// must be valid.
FunctionDiscovery analyse_section(const ObjectFile& object, const NamedSymbols& named, std::size_t section,
                                  vq::m68k::CpuModel cpu, vq::m68k::FpuKind fpu) {
  const ObjectSection& s = object.sections[section];
  const bool relocatable = object.e_type == 1;
  std::vector<FunctionSeed> seeds = collect_entry_symbols(object.symbols, section);
  // Only a linked object has a meaningful entry address here, and it becomes a nameless seed only
  // in the section whose range holds it.
  if (!relocatable && object.entry >= s.addr && object.entry < saturating_end(s.addr, s.data.size())) {
    seeds.push_back({{}, object.entry, FunctionEvidence::ProgramEntry});
  }
  const std::vector<std::uint32_t> starts = collect_seed_addresses(seeds, object.symbols, object.relocs, section);

  std::vector<const ObjectReloc*> relocs;
  std::set<std::uint32_t> positions;
  for (const ObjectReloc& r : object.relocs) {
    if (r.section != section) continue;
    relocs.push_back(&r);
    positions.insert(reloc_address(object, r));
  }
  // A linked object's branches hold their real displacements: only the
  // other relocated fields stay placeholders.
  if (!relocatable && !positions.empty()) {
    // This trial walk treats no field as a placeholder, so branches are followed by their stored
    // displacements. Its result only serves to reduce the positions; the walk that counts follows
    // with the reduced set.
    const InstructionMap first = reachable_code_from_slice(s.data, s.addr, cpu, fpu, starts, {});
    positions = collect_uncovered_addresses(positions, first);
  }
  InstructionMap instructions = reachable_code_from_slice(s.data, s.addr, cpu, fpu, starts, positions);
  ObjectDispatch dispatch = follow_case_tables(s, cpu, fpu, starts, positions, instructions);

  KnownTargets calls;
  for (const ObjectReloc* r : relocs) {
    const std::uint32_t address = reloc_address(object, *r);
    const DecodedInstruction* insn = covering_instruction(instructions, address);
    // Relocations in bytes that the walk did not reach, such as data between routines, name no
    // call.
    if (insn == nullptr) continue;
    std::optional<KnownTarget> call;
    // Fields still in the set hold placeholders, so the target is computed from symbol and addend.
    // A linked object's branch outside the set is read from its own operand instead.
    if (positions.contains(address)) {
      call = relocated_call_target(object, named, section, *insn, *r, address);
    } else if (!relocatable && is_branch(insn->mnemonic_class)) {
      call = branch_call_target(object, named, section, *insn, *r);
    }
    // One instruction keeps one target; if several of its relocations yield one, the last in table
    // order stays.
    if (call) calls.insert_or_assign(insn->address, std::move(*call));
  }

  // The instruction map is moved away here, so the second pass over the relocations has to search
  // the map in the result.
  FunctionDiscovery out = discover_functions(std::move(instructions), seeds, calls, dispatch.successors);
  out.section = section;
  out.offset_tables = std::move(dispatch.offset_tables);
  // When several names share an address, the last one in table order stays.
  for (const ObjectSymbol& sym : object.symbols) {
    if (!sym.name.empty() && defined_in(sym, section)) out.symbol_names.insert_or_assign(sym.value, std::string(sym.name));
  }
  for (const ObjectReloc* r : relocs) {
    const std::uint32_t address = reloc_address(object, *r);
    const DecodedInstruction* insn = covering_instruction(out.instructions, address);
    if (insn == nullptr) continue;
    const MnemonicClass c = insn->mnemonic_class;
    if (!relocatable && is_branch(c)) continue;
    // A jump or call whose target is already named needs no operand reference as well. LEA and
    // MOVE get both, because they may be recorded as loading a call target and still show an
    // operand.
    if (calls.contains(insn->address) && is_flow_resolving(c)) continue;
    // Guards the unchecked symbol access in the function called next.
    if (r->symbol >= object.symbols.size()) continue;
    add_operand_reference(out, object, named, *insn, *r, address);
  }
  add_pc_relative_references(out, object, named, section);
  for (RoutineRecord& routine : out.routines) routine.section = std::string(s.name);
  return out;
}

}  // namespace

std::vector<FunctionDiscovery> analyse_object_code(const ObjectFile& object, vq::m68k::CpuModel cpu,
                                                   vq::m68k::FpuKind fpu) {
  if (symbols_need_placing(object)) return analyse_placed_object_code(placed_symbols(object), cpu, fpu);
  return analyse_placed_object_code(object, cpu, fpu);
}

std::vector<FunctionDiscovery> analyse_placed_object_code(const ObjectFile& object, vq::m68k::CpuModel cpu,
                                                          vq::m68k::FpuKind fpu) {
  // Built once and shared by the sections, since a relocation in one may refer to symbols of
  // another. The symbol values must already be addresses, or the searches by target would miss.
  const NamedSymbols named(object.symbols);
  std::vector<FunctionDiscovery> out;
  for (std::size_t i = 0; i < object.sections.size(); ++i) {
    const ObjectSection& s = object.sections[i];
    // Skipped sections leave no empty record, so a position in the result is not a section index;
    // the record's own section field tells which one it describes.
    if (s.kind != vq::link::SectionKind::Text || s.data.empty()) continue;
    out.push_back(analyse_section(object, named, i, cpu, fpu));
  }
  return out;
}

vq::m68k::CpuModel object_cycle_model(std::span<const FunctionDiscovery> analysis, const DisOptions& processor) {
  // Collects the highest processor level over the instructions of all sections, so levels 0, 2 and
  // 0 ask for 2. Addresses without an instruction and entries decoded as data do not raise it.
  std::uint8_t required = 0;
  bool fpu_used = false;
  // The routines' instructions are the ones the listing writes as such.
  for (const FunctionDiscovery& discovery : analysis) {
    for (const RoutineRecord& routine : discovery.routines) {
      for (const std::uint32_t address : routine.instructions) {
        const auto found = discovery.instructions.find(address);
        if (found == discovery.instructions.end() || found->second.is_data()) continue;
        required = std::max(required, static_cast<std::uint8_t>(cpu_level_of(found->second)));
        fpu_used = fpu_used || is_fpu_instruction(found->second);
      }
    }
  }
  return listing_cycle_model(processor, required, fpu_used).value_or(vq::m68k::CpuModel::M68000);
}

std::vector<FunctionSeed> collect_entry_symbols(std::span<const ObjectSymbol> symbols, std::size_t section) {
  std::vector<FunctionSeed> out;
  for (const ObjectSymbol& s : symbols) {
    // Local symbols are no evidence of a function, yet their code is not lost: the seed addresses
    // take in every symbol of the section, local and unnamed ones included.
    if (!defined_in(s, section) || s.bind == vq::link::SymbolBinding::Local || s.name.empty() ||
        is_reserved_label_name(s.name)) {
      continue;
    }
    out.push_back({std::string(s.name), s.value, FunctionEvidence::GlobalSymbol});
  }
  return out;
}

std::vector<std::uint32_t> collect_seed_addresses(std::span<const FunctionSeed> seeds,
                                                  std::span<const ObjectSymbol> symbols,
                                                  std::span<const ObjectReloc> relocs, std::size_t section) {
  // Duplicates are kept and the order is seeds, symbols, then relocation targets, so the list is
  // neither sorted nor unique.
  std::vector<std::uint32_t> out;
  for (const FunctionSeed& seed : seeds) out.push_back(seed.address);
  for (const ObjectSymbol& s : symbols) {
    if (defined_in(s, section)) out.push_back(s.value);
  }
  for (const ObjectReloc& r : relocs) {
    if (r.symbol >= symbols.size() || !defined_in(symbols[r.symbol], section)) continue;
    // The addend is added modulo 32 bits, so a negative one subtracts: -1 on a symbol at 0x40
    // gives 0x3F. For an 8-bit PC-relative field the step below then brings the target back to
    // 0x40.
    std::uint32_t target = static_cast<std::uint32_t>(r.addend) + symbols[r.symbol].value;
    // An 8-bit PC-relative field sits one byte into its instruction word.
    if (r.rtype.code == RelocKind::kPc8) target += 1;
    out.push_back(target);
  }
  return out;
}

bool symbols_need_placing(const vq::link::ObjectFile& object) {
  // Placing changes neither the type nor the section addresses, so this stays true for a copy
  // already placed. Such a copy has to go straight to the analysis of placed objects, or its
  // symbols would be placed again.
  return object.e_type == 1 && std::ranges::any_of(object.sections, [](const auto& s) { return s.addr != 0; });
}

vq::link::ObjectFile placed_symbols(const vq::link::ObjectFile& object) {
  // Works on a full copy and leaves the caller's object as it was, at the cost of copying the
  // whole object.
  vq::link::ObjectFile placed = object;
  for (vq::link::ObjectSymbol& s : placed.symbols) {
    // Symbols outside an indexed section, or with an index beyond the table, have no section
    // address to apply and keep their value.
    if (s.section.tag != vq::link::SectionIndex::Tag::Idx || s.section.index >= object.sections.size()) continue;
    s.value = section_value_address(s.value, object.sections[s.section.index].addr, object.e_type);
  }
  return placed;
}

std::optional<std::string> object_string_at(const ObjectFile& object, std::uint32_t address) {
  for (const ObjectSection& s : object.sections) {
    if (address < s.addr || address >= saturating_end(s.addr, s.size)) continue;
    // A section can be larger than its stored contents, as with zero-initialised data. An address
    // in that part has no bytes to read, so the search moves on to the next section.
    if (address - s.addr >= s.data.size()) continue;
    return read_ascii_cstring_at(s.data, s.addr, address);
  }
  return std::nullopt;
}

ObjectCodeContext object_code_context(const ObjectFile& object, std::size_t section, vq::m68k::CpuModel cpu,
                                      vq::m68k::FpuKind fpu) {
  const ObjectSection& s = object.sections[section];
  // The context takes the section's bytes as a view, so the object must outlive it. The section
  // index is not checked.
  ObjectCodeContext context{s.addr, s.data, cpu, fpu, {}};
  for (const ObjectReloc& r : object.relocs) {
    if (r.section == section) context.reloc_positions.insert(vq::link::relocation_position(object, r));
  }
  return context;
}

std::optional<DecodedInstruction> object_instruction_at(const ObjectCodeContext& context, std::uint32_t address) {
  // The lower bound is tested first because the unsigned subtraction would otherwise wrap to a
  // large offset.
  if (address < context.addr || address - context.addr >= context.data.size()) return std::nullopt;
  const std::uint32_t offset = address - context.addr;
  DecodedInstruction insn = decode_insn_at(context.data.subspan(offset), address, context.cpu, context.fpu);
  // The first relocated field at or after the instruction decides. For an instruction at offset
  // 0x10 with length 6, a field at 0x12 lies inside, since 2 is below 6, while one at 0x16 belongs
  // to what follows.
  const auto relocated = context.reloc_positions.lower_bound(offset);
  if (relocated != context.reloc_positions.end() && *relocated - offset < insn.length) {
    // Absolute operands in either slot are emptied, whichever of them the field lies in.
    // Immediates, registers and PC-relative operands stay as decoded.
    for (std::size_t slot = 0; slot < 2; ++slot) {
      Operand& op = insn.operands[slot];
      if (op.is<vq::m68k::AbsShort>() || op.is<vq::m68k::AbsLong>()) op = Operand();
    }
  }
  return insn;
}

std::optional<TimingRecord> object_decode_at(const ObjectCodeContext& context, std::uint32_t address) {
  const auto insn = object_instruction_at(context, address);
  if (!insn) return std::nullopt;
  return convert_decoded_instruction(*insn);
}

std::optional<std::string> object_symbol_name_at(std::span<const ObjectSymbol* const> sorted, std::uint32_t address) {
  // A plain scan, so the result does not depend on the sorting except for equal values, where the
  // first in the given order is taken.
  for (const ObjectSymbol* s : sorted) {
    if (s->value == address) return std::string(s->name);
  }
  return std::nullopt;
}

std::optional<std::string> object_no_lookup(std::uint32_t) { return std::nullopt; }

}  // namespace zuviz
