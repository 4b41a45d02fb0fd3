/*
 * Finds PC-relative references that can be made longer and rewrites one at a time by inserting two
 * bytes into its section. collect_relax_candidates picks them by relocation kind and opcode bytes.
 * lengthen_candidate edits a copy of the section bytes kept in the state, records the new size,
 * and moves the relocations, symbols and table definitions behind the insertion. Candidates name
 * relocations by index, so the relocation lists must keep their order between the two calls.
 */
#include "vq/link/relax.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vq::link {
namespace {

using Form = RelaxCandidate::Form;

std::uint16_t word_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

bool defined_in(const ObjectFile& object, std::uint32_t symbol, std::uint32_t section) {
  if (symbol >= object.symbols.size()) return false;
  const ObjectSymbol& s = object.symbols[symbol];
  return s.section.tag == SectionIndex::Tag::Idx && s.section.index == section;
}

// A reference through an unnamed symbol carries its target in the addend, so an insertion has to
// adjust the addend.
bool unnamed_in(const ObjectFile& object, std::uint32_t symbol, std::uint32_t section) {
  return defined_in(object, symbol, section) && object.symbols[symbol].name.empty();
}

}  // namespace

std::string debug_string(const DidNotConverge& error) { return fmt::format("DidNotConverge {{ bound: {} }}", error.bound); }

std::vector<RelaxCandidate> collect_relax_candidates(std::span<const ObjectFile> objects) {
  std::vector<RelaxCandidate> out;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const ObjectFile& object = objects[i];
    for (std::size_t k = 0; k < object.relocs.size(); ++k) {
      const ObjectReloc& r = object.relocs[k];
      if (r.section >= object.sections.size()) continue;
      const std::span<const std::uint8_t> bytes = object.sections[r.section].data;
      const std::uint64_t o = r.offset;
      std::optional<Form> form;
      if (r.rtype.code == RelocKind::kPc8) {
        // A Bcc, BRA or BSR whose low byte is the displacement.
        if (o >= 1 && o < bytes.size() && (bytes[o - 1] >> 4) == 0x6) form = Form::ShortBranch;
      } else if (r.rtype.code == RelocKind::kPc16 && o >= 2 && o <= bytes.size()) {
        const bool field_inside = o + 2 <= bytes.size();
        // The two bytes before the field exist even when the field itself runs past the end, since
        // o is at least 2 and at most the size.
        const std::uint16_t opcode = word_at(bytes, o - 2);
        // Only BRA.W and BSR.W qualify: JMP and JSR can replace them, but the 68000 has no
        // conditional jump to an absolute long address.
        if ((opcode == 0x6000 || opcode == 0x6100) && field_inside) {
          form = Form::WordBranch;
        } else if ((bytes[o - 1] & 0x3F) == 0x3A && field_inside && !defined_in(object, r.symbol, r.section)) {
          // The effective address is (d16,PC) with its word right after
          // the opcode; within one section the distance never changes.
          form = Form::PcOperand;
        }
      }
      if (form) out.push_back({static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(i), r.section, *form, false});
    }
  }
  return out;
}

bool lengthen_candidate(RelaxCandidate& candidate, std::vector<ObjectFile>& objects, GlobalSymbolTable& table,
                        RelaxState& state) {
  // Set before any check, so a candidate that cannot be changed is not tried again;
  // relax_link_references counts on this to finish.
  candidate.done = true;
  ObjectFile& object = objects[candidate.object];
  if (candidate.reloc >= object.relocs.size() || candidate.section >= object.sections.size()) return false;
  const std::uint32_t s = candidate.section;
  const SectionKey key{candidate.object, s};
  auto it = state.contents.find(key);
  if (it == state.contents.end()) {
    // The first change to a section copies its bytes, and later ones build on that copy, whose
    // offsets match the shifted relocations.
    const auto data = object.sections[s].data;
    it = state.contents.emplace(key, std::vector<std::uint8_t>(data.begin(), data.end())).first;
  }
  std::vector<std::uint8_t>& bytes = it->second;
  const std::uint32_t o = object.relocs[candidate.reloc].offset;
  std::uint32_t insert_at = 0;
  switch (candidate.form) {
    case Form::ShortBranch:
      if (o < 1 || o >= bytes.size() || (bytes[o - 1] >> 4) != 0x6) return false;
      bytes[o] = 0x00;  // the word form's mark
      // A BRA.S at 0x10 has its field at 0x11; the zero byte there announces a displacement word,
      // which goes in at 0x12.
      insert_at = o + 1;
      break;
    case Form::WordBranch: {
      if (o < 2 || std::size_t{o} + 2 > bytes.size()) return false;
      const std::uint16_t opcode = word_at(bytes, o - 2);
      if (opcode != 0x6000 && opcode != 0x6100) return false;
      bytes[o - 2] = 0x4E;
      bytes[o - 1] = opcode == 0x6000 ? 0xF9 : 0xB9;  // JMP, JSR absolute long
      insert_at = o + 2;
      break;
    }
    case Form::PcOperand:
      if (o < 2 || std::size_t{o} + 2 > bytes.size() || (bytes[o - 1] & 0x3F) != 0x3A) return false;
      // The top two bits belong to the rest of the opcode and stay: LEA (d16,PC),A0 is 41FA, and
      // 0xFA becomes 0xC0 | 0x39 = 0xF9.
      bytes[o - 1] = static_cast<std::uint8_t>((bytes[o - 1] & 0xC0) | 0x39);  // absolute long
      insert_at = o + 2;
      break;
  }
  bytes.insert(bytes.begin() + insert_at, 2, std::uint8_t{0});
  const std::uint32_t inserted = insert_at;
  state.sizes[{candidate.object, static_cast<std::uint16_t>(s)}] = static_cast<std::uint32_t>(bytes.size());
  ++(candidate.form == Form::PcOperand ? state.stats.pcrel_made_absolute : state.stats.branches_widened);

  for (std::size_t k = 0; k < object.relocs.size(); ++k) {
    if (k == candidate.reloc) continue;
    ObjectReloc& r = object.relocs[k];
    if (r.section == s && r.offset >= inserted) r.offset += 2;
    if (unnamed_in(object, r.symbol, s)) {
      // A PC8 field lies one byte before the point the CPU measures from, so its target is addend
      // + 1. With an insertion at 0x12, an addend of 0x11 means target 0x12 and becomes 0x13.
      const std::int64_t reach = std::int64_t{r.addend} + (r.rtype.code == RelocKind::kPc8 ? 1 : 0);
      if (reach >= inserted) r.addend += 2;
    }
  }
  for (ObjectSymbol& sym : object.symbols) {
    if (sym.section.tag == SectionIndex::Tag::Idx && sym.section.index == s && sym.value >= inserted) sym.value += 2;
  }
  shift_definitions(table, candidate.object, s, inserted);

  ObjectReloc& own = object.relocs[candidate.reloc];
  switch (candidate.form) {
    case Form::ShortBranch: {
      own.rtype = RelocKind::from_elf_type(RelocKind::kPc16);
      own.offset = o + 1;
      // Moving the field from o to o + 1 takes one more in the addend to keep the target. Through
      // an unnamed symbol, with o 0x11 and addend 0x1F, a is 0x20, which lies past the insertion
      // at 0x12, so the addend becomes 0x22.
      const std::int64_t a = std::int64_t{own.addend} + 1;
      own.addend = static_cast<std::int32_t>(a >= inserted ? a + 2 : a);
      break;
    }
    case Form::WordBranch:
      own.rtype = RelocKind::from_elf_type(RelocKind::k32);
      if (unnamed_in(object, own.symbol, s) && own.addend >= static_cast<std::int64_t>(inserted)) own.addend += 2;
      break;
    // The field keeps its start, and the addend needs no shift because the symbol is not defined
    // in this section.
    case Form::PcOperand:
      // The input's type byte stays; only the kind changes.
      own.rtype.code = RelocKind::k32;
      break;
  }
  return true;
}

}  // namespace vq::link
