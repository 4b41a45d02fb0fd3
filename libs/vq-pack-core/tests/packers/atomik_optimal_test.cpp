#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "optimal/cost_models.hpp"
#include "packers/atomik/optimal.hpp"
#include "packers/atomik/tokens.hpp"
#include "vq/pack/packers/atomik.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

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

// The header of the last chunk of an "ATM5" container: the first thing the
// stream gives back from its end.
struct ChunkHeader {
  bool odd_nibbles = false;  // F1
  unsigned g = 0;
  bool table = false;  // F2
  std::vector<std::uint8_t> t;
  unsigned x = 0;
  std::uint64_t k = 0;
};
ChunkHeader last_chunk_header(const ByteVec& container) {
  const std::uint64_t packed = testing::be32_at(container, 8);
  std::uint64_t pos = 12 + packed - 2;
  std::uint32_t b = container[pos];
  const auto bit = [&]() -> bool {
    const std::uint32_t t = (b * 2) & 0xFF;
    if (t != 0) {
      const bool top = b >= 0x80;
      b = t;
      return top;
    }
    const std::uint32_t w = container[--pos];
    b = ((w * 2) + (b >= 0x80 ? 1 : 0)) & 0xFF;
    return w >= 0x80;
  };
  const auto byte = [&]() -> std::uint8_t { return container[--pos]; };
  ChunkHeader h;
  h.odd_nibbles = bit();
  if (h.odd_nibbles) h.g = byte();
  h.table = bit();
  if (h.table) {
    for (int i = 0; i < 16; ++i) h.t.push_back(byte());
  }
  h.x = byte();
  const std::uint64_t hi = byte();
  h.k = hi << 8 | byte();
  return h;
}
std::uint64_t last_chunk_length(const ByteVec& container) { return last_chunk_header(container).k; }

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
// the input in 3.3, 3.5 and 3.6: the corpus text and picture, zeros and
// random bytes; empty inputs are refused as the formats say, and odd ones,
// which every release would unpack with a pad byte.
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
      // Each release by its own name, 3.6 too, whose packer is 3.5's.
      const std::string_view release = format.substr(format.find('@') + 1);
      if (in.bytes.empty()) {
        expect = fmt::format("PackFailed {{ detail: \"Atomik {} data pack of an empty input is not supported\" }}",
                             release);
      } else if (in.bytes.size() % 2 != 0) {
        expect = fmt::format("PackFailed {{ detail: \"Atomik {} data pack requires an even-length input; odd inputs "
                             "depack with a pad byte\" }}",
                             release);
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


// Bytes that give the "ATOM" packers nothing to take: no byte equal to one
// of the next eight (no near copy), none of the constant bytes or zero, every
// byte pair unique over 60,000 positions (no 2-byte match) and so every
// triple (no longer one within the reach). Steps through the 251 allowed
// values, one step per block of 251 bytes; the step leaves out a value that
// would repeat a byte within eight across a block's end.
ByteVec plain_bytes(std::size_t n) {
  std::vector<std::uint8_t> allowed;
  for (unsigned v = 0; v < 256; ++v) {
    if (v != 0 && v != 0x08 && v != 0x10 && v != 0x20 && v != 0x60) allowed.push_back(static_cast<std::uint8_t>(v));
  }
  const unsigned q = static_cast<unsigned>(allowed.size());  // 251, a prime
  std::vector<unsigned> a;
  a.reserve(n);
  unsigned step = 0;
  unsigned v = 0;
  while (a.size() < n) {
    if (a.size() % q == 0) {
      // The next step whose first bytes differ from the last eight before.
      for (;;) {
        step = step % (q - 1) + 1;
        bool fine = true;
        for (std::size_t back = 1; back <= std::min<std::size_t>(8, a.size()) && fine; ++back) {
          for (std::size_t j = 0; j + back <= 8 && fine; ++j) fine = (v + j * step) % q != a[a.size() - back];
        }
        if (fine) break;
      }
    }
    a.push_back(v);
    v = (v + step) % q;
  }
  ByteVec out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = allowed[a[i]];
  return out;
}

// One past the first position at which `data` repeats a byte within eight,
// a pair within `pair_reach` or a triple within 16,225; 0 when none.
std::size_t first_repeat(ByteSpan data, std::size_t pair_reach) {
  std::map<std::uint32_t, std::size_t> pairs;
  std::map<std::uint32_t, std::size_t> triples;
  for (std::size_t i = 0; i < data.size(); ++i) {
    for (std::size_t k = 1; k <= 8 && i + k < data.size(); ++k) {
      if (data[i] == data[i + k]) return i + 1;
    }
    if (i + 1 < data.size()) {
      const std::uint32_t key = std::uint32_t{data[i]} << 8 | data[i + 1];
      const auto it = pairs.find(key);
      if (it != pairs.end() && i - it->second <= pair_reach) return i + 1;
      pairs[key] = i;
    }
    if (i + 2 < data.size()) {
      const std::uint32_t key = std::uint32_t{data[i]} << 16 | std::uint32_t{data[i + 1]} << 8 | data[i + 2];
      const auto it = triples.find(key);
      if (it != triples.end() && i - it->second <= 16225) return i + 1;
      triples[key] = i;
    }
  }
  return 0;
}

// Literal runs of exactly the given length: the input has nothing else to
// take, and the trailer's zeros begin with a copy. 3.3 refuses the counts
// its loader's word counter would cut short, both releases the counts
// beyond 19 bits; a pair at the farthest distance each release names
// splits the run and the input packs, one byte further it stays whole.
TEST(AtomikAtomRuns, LongestRunsAndFarthestPairs) {
  const ByteVec plain = plain_bytes(524299 + 4000);
  ASSERT_EQ(first_repeat(plain, 2528), 0u);
  const auto with_pair = [&](std::size_t n, std::size_t at, std::size_t distance) {
    ByteVec input(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n));
    if (distance != 0) {
      std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(at + distance), 2,
                  input.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return input;
  };
  const std::string cut =
      "PackFailed { detail: \"Atomik 3.3 cannot encode a literal run whose authored word-sized copy loop would drop "
      "bytes\" }";
  struct Case {
    const char* name;
    bool v31;
    std::size_t size;
    std::size_t pair_at;  // a pair copied from `distance` further on, when not 0
    std::size_t distance;
    std::string expect;  // "" when it packs and round-trips
  };
  const Case cases[] = {
      {"3.3 run of 32,768", false, 32768, 0, 0, ""},
      {"3.3 run of 32,769", false, 32769, 0, 0, cut},
      {"3.3 run of 65,536", false, 65536, 0, 0, cut},
      {"3.3 run of 65,537", false, 65537, 0, 0, ""},
      {"3.3 pair at 992 splits 32,769", false, 32769, 16000, 992, ""},
      {"3.3 pair at 993 does not", false, 32769, 16000, 993, cut},
      {"3.1 run of 65,536", true, 65536, 0, 0, ""},
      {"3.1 run of 524,298", true, 524298, 0, 0, ""},
      {"3.1 run of 524,299", true, 524299, 0, 0,
       "PackFailed { detail: \"Atomik 3.1 literal run exceeds the count code\" }"},
      {"3.3 run of 524,299", false, 524299, 0, 0,
       "PackFailed { detail: \"Atomik 3.3 literal run exceeds the count code\" }"},
      {"3.1 pair at 2,528 splits 524,299", true, 524299, 200000, 2528, ""},
      {"3.1 pair at 2,529 does not", true, 524299, 200000, 2529,
       "PackFailed { detail: \"Atomik 3.1 literal run exceeds the count code\" }"},
  };
  for (const Case& c : cases) {
    const ByteVec input = with_pair(c.size, c.pair_at, c.distance);
    if (c.distance != 0) {
      // The copied pair is the only repeat, and no third byte extends it.
      ASSERT_EQ(first_repeat(input, c.distance - 1), 0u) << c.name;
      ASSERT_EQ(first_repeat(input, c.distance), c.pair_at + c.distance + 1) << c.name;
    }
    const auto packed = c.v31 ? pack_atomik_v31_data(input) : pack_atomik_v33_data(input);
    if (!c.expect.empty()) {
      EXPECT_EQ(text(packed), c.expect) << c.name;
      continue;
    }
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    const auto out = c.v31 ? depack_atomik_v31(*packed) : depack_atomik_v33(*packed);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == padded(input)) << c.name;
  }
}

// A run of 100 equal bytes in front of other data costs a match or two, a
// few bytes in all: one near copy or literal per byte would cost 70 or more.
TEST(AtomikAtomRuns, EqualBytesTakeLongMatches) {
  const ByteVec rest = plain_bytes(1000);
  ByteVec run(100, 0x41);
  run.insert(run.end(), rest.begin(), rest.end());
  for (bool v31 : {true, false}) {
    const auto alone = v31 ? pack_atomik_v31_data(rest) : pack_atomik_v33_data(rest);
    const auto with_run = v31 ? pack_atomik_v31_data(run) : pack_atomik_v33_data(run);
    ASSERT_TRUE(alone && with_run) << v31;
    EXPECT_LE(with_run->size(), alone->size() + 8) << v31;
    const auto out = v31 ? depack_atomik_v31(*with_run) : depack_atomik_v33(*with_run);
    ASSERT_TRUE(out) << v31 << ": " << out.error().debug();
    EXPECT_TRUE(*out == run) << v31;
  }
}

// 255 pictures fit the count byte: every release packs them and gives the
// input back (one body listed 255 times, turned as often each way).
TEST(AtomikAtomRuns, TwoHundredFiftyFivePictures) {
  ByteVec screens(255 * 32000, 0);
  for (std::size_t i = 0; i < 32000; ++i) screens[i] = static_cast<std::uint8_t>(i * 7 + i / 160);
  const std::vector<std::uint32_t> offsets(255, 0);
  struct Case {
    const char* name;
    PackResult<ByteVec> (*pack)(ByteSpan, std::span<const std::uint32_t>);
    PackResult<ByteVec> (*depack)(ByteSpan, std::uint64_t);
  };
  const Case cases[] = {
      {"3.1", pack_atomik_v31_picture, depack_atomik_v31},
      {"3.3", pack_atomik_v33_picture, depack_atomik_v33},
  };
  for (const Case& c : cases) {
    const auto packed = c.pack(screens, offsets);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    const auto out = c.depack(*packed, kAtomikDefaultLimit);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == screens) << c.name;
  }
}

// The picture image of 32,034 bytes at offset 34 is 32,040 bytes long and
// ends with the entry 34 and the count word 1.
TEST(AtomikAtomRuns, PictureImageEndsWithItsTrailer) {
  ByteVec screen(32034);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 7 + i / 160);
  const std::vector<std::uint32_t> at34{34};
  const auto packed = pack_atomik_v33_picture(screen, at34);
  ASSERT_TRUE(packed);
  const std::uint32_t u = testing::be32_at(*packed, 4);
  ASSERT_EQ(u, 32040u);
  const auto image = depack_atomik_v33_stream(*packed, u, testing::be32_at(*packed, 8));
  ASSERT_TRUE(image) << image.error().debug();
  EXPECT_EQ(text(ByteVec(image->begin() + u - 6, image->begin() + u)), "=000000220001");
}


// Sixteen symbols, each pair of them at most once: an Euler circuit of the
// symmetric graph with an edge i -> j whenever i != j and i + j < 20, so that
// symbol i occurs as often as it has neighbours: 15 for 0 to 4, then 14, 13,
// 12, 11, 10 and 10 again for 9 and 10, 9 down to 5. Symbol i is the byte
// 0x11 * (15 - i).
ByteVec sixteen_values_without_pairs() {
  std::vector<std::vector<unsigned>> next(16);
  for (unsigned i = 0; i < 16; ++i) {
    for (unsigned j = 16; j-- > 0;) {
      if (i != j && i + j < 20) next[i].push_back(j);
    }
  }
  std::vector<unsigned> stack{0};
  std::vector<unsigned> circuit;
  while (!stack.empty()) {
    const unsigned v = stack.back();
    if (next[v].empty()) {
      circuit.push_back(v);
      stack.pop_back();
    } else {
      stack.push_back(next[v].back());
      next[v].pop_back();
    }
  }
  circuit.pop_back();  // the closing return to the start
  ByteVec out;
  for (unsigned v : circuit) out.push_back(static_cast<std::uint8_t>(0x11 * (15 - v)));
  return out;
}

// The chunk header the greedy 3.5 packer chooses from its statistics.
TEST(AtomikAtm5Header, ChoicesFromTheStatistics) {
  // Literals only: every length estimate is 0, so X = 0; short literals from
  // the byte table, in falling order of frequency, the lower byte first
  // among equals.
  const ByteVec values = sixteen_values_without_pairs();
  ASSERT_EQ(values.size(), 180u);
  std::vector<bool> seen(65536, false);
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const unsigned pair = unsigned{values[i]} << 8 | values[i + 1];
    ASSERT_FALSE(seen[pair]) << i;
    seen[pair] = true;
  }
  // Matches of 8 bytes whose offsets end in the odd nibbles 1, 3, 5, 7, 13
  // and 15 three times each and in 9 and 11 once each: the odd-nibble
  // coding pays, and g is 11, the higher of the two least frequent.
  ByteVec nibbles = plain_bytes(6000);
  std::size_t at = 100;
  for (unsigned y : {1u, 3u, 5u, 7u, 13u, 15u, 1u, 3u, 5u, 7u, 13u, 15u, 9u, 1u, 3u, 5u, 7u, 13u, 15u, 11u}) {
    const std::size_t distance = 32 + y + 1;  // offset 32 + y
    std::copy_n(nibbles.begin() + static_cast<std::ptrdiff_t>(at + distance), 8,
                nibbles.begin() + static_cast<std::ptrdiff_t>(at));
    at += 250;
  }
  struct Case {
    const char* name;
    ByteVec input;
    bool odd_nibbles;
    unsigned g;
    bool table;
    std::string t;
    unsigned x;
  };
  const Case cases[] = {
      {"no matches", plain_bytes(1000), false, 0, false, "", 0},
      {"sixteen values 0x11 apart", values, false, 0, true, "=BBCCDDEEFFAA99887755664433221100", 0},
      {"odd nibbles 9 and 11 equally rare", nibbles, true, 11, false, "", 0},
  };
  for (const Case& c : cases) {
    const auto packed = pack_atomik_v35(c.input, 0, false);
    ASSERT_TRUE(packed) << c.name;
    const ChunkHeader h = last_chunk_header(*packed);
    EXPECT_EQ(h.odd_nibbles, c.odd_nibbles) << c.name;
    EXPECT_EQ(h.g, c.g) << c.name;
    EXPECT_EQ(h.table, c.table) << c.name;
    EXPECT_EQ(h.t.empty() ? "" : text(ByteVec(h.t.begin(), h.t.end())), c.t) << c.name;
    EXPECT_EQ(h.x, c.x) << c.name;
    EXPECT_EQ(h.k, c.input.size()) << c.name;
    const auto out = depack_atomik_v35(*packed);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == c.input) << c.name;
  }
}


// Copies of `length` bytes from `distance` further on, alternately at the two
// distances, every `spacing` bytes from position 100.
ByteVec with_copies(std::size_t n, std::size_t count, std::size_t spacing, std::size_t length, std::size_t near,
                    std::size_t far) {
  ByteVec out = plain_bytes(n);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = 100 + k * spacing;
    const std::size_t distance = k % 2 == 0 ? near : far;
    std::copy_n(out.begin() + static_cast<std::ptrdiff_t>(at + distance), length,
                out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

// How far the 3.5 parses reach, seen in the odd-nibble flag of the chunk:
// the copies at the nearer distance have an odd low nibble and turn the
// flag on when they are taken; those at the farther one have an even nibble
// and would turn it off again if they were taken too.
TEST(AtomikAtm5Header, MatchReachShowsInTheOddNibbleFlag) {
  struct Case {
    const char* name;
    ByteVec input;
    bool optimal;
  };
  const Case cases[] = {
      // Offsets 863 (nibble 15) and 864 (nibble 0).
      {"pairs at 864 and 865, greedy", with_copies(16000, 60, 250, 2, 864, 865), false},
      {"pairs at 864 and 865, optimal", with_copies(16000, 60, 250, 2, 864, 865), true},
      // Offsets 16,221 (nibble 13) and 16,222 (nibble 14): the window leaves
      // three bytes of the first group and two of the second.
      {"4-byte groups at 16,222 and 16,223, greedy", with_copies(21000, 40, 100, 4, 16222, 16223), false},
  };
  for (const Case& c : cases) {
    const auto packed = pack_atomik_v35(c.input, 0, c.optimal);
    ASSERT_TRUE(packed) << c.name;
    const ChunkHeader h = last_chunk_header(*packed);
    EXPECT_TRUE(h.odd_nibbles) << c.name;
    const auto out = depack_atomik_v35(*packed);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == c.input) << c.name;
  }
}


// A run of equal bytes after another byte is one match at distance 1 of all
// but its last byte, however long: runs of 300, 2,100 and 16,000 bytes give
// containers of one size (lengths from 273 on share one code form), where
// any cap on the length would split the longer runs into more matches.
TEST(AtomikAtm5Header, OneMatchPerRun) {
  std::vector<std::size_t> sizes;
  for (std::size_t run : {300u, 2100u, 16000u}) {
    ByteVec input(1, 'x');
    input.insert(input.end(), run, 'y');
    input.push_back('z');
    const auto packed = pack_atomik_v35(input, 0, false);
    ASSERT_TRUE(packed) << run;
    const ChunkHeader h = last_chunk_header(*packed);
    EXPECT_FALSE(h.odd_nibbles) << run;
    EXPECT_EQ(h.x, 0u) << run;
    EXPECT_EQ(h.k, input.size()) << run;
    const auto out = depack_atomik_v35(*packed);
    ASSERT_TRUE(out) << run << ": " << out.error().debug();
    EXPECT_TRUE(*out == input) << run;
    sizes.push_back(packed->size());
  }
  EXPECT_EQ(sizes[0], sizes[1]);
  EXPECT_EQ(sizes[1], sizes[2]);
}


// The tokens of a parse by the position each starts at, and the chunk ends
// of an "ATM5" parse.
struct Parse {
  std::map<std::uint64_t, AtomikToken> at;
  std::vector<std::uint64_t> chunk_ends;
  std::uint64_t end = 0;
  std::string error;
};
Parse atom_parse(ByteSpan image, AtomRelease release) {
  Parse r;
  const auto ok = atomik_atom_greedy_parse(image, release, [&](const AtomikToken& t) -> PackResult<void> {
    r.at[r.end] = t;
    r.end += t.length;
    return {};
  });
  if (!ok) r.error = ok.error().debug();
  return r;
}

Parse atm5_parse(ByteSpan image, bool optimal) {
  Parse r;
  const auto ok = atomik_v35_parse(
      image, optimal,
      [&](const AtomikToken& t) -> PackResult<void> {
        r.at[r.end] = t;
        r.end += t.length;
        return {};
      },
      [&](std::uint64_t e) { r.chunk_ends.push_back(e); });
  if (!ok) r.error = ok.error().debug();
  return r;
}

// "literal", "match L at d", "near d", "constant", or "inside" a token that
// starts earlier.
std::string token_text(const Parse& parse, std::uint64_t at) {
  const auto it = parse.at.find(at);
  if (it == parse.at.end()) return "inside";
  const AtomikToken& t = it->second;
  switch (t.kind) {
    case AtomikToken::Kind::literal:
      return "literal";
    case AtomikToken::Kind::match:
      return "match " + std::to_string(t.length) + " at " + std::to_string(t.distance);
    case AtomikToken::Kind::near_copy:
      return "near " + std::to_string(t.distance);
    case AtomikToken::Kind::constant:
      return "constant";
  }
  return "?";
}

// How far the sequences at a and b agree, bytes from the end on read as 0.
std::size_t agreement(ByteSpan image, std::size_t a, std::size_t b) {
  const auto at = [&](std::size_t x) -> std::uint8_t { return x < image.size() ? image[x] : 0; };
  std::size_t l = 0;
  while (b + l <= image.size() + 1 && at(a + l) == at(b + l)) ++l;
  return l;
}

// `base` with the `length` bytes from `at + distance` copied to `at`.
ByteVec copied(ByteVec base, std::size_t at, std::size_t distance, std::size_t length) {
  std::copy_n(base.begin() + static_cast<std::ptrdiff_t>(at + distance), length,
              base.begin() + static_cast<std::ptrdiff_t>(at));
  return base;
}

// The "ATOM" greedy search: nearest first, a longer match replaces the best,
// a 2-byte match only within each release's reach, the candidates inside a
// source of 64 bytes or more passed over, and the last byte a literal when
// the parse reaches it.
TEST(AtomikGreedyTokens, AtomSearchChoices) {
  const ByteVec plain = plain_bytes(3200);
  // Position 10 repeated 20 and 40 further on: three bytes at both, or
  // three at the nearer and five at the farther.
  ByteVec equal = copied(plain, 10, 20, 3);
  std::copy_n(equal.begin() + 30, 3, equal.begin() + 50);
  ByteVec longer = copied(plain, 10, 20, 3);
  std::copy_n(longer.begin() + 30, 3, longer.begin() + 50);
  longer[13] = longer[53] = 0x77;
  longer[14] = longer[54] = 0x78;
  ASSERT_EQ(agreement(equal, 10, 30), 3u);
  ASSERT_EQ(agreement(equal, 10, 50), 3u);
  ASSERT_EQ(agreement(longer, 10, 30), 3u);
  ASSERT_EQ(agreement(longer, 10, 50), 5u);
  // 70 zeros then 0x08 (two values the plain bytes leave out), and 200
  // further on a zero in front of the first 90 bytes: the farther 70-byte
  // source hides the 90-byte one just inside it.
  ByteVec hidden = plain;
  std::fill_n(hidden.begin(), 70, 0);
  hidden[70] = 0x08;
  hidden[200] = 0;
  std::copy_n(hidden.begin(), 90, hidden.begin() + 201);
  ASSERT_EQ(agreement(hidden, 0, 1), 69u);
  ASSERT_EQ(agreement(hidden, 0, 200), 70u);
  ASSERT_GE(agreement(hidden, 0, 201), 90u);
  // 100 zeros, then data without a zero.
  ByteVec run(100, 0);
  run.insert(run.end(), plain.begin(), plain.begin() + 1000);
  const ByteVec one_byte_image = {0x61, 0, 0, 0};

  struct Case {
    const char* name;
    AtomRelease release;
    ByteVec image;
    std::uint64_t at;
    std::string token;
  };
  const auto v31 = AtomRelease::v31;
  const auto v33 = AtomRelease::v33;
  const Case cases[] = {
      {"equal lengths: the nearer, 3.1", v31, equal, 10, "match 3 at 20"},
      {"equal lengths: the nearer, 3.3", v33, equal, 10, "match 3 at 20"},
      {"a longer one further away replaces it, 3.1", v31, longer, 10, "match 5 at 40"},
      {"a longer one further away replaces it, 3.3", v33, longer, 10, "match 5 at 40"},
      {"pair at 2,528, 3.1", v31, copied(plain, 100, 2528, 2), 100, "match 2 at 2528"},
      {"pair at 2,529, 3.1", v31, copied(plain, 100, 2529, 2), 100, "literal"},
      {"pair at 992, 3.3", v33, copied(plain, 100, 992, 2), 100, "match 2 at 992"},
      {"pair at 993, 3.3", v33, copied(plain, 100, 993, 2), 100, "literal"},
      {"a long source hides the candidates inside it, 3.1", v31, hidden, 0, "match 70 at 200"},
      {"a long source hides the candidates inside it, 3.3", v33, hidden, 0, "match 70 at 200"},
      {"100 equal bytes, 3.1", v31, run, 0, "match 99 at 1"},
      {"100 equal bytes, 3.3", v33, run, 0, "match 99 at 1"},
      {"the last byte of the run, 3.1", v31, run, 99, "literal"},
      {"the last byte of the run, 3.3", v33, run, 99, "literal"},
      {"the last byte, 3.1", v31, run, run.size() - 1, "literal"},
      {"the last byte, 3.3", v33, run, run.size() - 1, "literal"},
      // One byte's data image: 3.1 copies the zeros from the one beyond the
      // image, 3.3 makes near copies and ends with a literal.
      {"3.1 source takes the zero at U", v31, one_byte_image, 1, "match 3 at 1"},
      {"3.3 near copy", v33, one_byte_image, 1, "near 1"},
      {"3.3 near copy before the last byte", v33, one_byte_image, 2, "near 1"},
      {"3.3 last byte", v33, one_byte_image, 3, "literal"},
      {"3.3 constant byte", v33, ByteVec{0x61, 0x20, 0x62, 0x10}, 1, "constant"},
      {"3.1 has no constant bytes", v31, ByteVec{0x61, 0x20, 0x62, 0x10}, 1, "literal"},
      {"3.3 nearest of the next eight", v33, ByteVec{9, 1, 2, 3, 4, 5, 6, 7, 9, 9}, 0, "near 8"},
      {"3.3 not nine on", v33, ByteVec{9, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, "literal"},
  };
  for (const Case& c : cases) {
    const Parse parse = atom_parse(c.image, c.release);
    ASSERT_EQ(parse.error, "") << c.name;
    EXPECT_EQ(parse.end, c.image.size()) << c.name;
    EXPECT_EQ(token_text(parse, c.at), c.token) << c.name;
  }
}


// The "ATM5" search: a 2-byte match up to distance 864, the window's end at
// 16,225 past the position, no length cap but the window, and the
// candidates up to the end of a source of 257 bytes or more passed over.
TEST(AtomikGreedyTokens, Atm5SearchChoices) {
  const ByteVec pairs = with_copies(16000, 2, 250, 2, 864, 865);
  const ByteVec groups = with_copies(21000, 2, 100, 4, 16222, 16223);
  ASSERT_EQ(agreement(groups, 100, 100 + 16222), 4u);
  ASSERT_EQ(agreement(groups, 200, 200 + 16223), 4u);
  ByteVec run(1, 'x');
  run.insert(run.end(), 2100, 'y');
  run.push_back('z');
  // 280 bytes at 305 agree with the start, 300 bytes 280 further on.
  ByteVec hidden = plain_bytes(2000);
  std::copy_n(hidden.begin(), 300, hidden.begin() + 585);
  std::copy_n(hidden.begin(), 280, hidden.begin() + 305);
  ASSERT_EQ(agreement(hidden, 0, 305), 280u);
  ASSERT_EQ(agreement(hidden, 0, 585), 300u);
  struct Case {
    const char* name;
    ByteVec image;
    std::uint64_t at;
    std::string token;
  };
  const Case cases[] = {
      {"pair at 864", pairs, 100, "match 2 at 864"},
      {"pair at 865", pairs, 350, "literal"},
      {"4-byte group at 16,222", groups, 100, "match 3 at 16222"},
      {"4-byte group at 16,223", groups, 200, "literal"},
      {"the byte before the run", run, 0, "literal"},
      {"2,100 equal bytes", run, 1, "match 2099 at 1"},
      {"the run's last byte", run, 2100, "literal"},
      {"the last byte", run, 2101, "literal"},
      {"280 at 305 hides 300 at 585", hidden, 0, "match 280 at 305"},
  };
  for (const Case& c : cases) {
    const Parse parse = atm5_parse(c.image, false);
    ASSERT_EQ(parse.error, "") << c.name;
    EXPECT_EQ(parse.end, c.image.size()) << c.name;
    EXPECT_EQ(token_text(parse, c.at), c.token) << c.name;
  }
}

// Where the "ATM5" parses cut their chunks, and how far the optimal one
// reaches: no 2-byte match beyond 864, no offset beyond 16,223 (the last
// the stream names; the optimal parse has no window of 16,225 to keep
// within, so it takes all four bytes of the far groups), every match inside
// its own chunk.
TEST(AtomikGreedyTokens, Atm5ChunksAndOptimalReach) {
  struct Case {
    std::size_t size;
    bool optimal;
    std::vector<std::uint64_t> ends;
  };
  const Case cases[] = {
      {34000, false, {16542, 34000}},
      {32766, false, {32766}},
      {17000, true, {16224, 17000}},
      {34000, true, {16224, 32448, 34000}},
  };
  for (const Case& c : cases) {
    const Parse parse = atm5_parse(random_bytes(c.size, 256, 5), c.optimal);
    ASSERT_EQ(parse.error, "") << c.size;
    EXPECT_EQ(parse.chunk_ends, c.ends) << c.size << " " << c.optimal;
  }

  struct Reach {
    const char* name;
    ByteVec image;
    std::uint64_t at;
    std::string token;
  };
  const Reach reaches[] = {
      {"pairs at 864 and 865", with_copies(16000, 60, 250, 2, 864, 865), 100, "match 2 at 864"},
      {"group at 16,222", with_copies(21000, 40, 100, 4, 16222, 16223), 100, "match 4 at 16222"},
      {"group at 16,223", with_copies(21000, 40, 100, 4, 16222, 16223), 200, "match 4 at 16223"},
      {"group at 16,225", with_copies(21000, 40, 100, 4, 16224, 16225), 200, "literal"},
      {"a repeat 20,000 away", copied(random_bytes(40000, 256, 8), 0, 20000, 600), 0, "literal"},
  };
  for (const Reach& r : reaches) {
    const Parse parse = atm5_parse(r.image, true);
    ASSERT_EQ(parse.error, "") << r.name;
    EXPECT_EQ(parse.end, r.image.size()) << r.name;
    EXPECT_EQ(token_text(parse, r.at), r.token) << r.name;
    std::size_t chunk = 0;
    for (const auto& [p, t] : parse.at) {
      while (p >= parse.chunk_ends[chunk]) ++chunk;
      if (t.kind != AtomikToken::Kind::match) continue;
      EXPECT_TRUE(t.length > 2 || t.distance <= 864) << r.name << " at " << p;
      EXPECT_LE(t.distance - 1, 16223u) << r.name << " at " << p;
      EXPECT_LE(p + t.length, parse.chunk_ends[chunk]) << r.name << " at " << p;
      EXPECT_EQ(agreement(r.image, p, p + t.distance) >= t.length, true) << r.name << " at " << p;
    }
  }
}


// With optimal parsing asked in data mode the settings glue packs twice and
// keeps the shorter container, the optimal one when both are as long; a
// failed optimal pack is the answer, a failed greedy one leaves the optimal.
// Each input is chosen so that its situation happens; the fixture check
// names it from what each parse gives alone.
TEST(AtomikOptimal, PackWithSettingsKeepsTheShorter) {
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string situation;
  };
  const Case cases[] = {
      {"atomik@3.3", random_bytes(450, 2, 7), "optimal shorter"},
      {"atomik@3.3", random_bytes(100, 2, 0), "greedy shorter"},
      {"atomik@3.3", random_bytes(150, 3, 1), "as long"},
      {"atomik@3.5", random_bytes(36, 5, 17), "optimal shorter"},
      {"atomik@3.5", random_bytes(14, 3, 36), "greedy shorter"},
      {"atomik@3.6", random_bytes(20, 4, 9), "as long"},
      // Literal runs that 3.3's word counter cuts short: the optimal parse
      // holds the trailer's zeros in its last run, the greedy one copies them.
      {"atomik@3.3", plain_bytes(32767), "optimal fails"},
      {"atomik@3.3", plain_bytes(65536), "greedy fails"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} bytes", c.format, c.input.size()));
    const bool v33 = c.format == "atomik@3.3";
    const auto greedy = v33 ? pack_atomik_v33_data(c.input) : pack_atomik_v35(c.input, 0, false);
    const auto optimal = v33 ? pack_atomik_v33_optimal(c.input) : pack_atomik_v35(c.input, 0, true);
    std::string situation = !optimal ? "optimal fails" : !greedy ? "greedy fails" : "";
    if (situation.empty()) {
      ASSERT_NE(*greedy, *optimal);
      situation = optimal->size() < greedy->size()   ? "optimal shorter"
                  : optimal->size() > greedy->size() ? "greedy shorter"
                                                     : "as long";
    }
    ASSERT_EQ(situation, c.situation);
    // An odd input, which the image keeps only with a pad byte, is refused
    // by the version before either parse runs.
    if (c.input.size() % 2 != 0) {
      EXPECT_EQ(text(pack_with_format(c.format, c.input, PackSettings{.optimal = true})),
                "PackFailed { detail: \"Atomik 3.3 data pack requires an even-length input; odd inputs depack with a "
                "pad byte\" }");
      continue;
    }
    const PackResult<ByteVec>& expected = c.situation == "greedy shorter" ? greedy : optimal;
    for (const PackOptions& options : {PackOptions{}, PackOptions{AtomikOptions{}}}) {
      const auto packed = pack_with_format(c.format, c.input, PackSettings{.options = options, .optimal = true});
      EXPECT_EQ(text(packed), text(expected));
      if (!packed) continue;
      const auto back = unpack_with_format(*packed, c.format, UnpackSettings{});
      ASSERT_TRUE(back) << back.error().debug();
      EXPECT_TRUE(*back == c.input);
    }
    // Without the flag only the greedy parse runs.
    EXPECT_EQ(text(pack_with_format(c.format, c.input, PackSettings{})), text(greedy));
  }
}


// Every parse of every release, called directly (the settings glue could
// hide an optimal container behind a shorter greedy one): the corpus text
// and picture, zeros, random bytes and one byte come back with their pad
// byte; "ATM5" takes the first 65,534 bytes of the text.
// `Whole` runs every parser over every input; a `Quick` row one parser
// over one input (the optimised test stage runs `Whole`, the sanitizer
// stage `Quick`: cmake/vq.cmake).
struct AtomikSweepScope {
  const char* label;
  const char* parser;  // nullptr: every row
  const char* input = nullptr;
};

// The quick rows take every parser and every input at least once.
class AtomikOptimalSweep : public ::testing::TestWithParam<AtomikSweepScope> {};

TEST_P(AtomikOptimalSweep, EveryParseRoundTripsTheCorpus) {
  const AtomikSweepScope& scope = GetParam();
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  ASSERT_GT(raw.size(), 65534u);
  ByteVec text65k(raw.begin(), raw.begin() + 65534);
  struct Input {
    const char* name;
    ByteVec bytes;
    bool atm5;  // small enough for one "ATM5" container
  };
  const Input inputs[] = {
      {"test_C1.raw", raw, false},          {"test_C1.raw, 65,534 bytes", text65k, true},
      {"test_neo.raw", neo, true},          {"zeros", ByteVec(20000, 0), true},
      {"random", random_bytes(20000, 256, 12), true}, {"one byte", {0x41}, true},
  };
  struct Parser {
    const char* name;
    bool atm5;
    PackResult<ByteVec> (*pack)(ByteSpan);
    PackResult<ByteVec> (*depack)(ByteSpan, std::uint64_t);
  };
  const Parser parsers[] = {
      {"3.1", false, pack_atomik_v31_data, depack_atomik_v31},
      {"3.3 greedy", false, pack_atomik_v33_data, depack_atomik_v33},
      {"3.3 optimal", false, pack_atomik_v33_optimal, depack_atomik_v33},
      {"3.5 greedy", true, [](ByteSpan in) { return pack_atomik_v35(in, 0, false); }, depack_atomik_v35},
      {"3.5 optimal", true, [](ByteSpan in) { return pack_atomik_v35(in, 0, true); }, depack_atomik_v35},
  };
  std::size_t ran = 0;
  for (const Parser& parser : parsers) {
    for (const Input& in : inputs) {
      if (parser.atm5 && !in.atm5) continue;
      if (scope.parser && (std::string_view(parser.name) != scope.parser || std::string_view(in.name) != scope.input)) {
        continue;
      }
      ++ran;
      const auto packed = parser.pack(in.bytes);
      ASSERT_TRUE(packed) << parser.name << " " << in.name << ": " << packed.error().debug();
      const auto out = parser.depack(*packed, kAtomikDefaultLimit);
      ASSERT_TRUE(out) << parser.name << " " << in.name << ": " << out.error().debug();
      EXPECT_TRUE(*out == padded(in.bytes)) << parser.name << " " << in.name;
      if (in.bytes.size() > 1000 && std::string_view(in.name) != "random") {
        EXPECT_LT(packed->size(), in.bytes.size() / 2) << parser.name << " " << in.name;
      }
    }
  }
  EXPECT_GT(ran, 0u) << "no row " << scope.label;
}

INSTANTIATE_TEST_SUITE_P(Whole, AtomikOptimalSweep, ::testing::Values(AtomikSweepScope{"every_row", nullptr}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

INSTANTIATE_TEST_SUITE_P(Quick, AtomikOptimalSweep,
                         ::testing::Values(AtomikSweepScope{"v3_1_test_C1_raw", "3.1", "test_C1.raw"},
                                           AtomikSweepScope{"v3_3_greedy_test_neo_raw", "3.3 greedy", "test_neo.raw"},
                                           AtomikSweepScope{"v3_3_optimal_test_C1_raw_65_534_bytes", "3.3 optimal",
                                                            "test_C1.raw, 65,534 bytes"},
                                           AtomikSweepScope{"v3_3_optimal_random", "3.3 optimal", "random"},
                                           AtomikSweepScope{"v3_5_greedy_random", "3.5 greedy", "random"},
                                           AtomikSweepScope{"v3_5_optimal_zeros", "3.5 optimal", "zeros"},
                                           AtomikSweepScope{"v3_5_optimal_one_byte", "3.5 optimal", "one byte"}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// The picture checks in their order: no offsets is refused before any body
// is looked at, an odd input only by 3.1; 3.5 pads an odd picture input as
// 3.3 does and gives it back with its pad byte.
TEST(AtomikOptimal, PictureChecksInOrder) {
  ByteVec odd_screen(32001);
  for (std::size_t i = 0; i < odd_screen.size(); ++i) odd_screen[i] = static_cast<std::uint8_t>(i * 5 + i / 320);
  const std::vector<std::uint32_t> none;
  const std::vector<std::uint32_t> at0{0};
  struct Case {
    const char* release;
    ByteVec input;
    std::vector<std::uint32_t> offsets;
    std::string expect;  // "" when it packs and comes back padded
  };
  const Case cases[] = {
      {"3.1", bytes("ten bytes!"), none, "Atomik 3.1 picture mode requires at least one offset"},
      {"3.3", bytes("ten bytes!"), none, "Atomik 3.3 picture mode requires at least one offset"},
      {"3.5", bytes("ten bytes!"), none, "Atomik 3.5 picture mode requires at least one offset"},
      {"3.1", bytes("odd"), none, "Atomik 3.1 picture packing requires even-length input"},
      {"3.3", bytes("odd"), none, "Atomik 3.3 picture mode requires at least one offset"},
      {"3.5", bytes("odd"), at0, "Atomik 3.5 picture body extends past the input"},
      {"3.1", odd_screen, at0, "Atomik 3.1 picture packing requires even-length input"},
      {"3.3", odd_screen, at0, ""},
      {"3.5", odd_screen, at0, ""},
      {"3.5", odd_screen, {4}, "Atomik 3.5 picture body extends past the input"},
  };
  for (const Case& c : cases) {
    const std::string_view r = c.release;
    const auto packed = r == "3.1"   ? pack_atomik_v31_picture(c.input, c.offsets)
                        : r == "3.3" ? pack_atomik_v33_picture(c.input, c.offsets)
                                     : pack_atomik_v35_picture(c.input, c.offsets);
    EXPECT_EQ(packed ? "" : packed.error().as<pack_errors::PackFailed>()->detail, c.expect)
        << r << " " << c.input.size();
    if (!packed) continue;
    const auto out = r == "3.3" ? depack_atomik_v33(*packed) : depack_atomik_v35(*packed);
    ASSERT_TRUE(out) << r << ": " << out.error().debug();
    EXPECT_TRUE(*out == padded(c.input)) << r;
  }
  // Through the registry: 3.5 refuses an odd data input, not an odd picture.
  const PackSettings picture{.options = AtomikOptions{.picture_offsets = {0}, .picture = true}};
  for (std::string_view format : {"atomik@3.5", "atomik@3.6"}) {
    const auto r = testing::round_trip(format, odd_screen, padded(odd_screen), picture);
    EXPECT_EQ(r.error, "") << format;
    EXPECT_TRUE(r.same) << format;
  }
}

}  // namespace
}  // namespace vq::pack
