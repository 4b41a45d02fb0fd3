#include "vq/pack/packers/copylock.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "packers/copylock/codes.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/pack/unpack_chain.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::hits_text;
using testing::text;

TEST(CopylockDecode, ContainersAndTheirFaults) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const Case cases[] = {
      // Bit 7 of the one stream byte picks the root's second leaf, bit 6 the
      // first: B then A, turned round.
      {"two leaves", from_hex("00000004 F041F042 00000001 00000002 80"), "=4142"},
      {"one symbol of several", from_hex("00000004 F041F042 00000001 00000001 80"), "=42"},
      // A, then a run of 5 from the node behind the root's link.
      {"run", from_hex("00000008 F0410002F100F005 00000001 00000006 58"), "=414141414141"},
      {"run past U", from_hex("00000008 F0410002F100F005 00000001 00000003 58"),
       "OutputTooLarge { unpacked: 6, limit: 3 }"},
      {"one-entry tree", from_hex("00000002 F041 00000001 00000001 80"),
       "CorruptInput { offset: 2, detail: \"Copylock tree walk ran past the serialised tree\" }"},
      {"marker first", from_hex("00000004 F100F003 00000001 00000005 40"),
       "CorruptInput { offset: 0, detail: \"Copylock run marker with no preceding literal\" }"},
      {"marker, then leaf 0", from_hex("00000004 F100F000 00000001 00000005 40"),
       "CorruptInput { offset: 0, detail: \"Copylock run count of zero would not advance the stream\" }"},
      // A second marker as the count is a count of 0.
      {"marker, then marker", from_hex("00000004 F041F100 00000001 00000005 C0"),
       "CorruptInput { offset: 0, detail: \"Copylock run count of zero would not advance the stream\" }"},
      {"leaf past the alphabet", from_hex("00000004 F041F101 00000001 00000005 40"),
       "CorruptInput { offset: 0, detail: \"Copylock leaf outside the 257-symbol alphabet\" }"},
      {"stream runs dry", from_hex("00000004 F041F042 00000001 00000009 80"),
       "CorruptInput { offset: 0, detail: \"Copylock bitstream exhausted mid-symbol\" }"},
      {"11 bytes", from_hex("00000004 F041F042 000000"),
       "CorruptInput { offset: 0, detail: \"Copylock container too short for the 12-byte header\" }"},
      {"tree length 0", from_hex("00000000 00000001 00000001 80"),
       "CorruptInput { offset: 0, detail: \"Copylock tree length is not a non-zero whole number of u16 nodes\" }"},
      {"odd tree length", from_hex("00000003 F041F0 00000001 00000001 80"),
       "CorruptInput { offset: 0, detail: \"Copylock tree length is not a non-zero whole number of u16 nodes\" }"},
      {"tree past the end", from_hex("00000006 F041F042 00000001 00000002 80"),
       "CorruptInput { offset: 0, detail: \"Copylock tree length overruns the container\" }"},
      {"tree length near 2^32", from_hex("FFFFFFFE F041F042 00000001 00000002 80"),
       "CorruptInput { offset: 0, detail: \"Copylock tree length overruns the container\" }"},
      {"zero P", from_hex("00000004 F041F042 00000000 00000002 80"),
       "CorruptInput { offset: 8, detail: \"Copylock container declares a zero packed or unpacked length\" }"},
      {"zero U", from_hex("00000004 F041F042 00000001 00000000 80"),
       "CorruptInput { offset: 8, detail: \"Copylock container declares a zero packed or unpacked length\" }"},
      {"extra byte after the stream", from_hex("00000004 F041F042 00000001 00000002 80 00"),
       "CorruptInput { offset: 16, detail: \"Copylock bitstream length does not match the container length\" }"},
      {"stream cut short", from_hex("00000004 F041F042 00000002 00000002 80"),
       "CorruptInput { offset: 16, detail: \"Copylock bitstream length does not match the container length\" }"},
      // Refused before anything is reserved for it.
      {"U of 4 GiB", from_hex("00000004 F041F042 00000001 FFFFFFFF 80"),
       "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_copylock(c.input)), c.expected) << c.name;

  const ByteVec two = from_hex("00000004 F041F042 00000001 00000002 80");
  EXPECT_EQ(text(depack_copylock(two, 2)), "=4142");
  EXPECT_EQ(text(depack_copylock(two, 1)), "OutputTooLarge { unpacked: 2, limit: 1 }");
}

TEST(CopylockProbe, ShapeAndMetadata) {
  // A root whose first entry is a leaf is no candidate for detection, yet
  // a valid container.
  const ByteVec leaf_first = from_hex("00000004 F041F042 00000001 00000002 80");
  const ByteVec link_first = from_hex("00000008 0004F100F002F041 00000001 00000003 60");
  EXPECT_FALSE(probe_copylock_container(leaf_first));
  EXPECT_EQ(probe_copylock_container(link_first), (CopylockShape{8, 1, 3}));
  EXPECT_FALSE(probe_copylock_container(from_hex("00000008 0004F100F002F041 00000001 00000003 60 00")));
  EXPECT_FALSE(probe_copylock_container(ByteVec(5, 0)));
  EXPECT_EQ(testing::meta_text(identify_copylock(leaf_first)), "1_0 packed 1 unpacked 2 header 16");
  EXPECT_EQ(testing::meta_text(identify_copylock(link_first)), "1_0 packed 1 unpacked 3 header 20");
  EXPECT_EQ(text(depack_copylock(link_first)), "=414141");
  auto m = identify_copylock(link_first);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->family, "copylock");
  EXPECT_EQ(m->codec, "copylock");
  EXPECT_EQ(m->input_len, link_first.size());
  EXPECT_FALSE(m->is_program);
  EXPECT_EQ(identify_copylock(from_hex("00000004 F041F042 00000001 00000002 80 00")).error().debug(),
            "CorruptInput { offset: 16, detail: \"Copylock bitstream length does not match the container length\" }");
}

TEST(CopylockPack, ContainersOfTheOriginalEncoder) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expected;
  };
  const std::string single =
      "PackFailed { detail: \"original Copylock encoder cannot form a tree for this single-symbol input\" }";
  const Case cases[] = {
      {"AB", bytes("AB"), "=00000004F041F042000000010000000280"},
      // One run of 3: 2 = 00, A = 01, the marker 1; the run form (5 bits
      // against 6) writes 01 1 00.
      {"AAA", bytes("AAA"), "=000000080004F100F002F0410000000100000003" "60"},
      // 255 A, then one: A weighs 2, the marker and the count 254 one each.
      {"256 A", ByteVec(256, 'A'), "=000000080004F041F0FEF10000000001" "00000100" "A4"},
      // Four codes of two bits: the run of 3 costs what three literals cost,
      // so it is written as literals; 8 bits leave an empty last byte.
      {"BAAA", bytes("BAAA"), "=0000000C00040006F002F041F042F1000000000200000004" "0056"},
      {"one byte", bytes("A"), single},
      {"two equal bytes", bytes("AA"), single},
      {"empty", ByteVec{}, "PackFailed { detail: \"Copylock packing requires 1..=64 MiB\" }"},
  };
  for (const Case& c : cases) {
    const auto packed = pack_copylock(c.input);
    EXPECT_EQ(text(packed), c.expected) << c.name;
    if (packed) {
      EXPECT_EQ(depack_copylock(*packed), PackResult<ByteVec>(c.input)) << c.name;
    }
  }
}

TEST(CopylockPack, InputSizeBounds) {
  ByteVec big(0x4000000, 0);
  big[12345] = 1;
  auto packed = pack_copylock(big);
  ASSERT_TRUE(packed) << packed.error().debug();
  auto m = identify_copylock(*packed);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(*m->unpacked_len, 0x4000000u);
  big.push_back(0);
  EXPECT_EQ(text(pack_copylock(big)), "PackFailed { detail: \"Copylock packing requires 1..=64 MiB\" }");
}

TEST(CopylockPack, RoundTrips) {
  std::mt19937 rng(7);
  ByteVec random(100000);
  for (auto& b : random) b = static_cast<std::uint8_t>(rng());
  // Runs of every length around the 255 cap and the 3 threshold.
  ByteVec runs;
  for (std::size_t j = 1; j < 600; j += 1 + j / 10) runs.insert(runs.end(), j, static_cast<std::uint8_t>(j));
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  std::vector<Case> cases = {{"zeros and a one", [] {
                                ByteVec z(100000, 0);
                                z.back() = 1;
                                return z;
                              }()},
                             {"random", random},
                             {"runs", runs},
                             {"two bytes", bytes("ab")}};
  std::size_t found = 0;
  for (std::string_view name : {"packed/test_C1.raw", "packed/test_neo.raw"}) {
    auto file = vq::testing::read_file(vq::testing::corpus_dir() / name);
    if (!file) continue;
    ++found;
    cases.push_back({name, std::move(*file)});
  }
  for (const Case& c : cases) {
    auto packed = pack_copylock(c.input);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    // Two symbols make a root of two leaves, which detection does not take.
    EXPECT_EQ(probe_copylock_container(*packed).has_value(), c.input.size() > 2) << c.name;
    auto out = depack_copylock(*packed);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == c.input) << c.name;
  }
  if (!vq::testing::in_ci() && found == 0) GTEST_SKIP() << "corpus texts missing";
  EXPECT_EQ(found, 2u);
}

using copylock_detail::CopylockSymbol;

// Records in table order with these counts (symbol = index), every one the
// start of its group unless listed in `merged`.
std::vector<CopylockSymbol> copylock_records(std::initializer_list<std::uint32_t> counts,
                                             std::initializer_list<std::size_t> merged = {}) {
  std::vector<CopylockSymbol> r;
  for (std::uint32_t c : counts) r.push_back(CopylockSymbol{r.size(), 0, c, 0, true});
  for (std::size_t i : merged) r[i].active = false;
  return r;
}

TEST(CopylockCodes, MergePair) {
  struct Case {
    std::string_view name;
    std::vector<CopylockSymbol> records;
    std::vector<std::size_t> starts;
    std::size_t expected;
  };
  const Case cases[] = {
      {"least sum first", copylock_records({1, 2, 3, 4}), {0, 1, 2, 3}, 0},
      {"least sum inside", copylock_records({5, 1, 1, 5}), {0, 1, 2, 3}, 1},
      {"equal counts: the first pair", copylock_records({1, 1, 1, 1}), {0, 1, 2, 3}, 0},
      {"equal sums: the leftmost", copylock_records({2, 1, 2, 1, 2}), {0, 1, 2, 3, 4}, 0},
      {"a strictly smaller later sum", copylock_records({3, 1, 2}), {0, 1, 2}, 1},
      // A group's count is its first record's: the merged record's own
      // count is not looked at.
      {"groups of several records", copylock_records({4, 100, 3, 2}, {1}), {0, 2, 3}, 1},
      // Sums near 2^33 do not wrap.
      {"no wrap", copylock_records({0xFFFFFFFF, 0xFFFFFFFF, 1, 1}), {0, 1, 2, 3}, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copylock_detail::pick_copylock_merge_pair(c.starts, c.records), c.expected) << c.name;
  }
}

// The coded symbols as "symbol:bits" in symbol order, after the codes for
// these (symbol, count) pairs were built; the error otherwise.
std::string copylock_codes_text(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> counted) {
  std::array<std::uint32_t, copylock_detail::kCopylockSymbols> counts{};
  for (auto [symbol, count] : counted) counts[symbol] = count;
  auto table = copylock_detail::build_copylock_codes(counts);
  if (!table) return table.error().debug();
  std::string s;
  for (std::size_t i = 0; i < table->size(); ++i) {
    const CopylockSymbol& e = (*table)[i];
    EXPECT_EQ(e.symbol, i);
    if (e.length == 0) continue;
    if (!s.empty()) s += ' ';
    s += fmt::format("{}:", e.symbol);
    for (std::uint64_t k = 0; k < e.length; ++k) s += ((e.code >> (31 - k)) & 1u) != 0 ? '1' : '0';
  }
  return s;
}

TEST(CopylockCodes, Construction) {
  struct Case {
    std::string_view name;
    std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> counts;
    std::string expected;
  };
  const Case cases[] = {
      // The first merge joins the first two in symbol order (a merge of B
      // and C first would give A:0 B:10 C:11).
      {"equal counts", {{'C', 1}, {'A', 1}, {'B', 1}}, "65:00 66:01 67:1"},
      // Sorted by count: B(1) C(2) A(3) M(3); sums 3 5 6, then 6 6: the
      // leftmost of equal sums.
      {"by count, then ties to the left", {{'A', 3}, {'B', 1}, {'C', 2}, {256, 3}}, "65:01 66:000 67:001 256:1"},
      // Only neighbours merge: once ABCD(8) EF(10) G(5) remain, the two
      // lightest groups are ABCD and G, but EF and G are the pair merged.
      {"neighbours only",
       {{'A', 1}, {'B', 1}, {'C', 1}, {'D', 5}, {'E', 5}, {'F', 5}, {'G', 5}},
       "65:0000 66:0001 67:001 68:01 69:100 70:101 71:11"},
      {"uncounted symbols take no part", {{0, 0}, {7, 2}, {9, 0}, {200, 1}}, "7:1 200:0"},
      {"one counted symbol: no code at all", {{'A', 9}}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(copylock_codes_text(c.counts), c.expected) << c.name;
}

TEST(CopylockCodes, ThirtyTwoBitsAtMost) {
  // Fibonacci counts merge into one chain: each group absorbs the next
  // symbol, and n symbols give the first two codes of n - 1 bits.
  const auto chain = [](std::size_t n) {
    std::array<std::uint32_t, copylock_detail::kCopylockSymbols> counts{};
    std::uint32_t a = 1;
    std::uint32_t b = 1;
    for (std::size_t i = 0; i < n; ++i) {
      counts[i] = a;
      const std::uint32_t next = a + b;
      a = b;
      b = next;
    }
    return copylock_detail::build_copylock_codes(counts);
  };
  const auto longest = chain(33);
  ASSERT_TRUE(longest) << longest.error().debug();
  EXPECT_EQ((*longest)[0].length, 32u);
  EXPECT_EQ((*longest)[0].code, 0u);
  EXPECT_EQ((*longest)[1].length, 32u);
  EXPECT_EQ((*longest)[1].code, 1u);
  EXPECT_EQ((*longest)[32].length, 1u);
  EXPECT_EQ((*longest)[32].code, 0x80000000u);
  EXPECT_EQ(chain(34).error(), PackError(PackFailed{"Copylock Huffman code exceeds original 32-bit representation"}));
}

TEST(CopylockVersion, DetectAndOperations) {
  const ByteVec link_first = from_hex("00000008 0004F100F002F041 00000001 00000003 60");
  ByteVec extra = link_first;
  extra.push_back(0);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string hits;
  } detects[] = {
      {"the probe takes it", link_first, "copylock@1_0 0 2"},
      {"a root of two leaves", from_hex("00000004 F041F042 00000001 00000002 80"), ""},
      {"a byte too many", extra, ""},
      {"too short", ByteVec(11, 0), ""},
  };
  for (const auto& d : detects) EXPECT_EQ(hits_text(detect_copylock(d.input)), d.hits) << d.name;

  const auto resolved = lookup_packer_version("copylock@compact");
  ASSERT_TRUE(resolved);
  const PackerVersion& v = *resolved->version;
  EXPECT_EQ(v.version_id(), "1_0");
  EXPECT_EQ(std::vector<std::string_view>(v.aliases().begin(), v.aliases().end()),
            (std::vector<std::string_view>{"1.0", "1", "compact"}));
  EXPECT_TRUE(v.option_specs().empty());
  EXPECT_EQ(testing::meta_text(v.identify(link_first)), "1_0 packed 1 unpacked 3 header 20");

  // The limited depack decodes it all; the entry holds the declared length
  // to the caller's limit.
  EXPECT_EQ(text(v.depack(link_first)), "=414141");
  EXPECT_EQ(text(v.depack_limited(link_first, 1)), "=414141");
  EXPECT_EQ(text(v.depack_explicit(link_first, UnpackSettings{3, {}, false})), "=414141");
  EXPECT_EQ(text(v.depack_explicit(link_first, UnpackSettings{2, {}, false})),
            PackError(OutputTooLarge{3, 2}).debug());
  EXPECT_EQ(text(v.depack_detected(link_first, UnpackSettings{2, {}, false})),
            PackError(OutputTooLarge{3, 2}).debug());
  EXPECT_EQ(text(unpack_with_format(link_first, "copylock", UnpackSettings{})), "=414141");

  const ByteVec input = bytes("ABRACADABRA");
  const auto packed = pack_copylock(input);
  ASSERT_TRUE(packed) << packed.error().debug();
  const PackOptions prg{AcrunchyOptions{PackMode::prg}};
  const PackError not_optimal = InvalidOptions{"1_0", "optimal parsing is not supported for this codec / mode"};
  struct Case {
    std::string_view name;
    bool with_settings;
    PackSettings settings;
    PackResult<ByteVec> expected;
  };
  const Case cases[] = {
      {"pack: neither mode nor optimal flag is looked at", false, PackSettings{1, prg, true}, *packed},
      {"settings: optimal first", true, PackSettings{1, prg, true}, std::unexpected(not_optimal)},
      {"settings: a limit below 100", true, PackSettings{99, prg, false},
       std::unexpected(PackError(OutputTooLarge{100, 99}))},
      {"settings: the data container", true, PackSettings{100, prg, false}, *packed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.with_settings ? v.pack_with_settings(input, c.settings) : v.pack(input, c.settings), c.expected)
        << c.name;
  }
  const auto r = testing::round_trip("copylock", input, input);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.same);
}

}  // namespace
}  // namespace vq::pack
