#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/ice.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

using testing::candidate_mix;
using testing::put_be32;

// A container around `stream` (stored front to back as the decoder sees it
// from its end), with the given header words.
ByteVec ice_container(std::string_view magic, const ByteVec& stream, std::uint32_t unpacked,
                      std::optional<std::uint32_t> crunched = std::nullopt) {
  ByteVec out(12, 0);
  std::copy(magic.begin(), magic.end(), out.begin());
  put_be32(out, 4, crunched.value_or(static_cast<std::uint32_t>(12 + stream.size())));
  put_be32(out, 8, unpacked);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

std::string error_text(const PackResult<ByteVec>& r) { return r ? "ok" : r.error().debug(); }

// Hand-made streams: each shows one code of the format. The bits are read
// from the last byte downwards, top bit first, with the lowest 1 bit of the
// last byte as the end marker.
TEST(IceV240Decode, HandMadeStreams) {
  struct Case {
    std::string_view name;
    ByteVec stream;
    std::uint32_t unpacked;
    std::string expect;  // "=" and the output, or the error
  };
  const Case cases[] = {
      // 1 (literal) 0 (one byte): the literal sits just below the bit byte.
      {"one literal", {'A', 0xA0}, 1, "=A"},
      // One literal, then length 2 (0) with the short offset 0 + 000000:
      // distance 1 repeats the byte above; the last three bits come from
      // the byte below the literal.
      {"literal then distance-1 match", {0x00, 'B', 0x81}, 3, "=BBB"},
      {"nothing to decode", {}, 0, "="},
      {"stream ends before the first bit", {0x80}, 1,
       "CorruptInput { offset: 12, detail: \"packed bitstream exhausted\" }"},
      {"literal run longer than the output", {'A', 'B', 0xC8}, 1,
       "CorruptInput { offset: 0, detail: \"literal overruns output\" }"},
      {"literal bytes below the stream", {0xA0}, 1,
       "CorruptInput { offset: 11, detail: \"literal source underruns packed payload\" }"},
  };
  for (const Case& c : cases) {
    auto out = depack_ice_v240_data(ice_container("ICE!", c.stream, c.unpacked));
    EXPECT_EQ(out ? "=" + std::string(out->begin(), out->end()) : error_text(out), c.expect) << c.name;
  }
}

TEST(IceV240Decode, HeaderChecks) {
  const ByteVec one_literal{'A', 0xA0};
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint64_t limit;
    std::string expect;
  };
  ByteVec short_header = ice_container("ICE!", one_literal, 1);
  short_header.resize(10);
  const Case cases[] = {
      {"Ice! magic", ice_container("Ice!", one_literal, 1), kIceDefaultLimit, "MagicMismatch { offset: 0 }"},
      {"header cut at 10", short_header, kIceDefaultLimit, "HeaderTooShort { need: 12, got: 10 }"},
      {"length past the input", ice_container("ICE!", one_literal, 1, 15), kIceDefaultLimit,
       "CorruptInput { offset: 4, detail: \"crunched_len exceeds blob size\" }"},
      {"length below the header", ice_container("ICE!", one_literal, 1, 11), kIceDefaultLimit,
       "CorruptInput { offset: 4, detail: \"invalid crunched_len\" }"},
      {"over the limit", ice_container("ICE!", one_literal, 2), 1, "OutputTooLarge { unpacked: 2, limit: 1 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(depack_ice_v240_data(c.input, c.limit)), c.expect) << c.name;
  // The 2.20 form takes either magic.
  auto any = depack_ice_v240_data_any_magic(ice_container("Ice!", one_literal, 1));
  ASSERT_TRUE(any) << error_text(any);
  EXPECT_EQ(std::string(any->begin(), any->end()), "A");
}

TEST(IceV240Decode, ProgramMemberScan) {
  ByteVec prg(28, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  const ByteVec member = ice_container("ICE!", {'A', 0xA0}, 1);
  ByteVec good = prg;
  good.insert(good.end(), member.begin(), member.end());
  auto m = find_packed_prg_member(good, kIceMagic);
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (PrgMember{28, 14, 1}));
  auto out = depack_ice_v240(good);
  ASSERT_TRUE(out) << error_text(out);
  EXPECT_EQ(std::string(out->begin(), out->end()), "A");
  auto meta = identify_ice_v240(good);
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->is_program);
  EXPECT_EQ(meta->unpacked_len, 1u);

  ByteVec long_member = good;
  put_be32(long_member, 32, 15);
  EXPECT_EQ(find_packed_prg_member(long_member, kIceMagic).error().debug(),
            "CorruptInput { offset: 32, detail: \"packed PRG member extent is outside its carrier\" }");
  // The first "ICE!" inside the header stops the scan.
  ByteVec in_header = good;
  std::copy_n("ICE!", 4, in_header.begin() + 10);
  EXPECT_TRUE(find_packed_prg_member(in_header, kIceMagic).error().is<UnknownFormat>());
  EXPECT_EQ(identify_ice_v240(in_header).error().debug(), "MagicMismatch { offset: 0 }");
}

// Cut and flipped real streams never read or write outside their buffers
// (ASan build); they give an error or some output within the declared length.
TEST(IceV240Decode, DamagedCorpusStreams) {
  VQ_LOAD_CORPUS(packed, "packed/test_neo.ice_231p");
  std::size_t errors = 0;
  for (std::size_t cut = 0; cut < packed.size(); cut += 7) {
    ByteVec part(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(cut));
    auto out = depack_ice_v240_data(part);
    errors += out ? 0 : 1;
  }
  EXPECT_EQ(errors, (packed.size() + 6) / 7);  // a cut container is always refused
  for (std::size_t at = 12; at < packed.size(); at += 3) {
    ByteVec flipped = packed;
    flipped[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
    auto out = depack_ice_v240_data(flipped);
    if (out) {
      EXPECT_EQ(out->size(), 32128u) << at;
    }
  }
}

// Every explicit format over the real files gives the original byte for
// byte; a picture keeps its 128-byte file header unpacked.
TEST(IceV240Decode, CorpusFilesGiveTheOriginals) {
  const testing::CorpusOriginal cases[] = {
      {"test_C1.ice_24", "ice@2.40", "test_C1.raw"},      {"test_C1.ice_24", "ice@2.4", "test_C1.raw"},
      {"test_C1.ice_231", "ice@2.40", "test_C1.raw"},     {"test_C1.ice_22", "ice@2.20", "test_C1.raw"},
      {"test_neo.ice_231p", "ice@2.40", "test_neo.raw"},  {"test_neo.ice_231p", "ice@2.31", "test_neo.raw"},
      {"test_neo.ice_234p", "ice@2.40", "test_neo.raw"},  {"test_neo.ice_22p", "ice@2.20", "test_neo.raw"},
      {"test_neo2.ice_234p", "ice@2.40", "test_neo2.raw"}, {"test_neo2.ice_234p", "ice@2.34", "test_neo2.raw"},
      {"test_C1.ice_231", "ice@2.31", "test_C1.raw"},
      {"test_C1.ice_211", "ice@2.11", "test_C1.raw"},     {"test_C1.ice_211", "ice@2.12", "test_C1.raw"},
      {"test_C1.ice_211", "ice@2.13", "test_C1.raw"},     {"test_neo.ice_211p", "ice@2.11", "test_neo.raw"},
      {"test_neo.ice_211p", "ice@2.13", "test_neo.raw"},  {"test_C1.ice_113", "ice@1.13", "test_C1.raw"},
      {"test_C1.ice_113", "ice@1.0", "test_C1.raw"},
  };
  const auto check = testing::check_corpus_originals(cases);
  if (check.found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(check.found, std::size(cases));
  EXPECT_EQ(check.failures, std::vector<std::string>{});
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// 2.4 is the 2.40 decoder under its own version text; a 12-byte "ICE!"
// header with lengths that do not fit is still an ICE container to identify.
TEST(IceVersions, IdentifyTexts) {
  const ByteVec data = ice_container("ICE!", {'A', 0xA0}, 1);
  for (std::string_view v : {"2.40", "2.4", "2.31"}) {
    auto m = identify_with_format(fmt::format("ice@{}", v), data);
    ASSERT_TRUE(m) << v;
    EXPECT_EQ(m->version, v);
    EXPECT_EQ(m->packer_metadata, PackerMetadata(IceMetadata{{'I', 'C', 'E', '!'}, 14, 1, 2})) << v;
  }
  auto bad = identify_with_format("ice@2.40", ice_container("ICE!", {}, 5, 400));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().debug(), "CorruptInput { offset: 4, detail: \"crunched_len exceeds blob size\" }");
  auto early = identify_with_format("ice@2.20", ice_container("Ice!", {'A', 0xA0}, 1));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->version, "2.20");
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

using testing::hits_text;
using testing::meta_text;
using testing::text;

ByteVec be32_bytes(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// A 1.13 data stream: the packed bytes, then the unpacked length and "Ice!".
ByteVec v113_stream(const ByteVec& packed, std::uint32_t unpacked) {
  ByteVec out = packed;
  const ByteVec len = be32_bytes(unpacked);
  out.insert(out.end(), len.begin(), len.end());
  out.insert(out.end(), {'I', 'c', 'e', '!'});
  return out;
}

// One literal "A": the bits 1 (literal), 0 (one byte), then for 2.11 the
// picture flag 0, then the end marker, all in one 32-bit buffer word.
const ByteVec kOneLiteral = {'A', 0x90, 0x00, 0x00, 0x00};

TEST(IceV211Decode, ContainerAndStreamErrors) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint64_t limit;
    std::string expect;
  };
  ByteVec cut = ice_container("Ice!", kOneLiteral, 1);
  cut.resize(11);
  const Case cases[] = {
      {"one literal, odd crunched_len", ice_container("Ice!", kOneLiteral, 1), kIceDefaultLimit, "=41"},
      {"nothing to decode", ice_container("Ice!", {0x80, 0, 0, 0}, 0), kIceDefaultLimit, "="},
      {"ICE! is no 2.11 container", ice_container("ICE!", kOneLiteral, 1), kIceDefaultLimit,
       "MagicMismatch { offset: 0 }"},
      {"header cut", cut, kIceDefaultLimit, "HeaderTooShort { need: 12, got: 11 }"},
      {"crunched_len below the header", ice_container("Ice!", kOneLiteral, 1, 11), kIceDefaultLimit,
       "CorruptInput { offset: 4, detail: \"crunched_len outside the blob\" }"},
      {"crunched_len past the input", ice_container("Ice!", kOneLiteral, 1, 18), kIceDefaultLimit,
       "CorruptInput { offset: 4, detail: \"crunched_len outside the blob\" }"},
      {"over the caller's limit", ice_container("Ice!", kOneLiteral, 2), 1, "OutputTooLarge { unpacked: 2, limit: 1 }"},
      {"over 64 MiB whatever the limit", ice_container("Ice!", kOneLiteral, 0x4000001), 0x8000000,
       "OutputTooLarge { unpacked: 67108865, limit: 67108864 }"},
      // The literal byte would come from the header.
      {"literal below the stream", ice_container("Ice!", {0x90, 0, 0, 0}, 1), kIceDefaultLimit,
       "CorruptInput { offset: 12, detail: \"packed bitstream exhausted\" }"},
      {"literal run longer than the output", ice_container("Ice!", {'A', 'B', 0xC0, 0x80, 0, 0}, 1), kIceDefaultLimit,
       "CorruptInput { offset: 13, detail: \"literal run underflows the output\" }"},
      // A match of two bytes at the first token has no source above it.
      {"match above the output", ice_container("Ice!", {0x00, 0x00, 0x00, 0x01}, 2), kIceDefaultLimit,
       "CorruptInput { offset: 12, detail: \"match source past the end of the output\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_ice_v211(c.input, c.limit)), c.expect) << c.name;
}

TEST(IceV113Decode, TrailerAndStream) {
  // 19 one bits: a literal flag and the longest count code, 15 + 1023.
  const ByteVec longest_code = {0xFF, 0xFF, 0xF0, 0x00};
  ByteVec longest(1038, 'x');
  longest.insert(longest.end(), longest_code.begin(), longest_code.end());
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"one literal from the first byte", v113_stream(kOneLiteral, 1), "=41"},
      {"twelve bytes, nothing to decode", v113_stream({0, 0, 0, 0}, 0), "="},
      {"trailer alone, nothing to decode", v113_stream({}, 0), "="},
      {"trailer alone, something to decode", v113_stream({}, 1),
       "CorruptInput { offset: 0, detail: \"stream too short for the initial bit buffer\" }"},
      {"seven bytes", ByteVec{'1', 'I', 'c', 'e', '!', 0, 0},
       "CorruptInput { offset: 7, detail: \"1.13 stream shorter than its 8-byte trailer\" }"},
      {"other magic", ByteVec{0, 0, 0, 1, 'I', 'C', 'E', '!'}, "MagicMismatch { offset: 4 }"},
      {"no bits left", v113_stream({0x80, 0, 0, 0}, 1),
       "CorruptInput { offset: 0, detail: \"packed bitstream exhausted\" }"},
      {"1038 literals, the longest run", v113_stream(longest, 1038), text(ByteVec(1038, 'x'))},
      {"1038 literals into 1037 bytes", v113_stream(longest, 1037),
       "CorruptInput { offset: 1, detail: \"literal run underflows the output\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_ice_v113(c.input)), c.expect) << c.name;
  auto over = depack_ice_v113(v113_stream(kOneLiteral, 5), 4);
  EXPECT_EQ(text(over), "OutputTooLarge { unpacked: 5, limit: 4 }");
}

// A group whose one set bit moves to a known place: 2.11 gathers the top
// bits of w3 first, 2.12 the bits of w0 first in the other order.
TEST(IcePictureRestores, GroupOrderAndScreenLength) {
  struct Case {
    std::string_view name;
    ByteVec group;
    std::string v211;
    std::string v212;
  };
  const Case cases[] = {
      {"w3 all ones", {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, "=F000F000F000F000", "=000F000F000F000F"},
      {"top bit of w0", {0x80, 0, 0, 0, 0, 0, 0, 0}, "=0008000000000000", "=0000000000008000"},
      {"lowest bit of w0", {0, 0x01, 0, 0, 0, 0, 0, 0}, "=0000000000000001", "=1000000000000000"},
  };
  for (const Case& c : cases) {
    ByteVec screen(32000, 0);
    std::copy(c.group.begin(), c.group.end(), screen.end() - 8);
    ASSERT_TRUE(ice_v211_restore_picture(screen)) << c.name;
    EXPECT_EQ(text(ByteVec(screen.end() - 8, screen.end())), c.v211) << c.name;
    ByteVec plain = c.group;
    ice_v212_restore_picture(plain);
    EXPECT_EQ(text(plain), c.v212) << c.name;
  }
  // 2.11 re-orders only the last 32000 bytes; 2.12 leaves a short tail alone.
  ByteVec longer(32034, 0);
  longer[6] = 0xFF;
  longer[7] = 0xFF;
  longer[32034 - 2] = 0xFF;
  longer[32034 - 1] = 0xFF;
  ASSERT_TRUE(ice_v211_restore_picture(longer));
  EXPECT_EQ(text(ByteVec(longer.begin(), longer.begin() + 8)), "=000000000000FFFF");
  EXPECT_EQ(text(ByteVec(longer.end() - 8, longer.end())), "=F000F000F000F000");
  ByteVec tail = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xAB};
  ice_v212_restore_picture(tail);
  EXPECT_EQ(text(tail), "=000F000F000F000FAB");
  for (const std::size_t len : {31999u, 32260u}) {
    ByteVec odd(len, 0);
    EXPECT_EQ(ice_v211_restore_picture(odd).error().debug(),
              fmt::format("CorruptInput {{ offset: {}, detail: \"early picture stream has a non-screen decrunched "
                          "length\" }}",
                          len))
        << len;
  }
  ByteVec last(32259, 0);
  EXPECT_TRUE(ice_v211_restore_picture(last));
}

// The real picture packed by 2.11 carries the picture flag: the 2.12 restore
// gives other bytes.
TEST(IcePictureRestores, RealPictureNeedsItsOwnVariant) {
  VQ_LOAD_CORPUS(packed, "packed/test_neo.ice_211p");
  EXPECT_TRUE(probe_ice_v211_picture_flag(packed));
  auto v211 = depack_ice_v211_picture(packed, IcePictureVariant::v211);
  auto v212 = depack_ice_v211_picture(packed, IcePictureVariant::v212);
  ASSERT_TRUE(v211 && v212);
  EXPECT_EQ(v211->size(), v212->size());
  EXPECT_NE(*v211, *v212);
}

// A 1.13 packed program around the one-literal stream: the loader's branch
// and mark, the packed-end immediate at 62, the plain length behind the stream.
ByteVec v113_program(std::uint64_t stream_at, std::uint64_t code_at = 0) {
  ByteVec prg(stream_at, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  prg[28] = 0x60;
  prg[29] = 0x18;
  std::copy_n("Pack-Ice", 8, prg.begin() + 30);
  if (code_at != 0) {
    const ByteVec code = {0x20, 0x0A, 0x02, 0x40, 0xFF, 0xFE, 0x24, 0x40};
    std::copy(code.begin(), code.end(), prg.begin() + static_cast<std::ptrdiff_t>(code_at));
  }
  prg.insert(prg.end(), kOneLiteral.begin(), kOneLiteral.end());
  put_be32(prg, 62, static_cast<std::uint32_t>(prg.size() - 24));
  const ByteVec plain = be32_bytes(1);
  prg.insert(prg.end(), plain.begin(), plain.end());
  prg.insert(prg.end(), {'I', 0, 0, 0, 0});
  return prg;
}

TEST(IceV113Program, RecognitionAndPayload) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // "offset length plain" or the error
  };
  ByteVec short_file = v113_program(540);
  short_file.resize(543);
  ByteVec end_past = v113_program(540);
  put_be32(end_past, 62, static_cast<std::uint32_t>(end_past.size() - 3));
  ByteVec end_before = v113_program(540);
  put_be32(end_before, 62, 515);
  ByteVec trailer_cut = v113_program(540);
  trailer_cut.resize(547);
  ByteVec other_branch = v113_program(540);
  other_branch[29] = 0x08;
  const Case cases[] = {
      {"first loader", v113_program(540), "540 5 1"},
      {"revision with its code at 166", v113_program(550, 166), "550 5 1"},
      {"revision with its code at 178", v113_program(562, 178), "562 5 1"},
      {"543 bytes", short_file, "UnknownFormat"},
      {"early loader's branch", other_branch, "UnknownFormat"},
      {"end past the file", end_past,
       "CorruptInput { offset: 62, detail: \"1.13 PRG packed-end immediate is outside the file\" }"},
      {"end before the stream", end_before,
       "CorruptInput { offset: 62, detail: \"1.13 PRG packed-end immediate is outside the file\" }"},
      {"plain length cut", trailer_cut,
       "CorruptInput { offset: 545, detail: \"1.13 PRG plain-length trailer is outside the file\" }"},
  };
  for (const Case& c : cases) {
    auto found = ice_find_v113_prg(c.input);
    const std::string got = found ? fmt::format("{} {} {}", found->stream_offset, found->stream_len, found->plain_len)
                                  : found.error().debug();
    EXPECT_EQ(got, c.expect) << c.name;
    EXPECT_EQ(is_ice_113_prg(c.input), found.has_value()) << c.name;
  }
  const ByteVec prg = v113_program(550, 166);
  EXPECT_EQ(text(depack_ice_v113(prg)), "=41");
  EXPECT_EQ(meta_text(identify_ice_v113(prg)), "1.13 packed 17 unpacked 1 header 12 prg");
  EXPECT_EQ(hits_text(detect_ice(prg)), "ice@1.13 550 0");
  EXPECT_EQ(text(unpack_with_format(prg, "ice@1.13", UnpackSettings{})), "=41");
  EXPECT_EQ(text(depack_ice_v113(prg, 0)), "OutputTooLarge { unpacked: 1, limit: 0 }");
  // A rejected program is read as a data stream.
  EXPECT_EQ(text(depack_ice_v113(trailer_cut)), "MagicMismatch { offset: 543 }");
}

// The early loader's payload becomes a container for the 2.11 decoder.
TEST(IceEarlyProgram, PayloadBecomesAContainer) {
  ByteVec file(540, 0);
  file.insert(file.end(), kOneLiteral.begin(), kOneLiteral.end());
  const IceEarlyPrg found{540, 17, 1};
  const ByteVec rebuilt = ice_early_prg_to_container(found, file);
  EXPECT_EQ(rebuilt, ice_container("Ice!", kOneLiteral, 1));
  EXPECT_EQ(text(depack_ice_v211_picture(rebuilt, IcePictureVariant::v211)), "=41");
}

TEST(IceDetect, Rules) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  ByteVec prg(28, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  const auto program_with = [&](std::size_t at) {
    ByteVec p = prg;
    p.resize(at, 0);
    const ByteVec member = ice_container("Ice!", {'A', 0xA0}, 1);
    p.insert(p.end(), member.begin(), member.end());
    return p;
  };
  const Case cases[] = {
      {"ICE! with inconsistent lengths", ice_container("ICE!", {}, 5, 400), "ice@2.40 0 0"},
      {"Ice! header", ice_container("Ice!", kOneLiteral, 1), "ice@2.11 0 0; ice@2.20 0 0"},
      {"eleven bytes of ICE!", ByteVec{'I', 'C', 'E', '!', 0, 0, 0, 0, 0, 0, 0}, ""},
      {"1.13 trailer at the ceiling", v113_stream({0}, 0x4000000), "ice@1.13 0 0"},
      {"1.13 trailer above the ceiling", v113_stream({0}, 0x4000001), ""},
      {"Ice! member at 452", program_with(452), "ice@2.20 452 0"},
      {"Ice! member at 474", program_with(474), "ice@2.20 474 0"},
      {"Ice! member at 460 without a loader", program_with(460), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hits_text(detect_ice(c.input)), c.expect) << c.name;
}

TEST(IceVersions, RoutingAndRefusals) {
  const ByteVec data = ice_container("Ice!", kOneLiteral, 1);
  for (std::string_view v : {"2.11", "2.12", "2.13"}) {
    auto m = identify_with_format(fmt::format("ice@{}", v), data);
    EXPECT_EQ(meta_text(m), fmt::format("{} packed 17 unpacked 1 header 12", v));
    EXPECT_EQ(text(unpack_with_format(data, fmt::format("ice@{}", v), UnpackSettings{})), "=41") << v;
  }
  EXPECT_EQ(meta_text(identify_with_format("ice@1.0", v113_stream({}, 0))), "1.0 packed 0 unpacked 0 header 8");
  struct Case {
    std::string_view format;
    IceOptions options;
    bool optimal;
    std::string expect;
  };
  const IceOptions prg_picture{PackMode::prg, LoaderFlavour::corrected, true, true};
  const IceOptions prg{PackMode::prg, LoaderFlavour::corrected, false, true};
  const Case cases[] = {
      {"ice@2.11", prg_picture, false,
       "InvalidOptions { id: \"ice\", detail: \"picture_mode is only valid for data mode\" }"},
      {"ice@2.12", prg_picture, false,
       "InvalidOptions { id: \"ice\", detail: \"picture_mode is only valid for data mode\" }"},
      {"ice@2.20", prg_picture, false,
       "InvalidOptions { id: \"ice\", detail: \"picture_mode is only valid for data mode\" }"},
      {"ice@2.40", prg_picture, false,
       "InvalidOptions { id: \"ice\", detail: \"picture_mode is only valid for data mode\" }"},
      {"ice@2.31", prg_picture, false,
       "InvalidOptions { id: \"ice\", detail: \"picture_mode is only valid for data mode\" }"},
      {"ice@2.34", prg_picture, false,
       "InvalidOptions { id: \"ice\", detail: \"picture_mode is only valid for data mode\" }"},
      {"ice@1.0", prg, false, "PackNotSupported { id: \"ice\" }"},
      {"ice@2.12", {}, true,
       "InvalidOptions { id: \"2.12\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"ice@1.13", {}, true,
       "InvalidOptions { id: \"1.13\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
  };
  const ByteVec input(64, 'x');
  for (const Case& c : cases) {
    auto packed = pack_with_format(c.format, input, PackSettings{std::nullopt, c.options, c.optimal});
    EXPECT_EQ(text(packed), c.expect) << c.format;
  }
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

using testing::round_trip;
using testing::text;

// Bytes in which no two-byte pair occurs twice, so that no encoder finds a
// single match: every pair (a, b) once, the larger next byte first.
ByteVec without_repeats(std::size_t n) {
  ByteVec out{0};
  std::vector<bool> used(65536, false);
  while (out.size() < n) {
    int b = 255;
    while (b >= 0 && used[static_cast<std::size_t>(out.back()) << 8 | static_cast<std::size_t>(b)]) --b;
    if (b < 0) break;
    used[static_cast<std::size_t>(out.back()) << 8 | static_cast<std::size_t>(b)] = true;
    out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

ByteVec random_bytes(std::size_t n, std::uint32_t seed) {
  ByteVec out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

// Words and repeats of every distance the formats code, with a few runs.
ByteVec mixed_text(std::size_t n) {
  static constexpr std::string_view kWords[] = {"move.l ", "d0,",  "(a0)+",        "\n",
                                                "  bra.s ", "loop", "xxxxxxxxxxxx", "#$4afc"};
  ByteVec out;
  std::uint32_t seed = 7;
  while (out.size() < n) {
    seed = seed * 1103515245u + 12345u;
    const auto w = kWords[(seed >> 16) % std::size(kWords)];
    out.insert(out.end(), w.begin(), w.end());
    if ((seed >> 8) % 13 == 0) out.push_back(static_cast<std::uint8_t>(seed >> 3));
  }
  out.resize(n);
  return out;
}

// Each data format packs and unpacks back through its own decoder: the
// inputs that stress the code tables and the parse's ends.
TEST(IceEncoders, RoundTripsThroughTheDecoders) {
  const std::pair<std::string_view, ByteVec> inputs[] = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"two bytes", {0x41, 0x42}},
      {"four equal bytes", ByteVec(4, 0)},
      {"5000 equal bytes", ByteVec(5000, 0xE5)},
      {"random 1000", random_bytes(1000, 1)},
      {"mixed 70000", mixed_text(70000)},
      {"pairs 100", [] {
         ByteVec v;
         for (int i = 0; i < 50; ++i) v.insert(v.end(), {0x12, 0x34});
         return v;
       }()},
  };
  for (std::string_view format : {"ice@2.40", "ice@2.4", "ice@2.20", "ice@2.11", "ice@2.12", "ice@2.13", "ice@1.13",
                                  "ice@1.0"}) {
    for (const auto& [name, input] : inputs) {
      const auto r = round_trip(format, input, input);
      EXPECT_EQ(r.error, "") << format << " " << name;
      EXPECT_TRUE(r.same) << format << " " << name;
    }
  }
}

// The smallest streams, bit for bit: a literal run of three ("1 1 01") after
// the picture flag 0 where there is one, then the end marker.
TEST(IceEncoders, SmallestStreams) {
  const ByteVec abc{'a', 'b', 'c'};
  EXPECT_EQ(text(pack_ice_v113({}, false)), "=0000000049636521");
  EXPECT_EQ(text(pack_ice_v113(abc, false)), "=616263D80000000000000349636521");
  EXPECT_EQ(text(pack_ice_v211(abc, 0)), "=49636521000000130000000361626" "3D4000000");
  EXPECT_EQ(text(pack_ice_v211({}, 0)), "=496365210000000C00000000");
  EXPECT_EQ(text(pack_ice_v240_data(abc, false, 0, 0)), "=49434521000000100000000361626" "3D4");
  EXPECT_EQ(text(pack_ice_v240_data({}, false, 0, 0)), "=494345210000000C00000000");
}

// The longest literal run each stream can carry, and one byte more.
TEST(IceEncoders, LongestLiteralRuns) {
  const ByteVec plain = without_repeats(33038);
  ASSERT_EQ(plain.size(), 33038u);
  const auto prefix = [&](std::size_t n) { return ByteSpan(plain).first(n); };
  const std::string v240_text =
      "PackFailed { detail: \"deferred literal run exceeds $7FFF, the largest the signed threshold walk can reach the "
      "top bracket for (ICE.TTP's own $810D guard is unreachable \u2014 see EDA_MAX_ENCODABLE_RUN)\" }";
  struct Case {
    std::string_view name;
    PackResult<ByteVec> packed;
    std::string expect;  // "ok", or the error
  };
  const Case cases[] = {
      {"1.13 at 1038", pack_ice_v113(prefix(1038), false), "ok"},
      {"1.13 at 1039", pack_ice_v113(prefix(1039), false),
       "PackFailed { detail: \"deferred literal run exceeds $40E, the 1.13 packer's own cancellation guard\" }"},
      {"1.0 at 1039", pack_ice_v113(prefix(1039), true),
       "PackFailed { detail: \"deferred literal run exceeds $40E, the 1.13 packer's own cancellation guard\" }"},
      {"2.11 at 33037", pack_ice_v211(prefix(33037), 0), "ok"},
      {"2.11 at 33038", pack_ice_v211(prefix(33038), 0),
       "PackFailed { detail: \"deferred literal run exceeds $810D, the early ICE.TTP's own guard\" }"},
      {"2.40 at 32767", pack_ice_v240_data(prefix(32767), false, 0, 0), "ok"},
      {"2.40 at 32768", pack_ice_v240_data(prefix(32768), false, 0, 0), v240_text},
  };
  for (const Case& c : cases) EXPECT_EQ(c.packed ? "ok" : c.packed.error().debug(), c.expect) << c.name;
  // What packs comes back whole.
  EXPECT_EQ(depack_ice_v113(*cases[0].packed), ByteVec(prefix(1038).begin(), prefix(1038).end()));
  EXPECT_EQ(depack_ice_v211(*cases[3].packed), ByteVec(prefix(33037).begin(), prefix(33037).end()));
  EXPECT_EQ(depack_ice_v240_data(*cases[5].packed), ByteVec(prefix(32767).begin(), prefix(32767).end()));
}

// Picture packing: the decoder's picture pass or restore gives the screen
// back, whatever groups the pre-pass chose.
TEST(IceEncoders, PictureRoundTrips) {
  const ByteVec screen = mixed_text(32128);
  const ByteVec big = mixed_text(40000);
  auto v240 = pack_ice_v240_picture(screen, false);
  ASSERT_TRUE(v240) << v240.error().debug();
  EXPECT_EQ(depack_ice_v240_data(*v240), screen);
  auto v240_big = pack_ice_v240_picture(big, false);
  ASSERT_TRUE(v240_big) << v240_big.error().debug();
  EXPECT_EQ(depack_ice_v240_data(*v240_big), big);
  const ByteSpan odd_input = ByteSpan(big).first(31999);
  EXPECT_EQ(pack_ice_v240_picture(odd_input, false), pack_ice_v240_data(odd_input, false, 0, 0));

  // The 2.20 and 2.31 pictures end on the flag alone, which the decoder
  // reads as a whole screen; other group counts are written out.
  for (const ByteVec* input : {&screen, &big}) {
    auto flag_only = pack_ice_picture(*input);
    ASSERT_TRUE(flag_only) << flag_only.error().debug();
    EXPECT_EQ(depack_ice_v240_data(*flag_only), *input) << input->size();
  }

  auto v211 = pack_ice_v211_picture(screen);
  ASSERT_TRUE(v211);
  EXPECT_TRUE(probe_ice_v211_picture_flag(*v211));
  EXPECT_EQ(depack_ice_v211(*v211), screen);
  auto v211_big = pack_ice_v211_picture(big);
  ASSERT_TRUE(v211_big);
  EXPECT_FALSE(probe_ice_v211_picture_flag(*v211_big));
  EXPECT_EQ(depack_ice_v211(*v211_big), big);
  auto v212 = pack_ice_v212_picture(big);
  ASSERT_TRUE(v212);
  EXPECT_TRUE(probe_ice_v211_picture_flag(*v212));
  EXPECT_EQ(depack_ice_v211_picture(*v212, IcePictureVariant::v212), big);
}

// The picture option in data mode: the 1.x streams ignore it, 2.11 leaves
// a non-screen length as it is, the other versions re-order its groups.
TEST(IceEncoders, PictureOptionPerVersion) {
  const ByteVec input = mixed_text(40000);
  const IceOptions picture{PackMode::data, LoaderFlavour::corrected, true, true};
  const std::pair<std::string_view, bool> cases[] = {
      {"ice@1.0", false}, {"ice@1.13", false}, {"ice@2.11", false}, {"ice@2.13", false}, {"ice@2.12", true},
      {"ice@2.20", true}, {"ice@2.31", true},  {"ice@2.34", true},  {"ice@2.40", true},
  };
  for (const auto& [format, reorders] : cases) {
    const auto plain = pack_with_format(format, input, PackSettings{});
    const auto r = round_trip(format, input, input, PackSettings{std::nullopt, picture, false});
    ASSERT_TRUE(plain) << format;
    EXPECT_EQ(r.error, "") << format;
    EXPECT_TRUE(r.same) << format;
    EXPECT_EQ(r.packed != *plain, reorders) << format;
  }
}

// The real files: each packer, given the original, writes the very file the
// original packer made of it (pictures with the picture option), and that
// file unpacks to the original.
TEST(IceEncoders, CorpusOriginalsPackToTheRealFiles) {
  struct Case {
    std::string_view original;
    std::string_view format;
    bool picture;
    std::string_view theirs;
  };
  const Case cases[] = {
      {"test_C1.raw", "ice@2.40", false, "test_C1.ice_24"},     {"test_C1.raw", "ice@2.4", false, "test_C1.ice_24"},
      {"test_C1.raw", "ice@2.31", false, "test_C1.ice_231"},    {"test_C1.raw", "ice@2.20", false, "test_C1.ice_22"},
      {"test_C1.raw", "ice@2.11", false, "test_C1.ice_211"},    {"test_C1.raw", "ice@1.13", false, "test_C1.ice_113"},
      {"test_neo.raw", "ice@2.40", true, "test_neo.ice_234p"},  {"test_neo.raw", "ice@2.34", true, "test_neo.ice_234p"},
      {"test_neo2.raw", "ice@2.34", true, "test_neo2.ice_234p"}, {"test_neo.raw", "ice@2.31", true, "test_neo.ice_231p"},
      {"test_neo.raw", "ice@2.20", true, "test_neo.ice_22p"},   {"test_neo.raw", "ice@2.11", true, "test_neo.ice_211p"},
  };
  const auto dir = vq::testing::corpus_dir() / "packed";
  std::size_t found = 0;
  for (const Case& c : cases) {
    auto original = vq::testing::read_file(dir / c.original);
    auto theirs = vq::testing::read_file(dir / c.theirs);
    if (!original || !theirs) continue;
    ++found;
    const IceOptions options{PackMode::data, LoaderFlavour::corrected, c.picture, true};
    const auto r = round_trip(c.format, *original, *original, PackSettings{std::nullopt, options, false});
    EXPECT_EQ(r.error, "") << c.format << " " << c.theirs;
    EXPECT_TRUE(r.same) << c.format << " " << c.theirs;
    EXPECT_EQ(r.packed.size(), theirs->size()) << c.format << " " << c.theirs;
    EXPECT_TRUE(r.packed == *theirs) << c.format << " " << c.theirs;
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, std::size(cases));
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// A stream built in the decoder's reading order: bits as '0'/'1' text and
// literal runs as the bytes they put into the output (in output order).
// The first seven bits share the last byte with the end marker; every
// later bit byte is taken below whatever literals were read before it.
struct StreamItem {
  std::string bits;
  ByteVec literals;
};

ByteVec read_order_stream(const std::vector<StreamItem>& items) {
  std::vector<std::uint8_t> down{0};  // from the stream's end downwards
  std::size_t bit_byte = 0;
  unsigned room = 7;
  unsigned top_bits = 0;
  for (const StreamItem& item : items) {
    for (char c : item.bits) {
      if (room == 0) {
        down.push_back(0);
        bit_byte = down.size() - 1;
        room = 8;
      }
      --room;
      if (c == '1') down[bit_byte] = static_cast<std::uint8_t>(down[bit_byte] | (1u << (bit_byte == 0 ? room + 1 : room)));
      if (bit_byte == 0) ++top_bits;
    }
    down.insert(down.end(), item.literals.rbegin(), item.literals.rend());
  }
  down[0] = static_cast<std::uint8_t>(down[0] | (1u << (7 - top_bits)));
  return ByteVec(down.rbegin(), down.rend());
}

std::string zero_bits(std::size_t n) { return std::string(n, '0'); }
std::string bin(std::uint32_t v, unsigned n) {
  std::string s;
  for (unsigned i = n; i-- > 0;) s += ((v >> i) & 1) ? '1' : '0';
  return s;
}
// The literal flag and count of a run of `n` (15 to 33037 bytes).
std::string long_run(std::uint32_t n) {
  return n < 270 ? "1" "1" "11" "11" "111" + bin(n - 15, 8) : "1" "1" "11" "11" "111" "11111111" + bin(n - 270, 15);
}

ByteVec repeated_group(std::size_t groups) {
  ByteVec out;
  for (std::size_t i = 0; i < groups; ++i) out.insert(out.end(), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  return out;
}

// With only w0 set, the restored group holds w0's bits at the low end of
// every word.
ByteVec restored_group(std::size_t groups) {
  ByteVec out;
  for (std::size_t i = 0; i < groups; ++i) out.insert(out.end(), {0, 0x0F, 0, 0x0F, 0, 0x0F, 0, 0x0F});
  return out;
}

std::string bytes_or_error(const PackResult<ByteVec>& r) { return testing::text(r); }

// The stream faults and the picture pass's count, on streams made to show
// each one.
TEST(IceV240Decode, StreamFaultsAndPictureCounts) {
  const ByteVec eight = repeated_group(1);
  const ByteVec sixteen = repeated_group(2);
  const ByteVec screen = repeated_group(4000);
  const ByteVec short_screen = repeated_group(3999);
  ByteVec sixteen_restored = repeated_group(1);
  const ByteVec one_restored = restored_group(1);
  sixteen_restored.insert(sixteen_restored.end(), one_restored.begin(), one_restored.end());
  ByteVec nine = eight;
  nine.push_back(0x42);
  const ByteVec largest = without_repeats(33037);
  struct Case {
    std::string_view name;
    std::vector<StreamItem> items;
    std::uint32_t unpacked;
    std::string expect;  // "=" and the output in hex, or the error
  };
  const auto hex = [](const ByteVec& v) { return testing::text(PackResult<ByteVec>(v)); };
  const Case cases[] = {
      // Flag 0, length 2, short offset 0: D = -1 becomes distance 1.
      {"match longer than the output", {{"0" "0" "0" + zero_bits(6), {}}}, 1,
       "CorruptInput { offset: 0, detail: \"backref overruns output\" }"},
      {"distance 1 at the output's end", {{"0" "0" "0" + zero_bits(6), {}}}, 2,
       "CorruptInput { offset: 0, detail: \"match source past the end of the output\" }"},
      {"long match with its 5-bit field 0 repeats the byte above", {{"10", {'Z'}}, {"10" "10" + zero_bits(5) + "0", {}}}, 4,
       "=5A5A5A5A"},
      {"count 0 restores the last group", {{long_run(16), sixteen},
                                           {"1" "1" + zero_bits(16), {}}},
       16, hex(sixteen_restored)},
      {"odd output", {{"1" "1" "11" "11" "001", nine}, {"1" "1" + zero_bits(16), {}}}, 9,
       "CorruptInput { offset: 9, detail: \"picture pass requires an even output length\" }"},
      {"default count on a screen", {{long_run(32000), screen}, {"1" "0", {}}}, 32000, hex(restored_group(4000))},
      {"default count on a shorter output", {{long_run(31992), short_screen}, {"1" "0", {}}}, 31992,
       "CorruptInput { offset: 0, detail: \"picture pass overruns output\" }"},
      {"15 ones in the last count field is a count", {{long_run(33037), largest}}, 33037, hex(largest)},
  };
  for (const Case& c : cases) {
    const ByteVec input = ice_container("ICE!", read_order_stream(c.items), c.unpacked);
    EXPECT_EQ(bytes_or_error(depack_ice_v240_data(input)), c.expect) << c.name;
  }
  // The stream's last byte holds only its marker: the first bit comes from
  // the byte below.
  EXPECT_EQ(bytes_or_error(depack_ice_v240_data(ice_container("ICE!", {'A', 0x80, 0x80}, 1))), "=41");
}

ByteVec corpus_file(std::string_view name) {
  auto bytes = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / name);
  return bytes ? *bytes : ByteVec{};
}

constexpr std::string_view kUpperMagicFiles[] = {"test_C1.ice_24", "test_C1.ice_231", "test_neo.ice_231p",
                                                 "test_neo.ice_234p", "test_neo2.ice_234p"};

// The library forms over every real "ICE!" file: the traced decode's tokens
// tile the output from its end down, the in-place decode gives the bounded
// decode's bytes inside an exact buffer and leaves the bytes above alone,
// and the picture probe tells the pictures apart.
TEST(IceV240Decode, LibraryFormsOnTheRealFiles) {
  std::size_t found = 0;
  for (std::string_view name : kUpperMagicFiles) {
    const ByteVec packed = corpus_file(name);
    if (packed.empty()) continue;
    ++found;
    auto bounded = depack_ice_v240_data(packed);
    ASSERT_TRUE(bounded) << name;
    const bool picture = name.find("neo") != std::string_view::npos;
    EXPECT_EQ(probe_ice_v240_picture_flag(packed), picture) << name;

    auto traced = depack_ice_v240_traced(packed);
    ASSERT_TRUE(traced) << name;
    EXPECT_TRUE(traced->bytes == *bounded) << name;
    std::uint64_t top = bounded->size();
    for (const IceToken& t : traced->tokens) {
      ASSERT_EQ(t.output_pos + t.length, top) << name;
      top = t.output_pos;
      if (t.kind == IceToken::kLiteral) {
        EXPECT_EQ(t.source_pos, 0u);
        EXPECT_EQ(t.offset, 0);
        continue;
      }
      const std::int64_t distance = std::int64_t{t.length} + t.offset;
      EXPECT_GE(distance, 1) << name;
      EXPECT_EQ(t.source_pos, t.output_pos + static_cast<std::uint64_t>(distance)) << name;
      // Before any picture pass, a match's bytes repeat its source.
      if (!picture) {
        for (std::uint32_t k = 0; k < t.length; ++k) {
          ASSERT_EQ((*bounded)[t.output_pos + k], (*bounded)[t.output_pos + k + static_cast<std::uint64_t>(distance)])
              << name;
        }
      }
    }
    EXPECT_EQ(top, 0u) << name;

    auto size = ice_v240_in_place_size(packed);
    ASSERT_TRUE(size) << name;
    EXPECT_EQ(*size, std::max<std::uint64_t>(bounded->size(), parse_ice_v240_header(packed)->total_len) + 120);
    ByteVec buffer(*size, 0xA5);
    std::copy(packed.begin(), packed.end(), buffer.begin());
    const ByteVec above(buffer.begin() + static_cast<std::ptrdiff_t>(bounded->size()), buffer.end());
    auto in_place = depack_ice_v240_in_place(buffer);
    ASSERT_TRUE(in_place) << name << " " << in_place.error().debug();
    EXPECT_EQ(*in_place, bounded->size());
    EXPECT_TRUE(std::equal(bounded->begin(), bounded->end(), buffer.begin())) << name;
    EXPECT_TRUE(std::equal(above.begin(), above.end(), buffer.begin() + static_cast<std::ptrdiff_t>(bounded->size())))
        << name;
    // One byte short is refused before anything is written.
    ByteVec tight(buffer.size() - 1, 0);
    std::copy(packed.begin(), packed.end(), tight.begin());
    const ByteVec tight_before = tight;
    EXPECT_EQ(depack_ice_v240_in_place(tight).error().debug(),
              fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", *size, tight.size()));
    EXPECT_TRUE(tight == tight_before);
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, std::size(kUpperMagicFiles));
}

// Cut and flipped copies of a real file through the in-place form: an error
// or the declared length, never a write outside the buffer (ASan build).
TEST(IceV240Decode, InPlaceOnDamagedFiles) {
  const ByteVec packed = corpus_file("test_C1.ice_24");
  if (packed.empty()) {
    if (!vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
    FAIL() << "test_C1.ice_24 missing";
  }
  for (std::size_t at = 12; at < packed.size(); at += 997) {
    ByteVec flipped = packed;
    flipped[at] ^= 0x5A;
    ByteVec buffer(*ice_v240_in_place_size(flipped), 0);
    std::copy(flipped.begin(), flipped.end(), buffer.begin());
    auto out = depack_ice_v240_in_place(buffer);
    if (out) {
      EXPECT_EQ(*out, 152089u) << at;
    }
  }
  ByteVec cut(packed.begin(), packed.begin() + 5000);
  EXPECT_EQ(ice_v240_in_place_size(cut).error().debug(),
            "CorruptInput { offset: 4, detail: \"crunched_len exceeds blob size\" }");
  ByteVec buffer(200, 0);
  std::copy_n(packed.begin(), 12, buffer.begin());
  EXPECT_EQ(depack_ice_v240_in_place(73664, 152089, buffer).error().debug(),
            "CorruptInput { offset: 4, detail: \"invalid crunched_len\" }");
  EXPECT_EQ(depack_ice_v240_in_place(12, 0x4000001, buffer).error().debug(),
            "OutputTooLarge { unpacked: 67108865, limit: 67108864 }");
}

// The clones write the 2.11 stream under magics of their own: the 2.11
// decoder reads them as they are; the 2.40 one refuses them.
TEST(IceV211Decode, ClonesUnderTheirOwnMagic) {
  const ByteVec original = corpus_file("test_C1.raw");
  std::size_t found = 0;
  for (std::string_view name : {"test_C1.ice_she", "test_C1.ice_tmm", "test_C1.ice_tsm"}) {
    ByteVec clone = corpus_file(name);
    if (clone.empty() || original.empty()) continue;
    ++found;
    EXPECT_EQ(error_text(depack_ice_v240_data(clone)), "MagicMismatch { offset: 0 }") << name;
    EXPECT_EQ(error_text(depack_ice_v240_data_any_magic(clone)), "MagicMismatch { offset: 0 }") << name;
    auto out = depack_ice_v211(clone);
    ASSERT_TRUE(out) << name << " " << out.error().debug();
    EXPECT_TRUE(*out == original) << name;
    EXPECT_EQ(hits_text(detect_ice(clone)), "ice@2.11 0 0") << name;
    // Another magic is still refused.
    std::copy_n("XYZ!", 4, clone.begin());
    EXPECT_EQ(error_text(depack_ice_v211(clone)), "MagicMismatch { offset: 0 }") << name;
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, 3u);
}

// The small header probes.
TEST(IceProbes, MagicHeaderTrailerAndMember) {
  const ByteVec upper = ice_container("ICE!", {'A', 0xA0}, 1);
  const ByteVec lower = ice_container("Ice!", {'A', 0xA0}, 1);
  const ByteVec past = ice_container("ICE!", {'A', 0xA0}, 1, 15);
  const auto header_text = [](const PackResult<IceHeader>& h) {
    return h ? fmt::format("{}/{}", h->total_len, h->unpacked_len) : h.error().debug();
  };
  struct Case {
    std::string_view name;
    ByteVec input;
    bool magic;
    std::string v240;
    std::string either;
  };
  const Case cases[] = {
      {"ICE!", upper, true, "14/1", "14/1"},
      {"Ice!", lower, true, "MagicMismatch { offset: 0 }", "14/1"},
      {"other magic", ice_container("ICF!", {}, 0), false, "MagicMismatch { offset: 0 }",
       "MagicMismatch { offset: 0 }"},
      {"three bytes", {'I', 'C', 'E'}, false, "HeaderTooShort { need: 4, got: 3 }", "HeaderTooShort { need: 4, got: 3 }"},
      {"magic alone", {'I', 'C', 'E', '!'}, true, "HeaderTooShort { need: 8, got: 4 }",
       "HeaderTooShort { need: 8, got: 4 }"},
      {"11 bytes", ByteVec(upper.begin(), upper.begin() + 11), true, "HeaderTooShort { need: 12, got: 11 }",
       "HeaderTooShort { need: 12, got: 11 }"},
      {"length past the input", past, true, "CorruptInput { offset: 4, detail: \"crunched_len exceeds blob size\" }",
       "CorruptInput { offset: 4, detail: \"crunched_len exceeds blob size\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_ice_magic(c.input), c.magic) << c.name;
    EXPECT_EQ(header_text(parse_ice_v240_header(c.input)), c.v240) << c.name;
    EXPECT_EQ(header_text(parse_ice_header(c.input)), c.either) << c.name;
  }

  const std::pair<ByteVec, bool> trailers[] = {
      {v113_stream({}, 0), true},
      {v113_stream({0x12, 0x34}, 0x4000000), true},
      {v113_stream({}, 0x4000001), false},
      {ByteVec{0, 0, 0, 'I', 'c', 'e', '!'}, false},
      {v113_stream({}, 5), true},
  };
  for (const auto& [input, expect] : trailers) EXPECT_EQ(has_ice_v113_trailer(input), expect) << testing::text(PackResult<ByteVec>(input));
  ByteVec wrong_magic = v113_stream({}, 5);
  wrong_magic.back() = '?';
  EXPECT_FALSE(has_ice_v113_trailer(wrong_magic));

  ByteVec prg(28, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  ByteVec good = prg;
  good.insert(good.end(), upper.begin(), upper.end());
  ByteVec short_member = good;
  put_be32(short_member, 32, 11);
  ByteVec early_member = prg;
  early_member.insert(early_member.end(), lower.begin(), lower.end());
  for (const ByteVec* input : std::initializer_list<const ByteVec*>{&good, &short_member, &early_member, &upper, &prg}) {
    const auto scan = find_packed_prg_member(*input, kIceMagic);
    const auto mine = find_ice_prg_member(*input);
    EXPECT_EQ(mine ? "ok" : mine.error().debug(), scan ? "ok" : scan.error().debug());
    if (scan) {
      EXPECT_EQ(*mine, *scan);
    }
    EXPECT_EQ(has_ice_prg_member(*input), scan.has_value());
  }
  EXPECT_TRUE(has_ice_prg_member(good));
  EXPECT_EQ(find_ice_prg_member(short_member).error().debug(),
            "CorruptInput { offset: 32, detail: \"packed PRG member extent is outside its carrier\" }");
  // The scan's refusal of the short member leaves identify and depack on the
  // whole input, which is no container.
  EXPECT_EQ(identify_ice_v240(short_member).error().debug(), "MagicMismatch { offset: 0 }");
  EXPECT_EQ(depack_ice_v240(short_member).error().debug(), "MagicMismatch { offset: 0 }");
  EXPECT_EQ(identify_ice_v240(ByteVec(upper.begin(), upper.begin() + 11)).error().debug(),
            "HeaderTooShort { need: 12, got: 11 }");
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// The 2.11 match search as a scan of every source in the window, one by
// one: what the pair-chain walk must answer at every position.
IceV211Match scan_ice_v211_match(ByteSpan data, std::size_t p, bool end_of_data) {
  const std::size_t n = data.size();
  const std::size_t limit = std::min(p + 5416, n);
  IceV211Match best;
  for (std::size_t i = p + 2; i < limit; ++i) {
    // The pair test stops at the last byte, which has no byte after it.
    if (i + 1 >= n || data[i] != data[p] || data[i + 1] != data[p + 1]) continue;
    std::size_t j = 0;
    while (i + j < limit && p + j < i && data[i + j] == data[p + j]) ++j;
    std::size_t length = j;
    if (i + j == limit && !(end_of_data && p + 5416 >= n)) --length;
    length = std::min<std::size_t>(length, 1033);
    if (length <= best.length) continue;
    const std::size_t d = i - p - length;
    if (length >= 3 && d >= 4384) continue;
    best = {static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(d)};
    if (length == 1033) break;
  }
  return best;
}

TEST(IceEncoders, PairChainSearchMatchesTheWindowScan) {
  ByteVec text_like = mixed_text(6000);
  ByteVec far_repeat = random_bytes(6000, 3);
  std::copy_n(far_repeat.begin(), 40, far_repeat.begin() + 5400);  // a source just inside, then past the window
  std::copy_n(far_repeat.begin() + 100, 40, far_repeat.begin() + 100 + 4384 + 20);
  // Runs longer than the longest match, around bytes that repeat nothing.
  ByteVec long_runs(1040, 0x11);
  const ByteVec noise = random_bytes(500, 4);
  long_runs.insert(long_runs.end(), noise.begin(), noise.end());
  long_runs.insert(long_runs.end(), 1040, 0x22);
  const std::pair<std::string_view, ByteVec> inputs[] = {
      {"zeros", ByteVec(600, 0)},      {"random", random_bytes(3000, 9)}, {"text", text_like},
      {"window and offset limits", far_repeat}, {"runs past 1033", long_runs}, {"pairs", [] {
         ByteVec v;
         for (int i = 0; i < 400; ++i) v.insert(v.end(), {0x12, 0x34, static_cast<std::uint8_t>(i % 3)});
         return v;
       }()},
  };
  for (const auto& [name, data] : inputs) {
    const IceV211MatchFinder finder(data);
    for (bool end_of_data : {false, true}) {
      std::size_t differences = 0;
      for (std::size_t p = 0; p + 1 < data.size(); ++p) {
        const IceV211Match expect = scan_ice_v211_match(data, p, end_of_data);
        const IceV211Match got = finder.find(p, data.size(), end_of_data);
        if (!(got == expect) && differences++ < 3) {
          ADD_FAILURE() << name << " at " << p << ": " << got.length << "/" << got.offset << " for " << expect.length
                        << "/" << expect.offset;
        }
      }
      EXPECT_EQ(differences, 0u) << name << " end_of_data " << end_of_data;
    }
  }
}

std::string error_or_ok(const auto& r) { return r ? std::string("ok") : r.error().debug(); }

// The named 2.40 operations: the container writer, a plan handed in, the
// traced writer and the flag-only picture form.
TEST(IceEncoders, NamedV240Operations) {
  const ByteVec body{0xDE, 0xAD};
  EXPECT_EQ(text(PackResult<ByteVec>(write_ice_v240_container(body, 7))), "=494345210000000E00000007DEAD");
  EXPECT_EQ(write_ice_v240_container({}, 0), build_ice_v240_container({}, 0));
  EXPECT_EQ(build_ice_v240_container(body, 0x12345678).size(), 14u);

  const ByteVec input = mixed_text(20000);
  const auto plan = plan_ice_v240_items(input);
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(pack_ice_v240_from_plan(input, plan, false, 0), pack_ice_v240_data(input, false, 0, 0));
  // Literal steps, a far two-byte match that falls back to a literal and
  // an empty plan all decode back.
  const std::vector<IcePlanStep> literal_steps = {
      {IcePlanStep::kLiteralByte, 0, 3, 1}, {IcePlanStep::kLiteralRun, 0, 10, 50}, {IcePlanStep::kMatch, 900, 70, 2}};
  for (const auto* steps : {&literal_steps, &plan}) {
    auto packed = pack_ice_v240_from_plan(input, *steps, false, 0);
    ASSERT_TRUE(packed) << packed.error().debug();
    EXPECT_EQ(depack_ice_v240_data(*packed), input);
  }
  auto empty_plan = pack_ice_v240_from_plan(ByteSpan(input).first(1000), {}, false, 0);
  ASSERT_TRUE(empty_plan);
  EXPECT_EQ(depack_ice_v240_data(*empty_plan), ByteVec(input.begin(), input.begin() + 1000));

  // A plan that does not fit the data is refused, never written.
  const ByteVec zeros(100, 0);
  const ByteVec ramp = [] {
    ByteVec v(100);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i);
    return v;
  }();
  struct Bad {
    std::string_view name;
    const ByteVec* data;
    std::vector<IcePlanStep> plan;
    std::string expect;
  };
  const Bad bad[] = {
      {"step behind", &zeros, {{IcePlanStep::kMatch, 0, 10, 5}, {IcePlanStep::kMatch, 0, 12, 5}},
       "PackFailed { detail: \"plan step runs backwards over already-emitted plain\" }"},
      {"bytes that differ", &ramp, {{IcePlanStep::kMatch, 0, 10, 5}},
       "PackFailed { detail: \"plan step's match does not repeat its source\" }"},
      {"source past the end", &zeros, {{IcePlanStep::kMatch, 40, 50, 20}},
       "PackFailed { detail: \"plan step's match source lies past the data\" }"},
      {"length 1", &zeros, {{IcePlanStep::kMatch, 0, 10, 1}},
       "PackFailed { detail: \"plan step's match length is outside 2..1033 or past the data\" }"},
      {"length 1034", &zeros, {{IcePlanStep::kMatch, 0, 0, 1034}},
       "PackFailed { detail: \"plan step's match length is outside 2..1033 or past the data\" }"},
      {"offset 4384", &zeros, {{IcePlanStep::kMatch, 4384, 0, 3}},
       "PackFailed { detail: \"plan step's offset value exceeds 4383\" }"},
      {"literal run past the end", &zeros, {{IcePlanStep::kLiteralRun, 0, 90, 11}},
       "PackFailed { detail: \"plan step lies past the data\" }"},
      {"unknown kind", &zeros, {{7, 0, 0, 2}}, "PackFailed { detail: \"plan step of unknown kind\" }"},
  };
  for (const Bad& b : bad) EXPECT_EQ(text(pack_ice_v240_from_plan(*b.data, b.plan, false, 0)), b.expect) << b.name;

  // The traced writer: the same container; reversed, its literals and
  // matches are the decoder's tokens of that container.
  for (const ByteVec& data : {input, ByteVec(5000, 7), random_bytes(3000, 5)}) {
    auto traced = pack_ice_v240_traced(data);
    ASSERT_TRUE(traced);
    EXPECT_EQ(traced->container, *pack_ice_v240_data(data, false, 0, 0));
    auto tokens = depack_ice_v240_traced(traced->container);
    ASSERT_TRUE(tokens);
    std::vector<IceToken> from_writer;
    std::uint64_t at = 0;
    std::uint32_t literals = 0;
    std::uint32_t offset = 0;
    for (const IceWriterEvent& e : traced->events) {
      EXPECT_LE(e.counter, 7u);
      if (e.kind == IceWriterEvent::kLiteral || e.kind == IceWriterEvent::kOptionalByte) {
        EXPECT_EQ(e.value, data[at + literals]);
        ++literals;
      } else if (e.kind == IceWriterEvent::kRunCode || e.kind == IceWriterEvent::kFinish) {
        if (e.kind == IceWriterEvent::kRunCode) {
          EXPECT_EQ(e.value, literals);
        }
        if (literals != 0) from_writer.push_back({at, 0, literals, 0, IceToken::kLiteral});
        at += literals;
        literals = 0;
        if (e.kind == IceWriterEvent::kFinish) {
          EXPECT_EQ(e.value + 12, traced->container.size());
        }
      } else if (e.kind == IceWriterEvent::kOffset || e.kind == IceWriterEvent::kOffset2) {
        offset = e.value;
      } else if (e.kind == IceWriterEvent::kLength) {
        const auto d = offset == 0 ? 1 - static_cast<std::int32_t>(e.value) : static_cast<std::int32_t>(offset) - 1;
        from_writer.push_back({at, static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + e.value + d), e.value,
                               d, IceToken::kMatch});
        at += e.value;
      }
    }
    EXPECT_EQ(at, data.size());
    EXPECT_EQ(traced->events.back().kind, IceWriterEvent::kFinish);
    std::reverse(from_writer.begin(), from_writer.end());
    EXPECT_TRUE(from_writer == tokens->tokens) << data.size() << ": " << from_writer.size() << " events, "
                                               << tokens->tokens.size() << " tokens";
  }
}

// Streams whose codes fill the accumulator exactly still end on a byte that
// holds only the end marker, and decode back.
TEST(IceEncoders, FullAccumulatorEndsOnAMarkerByte) {
  std::size_t marker_only = 0;
  for (std::size_t n = 3; n < 300; ++n) {
    const ByteVec data = mixed_text(n);
    auto packed = pack_ice_v240_data(data, false, 0, 0);
    ASSERT_TRUE(packed) << n;
    if (packed->back() == 0x80) ++marker_only;
    EXPECT_EQ(depack_ice_v240_data(*packed), data) << n;
  }
  EXPECT_GT(marker_only, 0u);
}

// The picture forms through the named operations reproduce the real files.
TEST(IceEncoders, PicturePrepassAndFlagOnlyGivesTheRealFiles) {
  struct Case {
    std::string_view original;
    std::string_view theirs;
    bool flag_only;
    std::uint32_t magic;
  };
  const Case cases[] = {
      {"test_neo.raw", "test_neo.ice_234p", false, kIceMagic},
      {"test_neo2.raw", "test_neo2.ice_234p", false, kIceMagic},
      {"test_neo.raw", "test_neo.ice_231p", true, kIceMagic},
      {"test_neo.raw", "test_neo.ice_22p", true, kIceEarlyMagic},
  };
  std::size_t found = 0;
  for (const Case& c : cases) {
    ByteVec work = corpus_file(c.original);
    const ByteVec theirs = corpus_file(c.theirs);
    if (work.empty() || theirs.empty()) continue;
    ++found;
    auto prepass = ice_picture_prepass(work);
    ASSERT_TRUE(prepass);
    EXPECT_TRUE(prepass->applied) << c.theirs;
    auto packed = c.flag_only ? pack_ice_v240_flag_only(work)
                              : pack_ice_v240_data(work, false, 1, prepass->groups_minus_one);
    ASSERT_TRUE(packed) << c.theirs;
    if (c.magic == kIceEarlyMagic) std::copy_n("Ice!", 4, packed->begin());
    EXPECT_TRUE(*packed == theirs) << c.theirs << ": " << packed->size() << " bytes for " << theirs.size();
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, std::size(cases));
  // The flag-only stream ends on the flag; the count-present form keeps a
  // bit below it.
  ByteVec screen = mixed_text(32000);
  ByteVec prepared = screen;
  ASSERT_EQ(*ice_picture_prepass(prepared), (IcePicturePrepass{true, 3999}));
  auto flag_only = pack_ice_v240_flag_only(prepared);
  ASSERT_TRUE(flag_only);
  EXPECT_TRUE(probe_ice_v240_picture_flag(*flag_only));
  EXPECT_EQ(depack_ice_v240_data(*flag_only), screen);
  auto plain = pack_ice_v240_data(screen, false, 0, 0);
  EXPECT_FALSE(probe_ice_v240_picture_flag(*plain));
}

// The least-bit parse decodes back, is never longer than the greedy one
// on these inputs, and the 2.40 version keeps the shorter of the two.
TEST(IceEncoders, OptimalParse) {
  const ByteVec original = corpus_file("test_C1.raw");
  std::vector<std::pair<std::string, ByteVec>> inputs = {
      {"zeros", ByteVec(20000, 0)}, {"random", random_bytes(20000, 11)}, {"text", mixed_text(20000)}};
  if (!original.empty()) {
    inputs.emplace_back("test_C1.raw", original);
  } else if (vq::testing::in_ci()) {
    ADD_FAILURE() << "test_C1.raw missing";
  }
  for (const auto& [name, data] : inputs) {
    auto optimal = pack_ice_v240_optimal(data);
    auto greedy = pack_ice_v240_data(data, false, 0, 0);
    ASSERT_TRUE(optimal) << name << " " << optimal.error().debug();
    ASSERT_TRUE(greedy) << name;
    EXPECT_EQ(depack_ice_v240_data(*optimal), data) << name;
    EXPECT_LE(optimal->size(), greedy->size()) << name;
    auto chosen = pack_with_format("ice@2.40", data, PackSettings{std::nullopt, PackOptions{}, true});
    ASSERT_TRUE(chosen) << name;
    EXPECT_EQ(*chosen, optimal->size() <= greedy->size() ? *optimal : *greedy) << name;
  }
  // Parses that differ in their tokens but not in their length: the tie
  // goes to the optimal one.
  std::size_t ties = 0;
  for (std::size_t n = 8; n < 400 && ties < 3; ++n) {
    const ByteVec data = mixed_text(n);
    auto optimal = pack_ice_v240_optimal(data);
    auto greedy = pack_ice_v240_data(data, false, 0, 0);
    if (!optimal || !greedy || optimal->size() != greedy->size() || *optimal == *greedy) continue;
    ++ties;
    EXPECT_EQ(pack_with_format("ice@2.40", data, PackSettings{std::nullopt, PackOptions{}, true}), optimal) << n;
  }
  EXPECT_GT(ties, 0u);
  const ByteVec abc{'a', 'b', 'c'};
  EXPECT_EQ(pack_ice_v240_optimal(abc), pack_ice_v240_data(abc, false, 0, 0));
  EXPECT_EQ(pack_with_format("ice@2.40", abc, PackSettings{std::nullopt, PackOptions{}, true}),
            pack_ice_v240_optimal(abc));
  EXPECT_EQ(text(pack_ice_v240_optimal({})), "=494345210000000C00000000");
  // Picture arguments reach the stream's picture bits.
  ByteVec screen = mixed_text(40000);
  ByteVec prepared = screen;
  const auto prepass = *ice_picture_prepass(prepared);
  EXPECT_EQ(prepass, (IcePicturePrepass{true, 4999}));
  auto picture = pack_ice_v240_optimal(prepared, true, prepass.groups_minus_one);
  ASSERT_TRUE(picture);
  EXPECT_EQ(depack_ice_v240_data(*picture), screen);
}

// The parse's tie-breaks decide the bytes, not only their count: these
// containers were recorded when every length of every source was weighed
// one by one, and the parse that weighs one length per stretch of equal
// cost must keep them.
TEST(IceEncoders, OptimalParseKeepsItsChoices) {
  struct Case {
    std::string name;
    ByteVec input;
    std::size_t size;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"mix 1", candidate_mix(1, 40000), 5328, 0x10ac9a0e1d2ed751ULL},
      {"mix 2", candidate_mix(2, 40000), 3925, 0x6648a4c4c34d620bULL},
      {"mix 3", candidate_mix(3, 40000), 4540, 0x8ade73f74ece999fULL},
      {"zeros", ByteVec(6000, 0), 32, 0x07e9841e81d6c8f1ULL},
  };
  for (const Case& c : cases) {
    const auto packed = pack_ice_v240_optimal(c.input);
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(packed->size(), c.size) << c.name;
    EXPECT_EQ(testing::fnv1a64(*packed), c.digest) << c.name;
    EXPECT_EQ(depack_ice_v240_data(*packed), c.input) << c.name;
  }
}

// The version slots: the bounded pack's worst case, the optimal flag per
// version, and a declared length past any limit refused before allocating.
TEST(IceVersions, BoundsOptimalFlagAndHugeHeaders) {
  struct Case {
    std::string_view format;
    std::size_t input_len;
    std::optional<std::uint64_t> max_output;
    bool optimal;
    std::string expect;
  };
  const Case cases[] = {
      {"ice@2.40", 10, 99, false, "OutputTooLarge { unpacked: 100, limit: 99 }"},
      {"ice@2.40", 60, 119, false, "OutputTooLarge { unpacked: 120, limit: 119 }"},
      {"ice@2.40", 60, 120, false, "ok"},
      {"ice@2.34", 10, 99, false, "OutputTooLarge { unpacked: 100, limit: 99 }"},
      {"ice@2.34", 60, std::nullopt, true,
       "InvalidOptions { id: \"2.34\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"ice@2.31", 60, std::nullopt, true,
       "InvalidOptions { id: \"2.31\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"ice@2.40", 60, std::nullopt, true, "ok"},
      {"ice@2.4", 60, std::nullopt, true, "ok"},
  };
  const ByteVec input = mixed_text(60);
  for (const Case& c : cases) {
    const auto packed = pack_with_format(c.format, ByteSpan(input).first(c.input_len),
                                         PackSettings{c.max_output, PackOptions{}, c.optimal});
    EXPECT_EQ(error_or_ok(packed), c.expect) << c.format << " " << c.input_len;
  }

  const ByteVec huge = ice_container("ICE!", {'A', 0xA0}, 0xFFFFFFFF);
  for (std::string_view format : {"ice@2.40", "ice@2.34", "ice@2.31", "ice@2.4"}) {
    const PackerVersion* v = lookup_packer_version(format)->version;
    EXPECT_EQ(error_or_ok(v->depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }") << format;
    EXPECT_EQ(error_or_ok(v->depack_limited(huge, 1000)), "OutputTooLarge { unpacked: 4294967295, limit: 1000 }")
        << format;
  }
  EXPECT_EQ(error_or_ok(depack_ice_v240_traced(huge, 5)), "OutputTooLarge { unpacked: 4294967295, limit: 5 }");
  EXPECT_FALSE(probe_ice_v240_picture_flag(huge));
}

}  // namespace
}  // namespace vq::pack
