// MCA Packer: the encoder's tokens, its indexed search against the scan of
// the whole window, round trips, the probes and the packed program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"
#include "tests/packers/lsb_tagged_tokens.hpp"

namespace vq::pack {
namespace {

using testing::from_hex;
using testing::meta_text;
using testing::random_bytes;
using testing::text;

// The tokens of a "Cru_" container: its stream behind 12 bytes, the
// unpacked length at 8.
std::string tokens(const ByteVec& c) { return testing::lsb_tagged_tokens(c, 12, testing::be32_at(c, 8)); }
using testing::reference_tokens;

TEST(McaEncoder, WritesTheTokensTheRuleChooses) {
  ByteVec far_three = testing::bytes("XYZ");
  for (int i = 0; i < 597; ++i) far_three.push_back(static_cast<std::uint8_t>(i % 64));
  for (char ch : std::string("XYZ")) far_three.push_back(static_cast<std::uint8_t>(ch));
  ByteVec far_five = testing::bytes("VWXYZ");
  for (int i = 0; i < 1995; ++i) far_five.push_back(static_cast<std::uint8_t>(i % 64));
  for (char ch : std::string("VWXYZ")) far_five.push_back(static_cast<std::uint8_t>(ch));
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string tail;  // the last tokens
  };
  const Case cases[] = {
      {"abab", testing::bytes("ABABAB"), "L41 L42 M4@2"},
      {"300 equal bytes", ByteVec(300, 7), "L07 M260@1 M39@261"},
      {"equally long: the farther one", testing::bytes("ABCxABCyABC"), "L79 M3@8"},
      {"two bytes reach 256 back", ::vq::testing::concat({testing::bytes("AB"), ByteVec(254, 0), testing::bytes("AB")}),
       "M2@256"},
      {"two bytes at 257 back are literals",
       ::vq::testing::concat({testing::bytes("AB"), ByteVec(255, 0), testing::bytes("AB")}), "L41 L42"},
      {"three bytes at 600 back are literals", far_three, "L58 L59 L5a"},
      {"five bytes reach 2000 back", far_five, "M5@2000"},
      {"one byte", ByteVec{9}, "L09"},
  };
  for (const Case& c : cases) {
    const auto packed = pack_mcapack(c.input);
    ASSERT_TRUE(packed) << c.name;
    const std::string all = tokens(*packed);
    EXPECT_TRUE(all.ends_with(c.tail)) << c.name << ": " << all;
    EXPECT_EQ(all, reference_tokens(c.input)) << c.name;
  }
  EXPECT_EQ(text(pack_mcapack(testing::bytes("ABABAB"))), "=437275" "5F00000010000000068208" "5D00");
  EXPECT_EQ(text(pack_mcapack({})), "=437275" "5F0000000000000000");
}

// The indexed search gives the tokens of the whole-window scan: long runs,
// small alphabets with many equal candidates, copies at every distance.
TEST(McaEncoder, IndexedSearchMatchesTheScan) {
  ByteVec runs;
  for (int i = 0; i < 40; ++i) runs.insert(runs.end(), static_cast<std::size_t>(i * 37 % 300), static_cast<std::uint8_t>(i % 3));
  const ByteVec inputs[] = {random_bytes(6000, 2, 1), random_bytes(6000, 5, 2), random_bytes(3000, 256, 3),
                            testing::mutated_copies(12000), runs};
  for (const ByteVec& in : inputs) {
    const auto packed = pack_mcapack(in);
    ASSERT_TRUE(packed);
    EXPECT_EQ(tokens(*packed), reference_tokens(in)) << in.size();
  }
}

TEST(McaEncoder, RoundTrips) {
  VQ_LOAD_CORPUS(text_c1, "packed/test_C1.raw");
  const ByteVec inputs[] = {text_c1, ByteVec(70000, 0), random_bytes(20000, 256, 4), ByteVec{0x41}, ByteVec{}};
  for (const ByteVec& in : inputs) {
    const auto packed = pack_mcapack(in);
    ASSERT_TRUE(packed) << in.size();
    EXPECT_EQ(testing::be32_at(*packed, 4), in.empty() ? 0u : packed->size()) << in.size();
    const auto back = depack_mcapack(*packed, std::nullopt);
    ASSERT_TRUE(back) << in.size() << ": " << back.error().debug();
    EXPECT_TRUE(*back == in) << in.size();
    const auto r = testing::round_trip("mcapack", in, in);
    EXPECT_EQ(r.error, "") << in.size();
    EXPECT_TRUE(r.same) << in.size();
  }
}

// A packed program of `len` bytes whose BSS is `bss` bytes.
ByteVec mcapack_program(std::uint32_t len, std::uint32_t bss) {
  ByteVec p = minimal_prg(len);
  testing::put_be32(p, 10, bss);
  return p;
}

TEST(McaProbes, ContainersAndPrograms) {
  const ByteVec abab = from_hex("43 72 75 5F 00 00 00 10 00 00 00 06 82 08 5D 00");
  const auto packed_prg = pack_mcapack_prg(mcapack_program(600, 0), PackMode::prg);
  ASSERT_TRUE(packed_prg) << packed_prg.error().debug();
  ByteVec no_magic = *packed_prg;
  no_magic[386] = 'X';
  struct Case {
    std::string_view name;
    ByteVec input;
    bool is_container;
    std::string header;
    std::string identify;
    std::string identify_prg;
    std::string depack_prg;
  };
  const std::string unknown = "UnknownFormat";
  const Case cases[] = {
      {"container", abab, true, "16 6 43 72 75 5f", "1_0 packed 4 unpacked 6 header 12", unknown, unknown},
      {"program", *packed_prg, false, "MagicMismatch { offset: 0 }", "1_0 packed " +
       std::to_string(testing::be32_at(*packed_prg, 6) - 12) + " unpacked 600 header 398 prg",
       "1_0 packed " + std::to_string(testing::be32_at(*packed_prg, 6) - 12) + " unpacked 600 header 398 prg", "ok"},
      {"program without its magic", no_magic, false, "MagicMismatch { offset: 0 }", "MagicMismatch { offset: 0 }",
       unknown, unknown},
      {"11 bytes", ByteVec(abab.begin(), abab.begin() + 11), true, "HeaderTooShort { need: 12, got: 11 }",
       "HeaderTooShort { need: 12, got: 11 }", unknown, unknown},
      {"three bytes of the magic", from_hex("43 72 75"), false, "HeaderTooShort { need: 12, got: 3 }",
       "HeaderTooShort { need: 12, got: 3 }", unknown, unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_mcapack(c.input), c.is_container) << c.name;
    const auto h = parse_mcapack_header(c.input);
    EXPECT_EQ(h ? fmt::format("{} {} {:02x} {:02x} {:02x} {:02x}", h->total_len, h->unpacked_len, h->magic >> 24,
                              h->magic >> 16 & 0xFF, h->magic >> 8 & 0xFF, h->magic & 0xFF)
                : h.error().debug(),
              c.header)
        << c.name;
    EXPECT_EQ(meta_text(identify_with_format("mcapack", c.input)), c.identify) << c.name;
    EXPECT_EQ(meta_text(identify_mcapack_prg(c.input, "1_0")), c.identify_prg) << c.name;
    const auto d = depack_mcapack_prg(c.input);
    EXPECT_EQ(d ? (*d == mcapack_program(600, 0) ? "ok" : "other bytes") : d.error().debug(), c.depack_prg) << c.name;
  }
  EXPECT_EQ(meta_text(identify_mcapack_prg(*packed_prg, "mca")).substr(0, 4), "mca ");
  // A header declaring 4 GiB - 1 is held to the default limit.
  ByteVec huge = abab;
  testing::put_be32(huge, 8, 0xFFFFFFFF);
  const auto v = lookup_packer_version("mcapack");
  ASSERT_TRUE(v);
  EXPECT_EQ(text(v->version->depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v->version->depack_limited(abab, 5)), "OutputTooLarge { unpacked: 6, limit: 5 }");
  EXPECT_EQ(text(v->version->depack_limited(abab, 6)), "=414241424142");
}

// The program test reads nothing but the length, the GEMDOS magic and the
// container's magic behind the loader.
TEST(McaProbes, ProgramTest) {
  const auto sized = [](std::size_t len) {
    ByteVec p(len, 0);
    p[0] = 0x60;
    p[1] = 0x1A;
    std::copy_n("Cru_", 4, p.begin() + 386);
    return p;
  };
  ByteVec no_601a = sized(398);
  no_601a[0] = 0x00;
  ByteVec other_magic = sized(398);
  other_magic[389] = '-';
  const auto packed_prg = pack_mcapack_prg(mcapack_program(600, 0), PackMode::prg);
  ASSERT_TRUE(packed_prg) << packed_prg.error().debug();
  const struct {
    std::string_view name;
    ByteVec input;
    bool program;
  } cases[] = {
      {"398 bytes", sized(398), true},
      {"397 bytes", sized(397), false},
      {"without 0x601A", no_601a, false},
      {"other magic at 386", other_magic, false},
      {"a bare container", from_hex("43 72 75 5F 00 00 00 10 00 00 00 06 82 08 5D 00"), false},
      {"empty", ByteVec{}, false},
      {"a packed program", *packed_prg, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_mcapack_prg(c.input), c.program) << c.name;
    EXPECT_EQ(identify_mcapack_prg(c.input, "1_0").has_value(), c.program) << c.name;
  }
}

TEST(McaProgram, PacksAProgramTheDepackGivesBack) {
  for (const std::uint32_t bss : {0u, 5u}) {
    for (const std::uint32_t len : {32u, 301u, 4000u}) {
      const ByteVec input = mcapack_program(len, bss);
      const auto built = pack_mcapack_prg(input, PackMode::prg);
      ASSERT_TRUE(built) << len << ": " << built.error().debug();
      const auto container = pack_mcapack(input);
      ASSERT_TRUE(container);
      const std::size_t even = (container->size() + 1) & ~std::size_t{1};
      EXPECT_EQ(built->size(), 386 + even + 4) << len;
      EXPECT_EQ(testing::be32_at(*built, 6), even) << len;
      EXPECT_TRUE(std::equal(container->begin(), container->end(), built->begin() + 386)) << len;
      EXPECT_EQ(testing::be32_at(*built, 382), len + (bss + 1) / 2 * 2) << len;
      const auto back = unpack_with_format(*built, "mcapack", UnpackSettings{});
      ASSERT_TRUE(back) << len << ": " << back.error().debug();
      EXPECT_TRUE(*back == input) << len;
    }
  }
  const auto via_options =
      pack_with_format("mcapack", mcapack_program(500, 0),
                       PackSettings{std::nullopt, McapackOptions{PackMode::prg}, false});
  ASSERT_TRUE(via_options) << via_options.error().debug();
  EXPECT_EQ(testing::be32_at(*via_options, 382), 500u);
  EXPECT_EQ(text(pack_mcapack_prg(ByteVec(27, 0x60), PackMode::prg)),
            "InvalidOptions { id: \"mcapack\", detail: \"PRG pack requires a GEMDOS executable input\" }");
  EXPECT_EQ(text(pack_with_format("mcapack", testing::bytes("not a program, thirty bytes..."),
                                  PackSettings{std::nullopt, McapackOptions{PackMode::prg}, false})),
            "InvalidOptions { id: \"mcapack\", detail: \"PRG pack requires a GEMDOS executable input\" }");
}

TEST(McaOptions, ModesSettingsAndKeys) {
  struct Case {
    std::vector<OptionEntry> entries;
    std::string expect;
  };
  const Case cases[] = {
      {{}, "data"},
      {{{"mode", "exe"}}, "prg"},
      {{{"mode", "prg"}, {"mode", "dat"}}, "data"},
      {{{"mode", "PRG"}}, "InvalidOptions { id: \"mcapack\", detail: \"supported modes are 'data' and 'prg'\" }"},
      {{{"level", "9"}}, "InvalidOptions { id: \"mcapack\", detail: \"unknown option: 'level'\" }"},
  };
  for (const Case& c : cases) {
    const auto o = parse_mcapack_options(c.entries);
    EXPECT_EQ(o ? std::string(o->mode == PackMode::prg ? "prg" : "data") : o.error().debug(), c.expect);
  }
  const auto v = lookup_packer_version("mcapack");
  ASSERT_TRUE(v);
  const ByteVec data(60, 1);
  EXPECT_EQ(text(v->version->pack_with_settings(data, PackSettings{std::nullopt, McapackOptions{}, true})),
            "InvalidOptions { id: \"1_0\", detail: \"optimal parsing is not supported for this codec / mode\" }");
  EXPECT_EQ(text(v->version->pack_with_settings(data, PackSettings{119, McapackOptions{}, false})),
            "OutputTooLarge { unpacked: 120, limit: 119 }");
  EXPECT_TRUE(v->version->pack_with_settings(data, PackSettings{120, McapackOptions{}, false}));
}

}  // namespace
}  // namespace vq::pack
