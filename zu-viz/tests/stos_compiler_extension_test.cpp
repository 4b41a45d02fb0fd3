// STOS compiler extensions (.EC files): detection, routine names from the
// extension fingerprints, and the comments, data ranges, labels and entry
// points of their listing. No extension file is at hand: each image is built
// from the header layout (three offsets, the length table, the parameter
// area, the init routine and the routines), with catalogue rows given here.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stos/stos_annotation.hpp"
#include "stos/stos_data_ranges.hpp"
#include "stos/stos_labels.hpp"
#include "stos/stos_recognisers.hpp"
#include "stos_fixtures.hpp"

namespace zuviz {
namespace {

using FileBytes = std::vector<std::uint8_t>;

void put16(FileBytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put32(FileBytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v >> 16));
  put16(b, static_cast<std::uint16_t>(v));
}

// An extension image: the header, the length table, the count and token
// words, an init routine (RTS), the routines, then `slack` bytes.
struct Extension {
  std::vector<FileBytes> routines{};
  std::uint16_t tokens = 1;
  std::size_t slack = 0;
  // Edits applied to the text after it is built.
  std::optional<std::uint32_t> para{};
  std::optional<std::uint16_t> count{};
  std::optional<std::uint32_t> data_size{};

  std::uint32_t para_offset() const { return para.value_or(12 + 2 * static_cast<std::uint32_t>(routines.size())); }

  FileBytes file() const {
    FileBytes text;
    const std::uint32_t p = para_offset();
    const std::uint32_t init = p + 4;
    const std::uint32_t libr = init + 2;
    put32(text, p);
    put32(text, init);
    put32(text, libr);
    for (const FileBytes& r : routines) put16(text, static_cast<std::uint16_t>(r.size()));
    text.resize(p, 0);
    put16(text, count.value_or(static_cast<std::uint16_t>(routines.size())));
    put16(text, tokens);
    put16(text, 0x4E75);
    for (const FileBytes& r : routines) text.insert(text.end(), r.begin(), r.end());
    text.resize(text.size() + slack, 0);
    FileBytes file = stos_test::gemdos_file(text);
    if (data_size) {
      for (int i = 0; i < 4; ++i) file[6 + i] = static_cast<std::uint8_t>(*data_size >> (24 - 8 * i));
    }
    return file;
  }
};

// A routine: its header words, the zero word, then pop D0 and RTS.
FileBytes routine(std::vector<std::uint16_t> header = {0x0001}) {
  FileBytes r;
  for (const std::uint16_t w : header) put16(r, w);
  put16(r, 0);
  r.insert(r.end(), {0x20, 0x1E, 0x4E, 0x75});
  return r;
}

ExtensionFingerprint row(char slot, std::string name) {
  return ExtensionFingerprint{slot, std::string(".EC") + slot, std::move(name), 2, 4,
                              stos_test::fingerprint_of({"Move MOVE Some(Long) AddrPostInc(6) DataReg(0) -",
                                                         "Rts RTS None - - -"}),
                              1, {}, false};
}

TEST(StosCompilerExtension, HeaderAndTableChecks) {
  struct Case {
    std::string what;
    Extension e;
    bool found;
  };
  std::vector<Case> cases = {
      {"one routine", {{routine()}}, true},
      {"256 routines", {std::vector<FileBytes>(256, routine())}, true},
      {"257 routines", {std::vector<FileBytes>(257, routine())}, false},
      {"no routines", {{}}, false},
      {"a count word that disagrees", {.routines = {routine()}, .count = 2}, false},
      {"tokens 0", {.routines = {routine()}, .tokens = 0}, false},
      {"tokens 256", {.routines = {routine()}, .tokens = 256}, true},
      {"tokens 257", {.routines = {routine()}, .tokens = 257}, false},
      {"16 bytes of slack", {.routines = {routine()}, .slack = 16}, true},
      {"17 bytes of slack", {.routines = {routine()}, .slack = 17}, false},
      {"a data segment", {.routines = {routine()}, .data_size = 2}, false},
      {"an odd length", {{FileBytes{0x00, 0x00, 0x4E}}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_stos_compiler_extension_using(c.e.file(), {}).has_value(), c.found) << c.what;
  }
  // The para offset itself: 13 is odd, 526 too large.
  Extension odd{{routine()}};
  FileBytes file = odd.file();
  file[28 + 3] = 13;
  EXPECT_FALSE(detect_stos_compiler_extension_using(file, {}).has_value());
  // A length of zero in the table.
  Extension zero{{routine(), routine()}};
  FileBytes zeroed = zero.file();
  zeroed[28 + 12] = 0, zeroed[28 + 13] = 0;
  EXPECT_FALSE(detect_stos_compiler_extension_using(zeroed, {}).has_value());
  // Routines summing past the text.
  FileBytes past = Extension{{routine()}}.file();
  past[28 + 13] = 0x40;
  EXPECT_FALSE(detect_stos_compiler_extension_using(past, {}).has_value());
  // A bss segment, a short file, a text size below 20, not GEMDOS.
  FileBytes bss = Extension{{routine()}}.file();
  bss[13] = 1;
  EXPECT_FALSE(detect_stos_compiler_extension_using(bss, {}).has_value());
  EXPECT_FALSE(detect_stos_compiler_extension_using(FileBytes(47, 0), {}).has_value());
  FileBytes not_gemdos = Extension{{routine()}}.file();
  not_gemdos[1] = 0x1B;
  EXPECT_FALSE(detect_stos_compiler_extension_using(not_gemdos, {}).has_value());
  EXPECT_FALSE(is_stos_compiler_extension(not_gemdos));
  EXPECT_TRUE(is_stos_compiler_extension(Extension{{routine()}}.file()));
}

TEST(StosCompilerExtension, ParaBounds) {
  // 526 would be 257 routines; the test refuses the para offset itself,
  // whatever the length table holds.
  Extension many{std::vector<FileBytes>(257, routine())};
  ASSERT_EQ(many.para_offset(), 526u);
  EXPECT_FALSE(detect_stos_compiler_extension_using(many.file(), {}).has_value());
  Extension one{{routine()}};
  ASSERT_EQ(one.para_offset(), 14u);
  const auto found = detect_stos_compiler_extension_using(one.file(), {});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->para_offset, 14u);
  EXPECT_EQ(found->init_offset, 18u);
  EXPECT_EQ(found->libr_offset, 20u);
  EXPECT_EQ(found->token_count, 1u);
}

TEST(StosCompilerExtension, RoutinesAndTheirNames) {
  const FileBytes bare = {0x20, 0x1E, 0x4E, 0x75, 0x4E, 0x71};  // no zero word: no code
  Extension e{{routine({0x0102, 0x0304}), routine(), FileBytes{0x00, 0x00, 0x20, 0x1E, 0x4E, 0x75}, bare}};
  e.tokens = 3;
  const std::vector<ExtensionFingerprint> rows = {row('Q', "MISTY CLS"), row('R', "TML WIPE")};
  const FileBytes file = e.file();
  const auto found = detect_stos_compiler_extension_using(file, rows);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->slot, std::optional<char>('Q'));
  ASSERT_EQ(found->routines.size(), 4u);
  const std::uint32_t libr = found->libr_offset;
  const std::vector<StosExtensionRoutine> expected = {
      {0, libr, libr + 6, 10, "MISTY CLS / TML WIPE"},
      {1, libr + 10, libr + 14, 8, "MISTY CLS / TML WIPE"},
      {2, libr + 18, libr + 20, 6, "MISTY CLS / TML WIPE"},
      {3, libr + 24, libr + 30, 6, std::nullopt},
  };
  EXPECT_EQ(found->routines, expected);

  const std::uint32_t base = 0x10000;
  EXPECT_EQ(compiler_extension_data_ranges(*found, base),
            (std::vector<StosRange>{{base, base + found->init_offset},
                                    {base + libr, base + libr + 6},
                                    {base + libr + 10, base + libr + 14},
                                    {base + libr + 18, base + libr + 20},
                                    {base + libr + 24, base + libr + 30}}));
  EXPECT_EQ(compiler_extension_entry_points(*found, base),
            (std::vector<std::uint32_t>{base + found->init_offset, base + libr + 6, base + libr + 14,
                                        base + libr + 20}));
  EXPECT_EQ(compiler_extension_labels(*found, base),
            (std::vector<StosLabelEntry>{{"STOS_EXT_HEADER", base, kStosLabelStructure},
                                         {"STOS_EXT_PARA", base + found->para_offset, kStosLabelStructure},
                                         {"STOS_EXT_INIT", base + found->init_offset, kStosLabelRoutine},
                                         {"MISTY_CLS", base + libr + 6, kStosLabelRoutine},
                                         {"MISTY_CLS", base + libr + 14, kStosLabelRoutine},
                                         {"MISTY_CLS", base + libr + 20, kStosLabelRoutine},
                                         {"STOS_EXT_R3", base + libr + 30, kStosLabelRoutine}}));
  EXPECT_EQ(compiler_extension_comments(*found, base),
            (StosComments{{base + found->init_offset, ".ECQ Init (4 routines, 3 tokens)"},
                          {base + libr + 6, "MISTY CLS / TML WIPE (.ECQ routine 0)"},
                          {base + libr + 14, "MISTY CLS / TML WIPE (.ECQ routine 1)"},
                          {base + libr + 20, "MISTY CLS / TML WIPE (.ECQ routine 2)"},
                          {base + libr + 30, ".ECQ routine 3 (6 bytes)"}}));
}

TEST(StosCompilerExtension, SlotFromTheFirstNamedRoutine) {
  // Routine 0 matches nothing; routine 1 is named by a slot Q row.
  Extension e{{routine({0x0001}), routine()}};
  FileBytes file = e.file();
  const auto unnamed = detect_stos_compiler_extension_using(file, {});
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->slot, std::nullopt);
  EXPECT_EQ(compiler_extension_comments(*unnamed, 0).begin()->second, ".ECx Init (2 routines, 1 tokens)");
  // Make routine 0's code a NOP and RTS, which no row names.
  const std::size_t code0 = 28 + unnamed->routines[0].code_offset;
  file[code0] = 0x4E, file[code0 + 1] = 0x71;
  const auto found = detect_stos_compiler_extension_using(file, std::vector<ExtensionFingerprint>{row('Q', "MISTY CLS")});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->slot, std::optional<char>('Q'));
  EXPECT_EQ(found->routines[0].name, std::nullopt);
  const auto comments = compiler_extension_comments(*found, 0);
  EXPECT_EQ(comments.at(found->routines[0].code_offset), ".ECQ routine 0 (8 bytes)");
  EXPECT_EQ(comments.at(found->routines[1].code_offset), "MISTY CLS (.ECQ routine 1)");
  EXPECT_EQ(compiler_extension_labels(*found, 0).at(3).name, "STOS_EXT_R0");
  // With both routines named, the first one's slot is the extension's.
  ExtensionFingerprint nop_row{'A', ".ECA", "NOP THEN RTS", 2, 4,
                               stos_test::fingerprint_of({"Nop NOP None - - -", "Rts RTS None - - -"}), 0, {}, false};
  const auto both = detect_stos_compiler_extension_using(file, std::vector<ExtensionFingerprint>{row('Q', "MISTY CLS"), nop_row});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->slot, std::optional<char>('A'));
  EXPECT_EQ(both->routines[0].name, "NOP THEN RTS");
  EXPECT_EQ(compiler_extension_comments(*both, 0).at(both->routines[1].code_offset), "MISTY CLS (.ECA routine 1)");
  // The file-level entries run the detection with the built-in rows.
  EXPECT_EQ(stos_compiler_extension_labels(file, 0).size(), 5u);
  EXPECT_EQ(stos_compiler_extension_data_ranges(file, 0).size(), 3u);
  EXPECT_EQ(stos_compiler_extension_comments(file, 0).size(), 3u);
  EXPECT_EQ(stos_compiler_extension_entry_points(file, 0).size(), 3u);
  EXPECT_TRUE(stos_compiler_extension_labels(FileBytes(60, 0), 0).empty());
}

}  // namespace
}  // namespace zuviz
