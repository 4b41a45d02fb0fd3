#include "vq/pack/packers/thunder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::put_be32;
using testing::text;

// An "ATOM" data member of `total` bytes by its header, `length` bytes long.
ByteVec thunder_member(std::uint32_t total, std::size_t length) {
  ByteVec m = bytes("ATOM");
  m.resize(std::max<std::size_t>(length, 12), 0x5A);
  put_be32(m, 4, 1000);
  put_be32(m, 8, total);
  m.resize(length);
  return m;
}

// A packed program image: 0x60 0x1A, "ATOM" at 496, the member length m at
// 504 and the member's last word t, then `spare` bytes.
ByteVec thunder_program(std::uint32_t m, std::uint32_t t, std::size_t spare = 0) {
  ByteVec p(496 + std::max<std::uint32_t>(m, 12), 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  std::copy_n("ATOM", 4, p.begin() + 496);
  put_be32(p, 504, m);
  if (m >= 4) put_be32(p, 492 + m, t);
  p.resize(p.size() + spare, 0xEE);
  return p;
}

// The steps of the detection-path entry, run with a probe that accepts
// every input (declaring `declared` bytes) and a decoder that yields three
// bytes, so that each of the entry's own checks shows.
TEST(ThunderV10DirectEntry, ProgramTestAndMemberCheck) {
  const std::string decoded = "=010203";
  struct Case {
    std::string_view name;
    ByteVec input;
    bool program;  // what the loader comparison answers
    std::string detected;
    std::string named;  // through the plain frame
  };
  const std::string not_covered =
      "CorruptInput { offset: 8, detail: \"Thunder candidate does not cover the complete data member\" }";
  const Case cases[] = {
      {"whole member", thunder_member(20, 20), false, decoded, decoded},
      {"member and a spare byte", thunder_member(20, 21), false, not_covered, decoded},
      {"header-sized member", thunder_member(12, 12), false, decoded, decoded},
      {"11 bytes", thunder_member(20, 11), false, "HeaderTooShort { need: 12, got: 11 }", decoded},
      {"other magic", ByteVec{'A', 'T', 'O', 'X', 0, 0, 0, 0, 0, 0, 0, 12}, false, "MagicMismatch { offset: 0 }",
       decoded},
      {"total below the header", thunder_member(11, 20), false,
       "CorruptInput { offset: 8, detail: \"1.0 container header claims total_len 11, shorter than the 12-byte "
       "header\" }",
       decoded},
      {"total past the input", thunder_member(21, 20), false, "HeaderTooShort { need: 21, got: 20 }", decoded},
      // A packed program is taken whole, whatever follows its member.
      {"program image", thunder_program(16, 0), false, decoded, decoded},
      {"program image and spare bytes", thunder_program(40, 20, 9), false, decoded, decoded},
      {"program image, last word at its bound", thunder_program(40, 24), false, decoded, decoded},
      {"program by the loader", ByteVec(bytes("not an image at all")), true, decoded, decoded},
      // What fails the image test is checked as a data member.
      {"image with m = 15", thunder_program(15, 0, 10), false, "MagicMismatch { offset: 0 }", decoded},
      {"image with m past the input", [] {
         ByteVec p = thunder_program(40, 0);
         put_be32(p, 504, 41);
         return p;
       }(),
       false, "MagicMismatch { offset: 0 }", decoded},
      {"image with t too large", thunder_program(40, 25), false, "MagicMismatch { offset: 0 }", decoded},
      {"image one byte short", [] {
         ByteVec p = thunder_program(16, 0);
         p.pop_back();
         return p;
       }(),
       false, "MagicMismatch { offset: 0 }", decoded},
  };
  const auto probe = [](ByteSpan) { return PackResult<PackMetadata>(PackMetadata{.unpacked_len = 3}); };
  const auto decoder = [](ByteSpan, std::uint64_t) { return PackResult<ByteVec>(ByteVec{1, 2, 3}); };
  for (const Case& c : cases) {
    const auto is_program = [&](ByteSpan) { return c.program; };
    EXPECT_EQ(text(run_thunder_v10_direct_entry(c.input, UnpackSettings{}, probe, decoder, is_program)), c.detected)
        << c.name;
    EXPECT_EQ(text(run_depack_entry(c.input, UnpackSettings{}, probe, decoder)), c.named) << c.name;
  }
}

// The frame's own steps stay in their places around the member check.
TEST(ThunderV10DirectEntry, FrameStepsAroundTheCheck) {
  const ByteVec spare = thunder_member(20, 21);  // refused by the member check
  const ByteVec whole = thunder_member(20, 20);
  struct Case {
    std::string_view name;
    const ByteVec* input;
    UnpackSettings settings;
    PackResult<PackMetadata> identified;
    PackResult<ByteVec> produced;
    std::string expected;
    bool decoder_runs;
  };
  const auto declared = [](std::uint64_t n) { return PackResult<PackMetadata>(PackMetadata{.unpacked_len = n}); };
  const Case cases[] = {
      {"probe error first", &spare, UnpackSettings{.max_output = 0},
       std::unexpected(PackError(pack_errors::UnknownFormat{})), ByteVec{}, "UnknownFormat", false},
      {"limit gate before the member check", &spare, UnpackSettings{.max_output = 9}, declared(10), ByteVec{},
       "OutputTooLarge { unpacked: 10, limit: 9 }", false},
      {"member check before the decoder", &spare, UnpackSettings{}, declared(3), ByteVec{1},
       "CorruptInput { offset: 8, detail: \"Thunder candidate does not cover the complete data member\" }", false},
      {"decoder error unchanged", &whole, UnpackSettings{}, declared(3),
       std::unexpected(PackError(pack_errors::CorruptInput{30, "bad"})),
       "CorruptInput { offset: 30, detail: \"bad\" }", true},
      {"output past the limit", &whole, UnpackSettings{.max_output = 2}, declared(2), ByteVec{1, 2, 3},
       "OutputTooLarge { unpacked: 3, limit: 2 }", true},
      {"discarded", &whole, UnpackSettings{.discard_output = true}, declared(3), ByteVec{1, 2, 3}, "=", true},
      {"no declared length", &whole, UnpackSettings{.max_output = 5}, PackMetadata{}, ByteVec{4, 5}, "=0405", true},
  };
  for (const Case& c : cases) {
    bool ran = false;
    auto out = run_thunder_v10_direct_entry(
        *c.input, c.settings, [&](ByteSpan) { return c.identified; },
        [&](ByteSpan, std::uint64_t) {
          ran = true;
          return c.produced;
        },
        [](ByteSpan) { return false; });
    EXPECT_EQ(text(out), c.expected) << c.name;
    EXPECT_EQ(ran, c.decoder_runs) << c.name;
  }
}

TEST(ThunderVersions, BothDepackOperations) {
  auto v10 = lookup_packer_version("thunder@1_0");
  auto v11 = lookup_packer_version("thunder@1_1");
  ASSERT_TRUE(v10 && v11);
  const ByteVec member = thunder_member(20, 20);
  // 1.1 supports nothing and says so before it looks at the input.
  for (const ByteVec& input : {ByteVec{}, member}) {
    EXPECT_EQ(text(v11->version->depack_detected(input, UnpackSettings{})),
              "UnvendoredVersion { id: \"thunder@1_1\" }");
    EXPECT_EQ(text(v11->version->depack_explicit(input, UnpackSettings{})),
              "UnvendoredVersion { id: \"thunder@1_1\" }");
  }
  // 1.0's probe and decoder are not built yet; both paths pass that on.
  EXPECT_EQ(v10->version->depack_detected(member, UnpackSettings{}).error().message(),
            "thunder@1_0 is not available yet");
  EXPECT_EQ(v10->version->depack_explicit(member, UnpackSettings{}).error().message(),
            "thunder@1_0 is not available yet");
}

}  // namespace
}  // namespace vq::pack
