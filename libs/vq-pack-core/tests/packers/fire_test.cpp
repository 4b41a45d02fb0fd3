#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <sys/mman.h>

#include "packers/fire/encode.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/fire.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::put_be32;
using testing::text;

ByteVec fire_container(const ByteVec& stream, std::uint32_t unpacked, std::optional<std::uint32_t> total = {}) {
  ByteVec out(12, 0);
  std::copy_n("FIRE", 4, out.begin());
  put_be32(out, 4, total.value_or(static_cast<std::uint32_t>(12 + stream.size())));
  put_be32(out, 8, unpacked);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

ByteVec v101(const ByteVec& stream, std::uint32_t unpacked) {
  ByteVec out = stream;
  out.resize(out.size() + 4);
  put_be32(out, stream.size(), unpacked);
  out.insert(out.end(), {'F', 'i', 'r', 'e'});
  return out;
}

// A packed program around a "FIRE" block at the offset the displacement names.
ByteVec fire_program(const ByteVec& block, std::uint64_t block_offset, std::int32_t disp) {
  ByteVec prg(block_offset, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  std::copy_n("Pack-Fire!", 10, prg.begin() + 30);
  prg[40] = 0x41;
  prg[41] = 0xFA;
  prg[42] = static_cast<std::uint8_t>(disp >> 8);
  prg[43] = static_cast<std::uint8_t>(disp);
  prg.insert(prg.end(), block.begin(), block.end());
  prg.insert(prg.end(), 4, 0);
  return prg;
}

// Hand-made streams, each showing one code; bits are read from the last
// window down, top bit first, above the window's lowest set bit.
TEST(FireDecode, HandMadeStreams) {
  struct Case {
    std::string_view name;
    ByteVec stream;  // of the "FIRE" container
    std::uint32_t unpacked;
    std::string expect;
  };
  const Case cases[] = {
      // 0 (no literals), 11 0 000: the byte 1 shifted by 0.
      {"one-byte code", {0x61}, 1, "=01"},
      // 10 (one literal) then the marker.
      {"one literal", {'A', 0xA0}, 1, "=41"},
      // 10 (one literal 'A'), then 11 1 0 00: one copy of the byte above.
      {"single repeat", {0xE0, 'A', 0xA0}, 2, "=4141"},
      // 0 (no literals), 11 1 1 00: 0xFF; 0, 10 00: a zero byte.
      {"zero and 0xFF", {0x40, 0x79}, 2, "=00FF"},
      {"nothing before the repeat", {0x1C, 0x02}, 1,
       "CorruptInput { offset: 1, detail: \"no produced byte for backward reference\" }"},
      // 0, then the ten-bit empty run, then 0 and 11 0 000.
      {"empty run writes nothing", {0x00, 0x06, 0x01}, 1, "=01"},
      {"a lone marker has no bits", {0x80}, 1,
       "CorruptInput { offset: 0, detail: \"packed payload ran out before output was complete\" }"},
      // 0, 01 and the 8-bit offset 0 with nothing produced: the source lies past the output.
      {"pair beyond the output", {0x00, 0x20, 0x80}, 2,
       "CorruptInput { offset: 3, detail: \"string source is outside the produced output\" }"},
      // 11 00 (literals 'A', 'B') then 01 00000000: a 2-byte match when one
      // byte is left.
      {"pair past the start", {0x00, 0x40, 'B', 'A', 0xC8}, 3,
       "CorruptInput { offset: 0, detail: \"decoder wrote past the output start\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_fire(fire_container(c.stream, c.unpacked))), c.expect) << c.name;
}

TEST(FireDecode, ContainerChecks) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint64_t limit;
    std::string expect;
  };
  ByteVec longer = fire_container({0x61}, 1, 11);
  const Case cases[] = {
      {"empty output needs no stream", fire_container({}, 0), kFireDefaultLimit, "="},
      {"output without a stream", fire_container({}, 1), kFireDefaultLimit,
       "CorruptInput { offset: 0, detail: \"non-empty output has no packed payload\" }"},
      {"total 11 in a longer input", longer, kFireDefaultLimit,
       "CorruptInput { offset: 4, detail: \"packed_len is smaller than the FIRE header\" }"},
      {"total past the input", fire_container({0x61}, 1, 14), kFireDefaultLimit,
       "CorruptInput { offset: 4, detail: \"packed_len exceeds blob size\" }"},
      {"over the limit", fire_container({0x61}, 2), 1, "OutputTooLarge { unpacked: 2, limit: 1 }"},
      {"other magic", bytes("FIREX"), kFireDefaultLimit, "HeaderTooShort { need: 8, got: 5 }"},
      {"wrong magic", bytes("Fire\0\0\0\0\0\0\0\0"), kFireDefaultLimit, "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_fire(c.input, c.limit)), c.expect) << c.name;
}

// The header probes on their own, without a decoder behind them.
TEST(FireDecode, HeaderProbes) {
  const auto header_text = [](ByteSpan data) {
    const auto h = parse_fire_header(data);
    return h ? fmt::format("total {} unpacked {}", h->total_len, h->unpacked_len) : h.error().debug();
  };
  const auto trailer_text = [](ByteSpan data) {
    const auto t = parse_fire_v101_trailer(data);
    return t ? fmt::format("unpacked {}", *t) : t.error().debug();
  };
  const struct {
    std::string_view name;
    ByteVec input;
    std::string header;
  } headers[] = {
      {"total 12", from_hex("46495245 0000000C 00000005"), "total 12 unpacked 5"},
      {"total 11", from_hex("46495245 0000000B 00000005"),
       "CorruptInput { offset: 4, detail: \"packed_len is smaller than the FIRE header\" }"},
      {"total one past the input", from_hex("46495245 0000000D 00000005"),
       "CorruptInput { offset: 4, detail: \"packed_len exceeds blob size\" }"},
      {"other magic", from_hex("46697265 0000000C 00000005"), "MagicMismatch { offset: 0 }"},
  };
  for (const auto& h : headers) EXPECT_EQ(header_text(h.input), h.header) << h.name;
  const struct {
    std::string_view name;
    ByteVec input;
    std::string trailer;
    bool tagged;
  } trailers[] = {
      {"12 bytes", from_hex("61000000 00000009 46697265"), "unpacked 9", true},
      {"11 bytes", from_hex("610000 00000009 46697265"),
       "CorruptInput { offset: 3, detail: \"1.01 payload is shorter than one bit window\" }", true},
      {"7 bytes", from_hex("000009 46697265"), "HeaderTooShort { need: 8, got: 7 }", false},
      {"no tag", from_hex("61000000 00000009 46495245"), "MagicMismatch { offset: 8 }", false},
  };
  for (const auto& t : trailers) {
    EXPECT_EQ(trailer_text(t.input), t.trailer) << t.name;
    EXPECT_EQ(has_fire_v101_trailer(t.input), t.tagged) << t.name;
  }
  EXPECT_TRUE(is_fire_magic(bytes("FIRE")));
  EXPECT_FALSE(is_fire_magic(bytes("FIR")));
  EXPECT_FALSE(is_fire_magic(bytes("Fire")));
}

TEST(FireDecode, TrailerForm) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  ByteVec short_tag = bytes("Fire");
  const Case cases[] = {
      {"first window alone", v101({0x61, 0, 0, 0}, 1), "=01"},
      {"three empty iterations", v101({0, 0, 0, 1}, 5),
       "CorruptInput { offset: 0, detail: \"packed payload ran out before output was complete\" }"},
      {"seven bytes", ByteVec(7, 0), "HeaderTooShort { need: 8, got: 7 }"},
      {"no tag", ByteVec(12, 0), "MagicMismatch { offset: 8 }"},
      {"no room for a window", v101({0x61, 0, 0}, 1),
       "CorruptInput { offset: 3, detail: \"1.01 payload is shorter than one bit window\" }"},
      {"empty output", v101({0, 0, 0, 0}, 0), "="},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_fire_v101(c.input)), c.expect) << c.name;
}

TEST(FireEncode, KnownStreams) {
  EXPECT_EQ(text(pack_fire(bytes("AB"), kFireDefaultWindow)), "=4142C8");
  EXPECT_EQ(text(pack_fire(bytes("AB"), kFireDefaultWindow, true)), "=4142C8000000");
  EXPECT_EQ(pack_fire(bytes("A"), kFireDefaultWindow).error().debug(),
            "PackFailed { detail: \"Fire data pack requires at least two bytes\" }");
}

// Every input packs to a stream that decodes to it, in both window widths;
// each case shows one choice of the parser.
TEST(FireEncode, RoundTrips) {
  ByteVec ordinary(1039);
  for (std::size_t i = 0; i < ordinary.size(); ++i) ordinary[i] = static_cast<std::uint8_t>(0x11 + i * 7 % 200 + (i / 200));
  ByteVec specials = {0x00, 0xFF, 0x01, 0x80, 0x40, 0x00, 0xFF, 0x03};
  ByteVec far_pair = bytes("xy");
  far_pair.resize(300, 'q');
  for (std::size_t i = 2; i < 300; ++i) far_pair[i] = static_cast<std::uint8_t>(0x20 + i % 90);
  far_pair.insert(far_pair.end(), {'x', 'y'});
  ByteVec long_repeat;
  for (int i = 0; i < 800; ++i) long_repeat.push_back(static_cast<std::uint8_t>(0x30 + (i * 13) % 61));
  long_repeat.insert(long_repeat.end(), long_repeat.begin(), long_repeat.begin() + 700);
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"two literals", bytes("AB")},
      {"run of 1500", ByteVec(1500, 'Q')},
      {"special bytes", specials},
      {"1039 ordinary bytes", ordinary},
      {"far 2-byte repeat", far_pair},
      {"match longer than 340", long_repeat},
      {"short runs and repeats", bytes("aaab abab abab aaaaaab zzzzzzzzzzzzzz abab")},
  };
  for (const Case& c : cases) {
    for (bool word : {false, true}) {
      auto stream = pack_fire(c.input, kFireDefaultWindow, word);
      ASSERT_TRUE(stream) << c.name;
      const auto n = static_cast<std::uint32_t>(c.input.size());
      auto out = word ? depack_fire_v101(write_fire_v101_header(*stream, n)) : depack_fire(write_fire_header(*stream, n));
      ASSERT_TRUE(out) << c.name << " " << word << ": " << out.error().debug();
      EXPECT_TRUE(*out == c.input) << c.name << " " << word;
    }
  }
  // 0x00 and 0xFF have codes of their own and never stand in the stream.
  auto s = pack_fire(specials, kFireDefaultWindow);
  ASSERT_TRUE(s);
  EXPECT_EQ(std::count(s->begin(), s->end() - 1, 0xFF), 0);
  // A run of 1500 takes one run token of 1498 and a group of two literals:
  // 23 bits and the marker in three windows, and the two literal bytes.
  auto run = pack_fire(ByteVec(1500, 'Q'), kFireDefaultWindow);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->size(), 5u);
}

TEST(FireEncode, WindowBoundsTheSearch) {
  // The same 40 bytes twice, 256 bytes apart: a 256-byte window cannot
  // reach the source, the default can.
  ByteVec data;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 296; ++i) {
    seed = seed * 1103515245u + 12345u;
    data.push_back(static_cast<std::uint8_t>(0x21 + (seed >> 16) % 90));
  }
  data.insert(data.end(), data.begin(), data.begin() + 40);
  auto narrow = pack_fire(data, 256);
  auto wide = pack_fire(data, kFireDefaultWindow);
  ASSERT_TRUE(narrow && wide);
  EXPECT_LT(wide->size() + 20, narrow->size());
  for (const auto* s : {&*narrow, &*wide}) {
    auto out = depack_fire(write_fire_header(*s, static_cast<std::uint32_t>(data.size())));
    ASSERT_TRUE(out);
    EXPECT_TRUE(*out == data);
  }
}

// 1039 ordinary bytes with no run and no repeated pair: a full group of
// 1038 (nineteen 1 bits) and the ten-bit empty run go out when the last
// byte comes, then that byte, and its group of one (bits 0 and 1) closes
// the stream with the marker.
TEST(FireEncode, LongestGroupAndTheEmptyRun) {
  ByteVec input;
  std::set<std::pair<int, int>> pairs;
  std::uint32_t seed = 99;
  while (input.size() < 1039) {
    seed = seed * 1103515245u + 12345u;
    const auto b = static_cast<std::uint8_t>(seed >> 16);
    if (b == 0 || b == 0xFF || (b & (b - 1)) == 0) continue;
    if (!input.empty() && (b == input.back() || !pairs.insert({input.back(), b}).second)) continue;
    input.push_back(b);
  }
  auto stream = pack_fire(input, kFireDefaultWindow);
  ASSERT_TRUE(stream);
  ASSERT_EQ(stream->size(), 1043u);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 1038, stream->begin()));
  EXPECT_EQ(ByteVec(stream->begin() + 1038, stream->end()), (ByteVec{0xFF, 0xFF, 0x07, input.back(), 0x81}));
  EXPECT_EQ(text(depack_fire(write_fire_header(*stream, 1039))), text(PackResult<ByteVec>(input)));
}

// The packer walks pair chains; the plain scan of every window position
// must choose the same matches.
TEST(FireEncode, ChainedSearchMatchesWindowScan) {
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"four-letter alphabet", testing::random_bytes(3000, 4, 1)},
      {"mutated copies", testing::mutated_copies(4000)},
      {"runs and periods", bytes("aaaaaaaaab ababababab abcabcabcabc aaaaaaaaab zz")},
      {"two bytes repeated", [] {
         ByteVec v;
         for (int i = 0; i < 1500; ++i) v.insert(v.end(), {'x', 'y'});
         return v;
       }()},
      {"last byte repeats the first", bytes("qwertyuiq")},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t window : {std::uint64_t{5}, std::uint64_t{300}, kFireDefaultWindow}) {
      for (const bool word : {false, true}) {
        EXPECT_EQ(text(pack_fire(c.input, window, word)), text(pack_fire_window_scan(c.input, window, word)))
            << c.name << " window " << window << " word " << word;
      }
    }
  }
}

// A 2-byte repeat 300 bytes back has no row and stays two literals; a
// 3-byte one there is a match. The same inputs with fresh bytes in place of
// the repeat show the difference in length.
TEST(FireEncode, RepeatsAtThreeHundred) {
  const auto input = [](std::string_view head, std::string_view tail) {
    ByteVec v = bytes(head);
    for (std::size_t i = v.size(); i < 300; ++i) v.push_back(static_cast<std::uint8_t>(0x21 + (i * 37) % 90));
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  const auto size = [](const ByteVec& v) {
    auto s = pack_fire(v, kFireDefaultWindow);
    return s ? s->size() : 0;
  };
  // The fresh bytes are of the same kind (ordinary literals) as the repeat.
  EXPECT_EQ(size(input("\x7f\x7e", "\x7f\x7e")), size(input("\x7f\x7e", "\x7d\x7c")));
  EXPECT_LT(size(input("\x7f\x7e\x7d", "\x7f\x7e\x7d")), size(input("\x7f\x7e\x7d", "\x7c\x7b\x7a")));
}

// The optimal parse decodes back and is never longer than the greedy one,
// in both window widths.
TEST(FireEncode, OptimalRoundTripsNeverLongerThanGreedy) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"test_C1.raw", raw},
      {"zeros", ByteVec(20000, 0)},
      {"random bytes", testing::random_bytes(20000, 256, 5)},
      {"mutated copies", testing::mutated_copies(20000)},
      {"two literals", bytes("AB")},
      {"1039 ordinary bytes", [] {
         ByteVec v(1039);
         for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(0x11 + i * 7 % 200 + (i / 200));
         return v;
       }()},
  };
  for (const Case& c : cases) {
    for (const bool word : {false, true}) {
      auto optimal = pack_fire_optimal(c.input, kFireDefaultWindow, word);
      auto greedy = pack_fire(c.input, kFireDefaultWindow, word);
      ASSERT_TRUE(optimal && greedy) << c.name;
      EXPECT_LE(optimal->size(), greedy->size()) << c.name << " word " << word;
      const auto n = static_cast<std::uint32_t>(c.input.size());
      auto out =
          word ? depack_fire_v101(write_fire_v101_header(*optimal, n)) : depack_fire(write_fire_header(*optimal, n));
      ASSERT_TRUE(out) << c.name << " word " << word << ": " << out.error().debug();
      EXPECT_TRUE(*out == c.input) << c.name << " word " << word;
    }
  }
  EXPECT_EQ(pack_fire_optimal(bytes("A"), kFireDefaultWindow).error().debug(),
            "PackFailed { detail: \"Fire data pack requires at least two bytes\" }");
}

// The version packs both ways when asked for the optimal parse and keeps the
// shorter, the optimal one when they are equally long.
TEST(FireVersions, OptimalKeepsTheShorter) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  // The two parses pack this to streams of one length that differ.
  const ByteVec tie = bytes("bcacbbcccacabcbaaacbaacbaabccbcc");
  const auto n = static_cast<std::uint32_t>(tie.size());
  const ByteVec tie_optimal = write_fire_header(*pack_fire_optimal(tie, kFireDefaultWindow), n);
  const ByteVec tie_greedy = write_fire_header(*pack_fire(tie, kFireDefaultWindow), n);
  ASSERT_EQ(tie_optimal.size(), tie_greedy.size());
  ASSERT_NE(tie_optimal, tie_greedy);
  const PackSettings optimal{.optimal = true};
  EXPECT_EQ(text(pack_with_format("fire@2_01", tie, optimal)), text(PackResult<ByteVec>(tie_optimal)));
  const auto m = static_cast<std::uint32_t>(raw.size());
  const ByteVec raw_optimal = write_fire_v101_header(*pack_fire_optimal(raw, kFireDefaultWindow, true), m);
  ASSERT_LT(raw_optimal.size(), write_fire_v101_header(*pack_fire(raw, kFireDefaultWindow, true), m).size());
  EXPECT_EQ(text(pack_with_format("fire@1_01", raw, optimal)), text(PackResult<ByteVec>(raw_optimal)));
}

// Each builder sets up its parser, window width and container: the result
// decodes back through its own container, and builders that differ only in
// the window or the parse give different bytes here.
TEST(FireEncode, ContainerBuilders) {
  ByteVec data = testing::mutated_copies(3000);
  data.insert(data.end(), data.begin(), data.begin() + 200);
  const std::optional<std::uint64_t> narrow = 0x100;
  struct Case {
    std::string_view name;
    PackResult<ByteVec> built;
    std::uint64_t window;
    bool word;
    bool optimal;
  };
  const Case cases[] = {
      {"pack_fire_data", pack_fire_data(data), kFireDefaultWindow, false, false},
      {"pack_fire_data_optimal", pack_fire_data_optimal(data), kFireDefaultWindow, false, true},
      {"pack_fire_data_window", pack_fire_data_window(data, narrow), 0x100, false, false},
      {"pack_fire_data_window none", pack_fire_data_window(data, std::nullopt), kFireDefaultWindow, false, false},
      {"pack_fire_data_optimal_window", pack_fire_data_optimal_window(data, narrow), 0x100, false, true},
      {"pack_fire_v101_data", pack_fire_v101_data(data), kFireDefaultWindow, true, false},
      {"pack_fire_v101_data_optimal", pack_fire_v101_data_optimal(data), kFireDefaultWindow, true, true},
      {"pack_fire_v101_data_window", pack_fire_v101_data_window(data, narrow), 0x100, true, false},
      {"pack_fire_v101_data_optimal_window", pack_fire_v101_data_optimal_window(data, narrow), 0x100, true, true},
  };
  std::set<std::string> distinct;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.built) << c.name << ": " << c.built.error().debug();
    const auto n = static_cast<std::uint32_t>(data.size());
    auto stream = c.optimal ? pack_fire_optimal(data, c.window, c.word) : pack_fire(data, c.window, c.word);
    ASSERT_TRUE(stream);
    EXPECT_EQ(*c.built, c.word ? write_fire_v101_header(*stream, n) : write_fire_header(*stream, n)) << c.name;
    auto back = c.word ? depack_fire_v101(*c.built) : depack_fire(*c.built);
    ASSERT_TRUE(back) << c.name;
    EXPECT_TRUE(*back == data) << c.name;
    distinct.insert(text(c.built));
  }
  EXPECT_EQ(distinct.size(), 8u);  // no window given is the default one
}

// The run count never looks at the input's last byte.
TEST(FireEncode, RunLengthAt) {
  const ByteVec same(1500, 'Q');
  struct Case {
    ByteVec input;
    std::uint64_t position;
    std::uint64_t run;
  };
  const Case cases[] = {{same, 0, 1498}, {same, 1497, 1}, {same, 1498, 0}, {same, 1499, 0}, {same, 1500, 0},
                        {bytes("aab"), 0, 1}, {bytes("abab"), 0, 0}, {ByteVec(70000, 7), 0, 69901}};
  for (const Case& c : cases) EXPECT_EQ(fire_run_length_at(c.input, c.position), c.run) << c.position;
}

// A length the 32-bit fields cannot hold is refused before anything is read.
TEST(FireEncode, InputBeyondTheLengthField) {
  const std::size_t len = 0x100000000ull;
  void* region = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB of address space";
  const ByteSpan huge(static_cast<const std::uint8_t*>(region), len);
  const std::string refused = PackError(PackFailed{"Fire input exceeds its 32-bit length field"}).debug();
  EXPECT_EQ(text(pack_fire_data_window(huge, std::nullopt)), refused);
  for (std::string_view format : {"fire@1_01", "fire@2_04"}) {
    auto v = lookup_packer_version(format);
    ASSERT_TRUE(v);
    EXPECT_EQ(text(v->version->pack(huge, PackSettings{})), refused) << format;
  }
  ::munmap(region, len);
}

TEST(FireProgram, Recognition) {
  const ByteVec block = fire_container({0x61}, 1);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> at;
  };
  ByteVec no_magic = fire_program(block, 610, 688);
  no_magic[610] = 'f';
  ByteVec short_block = fire_program(block, 610, 688);
  short_block.resize(620);
  ByteVec negative = fire_program(block, 610, 688);
  negative[42] = 0x82;  // the displacement's sign bit makes it negative
  const Case cases[] = {
      {"current loader", fire_program(block, 610, 688), 610},
      {"preceding loader", fire_program(block, 574, 652), 574},
      {"oldest loader", fire_program(block, 560, 638), 560},
      {"displacement 640", fire_program(block, 562, 640), std::nullopt},
      {"block offset 570", fire_program(block, 570, 648), std::nullopt},
      {"negative displacement", negative, std::nullopt},
      {"no FIRE at the block", no_magic, std::nullopt},
      {"block cut short", short_block, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fire_prg_find_payload(c.input), c.at) << c.name;
    const auto hits = detect_fire(c.input);
    if (c.at) {
      EXPECT_EQ(hits, (std::vector<DetectHit>{{"fire", "2_01", *c.at, 0}, {"fire", "2_04", *c.at, 0}})) << c.name;
      EXPECT_EQ(text(depack_fire_prg(c.input)), "=01") << c.name;
    } else {
      EXPECT_TRUE(hits.empty()) << c.name;
    }
  }
  // A recognised program whose block is damaged reports the block's error.
  ByteVec damaged = fire_program(fire_container({0x61}, 1, 11), 610, 688);
  EXPECT_EQ(identify_fire_prg(damaged, "2_01").error().debug(),
            "CorruptInput { offset: 4, detail: \"packed_len is smaller than the FIRE header\" }");
  auto meta = identify_fire_prg(fire_program(block, 574, 652), "2.04");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->version, "2.04");
  EXPECT_EQ(meta->header_len, 586u);
  EXPECT_TRUE(meta->is_program);
}

// Both releases share the loaders, under any of their ids.
TEST(FireProgram, LoaderReleases) {
  struct Case {
    std::string_view release;
    bool known;
  };
  const Case cases[] = {{"2_01", true}, {"2.04", true}, {"201", true}, {"204", true},
                        {"2_03", false}, {"1_01", false}, {"", false}};
  for (const Case& c : cases) {
    const auto current = fire_prg_stub_current(c.release);
    const auto preceding = fire_prg_stub_preceding(c.release);
    const std::string refused = "PackFailed { detail: \"unsupported Fire PRG release\" }";
    const std::string refused_preceding = "PackFailed { detail: \"unsupported preceding Fire PRG release\" }";
    EXPECT_EQ(!current && current.error().debug() == refused, !c.known) << c.release;
    EXPECT_EQ(!preceding && preceding.error().debug() == refused_preceding, !c.known) << c.release;
  }
}

// A program of `total` bytes (TEXT then an empty relocation stream), with
// the absolute flag and the relocation stream given.
ByteVec fire_exe(std::uint32_t total, std::uint16_t absflag, const ByteVec& stream) {
  ByteVec p = minimal_prg(total);
  p.resize(p.size() - 4);
  p[26] = static_cast<std::uint8_t>(absflag >> 8);
  p[27] = static_cast<std::uint8_t>(absflag);
  p.insert(p.end(), stream.begin(), stream.end());
  return p;
}

// The layout the loaders read: the block behind the loader, the TEXT length
// over both, the patched block length - 120 and file length.
TEST(FireProgram, PackLayout) {
  // TEXT 64 (the bytes 0 to 63), an empty relocation stream.
  ByteVec exe = minimal_prg(96);
  ASSERT_EQ(testing::be32_at(exe, 2), 64u);
  for (std::size_t i = 0; i < 64; ++i) exe[28 + i] = static_cast<std::uint8_t>(i);
  auto packed = pack_fire_prg(exe, "2_01", std::nullopt, false);
  ASSERT_TRUE(packed) << packed.error().debug();
  const ByteSpan p = *packed;
  EXPECT_EQ(p.size(), 704u);
  EXPECT_EQ(testing::be32_at(p, 2), 672u);
  EXPECT_EQ(testing::be32_at(p, 48), 0xFFFFFFE2u);  // 90 - 120 in 32 bits
  EXPECT_EQ(testing::be32_at(p, 56), 96u);
  EXPECT_EQ(testing::be32_at(p, 614), 90u);
  EXPECT_EQ(ByteVec(p.begin() + 610, p.begin() + 700), *pack_fire_data_window(exe, std::nullopt));
  EXPECT_EQ(ByteVec(p.end() - 4, p.end()), ByteVec(4, 0));
  EXPECT_EQ(fire_prg_find_payload(p), 610u);
  EXPECT_EQ(text(depack_fire_prg(p)), text(PackResult<ByteVec>(exe)));

  // Both loaders, with the window passed on and blocks of both parities: an
  // odd block is followed by one pad byte that the TEXT length counts.
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  bool seen_odd = false;
  bool seen_even = false;
  for (const bool preceding : {false, true}) {
    const std::uint64_t at = preceding ? 574 : 610;
    for (const std::uint32_t len : {96u, 97u, 130u, 131u}) {
      const ByteVec input = len == 131 ? minimal : minimal_prg(len);
      const std::optional<std::uint64_t> window = len == 130 ? std::optional<std::uint64_t>(16) : std::nullopt;
      auto prg = pack_fire_prg(input, "2.04", window, preceding);
      ASSERT_TRUE(prg) << prg.error().debug();
      const ByteVec block = *pack_fire_data_window(input, window);
      const std::uint64_t pad = block.size() & 1;
      (pad ? seen_odd : seen_even) = true;
      ASSERT_EQ(prg->size(), at + block.size() + pad + 4) << len;
      EXPECT_EQ(testing::be32_at(*prg, 2), at - 28 + block.size() + pad) << len;
      EXPECT_EQ(testing::be32_at(*prg, 48), static_cast<std::uint32_t>(block.size() - 120)) << len;
      EXPECT_EQ(testing::be32_at(*prg, 56), input.size()) << len;
      const auto from = prg->begin() + static_cast<std::ptrdiff_t>(at);
      EXPECT_EQ(ByteVec(from, from + static_cast<std::ptrdiff_t>(block.size())), block) << len;
      EXPECT_EQ(ByteVec(prg->end() - 4 - static_cast<std::ptrdiff_t>(pad), prg->end()), ByteVec(4 + pad, 0)) << len;
      EXPECT_EQ(fire_prg_find_payload(*prg), at);
      EXPECT_EQ(text(depack_fire_prg(*prg)), text(PackResult<ByteVec>(input))) << len;
      EXPECT_EQ(text(unpack_with_format(*prg, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(input)));
    }
  }
  EXPECT_TRUE(seen_odd && seen_even);
}

// The operations nothing in the tool calls answer as their full forms do.
TEST(FireProgram, DefaultForms) {
  const ByteVec exe = minimal_prg(200);
  EXPECT_EQ(text(fire_prg_stub_default()), text(fire_prg_stub_current("2_01")));
  EXPECT_EQ(text(pack_fire_prg_current(exe, "2.04", 0x20)), text(pack_fire_prg(exe, "2.04", 0x20, false)));
  const auto packed = pack_fire_prg(exe, "2_01", std::nullopt, true);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(is_fire_prg(*packed));
  EXPECT_FALSE(is_fire_prg(exe));
  EXPECT_FALSE(is_fire_prg(*pack_fire_data(exe)));
}

// The relocation checks come before the loader is chosen; a release the
// loaders do not serve is refused after them.
TEST(FireProgram, PackChecks) {
  const std::string explicit_table =
      PackError(PackFailed{"Fire executable loader requires an explicit GEMDOS relocation table"}).debug();
  const std::string not_program =
      PackError(InvalidOptions{"fire", "PRG pack requires a GEMDOS executable input"}).debug();
  const ByteVec zero = from_hex("00000000");
  const ByteVec exe = minimal_prg(96);
  ByteVec truncated = exe;
  testing::put_be32(truncated, 2, 200);  // TEXT past the file
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string_view release;
    bool preceding;
    std::string expect;  // "packs" or the error
  };
  const Case cases[] = {
      {"absolute, empty table", fire_exe(96, 0xFFFF, zero), "2_01", false, "packs"},
      {"absolute, non-zero first long", fire_exe(96, 0xFFFF, from_hex("0000000800")), "2_01", false, explicit_table},
      {"two-byte stream", fire_exe(96, 0, from_hex("0000")), "2_01", false, explicit_table},
      {"absolute, two-byte stream", fire_exe(96, 0xFFFF, from_hex("0000")), "2_01", false, explicit_table},
      {"stream without its end byte", fire_exe(96, 0, from_hex("00000008020202")), "2_01", false, explicit_table},
      {"relocated longs", fire_exe(96, 0, from_hex("000000080400")), "2_01", false, "packs"},
      {"relocation past TEXT and DATA", fire_exe(96, 0, from_hex("0000003E00")), "2_01", false,
       parse_prg_relocations(from_hex("0000003E00"), 64).error().debug()},
      {"release 2.04", fire_exe(96, 0, zero), "2.04", false, "packs"},
      {"release 201, preceding loader", fire_exe(96, 0, zero), "201", true, "packs"},
      {"release 2_03", fire_exe(96, 0, zero), "2_03", false,
       PackError(PackFailed{"unsupported Fire PRG release"}).debug()},
      {"release 2_03, preceding loader", fire_exe(96, 0, zero), "2_03", true,
       PackError(PackFailed{"unsupported preceding Fire PRG release"}).debug()},
      {"release 2_03 and no end byte", fire_exe(96, 0, from_hex("00000008")), "2_03", false, explicit_table},
      {"27 bytes", ByteVec(exe.begin(), exe.begin() + 27), "2_01", false, not_program},
      {"not a program", bytes("this text is no GEMDOS program at all"), "2_01", false, not_program},
      {"segments past the file", truncated, "2_01", false, parse_prg(truncated).error().debug()},
  };
  for (const Case& c : cases) {
    auto packed = pack_fire_prg(c.input, c.release, std::nullopt, c.preceding);
    if (c.expect == "packs") {
      ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
      EXPECT_EQ(text(depack_fire_prg(*packed)), text(PackResult<ByteVec>(c.input))) << c.name;
    } else {
      EXPECT_EQ(text(packed), c.expect) << c.name;
    }
  }
}

// The version's program mode reaches the same packer with its release id,
// window and loader; 1.01 has no loader of its own.
TEST(FireVersions, ProgramMode) {
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  struct Case {
    std::string_view format;
    FireOptions options;
    std::string expect;
  };
  const FireOptions prg{.mode = PackMode::prg};
  const FireOptions narrow{.offset = 0x40, .mode = PackMode::prg};
  const FireOptions preceding{.mode = PackMode::prg, .loader = FireLoader::preceding};
  const Case cases[] = {
      {"fire@2_01", prg, text(pack_fire_prg(gemdos, "2_01", std::nullopt, false))},
      {"fire@2_04", narrow, text(pack_fire_prg(gemdos, "2_04", 0x40, false))},
      {"fire@2_04", preceding, text(pack_fire_prg(gemdos, "2_04", std::nullopt, true))},
      {"fire@1_01", prg, PackError(PackFailed{"unsupported Fire PRG release"}).debug()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(pack_with_format(c.format, gemdos, PackSettings{.options = c.options})), c.expect) << c.format;
  }
  ASSERT_NE(text(pack_fire_prg(gemdos, "2_04", 0x40, false)), text(pack_fire_prg(gemdos, "2_04", std::nullopt, false)));
  const auto r = testing::round_trip("fire@2_04", gemdos, gemdos, PackSettings{.options = preceding});
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.same);
  EXPECT_EQ(fire_prg_find_payload(r.packed), 574u);
}

// A declared length of 0xFFFFFFFF is refused before anything is reserved,
// in the container, the 1.01 form and a packed program, on every path.
TEST(FireVersions, HugeDeclaredLength) {
  ByteVec container = fire_container({0x61}, 1);
  testing::put_be32(container, 8, 0xFFFFFFFF);
  ByteVec trailer = v101({0x61, 0, 0, 0}, 0xFFFFFFFF);
  ByteVec program = *pack_fire_prg(minimal_prg(96), "2_01", std::nullopt, false);
  testing::put_be32(program, 618, 0xFFFFFFFF);
  const std::string over_default = PackError(OutputTooLarge{0xFFFFFFFF, kFireDefaultLimit}).debug();
  const std::string over_1000 = PackError(OutputTooLarge{0xFFFFFFFF, 1000}).debug();
  EXPECT_EQ(text(depack_fire(container)), over_default);
  EXPECT_EQ(text(depack_fire_v101(trailer)), over_default);
  EXPECT_EQ(text(depack_fire_prg(program)), over_default);
  struct Case {
    std::string_view format;
    const ByteVec* input;
  };
  const Case cases[] = {{"fire@1_01", &container}, {"fire@2_04", &container}, {"fire@1_01", &trailer},
                        {"fire@2_01", &program},   {"fire@1_01", &program}};
  for (const Case& c : cases) {
    auto v = lookup_packer_version(c.format);
    ASSERT_TRUE(v);
    EXPECT_EQ(text(v->version->depack(*c.input)), over_default) << c.format;
    EXPECT_EQ(text(v->version->depack_limited(*c.input, 1000)), over_1000) << c.format;
    EXPECT_EQ(text(unpack_with_format(*c.input, c.format, UnpackSettings{})), over_default) << c.format;
  }
  EXPECT_EQ(text(unpack_with_format(program, std::nullopt, UnpackSettings{})), over_default);
}

// Each stored loader is its source assembled, of the length its block
// offset says.
TEST(FireLoader, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/fire/loaders";
  struct Case {
    std::string_view name;
    std::size_t size;
    PackResult<ByteVec> stored;
  };
  const Case cases[] = {{"fire_current", 610, fire_prg_stub_current("2_01")},
                        {"fire_preceding", 574, fire_prg_stub_preceding("2_04")}};
  for (const Case& c : cases) {
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / (std::string(c.name) + ".s"));
    ASSERT_TRUE(assembled);
    EXPECT_EQ(assembled->size(), c.size) << c.name;
    ASSERT_TRUE(c.stored) << c.stored.error().debug();
    EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(c.stored)) << c.name << ": run scripts/build-loaders";
    EXPECT_EQ(fire_prg_find_loader(*assembled), c.size) << c.name;
  }
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. Each loader runs them; damaged programs (a block length
// past the TEXT, a file length the memory cannot hold, a stream cut at its
// start, a copy reaching past what is written) must not run.
TEST(FireLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  for (const bool preceding : {false, true}) {
    const std::string loader = preceding ? " preceding" : " current";
    add("MINIMAL.PRG" + loader, pack_fire_prg(minimal, "2_01", std::nullopt, preceding));
    add("GEMDOS.PRG" + loader, pack_fire_prg(gemdos, "2_04", std::nullopt, preceding));
    add("check without relocations" + loader,
        pack_fire_prg(hatari_testing::hatari_check_program(scratch, false), "2_01", std::nullopt, preceding));
    add("check with an odd relocation stream" + loader,
        pack_fire_prg(hatari_testing::hatari_check_program(scratch, true), "2_01", 0x100, preceding));
  }
  auto packed = pack_fire_prg(minimal, "2_01", std::nullopt, false);
  ASSERT_TRUE(packed);
  ByteVec past_text = *packed;
  testing::put_be32(past_text, 48, testing::be32_at(past_text, 48) + 8);
  add("block past the TEXT", past_text);
  ByteVec huge = *packed;
  testing::put_be32(huge, 56, 16u << 20);
  add("file too large", huge);
  // The stream's last byte (where decoding starts) made a lone marker, and
  // everything below it zero: the empty tokens read on to the stream's
  // start.
  ByteVec empty_stream = *packed;
  const std::size_t end = 610 + testing::be32_at(*packed, 614);
  std::fill(empty_stream.begin() + 622, empty_stream.begin() + static_cast<std::ptrdiff_t>(end) - 1, 0);
  empty_stream[end - 1] = 0x80;
  add("stream cut at its start", empty_stream);
  // A first round of no literals and a 2-byte copy: nothing is written yet.
  ByteVec early_copy = *packed;
  early_copy[end - 1] = 0x30;  // 0, then 01, then the marker
  std::fill(early_copy.begin() + 622, early_copy.begin() + static_cast<std::ptrdiff_t>(end) - 1, 0);
  add("copy before the output", early_copy);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

TEST(FireFamily, DetectRules) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::vector<DetectHit> hits;
  };
  const Case cases[] = {
      {"FIRE container", fire_container({0x61}, 1),
       {{"fire", "1_01", 0, 0}, {"fire", "2_01", 0, 0}, {"fire", "2_04", 0, 0}}},
      {"FIRE total 11", fire_container({0x61}, 1, 11), {}},
      {"FIRE total past the input", fire_container({0x61}, 1, 14), {}},
      {"trailer form", v101({0x61, 0, 0, 0}, 1), {{"fire", "1_01", 0, 0}}},
      {"trailer form of 11 bytes", v101({0x61, 0, 0}, 1), {}},
      {"plain text", bytes("Fire and ice"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_fire(c.input), c.hits) << c.name;
}

TEST(FireVersions, IdentifyAndDepack) {
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;  // "packed unpacked header input version" or the error
  };
  const ByteVec container = fire_container({0x61}, 1);
  ByteVec padded = container;
  padded.insert(padded.end(), 5, 0xEE);
  const Case cases[] = {
      {"fire@1_01", container, "1 1 12 13 1_01"},
      {"fire@2_01", container, "1 1 12 13 2_01"},
      {"fire@2.04", padded, "1 1 12 13 2_04"},
      {"fire@1_01", v101({0x61, 0, 0, 0}, 1), "4 1 8 12 1_01"},
      {"fire@2_01", v101({0x61, 0, 0, 0}, 1), "MagicMismatch { offset: 0 }"},
      {"fire@1_01", v101({0x61, 0, 0}, 1),
       "CorruptInput { offset: 3, detail: \"1.01 payload is shorter than one bit window\" }"},
      {"fire@2_01", fire_container({0x61}, 1, 11),
       "CorruptInput { offset: 4, detail: \"packed_len is smaller than the FIRE header\" }"},
      {"fire@2_01", fire_container({0x61}, 1, 40), "CorruptInput { offset: 4, detail: \"packed_len exceeds blob size\" }"},
      {"fire@2_04", fire_program(container, 610, 688), "13 1 622 627 2_04"},
  };
  for (const Case& c : cases) {
    auto m = identify_with_format(c.format, c.input);
    const std::string got = m ? fmt::format("{} {} {} {} {}", *m->packed_len, *m->unpacked_len, *m->header_len,
                                            m->input_len, m->version)
                              : m.error().debug();
    EXPECT_EQ(got, c.expect) << c.format;
    auto out = unpack_with_format(c.input, c.format, UnpackSettings{});
    EXPECT_EQ(text(out), m ? "=01" : c.expect) << c.format;
  }
  // A program's declared length is checked against the limit before decoding.
  auto big = unpack_with_format(fire_program(fire_container({0x61}, 9), 610, 688), "fire@2_01",
                                UnpackSettings{.max_output = 4});
  EXPECT_EQ(text(big), "OutputTooLarge { unpacked: 9, limit: 4 }");
}

TEST(FireVersions, PackRules) {
  const ByteVec data = bytes("Pack-Fire packs this text, and this text packs again.");
  struct Case {
    std::string_view format;
    PackSettings settings;
    std::string expect;  // "FIRE", "Fire" (the container) or the error
  };
  const Case cases[] = {
      {"fire@2_01", {}, "FIRE"},
      {"fire@2_04", {.options = FireOptions{.offset = 0x100}}, "FIRE"},
      {"fire@1_01", {}, "Fire"},
      {"fire@2_01", {.options = IceOptions{}}, "FIRE"},
      {"fire@2_01", {.options = FireOptions{.loader = FireLoader::preceding}},
       "InvalidOptions { id: \"fire\", detail: \"preceding loader requires mode=prg\" }"},
      {"fire@2_01", {.options = FireOptions{.mode = PackMode::prg}, .optimal = true},
       "InvalidOptions { id: \"2_01\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"fire@2_01", {.options = FireOptions{.mode = PackMode::prg}},
       "InvalidOptions { id: \"fire\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"fire@2_01", {.max_output = 99}, "OutputTooLarge { unpacked: 106, limit: 99 }"},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip(c.format, data, data, c.settings);
    const ByteVec& p = r.packed;
    const std::string got = !r.error.empty()                                                ? r.error
                            : p.size() >= 4 && std::equal(p.begin(), p.begin() + 4, "FIRE") ? "FIRE"
                            : p.size() >= 4 && std::equal(p.end() - 4, p.end(), "Fire")     ? "Fire"
                                                                                            : "?";
    EXPECT_EQ(got, c.expect) << c.format;
    EXPECT_EQ(r.same, r.error.empty()) << c.format;
  }
}

// The version's pack takes its window from `FireOptions` and 9472
// otherwise: the stream equals the parser's at that window, and the two
// windows give different streams for this input.
TEST(FireVersions, PackWindow) {
  ByteVec data;
  std::uint32_t seed = 777;
  for (int i = 0; i < 296; ++i) {
    seed = seed * 1103515245u + 12345u;
    data.push_back(static_cast<std::uint8_t>(0x21 + (seed >> 16) % 90));
  }
  data.insert(data.end(), data.begin(), data.begin() + 40);
  const auto n = static_cast<std::uint32_t>(data.size());
  const ByteVec narrow = write_fire_header(*pack_fire(data, 256), n);
  const ByteVec wide = write_fire_header(*pack_fire(data, kFireDefaultWindow), n);
  ASSERT_NE(narrow, wide);
  struct Case {
    std::string_view name;
    PackSettings settings;
    const ByteVec* expect;
  };
  const Case cases[] = {
      {"offset 0x100", {.options = FireOptions{.offset = 0x100}}, &narrow},
      {"FireOptions without an offset", {.options = FireOptions{}}, &wide},
      {"no options", {}, &wide},
      {"another family's options", {.options = IceOptions{}}, &wide},
  };
  auto v = lookup_packer_version("fire@2_01");
  ASSERT_TRUE(v);
  for (const Case& c : cases) {
    auto packed = v->version->pack(data, c.settings);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    EXPECT_EQ(*packed, *c.expect) << c.name;
  }
}

// The corpus has no Pack-Fire file: its plain text goes through every
// release that packs, and back.
TEST(FireVersions, CorpusTextRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  for (std::string_view format : {"fire@1_01", "fire@2_01", "fire@2_04"}) {
    const auto r = testing::round_trip(format, raw, raw);
    EXPECT_EQ(r.error, "") << format;
    EXPECT_TRUE(r.same) << format;
    EXPECT_LT(r.packed.size(), raw.size() * 3 / 4) << format;
  }
}

}  // namespace
}  // namespace vq::pack
