#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/ice.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;

void put_be32(ByteVec& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A container around `stream` (stored front to back as the decoder sees it
// from its end), with the given header words.
ByteVec container(std::string_view magic, const ByteVec& stream, std::uint32_t unpacked,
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
    auto out = depack_ice_v240_data(container("ICE!", c.stream, c.unpacked));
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
  ByteVec short_header = container("ICE!", one_literal, 1);
  short_header.resize(10);
  const Case cases[] = {
      {"Ice! magic", container("Ice!", one_literal, 1), kIceDefaultLimit, "MagicMismatch { offset: 0 }"},
      {"header cut at 10", short_header, kIceDefaultLimit, "HeaderTooShort { need: 12, got: 10 }"},
      {"length past the input", container("ICE!", one_literal, 1, 15), kIceDefaultLimit,
       "CorruptInput { offset: 4, detail: \"crunched_len exceeds blob size\" }"},
      {"length below the header", container("ICE!", one_literal, 1, 11), kIceDefaultLimit,
       "CorruptInput { offset: 4, detail: \"invalid crunched_len\" }"},
      {"over the limit", container("ICE!", one_literal, 2), 1, "OutputTooLarge { unpacked: 2, limit: 1 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(depack_ice_v240_data(c.input, c.limit)), c.expect) << c.name;
  // The 2.20 form takes either magic.
  auto any = depack_ice_v240_data_any_magic(container("Ice!", one_literal, 1));
  ASSERT_TRUE(any) << error_text(any);
  EXPECT_EQ(std::string(any->begin(), any->end()), "A");
}

TEST(IceV240Decode, ProgramMemberScan) {
  ByteVec prg(28, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  const ByteVec member = container("ICE!", {'A', 0xA0}, 1);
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
  struct Case {
    std::string_view file;
    std::string_view format;
    std::string_view original;
  };
  const Case cases[] = {
      {"test_C1.ice_24", "ice@2.40", "test_C1.raw"},   {"test_C1.ice_24", "ice@2.4", "test_C1.raw"},
      {"test_C1.ice_231", "ice@2.40", "test_C1.raw"},  {"test_C1.ice_22", "ice@2.20", "test_C1.raw"},
      {"test_neo.ice_231p", "ice@2.40", "test_neo.raw"}, {"test_neo.ice_231p", "ice@2.31", "test_neo.raw"}, {"test_neo.ice_234p", "ice@2.40", "test_neo.raw"},
      {"test_neo.ice_22p", "ice@2.20", "test_neo.raw"},  {"test_neo2.ice_234p", "ice@2.40", "test_neo2.raw"},
      {"test_neo2.ice_234p", "ice@2.34", "test_neo2.raw"}, {"test_C1.ice_211", "ice@2.11", "test_C1.raw"},
      {"test_C1.ice_211", "ice@2.12", "test_C1.raw"},  {"test_C1.ice_211", "ice@2.13", "test_C1.raw"},
      {"test_neo.ice_211p", "ice@2.11", "test_neo.raw"}, {"test_neo.ice_211p", "ice@2.13", "test_neo.raw"},
      {"test_C1.ice_113", "ice@1.13", "test_C1.raw"},  {"test_C1.ice_113", "ice@1.0", "test_C1.raw"},
      {"test_C1.jam4.0_ice", "jam@4_0", "test_C1.raw"}, {"test_C1.jam4.0_lzh", "jam@4_0", "test_C1.raw"},
      {"test_C1.jam4.0_lzw", "jam@4_0", "test_C1.raw"}, {"test_C1.jam4.0_v2", "jam@4_0", "test_C1.raw"},
  };
  std::size_t found = 0;
  for (const Case& c : cases) {
    auto input = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / c.file);
    auto original = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / c.original);
    if (!input || !original) continue;
    ++found;
    auto out = unpack_with_format(*input, c.format, UnpackSettings{});
    ASSERT_TRUE(out) << c.file << ": " << error_text(out);
    const std::size_t skip = original->size() - out->size();
    EXPECT_LE(skip, 128u) << c.file;
    EXPECT_TRUE(std::equal(out->begin(), out->end(), original->begin() + static_cast<std::ptrdiff_t>(skip)))
        << c.file << " " << c.format;
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, std::size(cases));
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// 2.4 is the 2.40 decoder under its own version text; a 12-byte "ICE!"
// header with lengths that do not fit is still an ICE container to identify.
TEST(IceVersions, IdentifyTexts) {
  const ByteVec data = container("ICE!", {'A', 0xA0}, 1);
  for (std::string_view v : {"2.40", "2.4", "2.31"}) {
    auto m = identify_with_format(fmt::format("ice@{}", v), data);
    ASSERT_TRUE(m) << v;
    EXPECT_EQ(m->version, v);
    EXPECT_EQ(m->packer_metadata, PackerMetadata(IceMetadata{{'I', 'C', 'E', '!'}, 14, 1, 2})) << v;
  }
  auto bad = identify_with_format("ice@2.40", container("ICE!", {}, 5, 400));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().debug(), "CorruptInput { offset: 4, detail: \"crunched_len exceeds blob size\" }");
  auto early = identify_with_format("ice@2.20", container("Ice!", {'A', 0xA0}, 1));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->version, "2.20");
}

}  // namespace
}  // namespace vq::pack
