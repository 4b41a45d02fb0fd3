#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/automation.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/ice.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::candidate_mix;
using testing::put_be32;
using testing::text;

// "LSD!" with the stream, an optional pad byte and the flag word; the packed
// length covers everything after the magic unless given.
ByteVec lsd(const ByteVec& stream, std::uint32_t unpacked, std::uint16_t flag = 0,
            std::optional<std::uint32_t> packed = {}) {
  ByteVec out(12, 0);
  std::copy_n("LSD!", 4, out.begin());
  out.insert(out.end(), stream.begin(), stream.end());
  out.push_back(static_cast<std::uint8_t>(flag >> 8));
  out.push_back(static_cast<std::uint8_t>(flag));
  put_be32(out, 4, unpacked);
  put_be32(out, 8, packed.value_or(static_cast<std::uint32_t>(out.size() - 4)));
  return out;
}

// Hand-made streams: the codes are read from the last stream byte down,
// top bit first, above each byte's lowest set bit.
TEST(AutomationLsdDecode, HandMadeStreams) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::uint64_t limit;
    std::string expect;
  };
  // 11 00: two literals ('B', then 'A' below it); then the length 0 (2)
  // and the offset 0 000000: the pair two bytes above; then 0 (no literals)
  // from the last byte.
  const ByteVec repeat{0x00, 0x00, 'A', 'B', 0xC8};
  ByteVec header_alone = lsd({}, 1, 0, 8);
  header_alone.resize(12);
  const Case cases[] = {
      {"one literal", lsd({'A', 0xA0}, 1), 0x100, "=41"},
      {"a lone marker costs no bit", lsd({'A', 0xA0, 0x80}, 1), 0x100, "=41"},
      {"pad byte of any value", lsd({'A', 0xA0, 0x5A}, 1, 0x8001), 0x100, "=41"},
      {"empty output", lsd({0x40}, 0), 0x100, "="},
      {"pair repeat", lsd(repeat, 4), 0x100, "=41424142"},
      {"stream ends early", lsd(repeat, 5), 0x100,
       "CorruptInput { offset: 12, detail: \"payload ended before unpacked_len bytes were produced\" }"},
      {"match past the output start", lsd(repeat, 3), 0x100,
       "CorruptInput { offset: 1, detail: \"match copy overruns unpacked output\" }"},
      {"literal past the output start", lsd({'A', 0xA0}, 0), 0x100,
       "CorruptInput { offset: 13, detail: \"literal copy overruns unpacked output\" }"},
      // 11 00: two literals where the stream holds only one.
      {"literals below the stream", lsd({'A', 0xC8}, 2), 0x100,
       "CorruptInput { offset: 12, detail: \"backward literal copy underflow\" }"},
      {"header and flag word only", lsd({}, 1), 0x100,
       "CorruptInput { offset: 12, detail: \"empty backward bitstream\" }"},
      {"pad byte only", lsd({0x00}, 1, 0x8000), 0x100,
       "CorruptInput { offset: 12, detail: \"empty backward bitstream\" }"},
      {"padded flag word alone", lsd({}, 1, 0x8000), 0x100,
       "CorruptInput { offset: 12, detail: \"empty backward bitstream\" }"},
      {"packed length 7", lsd({'A', 0xA0}, 1, 0, 7), 0x100,
       "CorruptInput { offset: 8, detail: \"packed_len must cover the backward bitstream\" }"},
      {"packed length past the input", lsd({'A', 0xA0}, 1, 0, 13), 0x100, "HeaderTooShort { need: 17, got: 16 }"},
      {"header alone", header_alone, 0x100, "CorruptInput { offset: 12, detail: \"payload shorter than its backward bitstream trailer\" }"},
      {"over the limit", lsd({'A', 0xA0}, 2), 1, "OutputTooLarge { unpacked: 2, limit: 1 }"},
      {"other magic", bytes("LSD1AAAABBBBCCCC"), 0x100, "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_automation_v251_stream(c.input, c.limit)), c.expect) << c.name;
}

TEST(AutomationLsdEncode, RoundTripsAndChoices) {
  EXPECT_EQ(text(pack_automation_v251(bytes("x"), 2048)), "=4C534421000000010000000C78A00000");
  EXPECT_EQ(pack_automation_v251({}, 2048).error().debug(),
            "PackFailed { detail: \"Automation 2.51 cannot pack an empty input\" }");

  std::uint32_t seed = 99;
  auto noise = [&](std::size_t n) {
    ByteVec v;
    for (std::size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      v.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    return v;
  };
  // A pair recurring 577 bytes on is a match (offset field 575); 600 on it is not.
  auto pair_at = [&](std::size_t distance) {
    ByteVec v = noise(distance + 2);
    v[distance] = v[0];
    v[distance + 1] = v[1];
    return v;
  };
  // No byte pair recurs: nothing to match.
  auto unique_pairs = [](std::size_t n) {
    std::vector<bool> used(65536, false);
    ByteVec v{0};
    while (v.size() < n) {
      unsigned next = (v.back() * 7u + 1) % 256;
      while (used[v.back() * 256u + next]) next = (next + 1) % 256;
      used[v.back() * 256u + next] = true;
      v.push_back(static_cast<std::uint8_t>(next));
    }
    return v;
  };
  ByteVec no_match_1038 = unique_pairs(1038);
  ByteVec no_match_1039 = unique_pairs(1039);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string error;  // empty: packs and decodes back
  };
  const Case cases[] = {
      {"pair at 577", pair_at(577), ""},
      {"pair at 600", pair_at(600), ""},
      {"run of 3000", ByteVec(3000, 'r'), ""},
      {"text", bytes("the cat sat on the mat; the cat sat on the hat"), ""},
      {"1038 without a match", no_match_1038, ""},
      {"1039 without a match", no_match_1039,
       "PackFailed { detail: \"Automation LSD literal run exceeds the 1038-byte grammar maximum\" }"},
  };
  // Both parses meet the same grammar limits.
  for (const bool optimal : {false, true}) {
    for (const Case& c : cases) {
      auto packed = optimal ? pack_automation_v251_optimal(c.input, 2048) : pack_automation_v251(c.input, 2048);
      if (!c.error.empty()) {
        EXPECT_EQ(packed ? "ok" : packed.error().debug(), c.error) << c.name << " optimal " << optimal;
        continue;
      }
      ASSERT_TRUE(packed) << c.name << " optimal " << optimal << ": " << packed.error().debug();
      auto back = depack_automation_v251_stream(*packed, kAutomationDefaultLimit);
      ASSERT_TRUE(back) << c.name << " optimal " << optimal << ": " << back.error().debug();
      EXPECT_TRUE(*back == c.input) << c.name << " optimal " << optimal;
    }
  }
  EXPECT_EQ(text(pack_automation_v251_optimal(bytes("x"), 2048)), "=4C534421000000010000000C78A00000");
  EXPECT_EQ(pack_automation_v251_optimal({}, 2048).error().debug(),
            "PackFailed { detail: \"Automation 2.51 cannot pack an empty input\" }");
  // The pair 577 on saves its two literal bytes; 600 on it does not.
  EXPECT_LT(pack_automation_v251(pair_at(577), 2048)->size(), pack_automation_v251(pair_at(600), 2048)->size());
}

// The optimal parse weighs every token by its bits, so at one window it never
// writes more than the greedy search; packing with settings keeps the
// shorter of the two all the same, and both decode back.
// `Whole` runs every case at each of its levels; a `Quick` row one case at
// one level (the optimised test stage runs `Whole`, the sanitizer stage
// `Quick`: cmake/vq.cmake).
struct AutomationSweepScope {
  const char* label;
  const char* input;  // nullptr: every row
  std::uint8_t level = 0;
};

// The quick rows take every case and every level (the widest window, F10,
// on the random bytes, where it is cheap) and the registry's round trip,
// which runs at a case's last level.
class AutomationLsdEncodeSweep : public ::testing::TestWithParam<AutomationSweepScope> {};

TEST_P(AutomationLsdEncodeSweep, OptimalNeverLongerThanGreedy) {
  const AutomationSweepScope& scope = GetParam();
  std::size_t ran = 0;
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  ByteVec noise(16 * 1024);
  std::uint32_t seed = 7;
  for (auto& b : noise) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  // Runs of one byte between stretches of text: long matches at the length
  // cap next to short ones.
  ByteVec mixed;
  for (int i = 0; i < 16; ++i) {
    mixed.insert(mixed.end(), raw.begin() + i * 97, raw.begin() + i * 97 + 300);
    mixed.insert(mixed.end(), static_cast<std::size_t>(i * 61 % 1500 + 2), static_cast<std::uint8_t>(i));
  }
  struct Case {
    std::string_view name;
    ByteSpan input;
    std::vector<std::uint8_t> levels;
  };
  const ByteVec zeros(16 * 1024, 0);
  const Case cases[] = {
      {"test_C1.raw", raw, {4, 10}},
      {"zeros", zeros, {1, 10}},
      // At short windows random bytes hold too few pairs to break the literal runs.
      {"random", noise, {8, 10}},
      {"text and runs", mixed, {2, 7, 10}},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t level : c.levels) {
      if (scope.input && (c.name != scope.input || level != scope.level)) continue;
      ++ran;
      const std::string at = fmt::format("{} F{}", c.name, level);
      const std::uint32_t window = automation_level_window(level);
      auto greedy = pack_automation_v251(c.input, window);
      auto optimal = pack_automation_v251_optimal(c.input, window);
      ASSERT_TRUE(greedy) << at << ": " << greedy.error().debug();
      ASSERT_TRUE(optimal) << at << ": " << optimal.error().debug();
      EXPECT_LE(optimal->size(), greedy->size()) << at;
      auto back = depack_automation_v251_stream(*optimal, kAutomationDefaultLimit);
      ASSERT_TRUE(back) << at << ": " << back.error().debug();
      EXPECT_TRUE(std::equal(back->begin(), back->end(), c.input.begin(), c.input.end())) << at;
      // Through the registry (the same encoders again) at the case's last level.
      if (level != c.levels.back()) continue;
      const std::size_t shorter = std::min(optimal->size(), greedy->size());
      for (std::string_view format : {"automation@2.51", "automation@2.3"}) {
        const PackSettings settings{.options = AutomationOptions{.level = level}, .optimal = true};
        const auto r = testing::round_trip(format, c.input, c.input, settings);
        EXPECT_EQ(r.error, "") << at << " " << format;
        EXPECT_TRUE(r.same) << at << " " << format;
        EXPECT_EQ(r.packed.size(), shorter) << at << " " << format;
      }
    }
  }
  EXPECT_GT(ran, 0u) << "no row " << scope.label;
}

INSTANTIATE_TEST_SUITE_P(Whole, AutomationLsdEncodeSweep, ::testing::Values(AutomationSweepScope{"every_row", nullptr}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

INSTANTIATE_TEST_SUITE_P(Quick, AutomationLsdEncodeSweep,
                         ::testing::Values(AutomationSweepScope{"test_C1_raw_F4", "test_C1.raw", 4},
                                           AutomationSweepScope{"zeros_F1", "zeros", 1},
                                           AutomationSweepScope{"random_F8", "random", 8},
                                           AutomationSweepScope{"random_F10", "random", 10},
                                           AutomationSweepScope{"text_and_runs_F2", "text and runs", 2},
                                           AutomationSweepScope{"text_and_runs_F7", "text and runs", 7}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(AutomationLsdEncode, LevelsBoundTheWindow) {
  EXPECT_EQ(automation_level_window(0), 2048u);
  EXPECT_EQ(automation_level_window(1), 16u);
  EXPECT_EQ(automation_level_window(10), 4384u);
  // Twenty bytes, then the same twenty again: F1 (16) cannot reach them, F2 (32) can.
  ByteVec data = bytes("abcdefghijklmnopqrst");
  data.insert(data.end(), data.begin(), data.end());
  auto f1 = pack_with_format("automation@2.51", data, {.options = AutomationOptions{.level = 1}});
  auto f2 = pack_with_format("automation@2.51", data, {.options = AutomationOptions{.level = 2}});
  ASSERT_TRUE(f1 && f2);
  EXPECT_LT(f2->size() + 15, f1->size());
}

// The real LSD file of the corpus is what the greedy packer writes when
// its search reaches one distance past the F10 window: byte for byte, but
// for the pad byte, whose value the format never reads.
TEST(AutomationLsdEncode, RealFileIsTheGreedyParse) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  VQ_LOAD_CORPUS(real, "packed/test_C1.jam4.0_v2");
  auto packed = pack_automation_v251(raw, automation_level_window(10) + 1);
  ASSERT_TRUE(packed) << packed.error().debug();
  ASSERT_EQ(packed->size(), real.size());
  const std::size_t pad = real.size() - 3;  // the flag word 0x8000 says a pad byte is there
  ASSERT_EQ(real[real.size() - 2], 0x80);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < real.size(); ++i) differing += (*packed)[i] != real[i] && i != pad ? 1 : 0;
  EXPECT_EQ(differing, 0u);
  // At the table's own F10 window the parse is as long, but not the same.
  auto table_window = pack_with_format("automation@2.51", raw, {.options = AutomationOptions{.level = 10}});
  ASSERT_TRUE(table_window);
  EXPECT_EQ(table_window->size(), real.size());
}

// The greedy search visits only the sources whose first two bytes match;
// these containers were recorded when it measured every distance of the
// window, and must not change.
TEST(AutomationLsdEncode, GreedyParseKeepsItsChoices) {
  struct Case {
    unsigned seed;
    std::uint32_t window;
    std::size_t size;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {1, 16, 39408, 0xd7af8d88d03fc1e7ULL},
      {2, 16, 41352, 0x90ab89fde7f857eeULL},
      {1, 4384, 17546, 0x5fa2d6a277e2abe5ULL},
      {2, 4384, 15692, 0xc255bb74d0b86b11ULL},
  };
  for (const Case& c : cases) {
    const ByteVec input = candidate_mix(c.seed, 120000);
    const auto packed = pack_automation_v251(input, c.window);
    ASSERT_TRUE(packed) << c.seed << "/" << c.window;
    EXPECT_EQ(packed->size(), c.size) << c.seed << "/" << c.window;
    EXPECT_EQ(testing::fnv1a64(*packed), c.digest) << c.seed << "/" << c.window;
    EXPECT_EQ(depack_automation_v251_stream(*packed, input.size()), input) << c.seed << "/" << c.window;
  }
}

TEST(AutomationFamily, DetectRules) {
  ByteVec au5 = lsd({'A', 0xA0}, 1);
  std::copy_n("AU5!", 4, au5.begin());
  put_be32(au5, 4, static_cast<std::uint32_t>(au5.size()));
  ByteVec au5_long = au5;
  put_be32(au5_long, 4, 99);
  ByteVec program(28, 0);
  program[0] = 0x60;
  program[1] = 0x1A;
  program.insert(program.end(), au5.begin(), au5.end());
  struct Case {
    std::string_view name;
    ByteVec input;
    std::vector<DetectHit> hits;
  };
  const Case cases[] = {
      {"LSD container", lsd({'A', 0xA0}, 1), {{"automation", "2.51", 0, 0}}},
      {"LSD with 7 at 8", lsd({'A', 0xA0}, 1, 0, 7), {}},
      {"LSD longer than the input", lsd({'A', 0xA0}, 1, 0, 13), {}},
      {"AU5 container", au5, {{"automation", "5.01", 0, 0}}},
      {"AU5 longer than the input", au5_long, {}},
      {"AU5 member of a program", program, {{"automation", "5.01", 28, 0}}},
      {"plain text", bytes("Automation, plain text"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_automation(c.input), c.hits) << c.name;
}

TEST(AutomationVersions, IdentifyAndDepack) {
  const ByteVec data = lsd({'A', 0xA0}, 1);
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;  // "packed unpacked header version" or the error
  };
  const Case cases[] = {
      {"automation@2.51", data, "4 1 12 2.51"},
      {"automation@2.4", data, "4 1 12 2.4"},
      {"automation@23", data, "4 1 12 2.3"},
      {"automation@2.51", ByteVec(20, 0),
       "PackFailed { detail: \"file too short for GEMDOS PRG header\" }"},
      {"automation@2.3", ByteVec(40, 0), "UnknownFormat"},
      {"automation@2.51", lsd({'A', 0xA0}, 1, 0, 7),
       "PackFailed { detail: \"file too short for GEMDOS PRG header\" }"},
  };
  for (const Case& c : cases) {
    auto m = identify_with_format(c.format, c.input);
    const std::string got =
        m ? fmt::format("{} {} {} {}", *m->packed_len, *m->unpacked_len, *m->header_len, m->version) : m.error().debug();
    EXPECT_EQ(got, c.expect) << c.format;
    EXPECT_EQ(text(unpack_with_format(c.input, c.format, UnpackSettings{})), m ? "=41" : c.expect) << c.format;
  }
}

TEST(AutomationVersions, PackRules) {
  const ByteVec data = bytes("Automation packs this text, and this text packs again.");
  struct Case {
    std::string_view format;
    PackSettings settings;
    std::string expect;  // "LSD!" or the error
  };
  const Case cases[] = {
      {"automation@2.51", {}, "LSD!"},
      {"automation@2.3", {.options = AutomationOptions{.level = 10}}, "LSD!"},
      {"automation@2.4", {.options = IceOptions{}}, "LSD!"},
      {"automation@2.51", {.options = IceOptions{}},
       "InvalidOptions { id: \"automation\", detail: \"expected Automation options\" }"},
      {"automation@2.51", {.options = AutomationOptions{.level = 11}},
       "InvalidOptions { id: \"automation\", detail: \"compression level is outside F1..F10\" }"},
      {"automation@2.51", {.options = AutomationOptions{.mode = PackMode::prg}},
       "InvalidOptions { id: \"automation\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"automation@2.4", {.options = AutomationOptions{.mode = PackMode::prg}},
       "PackNotSupported { id: \"automation@2.4\" }"},
      {"automation@2.51", {.options = AutomationOptions{.mode = PackMode::prg}, .optimal = true},
       "InvalidOptions { id: \"2.51\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"automation@2.51", {.max_output = 2 * data.size() - 1},
       fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", 2 * data.size(), 2 * data.size() - 1)},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip(c.format, data, data, c.settings);
    EXPECT_EQ(r.error.empty() ? std::string(r.packed.begin(), r.packed.begin() + 4) : r.error, c.expect) << c.format;
    EXPECT_EQ(r.same, r.error.empty()) << c.format;
  }
}

// The JAM 4.0 V2 member of the corpus is an Automation "LSD!" container:
// every LSD release and the detection give the original text; 5.01 reads
// the ICE 2.40 file of the corpus under its own magic.
TEST(AutomationVersions, CorpusFilesGiveTheOriginal) {
  struct Case {
    std::string_view file;
    std::optional<std::string_view> format;
    bool au5;  // write "AU5!" over the magic first
  };
  const Case cases[] = {
      {"test_C1.jam4.0_v2", "automation@2.51", false}, {"test_C1.jam4.0_v2", "automation@2.4", false},
      {"test_C1.jam4.0_v2", "automation@2.3", false},
      {"test_C1.ice_24", "automation@5.01", true},     {"test_C1.ice_24", std::nullopt, true},
  };
  auto original = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  std::size_t found = 0;
  for (const Case& c : cases) {
    auto input = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / c.file);
    if (!input || !original) continue;
    ++found;
    if (c.au5) std::copy_n("AU5!", 4, input->begin());
    auto out = unpack_with_format(*input, c.format, UnpackSettings{});
    ASSERT_TRUE(out) << c.file << " " << c.format.value_or("detected") << ": " << out.error().debug();
    EXPECT_TRUE(*out == *original) << c.file << " " << c.format.value_or("detected");
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, std::size(cases));
  // The JAM V2 method reads the same "LSD!" container to the same bytes:
  // one answer, named after the family that comes first.
  auto input = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.jam4.0_v2");
  ASSERT_TRUE(input && original);
  auto jam = unpack_with_format(*input, "jam@4_0", UnpackSettings{});
  ASSERT_TRUE(jam) << jam.error().debug();
  EXPECT_TRUE(*jam == *original);
  auto layer = detect_and_unpack_layer(*input, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
  ASSERT_TRUE(layer) << layer.error().debug();
  EXPECT_EQ(layer->family, "automation");
  EXPECT_EQ(layer->version, "2.51");
  EXPECT_TRUE(layer->output == *original);
}

// The corpus text packs and comes back through every LSD release.
TEST(AutomationVersions, CorpusTextRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  for (std::string_view format : {"automation@2.51", "automation@2.4", "automation@2.3"}) {
    const auto r = testing::round_trip(format, raw, raw);
    EXPECT_EQ(r.error, "") << format;
    EXPECT_TRUE(r.same) << format;
    EXPECT_LT(r.packed.size(), raw.size() * 3 / 4) << format;
  }
}

// 5.01 data is the ICE 2.40 container under "AU5!": the greedy form, or with
// optimal parsing the shorter of the two; its own decoder gives it back.
TEST(AutomationVersions, V501PacksIceData) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  const ByteVec zeros(20000, 0);
  const ByteVec sentence = bytes("Automation 5.01 packs this sentence, and this sentence packs again.");
  const ByteVec one = bytes("x");
  struct Input {
    std::string_view name;
    ByteSpan bytes;
  };
  const auto au5 = [](PackResult<ByteVec> ice) {
    if (ice && ice->size() >= 4) std::copy_n("AU5!", 4, ice->begin());
    return ice;
  };
  for (const Input in : {Input{"test_C1.raw", raw}, Input{"zeros", zeros}, Input{"sentence", sentence},
                         Input{"one byte", one}}) {
    auto greedy = au5(pack_ice_v240_data(in.bytes, false, 0, 0));
    auto optimal = au5(pack_ice_v240_data(in.bytes, true, 0, 0));
    ASSERT_TRUE(greedy && optimal) << in.name;
    const ByteVec& shorter = optimal->size() <= greedy->size() ? *optimal : *greedy;
    struct Case {
      std::string_view name;
      PackSettings settings;
      const ByteVec& expect;
    };
    const Case cases[] = {
        {"no options", {}, *greedy},
        {"data mode", {.options = AutomationOptions{.mode = PackMode::data}}, *greedy},
        // The level means nothing to 5.01, and another family's record is no refusal.
        {"a level", {.options = AutomationOptions{.level = 1}}, *greedy},
        {"ICE options", {.options = IceOptions{}}, *greedy},
        {"optimal", {.optimal = true}, shorter},
    };
    for (const Case& c : cases) {
      const auto r = testing::round_trip("automation@5.01", in.bytes, in.bytes, c.settings);
      EXPECT_EQ(r.error, "") << in.name << " " << c.name;
      EXPECT_TRUE(r.packed == c.expect) << in.name << " " << c.name;
      EXPECT_TRUE(r.same) << in.name << " " << c.name;
      auto back = depack_automation_v501(r.packed);
      ASSERT_TRUE(back) << in.name << " " << c.name << ": " << back.error().debug();
      EXPECT_TRUE(std::equal(back->begin(), back->end(), in.bytes.begin(), in.bytes.end())) << in.name << " " << c.name;
      auto found = detect_and_unpack_layer(r.packed, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
      ASSERT_TRUE(found) << in.name << " " << c.name << ": " << found.error().debug();
      EXPECT_EQ(fmt::format("{}@{}", found->family, found->version), "automation@5.01") << in.name << " " << c.name;
    }
  }
}

// The 5.01 program is ICE's 2.40 program renamed; what 5.01 checks itself
// is the input and, for the corrected loader, the relocation stream.
TEST(AutomationVersions, V501ProgramPack) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const ByteVec data = bytes("not a program, but long enough to be one....");
  // An 8-byte text with one relocation at 2 and no 0 byte to end the stream.
  ByteVec unterminated(28, 0);
  unterminated[0] = 0x60;
  unterminated[1] = 0x1A;
  put_be32(unterminated, 2, 8);
  unterminated.insert(unterminated.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
  ASSERT_FALSE(check_prg_relocations(unterminated));
  const auto prg = [](LoaderFlavour loader) {
    return PackSettings{.options = AutomationOptions{.mode = PackMode::prg, .loader = loader}};
  };
  const std::string not_prg =
      "InvalidOptions { id: \"automation\", detail: \"PRG pack requires a GEMDOS executable input\" }";
  for (const LoaderFlavour loader : {LoaderFlavour::corrected, LoaderFlavour::historical}) {
    EXPECT_EQ(pack_with_format("automation@5.01", data, prg(loader)).error().debug(), not_prg);
    EXPECT_EQ(pack_with_format("automation@5.01", ByteSpan(minimal).first(27), prg(loader)).error().debug(), not_prg);
  }
  auto bad_relocations = pack_with_format("automation@5.01", unterminated, prg(LoaderFlavour::corrected));
  ASSERT_FALSE(bad_relocations);
  EXPECT_EQ(bad_relocations.error().debug(), check_prg_relocations(unterminated).error().debug());
  // Optimal parsing of a program is refused before anything is packed.
  PackSettings optimal = prg(LoaderFlavour::corrected);
  optimal.optimal = true;
  EXPECT_EQ(pack_with_format("automation@5.01", minimal, optimal).error().debug(),
            "InvalidOptions { id: \"5.01\", detail: \"optimal parsing is not supported for this codec / mode\" }");

  struct Case {
    LoaderFlavour loader;
    IcePrgLoader ice_loader;
  };
  for (const Case c : {Case{LoaderFlavour::corrected, IcePrgLoader::v231}, Case{LoaderFlavour::historical, IcePrgLoader::v240}}) {
    auto packed = pack_with_format("automation@5.01", minimal, prg(c.loader));
    auto ice = pack_ice_prg_v240(minimal, true, c.ice_loader, kIceMagic);
    ASSERT_TRUE(ice) << ice.error().debug();
    ASSERT_TRUE(packed) << packed.error().debug();
    auto member = find_automation_au5_member(*packed);
    ASSERT_TRUE(member) << member.error().debug();
    EXPECT_FALSE(find_packed_prg_member(*packed, kIceMagic));
    auto back = unpack_with_format(*packed, "automation@5.01", UnpackSettings{});
    ASSERT_TRUE(back) << back.error().debug();
    EXPECT_TRUE(*back == minimal);
  }
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

using testing::bytes;
using testing::candidate_mix;
using testing::put_be32;
using testing::text;

// A program with the given text length field and text, a data segment
// holding `data` (its length field `data_len` unless given), then `tail`.
ByteVec lsd_program(std::uint32_t text_len, const ByteVec& code, const ByteVec& data, const ByteVec& tail,
                    std::optional<std::uint32_t> data_len = {}) {
  ByteVec prg(28, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  put_be32(prg, 2, text_len);
  put_be32(prg, 6, data_len.value_or(static_cast<std::uint32_t>(data.size())));
  prg.insert(prg.end(), code.begin(), code.end());
  prg.insert(prg.end(), data.begin(), data.end());
  prg.insert(prg.end(), tail.begin(), tail.end());
  return prg;
}

ByteVec filled(std::size_t n, std::uint8_t seed) {
  ByteVec out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 3);
  return out;
}

// The member search behind the loaders, with loader texts of the right
// lengths standing in for the stored ones.
TEST(AutomationPrograms, MemberSearch) {
  const ByteVec historical = filled(794, 1);
  const ByteVec corrected = filled(816, 2);
  const ByteVec preceding = filled(804, 3);
  const AutomationLoaderTexts texts{historical, corrected, preceding};
  const ByteVec container = *pack_automation_v251(bytes("Automation program member, member again."), 0x400);
  ByteVec with_extra = container;
  with_extra.insert(with_extra.end(), {0xEE, 0xEE, 0xEE});
  const ByteVec relocs(4, 0);
  const auto n = container.size();
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // "start end" or the error
  };
  const Case cases[] = {
      {"corrected loader", lsd_program(816, corrected, container, relocs), fmt::format("844 {}", 844 + n)},
      {"historical loader", lsd_program(794, historical, container, relocs), fmt::format("822 {}", 822 + n)},
      {"preceding loader", lsd_program(804, preceding, container, {}), fmt::format("832 {}", 832 + n)},
      {"extra bytes behind the member", lsd_program(816, corrected, with_extra, relocs),
       fmt::format("844 {}", 844 + n)},
      {"corrected text under the historical length",
       lsd_program(794, ByteVec(corrected.begin(), corrected.begin() + 794), container, relocs),
       "CorruptInput { offset: 28, detail: \"unrecognized Automation executable loader\" }"},
      {"data length past the input", lsd_program(816, corrected, container, {}, static_cast<std::uint32_t>(n + 1)),
       "CorruptInput { offset: 844, detail: \"truncated Automation data segment\" }"},
      {"no LSD! in the data", lsd_program(816, corrected, bytes("not a container"), relocs),
       "MagicMismatch { offset: 0 }"},
      {"text length past the input", lsd_program(900, corrected, {}, {}),
       "CorruptInput { offset: 28, detail: \"truncated Automation loader\" }"},
      {"20 bytes", ByteVec(20, 0), "PackFailed { detail: \"file too short for GEMDOS PRG header\" }"},
      {"not a program", ByteVec(40, 0), "UnknownFormat"},
  };
  for (const Case& c : cases) {
    auto m = automation_prg_find_loader_with(c.input, texts);
    EXPECT_EQ(m ? fmt::format("{} {}", m->start, m->end) : m.error().debug(), c.expect) << c.name;
    if (m) {
      auto out = depack_automation_v251_stream(ByteSpan(c.input).subspan(m->start, m->end - m->start),
                                               kAutomationDefaultLimit);
      EXPECT_EQ(text(out), text(bytes("Automation program member, member again."))) << c.name;
    }
  }
  EXPECT_EQ(automation_prg_find_loader(lsd_program(816, corrected, container, relocs), "2_4").error().debug(),
            "CorruptInput { offset: 0, detail: \"unknown Automation LSD loader version\" }");
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

using testing::bytes;
using testing::text;

// The historical wrap keeps an odd container odd and is found again by the
// member search.
TEST(AutomationPrograms, HistoricalWrap) {
  ByteVec stub(822, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  stub[4] = 0x03;  // text length 794
  stub[5] = 0x1A;
  for (std::size_t i = 28; i < stub.size(); ++i) stub[i] = static_cast<std::uint8_t>(i * 5);
  const ByteVec original = bytes("An Automation program, wrapped with the historical loader. Wrapped.");
  const ByteVec container = *pack_automation_v251(original, 0x400);
  // One byte more makes the member odd: no pad byte is added.
  ByteVec odd = container;
  odd.push_back(0xEE);
  auto wrapped = automation_wrap_historical(stub, odd);
  ASSERT_TRUE(wrapped) << wrapped.error().debug();
  EXPECT_EQ(wrapped->size(), 822 + odd.size() + 4);
  const std::uint32_t data_len = (std::uint32_t{(*wrapped)[6]} << 24) | (std::uint32_t{(*wrapped)[7]} << 16) |
                                 (std::uint32_t{(*wrapped)[8]} << 8) | (*wrapped)[9];
  EXPECT_EQ(data_len, odd.size());
  const ByteVec text_part(stub.begin() + 28, stub.end());
  const ByteVec none;
  auto member = automation_prg_find_loader_with(*wrapped, {text_part, none, none});
  ASSERT_TRUE(member) << member.error().debug();
  EXPECT_EQ(member->start, 822u);
  EXPECT_EQ(member->end, 822 + container.size());
  EXPECT_EQ(text(depack_automation_v251_stream(ByteSpan(*wrapped).subspan(member->start, member->end - member->start),
                                               kAutomationDefaultLimit)),
            text(original));
  EXPECT_EQ(text(automation_wrap_historical(ByteVec(821, 0), container)),
            "PackFailed { detail: \"Automation historical stub has the wrong length\" }");
  EXPECT_EQ(text(automation_prg_repair({}, container, "2_4", LoaderFlavour::historical)),
            "CorruptInput { offset: 0, detail: \"unknown Automation LSD loader version\" }");
}

}  // namespace
}  // namespace vq::pack

#include <filesystem>

#include "vq/pack/prg.hpp"
#include "vq/testing/tools.hpp"

#include "tests/hatari_run.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::candidate_mix;
using testing::put_be32;
using testing::text;

template <class T>
std::string au_error(const PackResult<T>& r) {
  return r ? std::string("ok") : r.error().debug();
}

std::string au_hex(ByteSpan b) {
  std::string s;
  for (const std::uint8_t x : b) s += fmt::format("{:02X}", x);
  return s;
}

std::uint32_t au_be32(ByteSpan b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The six stored loaders by source name: release, kind and length.
struct AuLoader {
  const char* source;
  const char* release;
  const char* kind;
  std::size_t size;
};
const AuLoader kAuLoaders[] = {
    {"historical_2_51", "2_51", "historical", 794}, {"corrected_2_51", "2_51", "corrected", 816},
    {"preceding_2_51", "2_51", "preceding", 804},   {"historical_2_3", "2_3", "historical", 794},
    {"corrected_2_3", "2_3", "corrected", 816},     {"preceding_2_3", "2_3", "preceding", 804},
};

ByteVec au_text(const AuLoader& l) {
  auto texts = automation_loader_texts(l.release);
  EXPECT_TRUE(texts) << l.source;
  if (!texts) return {};
  const ByteSpan t = std::string_view(l.kind) == "historical" ? texts->historical
                     : std::string_view(l.kind) == "corrected" ? texts->corrected
                                                               : texts->preceding;
  return ByteVec(t.begin(), t.end());
}

const std::filesystem::path kAuLoaderDir =
    ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/automation/loaders";

// A stored text is what its source assembles to, byte for byte.
TEST(AutomationLoaders, StoredTextsAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  EXPECT_EQ(hatari_testing::loader_source_count(kAuLoaderDir), std::size(kAuLoaders)) << "a loader source without its row here";
  for (const AuLoader& l : kAuLoaders) {
    const auto src = kAuLoaderDir / (std::string(l.source) + ".s");
    const auto assembled = hatari_testing::assemble_loader_source(scratch, src);
    ASSERT_TRUE(assembled) << l.source;
    EXPECT_EQ(au_hex(*assembled), au_hex(au_text(l))) << l.source << ": run scripts/build-loaders after changing it";
  }
}

// Each text has its length with no fill at its end: the release's title
// line is its last string. The stubs put the bare header in front.
TEST(AutomationLoaders, LengthsTitlesAndStubs) {
  for (const AuLoader& l : kAuLoaders) {
    const ByteVec t = au_text(l);
    ASSERT_EQ(t.size(), l.size) << l.source;
    EXPECT_EQ(au_hex(ByteSpan(t).first(4)), "266F0004") << l.source;  // movea.l 4(sp),a3
    const std::string tail = std::string_view(l.release) == "2_51" ? std::string("Packer 2.51:") + '\0'
                                                                    : std::string("Packer 2.3:") + '\0' + '\0';
    EXPECT_EQ(std::string(t.end() - static_cast<std::ptrdiff_t>(tail.size()), t.end()), tail) << l.source;
  }
  // The releases' loaders of one kind differ in three bytes, in their title.
  for (std::size_t i = 0; i < 3; ++i) {
    const ByteVec a = au_text(kAuLoaders[i]);
    const ByteVec b = au_text(kAuLoaders[i + 3]);
    ASSERT_EQ(a.size(), b.size());
    std::size_t differ = 0;
    for (std::size_t k = 0; k < a.size(); ++k) differ += a[k] != b[k] ? 1 : 0;
    EXPECT_EQ(differ, 3u) << kAuLoaders[i].source;
  }

  struct Case {
    std::string_view name;
    PackResult<ByteVec> stub;
    std::string expect;  // "size text_len" or the error
  };
  const auto described = [](const PackResult<ByteVec>& s) {
    if (!s) return s.error().debug();
    const ByteSpan b = *s;
    // Everything in the header but the magic and the text length is 0.
    const bool zero = std::all_of(b.begin() + 6, b.begin() + 28, [](std::uint8_t x) { return x == 0; });
    return fmt::format("{} {} {}{}", b.size(), au_be32(b, 2), au_hex(b.first(2)), zero ? "" : " with fields");
  };
  const std::string unknown = "CorruptInput { offset: 0, detail: \"unknown Automation LSD loader version\" }";
  const std::string unknown_preceding = "CorruptInput { offset: 0, detail: \"unknown preceding Automation loader\" }";
  const Case cases[] = {
      {"historical 2.51", automation_historical_stub("2_51"), "822 794 601A"},
      {"historical 2.3", automation_historical_stub("2_3"), "822 794 601A"},
      {"corrected 2.51", build_automation_corrected_stub("2_51"), "844 816 601A"},
      {"corrected 2.3", build_automation_corrected_stub("2_3"), "844 816 601A"},
      {"preceding 2.51", build_automation_preceding_stub("2_51"), "832 804 601A"},
      {"preceding 2.3", build_automation_preceding_stub("2_3"), "832 804 601A"},
      {"historical 2.4", automation_historical_stub("2_4"), unknown},
      {"corrected 2.4", build_automation_corrected_stub("2_4"), unknown},
      {"corrected 2.51 as a dotted id", build_automation_corrected_stub("2.51"), unknown},
      {"preceding 2.4", build_automation_preceding_stub("2_4"), unknown_preceding},
      {"preceding text 2.4", automation_preceding_loader("2_4"), unknown_preceding},
  };
  for (const Case& c : cases) EXPECT_EQ(described(c.stub), c.expect) << c.name;
  EXPECT_EQ(automation_preceding_loader("2_3").value_or(ByteVec{}), au_text(kAuLoaders[5]));
  EXPECT_EQ(au_error(automation_loader_texts("2_4")), unknown);
}

// The container of `input` behind a loader: historical and corrected through
// the version's program pack, preceding (never written) put together here.
ByteVec au_program(ByteSpan input, std::string_view release, std::string_view kind) {
  const std::string format = release == "2_51" ? "automation@2.51" : "automation@2.3";
  if (kind != "preceding") {
    const AutomationOptions options{.mode = PackMode::prg,
                                    .loader = kind == "historical" ? LoaderFlavour::historical
                                                                   : LoaderFlavour::corrected};
    auto packed = pack_with_format(format, input, {.options = options});
    EXPECT_TRUE(packed) << kind << ": " << packed.error().debug();
    return packed ? *packed : ByteVec{};
  }
  auto stub = build_automation_preceding_stub(release);
  auto container = pack_automation_v251(input, automation_level_window(0));
  EXPECT_TRUE(stub && container);
  if (!stub || !container) return {};
  ByteVec out = *stub;
  out.insert(out.end(), container->begin(), container->end());
  if (container->size() % 2 != 0) out.push_back(0);
  put_be32(out, 6, static_cast<std::uint32_t>(out.size() - 832));
  out.insert(out.end(), 4, 0);
  return out;
}

// Programs built with every loader of both releases are recognised for
// their own release only and unpack to the file that was packed, through
// the member search, the version's depack and detection.
TEST(AutomationPrograms, EveryLoaderOfBothReleases) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(xbios, "hatari-tests/xbios/xbiostst.prg");
  VQ_LOAD_CORPUS(flix, "hatari-tests/screen/flixfull.prg");
  ASSERT_EQ(au_be32(flix, 10), 64026u);  // its BSS
  struct Input {
    const char* name;
    const ByteVec* file;
  };
  for (const Input in : {Input{"MINIMAL.PRG", &minimal}, Input{"xbiostst.prg", &xbios}, Input{"flixfull.prg", &flix}}) {
    for (const AuLoader& l : kAuLoaders) {
      const std::string what = std::string(in.name) + " " + l.source;
      const ByteVec program = au_program(*in.file, l.release, l.kind);
      ASSERT_FALSE(program.empty()) << what;
      const bool v251 = std::string_view(l.release) == "2_51";
      auto member = automation_prg_find_loader(program, l.release);
      ASSERT_TRUE(member) << what << ": " << member.error().debug();
      EXPECT_EQ(member->start, 28 + l.size) << what;
      EXPECT_EQ(au_error(automation_prg_find_loader(program, v251 ? "2_3" : "2_51")),
                "CorruptInput { offset: 28, detail: \"unrecognized Automation executable loader\" }")
          << what;
      EXPECT_EQ(is_automation_lsd_prg(program), v251) << what;
      const std::vector<DetectHit> hits = detect_automation(program);
      ASSERT_EQ(hits.size(), 1u) << what;
      EXPECT_EQ(hits[0].version, v251 ? "2.51" : "2.3") << what;
      const auto formats = v251 ? std::vector<std::string_view>{"automation@2.51", "automation@2.4"}
                                : std::vector<std::string_view>{"automation@2.3"};
      for (std::string_view format : formats) {
        auto out = unpack_with_format(program, format, UnpackSettings{});
        ASSERT_TRUE(out) << what << " " << format << ": " << out.error().debug();
        EXPECT_TRUE(*out == *in.file) << what << " " << format;
      }
      auto detected = unpack_with_format(program, std::nullopt, UnpackSettings{});
      ASSERT_TRUE(detected) << what << ": " << detected.error().debug();
      EXPECT_TRUE(*detected == *in.file) << what;
      auto twin = v251 ? depack_automation_v251_unbounded(program) : depack_automation_v23_unbounded(program);
      EXPECT_TRUE(twin && *twin == *in.file) << what;
    }
  }
}

// The corrected program: DATA is the container padded to even, the BSS
// makes room to unpack in place, and the relocation stream must be one the
// loader can walk.
TEST(AutomationPrograms, CorrectedRepair) {
  VQ_LOAD_CORPUS(flix, "hatari-tests/screen/flixfull.prg");
  const ByteVec small = minimal_prg(64);  // no BSS, file + 1024 rules
  ByteVec absolute = small;
  absolute.resize(small.size() - 4);  // no relocation stream at all
  absolute[26] = 0x00;
  absolute[27] = 0x01;
  ByteVec unterminated = small;
  unterminated[unterminated.size() - 4] = 0x00;  // a first offset of 2, then nothing
  unterminated[unterminated.size() - 1] = 0x02;
  ByteVec outside = small;  // a first offset beyond TEXT
  put_be32(outside, outside.size() - 4, 0x1000);
  outside.push_back(0);
  ByteVec huge_bss = small;
  put_be32(huge_bss, 10, 0xFFFFFFF0u);
  const ByteVec even_container = *pack_automation_v251(small, 0x400);
  ByteVec odd_container = even_container;
  odd_container.push_back(0xEE);
  struct Case {
    std::string_view name;
    ByteVec program;
    ByteVec container;
    std::string expect;  // "data_len bss_len size" or the error
  };
  const auto even = even_container.size();
  const Case cases[] = {
      {"file + 1024 rules", small, even_container, fmt::format("{} {} {}", even, 64 + 1024 - (even + 816),
                                                                    844 + even + 4)},
      {"odd container padded", small, odd_container,
       fmt::format("{} {} {}", even + 2, 64 + 1024 - (even + 2 + 816), 844 + even + 2 + 4)},
      {"the BSS rules", flix, even_container,
       fmt::format("{} {} {}", even, au_be32(flix, 2) + au_be32(flix, 6) + 64026 - (even + 816), 844 + even + 4)},
      {"absolute, no stream", absolute, even_container,
       fmt::format("{} {} {}", even, 60 + 1024 - (even + 816), 844 + even + 4)},
      {"unterminated relocations", unterminated, even_container,
       "CorruptInput { offset: 28, detail: \"Automation executable requires a 0x00-terminated relocation table\" }"},
      {"relocation outside TEXT and DATA", outside, even_container,
       au_error(prg_relocation_offsets(*parse_prg(outside)))},
      // The reader refuses it before the sums are made.
      {"BSS past the address space", huge_bss, even_container,
       "PackFailed { detail: \"PRG loaded segments exceed the address space\" }"},
      {"not a program", bytes("not a GEMDOS program, only text."), even_container, "UnknownFormat"},
  };
  for (const Case& c : cases) {
    auto out = automation_prg_repair(c.program, c.container, "2_51", LoaderFlavour::corrected);
    const std::string got = out ? fmt::format("{} {} {}", au_be32(*out, 6), au_be32(*out, 10), out->size())
                                : out.error().debug();
    EXPECT_EQ(got, c.expect) << c.name;
    if (!out) continue;
    const ByteSpan b = *out;
    EXPECT_EQ(au_hex(b.first(6)), "601A00000330") << c.name;
    EXPECT_TRUE(std::equal(c.container.begin(), c.container.end(), b.begin() + 844)) << c.name;
    EXPECT_EQ(au_hex(b.last(4 + c.container.size() % 2)), c.container.size() % 2 ? "0000000000" : "00000000")
        << c.name;
  }
  EXPECT_EQ(text(automation_prg_repair(small, even_container, "2_4", LoaderFlavour::corrected)),
            "CorruptInput { offset: 0, detail: \"unknown Automation LSD loader version\" }");
}

// The header's requests, with the lengths that no test could allocate.
TEST(AutomationPrograms, CorrectedLayoutLimits) {
  const auto header = [](std::uint32_t t, std::uint32_t d, std::uint32_t b) {
    PrgHeader h;
    h.text_len = t;
    h.data_len = d;
    h.bss_len = b;
    return h;
  };
  struct Case {
    std::string_view name;
    std::uint64_t container;
    std::uint64_t file;
    PrgHeader program;
    std::string expect;  // "data bss" or the error
  };
  const Case cases[] = {
      {"footprint rules", 1001, 2000, header(1000, 500, 5000), fmt::format("1002 {}", 6500 - 1818)},
      {"file rules", 1000, 6000, header(1000, 500, 5000), fmt::format("1000 {}", 7024 - 1816)},
      {"negative is 0", 100000, 2000, header(1000, 500, 5000), "100000 0"},
      {"exactly 0", 2000, 2000 + 1024 - 816 - 2000 + 2000 - 2000 + 792, header(0, 0, 0), "2000 0"},
      {"member exceeds GEMDOS length", std::uint64_t{1} << 32, 100, header(0, 0, 0),
       "CorruptInput { offset: 6, detail: \"member exceeds GEMDOS length\" }"},
      {"aligned member length overflow", 0xFFFFFFFFu, 100, header(0, 0, 0),
       "CorruptInput { offset: 6, detail: \"aligned member length overflow\" }"},
      {"restored allocation overflow", 100, 100, header(0xFFFFFFF0u, 0x10, 0),
       "CorruptInput { offset: 2, detail: \"restored allocation overflow\" }"},
      {"staging allocation overflow", 100, 0xFFFFFC00u, header(0, 0, 0),
       "CorruptInput { offset: 2, detail: \"staging allocation overflow\" }"},
      {"largest staging", 100, 0xFFFFFBFFu, header(0, 0, 0), fmt::format("100 {}", 0xFFFFFBFFull + 1024 - 916)},
      {"packed allocation overflow", 0xFFFFFCD0u, 100, header(0, 0, 0),
       "CorruptInput { offset: 6, detail: \"packed allocation overflow\" }"},
  };
  for (const Case& c : cases) {
    auto l = automation_corrected_layout(c.container, c.file, c.program);
    EXPECT_EQ(l ? fmt::format("{} {}", l->data_len, l->bss_len) : l.error().debug(), c.expect) << c.name;
  }
}

// The acceptance rows around the real loaders: a text under another length
// field, the preceding loader, inputs that are neither form, and a member
// with bytes behind it.
TEST(AutomationPrograms, RecognitionEdges) {
  const ByteVec original = bytes("An Automation packed program's file, and the file again, and again.");
  const ByteVec corrected = au_program(minimal_prg(96), "2_51", "corrected");
  ASSERT_FALSE(corrected.empty());
  ByteVec under_794 = corrected;
  put_be32(under_794, 2, 794);
  const ByteVec container = *pack_automation_v251(original, 0x400);
  ByteVec extra = container;
  extra.insert(extra.end(), {0x12, 0x34, 0x56});
  // The container with bytes behind it, inside a corrected program.
  auto stub = build_automation_corrected_stub("2_51");
  ASSERT_TRUE(stub);
  ByteVec with_extra = *stub;
  with_extra.insert(with_extra.end(), extra.begin(), extra.end());
  put_be32(with_extra, 6, static_cast<std::uint32_t>(extra.size()));
  with_extra.insert(with_extra.end(), 4, 0);
  ByteVec au5 = bytes("AU5!");
  au5.resize(16, 0);
  put_be32(au5, 4, 17);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // "=" + hex of the output, or the error
  };
  const Case cases[] = {
      {"corrected text with the field 794", under_794,
       "CorruptInput { offset: 28, detail: \"unrecognized Automation executable loader\" }"},
      {"preceding loader", au_program(original, "2_51", "preceding"), text(PackResult<ByteVec>(original))},
      {"container with extra bytes in a program", with_extra, text(PackResult<ByteVec>(original))},
      {"20 bytes", ByteVec(20, 0x11), "PackFailed { detail: \"file too short for GEMDOS PRG header\" }"},
      {"longer non-program", ByteVec(64, 0x11), "UnknownFormat"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_automation_v251(c.input)), c.expect) << c.name;
  // Alone, the trailing bytes are taken for the stream's end.
  auto alone = depack_automation_v251(extra);
  EXPECT_FALSE(alone && *alone == original);
  // "AU5!" whose crunched length passes the input: the program search runs.
  EXPECT_EQ(text(depack_automation_v501(au5)), "UnknownFormat");
  EXPECT_EQ(text(depack_automation_v501_unbounded(au5)), "UnknownFormat");
}

TEST(AutomationPrograms, Au5HeaderAndMember) {
  ByteVec au5 = bytes("AU5!");
  au5.resize(16, 0);
  put_be32(au5, 4, 16);
  put_be32(au5, 8, 1234);
  ByteVec longer = au5;
  put_be32(longer, 4, 17);
  ByteVec ice = au5;
  std::copy_n("ICE!", 4, ice.begin());
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"header", au5, "16 1234"},
      {"crunched length past the input", longer,
       "CorruptInput { offset: 4, detail: \"crunched_len exceeds blob size\" }"},
      {"other magic", ice, "MagicMismatch { offset: 0 }"},
      {"short", ByteVec(au5.begin(), au5.begin() + 10), "HeaderTooShort { need: 12, got: 10 }"},
  };
  for (const Case& c : cases) {
    auto h = parse_automation_au5_header(c.input);
    EXPECT_EQ(h ? fmt::format("{} {}", h->crunched_len, h->unpacked_len) : h.error().debug(), c.expect) << c.name;
  }
  ByteVec program(28, 0);
  program[0] = 0x60;
  program[1] = 0x1A;
  program.insert(program.end(), au5.begin(), au5.end());
  auto member = find_automation_au5_member(program);
  ASSERT_TRUE(member) << member.error().debug();
  EXPECT_EQ(member->offset, 28u);
  EXPECT_EQ(member->member_len, 16u);
  EXPECT_EQ(member->unpacked_len, 1234u);
  EXPECT_EQ(au_error(find_automation_au5_member(bytes("no member in here at all"))), "UnknownFormat");
}

// Each loader, packed around the corpus programs and run under Hatari, makes
// them do what they do unpacked: MINIMAL.PRG writes "success" to MIDI and
// copies TEXT to the printer and the serial port; GEMDOS.PRG's outputs and
// files are compared with its own unpacked run. The corrected loaders also
// run the check program with a relocation stream at an odd address, and a
// program whose stream was damaged must start nothing.
TEST(AutomationLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const ByteVec reloc = hatari_testing::hatari_check_program(scratch, true);
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  for (const AuLoader& l : kAuLoaders) {
    runs.push_back({std::string("MINIMAL.PRG ") + l.source, au_program(minimal, l.release, l.kind)});
    runs.push_back({std::string("GEMDOS.PRG ") + l.source, au_program(gemdos, l.release, l.kind)});
  }
  for (const char* release : {"2_51", "2_3"}) {
    runs.push_back({std::string("check with an odd relocation stream ") + release,
                    au_program(reloc, release, "corrected")});
  }
  // One literal byte of MINIMAL.PRG's stream changed: the corrected loader
  // still decodes, but a changed code byte throws the stream off its end.
  ByteVec damaged = au_program(minimal, "2_51", "corrected");
  ASSERT_GT(damaged.size(), 844u + 40);
  for (std::size_t i = 844 + 12; i < damaged.size() - 8; i += 7) damaged[i] ^= 0x5A;
  runs.push_back({"damaged corrected 2_51", damaged});
  // The 5.01 programs are ICE 2.40 programs under "AU5!".
  for (const LoaderFlavour loader : {LoaderFlavour::corrected, LoaderFlavour::historical}) {
    const PackSettings prg{.options = AutomationOptions{.mode = PackMode::prg, .loader = loader}};
    const std::string_view flavour = loader == LoaderFlavour::corrected ? "corrected" : "historical";
    for (const auto& [label, program] : {std::pair{"MINIMAL.PRG", &minimal}, std::pair{"GEMDOS.PRG", &gemdos}}) {
      auto packed = pack_with_format("automation@5.01", *program, prg);
      ASSERT_TRUE(packed) << label << " " << flavour << ": " << packed.error().debug();
      runs.push_back({fmt::format("{} 5.01 {}", label, flavour), *packed});
    }
  }
  for (const auto& r : runs) ASSERT_FALSE(r.program.empty()) << r.name;
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// The JAM 4.0 V2 member of the corpus as the LSD releases identify it: the
// container's own lengths, the stream counted without the header's 8 bytes.
TEST(AutomationVersions, CorpusContainerIdentifies) {
  VQ_LOAD_CORPUS(jam, "packed/test_C1.jam4.0_v2");
  for (std::string_view format : {"automation@2.51", "automation@2.4", "automation@2.3"}) {
    auto m = identify_with_format(format, jam);
    ASSERT_TRUE(m) << format << ": " << m.error().debug();
    EXPECT_EQ(m->packed_len, 73686u) << format;
    EXPECT_EQ(m->unpacked_len, 152089u) << format;
    EXPECT_FALSE(m->is_program) << format;
  }
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// The historical program around the stored stub: the container as it is,
// odd or even, and the program handed over never read.
TEST(AutomationPrograms, HistoricalRepairWithTheStoredStub) {
  const ByteVec original = bytes("A program file wrapped behind the historical Automation loader, and again.");
  const ByteVec container = *pack_automation_v251(original, 0x400);
  ByteVec odd = container;
  odd.push_back(0x00);
  for (const char* release : {"2_51", "2_3"}) {
    for (const ByteVec* c : {&container, static_cast<const ByteVec*>(&odd)}) {
      auto out = automation_prg_repair({}, *c, release, LoaderFlavour::historical);
      ASSERT_TRUE(out) << release << ": " << out.error().debug();
      EXPECT_EQ(out->size(), 822 + c->size() + 4) << release;
      EXPECT_EQ(au_be32(*out, 2), 794u) << release;
      EXPECT_EQ(au_be32(*out, 6), c->size()) << release;
      EXPECT_EQ(au_be32(*out, 10), 0u) << release;
      auto back = std::string_view(release) == "2_51" ? depack_automation_v251(*out) : depack_automation_v23(*out);
      EXPECT_EQ(text(back), text(PackResult<ByteVec>(original))) << release;
    }
  }
}

}  // namespace
}  // namespace vq::pack
