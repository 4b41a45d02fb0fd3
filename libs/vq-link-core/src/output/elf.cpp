/*
 * Writes the link result as a relocatable big-endian ELF32 file for the 68000 family. The symbol
 * table is built first, because the relocations need its numbers; then the input relocations are
 * rewritten against the merged regions; and only when the sizes are known is the file laid out,
 * allocated and filled. Positions of placed symbols and of relocations are offsets within the
 * merged .text, .data or .bss, not final addresses. The order of the nine section headers is
 * fixed, and several places rely on it as plain numbers. A failure comes back as a message instead
 * of a file.
 */
#include "vq/link/output/elf.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>

#include "vq/objfmt/elf32.hpp"

namespace vq::link {
namespace {

namespace of = vq::objfmt;

// The length is given explicitly because the string starts with a zero byte, where a string_view
// made from a plain pointer would end at once.
constexpr std::string_view kSectionNames{"\0.text\0.data\0.bss\0.rela.text\0.rela.data\0.symtab\0.strtab\0.shstrtab\0", 66};
// Each constant is the offset of a name in kSectionNames, so a change of length moves those after
// it: .text takes bytes 1 to 5 and its terminator byte 6, so .data is at 7.
constexpr std::uint32_t kTextName = 1, kDataName = 7, kBssName = 13, kRelaTextName = 18, kRelaDataName = 29,
                        kSymtabName = 40, kStrtabName = 48, kShstrtabName = 56;
constexpr std::uint16_t kSectionCount = 9;

struct Symbols {
  std::vector<of::ElfSymbol> entries;
  // Starts with a zero byte, so offset 0 is the empty name that add_name returns for unnamed
  // symbols.
  std::string strings{'\0'};
  std::map<std::string_view, std::uint32_t> index_of;

  std::uint32_t add_name(std::string_view name) {
    if (name.empty()) return 0;
    const auto at = static_cast<std::uint32_t>(strings.size());
    strings.append(name);
    strings.push_back('\0');
    return at;
  }
};

// Needs Text, Data and Bss to be numbered 0, 1 and 2, which gives their header numbers 1, 2 and 3.
std::uint16_t region_section(SectionKind kind) { return static_cast<std::uint16_t>(static_cast<unsigned>(kind) + 1); }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write_link_elf(std::span<const ObjectFile> objects,
                                                                     const LinkLayout& layout,
                                                                     const GlobalSymbolTable& table,
                                                                     const PlacementIndex& index,
                                                                     std::span<const std::uint8_t> text,
                                                                     std::span<const std::uint8_t> data) {
  // Checked here because text.first and data.first below require at least that many bytes.
  if (text.size() < layout.text_size || data.size() < layout.data_size) {
    return std::unexpected(fmt::format("internal: the images ({} and {} bytes) are shorter than the regions ({} and {})",
                                       text.size(), data.size(), layout.text_size, layout.data_size));
  }
  Symbols symbols;
  // ELF reserves entry 0. The three section symbols then take entries 1 to 3, so a region's
  // section number is also its symbol number, and the non-local symbols begin at entry 4.
  symbols.entries.push_back({});
  for (const std::uint16_t section : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}}) {
    const std::string_view name = section == 1 ? ".text" : section == 2 ? ".data" : ".bss";
    symbols.entries.push_back({.name = symbols.add_name(name),
                               .info = of::elf_symbol_info(of::kStbLocal, of::kSttSection),
                               .shndx = section});
  }
  std::vector<std::pair<std::string_view, SymbolDef>> defined;
  for (const auto* store : {&table.globals, &table.weaks}) {
    for (const auto& entry : *store) defined.push_back(entry);
  }
  std::ranges::sort(defined, {}, &std::pair<std::string_view, SymbolDef>::first);
  for (const auto& [name, def] : defined) {
    // Absolute until a placed section is found for it; then the value is relative to the merged
    // region.
    of::ElfSymbol s{.name = symbols.add_name(name), .value = def.value, .shndx = of::kShnAbs};
    if (def.section.tag == SectionIndex::Tag::Idx) {
      if (const PlacedSection* p = index.find(def.object, def.section.index)) {
        s.value = def.value + p->offset;
        s.shndx = region_section(p->kind);
      }
    }
    const std::uint8_t binding = def.binding == SymbolBinding::Weak ? of::kStbWeak : of::kStbGlobal;
    s.info = of::elf_symbol_info(binding, def.section.tag == SectionIndex::Tag::AbsStorage ? of::kSttObject : of::kSttNotype);
    symbols.index_of.emplace(name, static_cast<std::uint32_t>(symbols.entries.size()));
    symbols.entries.push_back(s);
  }
  // The set has no order; by name the file is the same from run to run.
  std::vector<std::string_view> missing;
  for (const std::string_view name : table.undefined) {
    if (!symbols.index_of.contains(name)) missing.push_back(name);
  }
  std::ranges::sort(missing);
  for (const std::string_view name : missing) {
    symbols.index_of.emplace(name, static_cast<std::uint32_t>(symbols.entries.size()));
    symbols.entries.push_back({.name = symbols.add_name(name), .info = of::elf_symbol_info(of::kStbGlobal, of::kSttNotype)});
  }

  std::vector<of::ElfRela> text_relocs, data_relocs;
  for (std::size_t i = 0; i < objects.size() && i + 1 < index.starts.size(); ++i) {
    const ObjectFile& object = objects[i];
    const auto oi = static_cast<std::uint32_t>(i);
    for (const ObjectReloc& r : object.relocs) {
      const PlacedSection* placed = index.find(oi, r.section);
      // A Bss region has no bytes in the file to patch, and no relocation section is written for
      // it.
      if (placed == nullptr || r.symbol >= object.symbols.size() || placed->kind == SectionKind::Bss) continue;
      const ObjectSymbol& sym = object.symbols[r.symbol];
      of::ElfRela out{.offset = r.offset + placed->offset, .symbol = 0, .addend = r.addend};
      switch (sym.section.tag) {
        case SectionIndex::Tag::Abs:
        case SectionIndex::Tag::AbsStorage:
          // The value goes into the addend and symbol 0 stays, as there is no section to refer to.
          // The sum is done unsigned so that an overflow wraps instead of being undefined.
          out.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.addend) + sym.value);
          break;
        case SectionIndex::Tag::Idx:
          if (const PlacedSection* target = index.find(oi, sym.section.index)) {
            // The region's section symbol replaces the input one. An addend of 2 to a symbol at 8
            // in a section placed at 0x100 becomes the region plus 0x10A.
            out.symbol = region_section(target->kind);
            out.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.addend) + target->offset + sym.value);
          }
          break;
        default:
          // A name with no entry leaves symbol 0 and the addend untouched.
          if (const auto it = symbols.index_of.find(sym.name); !sym.name.empty() && it != symbols.index_of.end()) {
            out.symbol = it->second;
          }
          break;
      }
      const std::uint8_t kind = r.rtype.code;
      out.type = kind <= RelocKind::kPc8 || kind == RelocKind::kSub16 ? kind : r.rtype.raw;
      (placed->kind == SectionKind::Data ? data_relocs : text_relocs).push_back(out);
    }
  }
  // Relocations at the same offset keep their input order.
  for (auto* list : {&text_relocs, &data_relocs}) std::ranges::stable_sort(*list, {}, &of::ElfRela::offset);

  // Offsets in 64 bits; the file is allocated once at its final size.
  const std::uint64_t r1 = of::kElfHeaderSize + std::uint64_t{layout.text_size} + layout.data_size;
  const std::uint64_t r2 = r1 + of::kElfRelaSize * text_relocs.size();
  const std::uint64_t y = r2 + of::kElfRelaSize * data_relocs.size();
  const std::uint64_t strtab = y + of::kElfSymbolSize * symbols.entries.size();
  const std::uint64_t h = strtab + symbols.strings.size();
  // Rounds up to a multiple of 4 for the header table: an end at 266 becomes 268.
  const std::uint64_t shoff = (h + kSectionNames.size() + 3) / 4 * 4;
  const std::uint64_t total = shoff + of::kElfSectionHeaderSize * kSectionCount;
  // Past this test the offsets and sizes fit 32 bits, so the u32 narrowing below loses nothing.
  if (total > 0xFFFFFFFFu) return std::unexpected(std::string("internal: the relocatable output would pass 4 GiB"));
  std::vector<std::uint8_t> file(static_cast<std::size_t>(total), 0);
  auto put = [&](std::uint64_t at, std::span<const std::uint8_t> bytes) {
    // memcpy must not be given a null pointer even for zero bytes, and an empty span may hold one.
    if (!bytes.empty()) std::memcpy(file.data() + at, bytes.data(), bytes.size());
  };
  auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(v); };

  of::ElfHeader header;
  std::copy(of::kElfMagic.begin(), of::kElfMagic.end(), header.ident.begin());
  header.ident[of::kElfClassByte] = of::kElfClass32;
  header.ident[of::kElfDataByte] = of::kElfDataBigEndian;
  header.ident[of::kElfVersionByte] = 1;
  header.type = of::kEtRel;
  header.machine = of::kEm68k;
  header.version = 1;
  header.shoff = u32(shoff);
  header.ehsize = of::kElfHeaderSize;
  header.phentsize = 32;
  header.shentsize = of::kElfSectionHeaderSize;
  header.shnum = kSectionCount;
  header.shstrndx = kSectionCount - 1;
  put(0, of::encode_elf_header(header));
  put(of::kElfHeaderSize, text.first(layout.text_size));
  put(of::kElfHeaderSize + layout.text_size, data.first(layout.data_size));
  std::uint64_t at = r1;
  for (const auto* list : {&text_relocs, &data_relocs}) {
    for (const of::ElfRela& rela : *list) {
      const auto encoded = of::encode_elf_rela(rela);
      if (!encoded) return std::unexpected(std::string("internal: a relocation's symbol number needs more than 24 bits"));
      put(at, *encoded);
      at += of::kElfRelaSize;
    }
  }
  at = y;
  for (const of::ElfSymbol& s : symbols.entries) {
    put(at, of::encode_elf_symbol(s));
    at += of::kElfSymbolSize;
  }
  put(strtab, std::span(reinterpret_cast<const std::uint8_t*>(symbols.strings.data()), symbols.strings.size()));
  put(h, std::span(reinterpret_cast<const std::uint8_t*>(kSectionNames.data()), kSectionNames.size()));
  // Some plain numbers here are positions in this list: 6 is .symtab, 7 is .strtab, and the 1 and
  // 2 after each 6 are the sections the relocations apply to. The 4 right after the 7 is the first
  // non-local symbol, following the null entry and three section symbols. Reordering the rows
  // means changing these, the section symbols and region_section together.
  const of::ElfSectionHeader headers[kSectionCount] = {
      {},
      {kTextName, of::kShtProgbits, of::kShfAlloc | of::kShfExecinstr, 0, u32(of::kElfHeaderSize), layout.text_size, 0,
       0, 4, 0},
      {kDataName, of::kShtProgbits, of::kShfWrite | of::kShfAlloc, 0, u32(of::kElfHeaderSize + layout.text_size),
       layout.data_size, 0, 0, 4, 0},
      {kBssName, of::kShtNobits, of::kShfWrite | of::kShfAlloc, 0, 0, layout.bss_size, 0, 0, 4, 0},
      {kRelaTextName, of::kShtRela, 0, 0, u32(r1), u32(r2 - r1), 6, 1, 4, of::kElfRelaSize},
      {kRelaDataName, of::kShtRela, 0, 0, u32(r2), u32(y - r2), 6, 2, 4, of::kElfRelaSize},
      {kSymtabName, of::kShtSymtab, 0, 0, u32(y), u32(strtab - y), 7, 4, 4, of::kElfSymbolSize},
      {kStrtabName, of::kShtStrtab, 0, 0, u32(strtab), u32(symbols.strings.size()), 0, 0, 1, 0},
      {kShstrtabName, of::kShtStrtab, 0, 0, u32(h), u32(kSectionNames.size()), 0, 0, 1, 0},
  };
  for (std::size_t k = 0; k < kSectionCount; ++k) {
    put(shoff + k * of::kElfSectionHeaderSize, of::encode_elf_section_header(headers[k]));
  }
  return file;
}

}  // namespace vq::link
