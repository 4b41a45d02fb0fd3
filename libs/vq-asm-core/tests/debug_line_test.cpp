/*
 * Checks the .debug_line section the assembler builds from its line records, from single LEB128
 * numbers up to whole objects. Most tests fill an assembler's sections and line_records by hand,
 * call build_debug_line_section, then compare header or line program bytes. Records and section
 * sizes have to be in place before that call, since the program's addresses and its closing
 * advance come from them. The last two tests write ELF objects and compare readelf's decoded rows
 * with those of a GNU as object, so they need the m68k-linux-gnu tools.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "assembler_fixture.hpp"
#include "test_support.hpp"
#include "vq/assembler/debug_line.hpp"
#include "vq/assembler/elf.hpp"
#include "vq/assembler/entry_points.hpp"
#include "vq/assembler/section.hpp"
#include "vq/link/elf_reader.hpp"
#include "vq/testing/tools.hpp"

namespace vq::assembler {
namespace {

using testing::Fresh;

AsmOptions with_lines() {
  AsmOptions o = testing::fully_optimised();
  o.line_info = 1;
  return o;
}

LineRecord at(std::uint32_t offset, std::uint32_t line, std::uint8_t kind = 0, std::uint32_t file = 1,
              std::uint32_t column = 0) {
  return LineRecord{offset, file, line, column, kind};
}

// Each word is a two-byte NOP, so words(s, 3) makes the section six bytes long. Tests use this to
// fix where a sequence ends.
void words(AsmSection& s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) section_emit_word(s, 0x4E71);
}

// The pointer leads into a.named_sections, so it holds only until that vector is changed.
const NamedSection* debug_line(const Assembler& a) {
  for (const NamedSection& n : a.named_sections) {
    if (n.name == ".debug_line") return &n;
  }
  return nullptr;
}

std::uint32_t be32_at(const std::vector<std::uint8_t>& b, std::size_t at) { return testing::be32(b, at); }

// The line program: what follows the header.
std::vector<std::uint8_t> program_of(const NamedSection& s) {
  const std::vector<std::uint8_t>& c = s.section.content;
  // In 32-bit DWARF the header length sits at offset 6, after the four-byte unit length and
  // two-byte version, and counts from the byte behind itself. Hence the 10.
  const std::size_t start = 10 + be32_at(c, 6);
  return {c.begin() + static_cast<std::ptrdiff_t>(start), c.end()};
}

TEST(Leb128, UnsignedAndSigned) {
  struct U {
    std::uint64_t value;
    std::vector<std::uint8_t> bytes;
  };
  // Seven bits go into a byte, lowest first, with the top bit set while more follow. 128 therefore
  // needs a second byte, and the 64-bit maximum takes ten, the last carrying one bit.
  const U unsigned_cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x80, 0x01}},
      {624485, {0xE5, 0x8E, 0x26}},
      {std::numeric_limits<std::uint64_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const U& c : unsigned_cases) {
    std::vector<std::uint8_t> out;
    write_uleb128(c.value, out);
    EXPECT_EQ(out, c.bytes) << c.value;
  }
  struct S {
    std::int64_t value;
    std::vector<std::uint8_t> bytes;
  };
  // Bit 6 of the last byte is the sign. 63 fits in one byte, but 64 alone would be 0x40, which
  // reads as -64, so it gets a closing 0x00; -65 likewise needs a closing 0x7F.
  const S signed_cases[] = {
      {0, {0x00}},       {-1, {0x7F}},         {63, {0x3F}},   {64, {0xC0, 0x00}},  {-64, {0x40}},
      {-65, {0xBF, 0x7F}}, {100, {0xE4, 0x00}}, {-123456, {0xC0, 0xBB, 0x78}},
      {std::numeric_limits<std::int64_t>::min(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}},
  };
  for (const S& c : signed_cases) {
    std::vector<std::uint8_t> out;
    write_sleb128(c.value, out);
    EXPECT_EQ(out, c.bytes) << c.value;
  }
}

TEST(DebugLine, OnlyWhenAskedAndRecordedAndNotThereYet) {
  {
    Fresh f;  // line information off
    f.a.line_records.push_back(at(0, 1));
    build_debug_line_section(f.a);
    EXPECT_EQ(debug_line(f.a), nullptr);
  }
  {
    Fresh f(with_lines());  // no line directive
    build_debug_line_section(f.a);
    EXPECT_EQ(debug_line(f.a), nullptr);
  }
  {
    Fresh f(with_lines());
    // A .debug_line section already present wins: the builder neither appends a second one nor
    // touches its bytes, even with the option on and a record waiting.
    NamedSection own;
    own.name = ".debug_line";
    own.section.content = {1, 2, 3};
    f.a.named_sections.push_back(own);
    f.a.line_records.push_back(at(0, 1));
    build_debug_line_section(f.a);
    ASSERT_EQ(f.a.named_sections.size(), 1u);
    EXPECT_EQ(f.a.named_sections[0].section.content, (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

TEST(DebugLine, HeaderAndFileTable) {
  Fresh f(with_lines());
  words(f.a.text, 1);
  f.a.line_records.push_back(at(0, 1));
  f.a.file_names = {{2, "B.S"}, {1, "C:\\SRC\\MAIN.S"}};
  build_debug_line_section(f.a);
  const NamedSection* s = debug_line(f.a);
  ASSERT_NE(s, nullptr);
  const std::vector<std::uint8_t>& c = s->section.content;
  // The unit length leaves out its own four bytes.
  EXPECT_EQ(be32_at(c, 0), c.size() - 4);
  EXPECT_EQ(c[4], 0);
  EXPECT_EQ(c[5], 4);
  // The line program tests rest on three of these values: line base 0xFB, which is -5, line range
  // 14 and opcode base 13.
  const std::vector<std::uint8_t> fixed{2, 1, 1, 0xFB, 14, 13, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 0};
  EXPECT_EQ(std::vector<std::uint8_t>(c.begin() + 10, c.begin() + 29), fixed);
  // In ascending number, backslashes as slashes.
  std::string table(c.begin() + 29, c.begin() + 10 + be32_at(c, 6));
  // The explicit length keeps the embedded NULs. A name is followed by its NUL and three zero
  // bytes, and one more zero ends the table: 13 + 4, 3 + 4 and 1 make 25.
  EXPECT_EQ(table, std::string("C:/SRC/MAIN.S\0\0\0\0B.S\0\0\0\0\0", 25));
  EXPECT_EQ(s->kind, 1);
  EXPECT_EQ(s->flags, 0u);
  EXPECT_EQ(s->entry_size, 0u);

  // Without a file directive the one file is the source.
  Fresh g(with_lines());
  g.a.line_records.push_back(at(0, 1));
  build_debug_line_section(g.a);
  const std::vector<std::uint8_t>& d = debug_line(g.a)->section.content;
  EXPECT_EQ(std::string(d.begin() + 29, d.begin() + 10 + be32_at(d, 6)), std::string("t.s\0\0\0\0\0", 8));
}

TEST(DebugLine, LineProgram) {
  struct Case {
    const char* name;
    std::vector<LineRecord> records;
    std::size_t text_words;
    std::vector<std::uint8_t> program;  // after the set-address bytes
  };
  const Case cases[] = {
      {"special opcodes", {at(0, 1), at(4, 2)}, 3, {18, 47, 2, 1, 0, 1, 1}},
      {"a long line jump", {at(0, 1), at(0, 101)}, 0, {18, 3, 0xE4, 0x00, 1, 0, 1, 1}},
      {"lines beyond the special range", {at(0, 10), at(2, 4)}, 1, {3, 9, 1, 3, 0x7A, 2, 1, 1, 0, 1, 1}},
      {"a long address step", {at(0, 1), at(600, 1)}, 300, {18, 2, 0xAC, 0x02, 1, 0, 1, 1}},
      {"file and column", {at(0, 1, 0, 2, 7)}, 1, {4, 2, 5, 7, 18, 2, 1, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh f(with_lines());
    words(f.a.text, c.text_words);
    f.a.line_records = c.records;
    build_debug_line_section(f.a);
    const NamedSection* s = debug_line(f.a);
    ASSERT_NE(s, nullptr);
    const std::vector<std::uint8_t> p = program_of(*s);
    ASSERT_GE(p.size(), 7u);
    // The address operand stays zero here; a relocation supplies the section's address.
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin(), p.begin() + 7), (std::vector<std::uint8_t>{0, 5, 2, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(p.begin() + 7, p.end()), c.program);
  }
}

TEST(DebugLine, OneSequencePerSectionRun) {
  Fresh f(with_lines());
  words(f.a.text, 4);
  words(f.a.data, 2);
  f.a.line_records = {at(0, 1), at(2, 2), at(0, 5, 1), at(6, 9)};
  build_debug_line_section(f.a);
  const NamedSection* s = debug_line(f.a);
  ASSERT_NE(s, nullptr);
  const std::vector<std::uint8_t> p = program_of(*s);
  const std::vector<std::uint8_t> expected{
      0, 5, 2, 0, 0, 0, 0, 18, 33, 2, 3, 0, 1, 1,  // text: lines 1 and 2, on to its 8 bytes
      0, 5, 2, 0, 0, 0, 0, 22, 2, 2, 0, 1, 1,     // data: line 5, on to its 4 bytes
      0, 5, 2, 0, 0, 0, 0, 68, 2, 1, 0, 1, 1,     // text again from 0: line 9 at 6
  };
  EXPECT_EQ(p, expected);
  const std::size_t base = 10 + be32_at(s->section.content, 6);
  ASSERT_EQ(s->section.relocations.size(), 3u);
  // Each address operand lies three bytes into its sequence. The first sequence is 14 bytes long
  // and the second 13, which gives 3, 14 + 3 and 27 + 3. Relocation offsets count from the
  // section's start, so base is added.
  const std::uint32_t offsets[] = {3, 17, 30};
  const std::uint16_t kinds[] = {0, 1, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const AsmReloc& r = s->section.relocations[i];
    EXPECT_EQ(r.offset, base + offsets[i]) << i;
    EXPECT_EQ(r.kind, AsmRelocKind::Abs32);
    // The relocation is against the section itself, named by its code, and not against a symbol.
    EXPECT_FALSE(r.symbol.has_value());
    EXPECT_EQ(r.section.code, kinds[i]) << i;
    EXPECT_EQ(r.addend, 0);
  }
}

std::string decoded_rows(const std::string& readelf) {
  // The rows from the column heading on; the heading names the file.
  const std::size_t from = readelf.find("File name");
  // Without the heading the whole output is kept, so a failed comparison shows what readelf said.
  return from == std::string::npos ? readelf : readelf.substr(from);
}

std::string readelf_decoded(const std::filesystem::path& object) {
  // Standard error is folded in because the caller searches this text for warnings.
  return testing::run_capture(fmt::format("'{}' --debug-dump=decodedline '{}' 2>&1",
                                          vq::testing::find_tool("m68k-linux-gnu-readelf"), object.string()));
}

// GNU as's object of the source, with DWARF 4 line information.
std::filesystem::path gas_object(const vq::testing::ScratchFolder& dir, std::string_view text) {
  const auto source = dir / "a.s";
  const auto object = dir / "gas.o";
  // An EXPECT, since gtest's ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(vq::testing::write_file(source, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
  testing::run_capture(fmt::format("'{}' --gdwarf-4 -o '{}' '{}' 2>&1", vq::testing::find_tool("m68k-linux-gnu-as"),
                                   object.string(), source.string()));
  return object;
}

TEST(DebugLine, ReadelfDecodesTheRowsGnuAsWrites) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-readelf");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const auto ours = dir / "ours.o";
  const auto theirs = gas_object(
      dir, " .file 1 \"a.s\"\n .loc 1 1 0\n nop\n .loc 1 2 0\n nop\n nop\n .loc 1 102 3\n nop\n"
           " .loc 1 97 0\n nop\n nop\n nop\n");

  Fresh f(with_lines());
  words(f.a.text, 7);
  f.a.file_names = {{1, "a.s"}};
  // The offsets follow the NOPs between the .loc lines above: one, two, one and three, two bytes
  // each. The lines step by +1, +100 and -5, so both special opcodes and a long jump are decoded.
  f.a.line_records = {at(0, 1), at(2, 2), at(6, 102, 0, 1, 3), at(8, 97)};
  build_debug_line_section(f.a);
  const std::vector<std::uint8_t> object = write_elf_object_default(f.a, f.a.symbols);
  ASSERT_TRUE(vq::testing::write_file(ours, object));

  EXPECT_EQ(readelf_decoded(ours).find("Warning"), std::string::npos) << readelf_decoded(ours);
  const std::string expected = decoded_rows(readelf_decoded(theirs));
  // Guards against two outputs that agree only because neither holds any rows.
  ASSERT_NE(expected.find("102"), std::string::npos) << expected;
  EXPECT_EQ(decoded_rows(readelf_decoded(ours)), expected);

  // The link core's reader takes the object with its line section.
  std::vector<link::LinkDiagnostic> diagnostics;
  EXPECT_TRUE(link::read_elf_object(std::span<const std::uint8_t>(object), "ours.o", diagnostics).has_value());
  EXPECT_TRUE(diagnostics.empty());
}

std::string readelf_header(const std::filesystem::path& object) {
  const std::string raw = testing::run_capture(fmt::format(
      "'{}' --debug-dump=rawline '{}' 2>&1", vq::testing::find_tool("m68k-linux-gnu-readelf"), object.string()));
  std::string out;
  for (const char* field : {"DWARF Version", "Minimum Instruction Length", "Maximum Ops per Instruction",
                            "Initial value of 'is_stmt'", "Line Base", "Line Range", "Opcode Base"}) {
    const std::size_t at = raw.find(field);
    // A field that is not found leaves a "missing" line. The caller looks for that word as well,
    // because two headers lacking the same field would still compare equal.
    out += at == std::string::npos ? std::string("missing ") + field : raw.substr(at, raw.find('\n', at) - at);
    out += '\n';
  }
  return out;
}

// The whole road: the line directives of a source, the records of the final
// pass, the section the layout driver adds and the ELF writer's object,
// decoded as GNU as's object of the same source.
TEST(DebugLine, AnAssembledSourceDecodesAsGnuAsWritesIt) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-readelf");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const auto ours = dir / "ours.o";
  // The instructions differ in size (moveq takes 2 bytes, move.l 6, lea 4) and the lines go
  // backwards as well as far ahead, so rows match only if the records carry the final offsets.
  const std::string_view text =
      " .file 1 \"a.s\"\n .loc 1 3 0\n nop\n .loc 1 4 0\n moveq #1,%d0\n .loc 1 9 4\n move.l #0x12345678,%d1\n"
      " .loc 1 8 4\n rts\n .loc 1 300 0\n nop\n nop\n .loc 1 2 0\n lea (16,%a0),%a1\n";
  const auto theirs = gas_object(dir, text);

  AsmOptions o = testing::fully_optimised();
  o.dialect = AsmDialect::Gas;
  o.output_kind = AsmOutputKind::Elf;
  o.line_info = 1;
  const AsmBytesResult object = assemble_source(text, "a.s", o);
  ASSERT_TRUE(object.has_value()) << object.error().front().message;
  ASSERT_TRUE(vq::testing::write_file(ours, *object));

  const std::string expected = decoded_rows(readelf_decoded(theirs));
  ASSERT_NE(expected.find("300"), std::string::npos) << expected;
  EXPECT_EQ(decoded_rows(readelf_decoded(ours)), expected);
  EXPECT_EQ(readelf_header(ours), readelf_header(theirs));
  EXPECT_EQ(readelf_header(ours).find("missing"), std::string::npos) << readelf_header(ours);

  // Without the option the same source has no line section.
  o.line_info = 0;
  const AsmBytesResult plain = assemble_source(text, "a.s", o);
  ASSERT_TRUE(plain.has_value());
  const std::string_view name = ".debug_line";
  // ELF keeps section names as plain text, so a byte search shows whether the section is there.
  // The same search on the first object proves that it can succeed.
  EXPECT_EQ(std::search(plain->begin(), plain->end(), name.begin(), name.end()), plain->end());
  EXPECT_NE(std::search(object->begin(), object->end(), name.begin(), name.end()), object->end());
}

}  // namespace
}  // namespace vq::assembler
