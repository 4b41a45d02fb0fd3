#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/atomik.hpp"
#include "vq/pack/packers/detect_rules.hpp"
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
using testing::put_be32;
using testing::text;

ByteVec atomik_container(std::string_view magic, std::uint32_t unpacked, const ByteVec& stream,
                         std::optional<std::uint32_t> packed = {}) {
  ByteVec out(12, 0);
  std::copy(magic.begin(), magic.end(), out.begin());
  put_be32(out, 4, unpacked);
  put_be32(out, 8, packed.value_or(static_cast<std::uint32_t>(stream.size())));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

// The packers' known outputs: each decodes back, and a hand-made stream
// shows each decoder check.
TEST(AtomikAtomDecode, StreamsAndChecks) {
  struct Case {
    std::string_view name;
    bool v31;
    ByteVec input;
    std::uint64_t limit;
    std::string expect;
  };
  const ByteVec one_v31 = {0x41, 0x54, 0x4F, 0x4D, 0, 0, 0, 4, 0, 0, 0, 3, 0x61, 0x14, 0x40, 0x00};
  const ByteVec one_v33 = {0x41, 0x54, 0x4F, 0x4D, 0, 0, 0, 4, 0, 0, 0, 5, 0x61, 0x52, 0x00, 0x28, 0xC0, 0x00};
  const Case cases[] = {
      {"3.1 match reading the zero beyond", true, one_v31, kAtomikDefaultLimit, "=6100"},
      {"3.3 near copies", false, one_v33, kAtomikDefaultLimit, "=6100"},
      {"3.1 empty image", true, atomik_container("ATOM", 0, {}), kAtomikDefaultLimit, "="},
      {"3.3 empty image", false, atomik_container("ATOM", 0, {}), kAtomikDefaultLimit,
       "CorruptInput { offset: 4, detail: \"ATOM unpacked length is smaller than its fixed trailer\" }"},
      {"3.3 trailer alone", false, atomik_container("ATOM", 2, {}), kAtomikDefaultLimit, "="},
      {"3.1 one byte image", true, atomik_container("ATOM", 1, {}), kAtomikDefaultLimit,
       "CorruptInput { offset: 4, detail: \"ATOM unpacked length is smaller than its fixed trailer\" }"},
      {"3.1 no stream", true, atomik_container("ATOM", 2, {}), kAtomikDefaultLimit,
       "CorruptInput { offset: 12, detail: \"packed bitstream exhausted\" }"},
      // 0 (no literals), then 0 and the short class 0 with 00010: a pair
      // whose source starts two bytes past the image.
      {"3.1 source past the two zeros", true, atomik_container("ATOM", 4, {0xA0, 0x00}), kAtomikDefaultLimit,
       "CorruptInput { offset: 6, detail: \"match offset exceeds the decoded buffer and two zero lookahead bytes\" }"},
      // 0 (no literals) and the end: nothing was written.
      {"3.1 ends early", true, atomik_container("ATOM", 4, {0x00, 0x40}), kAtomikDefaultLimit,
       "CorruptInput { offset: 4, detail: \"depack completed without filling the entire output buffer\" }"},
      {"3.3 ends early", false, atomik_container("ATOM", 4, {0x40}), kAtomikDefaultLimit, "=0000"},
      {"3.3 no stream", false, atomik_container("ATOM", 4, {}), kAtomikDefaultLimit,
       "CorruptInput { offset: 8, detail: \"non-empty output has no packed payload\" }"},
      {"stream past the input", true, atomik_container("ATOM", 4, {0x40}, 2), kAtomikDefaultLimit,
       "CorruptInput { offset: 8, detail: \"packed payload length exceeds blob size\" }"},
      {"other magic", true, atomik_container("ATM5", 4, {0x40}), kAtomikDefaultLimit, "MagicMismatch { offset: 0 }"},
      {"short header", false, ByteVec{'A', 'T', 'O', 'M', 0, 0, 0, 4}, kAtomikDefaultLimit, "HeaderTooShort { need: 12, got: 8 }"},
      {"image far above the limit", true, atomik_container("ATOM", 300000, {0x40}), 1000,
       "OutputTooLarge { unpacked: 37858, limit: 1000 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(c.v31 ? depack_atomik_v31(c.input, c.limit) : depack_atomik_v33(c.input, c.limit)), c.expect)
        << c.name;
  }
}

TEST(AtomikAtomDecode, TrailerAndLimitAfterDecoding) {
  // A count word that claims more entries than the image holds.
  auto bad_count = pack_atomik_v33_container(ByteVec{0x41, 0x42, 0x00, 0x05});
  ASSERT_TRUE(bad_count);
  EXPECT_EQ(text(depack_atomik_v33(*bad_count)),
            "CorruptInput { offset: 4, detail: \"ATOM unpacked length is smaller than its fixed trailer\" }");
  // The data length is checked against the limit once it is known.
  auto hundred = pack_atomik_v31_data(ByteVec(100, 'h'));
  ASSERT_TRUE(hundred);
  EXPECT_EQ(text(depack_atomik_v31(*hundred, 50)), "OutputTooLarge { unpacked: 100, limit: 50 }");
}

// A buffer holding one body at 0 and the entry after it, in the "ATM5" layout.
TEST(AtomikPicture, GroupTransformAndChecks) {
  struct Case {
    std::array<std::uint16_t, 4> in;
    std::array<std::uint16_t, 4> out;
  };
  const Case cases[] = {
      {{0xF000, 0, 0, 0}, {0x8000, 0x8000, 0x8000, 0x8000}},
      {{0x8000, 0, 0, 0}, {0x8000, 0, 0, 0}},
      {{0x1000, 0, 0, 0}, {0, 0, 0, 0x8000}},
      {{0, 0, 0, 0x000F}, {0x0001, 0x0001, 0x0001, 0x0001}},
  };
  for (const Case& c : cases) {
    ByteVec buf(32004 + kAtomikSlack, 0);
    for (int i = 0; i < 4; ++i) {
      buf[2 * i] = static_cast<std::uint8_t>(c.in[i] >> 8);
      buf[2 * i + 1] = static_cast<std::uint8_t>(c.in[i]);
    }
    ASSERT_TRUE(atomik_v35_restore_picture(buf, 32004, 1));
    for (int i = 0; i < 4; ++i) EXPECT_EQ((buf[2 * i] << 8) | buf[2 * i + 1], c.out[i]) << i;
  }
  struct Failure {
    std::string_view name;
    std::uint32_t entry;
    std::uint64_t unpacked;
    std::string expect;
  };
  const Failure failures[] = {
      {"odd entry", 1, 32006, "CorruptInput { offset: 32002, detail: \"picture offset is not word-aligned\" }"},
      {"body past the data", 4, 32006,
       "CorruptInput { offset: 32002, detail: \"picture body extends past the decoded output\" }"},
      {"no room for a body", 0, 32003,
       "CorruptInput { offset: 31999, detail: \"picture body extends past the decoded output\" }"},
  };
  for (const Failure& f : failures) {
    ByteVec buf(f.unpacked + kAtomikSlack, 0);
    buf[f.unpacked - 4] = static_cast<std::uint8_t>(f.entry >> 24);
    buf[f.unpacked - 1] = static_cast<std::uint8_t>(f.entry);
    auto r = atomik_v35_restore_picture(buf, f.unpacked, 1);
    EXPECT_EQ(r ? "ok" : r.error().debug(), f.expect) << f.name;
  }
  // The "ATOM" forms name their release.
  ByteVec atom(32005 + kAtomikSlack, 0);
  atom[32004] = 1;  // entry 1 (before the count word) is odd
  auto r = atomik_v31_restore_picture(atom, 32007, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().debug(), "CorruptInput { offset: 32001, detail: \"Atomik 3.1 picture offset is not word-aligned\" }");
}

TEST(AtomikAtm5Decode, StreamsAndChecks) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  // "ab" as the packer writes it: the last byte a literal, the first a
  // delta short literal, one chunk header, the register byte and the count.
  const ByteVec ab = {0x41, 0x54, 0x4D, 0x35, 0, 0, 0, 2, 0, 0, 0, 7, 0x62, 0x71, 0x02, 0, 0, 0x20, 0, 0};
  const Case cases[] = {
      {"two bytes", ab, "=6162"},
      {"empty", atomik_container("ATM5", 0, {}), "="},
      {"one picture entry and no data", atomik_container("ATM5", 4, {1}), "="},
      {"no data without entries", atomik_container("ATM5", 4, {0}),
       "CorruptInput { offset: 12, detail: \"packed bitstream exhausted\" }"},
      {"trailer larger than the image", atomik_container("ATM5", 6, {0x80, 2}),
       "CorruptInput { offset: 7, detail: \"picture trailer is larger than the decoded output\" }"},
      {"no stream", atomik_container("ATM5", 4, {}),
       "CorruptInput { offset: 8, detail: \"non-empty output has no packed payload\" }"},
      // Header bits 0 0 with X = 0 and K = 5 over an image of 3 bytes.
      {"chunk larger than the image", atomik_container("ATM5", 3, {0x05, 0x00, 0x00, 0x20, 0}),
       "CorruptInput { offset: 18446744073709551615, detail: \"chunk frequency exceeds decoded output\" }"},
      // One chunk of K = 1 (header bits 0 0, then X, K high, K low): the
      // literal 'L' (0, then the byte); then a chunk with K = 0 that ends at
      // the first stream byte. The register holds the five bits.
      {"literal then an empty chunk",
       atomik_container("ATM5", 3, {0x00, 0x00, 0x00, 'L', 0x01, 0x00, 0x00, 0x04, 0x00}), "=00004C"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_atomik_v35(c.input)), c.expect) << c.name;
  EXPECT_EQ(text(depack_atomik_v35(ab, 1)), "OutputTooLarge { unpacked: 2, limit: 1 }");
}

TEST(AtomikAtomEncode, KnownOutputsAndRoundTrips) {
  EXPECT_EQ(text(pack_atomik_v31_data(ByteVec{0x61})), "=41544F4D0000000400000003611440" "00");
  EXPECT_EQ(text(pack_atomik_v33_data(ByteVec{0x61})), "=41544F4D000000040000000561520028C000");
  EXPECT_EQ(text(pack_atomik_v31_data(ByteVec(10, 0x61))), "=41544F4D0000000C0000000700E2612F00008000");
  EXPECT_EQ(text(pack_atomik_v33_data(ByteVec(10, 0x61))), "=41544F4D0000000C0000000600E2612F0096");

  std::uint32_t seed = 7;
  ByteVec mixed;
  for (int i = 0; i < 5000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const auto r = static_cast<std::uint8_t>(seed >> 16);
    mixed.push_back(r % 3 == 0 ? static_cast<std::uint8_t>(0x60) : r);
    if (i % 700 == 0) mixed.insert(mixed.end(), 100, 'z');
    if (i % 900 == 0 && mixed.size() > 3000) mixed.insert(mixed.end(), mixed.end() - 2600, mixed.end() - 2000);
  }
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"odd length", bytes("abcab")},
      {"runs, repeats, constants and noise", mixed},
      {"text", bytes("the cat sat on the mat, the cat sat on the hat")},
  };
  for (const Case& c : cases) {
    ByteVec padded = c.input;
    if (padded.size() % 2 != 0) padded.push_back(0);
    for (bool v31 : {true, false}) {
      auto packed = v31 ? pack_atomik_v31_data(c.input) : pack_atomik_v33_data(c.input);
      ASSERT_TRUE(packed) << c.name;
      auto out = v31 ? depack_atomik_v31(*packed) : depack_atomik_v33(*packed);
      ASSERT_TRUE(out) << c.name << " " << v31 << ": " << out.error().debug();
      EXPECT_TRUE(*out == padded) << c.name << " " << v31;
    }
  }
  EXPECT_EQ(pack_atomik_v33_data({}).error().debug(),
            "PackFailed { detail: \"Atomik 3.3 data pack of an empty input is not supported\" }");
}

TEST(AtomikAtomEncode, PictureMode) {
  ByteVec screen(32034);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 7 + i / 160);
  const std::vector<std::uint32_t> at34{34};
  // The image ends with the entry and the count word.
  auto v31 = pack_atomik_v31_picture(screen, at34);
  ASSERT_TRUE(v31);
  EXPECT_EQ(text(ByteVec(v31->begin() + 4, v31->begin() + 8)), "=00007D28");
  for (bool old : {true, false}) {
    auto packed = old ? pack_atomik_v31_picture(screen, at34) : pack_atomik_v33_picture(screen, at34);
    ASSERT_TRUE(packed);
    auto out = old ? depack_atomik_v31(*packed) : depack_atomik_v33(*packed);
    ASSERT_TRUE(out) << out.error().debug();
    EXPECT_TRUE(*out == screen) << old;
  }
  ByteVec odd = screen;
  odd.push_back(1);
  struct Case {
    std::string_view name;
    bool v31;
    ByteVec input;
    std::vector<std::uint32_t> offsets;
    std::string expect;
  };
  const Case cases[] = {
      {"3.1 odd input", true, odd, at34, "Atomik 3.1 picture packing requires even-length input"},
      {"3.3 pads an odd input", false, odd, at34, ""},
      {"no offsets", true, screen, {}, "Atomik 3.1 picture mode requires at least one offset"},
      {"256 offsets", false, screen, std::vector<std::uint32_t>(256, 0), "Atomik 3.3 picture count exceeds one byte"},
      {"two bodies in one", true, screen, {0, 2}, "Atomik 3.1 picture body extends past the input"},
      {"odd offset", false, screen, {33}, "Atomik 3.3 picture offset is not word-aligned"},
      {"body past the end", true, screen, {36}, "Atomik 3.1 picture body extends past the input"},
  };
  for (const Case& c : cases) {
    auto packed = c.v31 ? pack_atomik_v31_picture(c.input, c.offsets) : pack_atomik_v33_picture(c.input, c.offsets);
    EXPECT_EQ(packed ? "" : packed.error().as<PackFailed>()->detail, c.expect) << c.name;
  }
}

TEST(AtomikFamily, DetectRules) {
  const ByteVec ab = {0x41, 0x54, 0x4D, 0x35, 0, 0, 0, 2, 0, 0, 0, 7, 0x62, 0x71, 0x02, 0, 0, 0x20, 0, 0};
  struct Case {
    std::string_view name;
    ByteVec input;
    std::vector<DetectHit> hits;
  };
  const Case cases[] = {
      // Both releases write it; the whole input is the container.
      {"ATOM container", *pack_atomik_v31_data(bytes("atom")), {{"atomik", "3.1", 0, 1}, {"atomik", "3.3", 0, 1}}},
      {"ATOM container with bytes after it", [] {
         ByteVec c = *pack_atomik_v31_data(bytes("atom"));
         c.insert(c.end(), {1, 2});
         return c;
       }(),
       {{"atomik", "3.1", 0, 2}, {"atomik", "3.3", 0, 2}}},
      {"ATM5 container", ab, {{"atomik", "3.5", 0, 0}}},
      {"ATM5 with a trailer larger than the image", atomik_container("ATM5", 6, {0x80, 2}), {}},
      {"ATOM stream past the input", atomik_container("ATOM", 4, {0x40}, 9), {}},
      {"plain text", bytes("ATOMIC plain text"), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_atomik(c.input), c.hits) << c.name;
}

TEST(AtomikVersions, IdentifyDepackAndLabels) {
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;  // "packed unpacked version" or the error
  };
  const Case cases[] = {
      {"atomik@3.1", atomik_container("ATOM", 1, {}),
       "CorruptInput { offset: 4, detail: \"ATOM unpacked length is smaller than its fixed trailer\" }"},
      {"atomik@3.1", atomik_container("ATOM", 2, {}), "12 0 3.1"},
      {"atomik@3.3", atomik_container("ATOM", 2, {}), "12 0 3.3"},
      {"atomik@3.5", atomik_container("ATM5", 11, {0x80, 3}),
       "CorruptInput { offset: 7, detail: \"picture trailer is larger than the decoded output\" }"},
      {"atomik@36", atomik_container("ATM5", 4, {1}), "13 0 3.6"},
      {"atomik@3.1", atomik_container("ATM5", 4, {1}), "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) {
    auto m = identify_with_format(c.format, c.input);
    EXPECT_EQ(m ? fmt::format("{} {} {}", *m->packed_len, *m->unpacked_len, m->version) : m.error().debug(), c.expect)
        << c.format;
  }
  auto v31 = lookup_packer_version("atomik@3.1");
  ASSERT_TRUE(v31);
  const auto labels = v31->version->mode_labels(PackMode::prg);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0], "prgdepak");
  EXPECT_TRUE(v31->version->mode_labels(PackMode::data).empty());

  // An "ATOM" container names no release: the decoders, which must fill
  // the image, tell 3.3 data from 3.1 data.
  const ByteVec atom = *pack_atomik_v33_data(bytes("atom"));
  EXPECT_EQ(text(unpack_with_format(atom, std::nullopt, UnpackSettings{})), "=61746F6D");
  auto layer = detect_and_unpack_layer(atom, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->version, "3.3");
  auto layer31 = detect_and_unpack_layer(*pack_atomik_v31_data(bytes("atom")), UnpackSettings{}, kMaxCandidates,
                                         kLayerDecodeBudget);
  ASSERT_TRUE(layer31);
  EXPECT_EQ(layer31->version, "3.1");
  EXPECT_EQ(text(unpack_with_format(atom, "atomik@3.3", UnpackSettings{})), "=61746F6D");
  EXPECT_EQ(text(unpack_with_format(atom, "atomik@3.3", UnpackSettings{.discard_output = true})), "=");
  // An "ATM5" container is told by its magic.
  const ByteVec ab = {0x41, 0x54, 0x4D, 0x35, 0, 0, 0, 2, 0, 0, 0, 7, 0x62, 0x71, 0x02, 0, 0, 0x20, 0, 0};
  EXPECT_EQ(text(unpack_with_format(ab, std::nullopt, UnpackSettings{})), "=6162");
}

TEST(AtomikVersions, LoaderOffsets) {
  struct Case {
    std::uint64_t offset;
    bool accepted;
  };
  const Case cases[] = {{638, true},  {686, true},  {744, true},  {716, false},
                        {658, false}, {844, false}, {786, false}, {0, false}};
  for (const Case& c : cases) EXPECT_EQ(atomik_v33_known_loader_offset(c.offset), c.accepted) << c.offset;
  EXPECT_TRUE(atomik_loader_offset_matches("3_5", 844));
  EXPECT_TRUE(atomik_loader_offset_matches("3_6", 786));
  EXPECT_FALSE(atomik_loader_offset_matches("3_4", 744));
}

TEST(AtomikVersions, PackRules) {
  const ByteVec data = bytes("Atomik packs this text, and this text packs again.");
  ByteVec padded = data;  // the format keeps an even length
  if (padded.size() % 2 != 0) padded.push_back(0);
  struct Case {
    std::string_view format;
    PackSettings settings;
    std::string expect;  // "ATOM" or the error
  };
  const Case cases[] = {
      {"atomik@3.1", {}, "ATOM"},
      {"atomik@3.3", {.options = IceOptions{}}, "ATOM"},
      {"atomik@3.1", {.options = AtomikOptions{.mode = PackMode::prg}}, "PackNotSupported { id: \"atomik@3.1\" }"},
      {"atomik@3.1", {.optimal = true},
       "InvalidOptions { id: \"3.1\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"atomik@3.3", {.options = AtomikOptions{.mode = PackMode::prg}},
       "InvalidOptions { id: \"atomik\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"atomik@3.3", {.options = AtomikOptions{.picture = true}},
       "PackFailed { detail: \"Atomik 3.3 picture body extends past the input\" }"},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip(c.format, data, padded, c.settings);
    EXPECT_EQ(r.error.empty() ? std::string(r.packed.begin(), r.packed.begin() + 4) : r.error, c.expect) << c.format;
    EXPECT_EQ(r.same, r.error.empty()) << c.format;
  }
}

// The corpus has no Atomik file: its text goes through both "ATOM"
// releases and back. Its length is odd, which the image cannot keep: that
// is refused, and the text without its last byte comes back whole.
TEST(AtomikVersions, CorpusTextRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  ASSERT_EQ(raw.size() % 2, 1u);
  const ByteVec even(raw.begin(), raw.end() - 1);
  for (std::string_view release : {"3.1", "3.3"}) {
    const std::string format = fmt::format("atomik@{}", release);
    EXPECT_EQ(testing::round_trip(format, raw, raw).error,
              PackError(PackFailed{fmt::format("Atomik {} data pack requires an even-length input; odd inputs "
                                               "depack with a pad byte",
                                               release)})
                  .debug())
        << format;
    const auto r = testing::round_trip(format, even, even);
    EXPECT_EQ(r.error, "") << format;
    EXPECT_TRUE(r.same) << format;
    EXPECT_LT(r.packed.size(), even.size() / 2) << format;
  }
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

TEST(AtomikAtm5Encode, KnownOutputAndRoundTrips) {
  EXPECT_EQ(text(pack_atomik_v35(bytes("ab"), 0, false)), "=41544D35000000020000000762710200002000" "00");
  std::uint32_t seed = 5;
  ByteVec noise;
  for (int i = 0; i < 34000; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<std::uint8_t>(seed >> 16));
  }
  ByteVec run(1, 'x');
  run.insert(run.end(), 2100, 'y');
  run.push_back('z');
  // Sixteen byte values 0x11 apart and their neighbours: table and delta
  // short literals, odd-nibble offsets.
  ByteVec spread;
  for (int i = 0; i < 6000; ++i) {
    seed = seed * 1103515245u + 12345u;
    spread.push_back(static_cast<std::uint8_t>(0x11 * ((seed >> 16) % 16) + (i % 50 == 0 ? 1 : 0)));
    if (i % 97 == 0 && spread.size() > 1200) spread.insert(spread.end(), spread.end() - 1001, spread.end() - 990);
  }
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  const Case cases[] = {
      {"34,000 random bytes, two chunks", noise}, {"a run of 2,100", run},
      {"a small alphabet", spread},               {"odd length", bytes("abc")},
      {"largest input", ByteVec(65535, 'q')},
  };
  for (const Case& c : cases) {
    ByteVec padded = c.input;
    if (padded.size() % 2 != 0) padded.push_back(0);
    auto packed = pack_atomik_v35(c.input, 0, false);
    ASSERT_TRUE(packed) << c.name;
    auto out = depack_atomik_v35(*packed);
    ASSERT_TRUE(out) << c.name << ": " << out.error().debug();
    EXPECT_TRUE(*out == padded) << c.name;
  }
  EXPECT_EQ(pack_atomik_v35(ByteVec(65536, 'q'), 0, false).error().debug(),
            "PackFailed { detail: \"Atomik 3.5 first-index window exceeds the 16-bit position table\" }");
  // The run takes one match of 2,099 at distance 1: a few bytes in all.
  EXPECT_LT(pack_atomik_v35(run, 0, false)->size(), 30u);

  ByteVec screen(32034);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 7 + i / 160);
  const std::vector<std::uint32_t> at34{34};
  auto picture = pack_atomik_v35_picture(screen, at34);
  ASSERT_TRUE(picture);
  auto back = depack_atomik_v35(*picture);
  ASSERT_TRUE(back) << back.error().debug();
  EXPECT_TRUE(*back == screen);
}

TEST(AtomikVersions, Atm5PackRules) {
  struct Case {
    std::string_view format;
    ByteVec input;
    PackSettings settings;
    std::string expect;  // "ATM5" or the error
  };
  const Case cases[] = {
      {"atomik@3.5", bytes("even"), {}, "ATM5"},
      {"atomik@3.6", bytes("even"), {.options = IceOptions{}}, "ATM5"},
      {"atomik@3.5", bytes("odd"), {},
       "PackFailed { detail: \"Atomik 3.5 data pack requires an even-length input; odd inputs depack with a pad byte\" }"},
      {"atomik@3.5", bytes("odd"), {.options = AtomikOptions{.picture = true}},
       "PackFailed { detail: \"Atomik 3.5 picture body extends past the input\" }"},
      {"atomik@3.6", bytes("even"), {.options = AtomikOptions{.mode = PackMode::prg}},
       "InvalidOptions { id: \"atomik\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
  };
  for (const Case& c : cases) {
    const auto r = testing::round_trip(c.format, c.input, c.input, c.settings);
    EXPECT_EQ(r.error.empty() ? std::string(r.packed.begin(), r.packed.begin() + 4) : r.error, c.expect) << c.format;
    EXPECT_EQ(r.same, r.error.empty()) << c.format;
  }
}

// The first 65,534 bytes of the corpus text (the most one "ATM5" container
// holds, kept even) go through 3.5 and 3.6 and back.
TEST(AtomikVersions, CorpusTextThroughAtm5) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  raw.resize(std::min<std::size_t>(raw.size(), 65534));
  for (std::string_view format : {"atomik@3.5", "atomik@3.6"}) {
    const auto r = testing::round_trip(format, raw, raw);
    EXPECT_EQ(r.error, "") << format;
    EXPECT_TRUE(r.same) << format;
    EXPECT_LT(r.packed.size(), raw.size() / 2) << format;
  }
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

using testing::bytes;
using testing::put_be32;
using testing::text;

// A packed program of the historical layouts: a header word, zeros up to
// the member header at h, U, P, the payload and what follows it.
ByteVec atomik_program(std::uint64_t h, std::uint32_t u, const ByteVec& payload, const ByteVec& tail) {
  ByteVec prg(h + 8, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  put_be32(prg, h, u);
  put_be32(prg, h + 4, static_cast<std::uint32_t>(payload.size()));
  prg.insert(prg.end(), payload.begin(), payload.end());
  prg.insert(prg.end(), tail.begin(), tail.end());
  return prg;
}

// The P stream bytes of a container; a pad byte may follow them.
ByteVec stream_of(const ByteVec& container) {
  const std::uint32_t p = (std::uint32_t{container[8]} << 24) | (std::uint32_t{container[9]} << 16) |
                          (std::uint32_t{container[10]} << 8) | container[11];
  return ByteVec(container.begin() + 12, container.begin() + 12 + p);
}

// A 3.3 program keeps the file (padded even) as a bare stream at 568, or
// the stream of an "ATOM" picture container at 638; the loader bytes are
// not compared for these layouts.
TEST(AtomikPrograms, V33Layouts) {
  const ByteVec file = bytes("An odd-length file that the 3.3 loader unpacks, with a repeat: odd-length file.");
  ByteVec image = file;
  image.push_back(0);
  const ByteVec bare = *pack_atomik_v33(image);
  const auto u = static_cast<std::uint32_t>(image.size());
  const ByteVec pad_and_relocs(bare.size() % 2 + 4, 0);
  const ByteVec atom = *pack_atomik_v33_data(file);
  const std::uint32_t container_u =
      (std::uint32_t{atom[4]} << 24) | (std::uint32_t{atom[5]} << 16) | (std::uint32_t{atom[6]} << 8) | atom[7];
  ByteVec stray = atomik_program(568, u, bare, pad_and_relocs);
  stray.back() = 1;
  // U at 568 but P of 0 there: the plain layout is not taken and the
  // picture layout behind it is.
  ByteVec picture_behind = atomik_program(638, container_u, stream_of(atom), {0, 0, 0, 0});
  put_be32(picture_behind, 568, u);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> at;
    std::string unpacked;  // when found
  };
  const Case cases[] = {
      {"plain layout", atomik_program(568, u, bare, pad_and_relocs), 568, text(ByteVec(image))},
      {"five zero bytes behind", atomik_program(568, u, bare, ByteVec(5, 0)), 568, text(ByteVec(image))},
      {"six zero bytes behind", atomik_program(568, u, bare, ByteVec(6, 0)), std::nullopt, ""},
      {"a stray byte behind", stray, std::nullopt, ""},
      {"U of 0", atomik_program(568, 0, bare, {}), std::nullopt, ""},
      // The data container keeps the even length of the image.
      {"picture layout: the trailer is read and dropped", atomik_program(638, container_u, stream_of(atom), {0, 0, 0, 0}),
       638, text(ByteVec(image))},
      {"P of 0 at 568, picture at 638", picture_behind, 638, text(ByteVec(image))},
      {"27 bytes", ByteVec{0x60, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto found = atomik_v33_prg_find_payload(c.input);
    EXPECT_EQ(found ? std::optional(found->header_offset) : std::nullopt, c.at) << c.name;
    EXPECT_EQ(is_atomik_prg_v33(c.input), c.at.has_value()) << c.name;
    const auto hits = detect_atomik(c.input);
    if (c.at) {
      EXPECT_EQ(hits, (std::vector<DetectHit>{{"atomik", "3.3", *c.at, 0}})) << c.name;
      EXPECT_EQ(text(depack_atomik_prg_v33(c.input)), c.unpacked) << c.name;
      EXPECT_EQ(text(unpack_with_format(c.input, "atomik@3.3", UnpackSettings{})), c.unpacked) << c.name;
      EXPECT_EQ(text(unpack_with_format(c.input, std::nullopt, UnpackSettings{})), c.unpacked) << c.name;
    } else {
      EXPECT_TRUE(hits.empty()) << c.name;
    }
  }
  // The program's U is held to the caller's limit before decoding.
  EXPECT_EQ(text(unpack_with_format(atomik_program(568, u, bare, pad_and_relocs), "atomik@3.3",
                                    UnpackSettings{.max_output = 10})),
            fmt::format("OutputTooLarge {{ unpacked: {}, limit: 10 }}", u));
  auto meta = identify_with_format("atomik@3.3", atomik_program(568, u, bare, pad_and_relocs));
  ASSERT_TRUE(meta);
  EXPECT_EQ(fmt::format("{} {} {} {}", *meta->packed_len, *meta->unpacked_len, *meta->header_len, meta->is_program),
            fmt::format("{} {} 8 true", bare.size(), u));
}

TEST(AtomikPrograms, V33PayloadChecks) {
  struct Case {
    std::string_view name;
    ByteVec payload;
    std::uint64_t unpacked;
    bool picture;
    std::string expect;
  };
  const Case cases[] = {
      {"empty payload", {}, 4, false, "CorruptInput { offset: 8, detail: \"Atomik 3.3 PRG payload is empty\" }"},
      {"U of 2^32", {0x80}, std::uint64_t{1} << 32, false,
       "CorruptInput { offset: 18446744073709551615, detail: \"Atomik 3.3 PRG unpacked length does not fit u32\" }"},
      // The working buffer follows U: an input cannot make it larger than
      // the default limit.
      {"U above 64 MiB", {0x80}, 0x4000001, false, "OutputTooLarge { unpacked: 67108865, limit: 67108864 }"},
      {"picture payload with U of 1", {0x80}, 1, true,
       "CorruptInput { offset: 4, detail: \"ATOM unpacked length is smaller than its fixed trailer\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_atomik_v33_prg_payload(c.payload, c.unpacked, c.picture)), c.expect) << c.name;
  }
}

// The builders lay a program out behind the stored loader images; what
// they build is found and unpacked again. A loader of the wrong length is
// refused.
TEST(AtomikPrograms, V33Builders) {
  const auto plain_loader = atomik_v33_loader_image(false);
  const auto picture_loader = atomik_v33_loader_image(true);
  ASSERT_TRUE(plain_loader) << plain_loader.error().debug();
  ASSERT_TRUE(picture_loader) << picture_loader.error().debug();
  ByteVec program(28, 0);
  program[0] = 0x60;
  program[1] = 0x1A;
  for (int i = 0; i < 1001; ++i) program.push_back(static_cast<std::uint8_t>("move.l d0,(a0)+ "[i % 16]));
  ByteVec padded = program;
  padded.push_back(0);

  // An odd-length file: the pad byte and the empty relocation table are
  // the five zero bytes behind the stream, and the search finds the
  // member at 568 by its layout.
  const auto built = pack_atomik_prg_v33(program);
  ASSERT_TRUE(built) << built.error().debug();
  const std::uint64_t p = testing::be32_at(*built, 572);
  ASSERT_EQ(p % 2, 1u) << "the fixture must give an odd stream";
  EXPECT_EQ(built->size(), 580 + p + p % 2);
  EXPECT_EQ(testing::be32_at(*built, 2), p + p % 2 + 548);
  EXPECT_EQ(ByteVec(built->end() - 5, built->end()), ByteVec(5, 0));
  EXPECT_EQ(ByteVec(built->begin() + 6, built->begin() + 568), ByteVec(plain_loader->begin() + 6, plain_loader->end()));
  auto found = atomik_v33_prg_find_payload(*built);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (AtomikPrgPayload{568, p, padded.size()}));
  EXPECT_EQ(text(depack_atomik_prg_v33(*built)), text(padded));
  EXPECT_EQ(text(unpack_with_format(*built, std::nullopt, UnpackSettings{})), text(padded));
  EXPECT_EQ(pack_atomik_prg_v33_with(program, *plain_loader), built);
  // The registry's program pack with the historical loader builds the same
  // program, and its unpack gives the padded file back.
  const auto registry = testing::round_trip(
      "atomik@3.3", program, padded,
      {.options = AtomikOptions{.mode = PackMode::prg, .loader = LoaderFlavour::historical}});
  EXPECT_EQ(registry.error, "");
  EXPECT_TRUE(registry.same);
  EXPECT_EQ(registry.packed, *built);

  ByteVec screen = program;
  screen.resize(32034 + 28);
  for (std::size_t i = 1029; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i / 160 % 7);
  const std::vector<std::uint32_t> at34{34};
  const auto picture = pack_atomik_prg_v33_picture(screen, at34);
  ASSERT_TRUE(picture) << picture.error().debug();
  const std::uint64_t picture_p = testing::be32_at(*picture, 642);
  EXPECT_EQ(picture->size(), 650 + picture_p + picture_p % 2);
  EXPECT_EQ(testing::be32_at(*picture, 2), picture->size() - 32);
  EXPECT_EQ(ByteVec(picture->begin() + 6, picture->begin() + 638),
            ByteVec(picture_loader->begin() + 6, picture_loader->end()));
  auto picture_found = atomik_v33_prg_find_payload(*picture);
  ASSERT_TRUE(picture_found);
  EXPECT_EQ(picture_found->header_offset, 638u);
  // The limit of the picture path is its own, whatever the caller's.
  EXPECT_EQ(text(depack_atomik_prg_v33(*picture)), text(screen));
  EXPECT_EQ(text(unpack_with_format(*picture, "atomik@3.3", UnpackSettings{.max_output = 0x7FFFFFFF})), text(screen));

  ByteVec noise(300);
  std::uint32_t seed = 99;
  for (auto& b : noise) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  noise[0] = 0x60;
  noise[1] = 0x1A;
  ByteVec short_prg(27, 0);
  short_prg[0] = 0x60;
  short_prg[1] = 0x1A;
  // A 600-byte program whose stream comes out at exactly 20 bytes: the
  // program would be 600 bytes, no smaller than the input.
  ByteVec six_hundred(600, 0);
  six_hundred[0] = 0x60;
  six_hundred[1] = 0x1A;
  for (int i = 2; i < 11; ++i) six_hundred[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37);
  ASSERT_EQ(pack_atomik_v33_padded(six_hundred)->stream.size(), 20u);
  struct Case {
    std::string_view name;
    PackResult<ByteVec> got;
    std::string expect;
  };
  const std::string not_a_program =
      "InvalidOptions { id: \"atomik\", detail: \"PRG pack requires a GEMDOS executable input\" }";
  const std::string no_shrink = "PackFailed { detail: \"crunched program would not be smaller than the original PRG\" }";
  const Case cases[] = {
      {"27 bytes", pack_atomik_prg_v33(short_prg), not_a_program},
      {"27 bytes, picture", pack_atomik_prg_v33_picture(short_prg, at34), not_a_program},
      {"no program magic", pack_atomik_prg_v33(bytes("not a program at all, only some words of text")), not_a_program},
      {"does not shrink", pack_atomik_prg_v33(noise), no_shrink},
      {"600 bytes, 20-byte stream", pack_atomik_prg_v33(six_hundred), no_shrink},
      {"loader of another length", pack_atomik_prg_v33_with(program, *picture_loader),
       "PackFailed { detail: \"Atomik 3.3 PRG loader image has the wrong length\" }"},
      {"picture loader of another length", pack_atomik_prg_v33_picture_with(screen, at34, *plain_loader),
       "PackFailed { detail: \"Atomik 3.3 PRG loader image has the wrong length\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.got), c.expect) << c.name;
}

// The 3.5 builders lay out what the 3.5 search finds again.
TEST(AtomikPrograms, V35Builders) {
  ByteVec plain_stub(656, 0);
  plain_stub[0] = 0x60;
  plain_stub[1] = 0x1A;
  ByteVec picture_stub(738, 0);
  std::copy_n(plain_stub.begin(), 2, picture_stub.begin());
  ByteVec program(28, 0);
  program[0] = 0x60;
  program[1] = 0x1A;
  for (int i = 0; i < 1000; ++i) program.push_back(static_cast<std::uint8_t>("lea 8(a0),a1 "[i % 13]));
  ByteVec screen = program;
  screen.resize(32062);
  for (std::size_t i = 1028; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i / 160 % 5);
  ByteVec odd_screen = screen;
  odd_screen.push_back(9);
  ByteVec odd_screen_padded = odd_screen;
  odd_screen_padded.push_back(0);
  ByteVec odd = program;
  odd.push_back(1);
  ByteVec odd_padded = odd;
  odd_padded.push_back(0);
  const std::vector<std::uint32_t> at34{34};
  struct Case {
    std::string_view name;
    ByteVec input;
    bool picture;
    ByteVec stub;
    std::string expect;  // the unpacked program, or the error
  };
  const Case cases[] = {
      {"plain", program, false, plain_stub, text(program)},
      {"picture", screen, true, picture_stub, text(screen)},
      {"odd picture program", odd_screen, true, picture_stub, text(odd_screen_padded)},
      // A zero byte behind the relocation table, outside every segment.
      {"odd plain program", odd, false, plain_stub, text(odd_padded)},
      {"plain stub of another length", program, false, picture_stub,
       "PackFailed { detail: \"Atomik 3.5 PRG stub template has the wrong length\" }"},
      {"picture stub of another length", screen, true, plain_stub,
       "PackFailed { detail: \"Atomik 3.5 PRG picture stub template has the wrong length\" }"},
  };
  for (const Case& c : cases) {
    auto built = pack_atomik_prg_v35_with(c.input, at34, c.picture, c.stub);
    if (!built) {
      EXPECT_EQ(built.error().debug(), c.expect) << c.name;
      continue;
    }
    EXPECT_EQ(built->size() % 2, 0u) << c.name;
    const std::uint64_t text_len = (std::uint64_t{(*built)[2]} << 24) | (std::uint64_t{(*built)[3]} << 16) |
                                   (std::uint64_t{(*built)[4]} << 8) | (*built)[5];
    EXPECT_EQ(text_len, built->size() - 28) << c.name;
    auto found = atomik_picture_prg_find_payload(*built);
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->header_offset, c.picture ? 738u : 656u) << c.name;
    EXPECT_EQ(text(depack_atomik_picture_prg(*built)), c.expect) << c.name;
  }
}

// 3.5 programs: the plain member leaves out the zero picture count, the
// picture member behind 738 keeps it.
TEST(AtomikPrograms, V35Layouts) {
  const ByteVec data = bytes("Atomik 3.5 plain member, plain member again.");
  const ByteVec plain = *pack_atomik_v35(data, 0, false);
  const std::uint32_t plain_u = static_cast<std::uint32_t>(data.size());
  ByteVec plain_payload = stream_of(plain);
  ASSERT_EQ(plain_payload.back(), 0);
  plain_payload.pop_back();
  ByteVec screen(32034);
  for (std::size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i * 7 + i / 160);
  const std::vector<std::uint32_t> at34{34};
  const ByteVec picture = *pack_atomik_v35_picture(screen, at34);
  const std::uint32_t picture_u = (std::uint32_t{picture[4]} << 24) | (std::uint32_t{picture[5]} << 16) |
                                  (std::uint32_t{picture[6]} << 8) | picture[7];
  ByteVec zero_count = stream_of(picture);
  zero_count.back() = 0;
  struct Case {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> at;
    std::string unpacked;
  };
  const Case cases[] = {
      {"plain, exact length", atomik_program(656, plain_u, plain_payload, {}), 656, text(data)},
      {"plain, a zero pad", atomik_program(656, plain_u, plain_payload, {0}), 656, text(data)},
      {"plain, another last byte", atomik_program(656, plain_u, plain_payload, {7}), std::nullopt, ""},
      {"picture", atomik_program(738, picture_u, stream_of(picture), {}), 738, text(screen)},
      {"picture with a zero count", atomik_program(738, picture_u, zero_count, {}), 738,
       fmt::format("CorruptInput {{ offset: {}, detail: \"PRG picture stub payload carries a zero picture count\" }}",
                   738 + 7 + zero_count.size())},
  };
  for (const Case& c : cases) {
    auto found = atomik_picture_prg_find_payload(c.input);
    EXPECT_EQ(found ? std::optional(found->header_offset) : std::nullopt, c.at) << c.name;
    if (!c.at) {
      EXPECT_TRUE(detect_atomik(c.input).empty()) << c.name;
      continue;
    }
    EXPECT_EQ(detect_atomik(c.input), (std::vector<DetectHit>{{"atomik", "3.5", *c.at, 0}})) << c.name;
    EXPECT_EQ(text(depack_atomik_picture_prg(c.input)), c.unpacked) << c.name;
    EXPECT_EQ(text(unpack_with_format(c.input, "atomik@3.6", UnpackSettings{})), c.unpacked) << c.name;
  }
  auto meta = identify_with_format("atomik@3.5", atomik_program(738, picture_u, stream_of(picture), {}));
  ASSERT_TRUE(meta);
  EXPECT_EQ(fmt::format("{} {} {}", *meta->unpacked_len, *meta->header_len, meta->is_program),
            fmt::format("{} 8 true", screen.size()));
  EXPECT_EQ(text(unpack_with_format(atomik_program(738, picture_u, stream_of(picture), {}), "atomik@3.5",
                                    UnpackSettings{.max_output = 100})),
            "OutputTooLarge { unpacked: 32034, limit: 100 }");
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

using testing::text;

// The stored images are their sources assembled, with the fixed parts of
// their layout: the program header, the XBIOS call the code opens with,
// and the text behind the cursor move at the end.
TEST(AtomikLoader, StoredImagesAreTheirSourcesAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/atomik/loaders";
  // The other ten loaders' sources are held to their texts beside their programs' tests.
  EXPECT_EQ(hatari_testing::loader_source_count(dir), 12u);
  const struct {
    std::string_view source;
    bool picture;
    std::size_t size;
    std::uint32_t text_len;
  } images[] = {{"v33_plain.s", false, 568, 0}, {"v33_picture.s", true, 638, 0x2EC}};
  const ByteVec opening{0x3F, 0x3C, 0x00, 0x02, 0x4E, 0x4E};
  const ByteVec cursor{27, 'Y', 32, 37};
  for (const auto& l : images) {
    const std::string name(l.source);
    const auto image = atomik_v33_loader_image(l.picture);
    ASSERT_TRUE(image) << name << ": " << image.error().debug();
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / name);
    ASSERT_TRUE(assembled) << name;
    EXPECT_EQ(*assembled, *image) << name << ": run scripts/build-loaders after changing the source";
    ASSERT_EQ(image->size(), l.size) << name;
    EXPECT_EQ(testing::be32_at(*image, 0) >> 16, 0x601Au) << name;
    EXPECT_EQ(testing::be32_at(*image, 2), l.text_len) << name;
    EXPECT_EQ(ByteVec(image->begin() + 6, image->begin() + 28), ByteVec(22, 0)) << name;
    EXPECT_EQ(ByteVec(image->begin() + 28, image->begin() + 34), opening) << name;
    const auto esc = std::find_end(image->begin(), image->end(), cursor.begin(), cursor.end());
    ASSERT_NE(esc, image->end()) << name;
    const ByteVec tail(esc + 4, image->end());
    EXPECT_GE(tail.size(), 10u) << name;
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b >= 32 && b < 127; })) << name;
  }
}

// A corrected program: a header asking for the BSS the loader needs, the
// corrected loader text, the historical program's member and an empty
// relocation table. The texts here are blocks of the test's own (the
// stored texts are not written yet), which the search over given texts
// finds in its order.
TEST(AtomikPrograms, CorrectedPrograms) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const ByteVec plain_text(646, 0x4E);
  const ByteVec picture_text(716, 0x4F);
  const auto historical = pack_atomik_prg_v33(minimal);
  ASSERT_TRUE(historical) << historical.error().debug();
  const ByteVec member(historical->begin() + 568, historical->end() - 4);
  const auto corrected = pack_atomik_prg_with(historical, minimal, "3_3", false, plain_text);
  ASSERT_TRUE(corrected) << corrected.error().debug();
  const std::uint64_t x = 646 + member.size();
  const std::uint64_t u = testing::be32_at(member, 0);
  const std::uint64_t p = testing::be32_at(member, 4);
  EXPECT_EQ(corrected->size(), 28 + x + 4);
  EXPECT_EQ(testing::be32_at(*corrected, 2), x);
  EXPECT_EQ(testing::be32_at(*corrected, 6), 0u);
  // MINIMAL.PRG's own segments, its BSS and 64 bytes are the larger need.
  EXPECT_EQ(testing::be32_at(*corrected, 10),
            std::uint64_t{testing::be32_at(minimal, 2)} + testing::be32_at(minimal, 6) + testing::be32_at(minimal, 10) + 64 - x);
  // MINIMAL.PRG is odd: the reserved longword marks the member's pad byte.
  EXPECT_EQ(ByteVec(corrected->begin() + 14, corrected->begin() + 18), ByteVec(4, 0));
  EXPECT_EQ(testing::be32_at(*corrected, 18), kAtomikPadMark);
  EXPECT_EQ(ByteVec(corrected->begin() + 22, corrected->begin() + 28), ByteVec(6, 0));
  EXPECT_EQ(ByteVec(corrected->begin() + 28, corrected->begin() + 674), plain_text);
  EXPECT_EQ(ByteVec(corrected->begin() + 674, corrected->end() - 4), member);
  EXPECT_EQ(ByteVec(corrected->end() - 4, corrected->end()), ByteVec(4, 0));
  const AtomikLoaderTexts texts{plain_text, {}, picture_text, {}};
  auto found = atomik_prg_find_payload_with(*corrected, texts);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, (AtomikPrgPayload{674, p, u}));
  ByteVec padded = minimal;
  if (padded.size() % 2 != 0) padded.push_back(0);
  EXPECT_EQ(text(depack_atomik_v33_prg_payload(ByteSpan(*corrected).subspan(682, p), u, false)),
            text(PackResult<ByteVec>(padded)));
  // The registry's corrected pack is the same behind the stored text.
  const auto stored = atomik_startup_loader("3_3", false);
  ASSERT_TRUE(stored) << stored.error().debug();
  EXPECT_EQ(pack_atomik_prg(historical, minimal, "3_3", false, false),
            pack_atomik_prg_with(historical, minimal, "3_3", false, *stored));
  EXPECT_EQ(pack_atomik_prg(historical, minimal, "3_3", false, true), historical);

  // The picture member lies at 638 in the historical picture program.
  ByteVec with_picture = minimal;
  if (with_picture.size() % 2 != 0) with_picture.push_back(0);
  const auto body = static_cast<std::uint32_t>(with_picture.size());
  with_picture.resize(with_picture.size() + 32000);
  for (std::size_t i = body; i < with_picture.size(); ++i) with_picture[i] = static_cast<std::uint8_t>(i / 320 % 5);
  const std::vector<std::uint32_t> offsets{body};
  const auto historical_picture = pack_atomik_prg_v33_picture(with_picture, offsets);
  ASSERT_TRUE(historical_picture) << historical_picture.error().debug();
  const auto corrected_picture = pack_atomik_prg_with(historical_picture, with_picture, "3_3", true, picture_text);
  ASSERT_TRUE(corrected_picture) << corrected_picture.error().debug();
  EXPECT_EQ(ByteVec(corrected_picture->begin() + 744, corrected_picture->end() - 4),
            ByteVec(historical_picture->begin() + 638, historical_picture->end() - 4));
  // The file behind the relocation table makes U large: the loader's copy,
  // the unpacked file and 194 bytes are the larger need.
  const std::uint64_t picture_u = testing::be32_at(*historical_picture, 638);
  EXPECT_EQ(testing::be32_at(*corrected_picture, 10), 716 + picture_u + 194 - testing::be32_at(*corrected_picture, 2));
  auto picture_found = atomik_prg_find_payload_with(*corrected_picture, texts);
  ASSERT_TRUE(picture_found && *picture_found);
  EXPECT_EQ((*picture_found)->header_offset, 744u);
  EXPECT_TRUE(atomik_loader_offset_matches("3_3", 744));

  // A 3.5 member at 656 of the historical program behind a given stub.
  ByteVec stub(656, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  ByteVec even = minimal;
  if (even.size() % 2 != 0) even.push_back(0);
  const auto historical_35 = pack_atomik_prg_v35_with(even, {}, false, stub);
  ASSERT_TRUE(historical_35) << historical_35.error().debug();
  const ByteVec text_35(734, 0x4E);
  const auto corrected_35 = pack_atomik_prg_with(historical_35, even, "3_5", false, text_35);
  ASSERT_TRUE(corrected_35) << corrected_35.error().debug();
  EXPECT_EQ(ByteVec(corrected_35->begin() + 762, corrected_35->end() - 4),
            ByteVec(historical_35->begin() + 656, historical_35->end()));
}

// The corrected builder's refusals, in the order it checks, and the search
// over given texts: first match wins, and its member must lie in TEXT and
// DATA.
TEST(AtomikPrograms, CorrectedRefusalsAndSearch) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const ByteVec plain_text(646, 0x4E);
  const auto historical = pack_atomik_prg_v33(minimal);
  ASSERT_TRUE(historical);
  // A relocation stream with a first offset and no end byte.
  ByteVec unterminated = minimal_prg(4000);
  std::fill(unterminated.end() - 4, unterminated.end(), 0);
  unterminated.back() = 2;
  const auto unterminated_historical = pack_atomik_prg_v33(unterminated);
  ASSERT_TRUE(unterminated_historical) << unterminated_historical.error().debug();
  // Shrinks behind the historical loader, not behind the longer corrected one.
  ByteVec small(700, 0);
  small[0] = 0x60;
  small[1] = 0x1A;
  for (int i = 32; i < 44; ++i) small[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 37);
  const auto small_historical = pack_atomik_prg_v33(small);
  ASSERT_TRUE(small_historical) << small_historical.error().debug();
  ByteVec cut = *historical;
  put_be32(cut, 2, 100);
  // A historical member of 10 bytes declaring U just under 2^32: the
  // loader's need passes 32 bits.
  ByteVec huge_u(568 + 10 + 4, 0);
  huge_u[0] = 0x60;
  huge_u[1] = 0x1A;
  put_be32(huge_u, 2, 550);
  put_be32(huge_u, 568, 0xFFFFFFF0);
  put_be32(huge_u, 572, 2);
  struct Case {
    std::string_view name;
    PackResult<ByteVec> got;
    std::string expect;
  };
  const Case cases[] = {
      {"historical pack failed", pack_atomik_prg_with(pack_atomik_prg_v33(ByteVec(27, 0)), minimal, "3_3", false, plain_text),
       "InvalidOptions { id: \"atomik\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"unterminated relocations", pack_atomik_prg_with(unterminated_historical, unterminated, "3_3", false, plain_text),
       "PackFailed { detail: \"Atomik startup requires an explicit original relocation table\" }"},
      {"no shrink", pack_atomik_prg_with(small_historical, small, "3_3", false, plain_text),
       "PackFailed { detail: \"corrected crunched program would not be smaller than the original PRG\" }"},
      {"member past TEXT", pack_atomik_prg_with(cut, minimal, "3_3", false, plain_text),
       "PackFailed { detail: \"original Atomik member truncated\" }"},
      {"historical too short", pack_atomik_prg_with(ByteVec(20, 0), minimal, "3_3", false, plain_text),
       "PackFailed { detail: \"file too short for GEMDOS PRG header\" }"},
      {"unknown release", pack_atomik_prg_with(historical, minimal, "3_4", false, plain_text),
       "PackFailed { detail: \"unknown Atomik startup loader\" }"},
      {"BSS past 32 bits", pack_atomik_prg_with(huge_u, minimal, "3_3", false, plain_text),
       "PackFailed { detail: \"Atomik BSS exceeds u32\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.got), c.expect) << c.name;
  // The historical loader takes the unterminated program as it is.
  EXPECT_EQ(pack_atomik_prg(unterminated_historical, unterminated, "3_3", false, true), unterminated_historical);
  EXPECT_EQ(text(atomik_startup_loader("3_4", false)), "PackFailed { detail: \"unknown Atomik startup loader\" }");

  const auto corrected = pack_atomik_prg_with(historical, minimal, "3_3", false, plain_text);
  ASSERT_TRUE(corrected);
  const ByteVec prefix(plain_text.begin(), plain_text.begin() + 600);
  ByteVec zero_u = *corrected;
  put_be32(zero_u, 674, 0);
  ByteVec short_text = *corrected;
  put_be32(short_text, 2, testing::be32_at(short_text, 2) - 2);
  struct Search {
    std::string_view name;
    ByteVec input;
    AtomikLoaderTexts texts;
    std::string expect;  // the header offset, "none" or the error
  };
  const Search searches[] = {
      {"corrected plain", *corrected, {plain_text, {}, {}, {}}, "674"},
      {"preceding plain", *corrected, {{}, plain_text, {}, {}}, "674"},
      {"corrected picture", *corrected, {{}, {}, plain_text, {}}, "674"},
      {"preceding picture", *corrected, {{}, {}, {}, plain_text}, "674"},
      {"no text stored", *corrected, {}, "none"},
      // The shorter text comes first and matches: its member is loader bytes.
      {"first match wins", *corrected, {prefix, plain_text, {}, {}},
       "PackFailed { detail: \"invalid bounded Atomik member extent\" }"},
      {"U of 0", zero_u, {plain_text, {}, {}, {}},
       "PackFailed { detail: \"invalid bounded Atomik member extent\" }"},
      {"stream past TEXT", short_text, {plain_text, {}, {}, {}},
       "PackFailed { detail: \"invalid bounded Atomik member extent\" }"},
      {"another loader", *historical, {plain_text, {}, {}, {}}, "none"},
  };
  for (const Search& c : searches) {
    const auto got = atomik_prg_find_payload_with(c.input, c.texts);
    const std::string shown = !got ? got.error().debug() : *got ? std::to_string((*got)->header_offset) : "none";
    EXPECT_EQ(shown, c.expect) << c.name;
  }
}

// Every program of the emulator tests that the plain loader can shrink packs
// and unpacks to itself, padded to an even length; the others are refused
// because loader and stream together would not be smaller.
TEST(AtomikPrograms, V33PacksTheEmulatorTestPrograms) {
  VQ_REQUIRE_CORPUS();
  const auto programs = testing::hatari_test_programs();
  ASSERT_EQ(programs.size(), 18u);
  std::size_t packed_count = 0;
  for (const auto& p : programs) {
    ByteVec padded = p.bytes;
    if (padded.size() % 2 != 0) padded.push_back(0);
    const auto packed = pack_atomik_prg_v33(p.bytes);
    if (!packed) {
      const auto stream = pack_atomik_v33_padded(p.bytes);
      ASSERT_TRUE(stream) << p.name;
      EXPECT_GE(580 + stream->stream.size() + stream->stream.size() % 2, p.bytes.size()) << p.name;
      EXPECT_EQ(packed.error().debug(),
                "PackFailed { detail: \"crunched program would not be smaller than the original PRG\" }")
          << p.name;
      continue;
    }
    ++packed_count;
    EXPECT_LT(packed->size(), p.bytes.size()) << p.name;
    const auto found = atomik_v33_prg_find_payload(*packed);
    ASSERT_TRUE(found) << p.name;
    EXPECT_EQ(found->header_offset, 568u) << p.name;
    EXPECT_EQ(text(depack_atomik_prg_v33(*packed)), text(PackResult<ByteVec>(padded))) << p.name;
  }
  EXPECT_EQ(packed_count, 9u);
}

// MINIMAL.PRG behind the plain loader, the check program (BSS cleared,
// DATA pointer relocated from an odd table) behind it too, and GEMDOS.PRG
// with a NEOchrome picture behind its relocation table (bytes TOS does not
// load) behind the picture loader, with the picture's body marked.
TEST(AtomikLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  VQ_LOAD_CORPUS(neo, "packed/test_neo.raw");
  ASSERT_EQ(neo.size(), 128u + 32000u);
  ByteVec with_picture = gemdos;
  if (with_picture.size() % 2 != 0) with_picture.push_back(0);
  const auto body = static_cast<std::uint32_t>(with_picture.size() + 128);
  with_picture.insert(with_picture.end(), neo.begin(), neo.end());
  // The first run is the program the picture one unpacks to.
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG with a picture behind it", with_picture}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG plain", pack_atomik_prg_v33(minimal));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  // The check program is smaller than the loader: bytes behind its
  // relocation table, which TOS does not load, make it worth packing.
  ByteVec check = hatari_testing::hatari_check_program(scratch, true);
  check.insert(check.end(), minimal.begin(), minimal.end());
  add("check with an odd relocation stream", pack_atomik_prg_v33(check));
  const std::vector<std::uint32_t> offsets{body};
  add("GEMDOS.PRG picture", pack_atomik_prg_v33_picture(with_picture, offsets));
  EXPECT_EQ(text(depack_atomik_prg_v33(runs.back().program)), text(PackResult<ByteVec>(with_picture)));
  // The check program's code, DATA and relocations inside a picture body:
  // it runs only when the loader puts the body back into bitplanes.
  ByteVec check_in_body = hatari_testing::hatari_check_program(scratch, true);
  check_in_body.insert(check_in_body.end(), neo.begin(), neo.end());
  const std::vector<std::uint32_t> at_text{28};
  add("check with its code in a picture body", pack_atomik_prg_v33_picture(check_in_body, at_text));
  // Damaged members the loader must refuse before writing anything.
  auto plain = pack_atomik_prg_v33(minimal);
  ASSERT_TRUE(plain);
  ByteVec too_large = *plain;
  put_be32(too_large, 568, 0x00F00000);
  add("unpacked length past the memory", too_large);
  ByteVec past_text = *plain;
  put_be32(past_text, 572, static_cast<std::uint32_t>(testing::be32_at(past_text, 572) + 0x100000));
  add("stream past the loaded TEXT", past_text);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
