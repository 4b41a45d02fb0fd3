/*
 * Assembles a listing with the vq assembler and measures the result against the program or image
 * it came from, or against GNU as's object of the same listing. For a program, the ELF object is
 * linked at address 0, and its sections and relocated places are compared with those of the GEMDOS
 * file; a raw image is compared byte for byte. For two objects, each is first reduced to named
 * sections with sorted relocations, and each difference is then counted under an encoding rule or
 * reported as a fault. Both ELF readers start from one bounds-checked section table, and the later
 * indexing into the file relies on those checks.
 */
#include "own_assembly.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <utility>

#include <fmt/format.h>

#include <vq/objfmt/elf32.hpp>

#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/options.hpp"
#include "vq/fs/mem/mem_fs.hpp"

namespace zuviz::roundtrip {

namespace va = vq::assembler;

namespace {

// At most six records are spelled out; nine records give six lines and then "... 9 in all".
std::string diagnostics_text(const std::vector<va::AsmDiagnostic>& records) {
  std::string out;
  for (std::size_t i = 0; i < records.size() && i < 6; ++i) {
    out += fmt::format("\n  line {}: {}", records[i].line, records[i].message);
  }
  return records.size() > 6 ? out + fmt::format("\n  ... {} in all", records.size()) : out;
}

// The verdict quotes records of every severity up to the cap above, while refused_lines takes the
// errors only and has no cap.
OwnTrip refusal(const std::vector<va::AsmDiagnostic>& records) {
  OwnTrip trip;
  trip.refused = true;
  trip.verdict = "the assembler refused the listing:" + diagnostics_text(records);
  for (const va::AsmDiagnostic& d : records) {
    if (d.severity == va::Severity::Error) trip.refused_lines.push_back(d.line);
  }
  return trip;
}

// When one side is a prefix of the other, the result is the shorter length: 4 bytes against the
// same 4 and 2 more give 4, an offset just past the end of the shorter side.
std::optional<std::uint32_t> first_differing_byte(const Bytes& expected, const Bytes& actual) {
  const std::size_t common = std::min(expected.size(), actual.size());
  std::size_t i = 0;
  while (i < common && expected[i] == actual[i]) ++i;
  if (i == common && expected.size() == actual.size()) return std::nullopt;
  return static_cast<std::uint32_t>(i);
}

va::AsmOptions options_for(va::AsmDialect dialect, va::AsmOutputKind kind) {
  va::AsmOptions options;
  options.dialect = dialect;
  options.output_kind = kind;
  // The caller's optimisation mask stays 0: the listing is assembled as
  // written.
  return options;
}

// An ELF object's section headers, each section inside the file, and the
// index of its section name table.
struct SectionTable {
  // Position equals ELF section index, because headers are kept in file order and none is skipped.
  // The info, link and shndx fields of the ELF records index straight into it.
  std::vector<vq::objfmt::ElfSectionHeader> sections;
  std::uint16_t names = 0;
};

std::expected<SectionTable, std::string> section_table(std::span<const std::uint8_t> elf) {
  namespace of = vq::objfmt;
  const auto header = of::decode_elf_header(elf);
  // The end of the header table is computed in 64 bits. In 32 bits an offset of $FFFFFFF0 plus one
  // 40-byte header would wrap to $18 and pass.
  if (!header || header->shentsize != of::kElfSectionHeaderSize ||
      std::uint64_t{header->shoff} + std::uint64_t{header->shnum} * of::kElfSectionHeaderSize > elf.size()) {
    return std::unexpected("not an ELF object");
  }
  SectionTable table;
  std::vector<of::ElfSectionHeader>& sections = table.sections;
  for (std::uint16_t i = 0; i < header->shnum; ++i) {
    const auto s = of::decode_elf_section_header(elf.subspan(header->shoff + i * of::kElfSectionHeaderSize));
    if (!s) return std::unexpected("a section header is cut short");
    // A NOBITS section has no bytes in the file, so its size may exceed the file. All others must
    // fit, which lets the later code form ranges from offset and size without checking again.
    if (s->type != of::kShtNobits && std::uint64_t{s->offset} + s->size > elf.size()) {
      return std::unexpected(fmt::format("section {} lies outside the file", i));
    }
    sections.push_back(*s);
  }
  // This also turns away an object with no sections at all, since index 0 is then already out of
  // range.
  if (header->shstrndx >= sections.size()) return std::unexpected("no section name table");
  table.names = header->shstrndx;
  return table;
}

// The string at `at` of string table `table` ("" for a table that is not one).
std::string string_in(std::span<const std::uint8_t> elf, const SectionTable& sections, std::size_t table,
                      std::uint32_t at) {
  std::string out;
  if (table >= sections.sections.size()) return out;
  const vq::objfmt::ElfSectionHeader& t = sections.sections[table];
  // The string ends at its zero byte or at the end of the table, whichever comes first; a start
  // beyond the table gives "".
  for (std::uint32_t k = at; k < t.size && elf[t.offset + k] != 0; ++k) out += static_cast<char>(elf[t.offset + k]);
  return out;
}

}  // namespace

// Walks the codes from 0 up to the first one without a name, so the dialects must be numbered
// without gaps to be found. An empty word matches nothing, as the empty name ends the walk before
// the comparison.
std::optional<va::AsmDialect> asm_dialect_named(std::string_view word) {
  for (unsigned code = 0; code < 256; ++code) {
    const auto dialect = static_cast<va::AsmDialect>(code);
    const std::string_view name = va::asm_dialect_name(dialect);
    if (name.empty()) break;
    if (name == word) return dialect;
  }
  return std::nullopt;
}

// Links one object by itself in two passes: the first finds the sections and their sizes, which
// fix the load addresses, and the second writes the relocated values into copies of TEXT and DATA.
// An object that does not fit the three-section layout, or holds a relocation not handled here,
// gives an error and no partial result.
std::expected<Rebuilt, std::string> link_at_zero(std::span<const std::uint8_t> elf) {
  namespace of = vq::objfmt;
  const auto table = section_table(elf);
  if (!table) return std::unexpected(table.error());
  const std::vector<of::ElfSectionHeader>& sections = table->sections;
  // The three sections by index, with their load addresses.
  enum Part { kText, kData, kBss };
  // Keyed by ELF section index, so the section a relocation patches and the section its symbol
  // lives in are found by the same lookup.
  std::map<std::uint16_t, Part> parts;
  std::vector<std::uint16_t> relas;
  std::optional<std::uint16_t> symtab;
  std::uint32_t size[3] = {0, 0, 0};
  std::uint16_t index[3] = {0, 0, 0};
  // Section 0 is ELF's null entry. Skipping it lets 0 in `index` mean that the section is absent,
  // and keeps undefined symbols, whose section index is 0, out of `parts`.
  for (std::uint16_t i = 1; i < sections.size(); ++i) {
    const std::string name = string_in(elf, *table, table->names, sections[i].name);
    const of::ElfSectionHeader& s = sections[i];
    if (s.type == of::kShtRela) {
      relas.push_back(i);
    } else if (s.type == of::kShtSymtab) {
      symtab = i;
    } else if (name == ".text" || name == ".data" || name == ".bss") {
      const Part p = name == ".text" ? kText : name == ".data" ? kData : kBss;
      parts[i] = p;
      size[p] = s.size;
      index[p] = i;
    } else if ((s.flags & of::kShfAlloc) != 0 && s.size != 0) {
      // An empty section of another name is passed over. One that takes up memory would have no
      // load address here, so the link ends.
      return std::unexpected(fmt::format("section {} is none of TEXT, DATA and BSS", name));
    }
  }
  // The sections follow each other without padding: a TEXT of $100 bytes and a DATA of $40 put
  // DATA at $100 and BSS at $140.
  const std::uint32_t base[3] = {0, size[kText], size[kText] + size[kData]};
  Rebuilt out;
  const auto content = [&](Part p) {
    if (index[p] == 0) return Bytes{};
    const of::ElfSectionHeader& s = sections[index[p]];
    return Bytes(elf.begin() + s.offset, elf.begin() + s.offset + s.size);
  };
  out.sections.text = content(kText);
  out.sections.data = content(kData);
  out.sections.bss_size = size[kBss];
  // Only the size of BSS is carried over, so bytes stored in it would be lost unnoticed; such an
  // object is refused instead.
  if (index[kBss] != 0 && sections[index[kBss]].type != of::kShtNobits) {
    return std::unexpected("BSS holds bytes");
  }
  std::vector<of::ElfSymbol> symbols;
  if (symtab) {
    const of::ElfSectionHeader& s = sections[*symtab];
    for (std::uint32_t at = 0; at + of::kElfSymbolSize <= s.size; at += of::kElfSymbolSize) {
      symbols.push_back(*of::decode_elf_symbol(elf.subspan(s.offset + at)));
    }
  }
  for (const std::uint16_t r : relas) {
    const of::ElfSectionHeader& s = sections[r];
    const auto target = parts.find(static_cast<std::uint16_t>(s.info));
    // The info field of a RELA section is the index of the section it patches. Only TEXT and DATA
    // have a copy to patch.
    if (target == parts.end() || target->second == kBss) {
      return std::unexpected(fmt::format("relocations of section {}", s.info));
    }
    Bytes& bytes = target->second == kText ? out.sections.text : out.sections.data;
    const std::uint32_t at_base = base[target->second];
    for (std::uint32_t at = 0; at + of::kElfRelaSize <= s.size; at += of::kElfRelaSize) {
      const of::ElfRela rela = *of::decode_elf_rela(elf.subspan(s.offset + at));
      if (rela.symbol >= symbols.size()) return std::unexpected("a relocation names no symbol");
      const of::ElfSymbol& symbol = symbols[rela.symbol];
      const auto home = parts.find(symbol.shndx);
      // An undefined symbol ends here too, as nothing is linked in that could supply it.
      if (symbol.shndx != of::kShnAbs && home == parts.end()) {
        return std::unexpected(fmt::format("a relocation at ${:X} against symbol {} of section {}",
                                           at_base + rela.offset, rela.symbol, symbol.shndx));
      }
      const bool moves = symbol.shndx != of::kShnAbs;
      // With DATA based at $100, a symbol at 8 in it and an addend of 4 give $10C. Unsigned
      // wrap-around makes a negative addend subtract.
      const std::uint32_t value =
          (moves ? base[home->second] : 0) + symbol.value + static_cast<std::uint32_t>(rela.addend);
      const std::uint32_t place = at_base + rela.offset;
      // R_68K_32, _16, _8, then their PC-relative kinds.
      const unsigned width = rela.type == 1 || rela.type == 4 ? 4 : rela.type == 2 || rela.type == 5 ? 2 : 1;
      // The width above falls back to 1 for any type it does not list, which is right for types 3
      // and 6 only; the rest must be refused here before the width is used to write.
      if (rela.type == 0 || rela.type > 6 || std::uint64_t{rela.offset} + width > bytes.size()) {
        return std::unexpected(fmt::format("relocation type {} at ${:X}", rela.type, place));
      }
      const bool pc = rela.type >= 4;
      // GEMDOS relocates 32-bit fields only, so a shorter absolute field cannot hold an address
      // that depends on where the program is loaded. Shorter fields are fine for PC-relative
      // distances and absolute symbols.
      if (!pc && moves && width != 4) {
        return std::unexpected(fmt::format("a relocated {}-byte field at ${:X}", width, place));
      }
      // A PC-relative field holds the distance from the field itself: a target at $40 seen from a
      // field at $10 gives $30.
      const std::uint32_t field = pc ? value - place : value;
      // The 68k is big-endian, so the highest byte goes first: $1234 in a two-byte field is
      // written as $12, then $34.
      for (unsigned k = 0; k < width; ++k) {
        bytes[rela.offset + k] = static_cast<std::uint8_t>(field >> (8 * (width - 1 - k)));
      }
      // Recorded are the fields that must have the load address added: absolute ones whose symbol
      // lies in a section.
      if (!pc && moves) out.relocations.push_back(place);
    }
  }
  // Relocation sections are visited in file order, which need not be address order.
  std::sort(out.relocations.begin(), out.relocations.end());
  return out;
}

// The two sides are not interchangeable: `expected` must hold the form GNU as writes and `actual`
// the other one. The same difference the other way round has no rule.
std::optional<std::string> encoding_rule(const Bytes& expected, const Bytes& actual, std::uint32_t at) {
  if (at >= expected.size() || at >= actual.size()) return std::nullopt;
  // The rule is tried at the high byte of a word, and the low bytes must agree. ADDI.B #-34,D1 is
  // 06 01 FF DE on one side and 06 01 00 DE on the other, which matches at offset 2; 01 DE in
  // place of 00 DE does not.
  if (at % 2 == 0 && at + 1 < expected.size() && at + 1 < actual.size() && expected[at] == 0xFF &&
      actual[at] == 0x00 && expected[at + 1] == actual[at + 1] && at >= 2) {
    return "a byte immediate's extension word is $00xx";
  }
  if (at % 2 == 1 && at >= 3) {
    // `at` is the low byte of the extension word, so the opcode is the word before it. For MULS.L
    // #1,D1, encoded 4C 3C 18 00, the opcode $4C3C masks to $4C00.
    const unsigned opcode = static_cast<unsigned>(expected[at - 3]) << 8 | expected[at - 2];
    const bool long_multiply_or_divide = (opcode & 0xFF80) == 0x4C00;
    // Only the low three bits, a register number, may differ, and they must be 0 on the expected
    // side: extension word $1800 against $1801 passes.
    if (long_multiply_or_divide && (expected[at] & ~7u) == (actual[at] & ~7u) && (expected[at] & 7u) == 0) {
      return "a one-register 32-bit multiply or divide names its register in both fields";
    }
  }
  return std::nullopt;
}

// Reduces an object to what can be compared between assemblers. Symbols in a section are replaced
// by the section's name and an offset, so it does not matter which symbol an assembler picked to
// reach the same place.
std::expected<ObjectSections, std::string> read_object(std::span<const std::uint8_t> elf) {
  namespace of = vq::objfmt;
  const auto table = section_table(elf);
  if (!table) return std::unexpected(table.error());
  const std::vector<of::ElfSectionHeader>& sections = table->sections;
  // "TEXT" for GNU as's MRI section and for .text alike.
  const auto section_name = [&](std::size_t i) {
    std::string name = string_in(elf, *table, table->names, sections[i].name);
    if (name.starts_with('.')) name.erase(0, 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
  };
  ObjectSections out;
  std::map<std::size_t, std::string> names;
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const of::ElfSectionHeader& s = sections[i];
    if (s.type != of::kShtProgbits && s.type != of::kShtNobits) continue;
    const std::string name = section_name(i);
    // Noted before the check for a repeated name, so that relocations and symbols tied to a
    // skipped empty section still resolve.
    names[i] = name;
    // GNU as keeps its empty default .text beside the listing's TEXT.
    if (const auto seen = out.find(name); seen != out.end()) {
      // Of two sections with one name, only one may have a size: an empty newcomer is skipped, and
      // an empty earlier one is filled in below.
      if (s.size == 0) continue;
      if (seen->second.size != 0) return std::unexpected(fmt::format("two sections named {}", name));
    }
    ObjectSection& section = out[name];
    section.size = s.size;
    if (s.type == of::kShtProgbits) section.bytes.assign(elf.begin() + s.offset, elf.begin() + s.offset + s.size);
  }
  // A second pass, because a relocation's symbol may lie in a section that comes later in the
  // file; `names` has to be complete first.
  for (std::size_t r = 1; r < sections.size(); ++r) {
    const of::ElfSectionHeader& s = sections[r];
    if (s.type != of::kShtRela) continue;
    const auto home = names.find(s.info);
    if (home == names.end()) return std::unexpected(fmt::format("relocations of section {}", s.info));
    if (s.link >= sections.size() || sections[s.link].type != of::kShtSymtab) {
      return std::unexpected(fmt::format("relocation section {} has no symbol table", r));
    }
    const of::ElfSectionHeader& symtab = sections[s.link];
    ObjectSection& section = out[home->second];
    for (std::uint32_t at = 0; at + of::kElfRelaSize <= s.size; at += of::kElfRelaSize) {
      const of::ElfRela rela = *of::decode_elf_rela(elf.subspan(s.offset + at));
      if (std::uint64_t{rela.symbol + 1} * of::kElfSymbolSize > symtab.size) {
        return std::unexpected("a relocation names no symbol");
      }
      const auto symbol = *of::decode_elf_symbol(elf.subspan(symtab.offset + rela.symbol * of::kElfSymbolSize));
      ObjectRelocation out_rela{rela.offset, rela.type, {}, rela.addend};
      // An undefined symbol has no section to stand for it and keeps its own name, read from the
      // string table its symbol table links to, not from the section names.
      if (symbol.shndx == of::kShnUndef) {
        out_rela.target = string_in(elf, *table, symtab.link, symbol.name);
      } else {
        const auto target = names.find(symbol.shndx);
        out_rela.target = symbol.shndx == of::kShnAbs ? "*ABS*"
                          : target != names.end()     ? target->second
                                                      : fmt::format("section {}", symbol.shndx);
        // A label at 8 in DATA with addend 0 and DATA's own section symbol with addend 8 both
        // become DATA+8.
        out_rela.addend += symbol.value;
      }
      section.relocations.push_back(std::move(out_rela));
    }
  }
  for (auto& [name, section] : out) {
    // compare_objects runs set_difference over these lists, which needs both in the same sorted
    // order.
    std::sort(section.relocations.begin(), section.relocations.end());
    // GNU as gives the MRI "SECTION BSS" no type of its own: it stores the
    // reservation as bytes, every one 0. What a BSS reserves is its size.
    if (name == "BSS" && section.relocations.empty() &&
        std::all_of(section.bytes.begin(), section.bytes.end(), [](std::uint8_t b) { return b == 0; })) {
      section.bytes.clear();
    }
  }
  // Without this, an empty section written by one assembler only would be reported as a fault. It
  // has to wait until the relocations are in.
  std::erase_if(out, [](const auto& entry) { return entry.second.size == 0 && entry.second.relocations.empty(); });
  return out;
}

namespace {

// The width of the field an R_68K relocation writes: _32, _16, _8 and their
// PC-relative kinds; 0 for another type.
unsigned relocation_width(std::uint8_t type) {
  switch (type) {
    case 1: case 4: return 4;
    case 2: case 5: return 2;
    case 3: case 6: return 1;
    default: return 0;
  }
}

// A section's bytes with the fields under its relocations cleared. The
// objects are RELA: the linker writes target plus addend over such a field
// and reads nothing from it, so what an assembler leaves there (GNU as 0,
// this assembler the value at address 0) is no part of the program; the
// relocation itself is compared.
Bytes unrelocated(const ObjectSection& section) {
  Bytes bytes = section.bytes;
  for (const ObjectRelocation& r : section.relocations) {
    // A type of width 0 clears nothing, so the bytes under it are compared as they stand. A field
    // that runs past the section is cleared up to its end.
    for (unsigned k = 0; k < relocation_width(r.type) && std::size_t{r.offset} + k < bytes.size(); ++k) {
      bytes[r.offset + k] = 0;
    }
  }
  return bytes;
}

}  // namespace

// The first object plays the `expected` part in encoding_rule, so GNU as's object has to come
// first for the rules to apply. Relocations must be sorted, as read_object leaves them. The
// relocation total of the result is not filled in here.
ObjectDifference compare_objects(const ObjectSections& first, const ObjectSections& second,
                                 std::string_view first_name, std::string_view second_name) {
  ObjectDifference out;
  const auto relocation_text = [](const ObjectRelocation& r) {
    return fmt::format("${:X} type {} {}{:+}", r.offset, r.type, r.target, r.addend);
  };
  std::vector<std::string> all;
  for (const auto& [name, _] : first) all.push_back(name);
  for (const auto& [name, _] : second) {
    if (!first.contains(name)) all.push_back(name);
  }
  for (const std::string& name : all) {
    const auto a = first.find(name);
    const auto b = second.find(name);
    if (a == first.end() || b == second.end()) {
      out.faults += fmt::format("{}: only in {}\n", name, a == first.end() ? second_name : first_name);
      continue;
    }
    const Bytes first_bytes = unrelocated(a->second);
    const Bytes second_bytes = unrelocated(b->second);
    // With unequal sizes the bytes are not compared, but the relocations below still are.
    if (a->second.size != b->second.size) {
      out.faults += fmt::format("{}: {} bytes in {}, {} in {}\n", name, a->second.size, first_name,
                                b->second.size, second_name);
    } else if (first_bytes.size() != second_bytes.size()) {
      // The sizes agree, so one side stores its bytes while the other only reserves the space.
      out.faults += fmt::format("{}: holds bytes in one object only\n", name);
    } else {
      // Every differing byte is one a rule explains (the rest of its word
      // with it), or a fault; the first fault is shown.
      for (std::uint32_t i = 0; i < first_bytes.size(); ++i) {
        if (first_bytes[i] == second_bytes[i]) continue;
        if (const auto rule = encoding_rule(first_bytes, second_bytes, i)) {
          ++out.rules[*rule];
          // Moves to the odd byte of the word, so that the loop goes on with the next word and one
          // instruction counts once: a match at offset 2 continues at 4, one at 13 continues at
          // 14.
          i = i | 1u;
          continue;
        }
        const auto window = [&](const Bytes& bytes) {
          std::string text;
          // Shows up to six bytes before the difference and nine after it, with the differing byte
          // in brackets. The test on `i` keeps the unsigned subtraction from wrapping near the
          // start of a section.
          for (std::size_t k = i >= 6 ? i - 6 : 0; k < std::min(bytes.size(), std::size_t{i} + 10); ++k) {
            text += k == i ? fmt::format("[{:02X}]", bytes[k]) : fmt::format(" {:02X}", bytes[k]);
          }
          return text;
        };
        out.faults += fmt::format("{}: first difference no rule explains at offset ${:X}\n  {}: {}\n  {}: {}\n",
                                  name, i, first_name, window(first_bytes), second_name, window(second_bytes));
        // Bytes after the first fault are not looked at, so the rule counts of a section with a
        // fault cover only the part before it.
        break;
      }
    }
    std::vector<ObjectRelocation> only_first, only_second;
    // A relocation that differs in any compared field shows up on both sides: an addend of 8
    // against 10 gives one line for each object.
    std::set_difference(a->second.relocations.begin(), a->second.relocations.end(), b->second.relocations.begin(),
                        b->second.relocations.end(), std::back_inserter(only_first));
    std::set_difference(b->second.relocations.begin(), b->second.relocations.end(), a->second.relocations.begin(),
                        a->second.relocations.end(), std::back_inserter(only_second));
    for (const auto& [side, list] : {std::pair{first_name, &only_first}, std::pair{second_name, &only_second}}) {
      if (list->empty()) continue;
      out.faults += fmt::format("{}: {} relocations only in {}:", name, list->size(), side);
      for (std::size_t k = 0; k < list->size() && k < 4; ++k) out.faults += " " + relocation_text((*list)[k]);
      out.faults += list->size() > 4 ? " ...\n" : "\n";
    }
  }
  return out;
}

// A refusal is cut down to its verdict text; the list of refused lines is available only from the
// trip functions.
std::expected<Bytes, std::string> own_object(std::string_view listing, std::string_view name,
                                             va::AsmDialect dialect) {
  auto assembled = va::assemble_to_bytes(listing, name, options_for(dialect, va::AsmOutputKind::Elf),
                                         vq::fs::MemFs::new_mem_fs());
  if (!assembled) return std::unexpected(refusal(assembled.error()).verdict);
  return Bytes(assembled->begin(), assembled->end());
}

// Rules come out in the map's alphabetical order, as in "first rule: 2; second rule: 1".
std::string rule_summary(const std::map<std::string, std::size_t>& rules) {
  std::string out;
  for (const auto& [rule, count] : rules) out += fmt::format("{}{}: {}", out.empty() ? "" : "; ", rule, count);
  return out.empty() ? "none" : out;
}

std::expected<ObjectDifference, std::string> compare_with_gnu_as(std::string_view listing, std::string_view name,
                                                                 va::AsmDialect dialect) {
  // The choice of listing dialect below treats all but Gas as Mri, so other dialects have to be
  // turned away first.
  if (dialect != va::AsmDialect::Mri && dialect != va::AsmDialect::Gas) {
    return std::unexpected("GNU as reads the mri and the gas dialects only");
  }
  const auto source =
      prefilter_listing(listing, dialect == va::AsmDialect::Gas ? ListingDialect::Gas : ListingDialect::Mri);
  // GNU as gets the prefiltered listing, while this assembler reads the listing as written.
  const auto theirs = gnu_as_object(source);
  if (!theirs) return std::unexpected("GNU as: " + theirs.error());
  const auto ours = own_object(listing, name, dialect);
  if (!ours) return std::unexpected(ours.error());
  const auto their_sections = read_object(*theirs);
  if (!their_sections) return std::unexpected("GNU as's object: " + their_sections.error());
  const auto our_sections = read_object(*ours);
  if (!our_sections) return std::unexpected("this assembler's object: " + our_sections.error());
  ObjectDifference out = compare_objects(*their_sections, *our_sections, "GNU as", "this assembler");
  // The total counts GNU as's relocations alone, whether or not the other object has them too.
  for (const auto& [_, section] : *their_sections) out.relocations += section.relocations.size();
  return out;
}

// Every outcome is a trip with a verdict. `refused` is set only when the assembler rejects the
// listing; an unreadable program or a failed link leaves it unset and gives its reason in the
// verdict.
OwnTrip own_program_trip(std::string_view listing, std::string_view name, const Bytes& program,
                         va::AsmDialect dialect) {
  const auto assembled = va::assemble_to_bytes(listing, name, options_for(dialect, va::AsmOutputKind::Elf),
                                               vq::fs::MemFs::new_mem_fs());
  if (!assembled) return refusal(assembled.error());
  OwnTrip trip;
  const auto expected = gemdos_sections(program);
  const auto expected_relocations = gemdos_relocations(program);
  if (!expected || !expected_relocations) {
    trip.verdict = "not a GEMDOS program";
    return trip;
  }
  // Set before the link, so the count is there even when the object does not link.
  trip.relocations = expected_relocations->size();
  const auto rebuilt = link_at_zero(*assembled);
  if (!rebuilt) {
    trip.verdict = "the object does not link: " + rebuilt.error();
    return trip;
  }
  const RelocationCheck check = compare_relocations(*expected_relocations, rebuilt->relocations);
  const std::string verdict = describe_sections_difference(*expected, rebuilt->sections) +
                              describe_relocation_check(check);
  trip.verdict = verdict.empty() ? "exact" : verdict;
  // TEXT and DATA are joined into one buffer on each side, and a first_difference found in the
  // bytes is an offset into these buffers.
  trip.original = expected->text;
  trip.original.insert(trip.original.end(), expected->data.begin(), expected->data.end());
  trip.assembled = rebuilt->sections.text;
  trip.assembled.insert(trip.assembled.end(), rebuilt->sections.data.begin(), rebuilt->sections.data.end());
  if (const auto at = first_differing_byte(expected->text, rebuilt->sections.text)) {
    trip.first_difference = *at;
  } else if (const auto in_data = first_differing_byte(expected->data, rebuilt->sections.data)) {
    // Reached only when TEXT is equal on both sides, so the offset fits both buffers: a TEXT of
    // $200 bytes and a difference at 6 in DATA give $206.
    trip.first_difference = static_cast<std::uint32_t>(expected->text.size()) + *in_data;
  } else if (!verdict.empty()) {
    // The bytes agree, so the lowest lost or added relocation is taken as the place. If there is
    // none, first_difference stays unset although the verdict is not "exact".
    std::vector<std::uint32_t> moved = check.lost;
    moved.insert(moved.end(), check.added.begin(), check.added.end());
    if (!moved.empty()) trip.first_difference = *std::min_element(moved.begin(), moved.end());
  }
  return trip;
}

// Raw output has no relocations left to resolve, so the assembled bytes are compared with the
// image directly, without a link.
OwnTrip own_image_trip(std::string_view listing, std::string_view name, const Bytes& image,
                       va::AsmDialect dialect) {
  const auto assembled = va::assemble_to_bytes(listing, name, options_for(dialect, va::AsmOutputKind::Raw),
                                               vq::fs::MemFs::new_mem_fs());
  if (!assembled) return refusal(assembled.error());
  OwnTrip trip;
  trip.verdict = describe_difference("image", image, *assembled);
  trip.first_difference = first_differing_byte(image, *assembled);
  trip.original = image;
  trip.assembled = *assembled;
  return trip;
}

}  // namespace zuviz::roundtrip
