// The single-version families whose container is also a packed program's
// data segment (aplib, bapack, brieflz, delta, ftlp, godpack): the detect of
// each family, the identify of the data and program forms, and the checks
// their depack makes before the codec.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/registry.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::put_be32;

std::string family_hits(std::string_view family, ByteSpan input) {
  std::string out;
  for (const DetectHit& h : find_packer_family(family)->detect(input)) {
    if (!out.empty()) out += "; ";
    out += fmt::format("{} {}", h.version.value_or("-"), h.detail);
  }
  return out.empty() ? "none" : out;
}

std::string identify_text(const PackResult<PackMetadata>& m) {
  if (!m) return m.error().debug();
  return fmt::format("{} packed {} unpacked {} header {} input {}{}", m->version, *m->packed_len, *m->unpacked_len,
                     *m->header_len, m->input_len, m->is_program ? " prg" : "");
}

// A program with `text` bytes of loader and the container as its data
// segment, then `tail` more bytes.
ByteVec segment_program(std::uint32_t text, const ByteVec& container, std::size_t tail = 4) {
  ByteVec p(28 + text, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  put_be32(p, 2, text);
  put_be32(p, 6, static_cast<std::uint32_t>(container.size()));
  p.insert(p.end(), container.begin(), container.end());
  p.resize(p.size() + tail, 0);
  return p;
}

// magic, unpacked length, packed length, then `stream` bytes.
ByteVec lengths_container(std::string_view magic, std::uint32_t unpacked, std::uint32_t packed, std::size_t stream) {
  ByteVec c(12 + stream, 0xA5);
  std::copy(magic.begin(), magic.end(), c.begin());
  put_be32(c, 4, unpacked);
  put_be32(c, 8, packed);
  return c;
}

// "BRAS", container length, unpacked length, the words at 12 and 14, t1, t2.
ByteVec bras(std::uint32_t container_len, std::uint16_t t1, std::uint16_t t2, std::size_t len) {
  ByteVec c(len, 0);
  std::copy_n("BRAS", 4, c.begin());
  put_be32(c, 4, container_len);
  put_be32(c, 8, 999);
  c[13] = 8;
  c[15] = 11;
  c[16] = static_cast<std::uint8_t>(t1 >> 8);
  c[17] = static_cast<std::uint8_t>(t1);
  c[18] = static_cast<std::uint8_t>(t2 >> 8);
  c[19] = static_cast<std::uint8_t>(t2);
  return c;
}

ByteVec viru(std::uint32_t packed, std::uint32_t unpacked, std::size_t len) {
  ByteVec c(20, 0);
  std::copy_n("VIRU", 4, c.begin());
  put_be32(c, 8, packed);
  put_be32(c, 12, unpacked);
  put_be32(c, 16, 77);
  c.resize(len, 0);
  return c;
}

TEST(SegmentPackers, DetectAndIdentify) {
  struct Case {
    std::string_view name;
    std::string_view family;
    ByteVec input;
    std::string detect;
    std::string identify;
  };
  const ByteVec ap01 = lengths_container("AP01", 500, 8, 8);
  const ByteVec blz1 = lengths_container("BLZ1", 64, 4, 4);
  const ByteVec df40 = lengths_container("DF40", 300, 10, 10);
  const ByteVec ftl2 = lengths_container("FTL2", 1000, 6, 6);
  const Case cases[] = {
      {"aplib data", "aplib", ap01, "1_0 0", "1_0 packed 8 unpacked 500 header 12 input 20"},
      {"aplib AP32 magic alone", "aplib", from_hex("41503332"), "1_0 0", "HeaderTooShort { need: 12, got: 4 }"},
      {"aplib program", "aplib", segment_program(510, ap01), "1_0 0",
       "1_0 packed 20 unpacked 500 header 550 input 562 prg"},
      // A data segment of 11 bytes is below the container's minimum: the
      // program is read as data, whose magic it lacks.
      {"aplib 11-byte segment", "aplib", segment_program(510, ByteVec(ap01.begin(), ap01.begin() + 11)), "none",
       "MagicMismatch { offset: 0 }"},
      {"bapack data", "bapack", bras(30, 1, 2, 30), "1_00 0", "1_00 packed 6 unpacked 999 header 24 input 30"},
      {"bapack 23 bytes", "bapack", bras(24, 0, 0, 23), "none", "HeaderTooShort { need: 24, got: 23 }"},
      {"bapack container length 23", "bapack", bras(23, 0, 0, 40), "none", "HeaderTooShort { need: 23, got: 40 }"},
      {"bapack container beyond the input", "bapack", bras(41, 0, 0, 40), "none",
       "HeaderTooShort { need: 41, got: 40 }"},
      {"bapack tables beyond the container", "bapack", bras(30, 2, 2, 30), "1_00 0",
       "CorruptInput { offset: 16, detail: \"declared table word counts exceed container length\" }"},
      // The largest counts the header can hold need 262,164 bytes: no
      // 16-bit sum may wrap them below the container length.
      {"bapack largest tables, one byte short", "bapack", bras(262163, 0xFFFF, 0xFFFF, 262163), "1_00 0",
       "CorruptInput { offset: 16, detail: \"declared table word counts exceed container length\" }"},
      {"bapack largest tables", "bapack", bras(262164, 0xFFFF, 0xFFFF, 262164), "1_00 0",
       "1_00 packed 262140 unpacked 999 header 24 input 262164"},
      {"bapack program", "bapack", segment_program(484, bras(40, 0, 0, 40)), "1_00 512",
       "1_00 packed 16 unpacked 999 header 536 input 556 prg"},
      {"bapack program, container beyond its segment", "bapack", segment_program(484, bras(41, 0, 0, 40)), "none",
       "MagicMismatch { offset: 0 }"},
      {"brieflz data", "brieflz", blz1, "1_0 0", "1_0 packed 4 unpacked 64 header 12 input 16"},
      {"brieflz program", "brieflz", segment_program(348, blz1), "1_0 0",
       "1_0 packed 16 unpacked 64 header 388 input 396 prg"},
      {"delta data", "delta", df40, "4_0 0", "4_0 packed 10 unpacked 300 header 12 input 22"},
      {"delta program", "delta", segment_program(332, df40), "4_0 360",
       "4_0 packed 10 unpacked 300 header 372 input 386 prg"},
      // Behind another loader the hit is where that program's data starts
      // (the Delta loader's length would point past a short program).
      {"delta program, other text", "delta", segment_program(100, df40, 0), "4_0 128",
       "4_0 packed 10 unpacked 300 header 140 input 150 prg"},
      {"ftlp data", "ftlp", ftl2, "2_0 0", "2_0 packed 6 unpacked 1000 header 12 input 18"},
      {"ftlp program", "ftlp", segment_program(314, ftl2), "2_0 342",
       "2_0 packed 6 unpacked 1000 header 354 input 364 prg"},
      {"godpack data", "godpack", viru(5, 40, 25), "0 0", "0 packed 5 unpacked 40 header 20 input 25"},
      {"godpack 19 bytes", "godpack", viru(5, 40, 19), "0 0", "HeaderTooShort { need: 20, got: 19 }"},
      {"godpack program", "godpack", segment_program(628, viru(5, 40, 26)), "0 656",
       "0 packed 26 unpacked 40 header 676 input 686 prg"},
      {"godpack program, short segment", "godpack", segment_program(628, viru(5, 40, 19)), "none",
       "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family_hits(c.family, c.input), c.detect) << c.name;
    EXPECT_EQ(identify_text(identify_with_format(c.family, c.input)), c.identify) << c.name;
  }
}

TEST(SegmentPackers, PackerMetadata) {
  struct Case {
    std::string_view family;
    ByteVec input;
    PackerMetadata expected;
  };
  const Case cases[] = {
      {"aplib", lengths_container("AP32", 500, 8, 0), AplibMetadata{500, 8}},
      {"aplib", segment_program(510, lengths_container("AP01", 500, 8, 8)), AplibMetadata{500, 8}},
      {"brieflz", lengths_container("BLZ1", 64, 4, 0), BrieflzMetadata{64, 4}},
      {"brieflz", segment_program(348, lengths_container("BLZ1", 64, 4, 4)), BrieflzMetadata{64, 4}},
      {"delta", lengths_container("DF40", 300, 10, 0), DeltaMetadata{300, 10}},
      {"delta", segment_program(332, lengths_container("DF40", 300, 10, 10)), DeltaMetadata{300, 10}},
      {"ftlp", lengths_container("FTL2", 1000, 6, 0), FtlpMetadata{1000, 6}},
      {"ftlp", segment_program(314, lengths_container("FTL2", 1000, 6, 6)), NoPackerMetadata{}},
      {"bapack", bras(30, 1, 2, 30), BapackMetadata{999, 30, 1, 2, 8, 11}},
      {"bapack", segment_program(484, bras(40, 0, 0, 40)), NoPackerMetadata{}},
      {"godpack", viru(5, 40, 25), GodpackMetadata{40, 77}},
      {"godpack", segment_program(628, viru(5, 40, 26)), GodpackMetadata{40, 77}},
  };
  for (const Case& c : cases) {
    const auto m = identify_with_format(c.family, c.input);
    ASSERT_TRUE(m) << c.family;
    EXPECT_EQ(m->packer_metadata, c.expected) << c.family << (m->is_program ? " program" : " data");
  }
}

// A program header whose text and data lengths wrap a 32-bit sum around to
// a magic inside the header itself: only a 64-bit sum refuses it.
TEST(SegmentPackers, ProgramRuleDoesNotWrap) {
  for (std::string_view family : {"aplib", "bapack", "brieflz", "delta", "ftlp", "godpack"}) {
    const std::string_view magic = family == "aplib"     ? "AP01"
                                   : family == "bapack"  ? "BRAS"
                                   : family == "brieflz" ? "BLZ1"
                                   : family == "delta"   ? "DF40"
                                   : family == "ftlp"    ? "FTL2"
                                                         : "VIRU";
    ByteVec p(200, 0);
    p[0] = 0x60;
    p[1] = 0x1A;
    put_be32(p, 2, 0xFFFFFFF0);  // 28 + text wraps to 12
    put_be32(p, 6, 0x30);
    std::copy(magic.begin(), magic.end(), p.begin() + 12);
    put_be32(p, 16, 0x30);  // a container length that would fit the segment
    EXPECT_EQ(family_hits(family, p), "none") << family;
    EXPECT_TRUE(identify_with_format(family, p).error().is<MagicMismatch>()) << family;
  }
}

TEST(SegmentPackers, ContainerChecksBeforeTheCodec) {
  struct Case {
    std::string_view name;
    std::string_view family;
    ByteVec input;
    std::string depack;  // the error, or the codec that would have run
  };
  const Case cases[] = {
      {"brieflz packed length beyond the input", "brieflz", lengths_container("BLZ1", 64, 5, 4),
       "CorruptInput { offset: 16, detail: \"truncated container payload\" }"},
      // The stream's first tag byte 0xA5 asks for a copy from 422 back
      // (the long form, h = 1, then the byte 0xA5) with nothing made yet.
      {"brieflz whole", "brieflz", lengths_container("BLZ1", 64, 4, 4),
       "CorruptInput { offset: 2, detail: \"invalid match offset 422 with out len 0\" }"},
      {"brieflz program, packed length beyond the segment", "brieflz",
       segment_program(348, lengths_container("BLZ1", 64, 5, 4)),
       "CorruptInput { offset: 16, detail: \"truncated container payload\" }"},
      {"brieflz 11 bytes", "brieflz", from_hex("424C5A31 00000000 000000"), "HeaderTooShort { need: 12, got: 11 }"},
      {"ftlp program, packed length beyond the segment", "ftlp",
       segment_program(314, lengths_container("FTL2", 9, 7, 6)),
       "CorruptInput { offset: 18, detail: \"truncated container payload\" }"},
      {"ftlp wrong magic", "ftlp", lengths_container("FTL3", 9, 0, 0), "MagicMismatch { offset: 0 }"},
      {"delta data cut", "delta", lengths_container("DF40", 9, 11, 10),
       "CorruptInput { offset: 22, detail: \"truncated container payload\" }"},
      {"delta program cut", "delta", segment_program(332, lengths_container("DF40", 9, 11, 10)),
       "CorruptInput { offset: 360, detail: \"Delta PRG payload truncated\" }"},
      // The stream's first byte 0xA5 asks for a match (1), length 2 (0) at
      // offset 2 (1 0 0) with nothing made yet.
      {"delta program whole", "delta", segment_program(332, lengths_container("DF40", 9, 10, 10)),
       "CorruptInput { offset: 1, detail: \"invalid match offset 2 with out len 0\" }"},
      // The stream behind the program's container is read from its first
      // byte: 0xA5 0xA5 asks for offset 165 with one byte made.
      {"aplib program", "aplib", segment_program(510, lengths_container("AP01", 9, 10, 10)),
       "CorruptInput { offset: 4, detail: \"invalid match offset 165 with dst len 1\" }"},
  };
  for (const Case& c : cases) {
    const PackerVersion* v = lookup_packer_version(c.family)->version;
    const auto out = v->depack(c.input);
    ASSERT_FALSE(out) << c.name;
    const std::string got = out.error().is<PackFailed>() ? out.error().as<PackFailed>()->detail : out.error().debug();
    if (c.depack.find(' ') == std::string::npos) {
      EXPECT_EQ(got, "internal: " + c.depack + " is not available yet") << c.name;
    } else {
      EXPECT_EQ(got, c.depack) << c.name;
    }
  }
}

}  // namespace
}  // namespace vq::pack
