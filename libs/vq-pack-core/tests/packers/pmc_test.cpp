// PowerPlayer Music Compressor: the block's frame and its errors, the
// difference coding of "SFCD", the limits on every depack path, detection,
// the 1.0 program built around a loader-sized block of the test's, and the
// versions' pack settings.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/families/pmc.hpp"
#include "vq/pack/families/rnc.hpp"
#include "vq/pack/packers/pmc.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::hits_text;
using testing::meta_text;
using testing::mutated_copies;
using testing::put_be32;
using testing::random_bytes;
using testing::text;

constexpr std::string_view kTruncated = "PowerPlayer Music Compressor payload truncated";

std::string err(PackError e) { return e.debug(); }

ByteVec corpus_text() {
  auto raw = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  return raw ? *raw : ByteVec{};
}

// A program of `text_len` bytes of code whose data segment is `data`.
ByteVec program_around(std::uint32_t text_len, const ByteVec& data) {
  ByteVec p(28 + text_len, 0x4E);
  std::fill(p.begin(), p.begin() + 28, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  put_be32(p, 2, text_len);
  put_be32(p, 6, static_cast<std::uint32_t>(data.size()));
  p.insert(p.end(), data.begin(), data.end());
  p.insert(p.end(), 4, 0);
  return p;
}

const PackerVersion& version(std::string_view id) {
  const PackerFamily* family = find_packer_family("pmc");
  EXPECT_NE(family, nullptr);
  const PackerVersion* v = find_version(*family, id);
  EXPECT_NE(v, nullptr);
  return *v;
}

// The frame's checks come before any decoding, in the order header,
// magic, stream length; bytes after the stream are not read.
TEST(PmcBlock, FrameAndDepack) {
  const ByteVec abcd = *pack_pmc(bytes("ABCDABCDABCD"), false);
  ByteVec trailing = abcd;
  trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x01});
  ByteVec short_stream(abcd.begin(), abcd.end() - 1);
  ByteVec longer = abcd;
  put_be32(longer, 4, 20);
  const struct {
    std::string_view name;
    ByteVec block;
    std::string expected;
  } cases[] = {
      {"empty header", from_hex("53464844 00000000 00000000"), "="},
      {"empty 2.0 header", from_hex("53464344 00000000 00000000"), "="},
      {"empty header, stream bytes ignored", from_hex("53464844 00000000 00000003 010203"), "="},
      {"block", abcd, text(bytes("ABCDABCDABCD"))},
      {"block and extra bytes", trailing, text(bytes("ABCDABCDABCD"))},
      {"eleven bytes", from_hex("53464844 00000000 000000"), err(HeaderTooShort{12, 11})},
      {"nothing", {}, err(HeaderTooShort{12, 0})},
      {"other magic", from_hex("4C5A4821 00000000 00000000"), err(MagicMismatch{0})},
      {"stream cut", short_stream, err(CorruptInput{short_stream.size(), std::string(kTruncated)})},
      {"stream length near 4 GiB", from_hex("53464844 00000001 FFFFFFF8 00"),
       err(CorruptInput{13, std::string(kTruncated)})},
  };
  for (const auto& c : cases) EXPECT_EQ(text(depack_pmc(c.block, false, 0)), c.expected) << c.name;
  // A stream that runs dry before the declared length is an error, never a short success.
  const auto dry = depack_pmc(longer, false, 0);
  ASSERT_FALSE(dry);
  EXPECT_TRUE(std::holds_alternative<CorruptInput>(dry.error().value())) << dry.error().debug();
}

// The block is a JAM LZH member under another magic: the real packer's
// member of the corpus text, relabelled "SFHD", depacks to the text, and the
// text packs to those very bytes.
TEST(PmcBlock, RealLzhMemberUnderTheMagic) {
  auto member = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.jam4.0_lzh");
  auto raw = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  if (!member || !raw) {
    if (vq::testing::in_ci()) FAIL() << "corpus JAM LZH member or its text missing";
    GTEST_SKIP() << "corpus JAM LZH member or its text missing";
  }
  ByteVec block = *member;
  std::copy_n("SFHD", 4, block.begin());
  auto out = depack_pmc(block, false, 0);
  ASSERT_TRUE(out) << text(out);
  EXPECT_TRUE(*out == *raw);
  const auto packed = pack_pmc(*raw, false);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->size(), block.size());
  EXPECT_TRUE(*packed == block);
  auto through_registry = unpack_with_format(block, std::nullopt, UnpackSettings{});
  EXPECT_TRUE(through_registry && *through_registry == *raw) << text(through_registry).substr(0, 200);
}

// The fields reader and the header reader agree with what was packed.
TEST(PmcBlock, HeaderReaders) {
  const ByteVec v1 = *pack_pmc(mutated_copies(3000), false);
  const ByteVec v2 = *pack_pmc(mutated_copies(3000), true);
  const auto f1 = parse_pmc_header_fields(v1);
  ASSERT_TRUE(f1);
  EXPECT_EQ(*f1, (PmcHeaderFields{3000, static_cast<std::uint32_t>(v1.size() - 12), "SFHD", false}));
  const auto f2 = parse_pmc_header_fields(v2);
  ASSERT_TRUE(f2);
  EXPECT_EQ(*f2, (PmcHeaderFields{3000, static_cast<std::uint32_t>(v2.size() - 12), "SFCD", true}));
  EXPECT_EQ(meta_text(parse_pmc_header(v1)), fmt::format("1.0 (SFHD) packed {} unpacked 3000 header 12", v1.size() - 12));
  EXPECT_EQ(meta_text(parse_pmc_header(v2)), fmt::format("2.0 (SFCD) packed {} unpacked 3000 header 12", v2.size() - 12));
  const auto m2 = parse_pmc_header(v2);
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->packer_metadata, PackerMetadata{PmcMetadata{true}});
  EXPECT_EQ(m2->family, "pmc");
  EXPECT_EQ(m2->input_len, v2.size());
  EXPECT_EQ(parse_pmc_header(v1)->packer_metadata, PackerMetadata{PmcMetadata{false}});
  EXPECT_EQ(meta_text(parse_pmc_header(ByteVec(5, 0))), err(HeaderTooShort{12, 5}));
}

// The 2.0 coder sees the byte-wise differences (modulo 256): 01 02 03 04
// goes to the LZH coder as 01 01 01 01, and FF 01 as FF 02.
TEST(PmcBlock, DifferenceCoding) {
  const struct {
    ByteVec input;
    ByteVec differences;
  } cases[] = {
      {{1, 2, 3, 4}, {1, 1, 1, 1}},
      {{0xFF, 0x01, 0x00}, {0xFF, 0x02, 0xFF}},
      {{0x80}, {0x80}},
  };
  for (const auto& c : cases) {
    auto sfcd = pack_pmc(c.input, true);
    auto plain = pack_pmc(c.differences, false);
    ASSERT_TRUE(sfcd && plain);
    ASSERT_GE(sfcd->size(), 4u);
    EXPECT_EQ(text(ByteVec(sfcd->begin(), sfcd->begin() + 4)), text(bytes("SFCD")));
    std::copy_n("SFHD", 4, sfcd->begin());
    EXPECT_EQ(text(*sfcd), text(*plain)) << text(c.input);
    std::copy_n("SFCD", 4, sfcd->begin());
    EXPECT_EQ(text(depack_pmc(*sfcd, false, 0)), text(c.input));
    EXPECT_EQ(text(depack_pmc(*plain, false, 0)), text(c.differences));
  }
}

// Both versions through the registry on the corpus text, zeros, random
// bytes, one byte and nothing; an empty input packs to the bare header.
TEST(PmcVersion, RoundTrips) {
  const ByteVec corpus = corpus_text();
  if (corpus.empty() && vq::testing::in_ci()) FAIL() << "corpus text missing";
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"test_C1.raw", corpus}, {"zeros", ByteVec(70000, 0)},      {"random", random_bytes(40000, 256, 3)},
      {"ramp", mutated_copies(20000)}, {"one byte", {0x42}}, {"nothing", {}},
  };
  for (const std::string_view format : {"pmc@1_0", "pmc@2_0"}) {
    for (const auto& in : inputs) {
      const auto r = testing::round_trip(format, in.input, in.input);
      EXPECT_EQ(r.error, "") << format << " " << in.name;
      EXPECT_TRUE(r.same) << format << " " << in.name;
    }
  }
  EXPECT_EQ(text(pack_with_format("pmc@1_0", ByteVec{}, {})), "=534648440000000000000000");
  EXPECT_EQ(text(pack_with_format("pmc@2_0", ByteVec{}, {})), "=534643440000000000000000");
}

// Every depack path holds the declared length to the limit in force before
// it reserves anything: the default without a caller's, else the caller's;
// a limit below the declared length is refused, not cut short.
TEST(PmcVersion, Limits) {
  const ByteVec ten = *pack_pmc(bytes("0123456789"), false);
  const ByteVec huge = from_hex("53464844 FFFFFFFF 00000002 0300");
  const ByteVec huge_program = program_around(6, huge);
  const ByteVec ten_program = program_around(6, ten);
  const std::string huge_default = err(OutputTooLarge{0xFFFFFFFFu, kDefaultDepackLimit});
  const PackerVersion& v10 = version("1_0");
  const PackerVersion& v20 = version("2_0");
  const UnpackSettings three{std::uint64_t{3}};
  const struct {
    std::string_view name;
    PackResult<ByteVec> result;
    std::string expected;
  } cases[] = {
      {"bounded 3 of 10", depack_pmc(ten, true, 3), err(OutputTooLarge{10, 3})},
      {"bounded 10 of 10", depack_pmc(ten, true, 10), text(bytes("0123456789"))},
      {"huge, unbounded", depack_pmc(huge, false, 0), huge_default},
      {"huge, 1.0 depack", v10.depack(huge), huge_default},
      {"huge, 1.0 depack_limited", v10.depack_limited(huge, 1000), err(OutputTooLarge{0xFFFFFFFFu, 1000})},
      {"huge, 1.0 detected", v10.depack_detected(huge, {}), huge_default},
      {"huge, 1.0 explicit", v10.depack_explicit(huge, {}), huge_default},
      {"huge, 2.0 depack", v20.depack(huge), huge_default},
      {"huge, 2.0 depack_limited", v20.depack_limited(huge, 1000), err(OutputTooLarge{0xFFFFFFFFu, 1000})},
      {"huge, 2.0 detected", v20.depack_detected(huge, {}), huge_default},
      {"huge, 2.0 explicit", v20.depack_explicit(huge, {}), huge_default},
      {"huge program, depack", v10.depack(huge_program), huge_default},
      {"huge program, depack_pmc_prg", depack_pmc_prg(huge_program), huge_default},
      {"huge program, depack_limited", v10.depack_limited(huge_program, 1000), err(OutputTooLarge{0xFFFFFFFFu, 1000})},
      {"huge program, detected", v10.depack_detected(huge_program, {}), huge_default},
      {"program, limit 3", v10.depack_limited(ten_program, 3), err(OutputTooLarge{10, 3})},
      {"program, explicit limit 3", v10.depack_explicit(ten_program, three), err(OutputTooLarge{10, 3})},
      {"program, unpack", unpack_with_format(ten_program, "pmc", {}), text(bytes("0123456789"))},
      {"block, unpack limit 3", unpack_with_format(ten, "pmc", three), err(OutputTooLarge{10, 3})},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.result), c.expected) << c.name;
}

// The program form needs a data segment of 12 bytes or more, inside the
// file, that starts with either magic; 1.0 reports it whatever the magic.
TEST(PmcDetect, HitsAndIdentify) {
  const ByteVec v1 = *pack_pmc(bytes("hello hello hello"), false);
  const ByteVec v2 = *pack_pmc(bytes("hello hello hello"), true);
  ByteVec beyond = program_around(6, v1);
  put_be32(beyond, 6, static_cast<std::uint32_t>(beyond.size()));
  ByteVec eleven = program_around(6, from_hex("53464844 00000000 000000"));
  ByteVec short_stream = program_around(10, v1);
  put_be32(short_stream, 28 + 10 + 8, static_cast<std::uint32_t>(v1.size()));
  const struct {
    std::string_view name;
    ByteVec input;
    std::string hits;
    std::string identify;  // by 1.0
  } cases[] = {
      {"1.0 block", v1, "pmc@1_0 0 0", fmt::format("1.0 (SFHD) packed {} unpacked 17 header 12", v1.size() - 12)},
      {"2.0 block", v2, "pmc@2_0 0 0", fmt::format("2.0 (SFCD) packed {} unpacked 17 header 12", v2.size() - 12)},
      {"1.0 program", program_around(6, v1), "pmc@1_0 34 0",
       fmt::format("1.0 (SFHD) packed {} unpacked 17 header 46 prg", v1.size() - 12)},
      {"2.0 block in a program", program_around(100, v2), "pmc@1_0 128 0",
       fmt::format("1.0 (SFHD) packed {} unpacked 17 header 140 prg", v2.size() - 12)},
      {"data beyond the file", beyond, "", err(MagicMismatch{0})},
      {"eleven-byte data segment", eleven, "", err(MagicMismatch{0})},
      {"stream longer than the data segment", short_stream, "pmc@1_0 38 0",
       err(CorruptInput{v1.size(), std::string(kTruncated)})},
      {"bare magic", bytes("SFHD"), "pmc@1_0 0 0", err(HeaderTooShort{12, 4})},
      {"three bytes", bytes("SFH"), "", err(HeaderTooShort{12, 3})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hits_text(detect_pmc(c.input)), c.hits) << c.name;
    EXPECT_EQ(meta_text(identify_with_format("pmc@1_0", c.input)), c.identify) << c.name;
  }
  EXPECT_EQ(meta_text(parse_pmc_prg_header(v1, "1.0 (SFHD)")), err(UnknownFormat{}));
  EXPECT_EQ(meta_text(identify_with_format("pmc@2_0", program_around(6, v1))), err(MagicMismatch{0}));
  EXPECT_EQ(text(depack_pmc_prg(eleven)), err(UnknownFormat{}));
  EXPECT_EQ(text(depack_pmc_prg(ByteVec(27, 0))), err(UnknownFormat{}));
  // The whole data segment is the block, its padding byte included.
  EXPECT_EQ(text(depack_pmc_prg(program_around(100, v2))), text(bytes("hello hello hello")));
}

// The program layout on every program of the emulator tests: text 1122,
// the even BSS at 1142, the length at 1146, the block at 1150, then a pad
// byte and an empty relocation table; detect, identify and unpack of it.
TEST(PmcProgram, LayoutAndRoundTrips) {
  const std::vector<testing::CorpusProgram> corpus = testing::hatari_test_programs();
  if (corpus.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  const ByteVec loader = testing::loader_sized_block(1150);
  for (const testing::CorpusProgram& corpus_program : corpus) {
    const ByteVec& input = corpus_program.bytes;
    const std::string& name = corpus_program.name;
    const auto built = build_pmc_prg(loader, input);
    ASSERT_TRUE(built) << name << ": " << text(built);
    const auto block = pack_pmc(input, false);
    ASSERT_TRUE(block);
    const ByteSpan program(*built);
    const std::size_t even = block->size() + block->size() % 2;
    const std::uint32_t bss = testing::be32_at(input, 10);
    EXPECT_EQ(program.size(), 1150 + even + 4) << name;
    EXPECT_EQ(text(ByteVec(program.begin(), program.begin() + 2)), "=601A") << name;
    EXPECT_EQ(testing::be32_at(program, 2), 1122u) << name;
    EXPECT_EQ(testing::be32_at(program, 6), even) << name;
    EXPECT_EQ(testing::be32_at(program, 1142), bss + bss % 2) << name;
    EXPECT_EQ(testing::be32_at(program, 1146), input.size()) << name;
    EXPECT_EQ(text(ByteVec(program.begin() + 1150, program.begin() + 1150 + block->size())), text(*block)) << name;
    EXPECT_EQ(text(ByteVec(program.begin() + 1150 + block->size(), program.end())),
              block->size() % 2 ? "=0000000000" : "=00000000")
        << name;
    EXPECT_EQ(hits_text(detect_pmc(program)), "pmc@1_0 1150 0") << name;
    EXPECT_EQ(meta_text(identify_with_format("pmc", program)),
              fmt::format("1.0 (SFHD) packed {} unpacked {} header 1162 prg", even - 12, input.size()))
        << name;
    for (const std::optional<std::string_view> format :
         {std::optional<std::string_view>("pmc"), std::optional<std::string_view>()}) {
      auto out = unpack_with_format(program, format, UnpackSettings{});
      EXPECT_TRUE(out && *out == input) << name << ": " << text(out).substr(0, 200);
    }
  }
  EXPECT_EQ(corpus.size(), 18u);
}

// What the program builder refuses: a loader of another length, an input
// that is no program, a BSS length that cannot be rounded up (the
// relocation check, which comes first, already finds that its segments
// pass the address space).
TEST(PmcProgram, BuilderRefusals) {
  const ByteVec loader = testing::loader_sized_block(1150);
  ByteVec endless_bss = minimal_prg(64);
  put_be32(endless_bss, 10, 0xFFFFFFFFu);
  ByteVec odd_bss = minimal_prg(64);
  put_be32(odd_bss, 10, 7);
  const auto odd = build_pmc_prg(loader, odd_bss);
  ASSERT_TRUE(odd) << text(odd);
  EXPECT_EQ(testing::be32_at(*odd, 1142), 8u);
  EXPECT_EQ(text(build_pmc_prg(ByteVec(1100, 0), minimal_prg(64))),
            err(PackFailed{"internal: pmc loader is not 1150 bytes"}));
  EXPECT_EQ(text(build_pmc_prg(loader, endless_bss)),
            err(PackFailed{"PRG loaded segments exceed the address space"}));
  EXPECT_EQ(text(pack_pmc_prg(bytes("not a program"))),
            err(InvalidOptions{"pmc", "PRG pack requires a GEMDOS executable input"}));
}

// The versions' pack: the family's options give the mode ("exe" as "prg"),
// another family's the mode alone; 2.0 has no program form; optimal
// parsing and a small max_output are refused; the program form is the
// stored loader around the block.
TEST(PmcVersion, PackSettings) {
  const ByteVec data = mutated_copies(5000);
  const ByteVec program = minimal_prg(100);
  const std::vector<OptionEntry> exe{{"mode", "exe"}};
  const auto exe_mode = parse_pmc_options(exe);
  ASSERT_TRUE(exe_mode);
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const std::string program_form = text(pack_pmc_prg(program));
  ASSERT_EQ(program_form.rfind("=601A", 0), 0u) << program_form;
  const std::string v1_block = text(pack_pmc(data, false));
  const std::string v2_block = text(pack_pmc(data, true));
  const struct {
    std::string_view name;
    std::string_view format;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"1.0 defaults", "pmc@1_0", data, {}, v1_block},
      {"2.0 defaults", "pmc@2_0", data, {}, v2_block},
      {"1.0 data", "pmc@1_0", data, with(PmcOptions{PackMode::data}), v1_block},
      {"1.0 exe", "pmc@1_0", program, with(*exe_mode), program_form},
      {"1.0 other family's prg", "pmc@1_0", program, with(RncOptions{PackMode::prg}), program_form},
      {"1.0 prg of no program", "pmc@1_0", data, with(PmcOptions{PackMode::prg}),
       err(InvalidOptions{"pmc", "PRG pack requires a GEMDOS executable input"})},
      {"2.0 exe", "pmc@2_0", program, with(*exe_mode), err(PackNotSupported{"pmc@2_0"})},
      {"2.0 other family's prg", "pmc@2_0", program, with(RncOptions{PackMode::prg}), err(PackNotSupported{"pmc@2_0"})},
      {"1.0 optimal", "pmc@1_0", data, with(PackOptions{}, true),
       err(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"})},
      {"2.0 optimal", "pmc@2_0", data, with(PackOptions{}, true),
       err(InvalidOptions{"2_0", "optimal parsing is not supported for this codec / mode"})},
      {"max_output", "pmc@2_0", data, PackSettings{std::uint64_t{9999}, PackOptions{}, false},
       err(OutputTooLarge{10000, 9999})},
  };
  for (const auto& c : cases) EXPECT_EQ(text(pack_with_format(c.format, c.input, c.settings)), c.result) << c.name;
  const auto stub = pmc_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(stub->size(), 1150u);
}

}  // namespace
}  // namespace vq::pack
