/*
 * Feeds small hand-built inputs to the readers for word listings, cooked binaries, LOD text, P56
 * blocks and headerless images, and compares the resulting program maps or the exact error text.
 * Format guessing is tested apart from reading, first on literal contents and then on files made
 * by the a56 tools. Two pseudo-random tests use fixed seeds: one checks LOD blocks against a
 * word-by-word model, the other passes mixed bytes through the dispatcher. The last part checks
 * that the calls from bytes to listing agree with reading and rendering in two steps.
 */
#include "vq/dsp_dis/readers.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "vq/dsp_dis/emit.hpp"
#include "vq/testing/tools.hpp"

namespace vq::dsp_dis {
namespace {

// The span points into the caller's characters and copies nothing, so the string must outlive it.
// A temporary string lasts until the end of the full expression, which is enough for an argument
// of the same call. The length comes from the view, so NUL bytes inside a std::string are kept.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Folds success and failure into one string, so a table can expect "ok" in the same column as an
// error message.
std::string error_of(const std::expected<DspProgram, DspReadError>& r) {
  return r ? std::string("ok") : r.error().message();
}

TEST(DspWordListing, ReadsWordsAndSymbols) {
  // Mixes CRLF and LF ends, an empty line, leading blanks, a tab and a plus sign. Address $0040 is
  // written twice and the later value, 1, stays.
  const auto r = read_dsp_word_listing("P 0040 0C0123\r\n\n  X\t0 +FFFFFF\nY 1 0012\nI 00004C L1\nF 1 half\nP 0040 000001");
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->p_words, (DspWordMap{{0x40, 1}}));
  EXPECT_EQ(r->x_words, (DspWordMap{{0, 0xFFFFFF}}));
  EXPECT_EQ(r->y_words, (DspWordMap{{1, 0x12}}));
  ASSERT_EQ(r->symbols.size(), 2u);
  EXPECT_EQ(r->symbols[0], (DspSymbol{"L1", 0x4C, false, DspSymbolSpace::None}));
  EXPECT_TRUE(r->symbols[1].type_f());
  EXPECT_FALSE(r->start.has_value());
}

TEST(DspWordListing, Errors) {
  // Parsing comes before the range check: 1000000 is a number but exceeds 24 bits, so it is out of
  // range, while 100000000 needs 33 bits and is reported as invalid hex. The value counts and not
  // the digits, so twenty digits with leading zeros pass. Symbols alone do not make a program.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"P 0000 000000 ; x", "parse error at line 1: unexpected trailing token ;"},
      {"I 0 a\nF 1 b\n", "input contains no program words"},
      {"", "input contains no program words"},
      {"p 0000 000000", "parse error at line 1: unknown record tag p"},
      {"PX 0000 000000", "parse error at line 1: unknown record tag PX"},
      {"P 10000 0", "parse error at line 1: word address out of range: $10000 > $FFFF"},
      {"X 0 -1", "parse error at line 1: invalid hex word value: -1"},
      {"X 0 +", "parse error at line 1: invalid hex word value: +"},
      {"X 0 0x12", "parse error at line 1: invalid hex word value: 0x12"},
      {"X 0 1000000", "parse error at line 1: word value out of range: $1000000 > $FFFFFF"},
      {"X 0 100000000", "parse error at line 1: invalid hex word value: 100000000"},
      {"X 0 00000000000000000001", "ok"},
      {"P 0\n", "parse error at line 1: missing word value"},
      {"P 1 2\nP", "parse error at line 2: missing word address"},
      {"P 1 2\nI 5", "parse error at line 2: symbol record missing name"},
      {"P 1 2\nI 5 a b", "parse error at line 2: unexpected trailing token b"},
      {"P 1 2\nI 1000000 a", "parse error at line 2: symbol value out of range: $1000000 > $FFFFFF"},
      // Unicode white space separates tokens: a no-break space and U+3000.
      {"P\xC2\xA0" "1\xE3\x80\x80" "2", "ok"},
      {"P\xC2\xA0" "1\xE3\x80\x80" "2\xE2\x80\x82" "3", "parse error at line 1: unexpected trailing token 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(read_dsp_word_listing(c.text)), c.error) << c.text;
}

// Builds the 28-byte header: P offset at byte 0, X offset at 4, P length at 12, X length at 16 and
// a 16-bit entry address at 24. Offsets count from the start of the file and lengths are in bytes.
// The bytes not written here stay zero.
std::vector<std::uint8_t> cooked_header(std::uint32_t p_off, std::uint32_t p_len, std::uint32_t x_off = 0,
                                        std::uint32_t x_len = 0, std::uint16_t entry = 0) {
  std::vector<std::uint8_t> h(28, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    // Stores the high byte first: 28 becomes 00 00 00 1C, with shifts of 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put32(0, p_off);
  put32(4, x_off);
  put32(12, p_len);
  put32(16, x_len);
  h[24] = static_cast<std::uint8_t>(entry >> 8);
  h[25] = static_cast<std::uint8_t>(entry);
  return h;
}

TEST(DspCookedBinary, ReadsBlocksFromAddressZero) {
  // The P block takes bytes 28 to 35, two words of four bytes, and the X block bytes 36 to 39.
  std::vector<std::uint8_t> f = cooked_header(28, 8, 36, 4, 0x0040);
  f.insert(f.end(), {0xAB, 0x12, 0x34, 0x56, 0x00, 0x0C, 0x01, 0x23, 0xFF, 0x00, 0x00, 0x07});
  const auto r = read_cooked_dsp_binary(f);
  ASSERT_TRUE(r) << error_of(r);
  // The first byte of each four is dropped, so AB 12 34 56 reads as $123456 and the FF before the
  // X word leaves 7.
  EXPECT_EQ(r->p_words, (DspWordMap{{0, 0x123456}, {1, 0x0C0123}}));
  EXPECT_EQ(r->x_words, (DspWordMap{{0, 7}}));
  // The header holds just a number for the entry, so the name "Entry" comes from the reader.
  EXPECT_EQ(r->start, (DspStart{"Entry", 0x40}));
  EXPECT_TRUE(r->symbols.empty());
}

TEST(DspCookedBinary, Errors) {
  EXPECT_EQ(error_of(read_cooked_dsp_binary(std::vector<std::uint8_t>(27, 0))),
            "parse error at line 1: cooked binary shorter than its 28-byte header");
  // A zero header is long enough, but both blocks count as absent, which leaves nothing to store.
  EXPECT_EQ(error_of(read_cooked_dsp_binary(std::vector<std::uint8_t>(28, 0))), "input contains no program words");
  // Six bytes are not a multiple of four. The file is grown to 40 bytes so that the block, ending
  // at 34, fits and the length rule alone fails.
  std::vector<std::uint8_t> f = cooked_header(28, 6);
  f.resize(40);
  EXPECT_EQ(error_of(read_cooked_dsp_binary(f)),
            "parse error at line 1: cooked block length is not a whole number of words");
  f = cooked_header(28, 8);
  // The block needs bytes up to 36, so a file of 35 is one byte short.
  f.resize(35);
  EXPECT_EQ(error_of(read_cooked_dsp_binary(f)), "parse error at line 1: cooked block extends past end of file");
  // An offset and length near 2^32 do not wrap into the file.
  f = cooked_header(0xFFFFFFFC, 8);
  // In 32 bits $FFFFFFFC + 8 would come to 4, which lies inside these 40 bytes and would pass a
  // bounds check.
  f.resize(40);
  EXPECT_EQ(error_of(read_cooked_dsp_binary(f)), "parse error at line 1: cooked block extends past end of file");
  // An absent block (offset or length 0) is not checked.
  f = cooked_header(28, 4, 0, 6);
  // The X length of 6 would break the whole-word rule if the zero offset did not mark the block as
  // absent.
  f.resize(32);
  EXPECT_TRUE(read_cooked_dsp_binary(f));
  // A long block stores words above $FFFF.
  f = cooked_header(28, 4 * 0x10001);
  f.resize(28 + 4 * 0x10001, 0);
  const auto big = read_cooked_dsp_binary(f);
  ASSERT_TRUE(big);
  // Cooked addresses run on past $FFFF: $10001 words from 0 end at $10000. The LOD reader wraps
  // instead.
  EXPECT_EQ(big->p_words.rbegin()->first, 0x10000u);
}

TEST(DspLod, DataBlocksStartsAndSymbols) {
  // The first block has no fill word before the next record and so is filled with zeros; the
  // second finds its fill after a blank line and a comment. Space letters may be lower case, and
  // extra tokens after a fill or an entry address are ignored. Records for the unknown spaces q
  // and Q have their lines skipped without an error.
  const auto r = read_dsp_lod(
      "_START MAIN\n"
      "_DATA P FFFF ; a comment\n"
      "1 2\n"
      "3\n"
      "_BLOCKDATA X 0010 0004\n"
      "_END\n"
      "_BLOCKDATA x 20 3\n"
      "\n"
      "  ; only a comment\n"
      "000123\n"
      "_BLOCKDATA Y FFFF 2 7 ignored\n"
      "_START NEXT 0040 extra\n"
      "_SYMBOL P\n"
      "LOOP I 000100\n"
      "BAD I 12G\n"
      "SHORT I\n"
      "WIDE f 1000000 more\n"
      "_SYMBOL q\n"
      "SKIPPED I 1\n"
      "_DATA Q 0000\n"
      "5 6\n");
  ASSERT_TRUE(r) << error_of(r);
  // Data addresses wrap: from $FFFF the words 1, 2 and 3 land at $FFFF, $0000 and $0001.
  EXPECT_EQ(r->p_words, (DspWordMap{{0xFFFF, 1}, {0, 2}, {1, 3}}));
  EXPECT_EQ(r->x_words, (DspWordMap{{0x10, 0}, {0x11, 0}, {0x12, 0}, {0x13, 0}, {0x20, 0x123}, {0x21, 0x123}, {0x22, 0x123}}));
  EXPECT_EQ(r->y_words, (DspWordMap{{0xFFFF, 7}, {0, 7}}));
  // The later _START replaces MAIN.
  EXPECT_EQ(r->start, (DspStart{"NEXT", 0x40}));
  // BAD has a malformed number and SHORT has none, so both are dropped silently. WIDE is of type f
  // and is kept with value 0, although 1000000 would not fit in 24 bits.
  ASSERT_EQ(r->symbols.size(), 2u);
  EXPECT_EQ(r->symbols[0], (DspSymbol{"LOOP", 0x100, false, DspSymbolSpace::P}));
  EXPECT_EQ(r->symbols[1], (DspSymbol{"WIDE", 0, true, DspSymbolSpace::P}));
  EXPECT_EQ(read_dsp_lod("_START MAIN\n_DATA P 0\n0\n")->start, (DspStart{"MAIN", 0}));
}

TEST(DspLod, BlocksAreCappedAtOneSpace) {
  const auto r = read_dsp_lod("_BLOCKDATA Y 0000 20000 000001\n");
  ASSERT_TRUE(r);
  // The count of $20000 is twice the space, yet at most $10000 words can be stored.
  EXPECT_EQ(r->y_words.size(), 0x10000u);
  const auto pending = read_dsp_lod("_BLOCKDATA Y 8000 FFFFFFFF\n");
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->y_words.size(), 0x10000u);
  // From $8000 a full space wraps and ends at $7FFF. The input stops before a fill word arrives,
  // so the block is still written, with zeros.
  EXPECT_EQ(pending->y_words.at(0x7FFF), 0u);
  // A count of 0 stores nothing but still checks its fill word.
  EXPECT_EQ(error_of(read_dsp_lod("_BLOCKDATA P 0 0\nZZ\n")), "parse error at line 2: invalid hex fill word: ZZ");
  EXPECT_EQ(error_of(read_dsp_lod("_BLOCKDATA P 0 0\n1\n")), "input contains no program words");
}

// Blocks and data words over one another, wrapping at $FFFF: the words
// read are those of writing each block word by word, later over earlier.
TEST(DspLod, OverlappingBlocksAndWordsKeepTheLastWrite) {
  // The fixed seed makes each run build the same texts, so a failure can be repeated.
  std::uint32_t state = 7;
  const auto next = [&state](std::uint32_t n) {
    state = state * 1103515245u + 12345u;
    // Dropping the low 8 bits avoids the weakest bits of this generator and leaves 24, just enough
    // for the largest range asked for, $1000000.
    return (state >> 8) % n;
  };
  for (int round = 0; round < 40; ++round) {
    std::string text;
    DspProgram want;
    for (int op = 0; op < 30; ++op) {
      const auto space = static_cast<DspMemorySpace>(next(3));
      // Relies on P, X and Y having the values 0, 1 and 2; another order in the enum would make
      // the letter in the text disagree with the map in the model.
      const char letter = "PXY"[static_cast<int>(space)];
      // Near both ends of the space, so that blocks wrap and cut each other.
      const std::uint32_t address = next(2) == 0 ? next(24) : 0xFFF0 + next(16);
      const std::uint32_t word = next(0x1000000);
      DspWordMap& words = want.words(space);
      if (next(3) == 0) {
        text += fmt::format("_DATA {} {:X}\n{:X} {:X}\n", letter, address, word, word ^ 1);
        set_dsp_word(words, address, word);
        // The model must wrap by hand, because the map itself takes larger keys. Flipping the low
        // bit makes the two words differ, so swapped or repeated words show up.
        set_dsp_word(words, (address + 1) & 0xFFFF, word ^ 1);
      } else {
        // Counts run from 0 to 39. A block of 39 from $FFF0 wraps and ends at $0016, across the
        // low addresses that other operations use. With count 0 the fill word is still in the
        // text, but the model stores nothing.
        const std::uint32_t count = next(40);
        const bool pending = next(2) == 0;
        // Both spellings must mean the same: the fill word on the next line, or as a fourth field
        // of the record.
        text += pending ? fmt::format("_BLOCKDATA {} {:X} {:X}\n{:X}\n", letter, address, count, word)
                        : fmt::format("_BLOCKDATA {} {:X} {:X} {:X}\n", letter, address, count, word);
        for (std::uint32_t i = 0; i < count; ++i) set_dsp_word(words, (address + i) & 0xFFFF, word);
      }
    }
    // Ensures at least one stored word, since a text that stores none is refused. The model gets
    // the same write.
    text += "_DATA P 0\n1\n";
    set_dsp_word(want.p_words, 0, 1);
    const auto read = read_dsp_lod(text);
    ASSERT_TRUE(read) << error_of(read);
    EXPECT_EQ(read->p_words, want.p_words) << text;
    EXPECT_EQ(read->x_words, want.x_words) << text;
    EXPECT_EQ(read->y_words, want.y_words) << text;
  }
}

// A text of thousands of whole-space blocks costs its lines and the words
// it ends with, not 65,536 words a block: the reader's steps stay within a
// small multiple of n log n of the text's size, plus the words stored.
TEST(DspLod, BlockHeavyTextCostsItsSizeNotItsCounts) {
  // Written word by word, the 3000 blocks alone would take 3000 * 65,536, about 197 million steps.
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += fmt::format("_BLOCKDATA {} {:X} 10000 {:X}\n", "PXY"[i % 3], i, i);
    // Every hundredth round adds a block of the largest count with no fill word, closed by the
    // _DATA record after it, whose three words wrap past $FFFF.
    if (i % 100 == 0) text += fmt::format("_BLOCKDATA P {:X} FFFFFFFF\n_DATA X FFFF\n1 2 3\n", i);
  }
  std::uint64_t steps = 0;
  const auto read = read_dsp_lod_counting(text, steps);
  ASSERT_TRUE(read) << error_of(read);
  // Whole-space blocks fill all three spaces, so the result has 196,608 words.
  EXPECT_EQ(read->p_words.size() + read->x_words.size() + read->y_words.size(), 3u * 0x10000);
  EXPECT_EQ(read->y_words.at(0), 2999u);  // the last Y block covers the whole space
  const double n = static_cast<double>(text.size());
  // The text is about 80 KB, which puts the bound near 5.5 million steps, far below the cost of
  // writing out each block.
  const double bound = 4 * n * std::log2(n) + 3.0 * 0x10000;
  EXPECT_LE(static_cast<double>(steps), bound) << "text of " << text.size() << " bytes";
  // The same words from one block a space cost about what they store.
  std::uint64_t few = 0;
  ASSERT_TRUE(read_dsp_lod_counting("_BLOCKDATA P 0 10000 1\n_BLOCKDATA X 0 10000 1\n_BLOCKDATA Y 0 10000 1\n", few));
  // Allows one step for each stored word and 32 more for handling the three lines.
  EXPECT_LE(few, 3u * 0x10000 + 32);
}

TEST(DspLod, Errors) {
  // A fill line is taken whole, so "1 2" is one bad fill word and not two words. A lone underscore
  // is an empty record. Words before the first record, or under an unknown space, are ignored,
  // which leaves an empty program and not a parse error.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"_DATA P\n1\n", "parse error at line 1: missing data address"},
      {"_DATA P 10000\n", "parse error at line 1: data address out of range: $10000"},
      {"_DATA P 0\n1 1000000\n", "parse error at line 2: data word out of range: $1000000"},
      {"_DATA P 0\n1 -2\n", "parse error at line 2: invalid hex data word: -2"},
      {"_DATA P 0\n1\n_\n", "parse error at line 3: empty record"},
      {"_DATA P 0\n1\n_START\n", "parse error at line 3: _START missing name"},
      {"_DATA P 0\n1\n_START A 10000\n", "parse error at line 3: entry address out of range: $10000"},
      {"_BLOCKDATA P 0\n", "parse error at line 1: missing blockdata count"},
      {"_BLOCKDATA P 0 100000000\n", "parse error at line 1: invalid hex blockdata count: 100000000"},
      {"_BLOCKDATA P 0 2\n1 2\n", "parse error at line 2: invalid hex fill word: 1 2"},
      {"_BLOCKDATA P 0 2 1000000\n", "parse error at line 1: fill word out of range: $1000000"},
      {"_DATA Q 0000\n1 2\n", "input contains no program words"},
      {"_SYMBOL P\nA I 1\n", "input contains no program words"},
      {"1 2 3\n", "input contains no program words"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(read_dsp_lod(c.text)), c.error) << c.text;
}

TEST(DspReaderDispatch, RawImages) {
  const std::uint8_t three[] = {0x12, 0x34, 0x56};
  // $FFFF is the last address, so one word just fits; the two-word image below does not.
  auto r = read_dsp_program(three, 0xFFFF, DspInputFormat::RawX);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->x_words, (DspWordMap{{0xFFFF, 0x123456}}));
  const std::uint8_t six[6] = {};
  EXPECT_EQ(error_of(read_dsp_program(six, 0xFFFF, DspInputFormat::RawP)),
            "parse error at line 1: headerless image of 2 words from $FFFF ends at $10000, past $FFFF");
  // The end is computed in more than 32 bits: $FFFFFFFF + 2 - 1 prints as $100000000, where a
  // wrapped sum would give 0 and seem to fit.
  EXPECT_EQ(error_of(read_dsp_program(six, 0xFFFFFFFF, DspInputFormat::RawP)),
            "parse error at line 1: headerless image of 2 words from $FFFFFFFF ends at $100000000, past $FFFF");
  const std::uint8_t four[4] = {};
  EXPECT_EQ(error_of(read_dsp_program(four, 0, DspInputFormat::RawY)),
            "parse error at line 1: headerless image is 4 bytes, not a whole number of 3-byte words");
  EXPECT_EQ(error_of(read_dsp_program({}, 0, DspInputFormat::RawY)), "input contains no program words");
  // Two words from $FFFE end exactly at $FFFF. They are zero and are still stored, so size() sees
  // both.
  r = read_dsp_program(six, 0xFFFE, DspInputFormat::RawY);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->y_words.size(), 2u);
}

TEST(DspReaderDispatch, P56Blocks) {
  EXPECT_EQ(error_of(read_p56_program(std::vector<std::uint8_t>(8, 0))), "input contains no program words");
  // P block at $FFFE with three words wraps to $0000; an X block of
  // another space value is skipped after its length check.
  const std::vector<std::uint8_t> f = {0, 0, 0, 0, 0xFF, 0xFE, 0, 0, 3, 0, 0, 1, 0, 0, 2, 0, 0, 3,
                                       0, 0, 7, 0, 0, 0,    0,    0, 1, 9, 9, 9, 0xAA};
  // A block starts with three 3-byte numbers, high byte first: space, address and word count. Here
  // they are 0, $FFFE and 3, followed by nine data bytes. The second block has space 7 and one
  // word, and the single byte left at the end is ignored because it cannot hold a header.
  const auto r = read_p56_program(f);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ(r->p_words, (DspWordMap{{0xFFFE, 1}, {0xFFFF, 2}, {0, 3}}));
  EXPECT_TRUE(r->x_words.empty());
  // Keeps the 9-byte header and 8 of the 9 data bytes.
  std::vector<std::uint8_t> cut(f.begin(), f.begin() + 17);
  EXPECT_EQ(error_of(read_p56_program(cut)), "parse error at line 1: P56 block extends past end of file");
  // Space 9 would be skipped, but its count of $FFFFFF is checked first, so a skip cannot run past
  // the end of the file.
  const std::vector<std::uint8_t> other = {0, 0, 9, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(error_of(read_p56_program(other)), "parse error at line 1: P56 block extends past end of file");
}

TEST(DspReaderDispatch, TextFormatsNeedUtf8) {
  EXPECT_EQ(error_of(read_dsp_program(bytes_of("P 0 \xFF\n"), 0, DspInputFormat::WordListing)),
            "parse error at line 1: input is not valid UTF-8 text");
  EXPECT_EQ(error_of(read_dsp_program(bytes_of("_DATA P 0\n\xC0\xAF\n"), 0, DspInputFormat::Lod)),
            "parse error at line 1: input is not valid UTF-8 text");
  EXPECT_TRUE(read_dsp_program(bytes_of("P 0 1\n"), 0, DspInputFormat::WordListing));
  EXPECT_TRUE(read_dsp_program(bytes_of("_DATA P 0\n1\n"), 0, DspInputFormat::Lod));
  EXPECT_EQ(error_of(read_dsp_program(bytes_of("x"), 0, DspInputFormat::NotDsp)), "unsupported input format: none");
}

TEST(DspFormatGuess, ByExtensionThenByContents) {
  struct Case {
    std::string_view name;
    std::string contents;
    DspInputFormat want;
  };
  using F = DspInputFormat;
  // These two contents are paired with extensions that contradict them, to show which one wins.
  const std::string lod = "_START MAIN 0000\n";
  const std::string listing = "P 0040 44F400\n";
  // Extensions match in any letter case and both slashes split folders; an unknown one such as
  // out56 leaves the choice to the contents. A listing needs an upper-case tag, white space and a
  // hex digit, and a NUL byte makes the guess Cooked. In the last two rows the NUL is at offset
  // 516, past the 512 bytes read, and at 511, the last one read.
  const Case cases[] = {
      // The extension of the last component decides, whatever the contents.
      {"PROG.LOD", listing, F::Lod},
      {"dir/sub\\x.Dsp", lod, F::Cooked},
      {"C:\\dsp\\c.P56", lod, F::P56},
      {"a.b/t.OUT", lod, F::WordListing},
      {"x.lod/plain", listing, F::WordListing},  // the dot is in a folder name
      {"x.out56", lod, F::Lod},
      {"", listing, F::WordListing},
      {"noext", std::string("P 0040 44F400\n\0", 15), F::Cooked},
      // The first line that is not blank decides.
      {"", "\n\nP 0012ab\n", F::WordListing},
      {"", " \t\r\n\f\n  X\t\t ab\n", F::WordListing},
      {"", "P0012\n", F::Cooked},
      {"", "p 0012\n", F::Cooked},
      {"", "P  g012\n", F::Cooked},
      {"", "P \n", F::Cooked},
      {"", "I 000040 start\n", F::WordListing},
      {"", "_anything", F::Lod},
      {"", "  _DATA P 0000\n", F::Lod},
      {"", "", F::Cooked},
      {"", " \n\t\r\n", F::Cooked},
      // Only the first 512 bytes are read: a NUL byte after them does not count.
      {"", std::string(600, '\n') + "P 1 2\n", F::Cooked},
      {"", "P 1 2\n" + std::string(510, ' ') + std::string(1, '\0'), F::WordListing},
      {"", "P 1 2\n" + std::string(505, ' ') + std::string(1, '\0'), F::Cooked},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(guess_dsp_file_format(c.name, bytes_of(c.contents)), c.want) << c.name << " / " << c.contents.substr(0, 20);
  }
}

// The a56 assembler's three outputs of one program: its word listing, the
// packed 3-byte P image from P:$0000 (a56-tobin) and the LOD text
// (a56-toomf).
TEST(DspFormatGuess, A56Outputs) {
  VQ_REQUIRE_TOOL("a56");
  VQ_REQUIRE_TOOL("a56-tobin");
  VQ_REQUIRE_TOOL("a56-toomf");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string source =
      "\torg\tp:$40\nstart\tmove\t#$123456,x0\n\tnop\n\tjmp\tstart\n\torg\tx:$10\n\tdc\t$abcdef\n";
  ASSERT_TRUE(vq::testing::write_file(dir / "t.a56", bytes_of(source)));
  const std::string in = vq::testing::shell_quote((dir / "t.a56").string());
  const std::string out = vq::testing::shell_quote((dir / "t.out").string());
  ASSERT_TRUE(vq::testing::run_shell("cd " + vq::testing::shell_quote(dir.path().string()) + " && a56 -o " + out + " " + in));
  ASSERT_TRUE(vq::testing::run_shell("a56-tobin " + vq::testing::shell_quote((dir / "t.bin").string()) + " < " + out));
  // In a subshell: the runner sends the command's own output away.
  ASSERT_TRUE(
      vq::testing::run_shell("(a56-toomf < " + out + " > " + vq::testing::shell_quote((dir / "t.lod").string()) + ")"));
  const auto listing = vq::testing::read_file(dir / "t.out");
  const auto image = vq::testing::read_file(dir / "t.bin");
  const auto lod = vq::testing::read_file(dir / "t.lod");
  ASSERT_TRUE(listing && image && lod);
  EXPECT_EQ(guess_dsp_file_format("t.out", *listing), DspInputFormat::WordListing);
  EXPECT_EQ(guess_dsp_file_format("", *listing), DspInputFormat::WordListing);
  EXPECT_EQ(guess_dsp_file_format("", *lod), DspInputFormat::Lod);
  const auto from_listing = read_dsp_program(*listing, 0, DspInputFormat::WordListing);
  ASSERT_TRUE(from_listing) << error_of(from_listing);
  // The move with its 24-bit constant takes two words, nop one and jmp two, so the code fills
  // P:$0040 to P:$0044.
  EXPECT_EQ(from_listing->p_words.size(), 5u);
  // The packed image holds the same P words, and zero words below them.
  const auto raw = read_dsp_program(*image, 0, DspInputFormat::RawP);
  ASSERT_TRUE(raw) << error_of(raw);
  EXPECT_EQ(raw->p_words.rbegin()->first, from_listing->p_words.rbegin()->first);
  for (const auto& [address, word] : raw->p_words) {
    const auto it = from_listing->p_words.find(address);
    // Addresses missing from the listing, here those below $0040, must hold zero in the image.
    EXPECT_EQ(word, it == from_listing->p_words.end() ? 0u : it->second) << address;
  }
  const auto from_lod = read_dsp_program(*lod, 0, DspInputFormat::Lod);
  ASSERT_TRUE(from_lod) << error_of(from_lod);
  // The LOD text carries X memory as well, so both maps are compared; the packed image could be
  // checked for P only.
  EXPECT_EQ(from_lod->p_words, from_listing->p_words);
  EXPECT_EQ(from_lod->x_words, from_listing->x_words);
}

TEST(DspListingEntries, ReadThenRender) {
  // MOVE #$123456,X0 then NOP at P:$0040, as a headerless image.
  const std::uint8_t words[] = {0x44, 0xF4, 0x00, 0x12, 0x34, 0x56, 0, 0, 0};
  const auto listing = dsp_listing_from_bytes_default(words, 0x40, DspInputFormat::RawP);
  ASSERT_TRUE(listing);
  const auto program = read_dsp_program(words, 0x40, DspInputFormat::RawP);
  ASSERT_TRUE(program);
  // The one-call form must give the same text as reading and then rendering with default options.
  EXPECT_EQ(*listing, render_dsp_listing(*program, DspListingOptions{}));
  EXPECT_NE(listing->find("#$123456"), std::string::npos) << *listing;
  DspListingOptions named;
  named.entry_symbol = "MAIN";
  const auto with_name = dsp_listing_from_bytes(words, 0x40, DspInputFormat::RawP, named);
  ASSERT_TRUE(with_name);
  EXPECT_NE(with_name->find("MAIN"), std::string::npos) << *with_name;
  const auto body = dsp_listing_body_from_bytes(words, 0x40, DspInputFormat::RawP, named);
  ASSERT_TRUE(body);
  // The body entry is compared with the disassembler's text, not with the full listing that
  // render_dsp_listing makes.
  EXPECT_EQ(*body, disassemble_dsp(*program, named).text);
  // A read error comes back unchanged.
  const std::uint8_t four[4] = {};
  // Compares whole error values, so the line number must match as well as the text.
  EXPECT_EQ(dsp_listing_from_bytes_default(four, 0, DspInputFormat::RawP).error(),
            DspReadError::parse("headerless image is 4 bytes, not a whole number of 3-byte words", 1));
  EXPECT_EQ(dsp_listing_body_from_bytes({}, 0, DspInputFormat::P56, named).error(), DspReadError::no_program_words());
}

TEST(DspReaderDispatch, ArbitraryBytesNeverCrashAReader) {
  std::vector<std::uint8_t> b;
  std::uint32_t state = 1;
  for (int round = 0; round < 400; ++round) {
    b.clear();
    // Lengths run from 0 to 96 bytes, so inputs shorter than a header are tried too.
    const std::size_t n = state % 97;
    for (std::size_t i = 0; i < n; ++i) {
      state = state * 1103515245u + 12345u;
      const char pick[] = "_PXYIF DATABLOCKSTARTSYMBOL0123456789abcdefABCDEF+-;\n\r\t ";
      // About one byte in five is arbitrary; the rest come from characters of the text formats, so
      // that some inputs get past the first token. The - 1 keeps the string's closing NUL out of
      // the choice.
      b.push_back(state % 5 == 0 ? static_cast<std::uint8_t>(state >> 24) : static_cast<std::uint8_t>(pick[(state >> 16) % (sizeof pick - 1)]));
    }
    // Results are discarded because either outcome is fine; the test is that each call returns.
    // The base address varies with the state, so raw images may also run past $FFFF.
    for (int f = 0; f <= 6; ++f) (void)read_dsp_program(b, state & 0xFFFF, static_cast<DspInputFormat>(f));
  }
}

}  // namespace
}  // namespace vq::dsp_dis
