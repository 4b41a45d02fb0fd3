// Crunch-Mania: the backward bit stream and its decoder's failures and
// bounds, the encoder and its parse against the plain search it shortcuts,
// both held against the Debian `ancient` decompressor, the options, and the
// packed program with its loader (its stored text is its source assembled;
// programs packed around it run under Hatari as their originals do).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "packers/crm/parse.hpp"
#include "vq/pack/packers/crm.hpp"
#include "vq/pack/prg.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::be32_at;
using testing::bytes;
using testing::from_hex;
using testing::put_be32;
using testing::text;

std::string same(const ByteVec& b) { return text(PackResult<ByteVec>(b)); }

// Token bits in the order the decoder reads them, each field least
// significant bit first, written from the format's code tables.
class CrmTokens {
 public:
  CrmTokens& bits(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) bits_.push_back(static_cast<std::uint8_t>(v >> i & 1));
    return *this;
  }
  CrmTokens& prefix(std::string_view ones_and_zeros) {
    for (char c : ones_and_zeros) bits_.push_back(c == '1' ? 1 : 0);
    return *this;
  }
  CrmTokens& literal(std::uint8_t b) { return prefix("1").bits(b, 8); }
  // A length value V (21 is the literal-run escape) in its class.
  CrmTokens& length_value(std::uint32_t v) {
    prefix("0");
    if (v < 2) return prefix("0").bits(v, 1);
    if (v < 6) return prefix("10").bits(v - 2, 2);
    if (v < 22) return prefix("110").bits(v - 6, 4);
    return prefix("111").bits(v - 22, 8);
  }
  CrmTokens& distance(std::uint32_t d) {
    if (d < 32) return prefix("10").bits(d, 5);
    if (d < 544) return prefix("0").bits(d - 32, 9);
    return prefix("11").bits(d - 544, 14);
  }
  CrmTokens& match(std::uint32_t length, std::uint32_t d) {
    return length_value(length <= 22 ? length - 2 : length - 1).distance(d);
  }
  // A literal run of 15 or more bytes, in the order they are read (from the
  // output's end); `wide` takes the 14-bit count.
  CrmTokens& run(const ByteVec& literals, bool wide) {
    length_value(21).prefix(wide ? "0" : "1").bits(static_cast<std::uint32_t>(literals.size() - 15), wide ? 14 : 5);
    for (std::uint8_t b : literals) bits(b, 8);
    return *this;
  }
  // count + 15 literals counting up from `first`.
  CrmTokens& run(std::uint32_t count, bool wide, std::uint8_t first) {
    ByteVec literals;
    for (std::uint32_t i = 0; i < count + 15; ++i) literals.push_back(static_cast<std::uint8_t>(first + i));
    return run(literals, wide);
  }
  const std::vector<std::uint8_t>& list() const { return bits_; }

 private:
  std::vector<std::uint8_t> bits_;
};

// A GEMDOS program of `text_len` TEXT bytes and no relocations.
ByteVec tiny_program(std::uint32_t text_len) {
  ByteVec p(28 + text_len + 4, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  put_be32(p, 2, text_len);
  for (std::uint32_t i = 0; i < text_len; ++i) p[28 + i] = static_cast<std::uint8_t>(i * 7 / 5);
  return p;
}

ByteVec crm_container(std::string_view magic, std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec c = bytes(magic);
  c.resize(14, 0);
  put_be32(c, 6, unpacked);
  put_be32(c, 10, static_cast<std::uint32_t>(stream.size()));
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

ByteVec crm_container(std::uint32_t unpacked, const CrmTokens& tokens) {
  return crm_container("CrM!", unpacked, pack_crm_stream(tokens.list()));
}

// The encoder's rule as written: from the input's end, every distance from
// 1 upwards, the first of the longest matches of two bytes or more.
std::vector<NearestMatch> plain_parse(ByteSpan d) {
  std::vector<NearestMatch> out;
  std::size_t r = d.size();
  while (r > 0) {
    const std::size_t e = d.size() - r;
    NearestMatch best;
    if (e > 0 && r > 1) {
      for (std::size_t i = 1; i <= std::min<std::size_t>(e, 16384); ++i) {
        std::size_t j = 0;
        while (j < std::min<std::size_t>(r, 256) && d[r - 1 - j] == d[r - 1 - j + i]) ++j;
        if (j >= 2 && j > best.length) {
          best = {static_cast<std::uint32_t>(j), static_cast<std::uint32_t>(i)};
          if (j == 256) break;
        }
      }
    }
    if (best.length < 2) best = {1, 0};
    out.push_back(best);
    r -= best.length;
  }
  return out;
}

// The Debian `ancient` decompressor's output for a file, or its failure.
std::string ancient_decompress(const ::vq::testing::ScratchFolder& dir, const ByteVec& packed) {
  const auto back = ::vq::testing::ancient_output(dir.path(), packed, "in.crm");
  return back ? same(*back) : back.error();
}

TEST(CrmDecode, Tokens) {
  CrmTokens classes;
  // Every length and distance class at both of its ends, written from the
  // input's end: lengths 2..3, 4..7, 8..22, 23..278; distances 1..31,
  // 32..543, 544..16927.
  classes.literal('a').literal('b').literal('c');
  std::string expected_rev = "abc";
  for (const auto& [length, d] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {2, 1}, {3, 2}, {4, 3}, {7, 5}, {8, 31}, {22, 32}, {23, 100}, {278, 543}, {30, 544}, {9, 700}}) {
    while (expected_rev.size() < d) {
      const auto b = static_cast<std::uint8_t>('d' + expected_rev.size() % 20);
      classes.literal(b);
      expected_rev += static_cast<char>(b);
    }
    classes.match(length, d);
    for (std::uint32_t i = 0; i < length; ++i) expected_rev += expected_rev[expected_rev.size() - d];
  }
  ByteVec far(16927 + 2, 0);
  CrmTokens farthest;
  far[1] = 'z';
  far.back() = 'z';
  farthest.literal('z');
  for (std::size_t i = 0; i < 16926; ++i) farthest.literal(0);
  farthest.match(2, 16927);
  const ByteVec expected(expected_rev.rbegin(), expected_rev.rend());
  ByteVec runs_rev;
  CrmTokens runs;
  runs.run(0, false, 'A').run(31, false, 0x80).run(300, true, 0x10).literal('!');
  for (std::uint32_t i = 0; i < 15; ++i) runs_rev.push_back(static_cast<std::uint8_t>('A' + i));
  for (std::uint32_t i = 0; i < 46; ++i) runs_rev.push_back(static_cast<std::uint8_t>(0x80 + i));
  for (std::uint32_t i = 0; i < 315; ++i) runs_rev.push_back(static_cast<std::uint8_t>(0x10 + i));
  runs_rev.push_back('!');
  const ByteVec runs_out(runs_rev.rbegin(), runs_rev.rend());
  ByteVec trailing = crm_container(1, CrmTokens().literal('q').literal('r'));

  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const Case cases[] = {
      // S = 0: W shifted right by 16 leaves 0x0083, the literal flag and 0x41.
      {"one literal, hand-written", from_hex("43724D21 0000 00000001 00000006 008300000000"), "=41"},
      {"the same as DCS!", from_hex("44435321 0000 00000001 00000006 008300000000"), "=41"},
      // 'A', then two bytes from one above: 19 bits, S = 3.
      {"a match, hand-written", from_hex("43724D21 0000 00000003 00000006 0A1060000003"), "=414141"},
      {"nothing declared", from_hex("43724D21 0000 00000000 00000006 000000000000"), "="},
      {"every length and distance class", crm_container(static_cast<std::uint32_t>(expected.size()), classes),
       same(expected)},
      {"the farthest distance", crm_container(static_cast<std::uint32_t>(far.size()), farthest), same(far)},
      {"literal runs of 15, 46 and 315", crm_container(static_cast<std::uint32_t>(runs_out.size()), runs),
       same(runs_out)},
      {"stream bytes past the output are ignored", trailing, "=71"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_crm(c.input, std::nullopt)), c.expected) << c.name;
    EXPECT_EQ(text(depack_crm_unlimited(c.input)), c.expected) << c.name;
    EXPECT_EQ(text(crm_version().depack(c.input)), c.expected) << c.name;
  }
}

// The tail's word W and shift count S start the reader with S + 16 bits;
// bytes below it follow, the nearest first, down to the header.
TEST(CrmDecode, BitReader) {
  const ByteVec c = from_hex("43724D21 0000 00000000 0000000A 1234 ABCD 00F0000F 0004");
  auto reader = crm_bit_reader(c, 10);
  ASSERT_TRUE(reader) << reader.error().debug();
  CrmBitReader& r = *reader;
  // 0x00F0000F >> 12 = 0x00F00, 20 bits.
  const struct {
    unsigned n;
    std::uint32_t value;
  } reads[] = {{8, 0x00}, {4, 0xF}, {8, 0x00}, {8, 0xCD}, {1, 1}, {7, 0x55}, {16, 0x1234}};
  for (const auto& read : reads) {
    const auto v = crm_read_bits(r, read.n);
    ASSERT_TRUE(v) << read.n;
    EXPECT_EQ(*v, read.value) << read.n;
  }
  EXPECT_EQ(crm_read_bits(r, 1).error(), PackError(CorruptInput{14, "Crunch-Mania bitstream underflow"}));
  // S = 16 keeps all 32 bits of W.
  const ByteVec wide = from_hex("43724D21 0000 00000000 00000006 89ABCDEF 0010");
  auto w = crm_bit_reader(wide, 6);
  ASSERT_TRUE(w) << w.error().debug();
  EXPECT_EQ(crm_read_bits(*w, 24).value_or(0), 0xABCDEFu);
  EXPECT_EQ(crm_read_bits(*w, 8).value_or(0), 0x89u);
  EXPECT_FALSE(crm_read_bits(*w, 1));
  // The reader checks the tail it starts from.
  EXPECT_EQ(crm_bit_reader(wide, 7).error(), PackError(CorruptInput{20, "Crunch-Mania payload truncated"}));
  EXPECT_EQ(crm_bit_reader(wide, 5).error(), PackError(CorruptInput{19, "Crunch-Mania invalid stream bounds"}));
  ByteVec shift17 = wide;
  shift17.back() = 17;
  EXPECT_EQ(crm_bit_reader(shift17, 6).error(), PackError(CorruptInput{14, "Crunch-Mania shift count exceeds 16"}));
}

TEST(CrmDecode, Failures) {
  const ByteVec ok = from_hex("43724D21 0000 00000001 00000006 008300000000");
  ByteVec shift17 = ok;
  shift17.back() = 17;
  ByteVec bounds5 = from_hex("43724D21 0000 00000000 00000005 0000000000");
  // A match of 3 where 2 bytes are left, and one reaching past the output.
  const ByteVec below = crm_container(3, CrmTokens().literal('x').match(3, 1));
  const ByteVec above = crm_container(3, CrmTokens().literal('x').match(2, 2));
  const ByteVec zero = crm_container(3, CrmTokens().literal('x').length_value(0).prefix("10").bits(0, 5));
  const ByteVec run_over = crm_container(10, CrmTokens().run(0, false, 'a'));
  const ByteVec short_stream = crm_container(3, CrmTokens().literal('x').literal('y'));
  CrmTokens four;
  for (int i = 0; i < 4; ++i) four.literal('s');
  // "AAA" coded with each field as the whole value and the distance one
  // more than its field: the format has no distance 0.
  const ByteVec field_plus_one = from_hex("43724D21 0000 00000003 00000006 021060000003");
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const auto lzh = [&ok](std::string_view magic) {
    ByteVec c = ok;
    std::copy(magic.begin(), magic.end(), c.begin());
    return c;
  };
  const Case cases[] = {
      {"13 bytes", ByteVec(ok.begin(), ok.begin() + 13), PackError(HeaderTooShort{14, 13}).debug()},
      {"no magic", from_hex("43724D22 0000 00000001 00000006 008300000000"), PackError(MagicMismatch{0}).debug()},
      {"stream cut", ByteVec(ok.begin(), ok.end() - 1),
       PackError(CorruptInput{19, "Crunch-Mania payload truncated"}).debug()},
      {"P = 5", bounds5, PackError(CorruptInput{19, "Crunch-Mania invalid stream bounds"}).debug()},
      {"S = 17", shift17, PackError(CorruptInput{14, "Crunch-Mania shift count exceeds 16"}).debug()},
      {"CrM2", lzh("CrM2"), PackError(CorruptInput{0, "Crunch-Mania LZH mode not supported yet"}).debug()},
      {"Crm2", lzh("Crm2"), PackError(CorruptInput{0, "Crunch-Mania LZH mode not supported yet"}).debug()},
      {"MSS!", lzh("MSS!"), PackError(CorruptInput{0, "Crunch-Mania LZH mode not supported yet"}).debug()},
      {"mss!", lzh("mss!"), PackError(CorruptInput{0, "Crunch-Mania LZH mode not supported yet"}).debug()},
      {"match below index 0", below, PackError(CorruptInput{0, "Crunch-Mania output overrun in match copy"}).debug()},
      {"match source past the output", above,
       PackError(CorruptInput{1, "Crunch-Mania lookahead out of bounds"}).debug()},
      {"distance 0", zero, PackError(CorruptInput{1, "Crunch-Mania match distance of zero"}).debug()},
      {"distance as field + 1", field_plus_one,
       PackError(CorruptInput{1, "Crunch-Mania match distance of zero"}).debug()},
      {"literal run past the output", run_over,
       PackError(CorruptInput{0, "Crunch-Mania output overrun in literal run"}).debug()},
      {"stream used up", short_stream, PackError(CorruptInput{14, "Crunch-Mania bitstream underflow"}).debug()},
      {"stream used up, bytes below the word", crm_container(5, four),
       PackError(CorruptInput{14, "Crunch-Mania bitstream underflow"}).debug()},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_crm(c.input, std::nullopt)), c.expected) << c.name;
}

// Damaged containers of a packed text: each byte of the stream changed in
// turn, and the stream cut at each length. Each one either fails or gives
// exactly the declared length; none reads or writes out of bounds.
TEST(CrmDecode, DamagedStreamsStayInBounds) {
  const ByteVec data = testing::mutated_copies(1500);
  const ByteVec c = *pack_crm(data);
  std::size_t failed = 0;
  for (std::size_t i = kCrmHeaderLen; i < c.size(); ++i) {
    ByteVec damaged = c;
    damaged[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
    const auto out = depack_crm(damaged, std::nullopt);
    if (out) {
      EXPECT_EQ(out->size(), data.size()) << i;
    } else {
      ++failed;
    }
  }
  EXPECT_GT(failed, 0u);
  for (std::size_t p = 0; p < c.size() - kCrmHeaderLen; p += 7) {
    ByteVec cut(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(kCrmHeaderLen + p));
    put_be32(cut, 10, static_cast<std::uint32_t>(p));
    EXPECT_FALSE(depack_crm(cut, std::nullopt)) << p;
  }
}

// A declared length above the limit in force is refused before anything is
// reserved: the default limit without one, the caller's with one, on bare
// containers and packed programs alike.
TEST(CrmDecode, Limits) {
  const ByteVec data = bytes("crunch crunch crunch mania");
  const ByteVec c = *pack_crm(data);
  ByteVec huge = c;
  put_be32(huge, 6, 0xFFFFFFFF);
  const ByteVec small = tiny_program(40);
  const auto packed_program = pack_crm_prg(small);
  ASSERT_TRUE(packed_program) << packed_program.error().debug();
  const ByteVec program = *packed_program;
  EXPECT_TRUE(is_crm_prg(program));
  ByteVec huge_program = program;
  put_be32(huge_program, 612, 0xFFFFFFFF);
  const PackerVersion& v = crm_version();
  for (const ByteVec* input : {&huge, &huge_program}) {
    EXPECT_EQ(text(v.depack(*input)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
    EXPECT_EQ(text(v.depack_limited(*input, 1000)), PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug());
  }
  EXPECT_EQ(text(depack_crm(huge, std::nullopt)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(text(depack_crm_unlimited(huge)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(text(depack_crm_prg(huge_program)), PackError(OutputTooLarge{0xFFFFFFFF, kDefaultDepackLimit}).debug());
  EXPECT_EQ(text(v.depack_limited(c, data.size())), same(data));
  EXPECT_EQ(text(v.depack_limited(c, data.size() - 1)),
            PackError(OutputTooLarge{data.size(), data.size() - 1}).debug());
  EXPECT_EQ(text(v.depack_limited(program, small.size())), same(small));
  EXPECT_EQ(text(v.depack_limited(program, small.size() - 1)),
            PackError(OutputTooLarge{small.size(), small.size() - 1}).debug());
}

TEST(CrmHeader, Fields) {
  const struct {
    std::string_view magic;
    bool delta;
    bool lzh;
  } cases[] = {{"CrM!", false, false}, {"Crm!", true, false}, {"DCS!", false, false}, {"CrM2", false, true},
               {"Crm2", true, true},   {"MSS!", false, true},  {"mss!", false, true}};
  for (const auto& c : cases) {
    ByteVec input = crm_container(c.magic, 0x01020304, from_hex("000000000000"));
    input[4] = 0xAB;
    input[5] = 0xCD;
    const auto h = parse_crm_header(input);
    ASSERT_TRUE(h) << c.magic;
    EXPECT_EQ(*h, (CrmHeader{0x01020304, 6, std::string(c.magic), 0xABCD, c.delta, c.lzh})) << c.magic;
    const auto m = identify_crm(input);
    ASSERT_TRUE(m) << c.magic;
    EXPECT_EQ(m->packer_metadata,
              PackerMetadata(CrmMetadata{c.lzh ? "Crunch-Mania LZH" : "Crunch-Mania Standard", c.lzh, c.delta}));
  }
  EXPECT_EQ(parse_crm_header(from_hex("43724D21 0000 00000001 000000")).error(), PackError(HeaderTooShort{14, 13}));
  EXPECT_EQ(parse_crm_header(bytes("not crunched at all")).error(), PackError(MagicMismatch{0}));
  EXPECT_EQ(parse_crm_header(from_hex("43724D21 0000 00000001 00000007 008300000000")).error(),
            PackError(CorruptInput{20, "Crunch-Mania payload truncated"}));
}

// "Crm!" keeps its data as differences of successive bytes; one byte has
// nothing to add to.
TEST(CrmDecode, DeltaPass) {
  const ByteVec diffs = from_hex("05 01 01 FE 00");
  ByteVec crm = *pack_crm(diffs);
  crm[2] = 'm';
  EXPECT_EQ(text(depack_crm(crm, std::nullopt)), "=0506070505");
  ByteVec one = *pack_crm(from_hex("05"));
  one[2] = 'm';
  EXPECT_EQ(text(depack_crm(one, std::nullopt)), "=05");
}

TEST(CrmEncode, Containers) {
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;
  } cases[] = {
      {"empty", {}, "=43724D2100000000000000000006000000000000"},
      {"one byte", bytes("A"), "=43724D2100000000000100000006008300000000"},
      {"a literal and a match", bytes("AAA"), "=43724D2100000000000300000006" "0A1060000003"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(pack_crm(c.input)), c.expected) << c.name;
  EXPECT_EQ(pack_crm({})->size(), 20u);
}

TEST(CrmEncode, StreamLayout) {
  const auto ones = [](std::size_t n) { return std::vector<std::uint8_t>(n, 1); };
  const struct {
    std::string_view name;
    std::vector<std::uint8_t> bits;
    std::string expected;
  } cases[] = {
      {"no bits", {}, "=000000000000"},
      {"15 bits in W", ones(15), "=7FFF00000000"},
      {"16 bits in W, S = 0", ones(16), "=FFFF00000000"},
      {"17 bits in W, S = 1", ones(17), "=FFFF80000001"},
      // 16 + 7 in W, one byte and its pad below.
      {"31 bits", ones(31), "=00FF" "FFFFFE000007"},
      // 16 in W, three bytes and their pad below.
      {"40 bits", ones(40), "=00FFFFFF" "FFFF00000000"},
      {"bit order", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1},
       "=0081" "00008000" "0001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same(pack_crm_stream(c.bits)), c.expected) << c.name;
    // Whatever the count, W and S close a stream of an even length.
    EXPECT_EQ(pack_crm_stream(c.bits).size() % 2, 0u) << c.name;
  }
}

TEST(CrmEncode, ParseTokens) {
  const auto tokens = [](const ByteVec& input) {
    std::string out;
    for (const NearestMatch& t : crm_parse(input)) {
      out += t.distance == 0 ? std::string("lit ") : fmt::format("{}@{} ", t.length, t.distance);
    }
    return out;
  };
  ByteVec ramp;
  for (int i = 0; i < 23; ++i) ramp.push_back(static_cast<std::uint8_t>(i));
  ByteVec twice23 = ramp;
  twice23.insert(twice23.end(), ramp.begin(), ramp.end());
  ByteVec twice22(ramp.begin() + 1, ramp.end());
  twice22.insert(twice22.end(), ramp.begin() + 1, ramp.end());
  EXPECT_EQ(tokens(ByteVec(300, 7)), "lit 256@1 43@1 ");
  std::string literals;
  for (int i = 0; i < 22; ++i) literals += "lit ";
  EXPECT_EQ(tokens(twice22), literals + "22@22 ");
  EXPECT_EQ(tokens(twice23), literals + "lit 23@23 ");
  // The length values of 22 and 23 bytes: 20 in the 4-bit class, 22 in the
  // 8-bit class.
  for (const ByteVec* input : {&twice22, &twice23}) {
    const auto n = static_cast<std::uint32_t>(input->size() / 2);
    CrmTokens t;
    for (std::uint32_t i = 0; i < n; ++i) t.literal((*input)[input->size() - 1 - i]);
    t.match(n, n);
    EXPECT_EQ(text(pack_crm(*input)), same(crm_container(2 * n, t))) << n;
  }

  // The hash-chain parse keeps the matches the plain search keeps.
  const std::vector<ByteVec> inputs = {
      testing::random_bytes(3000, 2, 1), testing::random_bytes(5000, 4, 2), testing::random_bytes(2000, 256, 3),
      testing::mutated_copies(6000),     ByteVec(1000, 0),                  bytes("ab"),
      bytes("abababababababababab"),     twice22,                           twice23,
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(crm_parse(inputs[i]), plain_parse(inputs[i])) << i;
}

TEST(CrmEncode, RoundTrips) {
  std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"empty", {}},
      {"one byte", bytes("x")},
      {"zeros", ByteVec(100000, 0)},
      {"random", testing::random_bytes(70000, 256, 5)},
      {"two values", testing::random_bytes(70000, 2, 6)},
      {"mutated copies", testing::mutated_copies(40000)},
  };
  std::size_t texts = 0;
  for (std::string_view name : {"test_C1.raw", "test_neo.raw", "test_neo2.raw"}) {
    auto t = ::vq::testing::read_file(::vq::testing::corpus_dir() / "packed" / name);
    if (!t) continue;
    ++texts;
    inputs.emplace_back(name, std::move(*t));
  }
  if (::vq::testing::in_ci()) {
    EXPECT_EQ(texts, 3u);
  }
  for (const auto& [name, input] : inputs) {
    const auto packed = crm_version().pack(input, PackSettings{});
    ASSERT_TRUE(packed) << name;
    EXPECT_EQ(packed->size(), 14 + be32_at(*packed, 10)) << name;
    const auto back = crm_version().depack(*packed);
    ASSERT_TRUE(back) << name << ": " << back.error().debug();
    EXPECT_TRUE(*back == input) << name;
    if (input.size() > 10000 && name != "random") {
      EXPECT_LT(packed->size(), input.size() * 3 / 4) << name;
    }
  }
}

// The input length goes into a 32-bit field: one byte more is refused
// before anything is read.
TEST(CrmEncode, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_crm(huge)), PackError(PackFailed{"Crunch-Mania input exceeds its 32-bit length field"}).debug());
  ::munmap(region, len);
}

// The real decompressor reads what this encoder writes, "Crm!" containers of
// byte differences, and the literal runs the encoder never writes; it turns
// down a stream whose fields are whole values and whose distance is one
// more than its field.
TEST(CrmOracle, AncientReadsTheStreams) {
  VQ_REQUIRE_TOOL("ancient");
  ::vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"one byte", bytes("A")},
      {"zeros", ByteVec(50000, 0)},
      {"random", testing::random_bytes(20000, 256, 7)},
      {"two values", testing::random_bytes(30000, 2, 8)},
      {"mutated copies", testing::mutated_copies(60000)},
  };
  VQ_LOAD_CORPUS(text_c1, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  inputs.emplace_back("test_C1.raw", text_c1);
  inputs.emplace_back("test_neo.raw", neo);
  for (const auto& [name, input] : inputs) {
    const auto packed = pack_crm(input);
    ASSERT_TRUE(packed) << name;
    EXPECT_EQ(ancient_decompress(dir, *packed), same(input)) << name;
    // The same data kept as differences, under "Crm!".
    ByteVec diffs = input;
    for (std::size_t i = diffs.size(); i-- > 1;) diffs[i] = static_cast<std::uint8_t>(diffs[i] - diffs[i - 1]);
    ByteVec delta = *pack_crm(diffs);
    delta[2] = 'm';
    EXPECT_EQ(ancient_decompress(dir, delta), same(input)) << name << " as differences";
    EXPECT_EQ(text(depack_crm(delta, std::nullopt)), same(input)) << name << " as differences";
  }
  CrmTokens runs;
  runs.run(3, false, 'A').literal('-').run(200, true, 0x20).literal('x').match(30, 1).match(5, 200);
  const ByteVec with_runs = crm_container(15 + 3 + 1 + 215 + 1 + 30 + 5, runs);
  const auto ours = depack_crm(with_runs, std::nullopt);
  ASSERT_TRUE(ours) << ours.error().debug();
  EXPECT_EQ(ancient_decompress(dir, with_runs), same(*ours));
  EXPECT_NE(ancient_decompress(dir, from_hex("43724D21 0000 00000003 00000006 021060000003")), "=414141");
}

TEST(CrmOptions, Parse) {
  using Entries = std::vector<OptionEntry>;
  const std::string bad_x = PackError(InvalidOptions{"crm", "expected mode 'data' or 'prg', got 'x'"}).debug();
  const struct {
    std::string_view name;
    Entries entries;
    std::string expected;
  } cases[] = {
      {"none", {}, "data"},
      {"data", {{"mode", "data"}}, "data"},
      {"prg", {{"mode", "prg"}}, "prg"},
      {"exe", {{"mode", "exe"}}, "prg"},
      {"prg then data", {{"mode", "prg"}, {"mode", "data"}}, "data"},
      {"x", {{"mode", "x"}}, bad_x},
      {"the first bad pair", {{"mode", "x"}, {"mode", "data"}}, bad_x},
      {"another key", {{"level", "9"}}, PackError(InvalidOptions{"crm", "unknown option key 'level'"}).debug()},
  };
  for (const auto& c : cases) {
    const auto r = parse_crm_options(c.entries);
    const std::string got = r ? (r->mode == PackMode::prg ? "prg" : "data") : r.error().debug();
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The version unit packs a program when its own options or another
// family's ask for one.
TEST(CrmVersion, PackSettings) {
  const ByteVec data = testing::mutated_copies(3000);
  const ByteVec program = tiny_program(300);
  const auto with = [](PackOptions o) { return PackSettings{std::nullopt, o, false}; };
  const std::string as_data = text(pack_crm(program));
  const std::string as_prg = text(pack_crm_prg(program));
  ASSERT_NE(as_data, as_prg);
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", program, {}, as_data},
      {"own data", program, with(CrmOptions{PackMode::data}), as_data},
      {"own prg", program, with(CrmOptions{PackMode::prg}), as_prg},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), as_prg},
      {"prg of no program", data, with(CrmOptions{PackMode::prg}),
       PackError(InvalidOptions{"crm", "PRG pack requires a GEMDOS executable input"}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(text(crm_version().pack(c.input, c.settings)), c.result) << c.name;
}

TEST(CrmProgram, PackRecogniseAndUnpack) {
  std::vector<testing::CorpusProgram> programs = testing::hatari_test_programs();
  if (::vq::testing::in_ci()) {
    EXPECT_GE(programs.size(), 2u);
  }
  programs.push_back({"606 bytes of TEXT", tiny_program(606)});
  programs.push_back({"odd TEXT", tiny_program(333)});
  const auto loader = crm_prg_loader();
  ASSERT_TRUE(loader) << loader.error().debug();
  for (const auto& [name, program] : programs) {
    const auto packed = pack_crm_prg(program);
    ASSERT_TRUE(packed) << name << ": " << packed.error().debug();
    const ByteVec c = *pack_crm(program);
    const std::size_t pad = c.size() % 2;
    ASSERT_EQ(packed->size(), 606 + c.size() + pad + 4) << name;
    const ByteSpan p = *packed;
    EXPECT_EQ(be32_at(p, 2), 578u) << name;
    EXPECT_EQ(be32_at(p, 6), c.size() + pad) << name;
    EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0)) << name;
    EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 602), ByteVec(loader->begin() + 28, loader->begin() + 602)) << name;
    EXPECT_EQ(be32_at(p, 602), program.size()) << name;
    EXPECT_EQ(ByteVec(p.begin() + 606, p.begin() + 606 + static_cast<std::ptrdiff_t>(c.size())), c) << name;
    EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0)) << name;
    EXPECT_TRUE(is_crm_prg(*packed)) << name;
    EXPECT_EQ(text(depack_crm_prg(*packed)), same(program)) << name;
    EXPECT_EQ(text(crm_version().depack(*packed)), same(program)) << name;
    EXPECT_EQ(testing::meta_text(crm_version().identify(*packed)),
              fmt::format("1_0 packed {} unpacked {} header 620 prg", c.size() + pad - 14, program.size()))
        << name;
  }

  ByteVec packed = *pack_crm_prg(tiny_program(606));
  ByteVec lzh = packed;
  lzh[608] = 'm';
  lzh[609] = '2';
  ByteVec cut = packed;
  put_be32(cut, 616, be32_at(cut, 616) + 100);
  const ByteVec short_prg(packed.begin(), packed.begin() + 619);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string prg;
    std::string version;
  } cases[] = {
      {"Crm2 in a program", lzh, PackError(CorruptInput{0, "Crunch-Mania LZH mode not supported yet"}).debug(),
       PackError(CorruptInput{0, "Crunch-Mania LZH mode not supported yet"}).debug()},
      {"container cut", cut,
       PackError(CorruptInput{packed.size() - 606, "Crunch-Mania payload truncated"}).debug(),
       PackError(CorruptInput{packed.size() - 606, "Crunch-Mania payload truncated"}).debug()},
      // 619 bytes never pass the program test: read as a container.
      {"619 bytes", short_prg, PackError(UnknownFormat{}).debug(), PackError(MagicMismatch{0}).debug()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(depack_crm_prg(c.input)), c.prg) << c.name;
    EXPECT_EQ(text(crm_version().depack(c.input)), c.version) << c.name;
  }

  // A relocation stream that never ends: the loader would walk past it.
  ByteVec unended = tiny_program(32);
  put_be32(unended, 60, 4);
  const auto relocations = check_prg_relocations(unended);
  ASSERT_FALSE(relocations);
  EXPECT_EQ(text(pack_crm_prg(unended)), relocations.error().debug());
  const std::string refused = PackError(InvalidOptions{"crm", "PRG pack requires a GEMDOS executable input"}).debug();
  EXPECT_EQ(text(pack_crm_prg(bytes("not a program at all, just text"))), refused);
  EXPECT_EQ(text(pack_crm_prg(ByteVec(packed.begin(), packed.begin() + 27))), refused);
}

TEST(CrmLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/crm/loaders";
  const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / "crm.s");
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 606u);
  const auto loader = crm_prg_loader();
  ASSERT_TRUE(loader) << loader.error().debug();
  EXPECT_EQ(same(*assembled), same(*loader)) << "run scripts/build-loaders after changing the source";
  EXPECT_EQ(be32_at(*loader, 2), 578u);
  EXPECT_EQ(be32_at(*loader, 602), 0u);
}

// A packed program whose DATA is `c` in place of its own container.
ByteVec with_container(const ByteVec& packed, const ByteVec& c) {
  ByteVec p(packed.begin(), packed.begin() + 606);
  p.insert(p.end(), c.begin(), c.end());
  if (c.size() % 2 == 1) p.push_back(0);
  put_be32(p, 6, static_cast<std::uint32_t>(p.size() - 606));
  p.insert(p.end(), 4, 0);
  return p;
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved; a "Crm!" container of the program's byte differences, and
// one of literal runs, run the same. A length slot that disagrees with the container, a stream
// declared past the data, a first token that copies from nothing, a 13-byte
// DATA segment and an LZH magic must not run the program.
TEST(CrmLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG", pack_crm_prg(minimal));
  add("GEMDOS.PRG", pack_crm_prg(gemdos));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_crm_prg(hatari_testing::hatari_check_program(scratch, false)));
  add("check with an odd relocation stream", pack_crm_prg(hatari_testing::hatari_check_program(scratch, true)));
  const ByteVec packed = *pack_crm_prg(minimal);
  ByteVec diffs = minimal;
  for (std::size_t i = diffs.size(); i-- > 1;) diffs[i] = static_cast<std::uint8_t>(diffs[i] - diffs[i - 1]);
  ByteVec delta = *pack_crm(diffs);
  delta[2] = 'm';
  add("MINIMAL.PRG as byte differences", with_container(packed, delta));
  // The whole file as one wide literal run, behind a narrow run of 23 bytes
  // and a 23-byte match that repeats it: paths the encoder takes seldom or
  // never.
  ByteVec tail;
  for (std::uint8_t i = 0; i < 23; ++i) tail.push_back(static_cast<std::uint8_t>(i * 11 + 3));
  ByteVec with_tail = minimal;
  with_tail.insert(with_tail.end(), tail.begin(), tail.end());
  with_tail.insert(with_tail.end(), tail.begin(), tail.end());
  CrmTokens handmade;
  handmade.run(ByteVec(tail.rbegin(), tail.rend()), false)
      .match(23, 23)
      .run(ByteVec(minimal.rbegin(), minimal.rend()), true);
  ByteVec literal_runs =
      with_container(packed, crm_container(static_cast<std::uint32_t>(with_tail.size()), handmade));
  put_be32(literal_runs, 602, static_cast<std::uint32_t>(with_tail.size()));
  ASSERT_EQ(text(depack_crm_prg(literal_runs)), same(with_tail));
  add("MINIMAL.PRG as literal runs and a 23-byte match", literal_runs);
  ByteVec slot = packed;
  put_be32(slot, 602, be32_at(slot, 602) + 2);
  add("length slot differs", slot);
  ByteVec longer = packed;
  put_be32(longer, 616, be32_at(longer, 6) - 14 + 2);
  add("stream past the data", longer);
  add("a first match with nothing written",
      with_container(packed, crm_container(static_cast<std::uint32_t>(minimal.size()), CrmTokens().match(2, 1))));
  ByteVec thirteen = packed;
  put_be32(thirteen, 6, 13);
  add("a 13-byte DATA segment", thirteen);
  ByteVec lzh = packed;
  lzh[609] = '2';
  add("an LZH magic", lzh);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
