// DC-Squish: the trailer container's bit stream and token code, where the
// decoder stops and how the declared length meets the limit; the three
// payload codings of the packed programs and their checks; the greedy
// encoder's tokens and word layout, against a plain search that tries every
// distance, and round trips through the registry.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/dcsquish.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using testing::be32_at;
using testing::from_hex;
using testing::text;

// Bits written as '0' and '1' (spaces skipped) into a word from bit 0 up.
std::uint32_t bits_word(std::string_view bits, bool marker) {
  std::uint32_t w = 0;
  unsigned n = 0;
  for (char ch : bits) {
    if (ch == ' ') continue;
    if (ch == '1') w |= 1u << n;
    ++n;
  }
  return marker ? w | (1u << n) : w;
}

// A container whose first bit word holds `first` under its marker and whose
// stream words, read one after the other, hold `words`; the check word is
// left 0, which the decoder never verifies.
ByteVec dcsq(std::uint32_t unpacked, std::string_view first, std::vector<std::string_view> words = {}) {
  ByteVec out;
  for (std::size_t i = words.size(); i-- > 0;) {
    out.resize(out.size() + 4);
    testing::put_be32(out, out.size() - 4, bits_word(words[i], false));
  }
  out.resize(out.size() + 16);
  testing::put_be32(out, out.size() - 16, bits_word(first, true));
  testing::put_be32(out, out.size() - 8, unpacked);
  std::copy_n("DCSQ", 4, out.end() - 4);
  return out;
}

TEST(DcsquishDecode, Tokens) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expected;
  };
  const Case cases[] = {
      {"unpacked length 0", from_hex("00000000 00000000 00000000 44435351"), std::nullopt, "="},
      {"one literal in the first bit word", from_hex("00003040 00003040 00000001 44435351"), std::nullopt, "=41"},
      {"first bit word 1 takes a word at once", from_hex("00001040 00000001 00000000 00000001 44435351"),
       std::nullopt, "=41"},
      {"a wrong check word is no error", from_hex("00003040 DEADBEEF 00000001 44435351"), std::nullopt, "=41"},
      {"words before the stream are ignored", from_hex("FFFFFFFF 00001040 00000001 00000000 00000001 44435351"),
       std::nullopt, "=41"},
      // The output is produced from its end: the first literal is the last
      // byte. Fields are written as read, most significant bit first.
      {"short match offset 0 leaves zeros", dcsq(3, "00 000 01000001 01 00000000"), std::nullopt, "=000041"},
      {"short match offset 1 repeats", dcsq(3, "00 000 01000001 01 00000001"), std::nullopt, "=414141"},
      {"literal run of 8", dcsq(8, "00 111 00000001 00000010 00000011", {"00000100 00000101 00000110 00000111",
                                                                           "00001000"}),
       std::nullopt, "=0807060504030201"},
      {"fixed match of 3 at offset 1", dcsq(4, "00 000 01000001 100 000000001"), std::nullopt, "=41414141"},
      {"fixed match of 4 at offset 2", dcsq(6, "00 001 01000001 01000010", {"101 0000000010"}), std::nullopt,
       "=424142414241"},
      {"arbitrary match of 5 at offset 1", dcsq(6, "00 000 01000001 110 00000100", {"000000000001"}),
       std::nullopt, "=414141414141"},
      {"long literal run of 9", dcsq(9, "111 00000000 00000001 00000010", {"00000011 00000100 00000101 00000110",
                                                                            "00000111 00001000 00001001"}),
       std::nullopt, "=090807060504030201"},
      // The output is full halfway through a token: the rest is never read,
      // and the stream has no word left that a further read could take.
      {"complete inside a literal run", dcsq(2, "00 111 01000001 01000010"), std::nullopt, "=4241"},
      {"complete inside a match", dcsq(3, "00 000 01000001 101 0000000001"), std::nullopt, "=414141"},
      {"early end", dcsq(5, "00 000 01000001"), std::nullopt,
       "CorruptInput { offset: 0, detail: \"unexpected end of bitstream in refill\" }"},
      {"early end after a word", from_hex("00001040 00000001 00000000 00000003 44435351"), std::nullopt,
       "CorruptInput { offset: 0, detail: \"unexpected end of bitstream in refill\" }"},
      {"short match past the output", dcsq(3, "00 000 01000001 01 00000010"), std::nullopt,
       "CorruptInput { offset: 0, detail: \"short match offset out of bounds\" }"},
      {"fixed match past the output", dcsq(4, "00 000 01000001 100 000000011"), std::nullopt,
       "CorruptInput { offset: 0, detail: \"fixed match offset out of bounds\" }"},
      {"arbitrary match past the output", dcsq(4, "00 000 01000001 110 00000001", {"000000000100"}), std::nullopt,
       "CorruptInput { offset: 0, detail: \"arbitrary match offset out of bounds\" }"},
      {"15 bytes", from_hex("00003040 00003040 00000001 444353"), std::nullopt, "HeaderTooShort { need: 16, got: 15 }"},
      {"no DCSQ", from_hex("00003040 00003040 00000001 44435352"), std::nullopt, "MagicMismatch { offset: 12 }"},
      {"limit equal to the length", from_hex("00003040 00003040 00000001 44435351"), 1, "=41"},
      // A limit below the declared length would keep the data's tail only:
      // it is refused before anything is decoded.
      {"limit below the length", dcsq(3, "00 000 01000001 01 00000001"), 2, "OutputTooLarge { unpacked: 3, limit: 2 }"},
      {"declared 0xFFFFFFFF", from_hex("00003040 00003040 FFFFFFFF 44435351"), std::nullopt,
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_dcsquish(c.input, c.limit)), c.expected) << c.name;
  EXPECT_EQ(text(depack_dcsquish_unlimited(from_hex("00003040 00003040 FFFFFFFF 44435351"))),
            "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
}

// The reader takes its words from the stream's top down and marks each new
// word at bit 31, so a word gives 32 bits before the next one is needed.
TEST(DcsquishDecode, ReadBit) {
  const ByteVec in = from_hex("80000001 00000003");
  DcsquishBitReader r{in, 8, 0x5};  // the bits 1, 0 under the marker
  std::string got;
  for (int i = 0; i < 67; ++i) {
    auto b = dcsquish_read_bit(r);
    got += b ? static_cast<char>('0' + *b) : '!';
  }
  EXPECT_EQ(got, "10" "11" + std::string(30, '0') + "1" + std::string(30, '0') + "1" "!");
  EXPECT_EQ(r.pos, 0u);
}

// The version's depacks and the named format reach the decoder with their
// limits; without a caller's limit the default one refuses a 4 GiB header.
TEST(DcsquishDecode, ThroughTheVersion) {
  const ByteVec in = dcsq(3, "00 000 01000001 01 00000001");
  const ByteVec huge = from_hex("00003040 00003040 FFFFFFFF 44435351");
  const PackerVersion* v = lookup_packer_version("dcsquish")->version;
  EXPECT_EQ(text(v->depack(in)), "=414141");
  EXPECT_EQ(text(v->depack_limited(in, 2)), "OutputTooLarge { unpacked: 3, limit: 2 }");
  EXPECT_EQ(text(v->depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v->depack_limited(huge, 100)), "OutputTooLarge { unpacked: 4294967295, limit: 100 }");
  EXPECT_EQ(text(unpack_with_format(in, "dcsquish", UnpackSettings{})), "=414141");
  EXPECT_EQ(text(unpack_with_format(huge, "dcsquish", UnpackSettings{})),
            "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(unpack_with_format(in, std::nullopt, UnpackSettings{})), "=414141");
}

// A packed program of a release: its loader text (`text` bytes, the length
// word at 30, "DCSquish", the digits, k at 452 for "1_4") and the payload.
ByteVec dcsquish_prg(std::uint32_t text, std::string_view digits, std::uint32_t unpacked, const ByteVec& payload,
                     std::uint16_t k = 0) {
  ByteVec p(28 + text, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, text);
  testing::put_be32(p, 6, static_cast<std::uint32_t>(payload.size()));
  testing::put_be32(p, 30, unpacked);
  std::copy_n("DCSquish", 8, p.begin() + 38);
  std::copy(digits.begin(), digits.end(), p.begin() + 58);
  if (text > 453) {
    p[452] = static_cast<std::uint8_t>(k >> 8);
    p[453] = static_cast<std::uint8_t>(k);
  }
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// A literal run of `n` bytes counting up from `first`, with its token byte.
ByteVec run(std::uint8_t n, std::uint8_t first = 0x10) {
  ByteVec out{n};
  for (std::uint8_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(first + i));
  return out;
}

// The hexadecimal text of 28 bytes counting up from 0x10, then `tail`.
std::string head28(std::string_view tail) {
  std::string s = "=";
  for (int i = 0; i < 28; ++i) s += fmt::format("{:02X}", 0x10 + i);
  return s + std::string(tail);
}

constexpr std::uint32_t k10 = 724;
constexpr std::uint32_t k11 = 798;
constexpr std::uint32_t k14 = 872;

TEST(DcsquishProgram, Payloads) {
  // 512 bytes in four runs, then ten more from 0x30: the same source byte
  // addresses the first block before and the second after the 512th byte.
  const ByteVec block = cat({run(127), run(127), run(127), run(127), run(4)});
  ByteVec block_bytes;
  for (int i = 0; i < 4; ++i) {
    for (int b = 0; b < 127; ++b) block_bytes.push_back(static_cast<std::uint8_t>(0x10 + b));
  }
  block_bytes.insert(block_bytes.end(), {0x10, 0x11, 0x12, 0x13});
  const ByteVec ten = run(10, 0x30);
  // 300 bytes, then a match with source bit 8 set inside the first block.
  const ByteVec three_hundred = cat({run(127), run(127), run(46)});
  ByteVec three_hundred_bytes(three_hundred.begin() + 1, three_hundred.begin() + 128);
  three_hundred_bytes.insert(three_hundred_bytes.end(), three_hundred.begin() + 129, three_hundred.begin() + 256);
  three_hundred_bytes.insert(three_hundred_bytes.end(), three_hundred.begin() + 257, three_hundred.end());
  auto hex = [](const ByteVec& b, std::string_view tail) { return text(PackResult<ByteVec>(b)) + std::string(tail); };
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expected;
  };
  const Case cases[] = {
      {"1_0 literals and a block match", dcsquish_prg(k10, "10", 31, cat({run(28), from_hex("00 86 02")})),
       std::nullopt, head28("121314")},
      {"1_0 source bit 8", dcsquish_prg(k10, "10", 301, cat({three_hundred, from_hex("83 05")})), std::nullopt,
       hex(three_hundred_bytes, "17")},
      {"1_0 first block before 512 bytes", dcsquish_prg(k10, "10", 511,
                                                          cat({run(127), run(127), run(127), run(127), run(2),
                                                               from_hex("82 05")})),
       std::nullopt, hex(ByteVec(block_bytes.begin(), block_bytes.begin() + 510), "15")},
      {"1_0 block base moves once 512 bytes are out", dcsquish_prg(k10, "10", 513, cat({block, from_hex("82 05")})),
       std::nullopt, "CorruptInput { offset: 1269, detail: \"match references unwritten block bytes\" }"},
      {"1_0 second block after 512 bytes", dcsquish_prg(k10, "10", 523, cat({block, ten, from_hex("82 05")})),
       std::nullopt, hex(block_bytes, "3031323334353637383935")},
      {"1_0 match into the unwritten block", dcsquish_prg(k10, "10", 29, cat({run(28), from_hex("82 1C")})),
       std::nullopt, "CorruptInput { offset: 781, detail: \"match references unwritten block bytes\" }"},
      {"1_0 match offset missing", dcsquish_prg(k10, "10", 29, cat({run(28), from_hex("82")})), std::nullopt,
       "CorruptInput { offset: 782, detail: \"missing match offset\" }"},
      {"1_0 literal run cut", dcsquish_prg(k10, "10", 29, cat({run(28), from_hex("02 41")})), std::nullopt,
       "CorruptInput { offset: 782, detail: \"truncated literal run\" }"},
      {"1_1 nibble length and distance", dcsquish_prg(k11, "11", 31, cat({run(28), from_hex("83 02")})),
       std::nullopt, head28("2A2B2A")},
      {"1_1 nibble 0 takes the next byte", dcsquish_prg(k11, "11", 32, cat({run(28), from_hex("80 04 01")})),
       std::nullopt, head28("2B2B2B2B")},
      {"1_1 length byte 0 copies nothing", dcsquish_prg(k11, "11", 29, cat({run(28), from_hex("80 00 01 01 41")})),
       std::nullopt, head28("41")},
      {"1_1 high distance bits", dcsquish_prg(k11, "11", 29, cat({run(28), from_hex("91 00")})), std::nullopt,
       "CorruptInput { offset: 856, detail: \"match references unwritten window bytes\" }"},
      {"1_1 distance 0", dcsquish_prg(k11, "11", 29, cat({run(28), from_hex("81 00")})), std::nullopt,
       "CorruptInput { offset: 856, detail: \"match references unwritten window bytes\" }"},
      {"1_1 length byte missing", dcsquish_prg(k11, "11", 29, cat({run(28), from_hex("80")})), std::nullopt,
       "CorruptInput { offset: 856, detail: \"missing extended match length\" }"},
      {"1_1 distance missing", dcsquish_prg(k11, "11", 29, cat({run(28), from_hex("80 01")})), std::nullopt,
       "CorruptInput { offset: 857, detail: \"missing match distance\" }"},
      {"1_4 k 0", dcsquish_prg(k14, "14", 28, cat({run(28), from_hex("00")})), std::nullopt, head28("")},
      {"1_4 k 1 copies 4 bytes", dcsquish_prg(k14, "14", 32, cat({from_hex("01020304"), run(28), from_hex("00")}), 1),
       std::nullopt, "=01020304" + head28("").substr(1)},
      {"1_4 short-class match", dcsquish_prg(k14, "14", 31, cat({run(28), from_hex("40 02 00")})), std::nullopt,
       head28("2A2B2A")},
      {"1_4 long-class match with a length byte", dcsquish_prg(k14, "14", 39, cat({run(28), from_hex("80 01 01 00")})),
       std::nullopt, head28("2B2B2B2B2B2B2B2B2B2B2B")},
      {"1_4 long-class nibble length", dcsquish_prg(k14, "14", 31, cat({run(28), from_hex("81 01 00")})),
       std::nullopt, head28("2B2B2B")},
      {"1_4 no end token", dcsquish_prg(k14, "14", 28, run(28)), std::nullopt,
       "CorruptInput { offset: 929, detail: \"missing emitted-14 end token\" }"},
      {"1_4 initial words cut", dcsquish_prg(k14, "14", 28, from_hex("0102"), 1), std::nullopt,
       "CorruptInput { offset: 900, detail: \"truncated initial literal words\" }"},
      {"1_4 literals cut", dcsquish_prg(k14, "14", 28, from_hex("05 01"), 0), std::nullopt,
       "CorruptInput { offset: 901, detail: \"truncated emitted-14 literals\" }"},
      {"1_4 length byte missing", dcsquish_prg(k14, "14", 28, cat({run(28), from_hex("80")})), std::nullopt,
       "CorruptInput { offset: 930, detail: \"missing emitted-14 match length\" }"},
      {"1_4 distance missing", dcsquish_prg(k14, "14", 28, cat({run(28), from_hex("41")})), std::nullopt,
       "CorruptInput { offset: 930, detail: \"missing emitted-14 match distance\" }"},
      {"1_4 distance past the output", dcsquish_prg(k14, "14", 31, cat({run(28), from_hex("40 1D 00")})),
       std::nullopt, "CorruptInput { offset: 930, detail: \"match references unwritten window bytes\" }"},
      {"payload one byte short", dcsquish_prg(k10, "10", 29, run(28)), std::nullopt,
       "CorruptInput { offset: 30, detail: \"decoded file disagrees with rounded allocation length\" }"},
      {"payload one byte long", dcsquish_prg(k11, "11", 27, run(28)), std::nullopt,
       "OutputTooLarge { unpacked: 28, limit: 27 }"},
      {"match past the declared length", dcsquish_prg(k11, "11", 29, cat({run(28), from_hex("82 01")})),
       std::nullopt, "OutputTooLarge { unpacked: 30, limit: 29 }"},
      {"limit below the declared length", dcsquish_prg(k10, "10", 28, run(28)), 27,
       "OutputTooLarge { unpacked: 28, limit: 27 }"},
      {"declared 0xFFFFFFFF", dcsquish_prg(k10, "10", 0xFFFFFFFF, run(28)), std::nullopt,
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
      {"data length 0 reads nothing", dcsquish_prg(k10, "10", 0, {}), std::nullopt,
       "PackFailed { detail: \"file too short for GEMDOS PRG header\" }"},
      {"an unpacked program passes", dcsquish_prg(k10, "10", 28, cat({from_hex("02 601A 1A"), ByteVec(26, 0)})),
       std::nullopt, "=601A" + std::string(52, '0')},
      {"text 724 with digits 11", dcsquish_prg(k10, "11", 28, run(28)), std::nullopt,
       "CorruptInput { offset: 2, detail: \"unsupported DC-Squish executable stub or version\" }"},
      {"payload beyond the file", [] {
         ByteVec p = dcsquish_prg(k10, "10", 28, run(28));
         p.pop_back();
         return p;
       }(),
       std::nullopt, "CorruptInput { offset: 752, detail: \"truncated DC-Squish executable data\" }"},
      {"no DCSquish", from_hex("601A 0000"), std::nullopt, "UnknownFormat"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_dcsquish_prg(c.input, c.limit)), c.expected) << c.name;
  // Sixty bytes that pass the test, text 724 with digits "11".
  ByteVec sixty = dcsquish_prg(k10, "11", 0, {});
  sixty.resize(60);
  EXPECT_EQ(text(depack_dcsquish_prg(sixty, std::nullopt)),
            "CorruptInput { offset: 2, detail: \"unsupported DC-Squish executable stub or version\" }");
}

// A packed program reaches its payload decoder through the version and the
// named format, and its unpacked length is held to their limits.
TEST(DcsquishProgram, ThroughTheVersion) {
  const ByteVec prg = dcsquish_prg(k14, "14", 28, cat({run(28), from_hex("00")}));
  const PackerVersion* v = lookup_packer_version("dcsquish")->version;
  EXPECT_EQ(text(v->depack(prg)), head28(""));
  EXPECT_EQ(text(v->depack_limited(prg, 27)), "OutputTooLarge { unpacked: 28, limit: 27 }");
  EXPECT_EQ(text(unpack_with_format(prg, "dcsquish", UnpackSettings{})), head28(""));
  const ByteVec huge = dcsquish_prg(k14, "14", 0xFFFFFFFF, cat({run(28), from_hex("00")}));
  EXPECT_EQ(text(v->depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v->depack_limited(huge, 1000)), "OutputTooLarge { unpacked: 4294967295, limit: 1000 }");
}

// The tokens of a container in decoding order, read with the reader alone:
// "L<n>" for a literal run, "M<len>@<offset>" for a match, with "*" after a
// long literal run's count, which the encoder never writes.
std::string dcsquish_tokens(ByteSpan c) {
  DcsquishBitReader r{c, c.size() - 16, be32_at(c, c.size() - 16)};
  auto field = [&](unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 1 | dcsquish_read_bit(r).value_or(0);
    return v;
  };
  std::string out;
  std::uint64_t left = be32_at(c, c.size() - 8);
  while (left > 0) {
    if (!out.empty()) out += ' ';
    std::uint32_t n = 0;
    std::uint32_t lit = 0;
    if (field(1) == 0) {
      if (field(1) == 0) {
        lit = field(3) + 1;
      } else {
        n = 2;
        out += fmt::format("M2@{}", field(8));
      }
    } else {
      const std::uint32_t kind = field(2);
      if (kind == 3) {
        lit = field(8) + 9;
        out += "*";
      } else if (kind == 2) {
        n = field(8) + 1;
        out += fmt::format("M{}@{}", n, field(12));
      } else {
        n = kind == 0 ? 3 : 4;
        out += fmt::format("M{}@{}", n, field(kind == 0 ? 9 : 10));
      }
    }
    if (lit > 0) {
      out += fmt::format("L{}", lit);
      for (std::uint32_t i = 0; i < lit; ++i) field(8);
      n = lit;
    }
    left -= std::min<std::uint64_t>(left, n);
  }
  return out;
}

// The plain search: every distance tried and compared byte by byte, and the
// look-ahead of literal runs tries every distance for every run length.
ByteVec reference_pack(ByteSpan data) {
  const std::size_t total = data.size();
  std::vector<std::uint8_t> bits;
  auto put = [&](std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) bits.push_back(static_cast<std::uint8_t>(v >> i & 1u));
  };
  std::size_t r = total;
  while (r > 0) {
    const std::size_t e = total - r;
    std::size_t o = 0;
    std::size_t n = 0;
    for (std::size_t i = 1; e > 0 && i <= std::min<std::size_t>(e, 4095); ++i) {
      std::size_t l = 0;
      while (l < 256 && l < r && data[r - 1 - l] == data[r - 1 - l + i]) ++l;
      if (l < 2) continue;
      if (i <= 255 && l == 2 && n <= 1) {
        o = i, n = 2;
      } else if (i <= 511 && l >= 3 && n <= 2) {
        o = i, n = 3;
      } else if (i <= 1023 && l >= 4 && n <= 3) {
        o = i, n = 4;
      } else if (l >= 3 && l > n) {
        o = i, n = l;
      }
    }
    if (n < 2) {
      std::size_t k = std::min<std::size_t>(r, 8);
      for (std::size_t cand = 1; cand < std::min<std::size_t>(r, 8); ++cand) {
        const std::size_t q = r - cand;
        bool found = false;
        for (std::size_t d = 1; q >= 2 && d <= std::min<std::size_t>(total - q, 4095) && !found; ++d) {
          found = data[q - 1] == data[q - 1 + d] && data[q - 2] == data[q - 2 + d];
        }
        if (found) {
          k = cand;
          break;
        }
      }
      put(0, 2);
      put(static_cast<std::uint32_t>(k - 1), 3);
      for (std::size_t t = 0; t < k; ++t) put(data[r - 1 - t], 8);
      r -= k;
      continue;
    }
    const auto off = static_cast<std::uint32_t>(o);
    if (n == 2 && o < 256) {
      put(1, 2), put(off, 8);
    } else if (n == 3 && o < 512) {
      put(4, 3), put(off, 9);
    } else if (n == 4 && o < 1024) {
      put(5, 3), put(off, 10);
    } else {
      put(6, 3), put(static_cast<std::uint32_t>(n - 1), 8), put(off, 12);
    }
    r -= n;
  }
  std::size_t a = bits.size() % 32;
  if (a == 0) put(0, 16), a = 16;
  std::uint32_t first = 1u << a;
  for (std::size_t b = 0; b < a; ++b) first |= std::uint32_t{bits[b]} << b;
  std::vector<std::uint32_t> words;
  for (std::size_t at = a; at < bits.size(); at += 32) {
    std::uint32_t w = 0;
    for (unsigned b = 0; b < 32; ++b) w |= std::uint32_t{bits[at + b]} << b;
    words.push_back(w);
  }
  ByteVec out;
  std::uint32_t check = first;
  for (std::size_t i = words.size(); i-- > 0;) {
    out.resize(out.size() + 4);
    testing::put_be32(out, out.size() - 4, words[i]);
    check ^= words[i];
  }
  for (std::uint32_t w : {first, check, static_cast<std::uint32_t>(total)}) {
    out.resize(out.size() + 4);
    testing::put_be32(out, out.size() - 4, w);
  }
  out.insert(out.end(), {'D', 'C', 'S', 'Q'});
  return out;
}

TEST(DcsquishPack, Tokens) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string tokens;
  };
  const Case cases[] = {
      {"one byte", {0x41}, "L1"},
      {"300 equal bytes", ByteVec(300, 0x41), "L1 M3@1 M256@3 M40@3"},
      // Matches at distance 2 are taken at the 3-byte class first, then the
      // 4-byte class at distance 4, and only then at their whole length.
      {"the classes climb", from_hex("0102 0102 0102 0102 0102 0102 0102"), "L2 M3@2 M4@4 M5@6"},
      {"short match of two", from_hex("0102 03 0102"), "L3 M2@3"},
      {"no match: runs of eight", from_hex("0102030405060708 090A"), "L8 L2"},
      {"a pair above ends the run early", from_hex("0102 030405 0102"), "L5 M2@5"},
  };
  for (const Case& c : cases) {
    auto packed = pack_dcsquish(c.input);
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(dcsquish_tokens(*packed), c.tokens) << c.name;
    EXPECT_EQ(depack_dcsquish(*packed, std::nullopt), PackResult<ByteVec>(c.input)) << c.name;
  }
}

TEST(DcsquishPack, Words) {
  EXPECT_EQ(text(pack_dcsquish({})), "=000000000000000000000000" "44435351");
  EXPECT_EQ(text(pack_dcsquish(from_hex("41"))), "=000030400000304000000001" "44435351");
}

// A list of a whole number of words gets sixteen zero bits on top: the first
// bit word then holds sixteen bits under its marker at bit 16. (No list of
// exactly 32 bits exists: the first token is a literal run of 13, 21, 29 or
// more bits and no later token is short enough to make up the rest.)
TEST(DcsquishPack, PaddingOfAWholeWord) {
  const ByteVec input = from_hex("01010101010001010101");
  auto packed = pack_dcsquish(input);
  ASSERT_TRUE(packed);
  // 13 + 12 + 13 + 13 + 13 = 64 bits.
  EXPECT_EQ(dcsquish_tokens(*packed), "L1 M3@1 L1 M4@5 L1");
  const std::uint32_t first = be32_at(*packed, packed->size() - 16);
  EXPECT_EQ(first >> 16, 1u);
  EXPECT_EQ(packed->size(), 16u + 2 * 4);
  EXPECT_EQ(depack_dcsquish(*packed, std::nullopt), PackResult<ByteVec>(input));
}

// The input length goes into a 32-bit field: one byte more is refused
// before anything is read.
TEST(DcsquishPack, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_dcsquish(huge)), "PackFailed { detail: \"DC-Squish input exceeds its 32-bit length field\" }");
  ::munmap(region, len);
}

// The chained search gives the same containers as trying every distance.
TEST(DcsquishPack, SameAsThePlainSearch) {
  std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"mutated copies", testing::mutated_copies(9000)},
      {"zeros", ByteVec(1500, 0)},
  };
  for (unsigned alphabet : {2u, 3u, 16u, 256u}) {
    for (unsigned n : {1u, 2u, 3u, 9u, 40u, 700u, 5000u}) {
      inputs.emplace_back(fmt::format("{} bytes of {} values", n, alphabet), testing::random_bytes(n, alphabet, n));
    }
  }
  for (const auto& [name, input] : inputs) {
    auto packed = pack_dcsquish(input);
    ASSERT_TRUE(packed) << name;
    EXPECT_TRUE(*packed == reference_pack(input)) << name;
    EXPECT_EQ(dcsquish_tokens(*packed).find('*'), std::string::npos) << name;
  }
}

// Through the registry by name, and found again without one.
TEST(DcsquishPack, RoundTrips) {
  VQ_LOAD_CORPUS(text_c1, "packed/test_C1.raw");
  std::mt19937 rng(11);
  ByteVec noise(70000);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  struct Case {
    std::string_view name;
    ByteVec input;
    std::size_t most;  // the largest container the input may give
  };
  const Case cases[] = {
      {"test_C1.raw", text_c1, text_c1.size() * 3 / 4},
      {"64 KiB of zeros", ByteVec(65536, 0), 65536 / 40},
      {"random bytes", noise, noise.size() * 9 / 8},
      {"one byte", {0x5A}, 16},
      {"empty", {}, 16},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip("dcsquish", c.input, c.input);
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_TRUE(r.same) << c.name;
    EXPECT_LE(r.packed.size(), c.most) << c.name;
    EXPECT_EQ(unpack_with_format(r.packed, std::nullopt, UnpackSettings{}), PackResult<ByteVec>(c.input)) << c.name;
  }
}

}  // namespace
}  // namespace vq::pack
