// The Pack 2.0 packer: the streams of the small inputs byte for byte, codes
// limited to 24 bits on counts that would need more, round trips, and the
// packed program around a loader-sized block of the test's.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vq/pack/packers/pack2.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::meta_text;
using testing::text;

TEST(Pack2Pack, DocumentedStreams) {
  const struct {
    std::string_view name;
    ByteVec input;
    std::string stream;
  } cases[] = {
      {"empty", {}, "=1F1E00000000010000" "80"},
      // One level: the byte is code 0, the end symbol code 1.
      {"one byte four times", ByteVec(4, 0x41), "=1F1E00000004" "01" "00" "41" "08"},
      {"one byte", {0x41}, "=1F1E00000001" "01" "00" "41" "40"},
      // The end symbol's own depth is 1, yet it closes the list of length 2.
      {"61 62", from_hex("6162"), "=1F1E00000002" "02" "0001" "6162" "6C"},
      // Four leaves of length 2: 41 = 00, 42 = 01, 43 = 10, the end 11.
      {"41 41 42 43", from_hex("41414243"), "=1F1E00000004" "02" "0002" "414243" "06C0"},
  };
  for (const auto& c : cases) {
    const auto packed = pack_pack2(c.input);
    EXPECT_EQ(text(packed), c.stream) << c.name;
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(text(depack_pack2(*packed, std::nullopt)), text(c.input)) << c.name;
  }
}

// Byte counts that follow the Fibonacci numbers (1, 2, 3, 5, ...) make the
// Huffman tree one level deeper per symbol: 25 symbols and the end symbol
// (about 310 KB) would need 25-bit codes. The packer limits them to 24 and
// the code still decodes.
TEST(Pack2Pack, CodesDeeperThan24BitsAreLimited) {
  ByteVec input;
  std::uint64_t a = 1;
  std::uint64_t b = 2;
  for (int symbol = 0; symbol < 25; ++symbol) {
    input.insert(input.end(), a, static_cast<std::uint8_t>(symbol * 7));
    const std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  // Interleave a little so that the stream is not one run per symbol.
  std::mt19937 rng(5);
  std::shuffle(input.begin(), input.end(), rng);
  ASSERT_EQ(input.size(), 317809u);
  const auto packed = pack_pack2(input);
  ASSERT_TRUE(packed);
  EXPECT_EQ((*packed)[6], 24);
  const auto back = depack_pack2(*packed, std::nullopt);
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_TRUE(*back == input);
  // Nearly all of the input is the five commonest symbols: far below a byte each.
  EXPECT_LT(packed->size(), input.size() / 3);
}

// Pack then unpack through the family on the corpus text, zeros, random
// bytes, one byte and nothing.
TEST(Pack2Pack, RoundTrips) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"test_C1.raw", corpus_text},
      {"zeros", ByteVec(100000, 0)},
      {"random", testing::random_bytes(50000, 256, 3)},
      {"one byte", ByteVec{0x7F}},
      {"empty", {}},
  };
  for (const auto& in : inputs) {
    const auto r = testing::round_trip("pack2", in.input, in.input);
    EXPECT_EQ(r.error, "") << in.name;
    EXPECT_TRUE(r.same) << in.name;
  }
}

// The program around a loader-sized block of the test's on every program of
// the emulator tests: the stream at 606, the footprint at 602; detect,
// identify and unpack find it.
TEST(Pack2Pack, ProgramLayoutAndRoundTrips) {
  const std::vector<testing::CorpusProgram> corpus = testing::hatari_test_programs();
  if (corpus.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  std::size_t programs = 0;
  for (const testing::CorpusProgram& p : corpus) {
    ++programs;
    const auto built = build_pack2_prg(testing::loader_sized_block(606), p.bytes);
    ASSERT_TRUE(built) << p.name << ": " << text(built);
    const auto stream = pack_pack2(p.bytes);
    ASSERT_TRUE(stream);
    const auto footprint = prg_load_footprint(p.bytes);
    ASSERT_TRUE(footprint);
    const ByteSpan program(*built);
    const std::size_t even = stream->size() + stream->size() % 2;
    EXPECT_EQ(program.size(), 606 + even + 4) << p.name;
    EXPECT_EQ(text(ByteVec(program.begin() + 606, program.begin() + 606 + static_cast<std::ptrdiff_t>(stream->size()))),
              text(*stream))
        << p.name;
    EXPECT_EQ(testing::be32_at(program, 2), 578u) << p.name;
    EXPECT_EQ(testing::be32_at(program, 6), even) << p.name;
    EXPECT_EQ(testing::be32_at(program, 602), *footprint) << p.name;
    EXPECT_TRUE(is_pack2_prg(program)) << p.name;
    EXPECT_EQ(meta_text(identify_with_format("pack2", program)),
              fmt::format("2_0 packed {} unpacked {} header 608 prg", even - 2, p.bytes.size()))
        << p.name;
    for (const std::optional<std::string_view> format :
         {std::optional<std::string_view>("pack2"), std::optional<std::string_view>()}) {
      auto out = unpack_with_format(program, format, UnpackSettings{});
      EXPECT_TRUE(out && *out == p.bytes) << p.name << ": " << text(out).substr(0, 200);
    }
  }
  EXPECT_EQ(programs, 18u);
  EXPECT_EQ(text(build_pack2_prg(testing::loader_sized_block(604), minimal_prg(64))),
            PackError(PackFailed{"internal: pack2 loader is not 606 bytes"}).debug());
}

// The version's pack: the family's mode, or another family's prg mode; the
// program is built around the stored loader; optimal parsing is refused in
// both modes.
TEST(Pack2Pack, Settings) {
  const ByteVec program = minimal_prg(120);
  const ByteVec data = testing::bytes("plain text, no program");
  const auto loader = pack2_prg_stub();
  ASSERT_TRUE(loader) << loader.error().debug();
  const std::string as_program = text(build_pack2_prg(*loader, program));
  const std::string refused_optimal =
      PackError(InvalidOptions{"2_0", "optimal parsing is not supported for this codec / mode"}).debug();
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, text(pack_pack2(data))},
      {"own data", program, with(Pack2Options{PackMode::data}), text(pack_pack2(program))},
      {"own prg", program, with(Pack2Options{PackMode::prg}), as_program},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), as_program},
      {"prg of no program", data, with(Pack2Options{PackMode::prg}),
       PackError(InvalidOptions{"pack2", "PRG pack requires a GEMDOS executable input"}).debug()},
      {"optimal data", data, with(PackOptions{}, true), refused_optimal},
      {"optimal prg", program, with(Pack2Options{PackMode::prg}, true), refused_optimal},
  };
  for (const auto& c : cases) EXPECT_EQ(text(pack_with_format("pack2", c.input, c.settings)), c.result) << c.name;
}

// The length field is 32-bit: one byte more is refused before anything is
// counted.
TEST(Pack2Pack, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_pack2(huge)), PackError(PackFailed{"pack2 input exceeds its 32-bit length field"}).debug());
  ::munmap(region, len);
}

}  // namespace
}  // namespace vq::pack
