#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vq/assembler/elf.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/sections.hpp"
#include "vq/assembler/string_value.hpp"

namespace vq::assembler {

namespace {

using objfmt::ElfRela;
using objfmt::ElfSectionHeader;
using objfmt::ElfSymbol;

constexpr std::uint8_t kSectionSymbolInfo = objfmt::elf_symbol_info(objfmt::kStbLocal, objfmt::kSttSection);
constexpr std::uint8_t kHiddenVisibility = 2;

std::uint32_t u32(std::size_t n) { return static_cast<std::uint32_t>(n); }

void pad4(std::vector<std::uint8_t>& out) { out.resize((out.size() + 3) & ~std::size_t{3}, 0); }

// The image is the content and its pending zero fill; the fill is written
// straight into the file, never built as a copy first.
void append_image(std::vector<std::uint8_t>& out, const AsmSection& s) {
  out.insert(out.end(), s.content.begin(), s.content.end());
  out.resize(out.size() + s.pending_fill, 0);
}

// Declared, not defined here: imported and common symbols carry the
// external section.
bool is_external(const AsmSymbol& s) { return s.section.tag == SymbolSection::kExternal; }

struct Placed {
  const std::string* name;
  const AsmSymbol* symbol;
};

std::array<const AsmSection*, 3> fixed_sections(const Assembler& a) { return {&a.text, &a.data, &a.bss}; }

template <typename F>
void for_each_reloc(const Assembler& a, F&& f) {
  for (const AsmSection* s : fixed_sections(a)) {
    for (const AsmReloc& r : s->relocations) f(r);
  }
  for (const NamedSection& n : a.named_sections) {
    for (const AsmReloc& r : n.section.relocations) f(r);
  }
}

// The name lists in the order the table asks for: sorted by name, or as
// first seen followed by whatever the order list lacks.
void partition_symbols(const AsmSymbolTable& table, bool discovery_order, std::vector<Placed>& locals,
                       std::vector<Placed>& globals) {
  const auto place = [&](const std::string& name, const AsmSymbol& s) {
    (s.global ? globals : locals).push_back({&name, &s});
  };
  if (discovery_order) {
    for (const std::string& name : table.order) {
      const auto it = table.symbols.find(name);
      if (it != table.symbols.end()) place(it->first, it->second);
    }
    for (const auto& [name, s] : table.symbols) {
      if (!table.ordered_names.contains(name)) place(name, s);
    }
    return;
  }
  for (const auto& [name, s] : table.symbols) place(name, s);
  const auto by_name = [](const Placed& l, const Placed& r) { return *l.name < *r.name; };
  std::sort(locals.begin(), locals.end(), by_name);
  std::sort(globals.begin(), globals.end(), by_name);
}

ElfSymbol symbol_entry(const AsmSymbol& s, std::uint32_t name_offset) {
  ElfSymbol e;
  e.name = name_offset;
  const std::uint8_t binding = s.weak ? objfmt::kStbWeak : s.global ? objfmt::kStbGlobal : objfmt::kStbLocal;
  if (s.common_size && is_external(s)) {
    e.shndx = objfmt::kShnCommon;
    e.value = s.value == 0 ? 1 : s.value;  // the value carries the alignment
    e.size = *s.common_size;
    e.info = objfmt::elf_symbol_info(binding, objfmt::kSttObject);
    return e;
  }
  switch (s.section.tag) {
    case SymbolSection::kText: e.shndx = 1; break;
    case SymbolSection::kData: e.shndx = 2; break;
    case SymbolSection::kBss: e.shndx = 3; break;
    case SymbolSection::kNamed: e.shndx = static_cast<std::uint16_t>(4 + s.section.index); break;
    case SymbolSection::kExternal: e.shndx = objfmt::kShnUndef; break;
    default: e.shndx = (is_external(s) && s.global) ? objfmt::kShnUndef : objfmt::kShnAbs; break;
  }
  std::uint8_t type = objfmt::kSttNotype;
  if (s.has_type) {
    type = s.type_code;
  } else if (s.common_size || (s.offset_label != 0 && !is_external(s))) {
    type = objfmt::kSttObject;
  }
  e.info = objfmt::elf_symbol_info(binding, type);
  e.size = s.explicit_size ? *s.explicit_size : s.common_size.value_or(0);
  e.other = s.hidden ? kHiddenVisibility : 0;
  e.value = s.value;
  return e;
}

void append_relas(std::vector<std::uint8_t>& out, std::span<const ElfRela> entries) {
  for (ElfRela rela : entries) {
    // More than 2^24 symbols cannot be numbered in a relocation: such a
    // field points at symbol 0, the same as an unknown target.
    auto bytes = objfmt::encode_elf_rela(rela);
    if (!bytes) {
      rela.symbol = 0;
      bytes = objfmt::encode_elf_rela(rela);
    }
    out.insert(out.end(), bytes->begin(), bytes->end());
  }
}

}  // namespace

std::uint8_t elf_reloc_type(AsmRelocKind kind) {
  switch (kind) {
    case AsmRelocKind::Abs32: return 1;
    case AsmRelocKind::Abs16: return 2;
    case AsmRelocKind::Abs8: return 3;
    case AsmRelocKind::Pc32: return 4;
    case AsmRelocKind::Pc16: return 5;
    case AsmRelocKind::Pc8: return 6;
    case AsmRelocKind::GstLink: return 0;
    case AsmRelocKind::Sub16: return kRelocTypeSub16;
  }
  return 0;
}

std::uint32_t elf_section_alignment(std::uint32_t alignment) {
  if (alignment < 3) return 2;
  if (alignment > 0x80000000u) return 0x80000000u;
  std::uint32_t p = 4;
  while (p < alignment) p <<= 1;
  return p;
}

void push_elf_section_header(std::vector<std::uint8_t>& out, const ElfSectionHeader& header) {
  const auto bytes = objfmt::encode_elf_section_header(header);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::uint32_t elf_strtab_add(std::vector<std::uint8_t>& table, std::string_view name) {
  const std::uint32_t at = u32(table.size());
  const auto encoded = source_text_to_bytes(name);
  const auto bytes = encoded.bytes();
  table.insert(table.end(), bytes.begin(), bytes.end());
  table.push_back(0);
  return at;
}

std::vector<std::uint8_t> write_elf_object(const Assembler& a, const AsmSymbolTable& table, bool discovery_order,
                                           bool drop_dot_l_locals) {
  const std::size_t n = a.named_sections.size();
  const std::uint32_t n32 = u32(n);

  // Symbols first: the relocations need their numbers.
  std::vector<ElfSymbol> symbols(4 + n);
  for (std::uint16_t i = 1; i <= 3; ++i) symbols[i] = ElfSymbol{.info = kSectionSymbolInfo, .shndx = i};
  for (std::size_t i = 0; i < n; ++i) {
    symbols[4 + i] = ElfSymbol{.info = kSectionSymbolInfo, .shndx = static_cast<std::uint16_t>(4 + i)};
  }
  std::vector<std::uint8_t> strtab{0};
  elf_strtab_add(strtab, "");
  std::unordered_map<std::string, std::uint32_t> index_of;
  const auto add_symbol = [&](const std::string& name, ElfSymbol entry) {
    index_of[name] = u32(symbols.size());
    entry.name = elf_strtab_add(strtab, name);
    symbols.push_back(entry);
  };

  std::vector<Placed> locals;
  std::vector<Placed> globals;
  partition_symbols(table, discovery_order, locals, globals);
  std::unordered_set<std::string_view> named_by_reloc;
  for_each_reloc(a, [&](const AsmReloc& r) {
    if (r.symbol && !r.symbol->empty()) named_by_reloc.insert(*r.symbol);
  });
  for (const Placed& p : locals) {
    if (drop_dot_l_locals && is_dot_l_label(*p.name)) continue;
    add_symbol(*p.name, symbol_entry(*p.symbol, 0));
  }
  const std::uint32_t first_global = u32(symbols.size());
  for (const Placed& p : globals) {
    const AsmSymbol& s = *p.symbol;
    if (is_external(s) && !s.common_size && !s.referenced && !named_by_reloc.contains(*p.name)) continue;
    add_symbol(*p.name, symbol_entry(s, 0));
  }
  std::vector<std::string> undefined;
  for_each_reloc(a, [&](const AsmReloc& r) {
    if (r.symbol && !r.symbol->empty() && !index_of.contains(*r.symbol)) undefined.push_back(*r.symbol);
  });
  std::sort(undefined.begin(), undefined.end());
  undefined.erase(std::unique(undefined.begin(), undefined.end()), undefined.end());
  for (const std::string& name : undefined) {
    add_symbol(name, ElfSymbol{.info = objfmt::elf_symbol_info(objfmt::kStbGlobal, objfmt::kSttNotype)});
  }

  std::vector<std::uint8_t> out(objfmt::kElfHeaderSize, 0);
  const std::uint32_t text_offset = u32(out.size());
  append_image(out, a.text);
  pad4(out);
  const std::uint32_t data_offset = u32(out.size());
  append_image(out, a.data);
  pad4(out);
  std::vector<std::uint32_t> named_offsets(n);
  for (std::size_t i = 0; i < n; ++i) {
    named_offsets[i] = u32(out.size());
    if (a.named_sections[i].nobits != 0) continue;  // no file bytes, whatever the section holds
    append_image(out, a.named_sections[i].section);
    pad4(out);
  }

  // Relocation groups: text, data, then each named section; bss has none.
  std::vector<std::uint32_t> rela_offsets;
  std::vector<std::uint32_t> rela_sizes;
  std::vector<const AsmSection*> patched{&a.text, &a.data};
  std::vector<std::uint32_t> named_symbols(n);
  for (std::size_t i = 0; i < n; ++i) {
    patched.push_back(&a.named_sections[i].section);
    named_symbols[i] = u32(4 + i);
  }
  for (const auto& entries : elf_reloc_entries(patched, {1, 2, 3}, named_symbols, index_of)) {
    rela_offsets.push_back(u32(out.size()));
    append_relas(out, entries);
    rela_sizes.push_back(u32(out.size()) - rela_offsets.back());
  }

  const std::uint32_t symtab_offset = u32(out.size());
  for (const ElfSymbol& s : symbols) {
    const auto bytes = objfmt::encode_elf_symbol(s);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  const std::uint32_t strtab_offset = u32(out.size());
  out.insert(out.end(), strtab.begin(), strtab.end());
  pad4(out);

  std::vector<std::uint8_t> shstrtab{0};
  elf_strtab_add(shstrtab, "");
  const std::uint32_t text_name = elf_strtab_add(shstrtab, ".text");
  const std::uint32_t data_name = elf_strtab_add(shstrtab, ".data");
  const std::uint32_t bss_name = elf_strtab_add(shstrtab, ".bss");
  std::vector<std::uint32_t> named_names;
  for (const NamedSection& s : a.named_sections) named_names.push_back(elf_strtab_add(shstrtab, s.name));
  std::vector<std::uint32_t> rela_names;
  rela_names.push_back(rela_section_name(shstrtab, ".text"));
  rela_names.push_back(rela_section_name(shstrtab, ".data"));
  for (const NamedSection& s : a.named_sections) rela_names.push_back(rela_section_name(shstrtab, s.name));
  const std::uint32_t symtab_name = elf_strtab_add(shstrtab, ".symtab");
  const std::uint32_t strtab_name = elf_strtab_add(shstrtab, ".strtab");
  const std::uint32_t shstrtab_name = elf_strtab_add(shstrtab, ".shstrtab");
  const std::uint32_t shstrtab_offset = u32(out.size());
  out.insert(out.end(), shstrtab.begin(), shstrtab.end());
  pad4(out);

  const std::uint32_t shoff = u32(out.size());
  const std::uint32_t symtab_index = 2 * n32 + 6;
  push_elf_section_header(out, {});
  push_elf_section_header(out, {.name = text_name, .type = objfmt::kShtProgbits,
                                .flags = objfmt::kShfAlloc | objfmt::kShfExecinstr, .offset = text_offset,
                                .size = section_size(a.text), .addralign = elf_section_alignment(a.text.alignment)});
  push_elf_section_header(out, {.name = data_name, .type = objfmt::kShtProgbits,
                                .flags = objfmt::kShfWrite | objfmt::kShfAlloc, .offset = data_offset,
                                .size = section_size(a.data), .addralign = elf_section_alignment(a.data.alignment)});
  push_elf_section_header(out, {.name = bss_name, .type = objfmt::kShtNobits,
                                .flags = objfmt::kShfWrite | objfmt::kShfAlloc, .size = section_size(a.bss),
                                .addralign = elf_section_alignment(a.bss.alignment)});
  for (std::size_t i = 0; i < n; ++i) {
    const NamedSection& s = a.named_sections[i];
    push_elf_section_header(out, {.name = named_names[i],
                                  .type = s.nobits != 0 ? objfmt::kShtNobits : objfmt::kShtProgbits,
                                  .flags = s.flags, .offset = named_offsets[i], .size = section_size(s.section),
                                  .addralign = elf_section_alignment(s.section.alignment),
                                  .entsize = s.entry_size});
  }
  for (std::size_t g = 0; g < rela_offsets.size(); ++g) {
    // The section the group patches: text 1, data 2, named i at 4 + i.
    const std::uint32_t target = g < 2 ? u32(g) + 1 : static_cast<std::uint16_t>(g - 2 + 4);
    push_elf_section_header(out, {.name = rela_names[g], .type = objfmt::kShtRela, .offset = rela_offsets[g],
                                  .size = rela_sizes[g], .link = symtab_index, .info = target, .addralign = 4,
                                  .entsize = objfmt::kElfRelaSize});
  }
  push_elf_section_header(out, {.name = symtab_name, .type = objfmt::kShtSymtab, .offset = symtab_offset,
                                .size = u32(symbols.size() * objfmt::kElfSymbolSize), .link = symtab_index + 1,
                                .info = first_global, .addralign = 4, .entsize = objfmt::kElfSymbolSize});
  push_elf_section_header(out, {.name = strtab_name, .type = objfmt::kShtStrtab, .offset = strtab_offset,
                                .size = u32(strtab.size()), .addralign = 1});
  push_elf_section_header(out, {.name = shstrtab_name, .type = objfmt::kShtStrtab, .offset = shstrtab_offset,
                                .size = u32(shstrtab.size()), .addralign = 1});

  objfmt::ElfHeader h;
  std::copy(objfmt::kElfMagic.begin(), objfmt::kElfMagic.end(), h.ident.begin());
  h.ident[objfmt::kElfClassByte] = objfmt::kElfClass32;
  h.ident[objfmt::kElfDataByte] = objfmt::kElfDataBigEndian;
  h.ident[objfmt::kElfVersionByte] = 1;
  h.type = objfmt::kEtRel;
  h.machine = objfmt::kEm68k;
  h.version = 1;
  h.shoff = shoff;
  h.ehsize = static_cast<std::uint16_t>(objfmt::kElfHeaderSize);
  h.phentsize = 32;
  h.shentsize = static_cast<std::uint16_t>(objfmt::kElfSectionHeaderSize);
  h.shnum = static_cast<std::uint16_t>(2 * n32 + 9);
  h.shstrndx = static_cast<std::uint16_t>(2 * n32 + 8);
  const auto header = objfmt::encode_elf_header(h);
  std::copy(header.begin(), header.end(), out.begin());
  return out;
}

std::vector<std::uint8_t> write_elf_object_default(const Assembler& a, const AsmSymbolTable& symbols) {
  return write_elf_object(a, symbols, false, false);
}

}  // namespace vq::assembler
