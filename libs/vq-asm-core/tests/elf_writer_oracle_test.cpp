// The ELF writer against binutils and the link core's reader: objects whose
// sections are filled the way GNU as fills them for a small source must
// read back as what was assembled, carry the same bytes and relocations as
// GNU as's own object, satisfy readelf and objdump, and link with ld.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "assembler_fixture.hpp"
#include "vq/assembler/elf.hpp"
#include "vq/assembler/section.hpp"
#include "vq/assembler/section_directives.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/testing/tools.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;
using vq::testing::ScratchFolder;
using vq::testing::shell_output;
using vq::testing::shell_quote;

// The source both assemblers see; `ext8` is an absolute symbol the second
// object of the link defines, so that the byte relocation fits.
constexpr const char* kSource = R"(
        .text
        .globl  start
start:  move.l  #msg,%d0
        jsr     ext
        lea     msg(%pc),%a0
        bsr.w   ext
        move.w  #start,%d1
        rts
        .data
msg:    .long   ext
        .word   start
        .long   msg+4
        .byte   ext8
        .even
        .section .rodata.str1.1,"aMS",@progbits,1
hello:  .asciz  "hi"
        .bss
buf:    .skip   16
        .comm   cbuf,32,2
)";

// Switches the current section through the directive and fails the test unless it answers nullopt.
// The ASSERT leaves only this helper, so the caller runs on after a failure; ASSERT also needs the
// void return type.
void open_section(Assembler& a, std::string_view name, std::string_view flags = "", bool progbits = false,
                  std::uint32_t entry_size = 0) {
  ASSERT_EQ(execute_section_directive(a, true, true, name, flags, false, progbits, entry_size), std::nullopt);
}

// A relocated field as GNU as leaves it for a RELA object: zero bytes, the
// addend in the relocation only. Code 0 text, 1 data as a section target.
void field(Assembler& a, unsigned width, AsmRelocKind kind, std::optional<std::string> symbol, std::uint16_t section,
           std::int32_t addend) {
  AsmReloc r;
  r.symbol = std::move(symbol);
  // When a symbol is given, the name is the target and the section code is not used as one: the
  // fields for ext pass 0 here and still read back as ext.
  r.section = RelocSection{section, 0, 0};
  // Taken before the zero bytes go out, so it names the first byte of the field. For the long
  // after opcode 0x203C that is 2; read after emit_long it would be 6.
  r.offset = section_offset(a);
  r.kind = kind;
  r.addend = addend;
  push_section_reloc(a, std::move(r));
  if (width == 4) emit_long(a, 0);
  if (width == 2) emit_word(a, 0);
  if (width == 1) emit_byte(a, 0);
}

// Enters a non-global symbol at the current offset, so call it once its section is open and before
// the label's bytes are emitted. The section passed in must be the open one, as the offset comes
// from there.
void local_label(Assembler& a, std::string_view name, SymbolSection section) {
  symtab_insert(a.symbols, name, section_offset(a), section, false);
}

// The source above, section by section as GNU as fills it for the 68000.
void assemble_source(Assembler& a) {
  const auto sym = [](const char* n) { return std::optional<std::string>(n); };
  open_section(a, ".text");
  symtab_insert(a.symbols, "start", 0, SymbolSection{SymbolSection::kText, 0, 0}, true);
  emit_word(a, 0x203C);
  // msg is local, so its operand goes through the .data section symbol with addend 0, the offset
  // of msg. The undefined ext and the global start keep their names. The comparison with GNU as
  // depends on this, because reloc_rows includes the target's name.
  field(a, 4, AsmRelocKind::Abs32, std::nullopt, 1, 0);
  emit_word(a, 0x4EB9);
  field(a, 4, AsmRelocKind::Abs32, sym("ext"), 0, 0);
  emit_word(a, 0x41FA);
  field(a, 2, AsmRelocKind::Pc16, std::nullopt, 1, 0);
  emit_word(a, 0x6100);
  field(a, 2, AsmRelocKind::Pc16, sym("ext"), 0, 0);
  emit_word(a, 0x323C);
  field(a, 2, AsmRelocKind::Abs16, sym("start"), 0, 0);
  // Ends .text at 0x1A: six opcode words and 14 bytes of fields. The link test expects the second
  // object's code there, and the readelf test adds its difference word at that offset.
  emit_word(a, 0x4E75);
  open_section(a, ".data");
  local_label(a, "msg", SymbolSection{SymbolSection::kData, 0, 0});
  field(a, 4, AsmRelocKind::Abs32, sym("ext"), 0, 0);
  field(a, 2, AsmRelocKind::Abs16, sym("start"), 0, 0);
  // msg+4 turns into the .data section plus 4, because msg sits at offset 0.
  field(a, 4, AsmRelocKind::Abs32, std::nullopt, 1, 4);
  field(a, 1, AsmRelocKind::Abs8, sym("ext8"), 0, 0);
  // Fields of 4, 2, 4 and 1 bytes make 11; the alignment adds one zero byte, like .even in the
  // source, for the 12 bytes the tests expect.
  ASSERT_TRUE(align_section(a, 2, 0));
  open_section(a, ".rodata.str1.1", "aMS", true, 1);
  // named(0) is a position in the list of named sections, here the one just opened, and not the
  // ELF section number, which becomes 4.
  local_label(a, "hello", SymbolSection::named(0));
  for (const char c : {'h', 'i', '\0'}) emit_byte(a, static_cast<std::uint8_t>(c));
  open_section(a, ".bss");
  local_label(a, "buf", SymbolSection{SymbolSection::kBss, 0, 0});
  ASSERT_TRUE(reserve_space(a, 16));
  // The externals are declared after relocations have already used them. That works because a
  // relocation holds the name, not a symbol number.
  declare_external(a.symbols, "ext");
  declare_external(a.symbols, "ext8");
  declare_common(a.symbols, "cbuf", 32, 2);
}

// The second object of the link: the definitions of the externals.
void assemble_definitions(Assembler& a) {
  open_section(a, ".text");
  symtab_insert(a.symbols, "ext", 0, SymbolSection{SymbolSection::kText, 0, 0}, true);
  emit_word(a, 0x4E71);
  emit_word(a, 0x4E75);
  // Absolute, so the link does not move it, and small enough for the one-byte field in .data.
  symtab_insert(a.symbols, "ext8", 0x42, SymbolSection::absolute(), true);
}

// Any diagnostic fails the test, even if the reader still returned an object. A refused object
// gives an empty ObjectFile, because ADD_FAILURE does not stop the test.
link::ObjectFile read_back(const std::vector<std::uint8_t>& bytes) {
  std::vector<link::LinkDiagnostic> diagnostics;
  auto object = link::read_elf_object(std::span<const std::uint8_t>(bytes), "t.o", diagnostics);
  EXPECT_TRUE(diagnostics.empty());
  if (!object) {
    ADD_FAILURE() << "the reader refused the object";
    return {};
  }
  return *object;
}

// A relocation as the two objects can be compared: the section it patches,
// its offset, type and addend, and its target by name (a section symbol by
// its section's name).
using RelocRow = std::tuple<std::string, std::uint32_t, std::uint8_t, std::int32_t, std::string>;

// Section numbers may differ between two objects, so comparisons use this text instead. Both
// absolute tags read as ABS, and an index past the section list gives "?".
std::string section_name(const link::ObjectFile& o, link::SectionIndex s) {
  using Tag = link::SectionIndex::Tag;
  switch (s.tag) {
    case Tag::Undef: return "UND";
    case Tag::Abs:
    case Tag::AbsStorage: return "ABS";
    case Tag::Common: return "COM";
    case Tag::Idx: return s.index < o.sections.size() ? std::string(o.sections[s.index].name) : "?";
  }
  return "?";
}

// Sorted, so the order of the relocation entries does not matter. The first operand of start gives
// {".text", 2, 1, 0, ".data"}, where 1 is the type R_68K_32 and the nameless symbol is shown by
// its section. An index past either list makes at() throw.
std::vector<RelocRow> reloc_rows(const link::ObjectFile& o) {
  std::vector<RelocRow> rows;
  for (const link::ObjectReloc& r : o.relocs) {
    const link::ObjectSymbol& s = o.symbols.at(r.symbol);
    const std::string target = s.name.empty() ? section_name(o, s.section) : std::string(s.name);
    rows.emplace_back(std::string(o.sections.at(r.section).name), r.offset, r.rtype.code, r.addend, target);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Named symbols by name: value, size, binding and where they live.
using SymbolRow = std::tuple<std::uint32_t, std::uint32_t, link::SymbolBinding, std::string>;

// Symbols without a name, such as section symbols, are left out, and of two symbols with one name
// only the later row stays. Symbol numbers are not kept, so table order plays no part.
std::map<std::string, SymbolRow> symbol_rows(const link::ObjectFile& o) {
  std::map<std::string, SymbolRow> rows;
  for (const link::ObjectSymbol& s : o.symbols) {
    if (!s.name.empty()) rows[std::string(s.name)] = {s.value, s.size, s.bind, section_name(o, s.section)};
  }
  return rows;
}

std::vector<std::uint8_t> section_bytes(const link::ObjectFile& o, std::string_view name) {
  for (const link::ObjectSection& s : o.sections) {
    if (s.name == name) {
      std::vector<std::uint8_t> out(s.data.begin(), s.data.end());
      // Cuts or extends the data to the part before the zero tail; the next resize fills the tail
      // with zeros. With size 12 and zero_tail 12 the data shrinks to nothing and comes back as 12
      // zeros, equal to a section that stores them.
      out.resize(s.size - s.zero_tail, 0);
      out.resize(s.size, 0);
      return s.kind == link::SectionKind::Bss ? std::vector<std::uint8_t>(s.size, 0) : out;
    }
  }
  ADD_FAILURE() << "no section " << name;
  return {};
}

TEST(ElfWriterOracle, ReadsBackAsAssembled) {
  Fresh f;
  assemble_source(f.a);
  const link::ObjectFile o = read_back(write_elf_object_default(f.a, f.a.symbols));
  // The reader lists .text, .data, .bss and the one named section, so index 2 below is .bss and
  // index 3 is .rodata.str1.1. Relocation and table sections are not in this list.
  ASSERT_EQ(o.sections.size(), 4u);
  EXPECT_EQ(section_bytes(o, ".text"), f.a.text.content);
  EXPECT_EQ(section_bytes(o, ".data"), (std::vector<std::uint8_t>(12, 0)));
  EXPECT_EQ(section_bytes(o, ".rodata.str1.1"), (std::vector<std::uint8_t>{'h', 'i', 0}));
  EXPECT_EQ(o.sections[2].size, 16u);
  EXPECT_EQ(o.sections[3].flags, 0x33u);
  EXPECT_EQ(o.sections[3].entsize, 1u);
  std::vector<RelocRow> expected;
  const auto add = [&](std::string_view sec, const AsmSection& s) {
    for (const AsmReloc& r : s.relocations) {
      // Telling code 0 from the rest is enough, because the section targets in assemble_source all
      // use code 1.
      const std::string target = r.symbol ? *r.symbol : r.section.code == 0 ? ".text" : ".data";
      expected.emplace_back(std::string(sec), r.offset, elf_reloc_type(r.kind), r.addend, target);
    }
  };
  add(".text", f.a.text);
  add(".data", f.a.data);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(reloc_rows(o), expected);
  // A common symbol carries its alignment as its value, hence {2, 32} for cbuf.
  const std::map<std::string, SymbolRow> symbols = {
      {"buf", {0, 0, link::SymbolBinding::Local, ".bss"}},
      {"cbuf", {2, 32, link::SymbolBinding::Global, "COM"}},
      {"ext", {0, 0, link::SymbolBinding::Global, "UND"}},
      {"ext8", {0, 0, link::SymbolBinding::Global, "UND"}},
      {"hello", {0, 0, link::SymbolBinding::Local, ".rodata.str1.1"}},
      {"msg", {0, 0, link::SymbolBinding::Local, ".data"}},
      {"start", {0, 0, link::SymbolBinding::Global, ".text"}},
  };
  EXPECT_EQ(symbol_rows(o), symbols);
}

TEST(ElfWriterOracle, SameBytesAndRelocationsAsGnuAs) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string src(kSource);
  ASSERT_TRUE(vq::testing::write_file(dir / "t.s", std::span(reinterpret_cast<const std::uint8_t*>(src.data()),
                                                              src.size())));
  // The opcode words in assemble_source are written by hand for the 68000, so GNU as is held to
  // the same processor.
  ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-as -m68000 -o {} {}", shell_quote((dir / "gas.o").string()),
                                                 shell_quote((dir / "t.s").string()))));
  const auto gas_bytes = vq::testing::read_file(dir / "gas.o");
  ASSERT_TRUE(gas_bytes);
  const link::ObjectFile gas = read_back(*gas_bytes);
  Fresh f;
  assemble_source(f.a);
  const link::ObjectFile ours = read_back(write_elf_object_default(f.a, f.a.symbols));
  // Looked up by name, since positions may differ. Section flags and alignment are not compared in
  // this test.
  for (const char* name : {".text", ".data", ".bss", ".rodata.str1.1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(section_bytes(ours, name), section_bytes(gas, name));
  }
  EXPECT_EQ(reloc_rows(ours), reloc_rows(gas));
  EXPECT_EQ(symbol_rows(ours), symbol_rows(gas));
}

// The parentheses put the whole command under the redirection, so warnings on stderr land in the
// text; the link test needs that for its empty log. If shell_output gives nothing, the failure is
// recorded here and an empty string goes back.
std::string run(const std::string& command) {
  const auto out = shell_output("(" + command + " 2>&1)");
  EXPECT_TRUE(out) << command;
  return out ? std::string(out->begin(), out->end()) : std::string();
}

TEST(ElfWriterOracle, ReadelfAcceptsTheObject) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-readelf");
  ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  Fresh f;
  assemble_source(f.a);
  // A difference word as the family writes it: R_68K_16 then its subtracted
  // half, which readelf names as a type it does not know.
  open_section(f.a, ".text");
  field(f.a, 2, AsmRelocKind::Abs16, std::string("ext"), 0, 0);
  // The copy keeps offset 0x1A and emits no bytes, so both relocations patch the same word. Only
  // its target and kind are changed below.
  f.a.text.relocations.push_back(f.a.text.relocations.back());
  f.a.text.relocations.back().symbol = "start";
  f.a.text.relocations.back().kind = AsmRelocKind::Sub16;
  ASSERT_EQ(execute_section_directive(f.a, true, true, ".debug_info", "", false, false, 0), std::nullopt);
  emit_long(f.a, 0);
  const auto path = (dir / "ours.o").string();
  ASSERT_TRUE(vq::testing::write_file(path, write_elf_object_default(f.a, f.a.symbols)));

  const std::string readelf = run("m68k-linux-gnu-readelf -a -W " + shell_quote(path));
  EXPECT_EQ(readelf.find("Warning"), std::string::npos) << readelf;
  EXPECT_EQ(readelf.find("Error"), std::string::npos) << readelf;
  // The null header, .text, .data, .bss, two named sections, four relocation sections and three
  // tables make 13.
  EXPECT_NE(readelf.find("Number of section headers:         13"), std::string::npos) << readelf;
  // The info word holds the symbol number above a type byte: 00000c80 is symbol 12, start, with
  // type 0x80. Two relocation sections are empty and share offset 0xe8: 52 bytes of header, 48 of
  // padded images, 84 and 48 of relocations.
  for (const char* line : {"[ 8] .rela.rodata.str1.1 RELA            00000000 0000e8 000000 0c     10   4  4",
                           "[ 9] .rela.debug_info  RELA            00000000 0000e8 000000 0c     10   5  4",
                           "0000001a  00000a02 R_68K_16               00000000   ext + 0",
                           "0000001a  00000c80 unrecognized: 80      00000000   start + 0",
                           "00000006  00000201 R_68K_32               00000000   .data + 4",
                           "     9: 00000002    32 OBJECT  GLOBAL DEFAULT  COM cbuf"}) {
    EXPECT_NE(readelf.find(line), std::string::npos) << line << "\n" << readelf;
  }
}

// objdump reads no object with the family's own type (BFD refuses the
// relocation table): it sees the source's object.
TEST(ElfWriterOracle, ObjdumpShowsTheWordsWithTheirRelocations) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  Fresh f;
  assemble_source(f.a);
  const auto path = (dir / "ours.o").string();
  ASSERT_TRUE(vq::testing::write_file(path, write_elf_object_default(f.a, f.a.symbols)));
  const std::string listing = run("m68k-linux-gnu-objdump -dr " + shell_quote(path));
  // Operands show as zero because the addends stay in the relocations, so objdump names the jsr
  // target after start, the symbol at address 0.
  for (const char* line : {"   0:\t203c 0000 0000 \tmovel #0,%d0\n\t\t\t2: R_68K_32\t.data\n",
                           "   6:\t4eb9 0000 0000 \tjsr 0 <start>\n\t\t\t8: R_68K_32\text\n",
                           "\t\t\te: R_68K_PC16\t.data\n", "\t\t\t12: R_68K_PC16\text\n",
                           "\t\t\t16: R_68K_16\tstart\n"}) {
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  }
  const std::string relocs = run("m68k-linux-gnu-objdump -r -j .data " + shell_quote(path));
  for (const char* line : {"00000000 R_68K_32          ext\n", "00000004 R_68K_16          start\n",
                           "00000006 R_68K_32          .data+0x00000004\n", "0000000a R_68K_8           ext8\n"}) {
    EXPECT_NE(relocs.find(line), std::string::npos) << line << "\n" << relocs;
  }
  const std::string contents = run("m68k-linux-gnu-objdump -s -j .rodata.str1.1 " + shell_quote(path));
  EXPECT_NE(contents.find(" 0000 686900 "), std::string::npos) << contents;
}

// Reads width bytes, high byte first, as the 68000 stores them; up to four fit the result. at()
// throws instead of reading past the section.
std::uint32_t be(const std::vector<std::uint8_t>& b, std::size_t at, unsigned width) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) v = (v << 8) | b.at(at + i);
  return v;
}

TEST(ElfWriterOracle, LdLinksTwoWrittenObjects) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  Fresh main_object;
  assemble_source(main_object.a);
  Fresh definitions;
  assemble_definitions(definitions.a);
  const auto a_path = (dir / "a.o").string();
  const auto b_path = (dir / "b.o").string();
  const auto out_path = (dir / "linked").string();
  ASSERT_TRUE(vq::testing::write_file(a_path, write_elf_object_default(main_object.a, main_object.a.symbols)));
  ASSERT_TRUE(vq::testing::write_file(b_path, write_elf_object_default(definitions.a, definitions.a.symbols)));
  // Fixed addresses make the patched fields predictable, and 0x1000 lets start fit its 16-bit
  // fields. The rwx warning is turned off because the log must stay empty.
  const std::string log = run(fmt::format("m68k-linux-gnu-ld --no-warn-rwx-segments -Ttext=0x1000 -Tdata=0x3000 -e start -o {} {} {}",
                                          shell_quote(out_path), shell_quote(a_path), shell_quote(b_path)));
  EXPECT_EQ(log, "");
  const auto linked_bytes = vq::testing::read_file(out_path);
  ASSERT_TRUE(linked_bytes);
  std::vector<link::LinkDiagnostic> diagnostics;
  const auto linked = link::read_elf_object(std::span<const std::uint8_t>(*linked_bytes), "linked", diagnostics);
  ASSERT_TRUE(linked);
  std::map<std::string, std::uint32_t> at;
  for (const link::ObjectSymbol& s : linked->symbols) at[std::string(s.name)] = s.value;
  // operator[] gives 0 for a missing name, so these address checks also catch a lost symbol.
  ASSERT_EQ(at["start"], 0x1000u);
  const std::uint32_t ext = at["ext"];
  const std::uint32_t msg = at["msg"];
  EXPECT_EQ(msg, 0x3000u);
  EXPECT_EQ(ext, 0x101Au);  // the second object's text follows the first
  const std::vector<std::uint8_t> text = section_bytes(*linked, ".text");
  const std::vector<std::uint8_t> data = section_bytes(*linked, ".data");
  EXPECT_EQ(be(text, 2, 4), msg);
  EXPECT_EQ(be(text, 8, 4), ext);
  // A PC-relative word counts from its own address: 0x3000 - 0x100E is 0x1FF2 here, and 0x101A -
  // 0x1012 is 8 on the next line.
  EXPECT_EQ(be(text, 0xE, 2), (msg - 0x100Eu) & 0xFFFF);
  EXPECT_EQ(be(text, 0x12, 2), (ext - 0x1012u) & 0xFFFF);
  EXPECT_EQ(be(text, 0x16, 2), 0x1000u);
  EXPECT_EQ(be(text, 0x1A, 4), 0x4E714E75u);
  EXPECT_EQ(be(data, 0, 4), ext);
  EXPECT_EQ(be(data, 4, 2), 0x1000u);
  EXPECT_EQ(be(data, 6, 4), msg + 4);
  EXPECT_EQ(be(data, 10, 1), 0x42u);
}

}  // namespace
}  // namespace vq::assembler
