// The MegaPacker packer: containers byte for byte where the tree's tie
// order decides the codes, round trips of every byte value, and the packed
// program around a loader-sized block of the test's.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vq/pack/packers/mpack.hpp"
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

TEST(MpackPack, DocumentedContainers) {
  const struct {
    std::string_view name;
    ByteVec input;
    std::string container;
  } cases[] = {
      {"empty", {}, "=4D485546" "0000000C" "00000000"},
      // An inner root over the leaves 41 and 42 (19 bits), then the code 0.
      {"41", from_hex("41"), "=4D485546" "00000010" "00000001" "50684000"},
      {"41 42", from_hex("4142"), "=4D485546" "00000010" "00000002" "50684800"},
      // 41 and 43 merge first (41 as child 0); 42, a leaf, goes before the
      // new inner node of the same weight: 42 = 0, 41 = 10, 43 = 11. Tree
      // 0 1 42 0 1 41 1 43, then 10 0 0 11.
      {"41 42 42 43", from_hex("41424243"), "=4D485546" "00000012" "00000004" "50941A1C6000"},
      // One byte value: its neighbour (mod 256) is the other leaf.
      {"FF FF FF", from_hex("FFFFFF"), "=4D485546" "00000010" "00000003" "7FE00000"},
  };
  for (const auto& c : cases) {
    const auto packed = pack_mpack(c.input);
    EXPECT_EQ(text(packed), c.container) << c.name;
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(text(depack_mpack(*packed, std::nullopt)), text(c.input)) << c.name;
  }
}

// Pack then unpack through the family on the corpus text, every byte value
// (in a few weights), zeros, random bytes, one byte and nothing.
TEST(MpackPack, RoundTrips) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  ByteVec every_value;
  for (int v = 0; v < 256; ++v) every_value.insert(every_value.end(), 1 + v % 5, static_cast<std::uint8_t>(v));
  // Counts that double per value: a tree as deep as 256 leaves can make it.
  ByteVec deep;
  for (int v = 0; v < 16; ++v) deep.insert(deep.end(), std::size_t{1} << v, static_cast<std::uint8_t>(v * 16));
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"test_C1.raw", corpus_text},
      {"every byte value", every_value},
      {"deep tree", deep},
      {"zeros", ByteVec(100000, 0)},
      {"random", testing::random_bytes(50000, 256, 4)},
      {"one byte", ByteVec{0x00}},
      {"empty", {}},
  };
  for (const auto& in : inputs) {
    for (std::string_view format : {"mpack", "mpack@1_3", "mpack@1_7"}) {
      const auto r = testing::round_trip(format, in.input, in.input);
      EXPECT_EQ(r.error, "") << in.name << " " << format;
      EXPECT_TRUE(r.same) << in.name << " " << format;
    }
  }
}

// The program around a loader-sized block of the test's on every program of
// the emulator tests: BSS and length at 386 and 390, the container at 394;
// identify names payload offset 406 and the input length.
TEST(MpackPack, ProgramLayoutAndRoundTrips) {
  const std::vector<testing::CorpusProgram> corpus = testing::hatari_test_programs();
  if (corpus.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  std::size_t programs = 0;
  for (const testing::CorpusProgram& p : corpus) {
    ++programs;
    const auto built = build_mpack_prg(testing::loader_sized_block(394), p.bytes);
    ASSERT_TRUE(built) << p.name << ": " << text(built);
    const auto container = pack_mpack(p.bytes);
    ASSERT_TRUE(container);
    const auto bss = prg_bss_aligned(p.bytes);
    ASSERT_TRUE(bss);
    const ByteSpan program(*built);
    EXPECT_EQ(container->size() % 2, 0u) << p.name;
    EXPECT_EQ(program.size(), 394 + container->size() + 4) << p.name;
    EXPECT_EQ(text(ByteVec(program.begin() + 394, program.begin() + 394 + static_cast<std::ptrdiff_t>(container->size()))),
              text(*container))
        << p.name;
    EXPECT_EQ(testing::be32_at(program, 2), 366u) << p.name;
    EXPECT_EQ(testing::be32_at(program, 6), container->size()) << p.name;
    EXPECT_EQ(testing::be32_at(program, 386), *bss) << p.name;
    EXPECT_EQ(testing::be32_at(program, 390), p.bytes.size()) << p.name;
    EXPECT_TRUE(is_mpack_prg(program)) << p.name;
    EXPECT_EQ(meta_text(identify_with_format("mpack", program)),
              fmt::format("1_9 packed {} unpacked {} header 406 prg", container->size() - 12, p.bytes.size()))
        << p.name;
    for (const std::optional<std::string_view> format :
         {std::optional<std::string_view>("mpack"), std::optional<std::string_view>()}) {
      auto out = unpack_with_format(program, format, UnpackSettings{});
      EXPECT_TRUE(out && *out == p.bytes) << p.name << ": " << text(out).substr(0, 200);
    }
  }
  EXPECT_EQ(programs, 18u);
  // A BSS of FF FF FF FF: the program's segments are checked before its BSS
  // is rounded, and they already pass the address space.
  ByteVec endless_bss = minimal_prg(64);
  testing::put_be32(endless_bss, 10, 0xFFFFFFFF);
  EXPECT_EQ(text(build_mpack_prg(testing::loader_sized_block(394), endless_bss)),
            PackError(PackFailed{"PRG loaded segments exceed the address space"}).debug());
  EXPECT_EQ(text(build_mpack_prg(testing::loader_sized_block(396), minimal_prg(64))),
            PackError(PackFailed{"internal: mpack loader is not 394 bytes"}).debug());
}

// The version's pack: only the family's own options choose the program;
// another family's prg mode packs data. The program is built around the stored
// loader; optimal parsing is refused in both modes.
TEST(MpackPack, Settings) {
  const ByteVec program = minimal_prg(120);
  const ByteVec data = testing::bytes("plain text, no program");
  const auto loader = mpack_prg_stub();
  ASSERT_TRUE(loader) << loader.error().debug();
  const std::string as_program = text(build_mpack_prg(*loader, program));
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const struct {
    std::string_view format;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"mpack", data, {}, text(pack_mpack(data))},
      {"mpack@1_3", program, with(MpackOptions{PackMode::prg}), as_program},
      {"mpack", program, with(MpackOptions{PackMode::prg}), as_program},
      {"mpack", program, with(RncOptions{PackMode::prg}), text(pack_mpack(program))},
      {"mpack", data, with(MpackOptions{PackMode::prg}),
       PackError(InvalidOptions{"mpack", "PRG pack requires a GEMDOS executable input"}).debug()},
      {"mpack@1_7", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"1_7", "optimal parsing is not supported for this codec / mode"}).debug()},
      {"mpack", program, with(MpackOptions{PackMode::prg}, true),
       PackError(InvalidOptions{"1_9", "optimal parsing is not supported for this codec / mode"}).debug()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(pack_with_format(c.format, c.input, c.settings)), c.result) << c.format;
  }
}

TEST(MpackPack, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_mpack(huge)), PackError(PackFailed{"mpack input exceeds its 32-bit length field"}).debug());
  ::munmap(region, len);
}

}  // namespace
}  // namespace vq::pack
