// The Branch Always Packer: the encoder's containers (exact bytes on small
// inputs, dictionary order and limits, and a reader written here from the
// format that takes every container back to its input), the header reader,
// the decoder's codes and failures on containers built here, round trips,
// and the packed programs around the BAPack loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/segment_packers.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/pack/version_blocks.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::text;

// Reads `n` bytes from `at`, the high byte first: 00 18 gives 0x18. There is no bounds check, so
// callers test the size beforehand, and `n` stays at 4 or below because the result has 32 bits.
std::uint32_t ba_be(ByteSpan b, std::size_t at, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}

// The container read back token by token, as the format describes it; an
// empty result with `fault` set where the container does not hold up.
struct BaRead {
  // Emptied when decoding stops early, so a partial result can't be taken for a match.
  ByteVec out;
  std::string fault;
  // Both counts are copied from the header and are in words, not bytes. They stay set when the
  // token loop fails later.
  std::size_t dictionary = 0;
  std::size_t literals = 0;
};

// Shares no code with the library's decoder, so an encoder test can't pass merely because both
// sides of the library agree on a wrong layout. The magic is not looked at here.
BaRead ba_read(ByteSpan c) {
  BaRead r;
  // The size test has to come first, since the length field is read only once 24 bytes are known
  // to exist. The declared length must equal the whole input, so trailing bytes fail too.
  if (c.size() < 24 || ba_be(c, 4, 4) != c.size()) {
    r.fault = "container length";
    return r;
  }
  const std::uint32_t unpacked = ba_be(c, 8, 4);
  const unsigned s = ba_be(c, 12, 2);
  const unsigned l = ba_be(c, 14, 2);
  // Index widths come from the header fields: 8 gives 7 bits and 11 gives 9 bits. A group 0 field
  // of 0, or a group 1 field of 0 or 1, means those same defaults, which also keeps the
  // subtractions from wrapping.
  const unsigned n = s == 0 ? 7 : s - 1;
  const unsigned m = l < 2 ? 9 : l - 2;
  r.literals = ba_be(c, 16, 2);
  r.dictionary = ba_be(c, 18, 2);
  // The dictionary follows the 24-byte header, then the literals, then the stream. With 2
  // dictionary words and 1 literal, the literals start at 28 and the stream at 30.
  std::size_t literal_at = 24 + 2 * r.dictionary;
  const std::size_t stream = literal_at + 2 * r.literals;
  std::size_t bit = 0;
  // Takes bits from the top of each big-endian word down: bit 17 is in the word at `stream` + 2,
  // shifted by 14. A word that isn't wholly there ends the read. Since the tables lie before the
  // stream, one successful bit also proves that they are inside the container. Zero bits give 0
  // without touching the stream.
  const auto next = [&](unsigned bits) -> std::optional<std::uint32_t> {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < bits; ++i, ++bit) {
      const std::size_t word = stream + bit / 16 * 2;
      if (word + 2 > c.size()) return std::nullopt;
      v = v << 1 | ((ba_be(c, word, 2) >> (15 - bit % 16)) & 1u);
    }
    return v;
  };
  while (r.out.size() < unpacked) {
    const auto first = next(1);
    std::optional<std::uint32_t> word;
    if (!first) break;
    // A leading 0 selects group 0, with a plain `n`-bit index from the start of the dictionary.
    if (*first == 0) {
      const auto i = next(n);
      if (i && *i < r.dictionary) word = ba_be(c, 24 + 2 * *i, 2);
    } else if (const auto sel = next(2); sel && *sel == 3) {
      // Selector 3 carries no index. Literals are used up in table order, so the position moves on
      // with each such token.
      if (literal_at < stream) word = ba_be(c, literal_at, 2);
      literal_at += 2;
    } else if (sel) {
      const auto b = next(m);
      // Group 1 starts where group 0 ends and is split into three blocks of 2^m entries. With 7
      // and 9 bits, selector 1 and value 5 give 128 + 512 + 5 = 645. The 0 standing in for missing
      // bits is harmless, as the next line tests `b` before using the index.
      const std::size_t i = (std::size_t{1} << n) + (std::size_t{*sel} << m) + b.value_or(0);
      if (b && i < r.dictionary) word = ba_be(c, 24 + 2 * i, 2);
    }
    // A missing bit, an index past the dictionary and an exhausted literal table all leave `word`
    // empty and end the loop here; the length test below then reports them.
    if (!word) break;
    r.out.push_back(static_cast<std::uint8_t>(*word >> 8));
    // With an odd unpacked length the last word holds one real byte and its low half is dropped.
    if (r.out.size() < unpacked) r.out.push_back(static_cast<std::uint8_t>(*word));
  }
  if (r.out.size() != unpacked) {
    r.fault = fmt::format("stopped after {} of {} bytes", r.out.size(), unpacked);
    r.out.clear();
  }
  // The stream's words end with the last token's.
  if (r.fault.empty() && (c.size() - stream) / 2 != (bit + 15) / 16) r.fault = "stream longer than its tokens";
  return r;
}

ByteVec ba_words(std::initializer_list<std::uint16_t> ws) { return ::vq::testing::words(ws); }

// A failed pack is recorded without stopping the test. The caller goes on with an empty container,
// which `ba_read` then rejects for its length.
ByteVec ba_pack(ByteSpan input) {
  auto packed = pack_bapack(input);
  EXPECT_TRUE(packed) << packed.error().debug();
  return packed ? *packed : ByteVec{};
}

TEST(BapackEncode, SmallContainersByteForByte) {
  struct Case {
    const char* name;
    ByteVec input;
    const char* expected;
  };
  // The lengths can be checked by hand. One byte AB becomes the word AB00 and the code 0 0000000,
  // so 24 + 2 + 2 = 28 = 0x1C. The last case has three table words and five 8-bit codes, 40 bits
  // in three stream words: 24 + 6 + 6 = 36 = 0x24.
  const Case cases[] = {
      {"empty: the header alone", {}, "=42524153 00000018 00000000 0008 000B 0000 0000 00000000"},
      {"one byte: one word in the dictionary, one stream word", {0xAB},
       "=42524153 0000001C 00000001 0008 000B 0000 0001 00000000 AB00 0000"},
      // 3 and 5 twice each, the lower first; 7 once, still among the first
      // 128; codes 0 0000001, 0 0000000, 0 0000000, 0 0000001, 0 0000010.
      {"equal counts: the lower word first", ba_words({5, 3, 3, 5, 7}),
       "=42524153 00000024 0000000A 0008 000B 0000 0003 00000000 0003 0005 0007 0100 0001 0200"},
  };
  for (const Case& c : cases) {
    std::string want = c.expected;
    // The blanks in the table are for the reader; the text form of a result is unbroken hex after
    // the equals sign.
    std::erase(want, ' ');
    EXPECT_EQ(text(pack_bapack(c.input)), want) << c.name;
  }
}

TEST(BapackEncode, DictionaryOrderAndLimits) {
  struct Case {
    const char* name;
    ByteVec input;
    std::size_t dictionary;
    std::size_t literals;
    // Counted before the stream is filled up to a whole word.
    std::uint64_t stream_bits;
  };
  // 129 distinct words once each, the highest first: the 128 lowest get
  // short codes, the 129th (128, the highest) is escaped.
  ByteVec distinct;
  // Descending input shows that ties are settled by value and not by first appearance.
  for (int w = 128; w >= 0; --w) distinct.insert(distinct.end(), {0, static_cast<std::uint8_t>(w)});
  // Word 5 three times, then 1000..1299 twice each: position 0 for 5, the
  // others by value; positions from 128 on take 12-bit codes.
  ByteVec twice = ba_words({5, 5, 5});
  for (int round = 0; round < 2; ++round) {
    for (std::uint16_t w = 1000; w < 1300; ++w) {
      twice.insert(twice.end(), {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
    }
  }
  // 2000 words twice each: the dictionary stops at 1664, the rest are
  // escaped at each occurrence.
  ByteVec crowded;
  // 1664 is the reach of the two groups with default widths: 128 short codes plus 3 blocks of 512.
  // That leaves 2000 - 1664 = 336 words without a position.
  for (int round = 0; round < 2; ++round) {
    for (std::uint16_t w = 0; w < 2000; ++w) {
      crowded.insert(crowded.end(), {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
    }
  }
  // Bits are 8 for a short code, 12 for a long one and 3 for an escape. In the second case word 5
  // takes 3 * 8, the 127 other short positions are used twice each, and so are the 173 from 128 to
  // 300, which makes 6208 bits.
  const Case cases[] = {
      {"129 distinct words", distinct, 128, 1, 3 + 128 * 8},
      {"short and long codes", twice, 301, 0, 3 * 8 + 2 * 127 * 8 + 2 * 173 * 12},
      {"dictionary full", crowded, 1664, 2 * 336, 2 * 128 * 8 + 2 * 1536 * 12 + 2 * 336 * 3},
  };
  for (const Case& c : cases) {
    const ByteVec packed = ba_pack(c.input);
    const BaRead r = ba_read(packed);
    EXPECT_EQ(r.fault, "") << c.name;
    EXPECT_TRUE(r.out == c.input) << c.name;
    EXPECT_EQ(r.dictionary, c.dictionary) << c.name;
    EXPECT_EQ(r.literals, c.literals) << c.name;
    // For the 129 words, 1027 bits round up to 65 stream words, so the size is 24 + 2 * 129 + 130
    // = 412 bytes.
    EXPECT_EQ(packed.size(), 24 + 2 * (c.dictionary + c.literals) + (c.stream_bits + 15) / 16 * 2) << c.name;
  }
  // The escaped word of the 129 is the highest; the dictionary is in value
  // order.
  const ByteVec packed = ba_pack(distinct);
  // The dictionary has 128 entries, so position 128 is already the first word of the literal table
  // behind it.
  EXPECT_EQ(ba_be(packed, 24 + 2 * 128, 2), 128u);
  EXPECT_EQ(ba_be(packed, 24 + 2 * 127, 2), 127u);
  const ByteVec long_codes = ba_pack(twice);
  // The most frequent word comes first although its neighbours in the table are ordered by value;
  // position 300 is the last of the 301.
  EXPECT_EQ(ba_be(long_codes, 24, 2), 5u);
  EXPECT_EQ(ba_be(long_codes, 24 + 2 * 300, 2), 1299u);
}

TEST(BapackEncode, LiteralTableLimit) {
  // 2000 words 200 times each: 336 of them escaped 200 times, 67200 in all.
  ByteVec input;
  // 800000 bytes fit the 32-bit length field easily, so the literal count is the field that
  // overflows.
  input.reserve(2000 * 200 * 2);
  for (int round = 0; round < 200; ++round) {
    for (std::uint16_t w = 0; w < 2000; ++w) {
      input.insert(input.end(), {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
    }
  }
  EXPECT_EQ(text(pack_bapack(input)),
            "PackFailed { detail: \"literal table contains 67200 words, which exceeds the BAPACK 1.00 16-bit header "
            "field limit (max 65535)\" }");
}

TEST(BapackEncode, ContainersReadBack) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  // The odd length leaves a half-filled last word. Its 32769 words stay below the 65535-literal
  // limit even if each one were escaped.
  ByteVec random(65537);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  const std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"empty", {}},           {"one byte", {0x42}},    {"three bytes", {1, 2, 3}},
      {"zeros", ByteVec(1 << 20, 0)}, {"random", random}, {"test_C1.raw", corpus},
  };
  for (const auto& [name, input] : inputs) {
    const ByteVec packed = ba_pack(input);
    const BaRead r = ba_read(packed);
    EXPECT_EQ(r.fault, "") << name;
    EXPECT_TRUE(r.out == input) << name;
    const auto h = read_bapack_header(packed, packed.size());
    // Has to be fatal, because the next line dereferences the header.
    ASSERT_TRUE(h) << name;
    EXPECT_EQ(h->unpacked_len, input.size()) << name;
  }
}

// "BRAS", container length, unpacked length, S, L, the literal and
// dictionary counts, then zeros to `size`.
ByteVec ba_header(std::uint32_t container, std::uint16_t literals, std::uint16_t dictionary, std::size_t size,
                  std::uint32_t unpacked = 9) {
  // `size` must be at least 4, as the magic is copied in without a test. `container` is
  // independent of `size`, which lets callers declare lengths that don't match the bytes.
  ByteVec c(size, 0);
  const std::string_view magic = "BRAS";
  std::copy(magic.begin(), magic.end(), c.begin());
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    c[at] = static_cast<std::uint8_t>(v >> 8);
    c[at + 1] = static_cast<std::uint8_t>(v);
  };
  // Shorter buffers have no room for the fields and keep the magic with zeros behind it.
  if (size >= 24) {
    testing::put_be32(c, 4, container);
    testing::put_be32(c, 8, unpacked);
    put16(12, 8);
    put16(14, 11);
    put16(16, literals);
    put16(18, dictionary);
  }
  return c;
}

TEST(BapackHeader, ReaderChecks) {
  // Turns success and failure alike into one string, so each row of the table needs a single
  // expected value.
  const auto fields = [](const PackResult<BapackHeader>& h) {
    if (!h) return h.error().debug();
    return fmt::format("{} {} {} {} {} {}", h->container_len, h->unpacked_len, h->group0_field, h->group1_field,
                       h->literal_count, h->dictionary_count);
  };
  ByteVec wrong = ba_header(30, 0, 0, 30);
  wrong[3] = 'T';
  struct Case {
    const char* name;
    ByteVec input;
    // Passed separately from the input: the row with a 40-byte input and 30 available shows that
    // the declared length is held to this number and not to the input's size.
    std::uint64_t available;
    const char* expected;
  };
  // Tables are counted in words after the header. 1 + 2 words need 24 + 6 = 30 bytes, one more
  // than a container of 29, while two counts of 65535 need 24 + 262140 = 262164, exactly the
  // length declared in the last row.
  const Case cases[] = {
      {"whole", ba_header(30, 1, 2, 30), 30, "30 9 8 11 1 2"},
      {"23 bytes", ByteVec(23, 0), 23, "HeaderTooShort { need: 24, got: 23 }"},
      {"fewer available than the input", ba_header(30, 0, 0, 30), 20, "HeaderTooShort { need: 24, got: 20 }"},
      {"wrong magic", wrong, 30, "MagicMismatch { offset: 0 }"},
      {"container length 23", ba_header(23, 0, 0, 30), 30, "HeaderTooShort { need: 23, got: 30 }"},
      {"container past what is there", ba_header(31, 0, 0, 40), 30, "HeaderTooShort { need: 31, got: 30 }"},
      {"tables one word past the container", ba_header(29, 1, 2, 30), 30,
       "CorruptInput { offset: 16, detail: \"declared table word counts exceed container length\" }"},
      {"the largest tables exactly", ba_header(262164, 0xFFFF, 0xFFFF, 262164), 262164, "262164 9 8 11 65535 65535"},
  };
  for (const Case& c : cases) EXPECT_EQ(fields(read_bapack_header(c.input, c.available)), c.expected) << c.name;
}

// A program whose data segment is `container`, with `text_len` bytes of
// loader before it.
ByteVec ba_program(std::uint32_t text_len, const ByteVec& container) {
  // A 28-byte program header, the text, the data, and four zero bytes that stand for an empty
  // relocation table. With 484 bytes of text the container starts at 512.
  ByteVec p(28 + text_len + container.size() + 4, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, text_len);
  testing::put_be32(p, 6, static_cast<std::uint32_t>(container.size()));
  std::copy(container.begin(), container.end(), p.begin() + 28 + text_len);
  return p;
}

TEST(BapackProgram, PackedProgramLayout) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto packed = pack_bapack_prg(minimal);
  ASSERT_TRUE(packed) << packed.error().debug();
  const auto stub = bapack_prg_stub();
  ASSERT_TRUE(stub);
  const ByteVec container = ba_pack(minimal);
  const auto h = parse_prg_header(*packed);
  ASSERT_TRUE(h);
  // 476 bytes of loader code, from 28 to 504, and two 32-bit parameters behind it.
  EXPECT_EQ(h->text_len, 484u);
  // The data segment is kept even, so a container of odd length gets one byte more.
  EXPECT_EQ(h->data_len, (container.size() + 1) / 2 * 2);
  // The comparison stops at 504, since the eight bytes after it are filled in for each program.
  EXPECT_TRUE(std::equal(stub->begin() + 28, stub->begin() + 504, packed->begin() + 28));
  // The first parameter is the input's BSS length, taken from offset 10 of its header and rounded
  // up to even; the second is the size of the whole input file.
  EXPECT_EQ(*bytes_read_be_u32(*packed, 504), (*bytes_read_be_u32(minimal, 10) + 1) / 2 * 2);
  EXPECT_EQ(*bytes_read_be_u32(*packed, 508), minimal.size());
  EXPECT_TRUE(std::equal(container.begin(), container.end(), packed->begin() + 512));
  // The container's header counts as part of the overhead: 28 + 484 + 24 = 536, with the 24 bytes
  // taken off the packed length in turn.
  EXPECT_EQ(testing::meta_text(identify_bapack_prg(*packed, "1_00")),
            fmt::format("1_00 packed {} unpacked {} header 536 prg", h->data_len - 24, minimal.size()));
  const PackerVersion* v = lookup_packer_version("bapack")->version;
  EXPECT_EQ(testing::meta_text(v->identify(*packed)), testing::meta_text(identify_bapack_prg(*packed, "1_00")));
  // The mode in the options selects the self-extracting program. The default settings at the end
  // of the test give the bare container for the same input.
  const auto again = v->pack(minimal, PackSettings{std::nullopt, BapackOptions{PackMode::prg}, false});
  EXPECT_EQ(again.value_or(ByteVec{}), *packed);
  EXPECT_EQ(v->pack(minimal, PackSettings{}).value_or(ByteVec{}), container);
}

TEST(BapackProgram, RecognitionAndFailures) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const PackerVersion* v = lookup_packer_version("bapack")->version;
  ByteVec no_bss = minimal;
  // Despite the variable's name, this sets the BSS length to its largest value and leaves the
  // other segments as they were.
  testing::put_be32(no_bss, 10, 0xFFFFFFFF);
  ByteVec only_bss(32, 0);  // no segments but a BSS, no relocation
  only_bss[0] = 0x60;
  only_bss[1] = 0x1A;
  testing::put_be32(only_bss, 10, 0xFFFFFFFF);
  ByteVec unterminated(28 + 16 + 4, 0);
  unterminated[0] = 0x60;
  unterminated[1] = 0x1A;
  testing::put_be32(unterminated, 2, 16);
  // Offset 44 is 28 + 16, just behind the text. The first fixup is at 4, followed by two steps of
  // 2 and then the end of the file, with no 0 to close the list.
  testing::put_be32(unterminated, 44, 4);
  unterminated.insert(unterminated.end(), {2, 2});
  // The container is well formed apart from its unpacked length, so the rows using it get as far
  // as the output limit.
  const ByteVec huge = ba_program(484, ba_header(40, 0, 0, 40, 0xFFFFFFFF));
  struct Case {
    const char* name;
    PackResult<ByteVec> result;
    const char* expected;
  };
  const Case cases[] = {
      {"container length beyond the data segment", depack_bapack_prg(ba_program(484, ba_header(41, 0, 0, 40))),
       "UnknownFormat"},
      {"not a program", depack_bapack_prg(ba_header(40, 0, 0, 40)), "UnknownFormat"},
      {"too short for a header", depack_bapack_prg(from_hex("601A")), "UnknownFormat"},
      {"declared 0xFFFFFFFF", depack_bapack_prg(huge), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      {"declared 0xFFFFFFFF, bounded", depack_bapack_prg_limited(huge, 100),
       "OutputTooLarge { unpacked: 4294967295, limit: 100 }"},
      {"declared 0xFFFFFFFF, the entry", depack_entry(huge, UnpackSettings{}, *v),
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      {"tables past the container", depack_bapack_prg(ba_program(484, ba_header(30, 2, 2, 40))),
       "CorruptInput { offset: 16, detail: \"declared table word counts exceed container length\" }"},
      {"pack a non-program", pack_bapack_prg(ba_header(40, 0, 0, 40)),
       "InvalidOptions { id: \"bapack\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"pack a 27-byte program", pack_bapack_prg(ByteVec(minimal.begin(), minimal.begin() + 27)),
       "InvalidOptions { id: \"bapack\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"BSS 0xFFFFFFFF", pack_bapack_prg(only_bss),
       "PackFailed { detail: \"PRG BSS word alignment exceeds the address space\" }"},
      {"BSS 0xFFFFFFFF behind segments: the relocation gate's error", pack_bapack_prg(no_bss),
       "PackFailed { detail: \"PRG loaded segments exceed the address space\" }"},
      {"relocation stream without its end", pack_bapack_prg(unterminated),
       "PackFailed { detail: \"PRG self-extractor requires a 0x00-terminated relocation table\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.result), c.expected) << c.name;
  EXPECT_EQ(identify_bapack_prg(ba_program(484, ba_header(41, 0, 0, 40)), "1_00").error(),
            PackError(UnknownFormat{}));
  // Identification reports the declared length without applying the limit that depacking does. The
  // packed size is 40 - 24 = 16.
  EXPECT_EQ(testing::meta_text(identify_bapack_prg(huge, "1_00")), "1_00 packed 16 unpacked 4294967295 header 536 prg");
}

// A whole container: the header with these fields, the tables, then the
// stream's bits written as '0' and '1' (anything else is skipped), filled
// with zero bits to a whole word.
struct BaFields {
  // The fields as the encoder writes them, read as 7 and 9 index bits.
  std::uint16_t group0 = 8;
  std::uint16_t group1 = 11;
};

ByteVec ba_container(std::uint32_t unpacked, const std::vector<std::uint16_t>& dictionary,
                     const std::vector<std::uint16_t>& literals, std::string_view bits, BaFields f = {}) {
  // The container length is left at 0 here, since the size isn't known until the tables and the
  // stream have been appended.
  ByteVec c = ba_header(0, static_cast<std::uint16_t>(literals.size()), static_cast<std::uint16_t>(dictionary.size()),
                        24, unpacked);
  c[12] = static_cast<std::uint8_t>(f.group0 >> 8);
  c[13] = static_cast<std::uint8_t>(f.group0);
  c[14] = static_cast<std::uint8_t>(f.group1 >> 8);
  c[15] = static_cast<std::uint8_t>(f.group1);
  // The dictionary has to go first, as readers find the literals by skipping it.
  for (const auto* table : {&dictionary, &literals}) {
    for (const std::uint16_t w : *table) c.insert(c.end(), {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)});
  }
  int used = 0;
  for (const char b : bits) {
    if (b != '0' && b != '1') continue;
    // A zeroed word is added at each 16th bit, which gives the padding for free; an empty `bits`
    // adds no stream at all.
    if (used % 16 == 0) c.insert(c.end(), {0, 0});
    // Picks the byte within the last word, then the bit from the top. Bit 9 goes into the second
    // byte, shifted left by 6.
    c[c.size() - 2 + static_cast<std::size_t>(used % 16 / 8)] |= static_cast<std::uint8_t>((b - '0') << (7 - used % 8));
    ++used;
  }
  testing::put_be32(c, 4, static_cast<std::uint32_t>(c.size()));
  return c;
}

// Words 0x1000 + i; 700 of them reach into the second block of group 1.
std::vector<std::uint16_t> ba_dictionary(std::size_t n) {
  std::vector<std::uint16_t> d(n);
  // Each value names its own position, so an expected word can be checked against its code: 0x1285
  // is entry 0x285 = 645.
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint16_t>(0x1000 + i);
  return d;
}

TEST(BapackDecode, Codes) {
  const std::vector<std::uint16_t> dict = {0x1122, 0x3344, 0x5566};
  const std::vector<std::uint16_t> lits = {0xAAAA, 0xBBBB};
  const std::vector<std::uint16_t> big = ba_dictionary(700);
  const std::vector<std::uint16_t> ten = ba_dictionary(10);
  // A trailing odd byte inside the container, and two bytes past it.
  ByteVec odd_tail = ba_container(4, dict, {}, "0 0000000 0 0000001");
  odd_tail.push_back(0x00);
  // The length is updated to take the odd byte in. Further down, `past_end` keeps its old length,
  // so its two extra bytes stay outside the container.
  testing::put_be32(odd_tail, 4, static_cast<std::uint32_t>(odd_tail.size()));
  ByteVec odd_tail_short = odd_tail;
  // Asking for 6 bytes calls for a third token, which the single leftover byte cannot supply.
  testing::put_be32(odd_tail_short, 8, 6);
  ByteVec past_end = ba_container(6, dict, {}, "0 0000000 0 0000001");
  past_end.insert(past_end.end(), {0x00, 0x00});
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  // Stream offsets count the words already taken, not the token's own position, so a bad second
  // code in the first word reports 2. The narrow row decodes to entries 3, 4 + 1 = 5, 4 + 2 = 6
  // and 4 + 4 + 1 = 9. The largest second-block index is 128 + 512 + 511 = 1151. Fields of 18 and
  // 19 are refused because 18 - 1 and 19 - 2 both give 17 bits.
  const Case cases[] = {
      {"U 0, header alone", ba_container(0, {}, {}, ""), "="},
      // Nothing after the length is read: neither the fields nor the stream.
      {"U 0, anything after", ba_container(0, {}, {}, "1111 1111", {99, 99}), "="},
      {"group 0", ba_container(2, dict, lits, "0 0000001"), "=3344"},
      {"odd U: the last word's high byte only", ba_container(3, dict, lits, "0 0000000 0 0000010"), "=112255"},
      {"literals in table order", ba_container(6, dict, lits, "1 11  0 0000000  1 11"), "=AAAA1122BBBB"},
      {"group 1, first block", ba_container(2, big, {}, "1 00 000000001"), "=1081"},
      {"group 1, second block", ba_container(2, big, {}, "1 01 000000101"), "=1285"},
      // Fields 3 and 3: group 0 takes 2 index bits, group 1 from 4 on in
      // blocks of 2.
      {"narrow fields", ba_container(8, ten, {}, "0 11  1 00 1  1 01 0  1 10 1", {3, 3}), "=1003100510061009"},
      // Field 1: group 0 has one entry and takes no bits; group 1 starts at 1.
      {"no group 0 index bits", ba_container(4, ten, {}, "0  1 10 1", {1, 3}), "=10001006"},
      // 16-bit indexes are the widest the fields may ask for.
      {"widest fields", ba_container(2, dict, {}, "0 0000000000000010", {17, 18}), "=5566"},
      {"stream ends with the last token", ba_container(4, dict, {}, "0 0000000 0 0000001"), "=11223344"},
      {"stream one word short", ba_container(6, dict, {}, "0 0000000 0 0000001"),
       "CorruptInput { offset: 2, detail: \"unexpected end of bitstream\" }"},
      {"a trailing odd byte of the stream", odd_tail, "=11223344"},
      {"a trailing odd byte is never read", odd_tail_short,
       "CorruptInput { offset: 2, detail: \"unexpected end of bitstream\" }"},
      {"bytes past the container are not stream", past_end,
       "CorruptInput { offset: 2, detail: \"unexpected end of bitstream\" }"},
      {"no stream", ba_container(2, dict, {}, ""), "CorruptInput { offset: 0, detail: \"unexpected end of bitstream\" }"},
      {"group 0 index past the dictionary", ba_container(4, dict, {}, "0 0000000 0 0000011"),
       "CorruptInput { offset: 2, detail: \"dictionary index 3 out of range (3)\" }"},
      {"group 1 index past the dictionary", ba_container(2, big, {}, "1 01 111111111"),
       "CorruptInput { offset: 2, detail: \"dictionary group 1 index 1151 out of range (700)\" }"},
      {"group 1 of an empty dictionary", ba_container(2, {}, {}, "1 10 000000000"),
       "CorruptInput { offset: 2, detail: \"dictionary group 1 index 1152 out of range (0)\" }"},
      {"literals used up", ba_container(8, {}, lits, "1 11 1 11 1 11"),
       "CorruptInput { offset: 2, detail: \"literal index 2 out of range (2)\" }"},
      {"group 0 field 18", ba_container(2, dict, {}, "0 0000000", {18, 11}),
       "CorruptInput { offset: 12, detail: \"dictionary group 0 index width 17 exceeds 16 bits\" }"},
      {"group 1 field 19", ba_container(2, dict, {}, "0 0000000", {8, 19}),
       "CorruptInput { offset: 14, detail: \"dictionary group 1 index width 17 exceeds 16 bits\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_bapack(c.input)), c.expected) << c.name;
  // The offsets of the stream's faults count from the stream's first byte.
  EXPECT_EQ(text(depack_bapack(ba_container(8, dict, {}, "0 0000000 0 0000001 0 0000000 0 0000100"))),
            "CorruptInput { offset: 4, detail: \"dictionary index 4 out of range (3)\" }");
}

TEST(BapackDecode, DefaultFieldsReadAsThePackersOwn) {
  // Group 0 index 5, group 1 index 128 + 512 + 3, a literal: the same words
  // whether the fields say 8 and 11 or 0 and 0 or 1.
  const std::vector<std::uint16_t> big = ba_dictionary(700);
  // Entry 5 is 0x1005 and entry 128 + 512 + 3 = 643 is 0x1283; the escape then takes the single
  // literal.
  const std::string bits = "0 0000101  1 01 000000011  1 11";
  // A group 0 field of 1 is absent because it is no default: it means an index of zero bits.
  for (const BaFields f : {BaFields{8, 11}, BaFields{0, 0}, BaFields{0, 1}, BaFields{8, 1}, BaFields{0, 11}}) {
    EXPECT_EQ(text(depack_bapack(ba_container(6, big, {0xBEEF}, bits, f))), "=10051283BEEF")
        << f.group0 << " " << f.group1;
  }
  // Other fields read the same bits otherwise.
  EXPECT_NE(text(depack_bapack(ba_container(6, big, {0xBEEF}, bits, {9, 12}))), "=10051283BEEF");
}

TEST(BapackDecode, HeaderAndLimit) {
  // Two table words and one stream word make 30 bytes, the length the truncated rows below are
  // measured against.
  const ByteVec four = ba_container(4, {0x1122, 0x3344}, {}, "0 0000000 0 0000001");
  ByteVec wrong = four;
  wrong[0] = 'b';
  ByteVec huge = ba_container(0xFFFFFFFF, {}, {}, "");
  ByteVec huge_bad_tables = huge;
  // The low byte of the dictionary count. One word needs 26 bytes and the container has 24, so
  // this input breaks two rules at once and shows which is reported first.
  huge_bad_tables[19] = 1;
  struct Case {
    std::string_view name;
    PackResult<ByteVec> result;
    std::string expected;
  };
  const Case cases[] = {
      {"23 bytes", depack_bapack(ByteVec(four.begin(), four.begin() + 23)), "HeaderTooShort { need: 24, got: 23 }"},
      {"wrong magic", depack_bapack(wrong), "MagicMismatch { offset: 0 }"},
      {"container length beyond the input", depack_bapack(ByteVec(four.begin(), four.end() - 1)),
       "HeaderTooShort { need: 30, got: 29 }"},
      {"container length 23", depack_bapack(ba_header(23, 0, 0, 30, 0)), "HeaderTooShort { need: 23, got: 30 }"},
      {"counts one word too many", depack_bapack(ba_header(24, 0, 1, 24, 2)),
       "CorruptInput { offset: 16, detail: \"declared table word counts exceed container length\" }"},
      {"limit below U", depack_bapack_limited(four, 3),
       "CorruptInput { offset: 8, detail: \"unpacked length 4 exceeds limit 3\" }"},
      {"limit equal to U", depack_bapack_limited(four, 4), "=11223344"},
      {"limit 0, U 0", depack_bapack_limited(ba_container(0, {}, {}, ""), 0), "="},
      // Refused before anything is reserved for it.
      {"declared 0xFFFFFFFF", depack_bapack(huge),
       "CorruptInput { offset: 8, detail: \"unpacked length 4294967295 exceeds limit 67108864\" }"},
      {"declared 0xFFFFFFFF, bounded", depack_bapack_limited(huge, 100),
       "CorruptInput { offset: 8, detail: \"unpacked length 4294967295 exceeds limit 100\" }"},
      {"the header's faults come first", depack_bapack(huge_bad_tables),
       "CorruptInput { offset: 16, detail: \"declared table word counts exceed container length\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.result), c.expected) << c.name;
  const PackerVersion* v = lookup_packer_version("bapack")->version;
  // The same input gives a different error here: the general entry reports `OutputTooLarge`, where
  // the codec itself reports `CorruptInput` at the length field.
  EXPECT_EQ(text(depack_entry(huge, UnpackSettings{}, *v)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v->depack(four)), "=11223344");
  EXPECT_EQ(text(v->depack_limited(four, 3)), "CorruptInput { offset: 8, detail: \"unpacked length 4 exceeds limit 3\" }");
  EXPECT_EQ(text(unpack_with_format(four, "bapack", UnpackSettings{})), "=11223344");
  // Without a format name the container has to be recognised from its own bytes.
  EXPECT_EQ(text(unpack_with_format(four, std::nullopt, UnpackSettings{})), "=11223344");
  const auto h = parse_bapack_header(four);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->container_len, 30u);
  EXPECT_EQ(parse_bapack_header(ByteVec(four.begin(), four.end() - 1)).error(),
            PackError(HeaderTooShort{30, 29}));
}

TEST(BapackDecode, RoundTrips) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  std::mt19937 rng(12);
  ByteVec random(65537);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  // `MINIMAL.PRG` is packed here as plain data; its self-extracting form is tested after the loop.
  const std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"empty", {}},         {"one byte", {0x42}},   {"three bytes", {1, 2, 3}},      {"zeros", ByteVec(1 << 20, 0)},
      {"random", random},    {"test_C1.raw", corpus}, {"MINIMAL.PRG", minimal},
  };
  for (const auto& [name, input] : inputs) {
    const ByteVec packed = ba_pack(input);
    // The fallback must differ from the inputs. An empty one would let a failed depack pass for
    // the empty case.
    EXPECT_TRUE(depack_bapack(packed).value_or(ByteVec{9}) == input) << name;
    const testing::RoundTrip r = testing::round_trip("bapack", input, input);
    EXPECT_EQ(r.error, "") << name;
    EXPECT_TRUE(r.same) << name;
  }
  // A packed program gives its input file back, on every path.
  const auto program = pack_bapack_prg(minimal);
  ASSERT_TRUE(program) << program.error().debug();
  const PackerVersion* v = lookup_packer_version("bapack")->version;
  EXPECT_TRUE(depack_bapack_prg(*program).value_or(ByteVec{}) == minimal);
  // A limit equal to the file's size is accepted and one byte less is refused, so the bound is
  // inclusive.
  EXPECT_TRUE(depack_bapack_prg_limited(*program, minimal.size()).value_or(ByteVec{}) == minimal);
  EXPECT_EQ(text(depack_bapack_prg_limited(*program, minimal.size() - 1)),
            fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", minimal.size(), minimal.size() - 1));
  // The version's one `depack` takes packed programs as well as the bare containers used above.
  EXPECT_TRUE(v->depack(*program).value_or(ByteVec{}) == minimal);
  EXPECT_TRUE(unpack_with_format(*program, std::nullopt, UnpackSettings{}).value_or(ByteVec{}) == minimal);
}

}  // namespace
}  // namespace vq::pack
