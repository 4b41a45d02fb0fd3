#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vq/pack/packers/detect_rules.hpp"
#include "packers/sentry/reference.hpp"
#include "packers/sentry/tables.hpp"
#include "vq/pack/packers/sentry.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::from_hex;
using testing::text;

std::string sentry_hits(const std::vector<DetectHit>& hits) {
  std::string s;
  for (const DetectHit& h : hits) {
    if (!s.empty()) s += "; ";
    s += fmt::format("{}@{} {}", h.family, h.version.value_or("-"), h.detail);
  }
  return s;
}

std::string meta_text(const PackResult<PackMetadata>& m) {
  if (!m) return m.error().debug();
  return fmt::format("{} packed {} unpacked {} header {}{}", m->version, m->packed_len.value_or(0),
                     m->unpacked_len.value_or(0), m->header_len.value_or(0), m->is_program ? " prg" : "");
}

// One literal 41 below the first word; the word's top bits are the mode
// bits 1 1 and the code 0 0.
const ByteVec kOneByte = from_hex("41 000000C1 01000000 536E7432");

// Hand-made streams, each showing one rule of the decoder.
TEST(SentryDecode, HandMadeStreams) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"one literal", kOneByte, "=41"},
      {"one trailing zero byte", vq::testing::concat({kOneByte, {0}}), "=41"},
      {"two trailing zero bytes", vq::testing::concat({kOneByte, {0, 0}}), "MagicMismatch { offset: 10 }"},
      {"picture mode", from_hex("41 00000041 01000000 536E7432"),
       "PackFailed { detail: \"Sentry picture-mode data depack is not implemented\" }"},
      {"sample mode", from_hex("41 00000081 01000000 536E7432"),
       "PackFailed { detail: \"Sentry sample-mode data depack is not implemented\" }"},
      // One data bit above the marker: the second mode bit needs a word.
      {"no word for the second mode bit", from_hex("00000040 01000000 536E7432"),
       "HeaderTooShort { need: 4, got: 0 }"},
      {"zero unpacked length", from_hex("41 000000C1 00000000 536E7432"),
       "CorruptInput { offset: 5, detail: \"Sentry data stream declares zero unpacked length\" }"},
      {"body shorter than a word", from_hex("C1 01000000 536E7432"), "HeaderTooShort { need: 4, got: 1 }"},
      // 11, then 1 0 and the distance 1: nothing above the first byte yet.
      {"copy first", from_hex("020010E0 02000000 536E7432"),
       "CorruptInput { offset: 0, detail: \"Sentry string copy reads past the decoded output\" }"},
      // The same with distance 0 copies each byte onto itself.
      {"copy of distance 0 first", from_hex("020000E0 02000000 536E7432"), "=0000"},
      // 11, 0 1 1, then 00 000 0000 00000.
      {"literal-run levels all zero", from_hex("020000D8 05000000 536E7432"),
       "CorruptInput { offset: 0, detail: \"Sentry literal-run table did not terminate\" }"},
      {"literal with nothing below", from_hex("020000C0 01000000 536E7432"),
       "CorruptInput { offset: 0, detail: \"Sentry one-byte literal reads before the packed input\" }"},
      // 11, 0 1 0: a run of 2 with one byte below the word.
      {"run with one byte below", from_hex("41 020000D0 02000000 536E7432"),
       "CorruptInput { offset: 0, detail: \"Sentry literal run reads before the packed input\" }"},
      {"run longer than the output", from_hex("4142 020000D0 01000000 536E7432"),
       "CorruptInput { offset: 1, detail: \"Sentry literal run writes past the output start\" }"},
      // 11, 0 0 (literal 41), then a copy of 3 at distance 1 with 2 bytes left.
      {"copy longer than the output", from_hex("41 020000CC 03000000 536E7432"),
       "CorruptInput { offset: 0, detail: \"Sentry string copy writes past the output start\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_sentry(c.input, kSentryMagic2)), c.expect) << c.name;
}

TEST(SentryDecode, TrailerReads) {
  struct Case {
    ByteVec input;
    std::string snt2;
    std::string v230;  // identify of 2.30
  };
  const Case cases[] = {
      {{}, "HeaderTooShort { need: 8, got: 0 }", "MagicMismatch { offset: 0 }"},
      {from_hex("53"), "HeaderTooShort { need: 4, got: 1 }", "MagicMismatch { offset: 0 }"},
      {from_hex("536E74 00"), "HeaderTooShort { need: 4, got: 3 }", "MagicMismatch { offset: 0 }"},
      {from_hex("00 536E7432"), "HeaderTooShort { need: 4, got: 1 }", "HeaderTooShort { need: 4, got: 1 }"},
      {from_hex("0000000000 536E7433"), "MagicMismatch { offset: 5 }", "=2.30 packed 9 unpacked 0 header 0"},
      {from_hex("0000000000 536E7434"), "MagicMismatch { offset: 5 }", "MagicMismatch { offset: 5 }"},
      {from_hex("00 2A000000 536E7432 00"), "=42", "=2.30 packed 10 unpacked 42 header 0"},
  };
  for (const Case& c : cases) {
    const auto t = parse_sentry_trailer(c.input, kSentryMagic2);
    EXPECT_EQ(t ? fmt::format("={}", t->unpacked_len) : t.error().debug(), c.snt2);
    const auto m = identify_with_format("sentry@2.30", c.input);
    EXPECT_EQ(m ? "=" + meta_text(m) : m.error().debug(), c.v230);
  }
}

TEST(SentryDecode, Snt3BelongsTo230) {
  ByteVec snt3 = kOneByte;
  snt3.back() = '3';
  for (std::string_view format : {"sentry@2.02", "sentry@2.05", "sentry@2.11", "sentry@2.20"}) {
    EXPECT_EQ(text(unpack_with_format(snt3, format, UnpackSettings{})), "MagicMismatch { offset: 9 }") << format;
    EXPECT_EQ(text(unpack_with_format(kOneByte, format, UnpackSettings{})), "=41") << format;
  }
  EXPECT_EQ(text(unpack_with_format(snt3, "sentry@2.30", UnpackSettings{})), "=41");
  EXPECT_EQ(text(unpack_with_format(kOneByte, "sentry@2.30", UnpackSettings{})), "=41");
  // The chain reads "Snt2" data with the default version.
  EXPECT_EQ(text(unpack_with_format(kOneByte, std::nullopt, UnpackSettings{})), "=41");
  EXPECT_EQ(sentry_hits(detect_sentry(snt3)), "sentry@2.30 9");
  EXPECT_EQ(sentry_hits(detect_sentry(kOneByte)), "sentry@- 9");
  EXPECT_EQ(sentry_hits(detect_sentry(vq::testing::concat({kOneByte, {0}}))), "sentry@- 9");
  EXPECT_EQ(sentry_hits(detect_sentry(vq::testing::concat({kOneByte, {0, 0}}))), "");
}

TEST(SentryPack, KnownStreams) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string greedy;
    std::string optimal;
  };
  const std::string one = "=41020000C001000000536E7432";
  // A copy of 57 at distance 1 (its source ends at the second-last byte),
  // then a run of the last two bytes.
  const std::string equal59 = "=4141023030D73B000000536E7432";
  // 58 distinct bytes are one run of the longest code (11, then 011 00
  // 000 0000 11111: 19 bits in word 0), its bytes below the word; a 59th
  // starts a run of 1, whose code 00 comes first in reading order.
  ByteVec distinct58;
  for (int i = 0; i < 58; ++i) distinct58.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  ByteVec distinct59 = distinct58;
  distinct59.push_back(0xF0);
  const std::string run58 = text(PackResult<ByteVec>(distinct58)) + "02E003D83A000000536E7432";
  const std::string run58_1 = text(PackResult<ByteVec>(distinct59)) + "02F800C63B000000536E7432";
  const Case cases[] = {
      {"one byte", from_hex("41"), one, one},
      {"59 equal bytes", ByteVec(59, 0x41), equal59, equal59},
      {"58 distinct bytes", distinct58, run58, run58},
      {"59 distinct bytes", distinct59, run58_1, run58_1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(pack_sentry(c.input, true, kSentryMagic2)), c.greedy) << c.name;
    EXPECT_EQ(text(pack_sentry_optimal(c.input, kSentryMagic2)), c.optimal) << c.name;
  }
  EXPECT_EQ(text(pack_sentry({}, true, kSentryMagic2)),
            "PackFailed { detail: \"Sentry data pack does not accept empty input\" }");
  EXPECT_EQ(text(pack_sentry_optimal({}, kSentryMagic2)),
            "PackFailed { detail: \"Sentry data pack does not accept empty input\" }");
}

// Inputs of every token kind decode back to themselves, with and without
// the mode bits and trailer.
TEST(SentryPack, RoundTrips) {
  std::vector<std::pair<std::string, ByteVec>> inputs;
  ByteVec distinct;
  for (int i = 0; i < 59; ++i) distinct.push_back(static_cast<std::uint8_t>(i * 7 + 1));
  inputs.emplace_back("58 distinct bytes and one more", distinct);
  ByteVec text_like;
  for (int i = 0; i < 3000; ++i) text_like.push_back(static_cast<std::uint8_t>("the quick brown fox "[i % 20] + (i / 997)));
  inputs.emplace_back("repeats at all distances", text_like);
  ByteVec far;
  for (int i = 0; i < 20000; ++i) far.push_back(static_cast<std::uint8_t>((i * 2654435761u) >> 13));
  std::copy_n(far.begin() + 100, 700, far.begin() + 9000);  // a long copy from 8900 bytes on
  inputs.emplace_back("far copies", far);
  inputs.emplace_back("zeros", ByteVec(5000, 0));
  for (const auto& [name, input] : inputs) {
    for (const bool optimal : {false, true}) {
      auto packed = optimal ? pack_sentry_optimal(input, kSentryMagic3) : pack_sentry(input, true, kSentryMagic3);
      ASSERT_TRUE(packed) << name;
      EXPECT_EQ(depack_sentry(*packed, kSentryMagic3), input) << name << " optimal " << optimal;
    }
    auto body = pack_sentry(input, false, kSentryMagic2);
    ASSERT_TRUE(body) << name;
    EXPECT_EQ(depack_sentry_prg_stream(*body, static_cast<std::uint32_t>(input.size())), input) << name;
  }
}

// The packer remembers, per distance, how far the input agrees with itself;
// comparing every candidate afresh must choose the same copies. Runs and
// periods are where the remembered stretches are long; a run broken every
// 600 bytes, and runs longer than the window, make stretches end at other
// distances than the one taken.
TEST(SentryPack, RememberedComparisonsChooseAsFullCompare) {
  struct Case {
    std::string_view name;
    ByteVec input;
  };
  ByteVec period2;
  for (int i = 0; i < 30000; ++i) period2.push_back(i % 2 == 0 ? 0x12 : 0x34);
  ByteVec broken_runs(40000, 0);
  for (std::size_t i = 599; i < broken_runs.size(); i += 600) broken_runs[i] = static_cast<std::uint8_t>(i / 600);
  ByteVec periods;
  for (int i = 0; i < 30000; ++i) periods.push_back(static_cast<std::uint8_t>(i % (3 + (i / 4000)) + (i / 9000)));
  std::vector<Case> cases = {
      {"zeros", ByteVec(20000, 0)},
      {"period 2", period2},
      {"runs broken every 600 bytes", broken_runs},
      {"growing periods", periods},
      {"random bytes", testing::random_bytes(20000, 256, 7)},
      {"four-letter alphabet", testing::random_bytes(20000, 4, 3)},
      {"mutated copies", testing::mutated_copies(20000)},
      {"one byte", from_hex("41")},
      {"two equal bytes", from_hex("4141")},
  };
  if (const auto raw = ::vq::testing::read_file(::vq::testing::corpus_dir() / "packed/test_C1.raw")) {
    cases.push_back({"test_C1.raw", *raw});
  } else if (::vq::testing::in_ci()) {
    FAIL() << "packed/test_C1.raw missing";
  }
  for (const Case& c : cases) {
    for (const bool data : {false, true}) {
      const auto fast = pack_sentry(c.input, data, kSentryMagic3);
      ASSERT_TRUE(fast) << c.name;
      EXPECT_EQ(text(fast), text(pack_sentry_full_compare(c.input, data, kSentryMagic3))) << c.name << " data " << data;
    }
  }
}

// A copy of 2 reaches 255 bytes at most: a pair repeated 300 bytes on
// costs what distinct bytes cost.
TEST(SentryPack, PairsBeyondTheShortWindowStayLiterals) {
  // No two bytes follow each other twice: 0 to 255, then 0, 2, 4 and so on.
  ByteVec input;
  for (int i = 0; i < 303; ++i) input.push_back(static_cast<std::uint8_t>(i < 256 ? i : 2 * (i - 256)));
  ByteVec repeated = input;
  repeated[300] = 0;
  repeated[301] = 1;
  EXPECT_EQ(pack_sentry(repeated, true, kSentryMagic2)->size(), pack_sentry(input, true, kSentryMagic2)->size());
  EXPECT_EQ(pack_sentry_optimal(repeated, kSentryMagic2)->size(), pack_sentry_optimal(input, kSentryMagic2)->size());
}

// Damaged streams end in an error or some output, never a crash; a stream
// cut at the front runs out before its output is complete.
TEST(SentryDecode, DamagedStreamsEndCleanly) {
  ByteVec input;
  for (int i = 0; i < 2000; ++i) input.push_back(static_cast<std::uint8_t>("sentry data "[i % 12] ^ (i / 50)));
  const ByteVec packed = *pack_sentry(input, true, kSentryMagic2);
  std::size_t cuts = 0;
  std::size_t failed = 0;
  for (std::size_t cut = 1; cut < packed.size() - 8; cut += 7) {
    ByteVec damaged(packed.begin() + static_cast<std::ptrdiff_t>(cut), packed.end());
    ++cuts;
    failed += depack_sentry(damaged, kSentryMagic2) ? 0 : 1;
    ByteVec flipped = packed;
    flipped[cut] ^= 0x5A;
    (void)depack_sentry(flipped, kSentryMagic2);
  }
  EXPECT_EQ(failed, cuts);
}

TEST(SentryVersions, Lookups) {
  for (std::string_view format : {"sentry", "sentry@2_20", "sentry@2.20", "sentry@220"}) {
    auto v = lookup_packer_version(format);
    ASSERT_TRUE(v) << format;
    EXPECT_EQ(v->version->version_id(), "2.20") << format;
  }
}

// One zero byte may follow the magic; a second one is no longer a trailer.
TEST(SentryVersions, ZeroByteAfterTheMagic) {
  const ByteVec one = from_hex("41 000000C1 01000000 536E7432 00");
  const ByteVec two = from_hex("41 000000C1 01000000 536E7432 0000");
  for (std::string_view format : {"sentry@2.05", "sentry@2.11", "sentry@2.20"}) {
    const std::string v(format.substr(7));
    EXPECT_EQ(meta_text(identify_with_format(format, one)), v + " packed 14 unpacked 1 header 0") << format;
    EXPECT_EQ(text(unpack_with_format(one, format, UnpackSettings{})), "=41") << format;
    EXPECT_EQ(meta_text(identify_with_format(format, two)), "MagicMismatch { offset: 10 }") << format;
  }
  EXPECT_EQ(text(unpack_with_format(one, std::nullopt, UnpackSettings{})), "=41");
}

TEST(SentryVersions, PackSettings) {
  ByteVec input(40, 0x11);
  const PackSettings prg_optimal{std::nullopt, SentryOptions{PackMode::prg, LoaderFlavour::corrected}, true};
  EXPECT_EQ(text(pack_with_format("sentry@2.20", input, prg_optimal)),
            "InvalidOptions { id: \"2.20\", detail: \"optimal parsing is not supported for this codec / mode\" }");
  const PackSettings prg{std::nullopt, SentryOptions{PackMode::prg, LoaderFlavour::corrected}, false};
  EXPECT_EQ(text(pack_with_format("sentry@2.02", input, prg)), "PackNotSupported { id: \"sentry@2.02\" }");
  EXPECT_EQ(text(pack_with_format("sentry@2.05", input, prg)),
            "InvalidOptions { id: \"sentry\", detail: \"PRG pack requires a GEMDOS executable input\" }");
  const PackSettings small{50, PackOptions{}, false};
  EXPECT_EQ(text(pack_with_format("sentry@2.11", input, small)), "OutputTooLarge { unpacked: 100, limit: 50 }");
  // 2.30 writes "Snt3".
  const auto packed = pack_with_format("sentry@2.30", input, PackSettings{});
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->back(), '3');
}

// Optimal packing keeps the greedy result only when it is strictly shorter.
// The optimal parse prices a literal at 9 bits, so on small inputs the
// greedy parse can win; on a tie the optimal bytes are kept.
TEST(SentryVersions, OptimalKeepsTheShorter) {
  ByteVec mixed;
  for (int i = 0; i < 4000; ++i) mixed.push_back(static_cast<std::uint8_t>((i * i) % 97 < 30 ? 'a' + i % 5 : i % 251));
  struct Case {
    std::string_view name;
    ByteVec input;
    int greedy_minus_optimal;  // the sign of the length difference
  };
  const Case cases[] = {
      {"greedy shorter", from_hex("000000030002010000000002020303010200010100030100020302020200010003"), -1},
      {"same length, other bytes", from_hex("0200010101020202010202020200010102010000"), 0},
      {"optimal shorter", mixed, 1},
  };
  for (const Case& c : cases) {
    const auto greedy = *pack_sentry(c.input, true, kSentryMagic2);
    const auto optimal = *pack_sentry_optimal(c.input, kSentryMagic2);
    const auto diff = static_cast<std::int64_t>(greedy.size()) - static_cast<std::int64_t>(optimal.size());
    ASSERT_EQ((diff > 0) - (diff < 0), c.greedy_minus_optimal) << c.name;
    if (diff == 0) {
      ASSERT_NE(greedy, optimal) << c.name;
    }
    const auto chosen = pack_with_format("sentry@2.05", c.input, PackSettings{std::nullopt, PackOptions{}, true});
    ASSERT_TRUE(chosen) << c.name;
    EXPECT_EQ(*chosen, diff < 0 ? greedy : optimal) << c.name;
  }
}

TEST(SentryVersions, LimitRefusesBeforeDecoding) {
  // The body is not a valid stream: only the declared length is looked at.
  const ByteVec input = from_hex("FFFFFFFF 64000000 536E7432");
  for (std::string_view format : {"sentry@2.02", "sentry@2.20", "sentry@2.30"}) {
    const auto v = lookup_packer_version(format);
    EXPECT_EQ(text(v->version->depack_limited(input, 99)), "OutputTooLarge { unpacked: 100, limit: 99 }") << format;
    EXPECT_EQ(text(v->version->depack_explicit(input, UnpackSettings{50, {}, false})),
              "OutputTooLarge { unpacked: 100, limit: 50 }")
        << format;
  }
  // Without a limit the 64 MiB cap still holds.
  const ByteVec huge = from_hex("FFFFFFFF FFFFFFFF 536E7432");
  EXPECT_EQ(text(lookup_packer_version("sentry")->version->depack(huge)),
            "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
}

// A packed program as the loader leaves it: header, banner, NOP marker and
// lengths in place (the loader code itself is not needed to read one).
struct ProgramShape {
  std::string_view version;
  bool corrected;
  std::uint32_t loader_len;
};

ByteVec sentry_program(const ProgramShape& s, ByteSpan plain) {
  const auto release = *sentry_prg_release_for_loader(s.version, !s.corrected);
  ByteVec prg(s.loader_len, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  std::copy(release.banner.begin(), release.banner.end(), prg.begin() + s.loader_len - 40);
  std::copy_n(from_hex("4E714E71").begin(), 4, prg.begin() + release.nop_marker);
  if (s.corrected) std::copy_n(from_hex("72007403").begin(), 4, prg.begin() + release.corrected_test);
  testing::put_be32(prg, release.unpacked_len_field, static_cast<std::uint32_t>(plain.size()));
  const auto body = *pack_sentry(plain, false, kSentryMagic2);
  prg.insert(prg.end(), body.begin(), body.end());
  return prg;
}

TEST(SentryProgram, EveryReleaseAndLoader) {
  ByteVec plain(28, 0);
  plain[0] = 0x60;
  plain[1] = 0x1A;
  for (int i = 0; i < 500; ++i) plain.push_back(static_cast<std::uint8_t>(i % 40 < 20 ? i % 7 : i));
  const ProgramShape shapes[] = {{"2.05", false, 536}, {"2.05", true, 600}, {"2.11", false, 540},
                                 {"2.11", true, 608},  {"2.20", false, 514}, {"2.20", true, 582},
                                 {"2.30", false, 516}, {"2.30", true, 584}};
  for (const ProgramShape& s : shapes) {
    const ByteVec prg = sentry_program(s, plain);
    const std::string format = fmt::format("sentry@{}", s.version);
    EXPECT_EQ(sentry_hits(detect_sentry(prg)), fmt::format("sentry@{} {}", s.version, s.loader_len)) << format;
    EXPECT_EQ(meta_text(identify_with_format(format, prg)),
              fmt::format("{} packed {} unpacked 528 header {} prg", s.version, prg.size() - s.loader_len,
                          s.loader_len));
    EXPECT_EQ(unpack_with_format(prg, format, UnpackSettings{}), plain) << format;
    // The whole chain finds it too.
    auto outcome = unpack_with_format(prg, std::nullopt, UnpackSettings{});
    ASSERT_TRUE(outcome) << format;
    EXPECT_EQ(*outcome, plain) << format;
  }
}

TEST(SentryProgram, WhatIsNotAProgram) {
  ByteVec plain(100, 0x33);
  const ByteVec prg = sentry_program({"2.20", false, 514}, plain);
  // Shorter than its loader: read as data, which has no trailer (its last
  // byte, 0, is set aside).
  const ByteVec cut(prg.begin(), prg.begin() + 513);
  EXPECT_FALSE(sentry_prg_find_payload(cut, "2.20"));
  EXPECT_EQ(text(lookup_packer_version("sentry@2.20")->version->depack(cut)), "MagicMismatch { offset: 508 }");
  ByteVec no_marker = prg;
  no_marker[110] = 0;
  EXPECT_FALSE(sentry_prg_find_payload(no_marker, "2.20"));
  ByteVec no_header = prg;
  no_header[1] = 0x1B;
  EXPECT_FALSE(sentry_prg_find_payload(no_header, "2.20"));
  // The 2.20 banner is not the 2.30 one, though the offsets are shared.
  EXPECT_FALSE(sentry_prg_find_payload(prg, "2.30"));
  EXPECT_FALSE(sentry_prg_find_payload(prg, "2.02"));
  // A zero length in the loader's field.
  ByteVec zero = prg;
  testing::put_be32(zero, 242, 0);
  EXPECT_EQ(text(depack_sentry_prg(zero, "2.20")),
            "PackFailed { detail: \"Sentry PRG stream does not accept zero unpacked length\" }");
}

// A loader-sized block for the builder: the header of the templates
// (absflag FFFF, the release's BSS), the banner near its end, the NOP marker
// and, for a corrected loader, the corrected-code test bytes. Not a loader:
// it shows the layout the builder writes and that the reader finds.
ByteVec sentry_block(const SentryPrgRelease& r) {
  ByteVec b(r.loader_len, 0);
  b[0] = 0x60;
  b[1] = 0x1A;
  b[26] = 0xFF;
  b[27] = 0xFF;
  std::copy(r.banner.begin(), r.banner.end(), b.begin() + r.loader_len - 30);
  std::copy_n(from_hex("4E714E71").begin(), 4, b.begin() + r.nop_marker);
  if (!r.historical) std::copy_n(from_hex("72007403").begin(), 4, b.begin() + r.corrected_test);
  return b;
}

// A GEMDOS program of `text_len` TEXT bytes, absflag `absflag` and the
// relocation stream `relocs` behind a symbol-less header.
ByteVec sentry_plain_program(std::uint32_t text_len, std::uint16_t absflag, const ByteVec& relocs) {
  ByteVec p(28, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  testing::put_be32(p, 2, text_len);
  p[26] = static_cast<std::uint8_t>(absflag >> 8);
  p[27] = static_cast<std::uint8_t>(absflag);
  for (std::uint32_t i = 0; i < text_len; ++i) p.push_back(static_cast<std::uint8_t>(i % 13 < 6 ? 0x4E : i));
  p.insert(p.end(), relocs.begin(), relocs.end());
  return p;
}

// What the loader needs of a program: the reader's errors pass unchanged,
// the relocation stream must be there and end, and an absolute program's
// must be empty.
TEST(SentryProgram, InputChecks) {
  const std::string kExplicit =
      "PackFailed { detail: \"Sentry executable loader requires an explicit GEMDOS relocation table\" }";
  ByteVec huge = sentry_plain_program(64, 0, from_hex("00000000"));
  testing::put_be32(huge, 2, 0xFFFFFFF0u);
  testing::put_be32(huge, 6, 0x20u);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"single zero longword", sentry_plain_program(64, 0, from_hex("00000000")), ""},
      {"single zero longword, absolute", sentry_plain_program(64, 0xFFFF, from_hex("00000000")), ""},
      {"fix-ups at 4 and 10", sentry_plain_program(64, 0, from_hex("00000004 06 00")), ""},
      {"no relocation stream", sentry_plain_program(64, 0, {}), kExplicit},
      {"three bytes of stream", sentry_plain_program(64, 0, from_hex("000000")), kExplicit},
      {"no end byte", sentry_plain_program(64, 0, from_hex("00000004 06 08")), kExplicit},
      {"absolute with fix-ups", sentry_plain_program(64, 0xFFFF, from_hex("00000004 00")), kExplicit},
      {"fix-up outside TEXT and DATA", sentry_plain_program(64, 0, from_hex("0000003E 00")),
       "PackFailed { detail: \"initial relocation offset out of bounds\" }"},
      // The reader refuses the sum first; it never reaches the loader's own
      // test of the same sum.
      {"text and data beyond 32 bits", huge,
       "PackFailed { detail: \"PRG segment lengths exceed the address space\" }"},
      {"not a program", ByteVec(40, 0x11),
       "InvalidOptions { id: \"sentry\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"header cut", from_hex("601A0000"),
       "InvalidOptions { id: \"sentry\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
  };
  for (const Case& c : cases) {
    const auto ok = check_sentry_prg_input(c.input);
    EXPECT_EQ(ok ? "" : ok.error().debug(), c.expect) << c.name;
    if (!c.expect.empty()) {
      for (const bool historical : {false, true}) {
        const auto packed = pack_sentry_prg(c.input, "2.20", historical);
        EXPECT_EQ(packed ? "built" : packed.error().debug(), c.expect) << c.name;
      }
    }
  }
}

// The builder's patches, for every release and loader: the text length at 2
// and at the second field, the program's length, the relocation stream's
// offset; then the bare body, and the packed program reads back whole.
TEST(SentryProgram, BuilderLayout) {
  const ByteVec plain = sentry_plain_program(400, 0, from_hex("00000004 06 0A 00"));
  for (const std::string_view version : kSentryPrgVersions) {
    for (const bool historical : {true, false}) {
      SCOPED_TRACE(fmt::format("{} historical {}", version, historical));
      const auto release = *sentry_prg_release_for_loader(version, historical);
      const ByteVec block = sentry_block(release);
      const auto built = build_sentry_prg(plain, release, block);
      ASSERT_TRUE(built) << built.error().debug();
      const ByteVec body = *pack_sentry(plain, false, kSentryMagic2);
      const std::uint32_t text_len = release.loader_len + static_cast<std::uint32_t>(body.size()) - 28;
      ASSERT_EQ(built->size(), release.loader_len + body.size());
      EXPECT_EQ(testing::be32_at(*built, 2), text_len);
      if (release.second_text_len_field) {
        EXPECT_EQ(testing::be32_at(*built, *release.second_text_len_field), text_len);
      }
      EXPECT_EQ(testing::be32_at(*built, release.unpacked_len_field), plain.size());
      EXPECT_EQ(testing::be32_at(*built, release.reloc_offset_field), plain.size() - 7);
      // Nothing else of the block changed.
      ByteVec unpatched(built->begin(), built->begin() + release.loader_len);
      for (std::uint32_t at : {std::uint32_t{2}, release.unpacked_len_field, release.reloc_offset_field,
                               release.second_text_len_field.value_or(2)}) {
        std::fill_n(unpatched.begin() + at, 4, 0);
      }
      EXPECT_EQ(unpatched, block);
      EXPECT_TRUE(std::equal(body.begin(), body.end(), built->begin() + release.loader_len));
      EXPECT_EQ(sentry_hits(detect_sentry(*built)), fmt::format("sentry@{} {}", version, release.loader_len));
      EXPECT_EQ(unpack_with_format(*built, fmt::format("sentry@{}", version), UnpackSettings{}), plain);
    }
  }
  const auto release = *sentry_prg_release_for_loader("2.11", false);
  EXPECT_EQ(text(build_sentry_prg(plain, release, ByteVec(release.loader_len - 1, 0))),
            "PackFailed { detail: \"internal: the Sentry loader does not have its release's length\" }");
}

// The emulator tests' programs through the builder and back.
TEST(SentryProgram, CorpusProgramsRoundTrip) {
  const auto programs = testing::hatari_test_programs();
  if (programs.empty() && !vq::testing::in_ci()) GTEST_SKIP() << "corpus programs missing";
  ASSERT_EQ(programs.size(), 18u);
  const auto release = *sentry_prg_release_for_loader("2.30", false);
  const ByteVec block = sentry_block(release);
  for (const auto& p : programs) {
    ASSERT_TRUE(check_sentry_prg_input(p.bytes)) << p.name;
    const auto built = build_sentry_prg(p.bytes, release, block);
    ASSERT_TRUE(built) << p.name << ": " << built.error().debug();
    EXPECT_EQ(text(unpack_with_format(*built, "sentry@2.30", UnpackSettings{})), text(PackResult<ByteVec>(p.bytes)))
        << p.name;
    // Behind the stored corrected loader too (xbiostst.prg's stream is the
    // single zero longword).
    const auto packed = pack_sentry_prg(p.bytes, "2.11", false);
    ASSERT_TRUE(packed) << p.name << ": " << packed.error().debug();
    EXPECT_EQ(text(unpack_with_format(*packed, "sentry@2.11", UnpackSettings{})), text(PackResult<ByteVec>(p.bytes)))
        << p.name;
  }
}

// The historical loaders move and clear in whole longwords and read the
// first relocation longword at once: what they cannot run is refused, the
// message naming the corrected loader.
TEST(SentryProgram, HistoricalLoaderRefusals) {
  const std::string refused =
      "PackFailed { detail: \"the historical Sentry 2.05 loader fails on a program whose TEXT and DATA are not a "
      "multiple of 4 bytes long or whose relocation table starts at an odd offset; the corrected loader "
      "(loader=corrected) runs it\" }";
  ByteVec odd_symbols = sentry_plain_program(64, 0, from_hex("00000004 00"));
  testing::put_be32(odd_symbols, 14, 1);  // one symbol byte: the stream starts at 93
  odd_symbols.insert(odd_symbols.begin() + 92, 0x00);
  ByteVec odd_symbols_absolute = odd_symbols;
  odd_symbols_absolute[26] = 0xFF;
  odd_symbols_absolute[27] = 0xFF;
  testing::put_be32(odd_symbols_absolute, 93, 0);
  struct Case {
    std::string_view name;
    ByteVec input;
    bool refused;
  };
  const Case cases[] = {
      {"TEXT of 64", sentry_plain_program(64, 0, from_hex("00000000")), false},
      {"TEXT of 66", sentry_plain_program(66, 0, from_hex("00000000")), true},
      {"TEXT of 65", sentry_plain_program(65, 0, from_hex("00000000")), true},
      {"stream at an odd offset", odd_symbols, true},
      {"stream at an odd offset, absolute", odd_symbols_absolute, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(check_sentry_prg_input(c.input)) << c.name;
    const auto packed = pack_sentry_prg(c.input, "2.05", true);
    // Until the stored loaders come, a program the guard lets through ends
    // at the template.
    EXPECT_EQ(!packed && packed.error().debug() == refused, c.refused) << c.name << ": " << text(packed);
  }
}

// The library forms around the release table and the stub texts.
TEST(SentryProgram, LibraryForms) {
  struct Case {
    std::string_view version;
    std::optional<std::uint32_t> stub_len;
  };
  const Case cases[] = {{"2.05", 536}, {"2.11", 540}, {"2.20", 514}, {"2.30", 516}, {"2.02", std::nullopt},
                        {"2_20", std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(sentry_prg_stub_len(c.version), c.stub_len) << c.version;
    const auto r = sentry_prg_release(c.version);
    EXPECT_EQ(r ? fmt::format("{} {}", r->loader_len, r->historical) : r.error().debug(),
              c.stub_len ? fmt::format("{} true", *c.stub_len)
                         : "PackFailed { detail: \"unsupported Sentry PRG release\" }")
        << c.version;
  }
  const std::string unsupported = "PackFailed { detail: \"unsupported Sentry PRG release\" }";
  EXPECT_EQ(text(sentry_prg_template("2.40", false)), unsupported);
  EXPECT_EQ(text(sentry_prg_historical_template("2.02")), unsupported);
  EXPECT_EQ(text(pack_sentry_prg_corrected(sentry_plain_program(64, 0, from_hex("00000000")), "2.02")),
            unsupported);
  EXPECT_EQ(text(decode_sentry_stub_hex("601a4E7")),
            "PackFailed { detail: \"Sentry PRG stub hex has odd length\" }");
  EXPECT_EQ(text(decode_sentry_stub_hex("601a4E7G")), "PackFailed { detail: \"invalid Sentry PRG stub hex\" }");
  EXPECT_EQ(text(decode_sentry_stub_hex("601a4E71")), "=601A4E71");
}

struct SentryLoaderCase {
  std::string_view version;
  bool historical;
  std::string_view source;
};
constexpr SentryLoaderCase kSentryLoaders[] = {
    {"2.05", true, "v2_05_historical"}, {"2.05", false, "v2_05_corrected"}, {"2.11", true, "v2_11_historical"},
    {"2.11", false, "v2_11_corrected"}, {"2.20", true, "v2_20_historical"}, {"2.20", false, "v2_20_corrected"},
    {"2.30", true, "v2_30_historical"}, {"2.30", false, "v2_30_corrected"},
};

// Each stored loader is its source assembled, and lays out what the
// release table says: length, header (BSS, absflag FFFF), the NOP marker,
// the corrected-code test (72 00 74 03 in the corrected loader only), the
// patch fields (zero or the template's text length), the move.l opcode of
// the relocation field, and the banner with its zero byte at the end.
TEST(SentryLoader, StoredTextsAreTheirSourcesAndFitTheTable) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/sentry/loaders";
  EXPECT_EQ(hatari_testing::loader_source_count(dir), std::size(kSentryLoaders));
  const std::uint32_t bss[] = {0, 11652, 11678, 11676};
  for (const SentryLoaderCase& c : kSentryLoaders) {
    SCOPED_TRACE(c.source);
    const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / (std::string(c.source) + ".s"));
    ASSERT_TRUE(assembled);
    const auto stored = sentry_prg_template(c.version, c.historical);
    ASSERT_TRUE(stored) << stored.error().debug();
    EXPECT_EQ(text(PackResult<ByteVec>(*assembled)), text(stored)) << "run scripts/build-loaders";
    const ByteVec& b = *stored;
    const auto r = *sentry_prg_release_for_loader(c.version, c.historical);
    ASSERT_EQ(b.size(), r.loader_len);
    EXPECT_EQ(testing::be32_at(b, 2), r.loader_len - 28);
    EXPECT_EQ(testing::be32_at(b, 6), 0u);
    const auto release_index = static_cast<std::size_t>(
        std::find(std::begin(kSentryPrgVersions), std::end(kSentryPrgVersions), c.version) -
        std::begin(kSentryPrgVersions));
    EXPECT_EQ(testing::be32_at(b, 10), bss[release_index]);
    EXPECT_EQ(testing::be32_at(b, 14), 0u);
    EXPECT_EQ(testing::be32_at(b, 22), 0u);
    EXPECT_EQ(b[26], 0xFF);
    EXPECT_EQ(b[27], 0xFF);
    EXPECT_EQ(testing::be32_at(b, r.nop_marker), 0x4E714E71u);
    EXPECT_EQ(testing::be32_at(b, r.corrected_test) == 0x72007403u, !c.historical);
    EXPECT_EQ(b[r.reloc_offset_field - 2], 0x20);
    EXPECT_EQ(b[r.reloc_offset_field - 1], 0x3C);
    EXPECT_EQ(testing::be32_at(b, r.reloc_offset_field), 0u);
    EXPECT_EQ(testing::be32_at(b, r.unpacked_len_field), 0u);
    if (r.second_text_len_field) {
      EXPECT_EQ(testing::be32_at(b, *r.second_text_len_field), r.loader_len - 28);
    }
    const std::string tail(b.end() - static_cast<std::ptrdiff_t>(r.banner.size()) - 1, b.end());
    EXPECT_EQ(tail, std::string(r.banner) + '\0');
    EXPECT_EQ(sentry_hits(detect_sentry(b)), fmt::format("sentry@{} {}", c.version, r.loader_len));
  }
}

// The corrected loader of a release is not the historical one padded: the
// two agree from the NOP marker to the first relocation read, and differ
// in the three places, seen by their opcodes in the finish (from that read
// to the unpacked-length field): the first relocation longword read byte
// by byte (72 00 74 03, then lsl.l #8,d1 / move.b (a0)+,d1) or at once
// (move.l (a0)+,d1); TEXT and DATA moved with their last 1 to 3 bytes
// (move.b (a0)+,(a1)+) or in longwords only; the BSS cleared exactly
// (clr.b (a1)+ and 16-byte blocks) or in longwords from its start.
TEST(SentryLoader, CorrectedDiffersInTheThreePlaces) {
  const auto has_word = [](ByteSpan b, std::size_t from, std::size_t to, std::uint16_t w) {
    for (std::size_t i = from; i + 1 < to; i += 2) {
      if ((b[i] << 8 | b[i + 1]) == w) return true;
    }
    return false;
  };
  for (const std::string_view version : kSentryPrgVersions) {
    SCOPED_TRACE(version);
    const auto h = *sentry_prg_template(version, true);
    const auto c = *sentry_prg_template(version, false);
    const auto rh = *sentry_prg_release_for_loader(version, true);
    const auto rc = *sentry_prg_release_for_loader(version, false);
    EXPECT_EQ(rc.loader_len - rh.loader_len, rc.unpacked_len_field - rh.unpacked_len_field);
    EXPECT_TRUE(std::equal(h.begin() + 6, h.begin() + 28, c.begin() + 6));
    EXPECT_TRUE(std::equal(h.begin() + rh.nop_marker, h.begin() + rh.corrected_test, c.begin() + rc.nop_marker));
    EXPECT_EQ(testing::be32_at(c, rc.corrected_test), 0x72007403u);
    EXPECT_EQ(h[rh.corrected_test], 0x22);  // move.l (a0)+,d1
    EXPECT_EQ(h[rh.corrected_test + 1], 0x18);
    struct Opcode {
      std::uint16_t word;
      bool corrected;  // found in the corrected finish, not in the historical one
    };
    const Opcode opcodes[] = {
        {0xE189, true},   // lsl.l #8,d1
        {0x1218, true},   // move.b (a0)+,d1
        {0x12D8, true},   // move.b (a0)+,(a1)+
        {0x4219, true},   // clr.b (a1)+
        {0x5680, false},  // addq.l #3,d0: longwords rounded up
    };
    for (const Opcode& o : opcodes) {
      EXPECT_EQ(has_word(c, rc.corrected_test, rc.unpacked_len_field, o.word), o.corrected) << std::hex << o.word;
      EXPECT_EQ(has_word(h, rh.corrected_test, rh.unpacked_len_field, o.word), !o.corrected) << std::hex << o.word;
    }
  }
}

// Packed with each stored loader: the rows of the builder test, and
// programs that read back whole.
TEST(SentryLoader, ProgramsWithTheStoredLoaders) {
  const ByteVec single_zero = sentry_plain_program(64, 0, from_hex("00000000"));
  const ByteVec single_zero_absolute = sentry_plain_program(64, 0xFFFF, from_hex("00000000"));
  const ByteVec fixups = sentry_plain_program(400, 0, from_hex("00000004 06 0A 00"));
  for (const SentryLoaderCase& c : kSentryLoaders) {
    SCOPED_TRACE(c.source);
    const auto r = *sentry_prg_release_for_loader(c.version, c.historical);
    const auto loader = *sentry_prg_template(c.version, c.historical);
    for (const ByteVec* plain : {&single_zero, &single_zero_absolute, &fixups}) {
      const auto packed = pack_sentry_prg(*plain, c.version, c.historical);
      ASSERT_TRUE(packed) << packed.error().debug();
      EXPECT_EQ(*packed, *build_sentry_prg(*plain, r, loader));
      const ByteVec body = *pack_sentry(*plain, false, kSentryMagic2);
      EXPECT_EQ(testing::be32_at(*packed, 2), r.loader_len + body.size() - 28);
      if (r.second_text_len_field) {
        EXPECT_EQ(testing::be32_at(*packed, *r.second_text_len_field), r.loader_len + body.size() - 28);
      }
      EXPECT_EQ(testing::be32_at(*packed, r.unpacked_len_field), plain->size());
      EXPECT_EQ(sentry_hits(detect_sentry(*packed)), fmt::format("sentry@{} {}", c.version, r.loader_len));
      EXPECT_EQ(unpack_with_format(*packed, std::nullopt, UnpackSettings{}), *plain);
      const auto versioned = pack_with_format(
          fmt::format("sentry@{}", c.version), *plain,
          PackSettings{std::nullopt,
                       SentryOptions{PackMode::prg, c.historical ? LoaderFlavour::historical : LoaderFlavour::corrected},
                       false});
      EXPECT_EQ(text(versioned), text(packed));
    }
    // A declared length of 0xFFFFFFFF is refused before anything is made,
    // under the default limit and under the caller's.
    ByteVec huge = *pack_sentry_prg(fixups, c.version, c.historical);
    testing::put_be32(huge, r.unpacked_len_field, 0xFFFFFFFFu);
    EXPECT_EQ(text(unpack_with_format(huge, fmt::format("sentry@{}", c.version), UnpackSettings{})),
              "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
    EXPECT_EQ(text(unpack_with_format(huge, fmt::format("sentry@{}", c.version), UnpackSettings{1000, {}, false})),
              "OutputTooLarge { unpacked: 4294967295, limit: 1000 }");
  }
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared (also at an odd address)
// and, relocated, its DATA pointer moved from a stream at an odd offset:
// the corrected loaders only, which the historical ones would stop on. A
// packed program whose declared length cannot fit under the loader's copy
// must not run.
TEST(SentryLoaderRun, PackedProgramsRunLikeTheirOriginals) {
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
  const ByteVec check_plain = hatari_testing::hatari_check_program(scratch, false);
  const ByteVec check_relocated = hatari_testing::hatari_check_program(scratch, true);
  const ByteVec check_odd = hatari_testing::hatari_odd_bss_program(scratch);
  for (const SentryLoaderCase& c : kSentryLoaders) {
    const std::string loader = fmt::format(" {}", c.source);
    if (c.historical) {
      add("GEMDOS.PRG" + loader, pack_sentry_prg(gemdos, c.version, true));
    } else {
      add("MINIMAL.PRG" + loader, pack_sentry_prg(minimal, c.version, false));
      add("check without relocations" + loader, pack_sentry_prg(check_plain, c.version, false));
      add("check with an odd relocation stream" + loader, pack_sentry_prg(check_relocated, c.version, false));
      add("check with an odd BSS start" + loader, pack_sentry_prg(check_odd, c.version, false));
    }
  }
  auto packed = pack_sentry_prg(minimal, "2.20", false);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  testing::put_be32(huge, 310, 16u << 20);
  add("file too large", huge);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

// The corpus has no Sentry file: its text goes through every version, both
// parsers, and back.
TEST(SentryVersions, CorpusTextRoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  EXPECT_EQ(testing::greedy_and_optimal_round_trips(
                {"sentry@2.02", "sentry@2.05", "sentry@2.11", "sentry@2.20", "sentry@2.30"}, raw),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace vq::pack
