#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/exomizer.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "packers/exomizer/parse.hpp"
#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::DetectIdentifyCase;
using testing::expect_detect_identify;
using testing::from_hex;
using testing::text;

// The stream's first 26 bytes: the widths of the tables the packer writes.
const ByteVec kTables = from_hex("00 00 88 44 CC 22 6A 1E 80 C4 A2 E6 91 D5 B3 F7 80 C4 A2 E6 91 D5 B3 F7 40 E2");

// Builds a stream behind the fixed tables the way the reader takes it: bit
// bytes filled from bit 0 up, each reserved when its first bit is written,
// and literal bytes placed where they are written.
class Stream {
 public:
  Stream() : out_(kTables) {}
  Stream& bits(std::string_view b) {
    for (char c : b) {
      if (c == ' ') continue;
      if (count_ == 0) {
        out_.push_back(0);
        at_ = out_.size() - 1;
      }
      if (c == '1') out_[at_] = static_cast<std::uint8_t>(out_[at_] | 1u << count_);
      count_ = (count_ + 1) % 8;
    }
    return *this;
  }
  Stream& zeros(unsigned n) { return bits(std::string(n, '0')); }
  Stream& literal(std::uint8_t b) {
    bits("1");
    out_.push_back(b);
    return *this;
  }
  Stream& raw(std::uint8_t b) {
    out_.push_back(b);
    return *this;
  }
  Stream& end() { return bits("0").zeros(16).bits("1"); }
  const ByteVec& bytes() const { return out_; }

 private:
  ByteVec out_;
  std::size_t at_ = 0;
  unsigned count_ = 0;
};

ByteVec exomizer_container(std::string_view magic, std::uint32_t unpacked, const ByteVec& stream) {
  ByteVec out;
  write_exomizer_header(magic, unpacked, static_cast<std::uint32_t>(stream.size()), out);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// A GEMDOS program whose data segment is `data`, behind 8 bytes of text.
ByteVec exomizer_program(const ByteVec& data) {
  ByteVec out(36, 0x4E);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, 8);
  testing::put_be32(out, 6, static_cast<std::uint32_t>(data.size()));
  for (std::size_t i = 10; i < 28; ++i) out[i] = 0;
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

ByteVec corpus_text() {
  auto text = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  return text ? *text : ByteVec{};
}

// A random block repeated at offset 65535, then another at 65536: the first
// copy is in reach of a match, the second only of literals.
ByteVec far_copies() {
  ByteVec out = testing::random_bytes(65535, 256, 21);
  out.insert(out.end(), out.begin(), out.begin() + 500);
  const ByteVec filler = testing::random_bytes(65536, 256, 22);
  const std::size_t second = out.size();
  out.insert(out.end(), filler.begin(), filler.end());
  out.insert(out.end(), out.begin() + static_cast<std::ptrdiff_t>(second),
             out.begin() + static_cast<std::ptrdiff_t>(second + 500));
  return out;
}

const PackerVersion& exomizer_version() { return *find_version(*find_packer_family("exomizer"), "3_0"); }

TEST(Exomizer, TablesReadFromTheFixedWidths) {
  ExomizerBitReader in(kTables);
  const auto bases = [&](std::size_t count) {
    std::string out;
    auto t = read_exomizer_table(in, count);
    if (!t) return t.error().debug();
    for (const ExomizerTableEntry& e : *t) out += fmt::format("{}/{} ", e.base, e.width);
    return out;
  };
  EXPECT_EQ(bases(16), "1/0 2/0 3/0 4/0 5/1 7/1 9/2 13/2 17/3 25/3 33/4 49/4 65/5 97/6 161/7 289/8 ");
  const std::string offsets = "1/0 2/1 4/2 8/3 16/4 32/5 64/6 128/7 256/8 512/9 1024/10 2048/11 4096/12 8192/13 "
                              "16384/14 32768/15 ";
  EXPECT_EQ(bases(16), offsets);
  EXPECT_EQ(bases(16), offsets);
  EXPECT_EQ(bases(4), "1/0 2/2 6/4 22/7 ");
  EXPECT_EQ(in.position(), 26u);
  ExomizerBitReader none{ByteSpan{}};
  auto table = read_exomizer_table(none, 4);
  EXPECT_EQ(table ? "read" : table.error().debug(), "CorruptInput { offset: 0, detail: \"truncated Exomizer stream\" }");
}

TEST(Exomizer, PackedBytes) {
  const std::string tables = text(kTables).substr(1);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint8_t level;
    std::string packed;  // after the 26 table bytes
  };
  const Case cases[] = {
      {"empty greedy", {}, 1, "000002"},
      {"empty optimal", {}, 9, "000002"},
      {"one byte greedy", {0x58}, 1, "01580004"},
      {"one byte optimal", {0x58}, 5, "01580004"},
      // A literal, then matches of 544 and 55 bytes at offset 1.
      {"600 zeros greedy", ByteVec(600, 0), 1, "010000FE030034000010"},
  };
  for (const Case& c : cases) {
    auto packed = pack_exomizer(c.input, ExomizerOptions{PackMode::data, c.level});
    const std::size_t stream = tables.size() / 2 + c.packed.size() / 2;
    const std::string header = fmt::format("=45584F33{:08X}{:08X}", c.input.size(), stream);
    EXPECT_EQ(text(packed), header + tables + c.packed) << c.name;
  }
}

TEST(Exomizer, StreamErrors) {
  struct Case {
    std::string_view name;
    ByteVec stream;
    std::optional<std::uint32_t> expected;
    std::string result;
  };
  const auto corrupt = [](std::uint64_t at, std::string_view detail) {
    return fmt::format("CorruptInput {{ offset: {}, detail: \"{}\" }}", at, detail);
  };
  const ByteVec tables_25(kTables.begin(), kTables.end() - 1);
  const Case cases[] = {
      {"empty", {}, std::nullopt, corrupt(0, "empty Exomizer stream")},
      {"one byte", {0x00}, std::nullopt, corrupt(1, "truncated Exomizer stream")},
      {"25 bytes", tables_25, std::nullopt, corrupt(25, "truncated Exomizer stream")},
      {"tables only", kTables, std::nullopt, corrupt(26, "truncated Exomizer stream")},
      {"literal flag, no byte", Stream().bits("1").bytes(), 1, corrupt(27, "unexpected end of stream on literal read")},
      {"prefix code cut", Stream().zeros(12).bytes(), 1, corrupt(28, "truncated Exomizer stream")},
      {"eighteen zeros", Stream().zeros(19).bits("1").bytes(), 1, corrupt(29, "invalid gamma code in Exomizer stream")},
      {"empty run", Stream().bits("0").zeros(17).bits("1").zeros(16).literal('A').end().bytes(), 1, "=41"},
      {"run of two", Stream().bits("0").zeros(17).bits("1 0000000000000010").raw('B').raw('C').end().bytes(), 2,
       "=4243"},
      {"run past the end", Stream().bits("0").zeros(17).bits("1 0000000000000011").raw('B').raw('C').bytes(), 3,
       corrupt(33, "unexpected end of stream on literal read")},
      // Length 2 (prefix 01), offsets2 entry 1 (base 2, one bit): offset 2
      // and 3 after two bytes.
      {"offset = produced", Stream().literal('A').literal('B').bits("0 01 0001 0").end().bytes(), 4, "=41424142"},
      {"offset > produced", Stream().literal('A').literal('B').bits("0 01 0001 1").end().bytes(), 4,
       corrupt(30, "offset out of range: 3 > 2")},
      // Length 1 (prefix 1) and its 2-bit offsets1 index.
      {"length 1 match", Stream().literal('A').bits("0 1 00").end().bytes(), 2, "=4141"},
      // Length 4 (prefix 0001), offset 1: a copy that overlaps itself.
      {"overlapping copy", Stream().literal('A').bits("0 0001 0000").end().bytes(), 5, "=4141414141"},
      {"short end", Stream().literal('A').end().bytes(), 2, corrupt(0, "size mismatch: expected 2, got 1")},
      {"one byte more", Stream().literal('A').literal('B').end().bytes(), 1, "OutputTooLarge { unpacked: 2, limit: 1 }"},
      {"match past the expected size", Stream().literal('A').bits("0 0001 0000").end().bytes(), 3,
       "OutputTooLarge { unpacked: 4, limit: 3 }"},
      {"no expected size", Stream().literal('A').literal('B').end().bytes(), std::nullopt, "=4142"},
      {"trailing bytes", Stream().literal('A').end().raw(0xFF).raw(0xFF).bytes(), 1, "=41"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_exomizer(c.stream, c.expected)), c.result) << c.name;
}

TEST(Exomizer, StreamWithOtherTables) {
  // All widths 0: lengths 1 to 16 and offsets 1 to 16 (1 to 4 for length
  // 1). Two literals, then prefix 3 (length 4) at offsets3 entry 1 (offset
  // 2), which has no extra bits under these tables.
  const ByteVec tail = Stream().literal('x').literal('y').bits("0 0001 0001").end().bytes();
  ByteVec stream(26, 0);
  stream.insert(stream.end(), tail.begin() + 26, tail.end());
  EXPECT_EQ(text(depack_exomizer(stream, 6)), "=787978797879");
}

TEST(Exomizer, Container) {
  const ByteVec stream = Stream().literal('A').literal('B').end().bytes();
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string result;
  };
  const Case cases[] = {
      {"EXO3", exomizer_container("EXO3", 2, stream), "=4142"},
      {"EXOM", exomizer_container("EXOM", 2, stream), "=4142"},
      {"other magic", exomizer_container("EXO2", 2, stream), "MagicMismatch { offset: 0 }"},
      {"11 bytes", ByteVec{0x45, 0x58, 0x4F, 0x33, 0, 0, 0, 0, 0, 0, 0}, "HeaderTooShort { need: 12, got: 11 }"},
      {"size from the header", exomizer_container("EXO3", 3, stream),
       "CorruptInput { offset: 0, detail: \"size mismatch: "
                                                               "expected 3, got 2\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_exomizer_container(c.input)), c.result) << c.name;
    EXPECT_EQ(text(exomizer_version().depack(c.input)), c.result) << c.name;
  }
}

TEST(Exomizer, RoundTripsAtEveryLevel) {
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {0x7F}},
      {"two bytes", {1, 1}},
      {"600 equal bytes", ByteVec(600, 0xAA)},
      {"copies at offsets 65535 and 65536", far_copies()},
      {"random", testing::random_bytes(20000, 256, 3)},
      {"few symbols", testing::random_bytes(20000, 3, 4)},
      {"mutated copies", testing::mutated_copies(30000)},
  };
  for (const Case& c : cases) {
    std::size_t greedy = 0;
    for (std::uint8_t level = 1; level <= 9; ++level) {
      auto packed = pack_exomizer(c.input, ExomizerOptions{PackMode::data, level});
      ASSERT_TRUE(packed) << c.name << " level " << int{level} << ": " << packed.error().debug();
      auto back = depack_exomizer_container(*packed);
      EXPECT_TRUE(back && *back == c.input) << c.name << " level " << int{level} << ": " << text(back).substr(0, 80);
      if (level == 1) greedy = packed->size();
      // From level 3 the parse sees every candidate that the greedy one
      // sees, and costs them exactly: it never does worse.
      if (level >= 3) {
        EXPECT_LE(packed->size(), greedy) << c.name << " level " << int{level};
      }
    }
  }
}

TEST(Exomizer, OptimalParseScansLengthsLikeTheFullScan) {
  VQ_REQUIRE_CORPUS();
  const ByteVec corpus = corpus_text();
  ASSERT_FALSE(corpus.empty()) << "corpus text missing";
  const ByteVec inputs[] = {
      ByteVec(corpus.begin(), corpus.begin() + 6000),
      testing::mutated_copies(6000),
      testing::random_bytes(6000, 3, 5),
      ByteVec(1500, 7),
  };
  for (const ByteVec& input : inputs) {
    for (unsigned level : {2u, 5u, 9u}) {
      const auto fast = exomizer_optimal_parse(input, level);
      EXPECT_TRUE(fast == exomizer_optimal_parse(input, level, ExomizerLengthScan::every))
          << input.size() << " bytes, level " << level;
      std::size_t covered = 0;
      for (const ExomizerToken& t : fast) covered += t.length;
      EXPECT_EQ(covered, input.size());
    }
  }
}

// The walk on the chains of three bytes stops where the plain walk of the
// pair chain does: at the budget of pair entries (a few symbols repeat
// every pair far more often than any budget) and at the farthest offset
// (the corpus text is longer than the window).
TEST(Exomizer, OptimalParseWalksTriplesLikeThePairChain) {
  VQ_REQUIRE_CORPUS();
  const ByteVec corpus = corpus_text();
  ASSERT_GT(corpus.size(), 65536u + 8000u) << "corpus text missing or short";
  const ByteVec inputs[] = {
      corpus,
      testing::random_bytes(20000, 3, 5),
      testing::mutated_copies(12000),
  };
  for (const ByteVec& input : inputs) {
    for (unsigned level : {2u, 5u}) {
      EXPECT_TRUE(exomizer_optimal_parse(input, level) ==
                  exomizer_optimal_parse(input, level, ExomizerLengthScan::past_nearer, ExomizerWalk::pairs))
          << input.size() << " bytes, level " << level;
    }
  }
}

TEST(Exomizer, CorpusTextGreedyAndOptimal) {
  VQ_REQUIRE_CORPUS();
  const ByteVec corpus = corpus_text();
  ASSERT_FALSE(corpus.empty()) << "corpus text missing";
  auto greedy = pack_exomizer(corpus, ExomizerOptions{PackMode::data, 1});
  auto optimal = pack_exomizer(corpus, ExomizerOptions{PackMode::data, 9});
  ASSERT_TRUE(greedy && optimal);
  for (const auto* packed : {&*greedy, &*optimal}) {
    auto back = depack_exomizer_container(*packed);
    EXPECT_TRUE(back && *back == corpus) << text(back).substr(0, 80);
  }
  EXPECT_LT(optimal->size(), greedy->size() * 97 / 100);
  // Level 2 walks 32 candidates a position, level 9 512.
  auto narrow = pack_exomizer(corpus, ExomizerOptions{PackMode::data, 2});
  ASSERT_TRUE(narrow);
  EXPECT_GT(narrow->size(), optimal->size());
  EXPECT_LT(greedy->size(), corpus.size() / 2);
}

TEST(Exomizer, DetectAndIdentify) {
  ByteVec header = exomizer_container("EXOM", 1000, ByteVec(20, 0));
  const DetectIdentifyCase cases[] = {
      {"magic alone", "exomizer", bytes("EXO3"), detect_exomizer, "exomizer@3_0 0 0",
       "HeaderTooShort { need: 12, got: 4 }"},
      {"three bytes", "exomizer", bytes("EXO"), detect_exomizer, "", "HeaderTooShort { need: 12, got: 3 }"},
      {"EXOM container", "exomizer", header, detect_exomizer, "exomizer@3_0 0 0",
       "3_0 packed 20 unpacked 1000 header 12"},
      {"other magic", "exomizer", exomizer_container("EXO1", 1, ByteVec(4, 0)), detect_exomizer, "",
       "MagicMismatch { offset: 0 }"},
      {"program", "exomizer", exomizer_program(exomizer_container("EXOM", 5, {})), detect_exomizer, "exomizer@3_0 0 0",
       "3_0 packed 12 unpacked 5 header 48 prg"},
      {"program, 11-byte data", "exomizer", exomizer_program(ByteVec(header.begin(), header.begin() + 11)),
       detect_exomizer, "", "MagicMismatch { offset: 0 }"},
  };
  expect_detect_identify(cases);
  auto meta = identify_exomizer(header);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->family, "exomizer");
  EXPECT_EQ(meta->codec, "exomizer");
  EXPECT_EQ(meta->input_len, header.size());
  EXPECT_EQ(meta->packer_metadata, PackerMetadata{(ExomizerMetadata{1000, 20})});
}

TEST(Exomizer, DepackSlotLimits) {
  const PackerVersion& v = exomizer_version();
  const ByteVec huge = exomizer_container("EXO3", 0xFFFFFFFFu, Stream().literal('A').end().bytes());
  EXPECT_EQ(text(v.depack(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v.depack_limited(huge, 100)), "OutputTooLarge { unpacked: 4294967295, limit: 100 }");
  const ByteVec one = exomizer_container("EXO3", 1, Stream().literal('A').end().bytes());
  EXPECT_EQ(text(v.depack_limited(one, 1)), "=41");
  EXPECT_EQ(text(v.depack_limited(one, 0)), "OutputTooLarge { unpacked: 1, limit: 0 }");
  EXPECT_EQ(text(v.depack(exomizer_program(exomizer_container("EXOM", 1, Stream().literal('A').end().bytes())))),
            "=41");
  EXPECT_EQ(text(v.depack(exomizer_program(exomizer_container("EXOM", 5, {})))),
            "CorruptInput { offset: 0, detail: \"empty Exomizer stream\" }");
  EXPECT_EQ(text(v.depack(exomizer_program(ByteVec(11, 0x45)))), "MagicMismatch { offset: 0 }");
  // A packed program's container is held to the limit too.
  const ByteVec huge_program = exomizer_program(huge);
  EXPECT_EQ(text(v.depack(huge_program)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
  EXPECT_EQ(text(v.depack_limited(huge_program, 100)), "OutputTooLarge { unpacked: 4294967295, limit: 100 }");
  EXPECT_EQ(text(v.depack_limited(exomizer_program(one), 0)), "OutputTooLarge { unpacked: 1, limit: 0 }");
  EXPECT_EQ(text(v.depack_limited(exomizer_program(one), 1)), "=41");
  EXPECT_EQ(text(v.depack(bytes("EXO3"))), "HeaderTooShort { need: 12, got: 4 }");
}

TEST(Exomizer, PackSlots) {
  const PackerVersion& v = exomizer_version();
  const ByteVec input = testing::random_bytes(300, 4, 9);
  const auto level = [&](std::uint8_t l) { return text(pack_exomizer(input, ExomizerOptions{PackMode::data, l})); };
  struct Case {
    std::string_view name;
    PackResult<ByteVec> got;
    std::string expected;
  };
  const ByteVec prg = minimal_prg(300);
  const Case cases[] = {
      {"own options", v.pack(input, {std::nullopt, ExomizerOptions{PackMode::data, 2}}), level(2)},
      {"own options, greedy", v.pack(input, {std::nullopt, ExomizerOptions{PackMode::data, 1}}), level(1)},
      {"no options", v.pack(input, {}), level(5)},
      {"no options, optimal", v.pack(input, {std::nullopt, {}, true}), level(9)},
      {"own prg mode", v.pack(prg, {std::nullopt, ExomizerOptions{PackMode::prg, 2}}),
       text(pack_exomizer_prg(prg, {PackMode::prg, 2}))},
      {"foreign prg mode", v.pack(prg, {std::nullopt, FtlpOptions{PackMode::prg, 9}}),
       text(pack_exomizer_prg(prg, {PackMode::prg, 5}))},
      {"prg mode, no program", v.pack(input, {std::nullopt, ExomizerOptions{PackMode::prg, 5}}),
       "InvalidOptions { id: \"exomizer\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"bounded, no options", v.pack_with_settings(input, {1000}), level(5)},
      {"bounded, own options", v.pack_with_settings(input, {1000, ExomizerOptions{PackMode::data, 1}}), level(1)},
      {"bounded, optimal", v.pack_with_settings(input, {1000, {}, true}),
       "InvalidOptions { id: \"3_0\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"bound 100, 50 bytes", v.pack_with_settings(ByteSpan(input).first(50), {100}),
       text(pack_exomizer(ByteSpan(input).first(50), {}))},
      {"bound 100, 51 bytes", v.pack_with_settings(ByteSpan(input).first(51), {100}),
       "OutputTooLarge { unpacked: 102, limit: 100 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.got), c.expected) << c.name;
  EXPECT_NE(level(1), level(9));
}

TEST(Exomizer, Options) {
  struct Case {
    std::vector<OptionEntry> entries;
    std::string result;
  };
  const auto options_text = [](const PackResult<ExomizerOptions>& r) {
    if (!r) return r.error().debug();
    return fmt::format("{} {}", pack_mode_text(r->mode), int{r->level});
  };
  const Case cases[] = {
      {{}, "data 5"},
      {{{"level", "05"}}, "data 5"},
      {{{"mode", "exe"}, {"level", "9"}}, "prg 9"},
      {{{"mode", "prg"}, {"mode", "dat"}}, "data 5"},
      {{{"level", "0"}}, "InvalidOptions { id: \"exomizer\", detail: \"level must be 1..=9, got 0\" }"},
      {{{"level", "256"}}, "InvalidOptions { id: \"exomizer\", detail: \"expected integer level 1..9, got '256'\" }"},
      {{{"level", "-1"}}, "InvalidOptions { id: \"exomizer\", detail: \"expected integer level 1..9, got '-1'\" }"},
      {{{"mode", "Data"}}, "InvalidOptions { id: \"exomizer\", detail: \"mode must be 'data' or 'prg', got 'Data'\" }"},
      {{{"speed", "1"}}, "InvalidOptions { id: \"exomizer\", detail: \"unknown option key 'speed'\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(options_text(parse_exomizer_options(c.entries)), c.result);
}

TEST(Exomizer, ThroughTheUnpackChain) {
  VQ_REQUIRE_CORPUS();
  const ByteVec corpus = corpus_text();
  ASSERT_FALSE(corpus.empty()) << "corpus text missing";
  const auto r = testing::round_trip("exomizer", corpus, corpus);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.same);
  auto detected = unpack_with_format(r.packed, std::nullopt, UnpackSettings{});
  EXPECT_TRUE(detected && *detected == corpus) << text(detected).substr(0, 80);
  // The depack entry holds the declared size to the caller's limit first.
  auto limited = unpack_with_format(r.packed, "exomizer", UnpackSettings{corpus.size() - 1});
  EXPECT_EQ(text(limited), fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", corpus.size(), corpus.size() - 1));
}

// Bits go highest first into bytes filled from bit 0 up; a byte is opened
// by its first bit and closed after its eighth.
TEST(ExomizerEncoder, BitWriter) {
  const struct {
    std::string_view name;
    std::vector<std::pair<std::uint32_t, unsigned>> writes;
    ByteVec expected;
  } cases[] = {
      {"1 in 1 bit, then 2 in 2 bits", {{1, 1}, {2, 2}}, from_hex("03")},
      {"nothing", {{5, 0}}, {}},
      {"eight bits close a byte", {{0xA5, 8}}, from_hex("A5")},
      {"a ninth bit opens the next", {{0x1FF, 9}}, from_hex("FF 01")},
      {"16 bits, highest first", {{0x8001, 16}}, from_hex("01 80")},
      {"32 bits", {{0x80000001, 32}}, from_hex("01 00 00 80")},
  };
  for (const auto& c : cases) {
    ExomizerBitWriter w = exomizer_bit_writer_new(16);
    EXPECT_GE(w.out.capacity(), 16u);
    for (const auto& [value, count] : c.writes) exomizer_write_bits(w, value, count);
    EXPECT_EQ(w.out, c.expected) << c.name;
  }
  // A literal appended between bits lands behind the open byte.
  ExomizerBitWriter w = exomizer_bit_writer_new(0);
  exomizer_write_bits(w, 1, 1);
  w.out.push_back(0x41);
  exomizer_write_bits(w, 1, 1);
  EXPECT_EQ(w.out, from_hex("03 41"));
}

TEST(ExomizerEncoder, ValueCosts) {
  using C = ExomizerValueCost;
  const std::vector<ExomizerTableEntry> two = {{1, 0}, {2, 1}};
  std::vector<ExomizerTableEntry> seventeen(17, {1, 0});
  seventeen[16] = {5, 3};  // past the 16 entries consulted
  const struct {
    std::string_view name;
    std::uint32_t first, last;
    std::vector<ExomizerTableEntry> table;
    std::vector<C> expected;
  } cases[] = {
      {"two entries", 1, 4, two, {{true, 2}, {true, 4}, {true, 4}, {}}},
      {"below the first base", 0, 1, two, {{}, {true, 2}}},
      {"an empty range", 3, 2, two, {}},
      {"an empty table", 1, 2, {}, {{}, {}}},
      {"the 17th entry is not read", 5, 5, seventeen, {{}}},
      {"the first covering entry wins", 1, 1, seventeen, {{true, 2}}},
  };
  for (const auto& c : cases) {
    std::vector<C> got = {{true, 99}};
    exomizer_value_costs(c.first, c.last, c.table, got);
    std::vector<C> expected = {{true, 99}};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(got, expected) << c.name;
  }
  // The packer's length table: 1 to 544 are codable, 545 is not.
  std::vector<C> lengths;
  const auto stream = kTables;
  ExomizerBitReader reader(stream);
  const auto table = read_exomizer_table(reader, 16);
  ASSERT_TRUE(table);
  exomizer_value_costs(544, 545, *table, lengths);
  ASSERT_EQ(lengths.size(), 2u);
  EXPECT_TRUE(lengths[0].codable);
  EXPECT_FALSE(lengths[1].codable);
}

TEST(ExomizerProgram, StubAndLayout) {
  const auto stub = exomizer_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 546u);
  EXPECT_EQ(ByteVec(stub->begin(), stub->begin() + 28),
            (ByteVec{0x60, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ByteVec(stub->begin() + 248, stub->begin() + 252), bytes("EXO3"));
  EXPECT_EQ(ByteVec(stub->begin() + 256, stub->begin() + 260), bytes("EXOM"));
  EXPECT_EQ(ByteVec(stub->begin() + 538, stub->end()), ByteVec(8, 0));

  bool seen_odd = false;
  bool seen_even = false;
  for (std::uint32_t len = 40; len < 80 && !(seen_odd && seen_even); ++len) {
    ByteVec input = minimal_prg(len);
    testing::put_be32(input, 10, len);  // a BSS, odd for odd lengths
    const auto c = pack_exomizer(input, {PackMode::prg, 5});
    const auto packed = pack_exomizer_prg(input, {PackMode::prg, 5});
    ASSERT_TRUE(c && packed) << len << " " << text(packed);
    const std::size_t pad = c->size() % 2;
    (pad ? seen_odd : seen_even) = true;
    ASSERT_EQ(packed->size(), 546 + c->size() + pad + 4) << len;
    const ByteSpan p = *packed;
    EXPECT_EQ(testing::be32_at(p, 2), 518u);
    EXPECT_EQ(testing::be32_at(p, 6), c->size() + pad) << len;
    EXPECT_EQ(ByteVec(p.begin() + 10, p.begin() + 28), ByteVec(18, 0)) << len;
    EXPECT_EQ(ByteVec(p.begin() + 28, p.begin() + 538), ByteVec(stub->begin() + 28, stub->begin() + 538));
    EXPECT_EQ(testing::be32_at(p, 538), (len + 1) & ~1u) << len;
    EXPECT_EQ(testing::be32_at(p, 542), len) << len;
    EXPECT_EQ(ByteVec(p.begin() + 546, p.begin() + 546 + static_cast<std::ptrdiff_t>(c->size())), *c);
    EXPECT_EQ(ByteVec(p.end() - 4 - static_cast<std::ptrdiff_t>(pad), p.end()), ByteVec(4 + pad, 0));
  }
  EXPECT_TRUE(seen_odd && seen_even);

  ByteVec endless_bss = minimal_prg(60);
  testing::put_be32(endless_bss, 10, 0xFFFFFFFF);
  // The relocation check sees the BSS first: the segments it adds up to
  // pass the address space.
  EXPECT_EQ(text(pack_exomizer_prg(endless_bss, {PackMode::prg, 5})),
            "PackFailed { detail: \"PRG loaded segments exceed the address space\" }");
  const std::string refused =
      "InvalidOptions { id: \"exomizer\", detail: \"PRG pack requires a GEMDOS executable input\" }";
  EXPECT_EQ(text(pack_exomizer_prg(bytes("not a program at all, just text"), {PackMode::prg, 5})), refused);
  EXPECT_EQ(text(pack_exomizer_prg(ByteSpan(minimal_prg(60)).first(27), {PackMode::prg, 5})), refused);
}

TEST(ExomizerProgram, PackRecogniseAndUnpack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const ByteVec* input : {&minimal, &gemdos}) {
    const std::string original = text(PackResult<ByteVec>(*input));
    for (const std::uint8_t level : std::initializer_list<std::uint8_t>{1, 9}) {
      const auto packed = pack_exomizer_prg(*input, {PackMode::prg, level});
      ASSERT_TRUE(packed) << packed.error().debug();
      EXPECT_TRUE(is_exomizer_prg(*packed));
      EXPECT_EQ(text(depack_exomizer_prg(*packed)), original);
      EXPECT_EQ(text(unpack_with_format(*packed, "exomizer", UnpackSettings{})), original);
      EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), original);
      const auto meta = identify_exomizer_prg(*packed);
      ASSERT_TRUE(meta);
      const std::uint32_t data = testing::be32_at(*packed, 6);
      EXPECT_EQ(testing::meta_text(meta), fmt::format("3_0 packed {} unpacked {} header 558 prg", data, input->size()));
      EXPECT_EQ(meta->packer_metadata, PackerMetadata{(ExomizerMetadata{static_cast<std::uint32_t>(input->size()),
                                                                        testing::be32_at(*packed, 554)})});
      EXPECT_EQ(meta->family, "exomizer");
      EXPECT_EQ(meta->codec, "exomizer");
      EXPECT_EQ(meta->input_len, packed->size());
      // The other magic reads the same.
      ByteVec exom = *packed;
      exom[549] = 'M';
      EXPECT_EQ(text(depack_exomizer_prg(exom)), original);
      EXPECT_TRUE(is_exomizer_prg(exom));
    }
  }
  const std::string not_program = "PackFailed { detail: \"not an Exomizer PRG executable\" }";
  ByteVec short_data = *pack_exomizer_prg(minimal, {PackMode::prg, 5});
  testing::put_be32(short_data, 6, 11);
  ByteVec other_magic = *pack_exomizer_prg(minimal, {PackMode::prg, 5});
  other_magic[549] = '1';
  const struct {
    std::string_view name;
    ByteVec input;
  } others[] = {{"a bare container", *pack_exomizer(minimal, {})},
                {"27 bytes", ByteVec(minimal.begin(), minimal.begin() + 27)},
                {"data shorter than a header", short_data},
                {"EXO1", other_magic},
                {"the unpacked program", minimal}};
  for (const auto& o : others) {
    EXPECT_FALSE(is_exomizer_prg(o.input)) << o.name;
    EXPECT_EQ(text(depack_exomizer_prg(o.input)), not_program) << o.name;
    EXPECT_EQ(identify_exomizer_prg(o.input).error().debug(), not_program) << o.name;
  }
  EXPECT_TRUE(has_exomizer_magic(bytes("EXOM")));
  EXPECT_TRUE(has_exomizer_magic(bytes("EXO3...")));
  EXPECT_FALSE(has_exomizer_magic(bytes("EXO")));
  EXPECT_FALSE(has_exomizer_magic(bytes("EXO1")));
}

TEST(ExomizerLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/exomizer/loaders";
  EXPECT_EQ(hatari_testing::loader_source_count(dir), 1u);
  const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / "exomizer.s");
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 518u);
  const auto stub = exomizer_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(PackResult<ByteVec>(ByteVec(stub->begin() + 28, stub->end()))))
      << "run scripts/build-loaders";
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A BSS too large for the machine, a container that declares
// another length and a stream cut short must not run the program.
TEST(ExomizerLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const ExomizerOptions greedy{PackMode::prg, 1};
  const ExomizerOptions optimal{PackMode::prg, 9};
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG greedy", pack_exomizer_prg(minimal, greedy));
  add("MINIMAL.PRG optimal", pack_exomizer_prg(minimal, optimal));
  add("GEMDOS.PRG greedy", pack_exomizer_prg(gemdos, greedy));
  add("GEMDOS.PRG optimal", pack_exomizer_prg(gemdos, optimal));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_exomizer_prg(hatari_testing::hatari_check_program(scratch, false), optimal));
  add("check with an odd relocation stream",
      pack_exomizer_prg(hatari_testing::hatari_check_program(scratch, true), greedy));
  auto packed = pack_exomizer_prg(minimal, optimal);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  testing::put_be32(huge, 538, 16u << 20);
  add("BSS too large", huge);
  ByteVec other_length = *packed;
  testing::put_be32(other_length, 542, testing::be32_at(other_length, 542) + 2);
  add("length other than the container's", other_length);
  ByteVec early = *packed;
  const std::uint32_t data = testing::be32_at(early, 6);
  early.resize(546 + data - 6);
  testing::put_be32(early, 6, data - 6);
  early.insert(early.end(), 4, 0);
  add("stream cut short", early);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
