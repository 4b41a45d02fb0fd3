#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "optimal/cost_models.hpp"
#include "packers/atomik/optimal.hpp"
#include "vq/pack/packers/atomik.hpp"
#include "vq/pack/registry.hpp"
#include "vq/testing/support.hpp"

#include "codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::random_bytes;
using testing::text;

ByteVec padded(ByteSpan input) {
  ByteVec out(input.begin(), input.end());
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

// The least bits of any parse of `data` into 9-bit literals and matches the
// 3.3 cost model accepts, each source lying later and inside the data: every
// length and every distance tried.
std::uint64_t brute_least_bits(ByteSpan data) {
  const std::size_t n = data.size();
  std::vector<std::uint64_t> best(n + 1, 0);
  for (std::size_t p = n; p-- > 0;) {
    best[p] = 9 + best[p + 1];
    for (std::size_t m = p + 1; m < n; ++m) {
      for (std::size_t l = 1; m + l <= n && data[p + l - 1] == data[m + l - 1]; ++l) {
        if (const auto c = atomik_v33_match_cost(l, m - p)) best[p] = std::min(best[p], *c + best[p + l]);
      }
    }
  }
  return best[0];
}

// The tokens the optimal 3.3 packer writes cost exactly the least bits over
// every parse, copy only equal bytes, and the container gives the input back.
TEST(AtomikOptimal, V33TokensCostTheBruteForceLeast) {
  std::mt19937 rng(33);
  for (int round = 0; round < 40; ++round) {
    const std::size_t size = 1 + rng() % 90;
    const unsigned alphabet = 2 + round % 5;
    ByteVec input = random_bytes(size, alphabet, 100 + static_cast<unsigned>(round));
    if (round % 4 == 3) std::fill(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size / 2), 7);
    const ByteVec data = padded(input);
    const auto tokens = atomik_v33_optimal_tokens(input);
    ASSERT_TRUE(tokens) << round;
    std::uint64_t bits = 0;
    std::uint64_t p = 0;
    for (const ParseToken& t : *tokens) {
      ASSERT_EQ(t.position, p) << round;
      if (t.is_match) {
        const auto c = atomik_v33_match_cost(t.length, t.distance);
        ASSERT_TRUE(c) << round << " at " << p;
        ASSERT_LE(p + t.distance + t.length, data.size()) << round;
        EXPECT_TRUE(std::equal(data.begin() + static_cast<std::ptrdiff_t>(p),
                               data.begin() + static_cast<std::ptrdiff_t>(p + t.length),
                               data.begin() + static_cast<std::ptrdiff_t>(p + t.distance)))
            << round << " at " << p;
        bits += *c;
      } else {
        bits += 9;
      }
      p += t.length;
    }
    EXPECT_EQ(p, data.size()) << round;
    EXPECT_EQ(bits, brute_least_bits(data)) << round;

    const auto packed = pack_atomik_v33_optimal(input);
    ASSERT_TRUE(packed) << round;
    const auto out = depack_atomik_v33(*packed);
    ASSERT_TRUE(out) << round << ": " << out.error().debug();
    EXPECT_TRUE(*out == data) << round;
  }
}

// What the optimal 3.3 packer refuses, each before it builds a chain: the
// 2 GiB input is address space that is never touched.
TEST(AtomikOptimal, V33Refusals) {
  EXPECT_EQ(text(pack_atomik_v33_optimal({})),
            "PackFailed { detail: \"Atomik 3.3 data pack of an empty input is not supported\" }");
  const ByteVec above_cap((std::size_t{16} << 20) + 1, 0x41);
  EXPECT_EQ(text(pack_atomik_v33_optimal(above_cap)),
            "PackFailed { detail: \"Atomik 3.3 optimal parse takes inputs of at most 16 MiB\" }");
  const std::size_t huge = std::size_t{1} << 31;
  void* map = mmap(nullptr, huge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  for (const std::size_t size : {huge, huge - 1}) {
    EXPECT_EQ(text(pack_atomik_v33_optimal(ByteSpan(static_cast<const std::uint8_t*>(map), size))),
              "PackFailed { detail: \"Atomik 3.3 input of 2 GiB or more exceeds the 31-bit positions of its match "
              "finder\" }")
        << size;
  }
  munmap(map, huge);
}

// The length K of the last chunk of an "ATM5" container: its header is the
// first thing the stream gives back from its end.
std::uint64_t last_chunk_length(const ByteVec& container) {
  const std::uint64_t packed = testing::be32_at(container, 8);
  std::uint64_t pos = 12 + packed - 2;
  std::uint32_t b = container[pos];
  const auto bit = [&]() -> unsigned {
    const std::uint32_t t = (b * 2) & 0xFF;
    if (t != 0) {
      const unsigned top = b >> 7;
      b = t;
      return top;
    }
    const std::uint32_t w = container[--pos];
    b = ((w * 2) + (b >= 0x80 ? 1 : 0)) & 0xFF;
    return w >> 7;
  };
  const auto byte = [&]() -> std::uint8_t { return container[--pos]; };
  if (bit() == 1) byte();  // g
  if (bit() == 1) {
    for (int i = 0; i < 16; ++i) byte();  // T
  }
  byte();  // X
  const std::uint64_t hi = byte();
  return hi << 8 | byte();
}

// 34,000 random bytes: the greedy loop cuts at the first token at or after
// 16,542, the optimal one every 16,224 positions.
TEST(AtomikOptimal, V35ChunkLengths) {
  struct Case {
    std::size_t size;
    bool optimal;
    std::uint64_t last;
  };
  const Case cases[] = {{34000, false, 17458}, {17000, true, 776}, {34000, true, 34000 - 2 * 16224},
                        {16224, true, 16224}};
  for (const Case& c : cases) {
    const ByteVec input = random_bytes(c.size, 256, 5);
    const auto packed = pack_atomik_v35(input, 0, c.optimal);
    ASSERT_TRUE(packed) << c.size << " " << c.optimal;
    EXPECT_EQ(last_chunk_length(*packed), c.last) << c.size << " " << c.optimal;
    const auto out = depack_atomik_v35(*packed);
    ASSERT_TRUE(out) << c.size << " " << c.optimal << ": " << out.error().debug();
    EXPECT_TRUE(*out == input) << c.size << " " << c.optimal;
  }
}

// Inputs whose best sources lie far: the optimal 3.5 parse must stay within
// the offsets the stream can name (at most 16,223) and its 2-byte matches
// within 864, or the container would not decode to its input.
TEST(AtomikOptimal, V35FarSourcesStayCodable) {
  struct Case {
    std::string name;
    ByteVec input;
  };
  std::vector<Case> cases;
  // A random block repeated at 20,000 bytes: only farther than the reach.
  ByteVec far = random_bytes(40000, 256, 8);
  std::copy(far.begin() + 20000, far.begin() + 20600, far.begin());
  cases.push_back({"a repeat 20,000 away", far});
  // Pairs repeated at 865 and 864 only.
  ByteVec pairs = random_bytes(4000, 256, 9);
  std::copy(pairs.begin() + 865, pairs.begin() + 867, pairs.begin());
  std::copy(pairs.begin() + 2864, pairs.begin() + 2866, pairs.begin() + 2000);
  cases.push_back({"pairs at 865 and 864", pairs});
  // A 4-byte group repeated at 16,223 and one at 16,222.
  ByteVec groups = random_bytes(40000, 256, 10);
  std::copy(groups.begin() + 10 + 16223, groups.begin() + 10 + 16227, groups.begin() + 10);
  std::copy(groups.begin() + 16222 + 100, groups.begin() + 16226 + 100, groups.begin() + 100);
  cases.push_back({"groups at 16,223 and 16,222", groups});
  for (const Case& c : cases) {
    for (bool optimal : {false, true}) {
      const auto packed = pack_atomik_v35(c.input, 0, optimal);
      ASSERT_TRUE(packed) << c.name << " " << optimal;
      const auto out = depack_atomik_v35(*packed);
      ASSERT_TRUE(out) << c.name << " " << optimal << ": " << out.error().debug();
      EXPECT_TRUE(*out == c.input) << c.name << " " << optimal;
    }
  }
}

// Through the registry, the optimal flag gives containers that unpack to
// the input (with its pad byte) in 3.3, 3.5 and 3.6: the corpus text and
// picture, zeros, random bytes and one byte; empty and odd 3.5 inputs are
// refused as the formats say.
TEST(AtomikOptimal, RegistryRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  ByteVec text65k = raw;
  text65k.resize(std::min<std::size_t>(text65k.size(), 65534));
  struct Input {
    std::string name;
    ByteVec bytes;
  };
  const Input inputs[] = {
      {"test_C1.raw", raw},       {"test_C1.raw, 65,534 bytes", text65k},
      {"test_neo.raw", neo},      {"zeros", ByteVec(9000, 0)},
      {"random", random_bytes(3000, 256, 4)}, {"one byte", {0x41}},
      {"empty", {}},
  };
  const PackSettings optimal{.optimal = true};
  for (std::string_view format : {"atomik@3.3", "atomik@3.5", "atomik@3.6"}) {
    const bool v35 = format != "atomik@3.3";
    for (const Input& in : inputs) {
      if (v35 && in.bytes.size() > 65535) continue;
      const auto r = testing::round_trip(format, in.bytes, padded(in.bytes), optimal);
      std::string expect;
      if (in.bytes.empty()) {
        expect = v35 ? "PackFailed { detail: \"Atomik 3.5 data pack of an empty input is not supported\" }"
                     : "PackFailed { detail: \"Atomik 3.3 data pack of an empty input is not supported\" }";
      } else if (v35 && in.bytes.size() % 2 != 0) {
        expect = "PackFailed { detail: \"Atomik 3.5 data pack requires an even-length input; odd inputs depack with "
                 "a pad byte\" }";
      }
      EXPECT_EQ(r.error, expect) << format << " " << in.name;
      EXPECT_EQ(r.same, expect.empty()) << format << " " << in.name;
      if (expect.empty() && in.bytes.size() > 5000) {
        EXPECT_LT(r.packed.size(), in.bytes.size() / 2) << format << " " << in.name;
      }
    }
  }
}

// The corpus picture in picture mode at offset 128 (after its header) comes
// back exactly from every release; its body went through the pixel form.
TEST(AtomikOptimal, CorpusPictureModeAtOffset128) {
  VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  ASSERT_EQ(neo.size(), 32128u);
  const std::vector<std::uint32_t> at128{128};
  struct Case {
    const char* name;
    PackResult<ByteVec> (*pack)(ByteSpan, std::span<const std::uint32_t>);
    PackResult<ByteVec> (*depack)(ByteSpan, std::uint64_t);
  };
  const Case cases[] = {
      {"3.1", pack_atomik_v31_picture, depack_atomik_v31},
      {"3.3", pack_atomik_v33_picture, depack_atomik_v33},
      {"3.5", pack_atomik_v35_picture, depack_atomik_v35},
  };
  for (const Case& c : cases) {
    const auto packed = c.pack(neo, at128);
    ASSERT_TRUE(packed) << c.name;
    const auto out = c.depack(*packed, kAtomikDefaultLimit);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == neo) << c.name;
    EXPECT_LT(packed->size(), neo.size()) << c.name;
  }
}

}  // namespace
}  // namespace vq::pack
