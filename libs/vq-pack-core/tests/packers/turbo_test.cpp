#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/turbo.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;

// A program of `len` bytes whose text starts with the Turbo loader code.
ByteVec turbo_program(std::size_t len, std::uint32_t unpacked) {
  ByteVec p(len, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  const ByteVec code = from_hex("266F0004246B000845EAFFE4223A00F4");
  std::copy(code.begin(), code.end(), p.begin() + 28);
  if (len >= 290) testing::put_be32(p, 286, unpacked);
  return p;
}

// The program test reads the length, the GEMDOS magic and the 16 loader
// bytes at 28, and each of those bytes counts.
TEST(TurboProgram, LoaderTest) {
  struct Case {
    std::string name;
    ByteVec input;
    bool program;
  };
  ByteVec no_magic = turbo_program(290, 1);
  no_magic[1] = 0x1B;
  std::vector<Case> cases = {
      {"290 bytes", turbo_program(290, 1), true},
      {"289 bytes", turbo_program(289, 1), false},
      {"no 601A", no_magic, false},
      {"empty", ByteVec{}, false},
  };
  for (std::size_t at = 28; at < 44; ++at) {
    ByteVec changed = turbo_program(300, 1);
    changed[at] ^= 0x01;
    cases.push_back({fmt::format("byte {} changed", at), changed, false});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(is_turbo_prg(c.input), c.program) << c.name;
    EXPECT_EQ(detect_turbo(c.input).size(), c.program ? 1u : 0u) << c.name;
  }
}

TEST(TurboVersions, IdentifyAndDetect) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string identify;  // of version 2_0
    std::string detect;
  };
  const Case cases[] = {
      {"bare header", from_hex("5450574D 00001000"), "2_0 packed 0 unpacked 4096 header 8 data", "1_0 0"},
      {"header and stream", from_hex("5450574D 00000003 AABBCC"), "2_0 packed 3 unpacked 3 header 8 data", "1_0 0"},
      {"program", turbo_program(300, 77), "2_0 packed 10 unpacked 77 header 290 prg", "1_0 290"},
      // One byte short of a program: read as a container, which it is not.
      {"289-byte program", turbo_program(289, 0), "MagicMismatch { offset: 0 }", "-"},
      {"short header", from_hex("5450574D 000010"), "HeaderTooShort { need: 8, got: 7 }", "1_0 0"},
      {"magic alone", from_hex("5450574D"), "HeaderTooShort { need: 8, got: 4 }", "1_0 0"},
      {"three bytes", from_hex("545057"), "HeaderTooShort { need: 8, got: 3 }", "-"},
      {"other magic", from_hex("5450574E 00000001"), "MagicMismatch { offset: 0 }", "-"},
  };
  const PackerVersion* v20 = lookup_packer_version("turbo@plus")->version;
  for (const Case& c : cases) {
    const auto m = v20->identify(c.input);
    const std::string got =
        m ? fmt::format("{} packed {} unpacked {} header {} {}", m->version, *m->packed_len, *m->unpacked_len,
                        *m->header_len, m->is_program ? "prg" : "data")
          : m.error().debug();
    EXPECT_EQ(got, c.identify) << c.name;
    if (m && !m->is_program) {
      EXPECT_EQ(m->packer_metadata, PackerMetadata(TurboMetadata{static_cast<std::uint32_t>(*m->unpacked_len)}));
    }
    const auto hits = detect_turbo(c.input);
    EXPECT_EQ(hits.empty() ? "-" : fmt::format("{} {}", *hits[0].version, hits[0].detail), c.detect) << c.name;
    EXPECT_LE(hits.size(), 1u) << c.name;
  }
}

TEST(TurboVersions, LimitsAndSettings) {
  const ByteVec input = from_hex("5450574D 00000064 00");
  for (std::string_view format : {"turbo@1_0", "turbo@2_0"}) {
    const PackerVersion* v = lookup_packer_version(format)->version;
    EXPECT_EQ(testing::text(v->depack_limited(input, 99)), "OutputTooLarge { unpacked: 100, limit: 99 }") << format;
    EXPECT_EQ(testing::text(v->depack_explicit(input, UnpackSettings{10, {}, false})),
              "OutputTooLarge { unpacked: 100, limit: 10 }")
        << format;
    EXPECT_EQ(testing::text(v->depack(from_hex("5450"))), "HeaderTooShort { need: 8, got: 2 }") << format;
  }
  EXPECT_EQ(testing::text(pack_with_format("turbo@2.0", input, PackSettings{std::nullopt, {}, true})),
            "InvalidOptions { id: \"2_0\", detail: \"optimal parsing is not supported for this codec / mode\" }");
}

// Both versions pack with the same operations: 2.0 writes what 1.0 writes,
// in data and program mode alike.
TEST(TurboVersions, TwoPacksAsOne) {
  const ByteVec program = turbo_program(300, 10);
  const struct {
    ByteVec input;
    PackSettings settings;
  } cases[] = {
      {from_hex("0102030405060708"), PackSettings{}},
      {from_hex("0102030405060708"), PackSettings{std::nullopt, TurboOptions{PackMode::data}, false}},
      {program, PackSettings{std::nullopt, TurboOptions{PackMode::prg}, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::text(pack_with_format("turbo@2_0", c.input, c.settings)),
              testing::text(pack_with_format("turbo@1_0", c.input, c.settings)));
  }
}

}  // namespace
}  // namespace vq::pack
