// The Q-Pac 3 packer: its streams byte for byte on the small inputs, its
// parse against the plain parse (every length of every candidate) on
// small inputs, round trips at every level, and the packed program around a
// loader-sized block of the test's.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vq/pack/packers/qpac.hpp"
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

// Bits from bit 7 of each byte down, as the stream holds them.
class BitText {
 public:
  void put(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) {
      if (used_ % 8 == 0) out.push_back(0);
      if ((v >> i & 1u) != 0) out.back() = static_cast<std::uint8_t>(out.back() | 0x80 >> used_ % 8);
      ++used_;
    }
  }
  ByteVec out;

 private:
  std::size_t used_ = 0;
};

// The plain parse, slow and plainly right: at each position the
// literal, then for every chain candidate every length from 2 to its own,
// each kept when strictly cheaper; then the tokens written in order.
ByteVec qpac_reference(const ByteVec& in, std::size_t depth) {
  const std::size_t n = in.size();
  constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> cost(n + 1, kUnreached);
  std::vector<std::pair<std::size_t, std::size_t>> edge(n + 1);  // distance (0: literal), length
  std::vector<std::uint32_t> head(65536, 0);
  std::vector<std::uint32_t> chain(n, 0);
  cost[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (cost[i] + 9 < cost[i + 1]) {
      cost[i + 1] = cost[i] + 9;
      edge[i + 1] = {0, 1};
    }
    if (i + 2 > n) continue;
    const std::uint32_t w = in[i] + 256u * in[i + 1];
    const std::uint32_t h = (w * 40503u >> 8) & 0xFFFF;
    std::size_t seen = 0;
    for (std::uint32_t c = head[h]; c != 0 && seen < depth; c = chain[c - 1], ++seen) {
      const std::size_t cand = c - 1;
      const std::size_t d = i - cand;
      if (d > 4096) break;
      std::size_t l = 0;
      while (l < std::min<std::size_t>(n - i, 275) && in[cand + l] == in[i + l]) ++l;
      for (std::size_t len = 2; len <= l; ++len) {
        const std::uint64_t c2 = cost[i] + 9 + (d >= 129 ? 5 : 0) + (len < 5 ? 2 : len < 20 ? 6 : 14);
        if (c2 < cost[i + len]) {
          cost[i + len] = c2;
          edge[i + len] = {d, len};
        }
      }
    }
    chain[i] = head[h];
    head[h] = static_cast<std::uint32_t>(i + 1);
  }
  std::vector<std::size_t> ends;
  for (std::size_t p = n; p > 0; p -= edge[p].second) ends.push_back(p);
  BitText bits;
  for (auto e = ends.rbegin(); e != ends.rend(); ++e) {
    const auto [d, len] = edge[*e];
    if (d == 0) {
      bits.put(in[*e - 1], 9);
      continue;
    }
    bits.put(1, 1);
    if (d <= 128) {
      bits.put(static_cast<std::uint32_t>(d - 1), 8);
    } else {
      bits.put(1, 1);
      bits.put(static_cast<std::uint32_t>(d - 1), 12);
    }
    if (len < 5) {
      bits.put(static_cast<std::uint32_t>(len - 2), 2);
    } else if (len < 20) {
      bits.put(3, 2);
      bits.put(static_cast<std::uint32_t>(len - 5), 4);
    } else {
      bits.put(0x3F, 6);
      bits.put(static_cast<std::uint32_t>(len - 20), 8);
    }
  }
  return bits.out;
}

TEST(QpacPack, DocumentedStreams) {
  // 300 equal bytes: a literal, a match (1, 24) and a match (1, 275).
  BitText run;
  run.put(0x41, 9);
  run.put(0b1'0'0000000'11'1111, 15);
  run.put(24 - 20, 8);
  run.put(0b1'0'0000000'11'1111, 15);
  run.put(275 - 20, 8);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string container;
  } cases[] = {
      {"empty", {}, "=51503321" "00000000" "00000000" "00000000"},
      {"41", from_hex("41"), "=51503321" "00000001" "00000002" "00000000" "2080"},
      // Two literals, then distance 2 (class 0) and length 6 (11 0001).
      {"41 42 x4", from_hex("4142414241424142"), "=51503321" "00000008" "00000005" "00000000" "2090A03880"},
      {"300 x 41", ByteVec(300, 0x41), "=51503321" "0000012C" "00000007" "00000000" + text(run.out).substr(1)},
  };
  for (const auto& c : cases) {
    const auto packed = pack_qpac(c.input, 5);
    EXPECT_EQ(text(packed), c.container) << c.name;
    ASSERT_TRUE(packed) << c.name;
    EXPECT_EQ(text(depack_qpac_data(*packed, 1000)), text(c.input)) << c.name;
  }
}

// The indexed parse gives the stream of the plain parse, on inputs with
// many candidates of equal length, near and far (across the 128-byte
// class border), runs, and text, at both chain depths.
TEST(QpacPack, SameStreamsAsThePlainParse) {
  ByteVec borders;
  const ByteVec seed = testing::random_bytes(300, 256, 9);
  for (const std::size_t gap : {127u, 128u, 129u, 130u, 200u}) {
    borders.insert(borders.end(), seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(gap));
    borders.insert(borders.end(), seed.begin(), seed.begin() + 7);
  }
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"copies", testing::mutated_copies(6000)},
      {"four values", testing::random_bytes(6000, 4, 2)},
      {"two values", testing::random_bytes(3000, 2, 3)},
      {"zeros", ByteVec(3000, 0)},
      {"class borders", borders},
      {"text", testing::bytes("the quick brown fox jumps over the lazy dog; the quick brown cat jumps over the dog")},
  };
  for (const auto& in : inputs) {
    for (const std::uint8_t level : {std::uint8_t{5}, std::uint8_t{7}}) {
      const auto stream = qpac_encode(in.input, level);
      ASSERT_TRUE(stream);
      EXPECT_EQ(text(*stream), text(qpac_reference(in.input, level < 7 ? 16 : 64))) << in.name << " " << int{level};
    }
  }
}

// Pack then unpack through the family at every level on the corpus text,
// zeros, random bytes, one byte and nothing.
TEST(QpacPack, RoundTripsAtEveryLevel) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"test_C1.raw", corpus_text},
      {"zeros", ByteVec(50000, 0)},
      {"random", testing::random_bytes(20000, 256, 5)},
      {"one byte", ByteVec{0x41}},
      {"empty", {}},
  };
  for (const auto& in : inputs) {
    for (std::uint8_t level = 1; level <= 9; ++level) {
      if (in.name == "test_C1.raw" && level != 1 && level != 7 && level != 9) continue;
      const auto r = testing::round_trip("qpac", in.input, in.input,
                                         PackSettings{std::nullopt, QpacOptions{.level = level}, false});
      EXPECT_EQ(r.error, "") << in.name << " " << int{level};
      EXPECT_TRUE(r.same) << in.name << " " << int{level};
    }
  }
}

// The program around a loader-sized block of the test's on every program of
// the emulator tests: length and BSS at 436 and 432, the container at 440.
TEST(QpacPack, ProgramLayoutAndRoundTrips) {
  const std::vector<testing::CorpusProgram> corpus = testing::hatari_test_programs();
  if (corpus.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  std::size_t programs = 0;
  for (const testing::CorpusProgram& p : corpus) {
    ++programs;
    const auto built = build_qpac_prg(testing::loader_sized_block(440), p.bytes, 5);
    ASSERT_TRUE(built) << p.name << ": " << text(built);
    const auto container = pack_qpac(p.bytes, 5);
    ASSERT_TRUE(container);
    const auto bss = prg_bss_aligned(p.bytes);
    ASSERT_TRUE(bss);
    const ByteSpan program(*built);
    const std::size_t even = container->size() + container->size() % 2;
    EXPECT_EQ(program.size(), 440 + even + 4) << p.name;
    EXPECT_EQ(text(ByteVec(program.begin() + 440, program.begin() + 440 + static_cast<std::ptrdiff_t>(container->size()))),
              text(*container))
        << p.name;
    EXPECT_EQ(testing::be32_at(program, 2), 412u) << p.name;
    EXPECT_EQ(testing::be32_at(program, 6), even) << p.name;
    EXPECT_EQ(testing::be32_at(program, 432), *bss) << p.name;
    EXPECT_EQ(testing::be32_at(program, 436), p.bytes.size()) << p.name;
    EXPECT_TRUE(is_qpac_prg(program)) << p.name;
    EXPECT_EQ(meta_text(identify_with_format("qpac", program)),
              fmt::format("3_0 packed {} unpacked {} header 456 prg", even - 16, p.bytes.size()))
        << p.name;
    for (const std::optional<std::string_view> format :
         {std::optional<std::string_view>("qpac"), std::optional<std::string_view>()}) {
      auto out = unpack_with_format(program, format, UnpackSettings{});
      EXPECT_TRUE(out && *out == p.bytes) << p.name << ": " << text(out).substr(0, 200);
    }
  }
  EXPECT_EQ(programs, 18u);
  // A relocation table with a first offset and no 0 byte after it.
  ByteVec open_table = minimal_prg(64);
  testing::put_be32(open_table, 60, 8);
  open_table.push_back(0x02);
  EXPECT_EQ(text(build_qpac_prg(testing::loader_sized_block(440), open_table, 5)),
            PackError(PackFailed{"PRG self-extractor requires a 0x00-terminated relocation table"}).debug());
  EXPECT_EQ(text(build_qpac_prg(testing::loader_sized_block(412), minimal_prg(64), 5)),
            PackError(PackFailed{"internal: qpac loader is not 440 bytes"}).debug());
}

// The version's pack: the family's options give mode and level, another
// family's the mode at level 5; the program is built around the stored loader;
// optimal parsing is refused.
TEST(QpacPack, Settings) {
  const ByteVec program = minimal_prg(160);
  const ByteVec data = testing::mutated_copies(3000);
  const auto loader = qpac_prg_stub();
  ASSERT_TRUE(loader) << loader.error().debug();
  const auto as_program = [&](std::uint8_t level) {
    return text(build_qpac_prg(*loader, program, level));
  };
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, text(pack_qpac(data, 5))},
      {"level 9", data, with(QpacOptions{PackMode::data, 9}), text(pack_qpac(data, 9))},
      {"own prg", program, with(QpacOptions{PackMode::prg, 3}), as_program(3)},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), as_program(5)},
      {"prg of no program", data, with(QpacOptions{PackMode::prg, 5}),
       PackError(InvalidOptions{"qpac", "PRG pack requires a GEMDOS executable input"}).debug()},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"3_0", "optimal parsing is not supported for this codec / mode"}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(text(pack_with_format("qpac", c.input, c.settings)), c.result) << c.name;
  // Chains of 64 find more than chains of 16 where many sources share a pair.
  const ByteVec few_values = testing::random_bytes(6000, 4, 2);
  EXPECT_LT(pack_qpac(few_values, 9)->size(), pack_qpac(few_values, 5)->size());
}

// The length field is 32-bit and the parse's tables take 12 bytes a byte:
// inputs beyond either are refused before any table is made.
TEST(QpacPack, InputBeyondTheCeilingAndTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const auto* bytes = static_cast<const std::uint8_t*>(region);
  EXPECT_EQ(text(pack_qpac(ByteSpan(bytes, len), 5)),
            PackError(PackFailed{"qpac input exceeds its 32-bit length field"}).debug());
  EXPECT_EQ(text(pack_qpac(ByteSpan(bytes, kQpacInputCeiling + 1), 5)),
            PackError(PackFailed{"qpac input exceeds the packer's ceiling of 32 MiB (its parse keeps 12 bytes per "
                                 "input byte)"})
                .debug());
  ::munmap(region, len);
}

}  // namespace
}  // namespace vq::pack
