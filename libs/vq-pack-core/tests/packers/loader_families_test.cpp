#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::from_hex;
using testing::DetectIdentifyCase;
using testing::expect_detect_identify;
using testing::hits_text;
using testing::meta_text;
using testing::text;

// A packed program: a loader of `loader_len` bytes (header included), then
// the container; the data segment is the container alone.
ByteVec loader_program(std::size_t loader_len, const ByteVec& container) {
  ByteVec out(loader_len, 0x4E);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, static_cast<std::uint32_t>(loader_len - 28));
  testing::put_be32(out, 6, static_cast<std::uint32_t>(container.size()));
  for (std::size_t i = 10; i < 28; ++i) out[i] = 0;
  out.insert(out.end(), container.begin(), container.end());
  return out;
}

// A magic, then big-endian words at the offsets given, in a container of `len` bytes.
ByteVec magic_container(std::string_view magic, std::size_t len,
                        std::initializer_list<std::pair<std::size_t, std::uint32_t>> words) {
  ByteVec out(len, 0xA5);
  std::copy(magic.begin(), magic.end(), out.begin());
  for (const auto& [at, v] : words) testing::put_be32(out, at, v);
  return out;
}

TEST(LoaderFamilies, DetectAndIdentify) {
  const std::string_view zek{"\x01ZEK", 4};
  ByteVec multipak = magic_container(zek, 14, {{6, 300}});
  multipak[4] = 7;
  const DetectIdentifyCase cases[] = {
      {"mca data", "mcapack", magic_container("Cru_", 20, {{8, 500}}), detect_mcapack, "mcapack@1_0 0 0",
       "1_0 packed 8 unpacked 500 header 12"},
      {"mca program", "mcapack", loader_program(386, magic_container("Cru_", 20, {{8, 500}})), detect_mcapack,
       "mcapack@1_0 0 0", "1_0 packed 8 unpacked 500 header 398 prg"},
      {"mca program, data under its header", "mcapack", loader_program(386, magic_container("Cru_", 12, {{8, 500}})),
       detect_mcapack, "mcapack@1_0 0 0", "1_0 packed 0 unpacked 500 header 398 prg"},
      {"mca 11 bytes", "mcapack", magic_container("Cru_", 11, {}), detect_mcapack, "mcapack@1_0 0 0",
       "HeaderTooShort { need: 12, got: 11 }"},
      {"mca other", "mcapack", magic_container("Cru-", 20, {}), detect_mcapack, "", "MagicMismatch { offset: 0 }"},
      {"multipak data", "multipak", multipak, detect_multipak, "multipak@1_0 0 0", "1_0 packed 4 unpacked 300 header 10"},
      {"multipak program", "multipak", loader_program(386, magic_container(zek, 14, {{6, 300}})), detect_multipak,
       "multipak@1_0 0 0", "1_0 packed 4 unpacked 300 header 396 prg"},
      {"multipak 9 bytes", "multipak", magic_container(zek, 9, {}), detect_multipak, "multipak@1_0 0 0",
       "HeaderTooShort { need: 10, got: 9 }"},
      {"stcrunch data", "stcrunch", magic_container("STCR", 16, {{4, 40}}), detect_stcrunch, "stcrunch@2_0 0 0",
       "2_0 packed 4 unpacked 40 header 12"},
      {"stcrunch program", "stcrunch", loader_program(378, magic_container("STCR", 16, {{4, 40}})), detect_stcrunch,
       "stcrunch@2_0 378 0", "2_0 packed 4 unpacked 40 header 390 prg"},
      // Any twelve bytes identify as a container; only the decoder reads the magic.
      {"stcrunch any 12 bytes", "stcrunch", bytes("twelve bytes"), detect_stcrunch, "", "2_0 packed 0 unpacked 1986338914 header 12"},
      {"stcrunch 11 bytes", "stcrunch", bytes("STCR1234567"), detect_stcrunch, "stcrunch@2_0 0 0",
       "CorruptInput { offset: 0, detail: \"ST-Cruncher header truncated\" }"},
      {"stcrunch 7 bytes", "stcrunch", bytes("STCR123"), detect_stcrunch, "",
       "CorruptInput { offset: 0, detail: \"ST-Cruncher header truncated\" }"},
      {"pov data", "pov", magic_container("POV1", 10, {{4, 64}}), detect_pov, "pov@1_3 0 0",
       "1_3 packed 2 unpacked 64 header 8"},
      {"pov program", "pov", loader_program(352, magic_container("POV1", 10, {{4, 64}})), detect_pov, "pov@1_3 352 0",
       "1_3 packed 2 unpacked 64 header 360 prg"},
      {"pov 7 bytes", "pov", bytes("POV1abc"), detect_pov, "", "CorruptInput { offset: 0, detail: \"POV header truncated\" }"},
  };
  expect_detect_identify(cases);
  auto m = identify_with_format("multipak", multipak);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(MultipakMetadata{300, 7}));
  m = identify_with_format("pov", magic_container("POV1", 10, {{4, 64}}));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(PovMetadata{64, 10}));
}

TEST(LoaderFamilies, ProPackHeader) {
  // The negated unpacked length 1000 and the packed length of the stream.
  const auto esd = [](std::uint32_t packed, std::size_t len) {
    ByteVec out = magic_container("", std::max<std::size_t>(len, 8), {{0, 0xFFFFFC18u}, {4, packed}});
    out.resize(len);
    return out;
  };
  ByteVec positive = esd(4, 12);
  positive[0] = 0x7F;
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string hits;
    std::string identify;
  };
  const Case cases[] = {
      {"whole", esd(4, 12), "propack_esd@1_02 0 2", "1_02 packed 4 unpacked 1000 header 8"},
      {"one byte over", esd(4, 13), "",
       "CorruptInput { offset: 4, detail: \"Pro-Pack (E.S.D.) bitstream length does not match the container length\" }"},
      // P + 8 would wrap to 4 in 32 bits.
      {"packed length near 4 GiB", esd(0xFFFFFFFCu, 12), "",
       "CorruptInput { offset: 4, detail: \"Pro-Pack (E.S.D.) bitstream length does not match the container length\" }"},
      {"zero packed length", esd(0, 8), "",
       "CorruptInput { offset: 4, detail: \"Pro-Pack (E.S.D.) container declares a zero packed or unpacked length\" }"},
      {"top bit clear", positive, "",
       "CorruptInput { offset: 0, detail: \"Pro-Pack (E.S.D.) first field is not the negated unpacked length\" }"},
      {"7 bytes", esd(4, 7), "",
       "CorruptInput { offset: 0, detail: \"Pro-Pack (E.S.D.) container too short for the 8-byte header\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hits_text(detect_propack_esd(c.input)), c.hits) << c.name;
    EXPECT_EQ(meta_text(identify_with_format("propack_esd", c.input)), c.identify) << c.name;
  }
}

TEST(LoaderFamilies, TerminatorsProgramTest) {
  // Text of 8 bytes whose last longword declares 100 unpacked bytes.
  ByteVec prg(28 + 8 + 4, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  testing::put_be32(prg, 2, 8);
  testing::put_be32(prg, 32, 100);
  ByteVec too_big = prg;
  testing::put_be32(too_big, 32, 0x1000001);
  ByteVec past_end = prg;
  testing::put_be32(past_end, 2, 13);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string identify;
  };
  const Case cases[] = {
      {"no program", bytes("not a program at all, just thirty-four bytes"), "UnknownFormat"},
      {"declares over 16 MiB", too_big, "UnknownFormat"},
      {"text past the file", past_end, "UnknownFormat"},
      {"34 bytes", ByteVec(prg.begin(), prg.begin() + 33), "UnknownFormat"},
      // The trial depack itself: no verdict while its decoder is missing.
      {"trial", prg, "PackFailed { detail: \"internal: depack_terminators is not available yet\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meta_text(identify_with_format("terminators", c.input)), c.identify) << c.name;
    EXPECT_EQ(hits_text(detect_terminators(c.input)), "") << c.name;
  }
}

TEST(LoaderFamilies, DepackOnlyAndLoaderPacks) {
  const ByteVec data = bytes("bytes that nobody packs");
  struct Case {
    std::string_view format;
    PackSettings settings;
    std::string expect;
  };
  // The versions' own pack with settings: the registry refuses a version
  // that cannot pack before it is asked.
  const Case depack_only[] = {
      {"terminators", {}, "PackNotSupported { id: \"terminators\" }"},
      {"propack_esd", {}, "PackNotSupported { id: \"propack_esd\" }"},
      {"terminators", PackSettings{std::nullopt, NoOptions{}, true},
       "InvalidOptions { id: \"2_5\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"propack_esd", PackSettings{std::nullopt, NoOptions{}, true},
       "InvalidOptions { id: \"1_02\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"terminators", PackSettings{10, NoOptions{}, false}, "OutputTooLarge { unpacked: 100, limit: 10 }"},
      {"propack_esd", PackSettings{10, NoOptions{}, false}, "OutputTooLarge { unpacked: 100, limit: 10 }"},
  };
  for (const Case& c : depack_only) {
    const auto v = lookup_packer_version(c.format);
    ASSERT_TRUE(v) << c.format;
    EXPECT_EQ(text(v->version->pack_with_settings(data, c.settings)), c.expect) << c.format;
  }
  EXPECT_EQ(text(pack_with_format("terminators", data, {})), "PackNotSupported { id: \"2_5\" }");
  const Case cases[] = {
      {"stcrunch", PackSettings{std::nullopt, StcrunchOptions{PackMode::prg, 12}, false},
       "PackFailed { detail: \"internal: pack_stcrunch_prg is not available yet\" }"},
      {"multipak", PackSettings{std::nullopt, MultipakOptions{PackMode::prg}, false},
       "InvalidOptions { id: \"multipak\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_with_format(c.format, data, c.settings)), c.expect) << c.format;
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// A Pro-Pack (E.S.D.) container of `unpacked` bytes whose bitstream holds
// `bits` in reading order: words filled from their top bit, the first word
// read being the last one stored.
ByteVec esd_container(std::uint32_t unpacked, std::string_view bits) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (i % 32 == 0) words.push_back(0);
    if (bits[i] == '1') words.back() |= 0x80000000u >> (i % 32);
  }
  ByteVec out(8, 0);
  testing::put_be32(out, 0, 0u - unpacked);
  testing::put_be32(out, 4, static_cast<std::uint32_t>(words.size() * 4));
  for (auto w = words.rbegin(); w != words.rend(); ++w) {
    out.resize(out.size() + 4);
    testing::put_be32(out, out.size() - 4, *w);
  }
  return out;
}

TEST(ProPackEsd, Decodes) {
  // Flag 0, count (selector 00) 1, the byte 'A'.
  const std::string one_literal = "0" "00" "0001" "01000001";
  // Two literals "ab" (written as b then a), then a copy of 3 at distance 2
  // (field b = 0), ending the 5 bytes "ababa"... read from the end.
  const std::string run_then_copy = "0" "00" "0010" "01100010" "01100001" "00" "0010" "00" "0000";
  // A copy whose length field is 65533 writes nothing; a flag follows.
  const std::string skip = "1" "00" "0000" "11" "1111111111111101" "0" "00" "0001" "01000001";
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"the documented byte", from_hex("FFFFFFFF 00000004 02820000"), "=41"},
      {"one literal", esd_container(1, one_literal), "=41"},
      {"run then overlapping copy", esd_container(5, run_then_copy), "=6261626162"},
      {"length 65533 copies nothing", esd_container(1, skip), "=41"},
      {"zero literal run", esd_container(1, "0" "00" "0000"),
       "CorruptInput { offset: 0, detail: \"Pro-Pack literal run of zero length would never advance\" }"},
      {"literal past the start", esd_container(1, "0" "00" "0010" "01000001" "01000001"),
       "CorruptInput { offset: 0, detail: \"Pro-Pack literal run wrote past the start of the output\" }"},
      // One literal, then a copy of 3 at distance 0 that runs off the start.
      {"source underflow", esd_container(2, "0" "00" "0001" "01000001" "00" "0000" "00" "0000"),
       "CorruptInput { offset: 0, detail: \"Pro-Pack back-reference source underflow\" }"},
      {"copy past the start", esd_container(2, "0" "00" "0001" "01000001" "00" "0001" "00" "0000"),
       "CorruptInput { offset: 0, detail: \"Pro-Pack back-reference wrote past the start of the output\" }"},
      {"source past the end", esd_container(2, "0" "00" "0001" "01000001" "00" "0011" "00" "0000"),
       "CorruptInput { offset: 3, detail: \"Pro-Pack back-reference source past the unpacked length\" }"},
      {"stream used up", esd_container(200, one_literal),
       "CorruptInput { offset: 0, detail: \"Pro-Pack bitstream ran out before the bit store could be refilled\" }"},
      {"three-byte stream", from_hex("FFFFFFFF 00000003 028200"),
       "CorruptInput { offset: 3, detail: \"Pro-Pack bitstream ran out before the bit store could be refilled\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_propack_esd(c.input)), c.expect) << c.name;
  }
  // Through the chain: the tentative hit decodes and is taken.
  EXPECT_EQ(text(unpack_with_format(esd_container(5, run_then_copy), std::nullopt, UnpackSettings{})), "=6261626162");
  // A declared 2 GiB is refused before anything is reserved, also without a caller's limit.
  const auto v = lookup_packer_version("propack_esd");
  ASSERT_TRUE(v);
  EXPECT_EQ(text(v->version->depack(from_hex("80000000 00000004 02820000"))),
            "OutputTooLarge { unpacked: 2147483648, limit: 67108864 }");
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

ByteVec pov_block(std::uint32_t unpacked, std::string_view groups) {
  ByteVec out = bytes("POV1");
  out.resize(8);
  testing::put_be32(out, 4, unpacked);
  const ByteVec g = from_hex(groups);
  out.insert(out.end(), g.begin(), g.end());
  return out;
}

TEST(PovCodec, PacksTheDocumentedBlocks) {
  ByteVec gap = from_hex("78797A");
  gap.insert(gap.end(), 20, 0);
  gap.insert(gap.end(), {0x78, 0x79, 0x7A});
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string groups;
  };
  const Case cases[] = {
      {"two literals and a match", from_hex("4142414241424142"), "2041420401"},
      // A run is preferred to a match of the same length.
      {"runs of 256 and 44", ByteVec(300, 0x51), "C00051FF00512B"},
      {"literals, a run, a far match", gap, "1878797A00001301 16"},
      {"empty", {}, ""},
  };
  for (const Case& c : cases) {
    const auto packed = pack_pov(c.input);
    ASSERT_TRUE(packed) << c.name;
    std::string groups = c.groups;
    std::erase(groups, ' ');
    EXPECT_EQ(text(*packed), text(pov_block(static_cast<std::uint32_t>(c.input.size()), groups))) << c.name;
    EXPECT_EQ(text(depack_pov(*packed)), text(c.input)) << c.name;
  }
  // Text with repeats near and far, and a long run, through the version.
  ByteVec mixed;
  for (int i = 0; i < 3000; ++i) mixed.push_back(static_cast<std::uint8_t>("the packer packs the pack"[i % 25] + (i / 700)));
  mixed.insert(mixed.end(), 600, 0xEE);
  const auto r = testing::round_trip("pov", mixed, mixed);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.same);
  EXPECT_LT(r.packed.size(), mixed.size() / 4);
}

TEST(PovCodec, DecoderFailures) {
  struct Case {
    std::string_view name;
    ByteVec block;
    std::string expect;
  };
  const Case cases[] = {
      {"empty output", pov_block(0, ""), "="},
      {"ends after a group", pov_block(9, "00 4142434445464748"),
       "CorruptInput { offset: 17, detail: \"POV uncompressed length mismatch\" }"},
      {"ends inside a group", pov_block(3, "0041"  "42"), "CorruptInput { offset: 11, detail: \"unexpected EOF in literal stream\" }"},
      {"extra bytes ignored", pov_block(1, "0041 FFFFFF"), "=41"},
      {"match before the output", pov_block(4, "40 41 0101"), "CorruptInput { offset: 12, detail: \"POV match offset exceeds output buffer\" }"},
      {"cut run", pov_block(4, "80 0041"), "CorruptInput { offset: 10, detail: \"unexpected EOF in RLE token\" }"},
      {"cut long match", pov_block(40, "40 41 0F00"), "CorruptInput { offset: 12, detail: \"unexpected EOF in extra length byte\" }"},
      {"cut tag", pov_block(4, "40 41"), "CorruptInput { offset: 10, detail: \"unexpected EOF in special tag\" }"},
      {"other magic", from_hex("504F5632 00000000"), "CorruptInput { offset: 0, detail: \"POV invalid magic\" }"},
      {"7 bytes", bytes("POV1abc"), "CorruptInput { offset: 0, detail: \"POV payload smaller than 8-byte header\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_pov(c.block)), c.expect) << c.name;
  // Without a caller's limit the declared length is held to the default one
  // before anything is reserved.
  const auto v = lookup_packer_version("pov");
  ASSERT_TRUE(v);
  EXPECT_EQ(text(v->version->depack(pov_block(0xFFFFFFFF, "00"))), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// A "Cru_" container of `unpacked` bytes: the bits in reading order, each
// byte filled from its lowest bit.
ByteVec cru(std::uint32_t unpacked, std::string_view bits) {
  ByteVec out = magic_container("Cru_", 12, {{8, unpacked}});
  std::size_t n = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<std::uint8_t>(1u << (n % 8));
    ++n;
  }
  testing::put_be32(out, 4, static_cast<std::uint32_t>(out.size()));
  return out;
}

TEST(McaCodec, Decodes) {
  // 'A' (0x41) and 'B' (0x42) as 8-bit fields, lowest bit first.
  const std::string a = "0 10000010";
  const std::string b = "0 01000010";
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"literals", cru(2, a + b), "=4142"},
      {"two-byte copy", cru(4, a + b + "10 10000000"), "=41424142"},
      {"three-byte copy", cru(5, a + b + "110 100000000"), "=4142414241"},
      {"four-byte copy", cru(5, a + "1110 0000000000"), "=4141414141"},
      {"long copy, cut at the target", cru(4, a + "1111 00000000 000000000000"), "=41414141"},
      // The stream ends before the target: a short output is no success.
      {"ends early", cru(9, a + "1110 0000000000" + a),
       "CorruptInput { offset: 16, detail: \"MCA stream ended before the declared length\" }"},
      {"empty", cru(0, ""), "="},
      {"offset before the output", cru(4, a + "10 10000000"),
       "CorruptInput { offset: 15, detail: \"match offset before start of output buffer\" }"},
      {"literal cut", cru(2, a + "0 1"), "CorruptInput { offset: 14, detail: \"truncated literal byte in bitstream\" }"},
      {"other magic", magic_container("Cru-", 12, {}), "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_mcapack(c.input, std::nullopt)), c.expect) << c.name;
  EXPECT_EQ(text(depack_mcapack(cru(4, a + b + "10 10000000"), 3)), "OutputTooLarge { unpacked: 4, limit: 3 }");
  EXPECT_EQ(text(depack_mcapack(cru(4, a + b + "10 10000000"), 4)), "=41424142");
  EXPECT_EQ(text(unpack_with_format(cru(4, a + b + "10 10000000"), std::nullopt, UnpackSettings{})), "=41424142");
  // A program's container, behind the loader, through the version.
  EXPECT_EQ(text(unpack_with_format(loader_program(386, cru(4, a + b + "10 10000000")), "mcapack", UnpackSettings{})),
            "=41424142");
}

// Multi-Pak's stream is MCA's behind a 10-byte header.
TEST(MultipakCodec, Decodes) {
  const auto zek = [](std::uint32_t unpacked, std::string_view bits) {
    ByteVec c = cru(unpacked, bits);
    ByteVec out = magic_container(std::string_view{"\x01ZEK\x05", 5}, 10, {{6, unpacked}});
    out[5] = 0;
    out.insert(out.end(), c.begin() + 12, c.end());
    return out;
  };
  const std::string a = "0 10000010";
  const std::string b = "0 01000010";
  const ByteVec abab = zek(4, a + b + "10 10000000");
  EXPECT_EQ(text(depack_multipak(abab, std::nullopt)), "=41424142");
  EXPECT_EQ(text(depack_multipak(abab, 3)), "OutputTooLarge { unpacked: 4, limit: 3 }");
  EXPECT_EQ(text(depack_multipak(zek(0, ""), std::nullopt)), "=");
  // The stream ends between two tokens, three bytes short.
  EXPECT_EQ(text(depack_multipak(zek(9, a + "1110 0000000000" + a), std::nullopt)),
            "CorruptInput { offset: 14, detail: \"Multi-Pak stream ended before the declared length\" }");
  // Cut inside a token: the truncated field, at the input's end.
  const ByteVec cut = zek(4, a + "1111 0000");
  EXPECT_EQ(text(depack_multipak(cut, std::nullopt)),
            fmt::format("CorruptInput {{ offset: {}, detail: \"truncated match offset in bitstream\" }}", cut.size()));
  EXPECT_EQ(text(depack_multipak(magic_container("\x01LOB", 12, {}), std::nullopt)), "MagicMismatch { offset: 0 }");
  EXPECT_EQ(text(unpack_with_format(abab, std::nullopt, UnpackSettings{})), "=41424142");
  EXPECT_EQ(text(unpack_with_format(loader_program(386, abab), "multipak", UnpackSettings{})), "=41424142");
}

}  // namespace
}  // namespace vq::pack
