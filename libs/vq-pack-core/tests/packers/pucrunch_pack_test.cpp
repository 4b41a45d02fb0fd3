// The PUcrunch encoder: its containers byte for byte on the small inputs,
// its parse against the plain parse (every run length from every run
// position, every length of every candidate) on small inputs, round trips
// at every level with and without runs, and the packed program around a
// loader-sized block of the test's.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vq/pack/option_parser.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::meta_text;
using testing::text;

unsigned lg(std::uint64_t x) {
  unsigned k = 0;
  while (x >>= 1) ++k;
  return k;
}

// The plain parse, slow and plainly right (every run length from every run
// position, every length of every candidate), and its stream.
ByteVec pucrunch_reference(const ByteVec& in, std::size_t depth, bool rle) {
  const std::size_t n = in.size();
  std::array<std::size_t, 256> counts{};
  for (std::uint8_t b : in) ++counts[b];
  std::size_t run_byte = 0;
  for (std::size_t v = 1; v < 256; ++v) {
    if (counts[v] > counts[run_byte]) run_byte = v;
  }
  const bool runs = rle && counts[run_byte] >= 17;
  if (!runs) run_byte = 0;
  constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::uint64_t> cost(n + 1, kUnreached);
  struct Edge {
    int kind = 0;  // 0 literal, 1 run, 2 match
    std::size_t length = 0;
    std::size_t distance = 0;
  };
  std::vector<Edge> edge(n + 1);
  std::vector<std::uint32_t> head(65536, 0);
  std::vector<std::uint32_t> link(n, 0);
  cost[0] = 0;
  const auto offer = [&](std::size_t to, std::uint64_t c, Edge e) {
    if (c < cost[to]) {
      cost[to] = c;
      edge[to] = e;
    }
  };
  for (std::size_t j = 0; j < n; ++j) {
    if (runs && in[j] == run_byte) {
      std::size_t r = 0;
      while (j + r < n && in[j + r] == run_byte) ++r;
      for (std::size_t m = 1; m <= r; ++m) offer(j + m, cost[j] + 10 + 2 * lg(m), {1, m, 0});
    } else {
      offer(j + 1, cost[j] + 9, {0, 1, 0});
    }
    if (n - j < 2) continue;
    const std::uint32_t h = ((in[j] + 256u * in[j + 1]) * 40503u >> 8) & 0xFFFF;
    std::size_t seen = 0;
    for (std::uint32_t c = head[h]; c != 0 && seen < depth; c = link[c - 1], ++seen) {
      const std::size_t d = j - (c - 1);
      if (d > 65536) break;
      std::size_t l = 0;
      while (l < std::min<std::size_t>(n - j, 1024) && in[c - 1 + l] == in[j + l]) ++l;
      for (std::size_t len = 2; len <= l; ++len) offer(j + len, cost[j] + 3 + 2 * lg(len - 1) + 2 * lg(d), {2, len, d});
    }
    link[j] = head[h];
    head[h] = static_cast<std::uint32_t>(j + 1);
  }
  std::vector<std::size_t> ends;
  for (std::size_t p = n; p > 0; p -= edge[p].length) ends.push_back(p);
  ByteVec out;
  std::size_t at = 0;
  unsigned mask = 0;
  const auto bit = [&](unsigned b) {
    if (mask == 0) {
      at = out.size();
      out.push_back(0);
      mask = 0x80;
    }
    if (b != 0) out[at] = static_cast<std::uint8_t>(out[at] | mask);
    mask >>= 1;
  };
  const auto gamma = [&](std::uint64_t v) {
    for (unsigned k = 0; k < lg(v); ++k) bit(0);
    for (unsigned k = lg(v) + 1; k-- > 0;) bit(static_cast<unsigned>(v >> k & 1));
  };
  for (auto e = ends.rbegin(); e != ends.rend(); ++e) {
    const Edge& x = edge[*e];
    if (x.kind == 2) {
      bit(1);
      gamma(x.length - 1);
      gamma(x.distance);
      continue;
    }
    bit(0);
    out.push_back(x.kind == 0 ? in[*e - 1] : static_cast<std::uint8_t>(run_byte));
    if (x.kind == 1) gamma(x.length);
  }
  return out;
}

PucrunchOptions options(std::uint8_t level, bool rle = true) { return PucrunchOptions{PackMode::data, level, rle}; }

TEST(PucrunchPack, DocumentedContainers) {
  ByteVec sixteen;
  for (int v = 0; v < 30; ++v) sixteen.insert(sixteen.end(), 16, static_cast<std::uint8_t>(v * 3));
  const auto header_of = [](const ByteVec& c) { return text(ByteVec(c.begin(), c.begin() + 16)); };
  // No value 17 times: runs stay off even when asked for.
  const auto no_runs = pack_pucrunch(sixteen, options(5, true));
  ASSERT_TRUE(no_runs);
  EXPECT_EQ(header_of(*no_runs), fmt::format("=50554321{:08X}{:08X}00000000", sixteen.size(), no_runs->size() - 16));
  // One run token of 28 bits: the flag and seven gamma zeros, the run
  // byte, two more zeros and 1111101000.
  EXPECT_EQ(text(pack_pucrunch(ByteVec(1000, 0), options(5))),
            "=50554321" "000003E8" "00000004" "00" "01" "0000" "00003E80");
  // Without runs the same zeros are a literal and matches of 1024 at most.
  const auto zeros_plain = pack_pucrunch(ByteVec(1000, 0), options(5, false));
  ASSERT_TRUE(zeros_plain);
  EXPECT_EQ(header_of(*zeros_plain), fmt::format("=50554321000003E8{:08X}00000000", zeros_plain->size() - 16));
  EXPECT_EQ(text(pack_pucrunch({}, options(5))), "=50554321" "00000000" "00000000" "00000000");
  // One byte: the flag 0 and the byte.
  EXPECT_EQ(text(pack_pucrunch(ByteVec{0x41}, options(5))), "=50554321" "00000001" "00000002" "00000000" "0041");
  // 17 bytes 07 then 41: 07 is the run byte.
  ByteVec seventeen(17, 0x07);
  seventeen.push_back(0x41);
  const auto with_runs = pack_pucrunch(seventeen, options(5));
  ASSERT_TRUE(with_runs);
  EXPECT_EQ(header_of(*with_runs), fmt::format("=5055432100000012{:08X}07010000", with_runs->size() - 16));
}

// The encoder's stream is the rule's, on runs of the run byte of many
// lengths, inputs with many equally long candidates, and text, with and
// without runs, at both chain depths.
// `Whole` runs every input at both settings and both depths; a `Quick` row
// one input at one of them (cmake/vq.cmake runs the whole table in the
// optimised test stage and the quick rows under the sanitizers).
struct PucrunchSweepScope {
  const char* label;
  const char* input;  // nullptr: every row
  bool rle = false;
  std::uint8_t level = 0;
};

// The quick rows take every input, both settings and both depths, each at
// least once; the runs past the longest match at the deeper chain are the
// slowest rows and stay in `Whole`.
class PucrunchPackSweep : public ::testing::TestWithParam<PucrunchSweepScope> {};

TEST_P(PucrunchPackSweep, SameStreamsAsThePlainParse) {
  const PucrunchSweepScope& scope = GetParam();
  ByteVec runs;
  const ByteVec noise = testing::random_bytes(3000, 6, 4);
  for (std::size_t i = 0, r = 1; runs.size() < 3000; ++r) {
    runs.insert(runs.end(), r * 7 % 300 + 1, 0);
    runs.insert(runs.end(), noise.begin() + static_cast<std::ptrdiff_t>(i % 2900),
                noise.begin() + static_cast<std::ptrdiff_t>(i % 2900 + r % 40 + 1));
    i += 37;
  }
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"runs", runs},
      {"copies", testing::mutated_copies(4000)},
      {"four values", testing::random_bytes(4000, 4, 2)},
      {"zeros", ByteVec(1500, 0)},
      {"runs past the longest match", [&] {
         ByteVec b(2600, 0x41);
         b.insert(b.end(), noise.begin(), noise.begin() + 300);
         b.insert(b.end(), 1100, 0);
         return b;
       }()},
      {"text", testing::bytes("a rose is a rose is a rose, and a rose it is: is it a rose?")},
  };
  std::size_t ran = 0;
  for (const auto& in : inputs) {
    for (const bool rle : {true, false}) {
      for (const std::uint8_t level : {std::uint8_t{6}, std::uint8_t{7}}) {
        if (scope.input && (in.name != scope.input || rle != scope.rle || level != scope.level)) continue;
        ++ran;
        const auto s = pack_pucrunch_stream(in.input, level, rle);
        ASSERT_TRUE(s);
        EXPECT_EQ(text(s->stream), text(pucrunch_reference(in.input, level <= 6 ? 16 : 64, rle)))
            << in.name << " rle " << rle << " level " << int{level};
      }
    }
  }
  EXPECT_GT(ran, 0u) << "no row " << scope.label;
}

INSTANTIATE_TEST_SUITE_P(Whole, PucrunchPackSweep, ::testing::Values(PucrunchSweepScope{"every_row", nullptr}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

INSTANTIATE_TEST_SUITE_P(Quick, PucrunchPackSweep,
                         ::testing::Values(PucrunchSweepScope{"runs_rle_level7", "runs", true, 7},
                                           PucrunchSweepScope{"runs_level6", "runs", false, 6},
                                           PucrunchSweepScope{"copies_rle_level6", "copies", true, 6},
                                           PucrunchSweepScope{"copies_level7", "copies", false, 7},
                                           PucrunchSweepScope{"four_values_rle_level7", "four values", true, 7},
                                           PucrunchSweepScope{"four_values_level6", "four values", false, 6},
                                           PucrunchSweepScope{"zeros_rle_level6", "zeros", true, 6},
                                           PucrunchSweepScope{"long_runs_level6", "runs past the longest match", false,
                                                              6},
                                           PucrunchSweepScope{"text_level7", "text", false, 7}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// Levels 1 to 6 walk 16 chain entries, 7 to 9 walk 64.
TEST(PucrunchPack, LevelsChooseTheChainDepth) {
  const ByteVec in = testing::random_bytes(6000, 4, 2);
  const std::string at_1 = text(pack_pucrunch(in, options(1)));
  EXPECT_EQ(text(pack_pucrunch(in, options(6))), at_1);
  const std::string at_7 = text(pack_pucrunch(in, options(7)));
  EXPECT_NE(at_7, at_1);
  EXPECT_EQ(text(pack_pucrunch(in, options(9))), at_7);
  // The option parser: "+3" is 3, 0 and 10 are out of range.
  const std::string_view plus_three[] = {"level=+3"};
  const auto parsed = parse_options_for_format("pucrunch", plus_three);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->options, PackOptions(options(3)));
  for (std::string_view bad : {"level=0", "level=10"}) {
    const std::string_view texts[] = {bad};
    EXPECT_EQ(text(std::unexpected(parse_options_for_format("pucrunch", texts).error())),
              PackError(InvalidOptions{"pucrunch", fmt::format("level {} out of range 1..=9", bad.substr(6))}).debug());
  }
}

// Pack then unpack through the family at every level, with and without
// runs, on the corpus text, zeros, random bytes, one byte and nothing.
TEST(PucrunchPack, RoundTripsAtEveryLevel) {
  VQ_LOAD_CORPUS(corpus_text, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } inputs[] = {
      {"test_C1.raw", corpus_text},
      {"zeros", ByteVec(10000, 0)},
      {"random", testing::random_bytes(10000, 256, 5)},
      {"one byte", ByteVec{0x41}},
      {"empty", {}},
  };
  for (const auto& in : inputs) {
    for (std::uint8_t level = 1; level <= 9; ++level) {
      for (const bool rle : {true, false}) {
        if (in.name == "test_C1.raw" && level != 1 && level != 9) continue;
        const auto r =
            testing::round_trip("pucrunch", in.input, in.input, PackSettings{std::nullopt, options(level, rle), false});
        EXPECT_EQ(r.error, "") << in.name << " " << int{level} << " " << rle;
        EXPECT_TRUE(r.same) << in.name << " " << int{level} << " " << rle;
      }
    }
  }
}

// The program around a loader-sized block of the test's on every program of
// the emulator tests: the footprint at 404, the container as the DATA
// segment at 408.
TEST(PucrunchPack, ProgramLayoutAndRoundTrips) {
  const std::vector<testing::CorpusProgram> corpus = testing::hatari_test_programs();
  if (corpus.empty()) {
    if (vq::testing::in_ci()) FAIL() << "no programs in the corpus's hatari-tests";
    GTEST_SKIP() << "no programs in the corpus's hatari-tests";
  }
  std::size_t programs = 0;
  for (const testing::CorpusProgram& p : corpus) {
    ++programs;
    const auto built = build_pucrunch_prg(testing::loader_sized_block(408), p.bytes, options(5));
    ASSERT_TRUE(built) << p.name << ": " << text(built);
    const auto container = pack_pucrunch(p.bytes, options(5));
    ASSERT_TRUE(container);
    const auto footprint = prg_load_footprint(p.bytes);
    ASSERT_TRUE(footprint);
    const ByteSpan program(*built);
    const std::size_t even = container->size() + container->size() % 2;
    EXPECT_EQ(program.size(), 408 + even + 4) << p.name;
    EXPECT_EQ(text(ByteVec(program.begin() + 408, program.begin() + 408 + static_cast<std::ptrdiff_t>(container->size()))),
              text(*container))
        << p.name;
    EXPECT_EQ(testing::be32_at(program, 2), 380u) << p.name;
    EXPECT_EQ(testing::be32_at(program, 6), even) << p.name;
    EXPECT_EQ(testing::be32_at(program, 404), *footprint) << p.name;
    EXPECT_EQ(testing::hits_text(detect_pucrunch(program)), "pucrunch@1_0 0 0") << p.name;
    EXPECT_EQ(meta_text(identify_with_format("pucrunch", program)),
              fmt::format("1_0 packed {} unpacked {} header 424 prg", even, p.bytes.size()))
        << p.name;
    for (const std::optional<std::string_view> format :
         {std::optional<std::string_view>("pucrunch"), std::optional<std::string_view>()}) {
      auto out = unpack_with_format(program, format, UnpackSettings{});
      EXPECT_TRUE(out && *out == p.bytes) << p.name << ": " << text(out).substr(0, 200);
    }
  }
  EXPECT_EQ(programs, 18u);
  EXPECT_EQ(text(build_pucrunch_prg(testing::loader_sized_block(380), minimal_prg(64), options(5))),
            PackError(PackFailed{"internal: pucrunch loader is not 408 bytes"}).debug());
}

// The version's pack: the family's options give mode, level and runs, another
// family's the mode at level 5 with runs; the program is built around the
// stored loader; optimal parsing is refused.
TEST(PucrunchPack, Settings) {
  const ByteVec program = minimal_prg(200);
  const ByteVec data = testing::mutated_copies(3000);
  const auto loader = pucrunch_prg_stub();
  ASSERT_TRUE(loader) << loader.error().debug();
  const auto as_program = [&](const PucrunchOptions& o) {
    return text(build_pucrunch_prg(*loader, program, o));
  };
  const std::string not_program =
      PackError(InvalidOptions{"pucrunch", "PRG pack requires a GEMDOS executable input"}).debug();
  const auto with = [](PackOptions o, bool optimal = false) { return PackSettings{std::nullopt, o, optimal}; };
  const PucrunchOptions own_prg{PackMode::prg, 8, false};
  const struct {
    std::string_view name;
    ByteVec input;
    PackSettings settings;
    std::string result;
  } cases[] = {
      {"defaults", data, {}, text(pack_pucrunch(data, options(5)))},
      {"level 9 without runs", data, with(options(9, false)), text(pack_pucrunch(data, options(9, false)))},
      {"own prg", program, with(own_prg), as_program(own_prg)},
      {"other family's prg", program, with(RncOptions{PackMode::prg}), as_program(PucrunchOptions{PackMode::prg, 5, true})},
      {"prg of no program", data, with(own_prg), not_program},
      {"optimal", data, with(PackOptions{}, true),
       PackError(InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"}).debug()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(pack_with_format("pucrunch", c.input, c.settings)), c.result) << c.name;
  }
}

TEST(PucrunchPack, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  EXPECT_EQ(text(pack_pucrunch(huge, options(5))),
            PackError(PackFailed{"pucrunch input exceeds its 32-bit length field"}).debug());
  ::munmap(region, len);
}

}  // namespace
}  // namespace vq::pack
