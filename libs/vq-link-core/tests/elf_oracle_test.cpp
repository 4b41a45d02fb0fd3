// The ELF reader against binutils: objects made by the m68k cross compiler,
// assembler and linker at test time, read by us and by readelf, must agree
// on every section, symbol and relocation the model keeps.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "vq/link/elf_reader.hpp"
#include "vq/testing/tools.hpp"

namespace vq::link {
namespace {

using vq::testing::ScratchFolder;
using vq::testing::shell_output;
using vq::testing::shell_quote;

constexpr const char* kCSource = R"(
extern int ext;
extern void ext_fn(const char *);
int bss_arr[4];
int common_var;
static int sbss[4];
static int counter = 3;
const char table[] = "const table";
__attribute__((weak)) int wfun(void) { return 1; }
int f(int x) {
  bss_arr[1] = x;
  sbss[1] = x;
  ext_fn("hello, world");
  counter += x;
  return ext + counter + table[x] + wfun() + common_var + sbss[x];
}
)";

// Every relocation form the assembler writes for 68000 code and data.
constexpr const char* kRelocSource = R"(
        .text
        .globl  _start
_start: lea     tab(%pc),%a0
        move.l  #ext,%d0
        bsr.w   ext
        move.l  #tab+4,%d1
        .reloc  ., R_68K_NONE, ext
        nop
        rts
        .data
tab:    .long   ext
        .word   ext
        .byte   ext
        .dc.b   ext-.
        .long   local_bss+8
        .long   -12+ext
        .set    absval, 0x1234
        .globl  absval
        .type   absobj, @object
        .set    absobj, 0x100
        .globl  absobj
        .section .rodata
msg:    .asciz  "hi"
        .bss
local_bss: .skip 16
        .comm   cbuf, 32, 2
        .data
        .weak   wsym
        .long   wsym
)";

// A code section by the other name, beside a ".text": the later one wins.
constexpr const char* kCodeSource = R"(
        .text
        nop
        .section CODE,"ax"
        .globl  entry
entry:  move.l  #dat,%d0
        jsr     ext
        rts
        .section DATA,"aw"
dat:    .long   entry
        .section BSS,"aw",@nobits
        .skip   8
)";

// A program to link with its relocations kept.
constexpr const char* kLinkSource = R"(
        .text
        .globl  _start
_start: lea     tab(%pc),%a0
        move.l  #tab,%d0
        bsr.w   sub
        rts
        .section .text.sub,"ax"
sub:    rts
        .data
tab:    .long   _start
        .bss
        .skip   4
)";

struct ReadelfSection {
  std::size_t index = 0;
  std::string name;
  std::string type;
  std::uint32_t addr = 0, offset = 0, size = 0, entsize = 0, flags = 0, link = 0, info = 0, align = 0;
};

struct ReadelfSymbol {
  std::uint32_t value = 0, size = 0;
  std::string type, bind, ndx, name;
};

struct ReadelfReloc {
  std::uint32_t offset = 0, info = 0;
  std::int64_t addend = 0;
  std::string type;
};

struct ReadelfRelocSection {
  std::string name;
  std::vector<ReadelfReloc> relocs;
};

struct Readelf {
  std::string type_line;
  std::uint32_t entry = 0;
  std::vector<ReadelfSection> sections;
  std::vector<ReadelfSymbol> symbols;
  std::size_t symbol_count = 0;  // as the table's heading announces it
  std::vector<ReadelfRelocSection> reloc_sections;
};

std::uint32_t hex(const std::string& s) { return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)); }

std::uint32_t flag_bits(const std::string& letters) {
  static const std::map<char, std::uint32_t> kBits{{'W', 0x1},   {'A', 0x2},   {'X', 0x4},   {'M', 0x10},
                                                   {'S', 0x20},  {'I', 0x40},  {'L', 0x80},  {'O', 0x100},
                                                   {'G', 0x200}, {'T', 0x400}, {'C', 0x800}, {'E', 0x80000000}};
  std::uint32_t out = 0;
  for (const char c : letters) {
    const auto it = kBits.find(c);
    EXPECT_NE(it, kBits.end()) << "unknown readelf flag " << c;
    if (it != kBits.end()) out |= it->second;
  }
  return out;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

bool is_hex(const std::string& s) {
  return !s.empty() && std::ranges::all_of(s, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string after(const std::string& line, std::string_view key) {
  const auto at = line.find(key);
  return words(line.substr(at + key.size())).front();
}

std::optional<Readelf> run_readelf(const std::filesystem::path& object) {
  const auto out = shell_output("m68k-linux-gnu-readelf -h -S -s -r -W " + shell_quote(object.string()));
  if (!out) return std::nullopt;
  Readelf r;
  std::istringstream in(std::string(out->begin(), out->end()));
  std::string line;
  bool in_symbols = false;
  while (std::getline(in, line)) {
    const std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    if (line.find("Type:") != std::string::npos && r.type_line.empty()) {
      r.type_line = line.substr(line.find(':') + 1);
    } else if (line.find("Entry point address:") != std::string::npos) {
      r.entry = hex(after(line, "address:"));
    } else if (line.starts_with("Symbol table '.symtab' contains ")) {
      r.symbol_count = std::stoul(after(line, "contains "));
      in_symbols = true;
    } else if (line.starts_with("Relocation section '")) {
      const std::size_t from = line.find('\'') + 1;
      r.reloc_sections.push_back({line.substr(from, line.find('\'', from) - from), {}});
      in_symbols = false;
    } else if (w[0].starts_with("[") && line.find(']') != std::string::npos &&
               std::isdigit(static_cast<unsigned char>(words(line.substr(line.find('[') + 1))[0][0])) != 0) {
      // "[ n] name type addr off size es flags lk inf al": no name for the
      // null section, no flags where none are set.
      const std::vector<std::string> f = words(line.substr(line.find(']') + 1));
      std::size_t a = 1;
      while (a + 1 < f.size() && !(f[a].size() == 8 && is_hex(f[a]) && is_hex(f[a + 1]))) ++a;
      if (a + 6 >= f.size()) continue;
      ReadelfSection s;
      s.index = std::stoul(line.substr(line.find('[') + 1));
      s.name = a >= 2 ? f[a - 2] : "";
      s.type = f[a - 1];
      s.addr = hex(f[a]);
      s.offset = hex(f[a + 1]);
      s.size = hex(f[a + 2]);
      s.entsize = hex(f[a + 3]);
      const std::size_t rest = f.size() - (a + 4);
      s.flags = rest == 4 ? flag_bits(f[a + 4]) : 0;
      s.link = static_cast<std::uint32_t>(std::stoul(f[f.size() - 3]));
      s.info = static_cast<std::uint32_t>(std::stoul(f[f.size() - 2]));
      s.align = static_cast<std::uint32_t>(std::stoul(f[f.size() - 1]));
      r.sections.push_back(s);
    } else if (in_symbols && w.size() >= 7 && w[0].ends_with(":") &&
               std::isdigit(static_cast<unsigned char>(w[0][0]))) {
      const std::string& size = w[2];
      r.symbols.push_back({hex(w[1]),
                           static_cast<std::uint32_t>(std::stoul(size, nullptr, size.starts_with("0x") ? 16 : 10)),
                           w[3], w[4], w[6], w.size() > 7 ? w[7] : ""});
    } else if (!r.reloc_sections.empty() && !in_symbols && w.size() >= 3 && w[0].size() == 8 && is_hex(w[0]) &&
               is_hex(w[1]) && w[2].starts_with("R_68K")) {
      ReadelfReloc rel{hex(w[0]), hex(w[1]), 0, w[2]};
      const std::string& sign = w[w.size() - 2];
      if (sign == "+" || sign == "-") {
        rel.addend = (sign == "-" ? -1 : 1) * static_cast<std::int64_t>(hex(w.back()));
      } else {
        // Without a symbol readelf shows the addend alone.
        rel.addend = static_cast<std::int32_t>(hex(w.back()));
      }
      r.reloc_sections.back().relocs.push_back(rel);
    }
  }
  return r;
}

// What the model must hold, worked out from readelf's view of the file.
void expect_matches_readelf(const ObjectFile& obj, const Readelf& r, std::span<const std::uint8_t> file) {
  std::size_t text = 0, data = 0, bss = 0;
  std::vector<std::size_t> others;
  for (const auto& s : r.sections) {
    if (s.index == 0 || s.type == "NULL") continue;
    if (s.name == ".text" || s.name == "CODE") {
      text = s.index;
    } else if (s.name == ".data" || s.name == "DATA") {
      data = s.index;
    } else if (s.name == ".bss" || s.name == "BSS") {
      bss = s.index;
    } else if (s.name != ".symtab" && s.name != ".strtab" && (s.type == "PROGBITS" || s.type == "NOBITS") &&
               (s.flags & 2) != 0) {
      others.push_back(s.index);
    }
  }
  std::vector<std::pair<std::size_t, SectionKind>> order;
  if (text != 0) order.emplace_back(text, SectionKind::Text);
  if (data != 0) order.emplace_back(data, SectionKind::Data);
  if (bss != 0) order.emplace_back(bss, SectionKind::Bss);
  for (const std::size_t i : others) {
    const auto& s = r.sections[i];
    order.emplace_back(i, s.type == "NOBITS" ? SectionKind::Bss
                          : (s.flags & 4)    ? SectionKind::Text
                                             : SectionKind::Data);
  }
  std::map<std::size_t, std::uint16_t> model_of;
  ASSERT_EQ(obj.sections.size(), order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const ReadelfSection& want = r.sections.at(order[k].first);
    const ObjectSection& got = obj.sections[k];
    SCOPED_TRACE(want.name);
    model_of[want.index] = static_cast<std::uint16_t>(k);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.kind, order[k].second);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.flags, want.flags);
    EXPECT_EQ(got.align, want.align == 0 ? 1u : want.align);
    EXPECT_EQ(got.entsize, want.entsize);
    EXPECT_EQ(got.addr, want.addr);
    const bool nobits = want.type == "NOBITS";
    EXPECT_EQ(got.offset, nobits ? 0u : want.offset);
    if (nobits || order[k].first == bss) {
      EXPECT_TRUE(got.data.empty());
    } else {
      EXPECT_TRUE(std::ranges::equal(got.data, file.subspan(want.offset, want.size)));
    }
  }

  ASSERT_EQ(obj.symbols.size(), r.symbol_count);
  ASSERT_EQ(r.symbols.size(), r.symbol_count);
  for (std::size_t i = 0; i < r.symbols.size(); ++i) {
    const ReadelfSymbol& want = r.symbols[i];
    const ObjectSymbol& got = obj.symbols[i];
    SCOPED_TRACE(fmt::format("symbol {} {}", i, want.name));
    // readelf shows a section symbol by its section's name; the file gives it none.
    EXPECT_EQ(got.name, want.type == "SECTION" ? "" : want.name);
    EXPECT_EQ(got.value, want.value);
    EXPECT_EQ(got.size, want.size);
    const SymbolBinding bind = want.bind == "GLOBAL" ? SymbolBinding::Global
                               : want.bind == "WEAK" ? SymbolBinding::Weak
                                                     : SymbolBinding::Local;
    EXPECT_EQ(got.bind, bind);
    SectionIndex section;
    if (want.ndx == "UND") {
      section = SectionIndex::undef();
    } else if (want.ndx == "ABS") {
      section = want.type == "OBJECT" ? SectionIndex::abs_storage() : SectionIndex::abs();
    } else if (want.ndx == "COM") {
      section = SectionIndex::common();
    } else {
      const auto it = model_of.find(std::stoul(want.ndx));
      section = SectionIndex::idx(it == model_of.end() ? SectionIndex::kNoSection : it->second);
    }
    EXPECT_EQ(got.section, section);
  }

  static const std::map<std::string, std::uint8_t> kCodes{
      {"R_68K_NONE", 0}, {"R_68K_32", 1},   {"R_68K_16", 2},  {"R_68K_8", 3},
      {"R_68K_PC32", 4}, {"R_68K_PC16", 5}, {"R_68K_PC8", 6},
  };
  std::vector<ObjectReloc> want_relocs;
  for (const auto& rs : r.reloc_sections) {
    const auto row = std::ranges::find(r.sections, rs.name, &ReadelfSection::name);
    ASSERT_NE(row, r.sections.end()) << rs.name;
    ASSERT_EQ(std::ranges::count(r.sections, rs.name, &ReadelfSection::name), 1) << rs.name;
    const auto target = model_of.find(row->info);
    if (row->type != "RELA" || target == model_of.end()) continue;
    for (const auto& rel : rs.relocs) {
      const auto type = static_cast<std::uint8_t>(rel.info & 0xFF);
      const auto code = kCodes.find(rel.type);
      if (code != kCodes.end()) {
        EXPECT_EQ(code->second, type) << rel.type;
      } else {
        EXPECT_GT(type, 6) << rel.type;
      }
      want_relocs.push_back({.offset = rel.offset,
                             .symbol = rel.info >> 8,
                             .addend = static_cast<std::int32_t>(rel.addend),
                             .section = target->second,
                             .rtype = RelocKind::from_elf_type(type)});
    }
  }
  EXPECT_EQ(obj.relocs, want_relocs);
}

struct OracleCase {
  const char* what;
  const char* source_name;  // written to the scratch folder
  const char* source;
  std::string make;  // shell command in the scratch folder that makes out.o
  std::uint16_t e_type = 1;
  // Relocation types (ELF numbers) and section names the object must show,
  // so that each case checks what it was made for.
  std::set<std::uint8_t> reloc_types;
  std::set<std::string> section_names;
};

TEST(ElfReaderOracle, AgreesWithReadelf) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy",
                           "m68k-linux-gnu-strip", "m68k-linux-gnu-readelf"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const std::string cc = "m68k-linux-gnu-gcc -m68000 -O1 -fcommon -c a.c -o out.o ";
  const std::string as = "m68k-linux-gnu-as -m68000 r.s -o out.o";
  const OracleCase cases[] = {
      {"gcc -O1", "a.c", kCSource, cc, 1, {1}, {".text", ".data", ".bss", ".rodata", ".rodata.str1.1"}},
      {"function and data sections",
       "a.c",
       kCSource,
       cc + "-ffunction-sections -fdata-sections",
       1,
       {1},
       {".text.f", ".text.wfun", ".data.counter", ".rodata.table"}},
      {"position-independent", "a.c", kCSource, cc + "-fPIC", 1, {8, 11}, {".text"}},
      {"position-independent 68020", "a.c", kCSource, cc + "-fPIC -m68020", 1, {7, 10, 13}, {".text"}},
      {"debug sections", "a.c", kCSource, cc + "-g", 1, {1}, {".text"}},
      {"code section renamed",
       "a.c",
       kCSource,
       cc + "&& m68k-linux-gnu-objcopy --rename-section .text=CODE out.o",
       1,
       {1},
       {"CODE"}},
      {"stripped", "a.c", kCSource, cc + "&& m68k-linux-gnu-strip out.o", 1, {}, {".text"}},
      {"assembler relocations", "r.s", kRelocSource, as, 1, {0, 1, 2, 3, 5, 6}, {".text", ".rodata", ".bss"}},
      {"CODE beside .text", "r.s", kCodeSource, as, 1, {1}, {"CODE", "DATA", "BSS"}},
      {"linked with kept relocations",
       "r.s",
       kLinkSource,
       "m68k-linux-gnu-as -m68000 r.s -o r.o && m68k-linux-gnu-ld -q -Ttext=0x1000 -e _start r.o -o out.o",
       2,
       {1, 5},
       {".text", ".data"}},
      {"merged by ld -r",
       "a.c",
       kCSource,
       "m68k-linux-gnu-gcc -m68000 -O1 -c a.c -o a.o && cp a.o b.o && m68k-linux-gnu-objcopy "
       "--redefine-sym f=g --redefine-sym table=table2 --redefine-sym bss_arr=bss2 --redefine-sym wfun=wfun2 "
       "--redefine-sym common_var=cv2 b.o && m68k-linux-gnu-ld -r a.o b.o -o out.o",
       1,
       {1},
       {".text", ".data"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    ASSERT_TRUE(dir.ok());
    const std::string_view source(c.source);
    ASSERT_TRUE(vq::testing::write_file(dir / c.source_name,
                                        {reinterpret_cast<const std::uint8_t*>(source.data()), source.size()}));
    ASSERT_TRUE(vq::testing::run_shell("cd " + shell_quote(dir.path().string()) + " && " + c.make)) << c.make;
    const auto file = vq::testing::read_file(dir / "out.o");
    ASSERT_TRUE(file);
    const auto r = run_readelf(dir / "out.o");
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->sections.empty());

    std::vector<LinkDiagnostic> diags;
    const auto obj = read_elf_object(std::span<const std::uint8_t>(*file), "out.o", diags);
    ASSERT_TRUE(obj);
    EXPECT_TRUE(diags.empty()) << format_link_diagnostic(diags.front());
    EXPECT_EQ(obj->e_type, c.e_type) << r->type_line;
    EXPECT_EQ(obj->entry, r->entry);
    expect_matches_readelf(*obj, *r, *file);

    std::set<std::uint8_t> types;
    for (const auto& rel : obj->relocs)
      types.insert(rel.rtype.code == RelocKind::kOther ? rel.rtype.raw : rel.rtype.code);
    for (const std::uint8_t t : c.reloc_types) EXPECT_TRUE(types.contains(t)) << "relocation type " << int{t};
    for (const auto& name : c.section_names) {
      EXPECT_TRUE(std::ranges::find(obj->sections, name, &ObjectSection::name) != obj->sections.end()) << name;
    }
  }
}

}  // namespace
}  // namespace vq::link
