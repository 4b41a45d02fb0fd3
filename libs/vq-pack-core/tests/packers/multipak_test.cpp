// Multi-Pak: the encoder's tokens against the scan of the whole window, round
// trips, the decoder's limits and errors, the probes, and the packed program
// around a loader-sized block of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/loader_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/prg_stubs.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"
#include "tests/packers/lsb_tagged_tokens.hpp"

namespace vq::pack {
namespace {

using testing::meta_text;
using testing::random_bytes;
using testing::reference_tokens;
using testing::text;

// The tokens of a 01 "ZEK" container: its stream behind 10 bytes, the
// unpacked length at 6.
std::string tokens(const ByteVec& c) { return testing::lsb_tagged_tokens(c, 10, testing::be32_at(c, 6)); }

// A container of `unpacked` bytes whose stream holds `bits` in reading
// order, each byte filled from its lowest bit.
ByteVec zek(std::uint32_t unpacked, std::string_view bits) {
  ByteVec out = {0x01, 0x5A, 0x45, 0x4B, 0x05, 0x00, 0, 0, 0, 0};
  testing::put_be32(out, 6, unpacked);
  std::size_t n = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<std::uint8_t>(1u << (n % 8));
    ++n;
  }
  return out;
}

TEST(MultipakEncoder, WritesTheTokensTheRuleChooses) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string tail;  // the last tokens
  };
  const Case cases[] = {
      {"abab", testing::bytes("ABABAB"), "L41 L42 M4@2"},
      {"300 equal bytes", ByteVec(300, 7), "L07 M260@1 M39@261"},
      {"a pair seen only 300 bytes back",
       ::vq::testing::concat({testing::bytes("AB"), random_bytes(298, 16, 5), testing::bytes("AB")}), "L41 L42"},
      {"one byte", ByteVec{9}, "L09"},
  };
  for (const Case& c : cases) {
    const auto packed = pack_multipak(c.input, PackMode::data);
    ASSERT_TRUE(packed) << c.name;
    const std::string all = tokens(*packed);
    EXPECT_TRUE(all.ends_with(c.tail)) << c.name << ": " << all;
    EXPECT_EQ(all, reference_tokens(c.input)) << c.name;
  }
  // The header: magic, 05 00, the unpacked length; the last byte's high bits
  // zero.
  EXPECT_EQ(text(pack_multipak(testing::bytes("ABABAB"), PackMode::data)), "=015A454B050000000006" "82085D00");
  EXPECT_EQ(text(pack_multipak({}, PackMode::data)), "=015A454B050000000000");
  EXPECT_EQ(text(depack_multipak(*pack_multipak({}, PackMode::data), std::nullopt)), "=");
  const ByteVec copies = testing::mutated_copies(9000);
  EXPECT_EQ(tokens(*pack_multipak(copies, PackMode::data)), reference_tokens(copies));
}

TEST(MultipakEncoder, RoundTrips) {
  VQ_LOAD_CORPUS(text_c1, "packed/test_C1.raw");
  const ByteVec inputs[] = {text_c1, ByteVec(70000, 0), random_bytes(20000, 256, 4), ByteVec{0x41}, ByteVec{}};
  for (const ByteVec& in : inputs) {
    const auto packed = pack_multipak(in, PackMode::data);
    ASSERT_TRUE(packed) << in.size();
    const auto back = depack_multipak(*packed, std::nullopt);
    ASSERT_TRUE(back) << in.size() << ": " << back.error().debug();
    EXPECT_TRUE(*back == in) << in.size();
    const auto r = testing::round_trip("multipak", in, in);
    EXPECT_EQ(r.error, "") << in.size();
    EXPECT_TRUE(r.same) << in.size();
  }
}

TEST(MultipakDecoder, LimitsAndErrors) {
  const std::string a = "0 10000010";
  const std::string b = "0 01000010";
  const ByteVec abab = zek(4, a + b + "10 10000000");
  ByteVec flags = abab;
  flags[4] = 0xFF;
  flags[5] = 0x77;
  ByteVec lob = abab;
  lob[1] = 'L';
  lob[2] = 'O';
  lob[3] = 'B';
  const auto cut = [](const ByteVec& c) { return fmt::format("CorruptInput {{ offset: {}, detail: ", c.size()); };
  // Each cut falls on a byte's end, so no padding bits are read as fields.
  const ByteVec tag_cut = zek(10, a + b + "110 100000000" + "11");
  const ByteVec length_cut = zek(40, a + "1111 000");
  const ByteVec offset_cut = zek(40, a + "1111 00000000 000");
  const ByteVec literal_cut = zek(2, a + "0 1");
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expect;
  };
  const Case cases[] = {
      {"copy", abab, std::nullopt, "=41424142"},
      {"bytes 4 and 5 are not examined", flags, std::nullopt, "=41424142"},
      {"a limit at the declared length", abab, 4, "=41424142"},
      {"a limit below the declared length", abab, 3, "OutputTooLarge { unpacked: 4, limit: 3 }"},
      {"a long copy cut at the target", zek(4, a + "1111 00000000 000000000000"), std::nullopt, "=41414141"},
      {"ends between two tokens", zek(9, a + "1110 0000000000" + a), std::nullopt,
       "CorruptInput { offset: 14, detail: \"Multi-Pak stream ended before the declared length\" }"},
      {"an empty stream", zek(1, ""), std::nullopt,
       "CorruptInput { offset: 10, detail: \"Multi-Pak stream ended before the declared length\" }"},
      {"first match beyond the output", zek(4, a + "10 10000000"), std::nullopt,
       "CorruptInput { offset: 13, detail: \"match offset before start of output buffer\" }"},
      {"literal cut", literal_cut, std::nullopt, cut(literal_cut) + "\"truncated literal byte in bitstream\" }"},
      {"tag cut", tag_cut, std::nullopt, cut(tag_cut) + "\"truncated match tag in bitstream\" }"},
      {"length cut", length_cut, std::nullopt, cut(length_cut) + "\"truncated match length in bitstream\" }"},
      {"offset cut", offset_cut, std::nullopt, cut(offset_cut) + "\"truncated match offset in bitstream\" }"},
      {"01 LOB is not this format", lob, std::nullopt, "MagicMismatch { offset: 0 }"},
      {"nine bytes", ByteVec(abab.begin(), abab.begin() + 9), std::nullopt, "HeaderTooShort { need: 10, got: 9 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_multipak(c.input, c.limit)), c.expect) << c.name;
  // A header declaring 4 GiB - 1 is held to the default limit, and reserves
  // nothing near it.
  ByteVec huge = abab;
  testing::put_be32(huge, 6, 0xFFFFFFFF);
  const auto v = lookup_packer_version("multipak");
  ASSERT_TRUE(v);
  EXPECT_EQ(text(v->version->depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v->version->depack_limited(abab, 3)), "OutputTooLarge { unpacked: 4, limit: 3 }");
  EXPECT_EQ(text(depack_multipak(huge, std::nullopt)),
            "CorruptInput { offset: 14, detail: \"truncated literal byte in bitstream\" }");
}

// A loader-sized block of the test's own, as the hexadecimal text a stub row
// holds: a program header with the loader's TEXT length, no loader code.
std::string_view test_loader_text() {
  static const std::string hex = [] {
    ByteVec block = testing::loader_sized_block(386);
    testing::put_be32(block, 2, 358);
    std::string out;
    for (std::uint8_t b : block) out += fmt::format("{:02X}", b);
    return out;
  }();
  return hex;
}

PackResult<ByteVec> pack_with_test_loader(ByteSpan program) {
  const PrgStubRow* stored = find_prg_stub("Multi-Pak");
  if (stored == nullptr) return std::unexpected(PackError(pack_errors::UnknownFormat{}));
  PrgStubRow row = *stored;
  row.text = &test_loader_text;
  return pack_multipak_prg_with(row, program);
}

TEST(MultipakProgram, LayoutAndCorpusRoundTrips) {
  const auto programs = testing::hatari_test_programs();
  if (programs.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  for (const auto& p : programs) {
    const auto built = pack_with_test_loader(p.bytes);
    ASSERT_TRUE(built) << p.name << ": " << built.error().debug();
    const auto container = pack_multipak(p.bytes, PackMode::data);
    ASSERT_TRUE(container);
    const std::size_t even = (container->size() + 1) & ~std::size_t{1};
    EXPECT_EQ(built->size(), 386 + even + 4) << p.name;
    EXPECT_EQ(testing::be32_at(*built, 2), 358u) << p.name;
    EXPECT_EQ(testing::be32_at(*built, 6), even) << p.name;
    EXPECT_TRUE(std::equal(container->begin(), container->end(), built->begin() + 386)) << p.name;
    EXPECT_TRUE(std::all_of(built->begin() + 386 + static_cast<std::ptrdiff_t>(container->size()), built->end(),
                            [](std::uint8_t x) { return x == 0; }))
        << p.name;
    EXPECT_EQ(testing::be32_at(*built, 382), *prg_load_footprint(p.bytes)) << p.name;
    EXPECT_EQ(meta_text(identify_with_format("multipak", *built)),
              fmt::format("1_0 packed {} unpacked {} header 396 prg", even - 10, p.bytes.size()))
        << p.name;
    EXPECT_EQ(text(depack_multipak_prg(*built)), text(p.bytes)) << p.name;
    EXPECT_EQ(text(unpack_with_format(*built, "multipak", UnpackSettings{})), text(p.bytes)) << p.name;
    EXPECT_EQ(text(unpack_with_format(*built, std::nullopt, UnpackSettings{})), text(p.bytes)) << p.name;
  }
}

TEST(MultipakProgram, RefusalsAndTheStoredLoader) {
  const std::string not_prg =
      "InvalidOptions { id: \"multipak\", detail: \"PRG pack requires a GEMDOS executable input\" }";
  const ByteVec prg = minimal_prg(300);
  const std::string packed = text(pack_multipak_prg(prg, PackMode::prg));
  ASSERT_EQ(packed.rfind("=601A", 0), 0u) << packed;
  EXPECT_EQ(text(pack_with_format("multipak", prg, PackSettings{std::nullopt, MultipakOptions{PackMode::prg}, false})),
            packed);
  EXPECT_EQ(text(pack_multipak_prg(ByteVec(27, 0x60), PackMode::prg)), not_prg);
  EXPECT_EQ(text(pack_with_test_loader(testing::bytes("not a program, thirty bytes..."))), not_prg);
}

TEST(MultipakProbes, DataFormAndProgramForm) {
  const ByteVec abab = zek(4, "0 10000010 0 01000010 10 10000000");
  ByteVec short_prg = minimal_prg(300);
  ByteVec short_prg_magic = abab;
  short_prg_magic.resize(300, 0);
  ByteVec starts_601a = short_prg_magic;
  starts_601a[0] = 0x60;
  starts_601a[1] = 0x1A;
  const auto built = pack_with_test_loader(minimal_prg(600));
  ASSERT_TRUE(built) << built.error().debug();
  ByteVec no_magic = *built;
  no_magic[387] = 'X';
  ByteVec prg_395(built->begin(), built->begin() + 395);
  struct Case {
    std::string_view name;
    ByteVec input;
    bool detected;
    std::string identify;
  };
  const Case cases[] = {
      {"container", abab, true, "1_0 packed 4 unpacked 4 header 10"},
      {"a program under 396 bytes", short_prg, false, "MagicMismatch { offset: 0 }"},
      {"a data container padded to 300 bytes", short_prg_magic, true, "1_0 packed 290 unpacked 4 header 10"},
      {"0x601A with no magic at 0", starts_601a, false, "MagicMismatch { offset: 0 }"},
      {"program", *built, true,
       fmt::format("1_0 packed {} unpacked 600 header 396 prg", testing::be32_at(*built, 6) - 10)},
      {"program without its magic", no_magic, false, "MagicMismatch { offset: 0 }"},
      {"program cut to 395 bytes", prg_395, false, "MagicMismatch { offset: 0 }"},
      {"three bytes", ByteVec(abab.begin(), abab.begin() + 3), false, "HeaderTooShort { need: 10, got: 3 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_multipak(c.input).size(), c.detected ? 1u : 0u) << c.name;
    EXPECT_EQ(meta_text(identify_with_format("multipak", c.input)), c.identify) << c.name;
    const bool program = c.identify.ends_with(" prg");
    EXPECT_EQ(meta_text(identify_multipak_prg(c.input, "1_0")), program ? c.identify : "UnknownFormat") << c.name;
    if (!program) {
      EXPECT_EQ(meta_text(identify_multipak(c.input)), c.identify) << c.name;
    }
  }
  EXPECT_EQ(meta_text(identify_multipak_prg(*built, "multi")).substr(0, 6), "multi ");
  const auto m = identify_multipak(abab);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(MultipakMetadata{4, 5}));
  EXPECT_EQ(text(depack_multipak_prg(abab)), "UnknownFormat");
  EXPECT_EQ(text(depack_multipak_prg(no_magic)), "UnknownFormat");
  EXPECT_EQ(text(depack_multipak_prg(*built)), text(minimal_prg(600)));
  // A program's container is held to the caller's limit as a bare one is.
  const auto v = lookup_packer_version("multipak");
  ASSERT_TRUE(v);
  EXPECT_EQ(text(v->version->depack_limited(*built, 599)), "OutputTooLarge { unpacked: 600, limit: 599 }");
}

}  // namespace
}  // namespace vq::pack
