// The quick symbol scan of object members and the "/" member built from it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ar_fixtures.hpp"
#include "vq/ar/archive.hpp"
#include "vq/ar/symbol_index.hpp"

namespace vq::ar {
namespace {

using namespace std::string_literals;
using testing::be32;
using testing::dri_object;
using testing::member;
using testing::to_bytes;
using Names = std::vector<std::string>;

std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }

struct NamesCase {
  std::string_view label;
  std::string object;
  Names names;
};

std::string with_text_size(std::string dri, std::uint32_t size) {
  dri.replace(2, 4, be32(size));
  return dri;
}

std::vector<std::string> names_of(const std::string& object) {
  const auto bytes = to_bytes(object);
  return defined_symbol_names(bytes);
}

// An a.out OMAGIC object with `text` bytes of code, the given (type, string
// offset) symbol records and a string table.
std::string aout_object(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& symbols, const std::string& strings,
                        std::uint32_t text = 4) {
  std::string out = be16(0) + be16(0x0107) + be32(text) + be32(0) + be32(0) +
                    be32(static_cast<std::uint32_t>(12 * symbols.size())) + be32(0) + be32(0) + be32(0);
  out += std::string(text, '\x4E');
  for (const auto& [type, strx] : symbols) out += be32(strx) + static_cast<char>(type) + '\0' + be16(0) + be32(0);
  return out + strings;
}

// A big-endian ELF32 relocatable object with only what the scan reads: the
// null section, a symbol table and the string table it links to, in that
// order or the other way round (the symbol table's header then ends the
// file), and optionally a second symbol table standing before them.
struct ElfSymbol {
  std::uint32_t name = 0;
  std::uint8_t info = 0x10;
  std::uint16_t shndx = 1;
};
std::string elf_object(const std::vector<ElfSymbol>& symbols, const std::string& strtab,
                       bool decoy_symtab_first = false, bool symtab_last = false) {
  std::string body;
  const std::uint32_t strtab_at = 52;
  body += strtab;
  while (body.size() % 4 != 0) body.push_back('\0');
  const auto symtab_at = static_cast<std::uint32_t>(52 + body.size());
  for (const ElfSymbol& s : symbols) body += be32(s.name) + be32(0) + be32(0) + static_cast<char>(s.info) + '\0' + be16(s.shndx);
  const auto shoff = static_cast<std::uint32_t>(52 + body.size());
  const auto section = [](std::uint32_t type, std::uint32_t offset, std::uint32_t size, std::uint32_t link) {
    return be32(0) + be32(type) + be32(0) + be32(0) + be32(offset) + be32(size) + be32(link) + be32(0) + be32(1) +
           be32(type == 2 ? 16 : 0);
  };
  std::string headers = section(0, 0, 0, 0);
  const auto symtab_size = static_cast<std::uint32_t>(16 * symbols.size());
  // The decoy lists the string table as its symbols; the last one counts.
  if (decoy_symtab_first) headers += section(2, strtab_at, 16, 2 + 1);
  const auto strtab_header = section(3, strtab_at, static_cast<std::uint32_t>(strtab.size()), 0);
  if (symtab_last) {
    headers += strtab_header + section(2, symtab_at, symtab_size, static_cast<std::uint32_t>(headers.size() / 40));
  } else {
    headers += section(2, symtab_at, symtab_size, decoy_symtab_first ? 3 : 2) + strtab_header;
  }
  const auto shnum = static_cast<std::uint16_t>(headers.size() / 40);
  std::string head = "\x7F" "ELF"s + '\x01' + '\x02' + '\x01' + std::string(9, '\0') + be16(1) + be16(4) + be32(1) +
                     be32(0) + be32(0) + be32(shoff) + be32(0) + be16(52) + be16(0) + be16(0) + be16(40) + be16(shnum) +
                     be16(0);
  return head + body + headers;
}

TEST(DefinedSymbolNames, DriRecords) {
  const NamesCase cases[] = {
      {"defined text, data, bss and equates; externals left out",
       dri_object({{"text_sym", 0xA200}, {"data", 0xA400}, {"bss", 0xA100}, {"equ", 0xC000}, {"ext", 0x8800},
                   {"local", 0x8200}}),
       {"text_sym", "data", "bss", "equ", "local"}},
      {"eight bytes without NUL, trailing spaces kept", dri_object({{"eightchr", 0xA200}, {"sp  ", 0xA200}}),
       {"eightchr", "sp  "}},
      {"record with an empty name", dri_object({{"", 0xA200}, {"x", 0xA200}}), {"x"}},
      {"name not UTF-8", dri_object({{"\xFFz", 0xA200}}), {}},
      // The records after an extended name carry its rest, not symbols: up
      // to a record holding a NUL, or before one whose type byte has its top
      // bit set.
      {"extended names",
       dri_object({{"tst_abcd", 0xA248}, {"_1", 0}, {"after", 0xA200},
                   {"long_nam", 0xA248}, {"e_contin", 0x4142, 0x43444546}, {"ued", 0}, {"_notrest", 0x0100},
                   {"next_nam", 0xA248}, {"ext_part", 0x7F7F, 0x7F7F7F7F}, {"global", 0xA200}}),
       {"tst_abcd", "after", "long_nam", "_notrest", "next_nam", "global"}},
      {"symbol size larger than the file", dri_object({{"one", 0xA200}}).substr(0, 28 + 4 + 14 + 5), {"one"}},
      {"text size past the end", with_text_size(dri_object({{"one", 0xA200}}), 0xFFFFFFF0), {}},
      {"header alone", dri_object({}).substr(0, 28), {}},
      {"27 bytes", dri_object({}).substr(0, 27), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_of(c.object), c.names) << c.label;
}

TEST(DefinedSymbolNames, AoutRecords) {
  const std::string strings = "\0\0\0\0_text\0_data\0_bss\0_abs\0_undef\0_ext_text\0\xFF\0"s;
  const auto at = [&](std::string_view name) { return static_cast<std::uint32_t>(strings.find(name)); };
  const NamesCase cases[] = {
      {"text, data and bss count, local or external",
       aout_object({{0x04, at("_text")}, {0x06, at("_data")}, {0x08, at("_bss")}, {0x02, at("_abs")},
                    {0x01, at("_undef")}, {0x05, at("_ext_text")}},
                   strings),
       {"_text", "_data", "_bss", "_ext_text"}},
      {"empty, invalid and out-of-range names",
       aout_object({{0x05, 0}, {0x05, at("\xFF")}, {0x05, 100000}, {0x05, 0xFFFFFFFF}}, strings), {}},
      {"name without NUL before the end", aout_object({{0x05, 4}}, "\0\0\0\0unended"s), {}},
      {"string table cut off", aout_object({{0x05, at("_text")}}, strings).substr(0, 32 + 4 + 12), {}},
      {"31 bytes", aout_object({}, "").substr(0, 31), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names_of(c.object), c.names) << c.label;
}

TEST(DefinedSymbolNames, ElfGlobalsOfTheLastSymbolTable) {
  const std::string strtab = "\0global\0weak\0local\0undef\0common\0abs\0"s;
  const auto at = [&](std::string_view name) { return static_cast<std::uint32_t>(strtab.find(name)); };
  const std::vector<ElfSymbol> symbols = {{0, 0, 0},
                                          {at("global"), 0x12, 1},
                                          {at("weak"), 0x22, 1},
                                          {at("local"), 0x02, 1},
                                          {at("undef"), 0x10, 0},
                                          {at("common"), 0x11, 0xFFF2},
                                          {at("abs"), 0x10, 0xFFF1},
                                          {0, 0x10, 1}};
  EXPECT_EQ(names_of(elf_object(symbols, strtab)), (Names{"global", "common", "abs"}));
  EXPECT_EQ(names_of(elf_object(symbols, strtab, true)), (Names{"global", "common", "abs"}));
  EXPECT_EQ(names_of(elf_object(symbols, strtab, false, true)), (Names{"global", "common", "abs"}));

  std::string little = elf_object(symbols, strtab);
  little[5] = 1;
  std::string elf64 = elf_object(symbols, strtab);
  elf64[4] = 2;
  std::string no_sections = elf_object(symbols, strtab);
  no_sections[48] = no_sections[49] = 0;
  std::string small_entries = elf_object(symbols, strtab);
  small_entries[47] = 39;
  for (const std::string& refused : {little, elf64, no_sections, small_entries, elf_object(symbols, strtab).substr(0, 51)}) {
    EXPECT_EQ(names_of(refused), Names{});
  }
  // A table size that ends inside a record: whole records only.
  std::string partial = elf_object(symbols, strtab);
  const std::size_t symtab_header = partial.size() - 2 * 40;
  partial.replace(symtab_header + 20, 4, be32(2 * 16 + 15));
  EXPECT_EQ(names_of(partial), (Names{"global"}));
  // A table size far past the end: the records inside the data are read.
  partial.replace(symtab_header + 20, 4, be32(0xFFFFFFF0));
  EXPECT_EQ(names_of(partial), (Names{"global", "common", "abs"}));
}

// Thousands of symbols pointing into one long run without a NUL: the scan
// gives up within its budget instead of reading the run once per symbol.
TEST(DefinedSymbolNames, HostileNamesEndTheScan) {
  const std::string run(200000, 'a');
  // The string table ends the file, so no name has its NUL.
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> records(20000, {0x05, 0});
  EXPECT_EQ(names_of(aout_object(records, run)), Names{});
  // With a NUL at the end every symbol names the whole run, which is more
  // than the scan is willing to copy: it keeps what a few times the
  // member's size covers.
  const std::string object = elf_object(std::vector<ElfSymbol>(20000, ElfSymbol{1, 0x10, 1}), "\0"s + run + '\0');
  const auto kept = names_of(object);
  EXPECT_FALSE(kept.empty());
  EXPECT_LE(kept.size() * run.size(), 8 * object.size());
  for (const std::string& name : kept) EXPECT_EQ(name, run);
}

TEST(BuildSymbolIndex, LayoutAndRefusals) {
  const std::vector<ArSymbolList> lists = {{8, {"a", "bc"}}, {100, {}}, {0x01020304, {"d"}}};
  const auto built = build_symbol_index(lists);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(std::string(built->begin(), built->end()),
            be32(3) + be32(8) + be32(8) + be32(0x01020304) + "a\0bc\0d\0"s);
  EXPECT_EQ(build_symbol_index(std::vector<ArSymbolList>{}), std::vector<std::uint8_t>({0, 0, 0, 0}));

  const std::vector<ArSymbolList> far = {{0x100000000, {"x"}}};
  EXPECT_EQ(build_symbol_index(far), std::unexpected(ArError::too_large("symbol index header offset", 0x100000000)));
  // A member past 4 GiB that defines nothing costs no entry.
  const std::vector<ArSymbolList> far_but_empty = {{0x100000000, {}}};
  EXPECT_TRUE(build_symbol_index(far_but_empty).has_value());
  const std::vector<ArSymbolList> nul = {{8, {"a\0b"s}}};
  EXPECT_EQ(build_symbol_index(nul),
            std::unexpected(ArError::with_text(ArErrorKind::CorruptSymbolIndex, "symbol name holds a NUL byte")));
}

// What collect and build write, the reader reads back.
TEST(BuildSymbolIndex, ReadsBackThroughTheArchiveReader) {
  const std::string first = dri_object({{"alpha", 0xA200}, {"shared", 0xA200}});
  const std::string second = aout_object({{0x05, 4}, {0x05, 11}}, "\0\0\0\0shared\0gamma\0"s);
  const std::string third = "not an object";
  // Member headers follow the "/" member, whose size depends on the names:
  // lay the members out once to learn the size, then place them after it.
  const auto layout = [&](std::uint64_t index_size) {
    std::uint64_t at = 8 + 60 + index_size + index_size % 2;
    std::vector<ArMemberData> members;
    for (const std::string* m : {&first, &second, &third}) {
      members.push_back({at, Bytes(reinterpret_cast<const std::uint8_t*>(m->data()), m->size())});
      at += 60 + m->size() + m->size() % 2;
    }
    return members;
  };
  const auto probe = build_symbol_index(collect_symbol_index(layout(0)));
  ASSERT_TRUE(probe.has_value());
  const auto members = layout(probe->size());
  const auto lists = collect_symbol_index(members);
  EXPECT_EQ(lists, (std::vector<ArSymbolList>{{members[0].header_offset, {"alpha", "shared"}},
                                              {members[1].header_offset, {"shared", "gamma"}},
                                              {members[2].header_offset, {}}}));
  const auto index = build_symbol_index(lists);
  ASSERT_TRUE(index.has_value());
  const std::string text = "!<arch>\n" + member("/", std::string(index->begin(), index->end())) +
                           member("one.o/", first) + member("two.o/", second) + member("three/", third);
  const auto bytes = to_bytes(text);
  const auto parsed = parse_ar_archive(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->symbol_index, (ArSymbolMap{{"alpha", members[0].header_offset},
                                               {"shared", members[0].header_offset},
                                               {"gamma", members[1].header_offset}}));
  const auto gamma = find_member_defining(*parsed, "gamma");
  ASSERT_TRUE(gamma.has_value());
  EXPECT_EQ(gamma->name, "two.o");
}

}  // namespace
}  // namespace vq::ar
