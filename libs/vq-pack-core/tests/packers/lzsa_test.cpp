// LZSA: both block formats field by field through their decoders, the
// packers' exact tokens at the format's boundaries, round trips, the bare
// container through the registry, packed programs built around a
// loader-sized block of the test's own and around the stored loaders, the
// loaders against their sources, and packed programs run under Hatari.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/packers/lzsa.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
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
using testing::random_bytes;
using testing::text;

ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const ByteVec &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 0, 1, 2, ... n - 1 (mod 256): no three bytes repeat within 256.
ByteVec ascending(std::size_t n) {
  ByteVec out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(i);
  return out;
}

ByteVec filled(std::size_t n, std::uint8_t b) { return ByteVec(n, b); }

std::string hex_of(const ByteVec &v) { return text(PackResult<ByteVec>(v)); }

std::string corrupt_text(std::uint64_t at, std::string_view detail) {
  return PackError(CorruptInput{at, std::string(detail)}).debug();
}

// Every pair of the values 0 .. k - 1 once, cyclically (k x k bytes):
// repeated, a pair comes back only k x k bytes later.
ByteVec every_pair_once(int k) {
  ByteVec seq;
  std::vector<int> a(3, 0);
  const auto walk = [&](auto &self, int t, int p) -> void {
    if (t > 2) {
      if (2 % p == 0) {
        for (int j = 1; j <= p; ++j)
          seq.push_back(
              static_cast<std::uint8_t>(a[static_cast<std::size_t>(j)]));
      }
      return;
    }
    a[static_cast<std::size_t>(t)] = a[static_cast<std::size_t>(t - p)];
    self(self, t + 1, p);
    for (int j = a[static_cast<std::size_t>(t - p)] + 1; j < k; ++j) {
      a[static_cast<std::size_t>(t)] = j;
      self(self, t + 1, t);
    }
  };
  walk(walk, 1, 1);
  return seq;
}

// n bytes in which no pair of bytes comes back within 65,535 bytes, the
// packers' window: no match anywhere.
ByteVec no_match_run(std::size_t n) {
  static const ByteVec pairs = every_pair_once(256);
  ByteVec out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = pairs[i % pairs.size()];
  return out;
}

// The magic and zeros up to `n` bytes.
ByteVec magic_then_zeros(std::string_view magic, std::size_t n) {
  ByteVec out = bytes(magic);
  out.resize(n, 0);
  return out;
}

ByteVec lzsa_container(std::string_view magic, std::uint32_t unpacked,
                       const ByteVec &block) {
  ByteVec out = bytes(magic);
  out.resize(12);
  testing::put_be32(out, 4, unpacked);
  testing::put_be32(out, 8, static_cast<std::uint32_t>(block.size()));
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

LzsaOptions level(std::uint8_t n) {
  LzsaOptions o;
  o.level = n;
  return o;
}

struct BlockCase {
  std::string_view name;
  ByteVec block;
  std::uint64_t expected;
  std::string result;
};

TEST(LzsaBlocks, Lzsa1Fields) {
  const ByteVec lit255 = random_bytes(255, 256, 1);
  const ByteVec lit256 = ascending(256);
  const BlockCase cases[] = {
      {"1,000 x 05", from_hex("1F 05 01 F9 DC 02"), 1000,
       hex_of(filled(1000, 5))},
      {"extension 248 is 255 literals", cat({from_hex("70 F8"), lit255}), 255,
       hex_of(lit255)},
      {"249 00 00 is 256 literals", cat({from_hex("70 F9 00 00"), lit256}), 256,
       hex_of(lit256)},
      {"255 introduces the u16 too", cat({from_hex("70 FF 00 00"), lit256}),
       256, hex_of(lit256)},
      {"offset byte 0 is distance 256",
       cat({from_hex("70 F9 00 00"), lit256, from_hex("00")}), 259,
       hex_of(cat({lit256, from_hex("00 01 02")}))},
      {"MMMM 14 is length 17", from_hex("1E 61 01"), 18,
       hex_of(filled(18, 'a'))},
      {"length extension 248 is 266", from_hex("1F 61 01 F8"), 267,
       hex_of(filled(267, 'a'))},
      {"length u16 adds 267", from_hex("1F 61 01 F9 02 00"), 270,
       hex_of(filled(270, 'a'))},
      {"u16 offset 0", from_hex("90 61 00 00"), 10,
       corrupt_text(4, "match offset exceeds current output buffer")},
      {"8-bit distance past the output", from_hex("10 61 02"), 10,
       corrupt_text(3, "match offset exceeds current output buffer")},
      {"u16 distance past the output", from_hex("90 61 02 00"), 10,
       corrupt_text(4, "match offset exceeds current output buffer")},
      {"literal extension missing", from_hex("70"), 10,
       corrupt_text(1, "truncated literal length extension")},
      {"literal u16 cut", from_hex("70 F9 00"), 10,
       corrupt_text(2, "truncated 16-bit literal length extension")},
      {"literals past the block", from_hex("30 61 62"), 10,
       corrupt_text(1, "literal length exceeds payload boundary")},
      {"literals past U", from_hex("30 61 62 63"), 2,
       PackError(OutputTooLarge{3, 2}).debug()},
      {"literals reach U: no offset read", from_hex("10 61"), 1, "=61"},
      {"short of U, no offset byte", from_hex("10 61"), 5,
       corrupt_text(2, "truncated 8-bit match offset")},
      {"short of U, half a u16 offset", from_hex("90 61 01"), 5,
       corrupt_text(2, "truncated 16-bit match offset")},
      {"length extension missing", from_hex("1F 61 01"), 100,
       corrupt_text(3, "truncated match length extension")},
      {"length u16 cut", from_hex("1F 61 01 F9 00"), 400,
       corrupt_text(4, "truncated 16-bit match length extension")},
      {"match past U", from_hex("1F 61 01 F8"), 100,
       PackError(OutputTooLarge{267, 100}).debug()},
      {"U = 0 reads nothing", from_hex("FF"), 0, "="},
      {"ends cleanly after a match, short of U", from_hex("10 61 01"), 10,
       "=61616161"},
  };
  for (const BlockCase &c : cases)
    EXPECT_EQ(text(decode_lzsa1_block(c.block, c.expected)), c.result)
        << c.name;
}

TEST(LzsaBlocks, Lzsa2Fields) {
  const ByteVec lit273 = random_bytes(273, 256, 2);
  const ByteVec lit17 = random_bytes(17, 256, 3);
  const std::string twice273 =
      hex_of(cat({lit273, ByteVec(lit273.begin(), lit273.begin() + 2)}));
  const BlockCase cases[] = {
      {"1,000 x 05", from_hex("2F 05 0F EF E0 02"), 1000,
       hex_of(filled(1000, 5))},
      // The literal nibble's byte leaves 4 behind; the next token's offset
      // nibble takes it without reading a byte.
      {"pending nibble survives a token", from_hex("98 04 61 62 63 03 00 20"),
       7, hex_of(bytes("abcabab"))},
      {"mode 2, nibble 1, byte 0 is 273",
       cat({from_hex("58 F1 EF 10 00"), lit273, from_hex("00")}), 275,
       twice273},
      {"mode 3, nibble 0, byte 0 is 273",
       cat({from_hex("78 F0 EF 10 00"), lit273, from_hex("00")}), 275,
       twice273},
      {"literal extension 255 is the u16 form",
       cat({from_hex("18 F0 FF 10 00"), lit273}), 273, hex_of(lit273)},
      {"literal nibble 14 is 17", cat({from_hex("18 E0"), lit17}), 17,
       hex_of(lit17)},
      {"match nibble 14 is 23", from_hex("2F 05 0E"), 24,
       hex_of(filled(24, 5))},
      {"first mode 0", from_hex("08 61"), 5,
       corrupt_text(2, "rep-match without previous offset")},
      {"mode 5", from_hex("A8 61"), 5,
       corrupt_text(2, "unsupported offset mode in token")},
      {"mode 6", from_hex("C8 61"), 5,
       corrupt_text(2, "unsupported offset mode in token")},
      {"mode 7", from_hex("E8 61"), 5,
       corrupt_text(2, "unsupported offset mode in token")},
      {"mode 4 with 0", from_hex("88 61 00 00"), 5,
       corrupt_text(4, "invalid 16-bit match offset 0")},
      {"distance past the output", from_hex("28 61 10"), 5,
       corrupt_text(3, "match offset out of bounds")},
      {"token missing behind a pending nibble",
       from_hex("98 04 61 62 63 03 00"), 8,
       corrupt_text(7, "unexpected end of stream reading byte")},
      {"literals past the block", from_hex("10 61"), 5,
       corrupt_text(1, "unexpected end of stream reading byte")},
      {"literal extension missing", from_hex("18 F0"), 50,
       corrupt_text(2, "unexpected end of stream reading byte")},
      {"literals past U", from_hex("10 61 62"), 1,
       PackError(OutputTooLarge{2, 1}).debug()},
      {"match past U", from_hex("2F 05 0F EF E0 02"), 999,
       PackError(OutputTooLarge{1000, 999}).debug()},
      {"U = 0 reads nothing", from_hex("E8"), 0, "="},
      {"used up with no nibble pending, short of U", from_hex("88 61 01 00"),
       10, "=616161"},
  };
  for (const BlockCase &c : cases)
    EXPECT_EQ(text(decode_lzsa2_block(c.block, c.expected)), c.result)
        << c.name;
}

// The packers' exact output where the format's fields change size.
TEST(LzsaPackers, Tokens) {
  const LzsaOptions o;
  const ByteVec past256 = cat({ascending(256), from_hex("80 00 01 02")});
  const struct {
    std::string_view name;
    PackResult<ByteVec> packed;
    std::string container;
  } cases[] = {
      {"LZSA1 1,000 x 05", pack_lzsa1(filled(1000, 5), o),
       "=4C5A5331000003E8000000061F0501F9DC02"},
      {"LZSA2 1,000 x 05", pack_lzsa2(filled(1000, 5), o),
       "=4C5A5332000003E8000000062F050FEFE002"},
      {"LZSA1 empty", pack_lzsa1({}, o), "=4C5A53310000000000000000"},
      {"LZSA2 empty", pack_lzsa2({}, o), "=4C5A53320000000000000000"},
      {"LZSA1 two bytes", pack_lzsa1(bytes("ab"), o),
       "=4C5A533100000002000000032061 62"},
      {"LZSA2 one byte", pack_lzsa2(bytes("a"), o),
       "=4C5A533200000001000000020861"},
      // The second match reuses distance 1: mode 0, no offset field; the
      // first one's nibble byte keeps its empty low half.
      {"LZSA2 repeated distance", pack_lzsa2(bytes("aaabbb"), o),
       "=4C5A5332000000060000000528610008 62"},
      {"LZSA1 distance 256 as byte 0",
       pack_lzsa1(cat({ascending(256), from_hex("00 01 02")}), o),
       hex_of(lzsa_container(
           "LZS1", 259,
           cat({from_hex("70 F9 00 00"), ascending(256), from_hex("00")})))},
      {"LZSA1 distance 257 as u16", pack_lzsa1(past256, o),
       hex_of(lzsa_container("LZS1", 260,
                             cat({from_hex("F0 F9 01 00"), ascending(256),
                                  from_hex("80 01 01")})))},
  };
  for (const auto &c : cases) {
    std::string want;
    for (char ch : c.container) {
      if (ch != ' ')
        want += ch;
    }
    EXPECT_EQ(text(c.packed), want) << c.name;
  }
}

// A match at distance d after d literals: the mode of the offset field
// changes at 16, 272 and 4,368. The input starts with FE FF, which come
// back only at d; the bytes between repeat no pair.
TEST(LzsaPackers, Lzsa2OffsetModes) {
  static const ByteVec pairs = every_pair_once(254);
  const struct {
    std::size_t distance;
    unsigned mode;
  } cases[] = {{2, 1},   {16, 1},   {17, 2},   {272, 2},
               {273, 3}, {4368, 3}, {4369, 4}, {60000, 4}};
  for (const auto &c : cases) {
    ByteVec input = {0xFE, 0xFF};
    input.insert(input.end(), pairs.begin(),
                 pairs.begin() + static_cast<std::ptrdiff_t>(c.distance - 2));
    input.push_back(0xFE);
    input.push_back(0xFF);
    const auto packed = pack_lzsa2(input, LzsaOptions{});
    ASSERT_TRUE(packed) << c.distance;
    EXPECT_EQ((*packed)[12] >> 5, c.mode) << c.distance;
    EXPECT_EQ(text(depack_lzsa2_data(*packed)), hex_of(input)) << c.distance;
  }
}

// The longest literal run each format holds is packed as one token; one
// byte more is refused, never split.
TEST(LzsaPackers, LongestLiteralRun) {
  const struct {
    std::string_view name;
    PackResult<ByteVec> (*pack)(ByteSpan, const LzsaOptions &);
    PackResult<ByteVec> (*depack)(ByteSpan);
    std::size_t most;
    std::size_t fields; // token and literal count
    std::string refusal;
  } cases[] = {
      {"LZSA1", pack_lzsa1, depack_lzsa1_data, 65791, 4,
       PackError(PackFailed{
                     "LZSA1 literal run exceeds the 65791-byte format maximum"})
           .debug()},
      {"LZSA2", pack_lzsa2, depack_lzsa2_data, 65792, 5,
       PackError(PackFailed{
                     "LZSA2 literal run exceeds the 65792-byte format maximum"})
           .debug()},
  };
  for (const auto &c : cases) {
    const ByteVec run = no_match_run(c.most);
    const auto packed = c.pack(run, level(9));
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    EXPECT_EQ(packed->size(), 12 + c.fields + c.most) << c.name;
    EXPECT_TRUE(c.depack(*packed) == run) << c.name;
    EXPECT_EQ(text(c.pack(no_match_run(c.most + 1), level(9))), c.refusal)
        << c.name;
  }
}

// Levels 1 to 6 walk 4 chain candidates, 7 to 9 walk 32: data with long
// chains tells them apart.
TEST(LzsaPackers, LevelsPickTheChainSteps) {
  const ByteVec data = random_bytes(20000, 4, 5);
  for (const auto pack : {pack_lzsa1, pack_lzsa2}) {
    const auto l1 = pack(data, level(1));
    const auto l6 = pack(data, level(6));
    const auto l7 = pack(data, level(7));
    const auto l9 = pack(data, level(9));
    ASSERT_TRUE(l1 && l6 && l7 && l9);
    EXPECT_EQ(*l1, *l6);
    EXPECT_EQ(*l7, *l9);
    EXPECT_NE(*l6, *l7);
    EXPECT_LT(l7->size(), l6->size());
  }
}

// Pack then unpack through the registry, named and found, both versions.
TEST(LzsaPackers, RoundTrips) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"corpus text", corpus_text},
      {"zeros", ByteVec(200000, 0)},
      {"random", random_bytes(100000, 256, 7)},
      {"few symbols", random_bytes(100000, 3, 8)},
      {"one byte", ByteVec{0x42}},
      {"empty", {}},
  };
  for (const auto &in : inputs) {
    for (std::string_view format : {"lzsa@1_0", "lzsa@2_0"}) {
      const auto r = testing::round_trip(format, in.input, in.input);
      EXPECT_TRUE(r.error.empty() && r.same)
          << in.name << " " << format << ": " << r.error;
      if (in.input.empty())
        continue;
      auto found = unpack_with_format(r.packed, std::nullopt, UnpackSettings{});
      EXPECT_TRUE(found && *found == in.input)
          << in.name << " " << format << " found";
    }
  }
  const auto packed = pack_lzsa2(corpus_text, LzsaOptions{});
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->size(), corpus_text.size() * 3 / 4);
}

// Damaged containers: every cut and many single-byte changes end in an
// error or in exactly U bytes, never in a read past the block or a short
// result.
TEST(LzsaContainer, DamagedBlocks) {
  const ByteVec data = testing::mutated_copies(3000);
  using Pack = PackResult<ByteVec> (*)(ByteSpan, const LzsaOptions &);
  using Depack = PackResult<ByteVec> (*)(ByteSpan);
  const std::pair<Pack, Depack> formats[] = {{pack_lzsa1, depack_lzsa1_data},
                                             {pack_lzsa2, depack_lzsa2_data}};
  for (const auto &[pack, depack] : formats) {
    const auto packed = pack(data, level(9));
    ASSERT_TRUE(packed);
    for (std::size_t n = 12; n < packed->size(); ++n) {
      const auto out = depack(ByteSpan(*packed).first(n));
      EXPECT_FALSE(out) << n << " of " << packed->size();
    }
    std::size_t whole = 0;
    for (std::size_t at = 12; at < packed->size(); at += 3) {
      ByteVec bad = *packed;
      bad[at] ^= static_cast<std::uint8_t>(0x5A + at);
      const auto out = depack(bad);
      if (out) {
        EXPECT_EQ(out->size(), data.size()) << at;
        ++whole;
      }
    }
    EXPECT_LT(whole, packed->size() / 3);
  }
}

// The bare container through the version operations: each version depacks
// its own magic only, identifies both, and holds the declared length to
// the limit before decoding.
TEST(LzsaContainer, VersionOperations) {
  const auto &family = *find_packer_family("lzsa");
  const auto &v1 = *find_version(family, "1_0");
  const auto &v2 = *find_version(family, "2_0");
  const ByteVec lzs1 = *pack_lzsa1(bytes("abcabcabcabc"), LzsaOptions{});
  const ByteVec lzs2 = *pack_lzsa2(bytes("abcabcabcabc"), LzsaOptions{});
  // Blocks that would fail at once, behind lengths above the limits.
  const ByteVec over = lzsa_container("LZS1", 0x4000001, from_hex("70"));
  const ByteVec huge = lzsa_container("LZS2", 0xFFFFFFFF, from_hex("E8"));
  const ByteVec eleven = ByteVec(lzs2.begin(), lzs2.begin() + 11);
  const std::string magic = PackError(MagicMismatch{0}).debug();
  const struct {
    std::string_view name;
    const PackerVersion &version;
    ByteVec input;
    std::string identify;
    std::string depack;
    std::string depack_1000;
  } cases[] = {
      {"1_0 own", v1, lzs1,
       fmt::format("1_0 packed {} unpacked 12 header 12", lzs1.size() - 12),
       hex_of(bytes("abcabcabcabc")), hex_of(bytes("abcabcabcabc"))},
      {"LZS2 to 1_0", v1, lzs2,
       fmt::format("1_0 packed {} unpacked 12 header 12", lzs2.size() - 12),
       magic, magic},
      {"LZS1 to 2_0", v2, lzs1,
       fmt::format("2_0 packed {} unpacked 12 header 12", lzs1.size() - 12),
       magic, magic},
      {"other magic", v2, magic_then_zeros("LZS3", 12), magic, magic, magic},
      {"U = 0x4000001", v1, over, "1_0 packed 1 unpacked 67108865 header 12",
       PackError(OutputTooLarge{0x4000001, 0x4000000}).debug(),
       PackError(OutputTooLarge{0x4000001, 1000}).debug()},
      {"U = 0xFFFFFFFF", v2, huge, "2_0 packed 1 unpacked 4294967295 header 12",
       PackError(OutputTooLarge{0xFFFFFFFF, 0x4000000}).debug(),
       PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug()},
      {"11 bytes", v2, eleven, PackError(HeaderTooShort{12, 11}).debug(),
       PackError(HeaderTooShort{12, 11}).debug(),
       PackError(HeaderTooShort{12, 11}).debug()},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(meta_text(c.version.identify(c.input)), c.identify) << c.name;
    EXPECT_EQ(text(c.version.depack(c.input)), c.depack) << c.name;
    EXPECT_EQ(text(c.version.depack_limited(c.input, 1000)), c.depack_1000)
        << c.name;
  }
  const auto meta = v2.identify(lzs2);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->family, "lzsa");
  EXPECT_EQ(meta->codec, "lzsa");
  EXPECT_EQ(meta->input_len, lzs2.size());
  EXPECT_TRUE(meta->packer_metadata ==
              PackerMetadata(LzsaMetadata{
                  12, static_cast<std::uint32_t>(lzs2.size() - 12)}));
}

// A block that ends cleanly before the declared length is refused on every
// depack path, not handed back short.
TEST(LzsaContainer, ShortBlockIsRefused) {
  const auto &family = *find_packer_family("lzsa");
  const struct {
    std::string_view name;
    std::string_view version;
    ByteVec input;
  } cases[] = {
      {"LZSA1 ends after a match", "1_0",
       lzsa_container("LZS1", 10, from_hex("10 61 01"))},
      {"LZSA2 ends after a match", "2_0",
       lzsa_container("LZS2", 10, from_hex("88 61 01 00"))},
      {"LZSA2 empty block", "2_0", lzsa_container("LZS2", 10, {})},
  };
  for (const auto &c : cases) {
    const auto &v = *find_version(family, c.version);
    const std::uint64_t got =
        c.input.size() == 12 ? 0 : (c.version == "1_0" ? 4 : 3);
    const std::string want = corrupt_text(
        0, fmt::format("output length mismatch: expected 10, got {}", got));
    EXPECT_EQ(text(v.depack(c.input)), want) << c.name;
    EXPECT_EQ(text(v.depack_limited(c.input, 100)), want) << c.name;
    EXPECT_EQ(text(v.depack_detected(c.input, UnpackSettings{})), want)
        << c.name;
    EXPECT_EQ(text(v.depack_explicit(c.input, UnpackSettings{})), want)
        << c.name;
    const auto entry =
        c.version == "1_0" ? depack_entry_lzsa_v10 : depack_entry_lzsa_v20;
    EXPECT_EQ(text(entry(c.input, UnpackSettings{})), want) << c.name;
    EXPECT_EQ(
        text(unpack_with_format(c.input, fmt::format("lzsa@{}", c.version),
                                UnpackSettings{})),
        want)
        << c.name;
  }
}

TEST(LzsaContainer, Detection) {
  const struct {
    std::string_view name;
    ByteVec input;
    std::string hits;
  } cases[] = {
      {"LZS1", *pack_lzsa1(bytes("abc"), LzsaOptions{}), "lzsa@1_0 0 0"},
      {"LZS2", *pack_lzsa2(bytes("abc"), LzsaOptions{}), "lzsa@2_0 0 0"},
      {"11-byte LZS2", magic_then_zeros("LZS2", 11), "lzsa@2_0 0 0"},
      {"magic alone", bytes("LZS1"), "lzsa@1_0 0 0"},
      {"three bytes", bytes("LZS"), ""},
      {"LZS3", magic_then_zeros("LZS3", 12), ""},
      {"magic not at the start", magic_then_zeros(" LZS1", 13), ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(hits_text(detect_lzsa(c.input)), c.hits) << c.name;
  // The family's detect is the one the registry asks.
  EXPECT_EQ(hits_text(find_packer_family("lzsa")->detect(cases[1].input)),
            "lzsa@2_0 0 0");
}

// Pack through the version: the family's options give mode and level,
// another family's the mode with level 5; the bounded pack refuses an
// optimal parse and a maximum below its bound.
TEST(LzsaContainer, PackSettings) {
  const auto &v2 = *find_version(*find_packer_family("lzsa"), "2_0");
  const auto &v1 = *find_version(*find_packer_family("lzsa"), "1_0");
  const ByteVec data = random_bytes(20000, 4, 5);
  const ByteVec program = minimal_prg(100);
  const auto with = [](PackOptions o, bool optimal = false,
                       std::optional<std::uint64_t> most = std::nullopt) {
    return PackSettings{most, o, optimal};
  };
  const std::string optimal =
      PackError(
          InvalidOptions{
              "2_0", "optimal parsing is not supported for this codec / mode"})
          .debug();
  const struct {
    std::string_view name;
    const PackerVersion &version;
    bool bounded;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", v2, false, data, {}, text(pack_lzsa2(data, level(5)))},
      {"own level 9", v2, false, data, with(LzsaOptions{PackMode::data, 9}),
       text(pack_lzsa2(data, level(9)))},
      {"1_0 own level 2", v1, false, data, with(LzsaOptions{PackMode::data, 2}),
       text(pack_lzsa1(data, level(2)))},
      {"optimal asks level 9", v2, false, data, with(PackOptions{}, true),
       text(pack_lzsa2(data, level(9)))},
      {"own prg", v2, false, program, with(LzsaOptions{PackMode::prg, 9}),
       text(pack_lzsa_prg(program, LzsaOptions{PackMode::prg, 9}, "2_0"))},
      {"1_0 own prg level 1", v1, false, program,
       with(LzsaOptions{PackMode::prg, 1}),
       text(pack_lzsa_prg(program, LzsaOptions{PackMode::prg, 1}, "1_0"))},
      {"prg of no program", v1, false, data,
       with(LzsaOptions{PackMode::prg, 9}),
       PackError(InvalidOptions{"lzsa",
                                "PRG pack requires a GEMDOS executable input"})
           .debug()},
      {"bounded defaults",
       v2,
       true,
       data,
       {},
       text(pack_lzsa2(data, level(5)))},
      {"bounded own level", v2, true, data,
       with(LzsaOptions{PackMode::data, 9}), text(pack_lzsa2(data, level(9)))},
      {"bounded optimal", v2, true, data, with(PackOptions{}, true), optimal},
      {"10 bytes, at most 99", v2, true, ByteVec(10, 1),
       with(PackOptions{}, false, 99),
       PackError(OutputTooLarge{100, 99}).debug()},
      {"10 bytes, at most 100", v2, true, ByteVec(10, 1),
       with(PackOptions{}, false, 100),
       text(pack_lzsa2(ByteVec(10, 1), level(5)))},
      {"60 bytes, at most 119", v2, true, ByteVec(60, 1),
       with(PackOptions{}, false, 119),
       PackError(OutputTooLarge{120, 119}).debug()},
  };
  for (const auto &c : cases) {
    const auto r = c.bounded ? c.version.pack_with_settings(c.input, c.settings)
                             : c.version.pack(c.input, c.settings);
    EXPECT_EQ(text(r), c.result) << c.name;
  }
}

// A loader-sized block of the test's own: the 12 bytes every loader starts
// with, filler, and the zero slot; behind the 28-byte header it is the
// version's program template.
ByteVec test_code(std::size_t len) {
  ByteVec code(len);
  for (std::size_t i = 0; i < len; ++i)
    code[i] = i % 2 == 0 ? 0x4E : 0x71;
  const ByteVec start = from_hex("26 6F 00 04 24 6B 00 08 45 EA FF E4");
  std::copy(start.begin(), start.end(), code.begin());
  std::fill(code.end() - 4, code.end(), 0);
  return code;
}

ByteVec test_template(const ByteVec &code) {
  ByteVec t(28, 0);
  t[0] = 0x60;
  t[1] = 0x1A;
  t.insert(t.end(), code.begin(), code.end());
  return t;
}

std::uint32_t be32(const ByteVec &v, std::size_t at) {
  return std::uint32_t{v[at]} << 24 | std::uint32_t{v[at + 1]} << 16 |
         std::uint32_t{v[at + 2]} << 8 | v[at + 3];
}

// The program layout and the program operations on what was built, for
// both versions, on real programs of the emulator tests.
TEST(LzsaProgram, LayoutAndRoundTrips) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const ByteVec code1 = test_code(kLzsa1LoaderCodeLen);
  const ByteVec code2 = test_code(kLzsa2LoaderCodeLen);
  const struct {
    std::string_view version;
    const ByteVec &code;
    const ByteVec &other_code;
    std::uint64_t slot;
    PackResult<ByteVec> (*pack)(ByteSpan, const LzsaOptions &);
  } versions[] = {{"1_0", code1, code2, 434, pack_lzsa1},
                  {"2_0", code2, code1, 624, pack_lzsa2}};
  std::size_t built_count = 0;
  for (const auto &v : versions) {
    for (const ByteVec *input : {&minimal, &gemdos}) {
      const auto built = build_lzsa_prg(test_template(v.code), *input,
                                        LzsaOptions{}, v.version);
      ASSERT_TRUE(built) << v.version << ": " << built.error().debug();
      ++built_count;
      const ByteVec &prg = *built;
      const ByteVec packed = *v.pack(*input, LzsaOptions{});
      const std::uint64_t p = v.slot + 4;
      const std::uint64_t data_len = packed.size() + packed.size() % 2;
      EXPECT_EQ(be32(prg, 2), v.code.size()) << v.version;
      EXPECT_EQ(be32(prg, 6), data_len) << v.version;
      EXPECT_EQ(be32(prg, 10), *prg_bss_aligned(*input) + 1024) << v.version;
      EXPECT_EQ(be32(prg, v.slot), input->size()) << v.version;
      EXPECT_TRUE(std::equal(packed.begin(), packed.end(),
                             prg.begin() + static_cast<std::ptrdiff_t>(p)));
      EXPECT_EQ(prg.size(), p + data_len + 4) << v.version;

      const LzsaPrgProbe probe =
          lzsa_prg_find_payload_with(prg, v.version, v.code);
      EXPECT_TRUE(probe.found && probe.payload_offset == p &&
                  probe.slot_offset == v.slot)
          << v.version;
      EXPECT_EQ(meta_text(identify_lzsa_prg_with(prg, v.version, v.code)),
                fmt::format("{} packed {} unpacked {} header {} prg", v.version,
                            data_len - 12, input->size(), p + 12));
      EXPECT_EQ(text(depack_lzsa_prg_with(prg, v.version, v.code,
                                          kDefaultDepackLimit)),
                hex_of(*input));
      EXPECT_EQ(
          text(depack_lzsa_prg_with(prg, v.version, v.code, input->size() - 1)),
          PackError(OutputTooLarge{input->size(), input->size() - 1}).debug());
      // The other version's code does not match, and the stored loaders
      // do not take a program built over the test's own code.
      EXPECT_FALSE(lzsa_prg_find_payload_with(
                       prg, v.version == "1_0" ? "2_0" : "1_0", v.other_code)
                       .found);
      EXPECT_EQ(meta_text(identify_lzsa_prg_with(
                    prg, v.version == "1_0" ? "2_0" : "1_0", v.code)),
                PackError(UnknownFormat{}).debug());
      EXPECT_FALSE(lzsa_prg_find_payload(prg, v.version).found);
    }
  }
  EXPECT_EQ(built_count, 4u);
}

// What the probe compares and what it leaves alone; the slot against the
// container's length in identify only; a cut container in depack.
TEST(LzsaProgram, ProbeAndRefusals) {
  const ByteVec code = test_code(kLzsa1LoaderCodeLen);
  const ByteVec input = minimal_prg(300);
  const ByteVec prg =
      *build_lzsa_prg(test_template(code), input, LzsaOptions{}, "1_0");
  const std::string ok_meta = fmt::format(
      "1_0 packed {} unpacked 300 header 450 prg", be32(prg, 6) - 12);
  const std::string unknown = PackError(UnknownFormat{}).debug();
  const auto changed = [&](std::size_t at, std::uint8_t b) {
    ByteVec v = prg;
    v[at] = b;
    return v;
  };
  ByteVec slot = prg;
  testing::put_be32(slot, 434, 299);
  // A container whose block ends cleanly after four bytes of the 300.
  ByteVec cut(prg.begin(), prg.begin() + 438);
  const ByteVec short_block = lzsa_container("LZS1", 300, from_hex("10 61 01"));
  cut.insert(cut.end(), short_block.begin(), short_block.end());
  const struct {
    std::string_view name;
    ByteVec program;
    std::string identify;
    std::string depack;
  } cases[] = {
      {"as built", prg, ok_meta, hex_of(input)},
      {"header byte 2 changed", changed(2, 0x7F), ok_meta, hex_of(input)},
      {"header byte 27 changed", changed(27, 0x7F), ok_meta, hex_of(input)},
      {"code byte 0 changed", changed(28, 0x27), unknown, unknown},
      {"code byte 405 changed", changed(28 + 405, 0x00), unknown, unknown},
      {"magic at 0 changed", changed(0, 0x61), unknown, unknown},
      {"container magic changed", changed(441, '2'), unknown, unknown},
      {"slot changed", slot,
       corrupt_text(434, "LZSA outer and payload lengths disagree"),
       hex_of(input)},
      {"block ends short", cut, ok_meta,
       corrupt_text(0, "output length mismatch: expected 300, got 4")},
      {"shorter than code and 40 bytes",
       ByteVec(prg.begin(), prg.begin() + 410 + 39), unknown, unknown},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(meta_text(identify_lzsa_prg_with(c.program, "1_0", code)),
              c.identify)
        << c.name;
    EXPECT_EQ(
        text(depack_lzsa_prg_with(c.program, "1_0", code, kDefaultDepackLimit)),
        c.depack)
        << c.name;
  }
  // The slot is the code's last four bytes: a template with anything there
  // is still recognised once the slot is written.
  EXPECT_TRUE(
      lzsa_prg_find_payload_with(prg, "1_0", test_code(kLzsa1LoaderCodeLen))
          .found);
  ByteVec other_slot = code;
  other_slot[409] = 0x55;
  EXPECT_TRUE(lzsa_prg_find_payload_with(prg, "1_0", other_slot).found);
  EXPECT_FALSE(lzsa_prg_find_payload_with(prg, "1.0", code).found);
}

// The stored templates: every accepted spelling gives the version's
// header and loader; the producer takes only the two ids and a GEMDOS
// program.
TEST(LzsaProgram, TemplatesAndProducer) {
  const struct {
    std::string_view version;
    std::size_t size;
    std::string_view loader;
  } templates[] = {{"1_0", 438, "1_0"}, {"1.0", 438, "1_0"}, {"1", 438, "1_0"},
                   {"2_0", 628, "2_0"}, {"2.0", 628, "2_0"}, {"2", 628, "2_0"}};
  for (const auto &t : templates) {
    const auto stub = lzsa_prg_template(t.version);
    ASSERT_TRUE(stub) << t.version << ": " << stub.error().debug();
    ByteVec header(28, 0);
    header[0] = 0x60;
    header[1] = 0x1A;
    EXPECT_EQ(hex_of(ByteVec(stub->begin(), stub->begin() + 28)),
              hex_of(header))
        << t.version;
    EXPECT_EQ(hex_of(*stub), hex_of(*lzsa_prg_template(t.loader)))
        << t.version;
    EXPECT_EQ(stub->size(), t.size) << t.version;
  }
  for (std::string_view v : {"3", "1_1", "", "lzsa1"}) {
    EXPECT_EQ(
        text(lzsa_prg_template(v)),
        PackError(PackFailed{"unsupported LZSA version for PRG stub"}).debug())
        << v;
  }
  const ByteVec program = minimal_prg(64);
  const std::string not_program =
      PackError(
          InvalidOptions{"lzsa", "PRG pack requires a GEMDOS executable input"})
          .debug();
  const std::string unsupported =
      PackError(PackFailed{"unsupported LZSA version"}).debug();
  const std::string built = "a program";
  const struct {
    std::string_view name;
    ByteVec input;
    std::string_view version;
    std::string result;
  } cases[] = {
      {"1_0", program, "1_0", built},
      {"2_0", program, "2_0", built},
      {"1.0", program, "1.0", unsupported},
      {"2", program, "2", unsupported},
      {"27 bytes", ByteVec(program.begin(), program.begin() + 27), "1_0",
       not_program},
      {"no program", bytes(std::string(100, 'x')), "2_0", not_program},
  };
  for (const auto &c : cases) {
    const auto r = pack_lzsa_prg(c.input, LzsaOptions{}, c.version);
    EXPECT_EQ(r ? built : text(r), c.result) << c.name;
    if (r) {
      EXPECT_EQ(text(depack_lzsa_prg_default(*r, c.version)), hex_of(program))
          << c.name;
    }
  }
}

// Programs packed over the stored loaders: the layout the builder writes,
// found by detection and unpacked through every road, on real programs of
// the emulator tests; the other version's operations do not take them.
TEST(LzsaProgram, StoredLoadersPackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const auto &family = *find_packer_family("lzsa");
  const struct {
    std::string_view version;
    std::string_view other;
    std::uint64_t code_len;
    PackResult<ByteVec> (*entry)(ByteSpan, const UnpackSettings &);
  } versions[] = {{"1_0", "2_0", kLzsa1LoaderCodeLen, depack_entry_lzsa_v10},
                  {"2_0", "1_0", kLzsa2LoaderCodeLen, depack_entry_lzsa_v20}};
  std::size_t packed_count = 0;
  for (const auto &v : versions) {
    for (const ByteVec *input : {&minimal, &gemdos}) {
      const auto packed =
          pack_lzsa_prg(*input, LzsaOptions{PackMode::prg, 9}, v.version);
      ASSERT_TRUE(packed) << v.version << ": " << packed.error().debug();
      ++packed_count;
      const ByteVec &prg = *packed;
      const std::uint64_t p = 28 + v.code_len;
      const std::uint64_t data_len = be32(prg, 6);
      EXPECT_EQ(be32(prg, 2), v.code_len);
      EXPECT_EQ(be32(prg, 10), *prg_bss_aligned(*input) + 1024);
      EXPECT_EQ(be32(prg, p - 4), input->size());
      const ByteVec stub = *lzsa_prg_template(v.version);
      EXPECT_TRUE(std::equal(stub.begin() + 28, stub.end() - 4,
                             prg.begin() + 28));
      const std::string hit = fmt::format("lzsa@{} {} 0", v.version, p);
      EXPECT_EQ(hits_text(detect_lzsa(prg)), hit);
      EXPECT_EQ(hits_text(family.detect(prg)), hit);
      const LzsaPrgProbe probe = lzsa_prg_find_payload(prg, v.version);
      EXPECT_TRUE(probe.found && probe.payload_offset == p &&
                  probe.slot_offset == p - 4);
      const auto &version = *find_version(family, v.version);
      EXPECT_EQ(meta_text(version.identify(prg)),
                fmt::format("{} packed {} unpacked {} header {} prg",
                            v.version, data_len - 12, input->size(), p + 12));
      const std::string want = hex_of(*input);
      EXPECT_EQ(text(version.depack(prg)), want);
      EXPECT_EQ(text(depack_lzsa_prg_default(prg, v.version)), want);
      EXPECT_EQ(text(v.entry(prg, UnpackSettings{})), want);
      EXPECT_EQ(text(unpack_with_format(
                    prg, fmt::format("lzsa@{}", v.version), UnpackSettings{})),
                want);
      EXPECT_EQ(text(unpack_with_format(prg, std::nullopt, UnpackSettings{})),
                want);
      // The other version's program operations see no program of theirs;
      // detection still names the loader's version.
      EXPECT_FALSE(lzsa_prg_find_payload(prg, v.other).found);
      EXPECT_EQ(meta_text(identify_lzsa_prg(prg, v.other)),
                PackError(UnknownFormat{}).debug());
      EXPECT_EQ(text(depack_lzsa_prg(prg, v.other, kDefaultDepackLimit)),
                PackError(UnknownFormat{}).debug());
      // The header's fields and the slot are not compared: a changed
      // header is still the program, a changed slot disagrees with the
      // container in identify only.
      ByteVec header = prg;
      std::fill(header.begin() + 2, header.begin() + 28, 0xA5);
      EXPECT_EQ(hits_text(detect_lzsa(header)), hit);
      ByteVec slot = prg;
      testing::put_be32(slot, p - 4, 7);
      EXPECT_EQ(meta_text(identify_lzsa_prg(slot, v.version)),
                corrupt_text(p - 4, "LZSA outer and payload lengths disagree"));
      EXPECT_EQ(text(depack_lzsa_prg_default(slot, v.version)), want);
      // One byte of the loader changed is no program of the project's.
      ByteVec code = prg;
      code[28 + 40] ^= 0x01;
      EXPECT_EQ(hits_text(detect_lzsa(code)), "");
    }
  }
  EXPECT_EQ(packed_count, 4u);
}

// The stored loaders are their sources assembled: the sizes, the shared
// first 12 bytes and the zero slot; objdump reads the prefix as the
// basepage, TEXT and header loads and finds the slot read where it is.
TEST(LzsaLoader, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objdump");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  using ::vq::testing::shell_quote;
  const auto dir = ::vq::testing::source_dir() /
                   "libs/vq-pack-core/src/packers/lzsa/loaders";
  std::size_t sources = 0;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    sources += entry.path().extension() == ".s" ? 1 : 0;
  EXPECT_EQ(sources, 2u);
  const struct {
    std::string_view version;
    std::string_view source;
    std::size_t size;
    std::string_view slot_read; // objdump's text of the slot's load
  } loaders[] = {{"1_0", "lzsa1", 410, "movel %pc@(0x196),%d7"},
                 {"2_0", "lzsa2", 600, "movel %pc@(0x254),%d7"}};
  const ByteVec prefix = from_hex("26 6F 00 04 24 6B 00 08 45 EA FF E4");
  for (const auto &l : loaders) {
    const std::string name(l.source);
    const auto obj = scratch / (name + ".o");
    const auto bin = scratch / (name + ".bin");
    ASSERT_TRUE(::vq::testing::run_shell(
        "m68k-linux-gnu-as -m68000 -I " + shell_quote(dir.string()) + " -o " +
        shell_quote(obj.string()) + " " +
        shell_quote((dir / (name + ".s")).string())));
    ASSERT_TRUE(::vq::testing::run_shell(
        "m68k-linux-gnu-objcopy -O binary -j .text " +
        shell_quote(obj.string()) + " " + shell_quote(bin.string())));
    const auto assembled = ::vq::testing::read_file(bin);
    ASSERT_TRUE(assembled);
    EXPECT_EQ(assembled->size(), l.size) << name;
    const auto stub = lzsa_prg_template(l.version);
    ASSERT_TRUE(stub) << stub.error().debug();
    ASSERT_EQ(stub->size(), 28 + l.size);
    EXPECT_EQ(hex_of(*assembled),
              hex_of(ByteVec(stub->begin() + 28, stub->end())))
        << name << ": run scripts/build-loaders after changing the source";
    EXPECT_EQ(find_prg_stub("LZSA", l.version)->text().size(), 2 * l.size);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), stub->begin() + 28))
        << name;
    EXPECT_EQ(be32(*stub, 28 + l.size - 4), 0u) << name;
    const auto listing = ::vq::testing::shell_output(
        "m68k-linux-gnu-objdump -D -b binary -m m68k:68000 " +
        shell_quote(bin.string()));
    ASSERT_TRUE(listing);
    const std::string dis(listing->begin(), listing->end());
    EXPECT_NE(dis.find("   0:\t266f 0004      \tmoveal %sp@(4),%a3\n"
                       "   4:\t246b 0008      \tmoveal %a3@(8),%a2\n"
                       "   8:\t45ea ffe4      \tlea %a2@(-28),%a2\n"),
              std::string::npos)
        << name << "\n"
        << dis.substr(0, 600);
    EXPECT_NE(dis.find(l.slot_read), std::string::npos) << name;
  }
}

// A program that says "success" on MIDI when the sum of its DATA segment
// is the one it carries in its last TEXT longword, "failure" otherwise.
ByteVec data_check_program(const ::vq::testing::ScratchFolder &scratch,
                           const ByteVec &data) {
  using ::vq::testing::shell_quote;
  static constexpr std::string_view kSource = R"(
start:
	movea.l	4(%sp),%a3
	movea.l	16(%a3),%a0
	move.l	20(%a3),%d1
	moveq	#0,%d0
	moveq	#0,%d2
	bra.s	2f
1:	rol.l	#1,%d0
	move.b	(%a0)+,%d2
	add.l	%d2,%d0
2:	subq.l	#1,%d1
	bcc.s	1b
	lea	ok_text(%pc),%a3
	cmp.l	sum(%pc),%d0
	beq.s	say
	lea	bad_text(%pc),%a3
say:
	moveq	#0,%d0
	move.b	(%a3)+,%d0
	beq.s	done
	move.w	%d0,-(%sp)
	move.w	#3,-(%sp)
	move.w	#3,-(%sp)
	trap	#13
	addq.l	#6,%sp
	bra.s	say
done:
	clr.w	-(%sp)
	trap	#1
ok_text:
	.asciz	"success\n"
bad_text:
	.asciz	"failure\n"
	.even
sum:
	.long	0
)";
  const auto src = scratch / "data_check.s";
  const auto obj = scratch / "data_check.o";
  const auto bin = scratch / "data_check.bin";
  ::vq::testing::write_file(src, ByteVec(kSource.begin(), kSource.end()));
  EXPECT_TRUE(::vq::testing::run_shell("m68k-linux-gnu-as -m68000 -o " +
                                       shell_quote(obj.string()) + " " +
                                       shell_quote(src.string())));
  EXPECT_TRUE(::vq::testing::run_shell(
      "m68k-linux-gnu-objcopy -O binary -j .text " + shell_quote(obj.string()) +
      " " + shell_quote(bin.string())));
  ByteVec code = ::vq::testing::read_file(bin).value_or(ByteVec{});
  EXPECT_GE(code.size(), 8u);
  std::uint32_t sum = 0;
  for (const std::uint8_t b : data)
    sum = (sum << 1 | sum >> 31) + b;
  testing::put_be32(code, code.size() - 4, sum);
  ByteVec out(28, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, static_cast<std::uint32_t>(code.size()));
  testing::put_be32(out, 6, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), code.begin(), code.end());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), 4, 0); // no relocation
  return out;
}

// DATA that takes every form of both block formats: a literal run and
// matches past the one-byte extensions, far and near distances, repeats.
ByteVec every_form_data() {
  ByteVec data = random_bytes(40000, 256, 7);
  data.insert(data.end(), 70000, 0);
  const ByteVec words = random_bytes(30000, 12, 9);
  data.insert(data.end(), words.begin(), words.end());
  data.insert(data.end(), words.begin(), words.begin() + 5000);
  data.insert(data.end(), data.begin(), data.begin() + 3000);
  return data;
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check programs find their BSS cleared, their DATA pointer
// relocated and their DATA whole. A container that declares two bytes more
// than its block gives, a file too large for the machine or a slot that
// disagrees with the container must not run.
TEST(LzsaLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const ByteVec relocated = hatari_testing::hatari_check_program(scratch, true);
  const ByteVec whole = data_check_program(scratch, every_form_data());
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  for (const std::string_view v : {"1_0", "2_0"}) {
    const std::uint64_t slot = v == "1_0" ? kLzsa1SlotOffset : kLzsa2SlotOffset;
    const auto add = [&](const std::string &what, const ByteVec &program,
                         std::uint8_t level) {
      const auto packed =
          pack_lzsa_prg(program, LzsaOptions{PackMode::prg, level}, v);
      EXPECT_TRUE(packed) << what << ": " << packed.error().debug();
      runs.push_back(
          {fmt::format("{} {}", what, v), packed.value_or(ByteVec{})});
      return packed.value_or(ByteVec{});
    };
    ByteVec huge = add("MINIMAL.PRG", minimal, 5);
    add("GEMDOS.PRG", gemdos, 9);
    add("check with an odd relocation stream", relocated, 1);
    ByteVec early = add("check of every form", whole, 9);
    const auto declared = static_cast<std::uint32_t>(whole.size() + 2);
    testing::put_be32(early, slot, declared);
    testing::put_be32(early, slot + 8, declared);
    runs.push_back({fmt::format("stream ends early {}", v), early});
    // The layout's refusals are shared: one for each version.
    if (v == "1_0") {
      testing::put_be32(huge, slot, 16u << 20);
      testing::put_be32(huge, slot + 8, 16u << 20);
      runs.push_back({fmt::format("file too large {}", v), huge});
    } else {
      testing::put_be32(huge, slot, be32(huge, slot) - 2);
      runs.push_back({fmt::format("slot disagrees {}", v), huge});
    }
  }
  hatari_testing::expect_group_outcomes(runs,
                                        hatari_testing::hatari_run_all(runs));
}

} // namespace
} // namespace vq::pack
