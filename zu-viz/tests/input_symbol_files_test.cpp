// Sidecar symbol files: the check of the file's shape, the replacement of a
// program's symbols (rebased for programs, as stored for raw images), a real
// program's own table used as a sidecar, and the fixture lookup switches.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/program_symbols.hpp"
#include "input/symbol_files.hpp"
#include "input/tos_loader.hpp"
#include "symtab_fixtures.hpp"
#include "vq/base/bytes.hpp"
#include "vq/fs/environment.hpp"
#include "vq/fs/real_fs.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// This type word and the next are 0xA000 plus one segment bit. The tests below also use 0xA000
// alone, which names no segment and is skipped by the parser.
constexpr std::uint16_t kTextSymbol = 0xA200;
constexpr std::uint16_t kData = 0xA400;
constexpr std::uint16_t kAbs = 0x0800;  // a local absolute symbol

void dri(ByteVec& t, std::string_view name, std::uint16_t type, std::uint32_t value) {
  // The name field is always 8 bytes: shorter names are padded with zeros and longer ones cut.
  // With the type word and the value a record comes to 8 + 2 + 4 = 14 bytes.
  for (std::size_t i = 0; i < 8; ++i) t.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  vq::put_be16(t, type);
  vq::put_be32(t, value);
}

// A DVP table: $07 $01, the rest of the 48-byte head zero, then 22-byte records.
ByteVec dvp_table(std::size_t records) {
  ByteVec t = {0x07, 0x01};
  t.resize(48, 0);
  for (std::size_t i = 0; i < records; ++i) {
    const std::string name = "dvp" + std::to_string(i);
    // DVP names get 16 bytes instead of 8, which makes the record 16 + 2 + 4 = 22 bytes long.
    for (std::size_t k = 0; k < 16; ++k) t.push_back(k < name.size() ? static_cast<std::uint8_t>(name[k]) : 0);
    vq::put_be16(t, 0x0000);  // a text symbol
    // Values step by 0x10 so that each record can be told apart: dvp0 has 0x10 and dvp1 has 0x20.
    vq::put_be32(t, static_cast<std::uint32_t>(0x10 * (i + 1)));
  }
  return t;
}

TEST(SymbolFileCheck, ShapesAndFirstProblem) {
  ByteVec two;
  dri(two, "first", kTextSymbol, 0);
  dri(two, "se\x7Fond", kTextSymbol, 4);
  ByteVec spaced;
  dri(spaced, "   ", kTextSymbol, 0);  // spaces and zeros are a printable name
  // Only the name is judged: a type of 0xFFFF and the highest value still pass the check.
  dri(spaced, "x", 0xFFFF, 0xFFFFFFFF);
  ByteVec dvp_head_short = {0x07, 0x01};
  // 28 bytes are exactly two DRI records, so the length is accepted and the check goes on to the
  // names, where the leading $07 is refused as not printable.
  dvp_head_short.resize(28, 0);
  // 48 + 22 = 70 bytes; the case below drops the last one, and the message then counts in 14-byte
  // records in spite of the DVP magic.
  const ByteVec dvp_one = dvp_table(1);
  ByteVec high_name;
  dri(high_name, "ok", kTextSymbol, 0);
  dri(high_name, "ok", kTextSymbol, 0);
  // The third record starts at 2 * 14 = 28, the $1C of the message; the two good records before it
  // show that the scan does not stop early.
  dri(high_name, "\xC3\xA9", kTextSymbol, 0);
  struct Case {
    const char* what;
    ByteVec bytes;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"empty", {}, "empty file: a DRI/GST symbol table has no records"},
      {"one record", ByteVec(two.begin(), two.begin() + 14), std::nullopt},
      {"printable names", spaced, std::nullopt},
      {"DVP head only", dvp_table(0), std::nullopt},
      {"DVP with records", dvp_table(2), std::nullopt},
      {"odd length", ByteVec(15, 'A'), "not a DRI/GST symbol table: 15 bytes is not a whole number of 14-byte records"},
      {"DVP one byte short", ByteVec(dvp_one.begin(), dvp_one.end() - 1),
       "not a DRI/GST symbol table: 69 bytes is not a whole number of 14-byte records"},
      {"$7F in the second name", two,
       "not a DRI/GST symbol table: record 1 (offset $E) has a non-printable name"},
      {"a DVP magic too short for its head", dvp_head_short,
       "not a DRI/GST symbol table: record 0 (offset $0) has a non-printable name"},
      {"a byte above $7E", high_name, "not a DRI/GST symbol table: record 2 (offset $1C) has a non-printable name"},
  };
  for (const auto& c : cases) {
    const auto got = check_symtab_file(c.bytes);
    if (!c.message) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a result that holds a value.
      EXPECT_TRUE(got.has_value()) << c.what << ": " << got.error();
    } else {
      // Has to be an ASSERT, because the next line reads the error, which exists only on failure.
      ASSERT_FALSE(got.has_value()) << c.what;
      EXPECT_EQ(got.error(), *c.message) << c.what;
    }
  }
}

// A program of $20 text, $10 data and $10 bss bytes at `base`, with one
// symbol of its own and a discard note left by its loader.
TosProgram program_at(std::uint32_t base, InputKind kind) {
  TosProgram p;
  p.kind = kind;
  p.load_base = p.text_start = base;
  p.text_size = 0x20;
  p.data_size = 0x10;
  p.bss_size = 0x10;
  p.text_end = p.data_start = base + 0x20;
  p.data_end = p.bss_start = base + 0x30;
  p.bss_end = base + 0x40;
  // The symbol, the discard note and the flag below are leftovers on purpose: a successful sidecar
  // parse must replace or clear all three, and one without symbols must keep them.
  p.symbols = {ProgramSymbol{"own", base, kTextSymbol, true, SymbolSegment::Text}};
  p.symtab_discard = "sym region does not look like a DRI symbol table";
  p.dvp_table = true;
  return p;
}

TEST(SymbolFileParse, ReplacesTheProgramsSymbols) {
  ByteVec file;
  dri(file, "main", kTextSymbol, 0x4);
  dri(file, "buffer", kData, 0x8);  // below the data size: counted from the data start
  dri(file, "hw", kAbs, 0xFF8800);
  dri(file, "skipped", 0xA000, 0x1);

  TosProgram prg = program_at(0x00020000, InputKind::Tos);
  parse_symtab_file(prg, file);
  // "main" becomes 0x20000 + 4, and "buffer" counts from the data start: 0x20020 + 8 = 0x20028.
  // The absolute "hw" keeps its value, and the fourth record leaves no symbol.
  EXPECT_EQ(prg.symbols, (std::vector<ProgramSymbol>{{"main", 0x00020004, kTextSymbol, true, SymbolSegment::Text},
                                                     {"buffer", 0x00020028, kData, true, SymbolSegment::Data},
                                                     {"hw", 0xFF8800, kAbs, false, SymbolSegment::Abs}}));
  EXPECT_EQ(prg.symtab_discard, std::nullopt);
  EXPECT_FALSE(prg.dvp_table);

  // A raw image takes the values as absolute addresses.
  TosProgram raw = program_at(0x00FC0000, InputKind::Raw);
  parse_symtab_file(raw, file);
  ASSERT_EQ(raw.symbols.size(), 3u);
  // The load base 0x00FC0000 is not added, and "buffer" gets no data start either.
  EXPECT_EQ(raw.symbols[0].value, 0x4u);
  EXPECT_EQ(raw.symbols[1].value, 0x8u);
  EXPECT_EQ(raw.symbols[2].value, 0xFF8800u);

  TosProgram dvp = program_at(0x00020000, InputKind::Tos);
  // Cleared first, so that the true at the end can only come from the parse.
  dvp.dvp_table = false;
  parse_symtab_file(dvp, dvp_table(2));
  ASSERT_EQ(dvp.symbols.size(), 2u);
  EXPECT_EQ(dvp.symbols[1].name, "dvp1");
  EXPECT_EQ(dvp.symbols[1].value, 0x00020020u);
  EXPECT_TRUE(dvp.dvp_table);
}

TEST(SymbolFileParse, NoSymbolsLeaveTheProgramAlone) {
  ByteVec only_skipped;
  dri(only_skipped, "cont", 0x0048, 0);
  dri(only_skipped, "local", 0xA000, 0);
  // Four ways to end up with no symbols: no bytes, less than one record, a DVP head without
  // records, and records whose types are all skipped. The parser takes these without a prior shape
  // check.
  const ByteVec cases[] = {{}, ByteVec(13, 'A'), dvp_table(0), only_skipped};
  for (const auto& bytes : cases) {
    TosProgram prg = program_at(0x00020000, InputKind::Tos);
    const TosProgram before = prg;
    parse_symtab_file(prg, bytes);
    // Compares the whole program, so the old symbol, the discard note and the flag have to survive
    // too.
    EXPECT_EQ(prg, before) << bytes.size() << " bytes";
  }
}

// The symbol area of a real program, used as a sidecar: it reads as the
// program's loader reads it, and as stored values for a raw image.
TEST(SymbolFileCorpus, ProgramTableAsSidecar) {
  VQ_LOAD_CORPUS(bytes, "hatari-tests/cpu/int_test.tos");
  const auto loaded = parse_tos_program(bytes, 0x00010000);
  ASSERT_TRUE(loaded.has_value());
  ASSERT_GT(loaded->sym_size, 0u);
  ASSERT_FALSE(loaded->symbols.empty());
  // The symbol table follows header, text and data in the file; bss has a size but no bytes there.
  // Widening the text size first keeps the sum out of 32-bit arithmetic.
  const std::size_t at = kTosHeaderSize + std::size_t{loaded->text_size} + loaded->data_size;
  // The iterators below would run past the buffer if the header declared more than the file holds.
  ASSERT_LE(at + loaded->sym_size, bytes.size());
  const ByteVec sidecar(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + loaded->sym_size));
  ASSERT_TRUE(check_symtab_file(sidecar).has_value());

  TosProgram stripped = *loaded;
  // Emptied so that the comparison below cannot pass on the loader's own symbols.
  stripped.symbols.clear();
  parse_symtab_file(stripped, sidecar);
  EXPECT_EQ(stripped.symbols, loaded->symbols);

  TosProgram raw = raw_image_program(0x00010000, loaded->text_size);
  parse_symtab_file(raw, sidecar);
  ASSERT_EQ(raw.symbols.size(), loaded->symbols.size());
  // cpu/int_test.sym lists "00000040 T main".
  const auto main = std::find_if(raw.symbols.begin(), raw.symbols.end(),
                                 [](const ProgramSymbol& s) { return s.name == "main"; });
  ASSERT_NE(main, raw.symbols.end());
  // The stored value, without the load address 0x00010000 added.
  EXPECT_EQ(main->value, 0x40u);
}

TEST(SymbolFixtures, RequireSwitchAndCorpusRoot) {
  // The mock can be changed through a const object, and every set_var below overwrites the
  // previous value, so the order of the steps matters.
  const auto env = vq::fs::MockEnvironment::empty();
  EXPECT_FALSE(fixtures_required(env));
  EXPECT_EQ(fixture_corpus_root(env), "../di-rov-odova/fixtures");
  struct Case {
    const char* value;
    bool on;
  };
  // Surrounding blanks and letter case are ignored, and the whole word has to match: "No" switches
  // off, while "nope" counts as on like other unlisted text.
  const Case cases[] = {{" Off ", false}, {"FALSE", false}, {"", false},  {"\t", false}, {"0", false},
                        {"No", false},    {"yes", true},    {"1", true}, {"nope", true}, {"on", true}};
  for (const auto& c : cases) {
    env.set_var("VQ_DIS_REQUIRE_FIXTURES", c.value);
    EXPECT_EQ(fixtures_required(env), c.on) << '"' << c.value << '"';
  }
  env.set_var("VQ_ASM_FIXTURES", "  ");
  EXPECT_EQ(fixture_corpus_root(env), "../di-rov-odova/fixtures");
  // Blanks only decide whether the value counts as unset; a path that is used keeps its spaces as
  // given.
  env.set_var("VQ_ASM_FIXTURES", " /srv/fixtures ");
  EXPECT_EQ(fixture_corpus_root(env), " /srv/fixtures ");
}

TEST(SymbolFixtures, PresenceThroughTheFileSystem) {
  const vq::fs::RealFs fs;
  auto folder = fs.create_temp_dir(vq::fs::default_temp_options());
  ASSERT_TRUE(folder.has_value());
  const auto file = folder->path() / "int_test.sym";
  const ByteVec record(14, 'A');
  ASSERT_TRUE(fs.write(file, record).has_value());
  const auto missing = folder->path() / "none.sym";

  const auto env = vq::fs::MockEnvironment::empty();
  // The result has three outcomes: present, absent, or an error. Comparing with true or false also
  // fails on an error, so no separate check is needed.
  EXPECT_EQ(fixture_present(fs, env, file), true);
  EXPECT_EQ(fixture_present(fs, env, missing), false);
  EXPECT_EQ(fixture_present(fs, env, folder->path()), false);  // a folder is no fixture
  EXPECT_EQ(fixture_skip_note(missing), "SKIP: symtab fixture absent: " + missing.string());

  // From here on an absent file is an error instead of false, while a present one still gives
  // true.
  env.set_var("VQ_DIS_REQUIRE_FIXTURES", "1");
  env.set_var("VQ_ASM_FIXTURES", "/corpus");
  EXPECT_EQ(fixture_present(fs, env, file), true);
  const auto required = fixture_present(fs, env, missing);
  ASSERT_FALSE(required.has_value());
  // The message has to name the missing path, the root in use and both variables, so a failed run
  // tells the reader how to change either setting.
  EXPECT_EQ(required.error().message(),
            "required symtab fixture missing: " + missing.string() +
                "\n  corpus root: /corpus (override with VQ_ASM_FIXTURES)\n  required because "
                "VQ_DIS_REQUIRE_FIXTURES is set to an on value; unset it to skip instead of panicking");
}

}  // namespace
}  // namespace zuviz
