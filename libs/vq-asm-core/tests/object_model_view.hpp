// What the object writers' round trips compare: an assembly, and what a
// reader of the project made of the written file, seen the same way: the
// section images with their relocated fields blanked (formats differ in what
// a field holds), the bss size, the symbols sorted by name and the
// relocations by section and offset, each target named by its symbol or
// section.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "vq/assembler/assembler.hpp"
#include "vq/assembler/elf.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/symbol.hpp"
#include "vq/link/dri_reader.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/link/object.hpp"

namespace vq::assembler::testing {

inline constexpr SymbolSection kText{SymbolSection::kText, 0, 0};
inline constexpr SymbolSection kData{SymbolSection::kData, 0, 0};
inline constexpr SymbolSection kBss{SymbolSection::kBss, 0, 0};

struct ViewSymbol {
  std::string name;
  std::string section;  // ".text", ".data", ".bss", "*UND*" or "*ABS*"
  std::uint32_t value = 0;
  bool global = false;
  friend auto operator<=>(const ViewSymbol&, const ViewSymbol&) = default;
};

struct ViewReloc {
  std::string section;  // where the field lies
  std::uint32_t offset = 0;
  std::string target;  // a symbol name, or a section name
  std::int32_t addend = 0;
  std::uint8_t kind = 0;  // the ELF type number
  friend auto operator<=>(const ViewReloc&, const ViewReloc&) = default;
};

struct ObjectView {
  std::vector<std::uint8_t> text;
  std::vector<std::uint8_t> data;
  std::uint32_t bss = 0;
  std::vector<ViewSymbol> symbols;
  std::vector<ViewReloc> relocs;
  friend bool operator==(const ObjectView&, const ObjectView&) = default;
};

inline std::uint32_t view_field_width(std::uint8_t kind) {
  switch (kind) {
    case 1: case 4: return 4;
    case 2: case 5: case 0x80: return 2;
    case 3: case 6: return 1;
    default: return 0;
  }
}

inline void blank_fields(std::vector<std::uint8_t>& image, const std::vector<ViewReloc>& relocs,
                         std::string_view section) {
  for (const ViewReloc& r : relocs) {
    if (r.section != section) continue;
    for (std::uint32_t i = 0; i < view_field_width(r.kind) && std::size_t{r.offset} + i < image.size(); ++i) {
      image[r.offset + i] = 0;
    }
  }
}

inline void finish_view(ObjectView& v) {
  std::sort(v.symbols.begin(), v.symbols.end());
  std::stable_sort(v.relocs.begin(), v.relocs.end(), [](const ViewReloc& l, const ViewReloc& r) {
    return std::tie(l.section, l.offset) < std::tie(r.section, r.offset);
  });
  blank_fields(v.text, v.relocs, ".text");
  blank_fields(v.data, v.relocs, ".data");
}

inline std::string view_section_name(const link::ObjectFile& o, link::SectionIndex s) {
  using T = link::SectionIndex::Tag;
  switch (s.tag) {
    case T::Undef: return "*UND*";
    case T::Abs:
    case T::AbsStorage: return "*ABS*";
    case T::Common: return "*COM*";
    case T::Idx: return s.index < o.sections.size() ? std::string(o.sections[s.index].name) : "?";
  }
  return "?";
}

// A reader's model. Section symbols (no name, in a section) are targets only.
inline ObjectView view_of(const link::ObjectFile& o) {
  ObjectView v;
  for (const link::ObjectSection& s : o.sections) {
    if (s.name == ".text") v.text.assign(s.data.begin(), s.data.end());
    if (s.name == ".data") v.data.assign(s.data.begin(), s.data.end());
    if (s.name == ".bss") v.bss = s.size;
  }
  for (const link::ObjectSymbol& s : o.symbols) {
    if (s.name.empty()) continue;
    v.symbols.push_back({std::string(s.name), view_section_name(o, s.section), s.value,
                         s.bind != link::SymbolBinding::Local});
  }
  for (const link::ObjectReloc& r : o.relocs) {
    std::string target = "?";
    if (r.symbol < o.symbols.size()) {
      const link::ObjectSymbol& s = o.symbols[r.symbol];
      target = s.name.empty() ? view_section_name(o, s.section) : std::string(s.name);
    }
    const std::string section = r.section < o.sections.size() ? std::string(o.sections[r.section].name) : "?";
    v.relocs.push_back({section, r.offset, target, r.addend, r.rtype.code});
  }
  finish_view(v);
  return v;
}

// What the link core's ELF and a.out readers make of a file; the reader
// must accept it without a word.
inline ObjectView elf_view(std::span<const std::uint8_t> elf) {
  std::vector<link::LinkDiagnostic> diagnostics;
  const auto model = link::read_elf_object(elf, "t.o", diagnostics);
  EXPECT_TRUE(model.has_value());
  EXPECT_TRUE(diagnostics.empty());
  return model ? view_of(*model) : ObjectView{};
}

inline ObjectView aout_view(std::span<const std::uint8_t> aout) {
  std::vector<link::LinkDiagnostic> diagnostics;
  const auto model = link::read_aout_object(aout, "t.o", diagnostics);
  EXPECT_TRUE(model.has_value());
  EXPECT_TRUE(diagnostics.empty());
  return model ? view_of(*model) : ObjectView{};
}

inline std::string asm_section_name(std::uint16_t code) {
  switch (code) {
    case 0: return ".text";
    case 1: return ".data";
    case 2: return ".bss";
    default: return "?";
  }
}

// The assembly's side: its images and relocations, and the symbols the
// caller expects the format to carry.
inline ObjectView expected_view(const Assembler& a, std::vector<ViewSymbol> symbols) {
  ObjectView v;
  const auto image = [](const AsmSection& s) {
    std::vector<std::uint8_t> out(s.content);
    out.resize(out.size() + s.pending_fill, 0);
    return out;
  };
  v.text = image(a.text);
  v.data = image(a.data);
  v.bss = section_size(a.bss);
  v.symbols = std::move(symbols);
  for (const auto& [section, s] : {std::pair{".text", &a.text}, std::pair{".data", &a.data}}) {
    for (const AsmReloc& r : s->relocations) {
      v.relocs.push_back({section, r.offset, r.symbol ? *r.symbol : asm_section_name(r.section.code), r.addend,
                          elf_reloc_type(r.kind)});
    }
  }
  finish_view(v);
  return v;
}

inline void PrintTo(const ObjectView& v, std::ostream* os) {
  *os << "text " << v.text.size() << " bytes, data " << v.data.size() << " bytes, bss " << v.bss << "\n";
  for (const ViewSymbol& s : v.symbols) {
    *os << "  symbol " << s.name << " " << s.section << "+" << s.value << (s.global ? " global" : "") << "\n";
  }
  for (const ViewReloc& r : v.relocs) {
    *os << "  reloc " << r.section << "+" << r.offset << " -> " << r.target << "+" << r.addend << " type "
        << int(r.kind) << "\n";
  }
}

// Builders of hand-filled assemblies.
inline void put_bytes(AsmSection& s, std::initializer_list<std::uint8_t> bytes) {
  s.content.insert(s.content.end(), bytes.begin(), bytes.end());
}

inline AsmReloc symbol_reloc(std::string name, std::uint32_t offset, AsmRelocKind kind, std::int32_t addend = 0) {
  AsmReloc r;
  r.symbol = std::move(name);
  r.offset = offset;
  r.kind = kind;
  r.addend = addend;
  return r;
}

// `code` 0 text, 1 data, 2 bss.
inline AsmReloc section_reloc(std::uint16_t code, std::uint32_t offset, AsmRelocKind kind, std::int32_t addend) {
  AsmReloc r;
  r.section = RelocSection{code, 0, 0};
  r.offset = offset;
  r.kind = kind;
  r.addend = addend;
  return r;
}

// A small assembly for the round trips: text, data and bss, local and
// exported labels, two externals and relocations of several kinds and
// targets. Answers the symbols a format that keeps every label carries.
inline std::vector<ViewSymbol> fill_linkable_sample(Assembler& a) {
  put_bytes(a.text, {0x41, 0xFA, 0, 0, 0x20, 0x3C, 0, 0, 0, 0, 0x4E, 0xB9, 0, 0, 0, 0, 0x61, 0, 0, 0, 0x4E, 0x75});
  put_bytes(a.data, {'h', 'i', 0, 0, 0, 0, 0, 0, 0, 0, 0});
  a.bss.pending_fill = 16;
  symtab_insert(a.symbols, "start", 0, kText, true);
  symtab_insert(a.symbols, "next", 20, kText, false);
  symtab_insert(a.symbols, "msg", 0, kData, false);
  symtab_insert(a.symbols, "ptrs", 2, kData, true);
  symtab_insert(a.symbols, "buf", 8, kBss, true);
  declare_external(a.symbols, "helper");
  declare_external(a.symbols, "printf");
  a.text.relocations = {symbol_reloc("helper", 2, AsmRelocKind::Pc16, -2), section_reloc(1, 6, AsmRelocKind::Abs32, 0),
                        symbol_reloc("printf", 12, AsmRelocKind::Abs32, 6),
                        symbol_reloc("helper", 18, AsmRelocKind::Pc16, 0)};
  a.data.relocations = {section_reloc(2, 2, AsmRelocKind::Abs32, 8), section_reloc(0, 6, AsmRelocKind::Abs32, 16),
                        section_reloc(1, 10, AsmRelocKind::Abs8, 1)};
  return {{"start", ".text", 0, true}, {"next", ".text", 20, false}, {"msg", ".data", 0, false},
          {"ptrs", ".data", 2, true},  {"buf", ".bss", 8, true},      {"helper", "*UND*", 0, true},
          {"printf", "*UND*", 0, true}};
}

}  // namespace vq::assembler::testing
