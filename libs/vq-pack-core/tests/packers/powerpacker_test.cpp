// PowerPacker: the stream's bits as real PP20 files lay them down, the
// decoder's refusals, the parse against the exhaustive search it replaces,
// round trips over several tables, the real corpus file, the Debian
// `ancient` decompressor as judge of what the packer writes, and the packed
// program built around a loader-sized block of the test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "packers/powerpacker/pack.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/families/powerpacker.hpp"
#include "vq/pack/families/rnc.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/powerpacker.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::hits_text;
using testing::meta_text;
using testing::mutated_copies;
using testing::random_bytes;
using testing::text;

constexpr PowerPackerTable kPpDefault{9, 10, 11, 12};

// A stream in the layout of real files from its bits in reading order ('0'
// and '1'; anything else is skipped): the first word holds the first N mod
// 32 bits (all 32 when N is a multiple of 32) at the top, from the skip
// count up, each further word 32 bits from bit 0 up, the words stored last
// first.
ByteVec pp_stream(const PowerPackerTable& eff, std::uint32_t size, std::string_view code) {
  std::string bits;
  for (char c : code) {
    if (c == '0' || c == '1') bits += c;
  }
  const std::size_t head = bits.empty() ? 0 : bits.size() % 32 == 0 ? 32 : bits.size() % 32;
  const unsigned skip = bits.empty() ? 0 : static_cast<unsigned>(32 - head);
  std::vector<std::uint32_t> words;
  if (!bits.empty()) words.push_back(0);
  for (std::size_t k = 0; k < head; ++k) words[0] |= std::uint32_t{bits[k] == '1'} << (skip + k);
  for (std::size_t k = head; k < bits.size(); ++k) {
    if ((k - head) % 32 == 0) words.push_back(0);
    words.back() |= std::uint32_t{bits[k] == '1'} << ((k - head) % 32);
  }
  ByteVec out = bytes("PP20");
  out.insert(out.end(), eff.begin(), eff.end());
  for (auto w = words.rbegin(); w != words.rend(); ++w) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(*w >> s));
  }
  for (int s = 16; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(size >> s));
  out.push_back(static_cast<std::uint8_t>(skip));
  return out;
}

// The parse as its rule is written: from the end of the input, every
// distance 1 to min(window, coded bytes) in increasing order, the first
// strictly longer match of two bytes or more kept, 261 ending the search.
std::vector<NearestMatch> pp_reference_parse(ByteSpan in, const PowerPackerTable& eff) {
  const unsigned widest = *std::max_element(eff.begin(), eff.end());
  const std::uint64_t window = widest >= 32 ? in.size() : std::uint64_t{1} << widest;
  std::vector<NearestMatch> tokens;
  const std::uint64_t n = in.size();
  for (std::uint64_t i = n; i > 0;) {
    NearestMatch best{1, 0};
    if (i < n) {
      const std::uint64_t longest = std::min<std::uint64_t>(i, 261);
      for (std::uint64_t d = 1; d <= std::min(window, n - i); ++d) {
        std::uint64_t len = 0;
        while (len < longest && in[i - 1 - len] == in[i - 1 - len + d]) ++len;
        if (len >= 2 && len > best.length) {
          best = NearestMatch{static_cast<std::uint32_t>(len), static_cast<std::uint32_t>(d)};
          if (len == 261) break;
        }
      }
    }
    tokens.push_back(best);
    i -= best.length;
  }
  return tokens;
}

std::string pp_error(const PackResult<ByteVec>& r) { return r ? "ok" : r.error().debug(); }

// The vectors of the layout: an empty input, one byte, three equal bytes,
// whose match would cover the first byte and so gives way to a literal
// run: the depackers find the end of the output only after a run.
TEST(PowerPackerStream, BitsOfSmallInputs) {
  const struct {
    std::string_view name;
    ByteVec input;
    std::string_view stream;
  } cases[] = {
      {"empty", {}, "50503230 090A0B0C 000000 00"},
      // N = 11 (flag 0, count 00, 0x41): bits 21 to 31, m = 21.
      {"one byte", {0x41}, "50503230 090A0B0C 82000000 000001 15"},
      // A run of three: 0 10 and the bytes; N = 27, m = 5.
      {"three equal", ByteVec(3, 0x55), "50503230 090A0B0C AAAAAA40 000003 05"},
  };
  for (const auto& c : cases) {
    const auto packed = pack_powerpacker(c.input, kPpDefault);
    EXPECT_EQ(text(packed), text(from_hex(c.stream))) << c.name;
    EXPECT_EQ(text(depack_powerpacker(from_hex(c.stream), std::nullopt)), text(c.input)) << c.name;
  }
  const auto tokens = powerpacker_parse(ByteVec(262, 0x55), kPpDefault);
  EXPECT_EQ(tokens, (std::vector<NearestMatch>{{1, 0}, {261, 1}}));
}

// Each length code and each offset class, decoded from hand-made bits: the
// output is written from its end, a match copies from o + 1 above, a run
// is followed by a match without a flag, a match by a flag.
TEST(PowerPackerStream, DecodesEveryCode) {
  const PowerPackerTable narrow{1, 2, 3, 4};
  const struct {
    std::string_view name;
    std::uint32_t size;
    std::string_view bits;
    std::string out;
  } cases[] = {
      {"run of 3", 3, "0 10 01000011 01000010 01000001", "ABC"},
      // Groups of 3 add up: 3 + 3 + 1 = 7, a run of eight bytes.
      {"run of 8", 8, "0 11 11 01 01001000 01000111 01000110 01000101 01000100 01000011 01000010 01000001",
       "ABCDEFGH"},
      // Classes 0 to 2 are matches of 2 to 4 bytes in 1, 2 and 3 bits.
      {"length 2", 3, "0 00 01011010 | 00 0", "ZZZ"},
      {"length 3", 4, "0 00 01011010 | 01 00", "ZZZZ"},
      {"length 4", 5, "0 00 01011010 | 10 000", "ZZZZZ"},
      // Class 3: 5 bytes and more, groups of 3 bits adding up while 7.
      {"length 5 near", 6, "0 00 01011010 | 11 0 0000000 000", "ZZZZZZ"},
      {"length 12 near", 13, "0 00 01011010 | 11 0 0000000 111 000", std::string(13, 'Z')},
      {"length 5 far", 6, "0 00 01011010 | 11 1 0000 000", "ZZZZZZ"},
      // Class 1 (2 bits) at distance 2 repeats a pair; class 3's far field
      // (4 bits) at distance 4.
      {"class 1", 5, "0 01 01011000 01011001 | 01 01", "XYXYX"},
      {"class 3 far", 8, "0 11 00 01000100 01000011 01000010 01000001 | 11 1 0011 000", "ABCDABCD"},
      // After a match a flag: 1 for another match, 0 for a run.
      {"match after match", 5, "0 00 01011010 | 00 0 | 1 00 0", "ZZZZZ"},
      {"run after match", 4, "0 00 01011010 | 00 0 | 0 00 01011001", "YZZZ"},
      // A copy that would run past the start ends there.
      {"copy cut at 0", 2, "0 00 01011010 | 11 0 0000000 111 111 000", "ZZ"},
  };
  for (const auto& c : cases) {
    const ByteVec stream = pp_stream(narrow, c.size, c.bits);
    EXPECT_EQ(text(depack_powerpacker(stream, std::nullopt)), text(bytes(c.out))) << c.name;
  }
}

// Refusals of the header and of the bitstream. A stream that neither
// layout decodes answers with the packer layout's error.
TEST(PowerPackerStream, Refusals) {
  ByteVec shift32 = pp_stream(kPpDefault, 1, "0 00 01000001");
  shift32.back() = 32;
  ByteVec no_magic = pp_stream(kPpDefault, 1, "0 00 01000001");
  no_magic[3] = '1';
  // Bits that run out: a run of two bytes with one byte's bits.
  const ByteVec cut = pp_stream(kPpDefault, 2, "0 01 01000001");
  const struct {
    std::string_view name;
    ByteVec stream;
    std::optional<std::uint64_t> limit;
    std::string error;
  } cases[] = {
      {"11 bytes", ByteVec(11, 0), std::nullopt, PackError(HeaderTooShort{12, 11}).debug()},
      {"magic", no_magic, std::nullopt, PackError(MagicMismatch{0}).debug()},
      {"m = 32", shift32, std::nullopt,
       PackError(CorruptInput{15, "PowerPacker trailer shift_bits exceeds 31"}).debug()},
      {"limit", pp_stream(kPpDefault, 5000, ""), 4999, PackError(OutputTooLarge{5000, 4999}).debug()},
      // A size with no bits at all behind it: the first bit is missing.
      {"12 bytes declaring 16 MiB", from_hex("50503230 090A0B0C FFFFFF 00"), std::nullopt,
       PackError(HeaderTooShort{4, 0}).debug()},
      {"bits run out", cut, std::nullopt, PackError(HeaderTooShort{4, 0}).debug()},
      {"odd bitstream", from_hex("50503230 090A0B0C 80 000002 1F"), std::nullopt,
       PackError(HeaderTooShort{4, 1}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(pp_error(depack_powerpacker(c.stream, c.limit)), c.error) << c.name;
  EXPECT_EQ(meta_text(identify_powerpacker(shift32)),
            PackError(CorruptInput{15, "PowerPacker trailer shift_bits exceeds 31"}).debug());
}

// The packer layout's own failures: a match reaching above the output,
// and offsets of fields wider than 64 bits, which must not wrap round to
// a small distance.
TEST(PowerPackerStream, LookaheadAndWideFields) {
  const auto lookahead = [](std::uint64_t w) {
    return PackError(CorruptInput{w, "match lookahead exceeds unpacked buffer"}).debug();
  };
  const struct {
    std::string_view name;
    PowerPackerTable eff;
    std::uint32_t size;
    std::string bits;
    std::string result;
  } cases[] = {
      {"match first", {1, 1, 1, 1}, 3, "1 00 0", lookahead(3)},
      {"distance 2 after one byte", {1, 1, 1, 1}, 3, "0 00 01011010 | 00 1", lookahead(2)},
      // 2^64 in a 65-bit field: taken modulo 2^64 it would be distance 1.
      {"65-bit offset", {65, 1, 1, 1}, 3, "0 00 01011010 | 00 1" + std::string(64, '0'), lookahead(2)},
      {"65-bit zero offset", {65, 1, 1, 1}, 3, "0 00 01011010 | 00 0" + std::string(64, '0'), "=5A5A5A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(depack_powerpacker(pp_stream(c.eff, c.size, c.bits), std::nullopt)), c.result) << c.name;
  }
}

TEST(PowerPackerParse, SameTokensAsTheExhaustiveSearch) {
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"two symbols", random_bytes(3000, 2, 1)},
      {"four symbols", random_bytes(3000, 4, 2)},
      {"mutated copies", mutated_copies(3000)},
      {"zeros", ByteVec(1000, 0)},
      {"text", bytes("the cat sat on the mat; the cat sat on the hat; that is that")},
  };
  const PowerPackerTable tables[] = {kPpDefault, {1, 1, 1, 1}, {2, 3, 4, 5}, {0, 0, 0, 0}, {40, 3, 3, 3}};
  for (const auto& in : inputs) {
    for (const auto& eff : tables) {
      EXPECT_TRUE(powerpacker_parse(in.input, eff) == pp_reference_parse(in.input, eff))
          << in.name << " " << int{eff[0]} << "," << int{eff[3]};
    }
  }
}

// Pack then depack, in the packer's layout (no fallback needed), for
// several tables, among them one with a two-byte window and one with
// widths past 32 bits.
TEST(PowerPackerPack, RoundTrips) {
  auto corpus = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"262 equal", ByteVec(262, 0x55)},
      {"zeros", ByteVec(70000, 0)},
      {"random", random_bytes(5000, 256, 3)},
      {"mutated copies", mutated_copies(20000)},
      {"corpus text", corpus ? *corpus : ByteVec{}},
  };
  const PowerPackerTable tables[] = {kPpDefault, {1, 1, 1, 1}, {0, 5, 9, 14}, {0, 1, 2, 255}};
  for (const auto& in : inputs) {
    for (const auto& eff : tables) {
      const auto packed = pack_powerpacker(in.input, eff);
      ASSERT_TRUE(packed) << in.name;
      EXPECT_EQ((*packed)[4], eff[0]) << in.name;
      auto back = depack_powerpacker(*packed, std::nullopt);
      EXPECT_TRUE(back && *back == in.input) << in.name << " " << int{eff[0]} << ": " << pp_error(back);
    }
  }
  // Long matches come in groups of 3 bits: about 10 bits a byte of zeros
  // beyond the first few.
  const auto zeros = pack_powerpacker(ByteVec(70000, 0), kPpDefault);
  ASSERT_TRUE(zeros);
  EXPECT_LT(zeros->size(), 8000u);
}

// The 24-bit size field: 16 MiB and more cannot be stored.
TEST(PowerPackerPack, RefusesWhatTheSizeFieldCannotHold) {
  const ByteVec big(std::size_t{1} << 24, 0);
  EXPECT_EQ(pp_error(pack_powerpacker(big, kPpDefault)),
            PackError(PackFailed{"powerpacker input exceeds its 24-bit length field"}).debug());
}

// The real file decodes to its original, through the family's depack and
// through the unpack that finds the format itself.
TEST(PowerPackerCorpus, RealFileDecodes) {
  VQ_LOAD_CORPUS(packed, "packed/test_C1.pp");
  VQ_LOAD_CORPUS(original, "packed/test_C1.raw");
  EXPECT_EQ(meta_text(identify_powerpacker(packed)), "2_0 packed 74988 unpacked 152089 header 8");
  auto out = depack_powerpacker(packed, std::nullopt);
  EXPECT_TRUE(out && *out == original) << pp_error(out);
  for (const std::optional<std::string_view> format : {std::optional<std::string_view>("powerpacker"),
                                                       std::optional<std::string_view>()}) {
    auto unpacked = unpack_with_format(packed, format, UnpackSettings{});
    EXPECT_TRUE(unpacked && *unpacked == original) << format.value_or("found") << ": " << pp_error(unpacked);
  }
}

// The Debian `ancient` decompressor's reading of a stream against what it must give.
std::string ancient_reads(const ::vq::testing::ScratchFolder& dir, const ByteVec& packed, const ByteVec& expected) {
  const auto back = ::vq::testing::ancient_output(dir.path(), packed, "in.pp");
  if (!back) return back.error();
  return *back == expected ? "same" : fmt::format("differs ({} bytes)", back->size());
}

// What the packer writes, the real decompressor reads: over the tables the
// real packer offers and the default, on a text, zeros, random bytes and
// small inputs. The real file is read by it too, as the check of the judge.
TEST(PowerPackerOracle, AncientReadsWhatThePackerWrites) {
  VQ_REQUIRE_TOOL("ancient");
  ::vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  VQ_LOAD_CORPUS(text_c1, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(real, "packed/test_C1.pp");
  EXPECT_EQ(ancient_reads(dir, real, text_c1), "same");
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"one byte", {0x41}},
      {"three equal", ByteVec(3, 0x55)},
      {"262 equal", ByteVec(262, 0x55)},
      {"zeros", ByteVec(65536, 0)},
      {"random", random_bytes(65536, 256, 11)},
      {"mutated copies", mutated_copies(40000)},
      {"corpus text", text_c1},
  };
  // The four tables PowerPacker writes, the only ones its depackers read.
  const PowerPackerTable tables[] = {{9, 10, 10, 10}, {9, 10, 11, 11}, {9, 10, 12, 12}, {9, 10, 12, 13}};
  for (const auto& in : inputs) {
    for (const auto& eff : tables) {
      const auto packed = pack_powerpacker(in.input, eff);
      ASSERT_TRUE(packed) << in.name;
      EXPECT_EQ(ancient_reads(dir, *packed, in.input), "same") << in.name << " " << int{eff[2]} << "," << int{eff[3]};
    }
    // The family's own default, through the registry.
    const auto packed = pack_with_format("powerpacker", in.input, PackSettings{});
    ASSERT_TRUE(packed) << in.name;
    EXPECT_EQ(ancient_reads(dir, *packed, in.input), "same") << in.name << " default table";
  }
}

// The program layout: footprint at 548, stream at 552, the data length the
// stream's; detect, identify and depack of what was built, on the programs
// of the emulator tests.
TEST(PowerPackerProgram, LayoutAndRoundTrips) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  VQ_LOAD_CORPUS(sleep, "hatari-tests/autostart/4s_sleep.prg");
  std::size_t tried = 0;
  for (const ByteVec* input : {&minimal, &gemdos, &sleep}) {
    ++tried;
    const PowerPackerTable eff = tried == 2 ? PowerPackerTable{1, 1, 1, 1} : kPpDefault;
    const auto built = build_powerpacker_prg(testing::loader_sized_block(kPowerPackerProgramStream), *input, eff);
    ASSERT_TRUE(built) << tried << ": " << pp_error(built);
    const auto stream = pack_powerpacker(*input, eff);
    ASSERT_TRUE(stream);
    const ByteSpan program(*built);
    EXPECT_EQ(testing::text(ByteVec(program.begin() + 552, program.end() - 4)), testing::text(*stream)) << tried;
    const auto footprint = prg_load_footprint(*input);
    ASSERT_TRUE(footprint);
    auto word = [&](std::size_t at) {
      return std::uint32_t{program[at]} << 24 | std::uint32_t{program[at + 1]} << 16 |
             std::uint32_t{program[at + 2]} << 8 | program[at + 3];
    };
    EXPECT_EQ(word(548), *footprint) << tried;
    EXPECT_EQ(word(2), 524u) << tried;
    EXPECT_EQ(word(6), stream->size()) << tried;
    EXPECT_EQ(program.size(), 552 + stream->size() + 4) << tried;
    EXPECT_EQ(hits_text(detect_powerpacker(program)), "powerpacker@2_0 552 0") << tried;
    EXPECT_EQ(meta_text(identify_powerpacker(program)),
              fmt::format("2_0 packed {} unpacked {} header 564 prg", stream->size() - 12, input->size()));
    for (const std::optional<std::string_view> format : {std::optional<std::string_view>("powerpacker"),
                                                         std::optional<std::string_view>()}) {
      auto out = unpack_with_format(program, format, UnpackSettings{});
      EXPECT_TRUE(out && *out == *input) << tried << ": " << pp_error(out);
    }
  }
}

// A packed program's data segment: too short for a stream, running past
// the file, a bad trailer; and the caller's limit on both forms.
TEST(PowerPackerProgram, RefusalsAndLimits) {
  const ByteVec input = minimal_prg(64);
  const auto built = build_powerpacker_prg(testing::loader_sized_block(kPowerPackerProgramStream), input, kPpDefault);
  ASSERT_TRUE(built);
  const std::uint64_t d = built->size() - 552 - 4;
  ByteVec past = *built;
  testing::put_be32(past, 6, static_cast<std::uint32_t>(d + 5));
  ByteVec tiny = *built;
  testing::put_be32(tiny, 6, 11);
  ByteVec shift = *built;
  shift[552 + d - 1] = 40;
  ByteVec huge = *built;
  huge[552 + d - 4] = 0xFF;
  huge[552 + d - 3] = 0xFF;
  huge[552 + d - 2] = 0xFF;
  const std::string past_error = PackError(HeaderTooShort{552 + d + 5, built->size()}).debug();
  const struct {
    std::string_view name;
    ByteVec program;
    std::string identify;
    std::string depack;
  } cases[] = {
      {"past the file", past, past_error, past_error},
      {"11-byte stream", tiny, PackError(HeaderTooShort{12, 11}).debug(), PackError(HeaderTooShort{12, 11}).debug()},
      {"m = 40", shift, PackError(CorruptInput{d - 1, "PowerPacker trailer shift_bits exceeds 31"}).debug(),
       PackError(CorruptInput{d - 1, "PowerPacker trailer shift_bits exceeds 31"}).debug()},
      {"16 MiB declared", huge, fmt::format("2_0 packed {} unpacked 16777215 header 564 prg", d - 12),
       PackError(OutputTooLarge{0xFFFFFF, 1000}).debug()},
  };
  const auto& version = *find_version(*find_packer_family("powerpacker"), "2_0");
  for (const auto& c : cases) {
    EXPECT_EQ(meta_text(identify_powerpacker(c.program)), c.identify) << c.name;
    EXPECT_EQ(pp_error(version.depack_limited(c.program, 1000)), c.depack) << c.name;
  }
  // The same limit on a bare stream, and the default one without a limit.
  const ByteVec stream(built->begin() + 552, built->end() - 4);
  EXPECT_EQ(pp_error(version.depack_limited(stream, input.size() - 1)),
            PackError(OutputTooLarge{input.size(), input.size() - 1}).debug());
  EXPECT_EQ(text(version.depack(stream)), text(input));
  EXPECT_EQ(text(version.depack(*built)), text(input));
  EXPECT_EQ(pp_error(unpack_with_format(*built, "powerpacker", UnpackSettings{input.size() - 1})),
            PackError(OutputTooLarge{input.size(), input.size() - 1}).debug());
  EXPECT_EQ(pp_error(depack_powerpacker_prg(stream)), PackError(UnknownFormat{}).debug());
}

// The version's pack: the family's options give the mode and the table,
// another family's the mode alone; optimal parsing is refused; the program
// form is the stored loader around the stream.
TEST(PowerPackerVersion, PackSettings) {
  const ByteVec data = bytes("abcabcabcabcabcabc");
  const ByteVec program = minimal_prg(100);
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const std::string packed_program = text(pack_powerpacker_prg(program, kPpDefault));
  ASSERT_EQ(packed_program.rfind("=601A", 0), 0u) << packed_program;
  const std::string default_table_program = text(pack_powerpacker_prg(program, {9, 10, 12, 13}));
  const std::string not_program =
      PackError(InvalidOptions{"powerpacker", "PRG pack requires a GEMDOS executable input"}).debug();
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      // The default table is one PowerPacker itself writes.
      {"defaults", data, {}, text(pack_powerpacker(data, {9, 10, 12, 13}))},
      {"own table", data, with(PowerPackerOptions{PackMode::data, {1, 2, 3, 4}}),
       text(pack_powerpacker(data, {1, 2, 3, 4}))},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"2_0", "optimal parsing is not supported for this codec / mode"}).debug()},
      {"own prg", program, with(PowerPackerOptions{PackMode::prg, kPpDefault}), packed_program},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), default_table_program},
      {"prg of no program", data, with(PowerPackerOptions{PackMode::prg, kPpDefault}), not_program},
      {"prg of 27 bytes", ByteVec{0x60, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0},
       with(PowerPackerOptions{PackMode::prg, kPpDefault}), not_program},
  };
  for (const auto& c : cases) {
    const auto r = pack_with_format("powerpacker", c.input, c.settings);
    EXPECT_EQ(r ? text(r) : r.error().debug(), c.result) << c.name;
  }
  EXPECT_EQ(pp_error(powerpacker_prg_stub()), "ok");
  // A budget below twice the input is refused before packing.
  EXPECT_EQ(pp_error(pack_with_format("powerpacker", data, PackSettings{99, PackOptions{}, false})),
            PackError(OutputTooLarge{100, 99}).debug());
}

}  // namespace
}  // namespace vq::pack
