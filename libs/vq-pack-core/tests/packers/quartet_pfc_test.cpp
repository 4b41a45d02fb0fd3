// Quartet's packer (its token choices, held against a plain scan of every
// distance, and its bit coding) and the Program File Cruncher container:
// detection, identify, the run-table decoder with its failures and bounds,
// the packer's records and round trips of both.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "packers/quartet/quartet_parse.hpp"
#include "vq/pack/packers/pfc.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::from_hex;
using testing::text;

// A Quartet container of `unpacked` bytes whose stream is `bits` in reading
// order ('0' and '1'; anything else is skipped), the last byte padded with
// zeros; `packed` overrides the packed-length field.
ByteVec qpk_container(std::uint32_t unpacked, std::string_view bits, std::optional<std::uint32_t> packed = {}) {
  // The 12-byte header is the magic, then the unpacked length at 4 and the packed length at 8,
  // both big-endian. The resize zeroes the two fields until they are written below.
  ByteVec out = bytes("QPK!");
  out.resize(12);
  std::size_t n = 0;
  for (char c : bits) {
    if (c != '0' && c != '1') continue;
    // A byte is opened only when a bit needs it, so a bit count divisible by 8 leaves no empty
    // byte at the end and an empty `bits` gives the bare header.
    if (n % 8 == 0) out.push_back(0);
    // Bits fill each byte from the top: "10 0111" becomes 10011100, or 9C, with the last two bits
    // as padding.
    if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  testing::put_be32(out, 4, unpacked);
  // The default is taken from the finished container, so this has to come after the bits are
  // appended.
  testing::put_be32(out, 8, packed.value_or(static_cast<std::uint32_t>(out.size() - 12)));
  return out;
}

// The parse as the packer's rule states it: distances 1, 2, ... up to the
// window, the first strictly longer match kept, stopping at the longest
// possible one.
std::vector<NearestMatch> qpk_reference_parse(ByteSpan in) {
  std::vector<NearestMatch> tokens;
  std::size_t pos = 0;
  while (pos < in.size()) {
    // Length 1 with distance 0 stands for a token that is no match. Its length of 1 also makes
    // `pos` advance when nothing is found.
    NearestMatch best{1, 0};
    // The first byte has nothing behind it to copy, and a single remaining byte cannot make the
    // shortest match of 2.
    if (pos > 0 && in.size() - pos >= 2) {
      const std::size_t most = std::min<std::size_t>(in.size() - pos, kQuartetMaxMatch);
      std::size_t len_best = 0;
      std::size_t d_best = 0;
      // The bound by `pos` keeps `pos + l - d` from going below 0 while the output is still
      // shorter than the window.
      for (std::size_t d = 1; d <= std::min<std::size_t>(pos, kQuartetWindow); ++d) {
        // The source may run on into the bytes being matched. For "AAAA" at position 1, distance 1
        // gives length 3, comparing each byte with the one just before it.
        std::size_t l = 0;
        while (l < most && in[pos + l - d] == in[pos + l]) ++l;
        // The strict comparison makes the nearest distance win a tie, because distances are tried
        // in rising order. With `>=` the farthest would win and the tokens would differ from the
        // packer's.
        if (l > len_best) {
          len_best = l;
          d_best = d;
          if (l == most) break;
        }
      }
      // A match of one byte is dropped here and the position stays a single-byte token.
      if (len_best >= 2) best = NearestMatch{static_cast<std::uint32_t>(len_best), static_cast<std::uint32_t>(d_best)};
    }
    tokens.push_back(best);
    pos += best.length;
  }
  return tokens;
}

// The parentheses matter: they ask for `n` copies of `b`, where braces would be read as a list of
// two elements.
ByteVec qpk_repeat(std::size_t n, std::uint8_t b) { return ByteVec(n, b); }

// `a`, `b` and `c` joined.
ByteVec qpk_join(ByteVec a, const ByteVec& b, const ByteVec& c = {}) {
  // `a` is taken by value, so the appends do not touch the caller's vector.
  a.insert(a.end(), b.begin(), b.end());
  a.insert(a.end(), c.begin(), c.end());
  return a;
}

// Packs small inputs and compares whole containers bit for bit, so that a change of token choice
// shows up as well as a change of coding.
TEST(QuartetPack, TokenCoding) {
  struct Case {
    std::string_view name;
    ByteVec input;
    ByteVec packed;
  };
  // The expected bits follow five forms: 0 and a byte; 10 and a signed 4-bit step from the
  // previous byte, -8 to 7; 110 and a distance for length 2; 1110 and a distance for length 3;
  // 1111, the length less 4 in 8 bits, and a distance. Distances are stored less 1 in 12 bits. In
  // the 300-byte case the second match of 40 is stored as 36, or 00100100.
  const Case cases[] = {
      {"empty: the header alone", {}, qpk_container(0, "")},
      {"first byte 7 is a delta from 0", from_hex("07"), qpk_container(1, "10 0111")},
      {"first byte F8 is a delta of -8", from_hex("F8"), qpk_container(1, "10 1000")},
      {"first byte 08 is a literal", from_hex("08"), qpk_container(1, "0 00001000")},
      {"first byte F7 is a literal", from_hex("F7"), qpk_container(1, "0 11110111")},
      {"0 after FF is a delta of +1", from_hex("FF00"), qpk_container(2, "10 1111  10 0001")},
      {"a step of 8 is a literal", from_hex("4048"), qpk_container(2, "0 01000000  0 01001000")},
      {"a ramp of small steps", from_hex("0003060904"), qpk_container(5, "10 0000  10 0011  10 0011  10 0011  10 1011")},
      {"two-byte match", bytes("ABAB"), qpk_container(4, "0 01000001  10 0001  110 000000000001")},
      {"three-byte match", bytes("ABCABC"),
       qpk_container(6, "0 01000001  10 0001  10 0001  1110 000000000010")},
      // After a match the previous byte is the match's last byte.
      {"delta after a match", bytes("ABABC"),
       qpk_container(5, "0 01000001  10 0001  110 000000000001  10 0001")},
      // "AB" lies 3 and 6 bytes back; the nearer one wins.
      {"nearest of equal matches", bytes("ABxABzAB"),
       qpk_container(8, "0 01000001  10 0001  0 01111000  110 000000000010  0 01111010  110 000000000010")},
      {"259 equal bytes after the first: length field 255", qpk_repeat(260, 0),
       qpk_container(260, "10 0000  1111 11111111 000000000000")},
      {"300 equal bytes: literal, 259 and 40", qpk_repeat(300, 'A'),
       qpk_container(300, "0 01000001  1111 11111111 000000000000  1111 00100100 000000000000")},
  };
  // Both sides are compared as text, so a packer that returns an error shows that error next to
  // the expected bytes.
  for (const Case& c : cases) EXPECT_EQ(text(pack_quartet(c.input, QuartetOptions{})), text(c.packed)) << c.name;
}

// Pins the farthest distance to 4096, the largest that 12 bits can hold when the distance is
// stored less 1.
TEST(QuartetPack, WindowEdge) {
  // The pair at the end repeats the one at the start; the filler between
  // holds no A5, so no other source and no token across the pair.
  for (const std::size_t gap : {std::size_t{4094}, std::size_t{4095}}) {
    // The distance between the two pairs is the gap plus the 2 bytes of the first pair: 4094 gives
    // 4096 and 4095 gives 4097.
    const ByteVec input = qpk_join(from_hex("A55A"), testing::random_bytes(gap, 128, 7), from_hex("A55A"));
    const std::vector<NearestMatch> tokens = quartet_greedy_parse(input);
    // Must stop the test on failure, since the code below takes the last two tokens without
    // checking again.
    ASSERT_GE(tokens.size(), 2u);
    if (gap == 4094) {
      EXPECT_EQ(tokens.back(), (NearestMatch{2, 4096})) << "4096 bytes back is a match";
    } else {
      EXPECT_EQ(tokens.back(), (NearestMatch{1, 0})) << "4097 bytes back is not";
      // With no match in reach, the closing pair takes two tokens of its own, so the one before
      // the last is checked too.
      EXPECT_EQ(tokens[tokens.size() - 2], (NearestMatch{1, 0}));
    }
  }
}

// The reference scan tries every distance and is the definition of the right answer. Any faster
// search in the packer has to agree with it token for token, including which of several equal
// matches it picks.
TEST(QuartetPack, IndexedSearchGivesThePlainScansTokens) {
  ByteVec periodic;
  // Every 5,000 bytes all values go up by one, so matches reaching back over a step break off
  // there instead of running at full length through the whole input.
  for (std::size_t i = 0; i < 20000; ++i) periodic.push_back(static_cast<std::uint8_t>("abcabd"[i % 6] + (i / 5000)));
  // Words at random: many matches of middling length, as in text.
  const std::string_view words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog. "};
  ByteVec text_like;
  // The seed is fixed and the generator's raw output is used, which the C++ standard defines
  // exactly. The same text is therefore built on each run and platform.
  std::mt19937 pick(11);
  // Whole words are added, so the input may end a few bytes past 20,000.
  while (text_like.size() < 20000) {
    const std::string_view w = words[pick() % 8];
    text_like.insert(text_like.end(), w.begin(), w.end());
  }
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"two values", testing::random_bytes(12000, 2, 1)},
      {"four values", testing::random_bytes(12000, 4, 2)},
      {"all values", testing::random_bytes(8000, 256, 3)},
      {"zeros", qpk_repeat(9000, 0)},
      {"periodic with steps", periodic},
      {"repeated text", text_like},
      {"one byte", from_hex("41")},
      {"two bytes", from_hex("4141")},
  };
  // The tokens themselves are compared: two parses could give containers of equal size and still
  // choose different distances.
  for (const auto& c : cases) EXPECT_EQ(quartet_greedy_parse(c.input), qpk_reference_parse(c.input)) << c.name;
}

TEST(QuartetPack, RoundTrips) {
  const auto corpus = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  if (!corpus) {
    // `FAIL` returns from the test, so under CI a missing corpus is an error and the skip below is
    // reached only elsewhere.
    if (vq::testing::in_ci()) FAIL() << "corpus text missing";
    GTEST_SKIP() << "corpus text missing";
  }
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"corpus text", *corpus},      {"zeros", qpk_repeat(100000, 0)}, {"random", testing::random_bytes(100000, 256, 9)},
      {"one byte", from_hex("C3")}, {"empty", {}},
  };
  // Filled in case order and read by index below: 0 is the corpus text and 2 the random bytes.
  // Reordering the cases breaks the size checks.
  std::vector<std::size_t> sizes;
  for (const auto& c : cases) {
    const auto r = testing::round_trip("quartet", c.input, c.input);
    EXPECT_EQ(r.error, "") << c.name;
    EXPECT_TRUE(r.same) << c.name;
    sizes.push_back(r.packed.size());
  }
  // The text shrinks; random bytes grow by at most one bit in eight.
  EXPECT_LT(sizes[0], corpus->size() * 3 / 4);
  // The bound is the header, 9 bits for each byte as if all were literals, and one byte to spare:
  // 12 + 112,500 + 1.
  EXPECT_LE(sizes[2], 12 + 100000 * 9 / 8 + 1);
}

TEST(QuartetPack, SettingsChecks) {
  const PackerVersion* v = lookup_packer_version("quartet")->version;
  // The last field of the settings asks for optimal parsing, which is refused with an error rather
  // than ignored.
  EXPECT_EQ(text(v->pack_with_settings(bytes("abc"), PackSettings{std::nullopt, PackOptions{}, true})),
            "InvalidOptions { id: \"1_0\", detail: \"optimal parsing is not supported for this codec / mode\" }");
  // The 100 reported is neither the input's 3 bytes nor the container's 15 (12 of header and 21
  // bits of stream). A limit can thus refuse an input whose packed form would fit it.
  EXPECT_EQ(text(v->pack_with_settings(bytes("abc"), PackSettings{99, PackOptions{}, false})),
            "OutputTooLarge { unpacked: 100, limit: 99 }");
  // A limit of exactly 100 is accepted, and the output is the same as `TokenCoding` expects for
  // this byte.
  EXPECT_EQ(text(v->pack_with_settings(from_hex("07"), PackSettings{100, PackOptions{}, false})),
            text(qpk_container(1, "10 0111")));
}

TEST(QuartetCodec, HeaderFieldsAndLimits) {
  // The packed-length field is never read: the stream runs to the end.
  EXPECT_EQ(text(depack_quartet(qpk_container(3, "0 01000001  110 000000000000", 0))), "=414141");
  // The stream is a literal 41 and a match of 2 at distance 1. The field claims no stream in the
  // check above and far more than there is in this one, and both decode alike.
  EXPECT_EQ(text(depack_quartet(qpk_container(3, "0 01000001  110 000000000000", 0xFFFFFFFF))), "=414141");
  // A header declaring 4 GiB - 1 bytes: refused before anything is reserved
  // by every path that has a limit, and the plain decoder runs out of stream.
  const ByteVec huge = qpk_container(0xFFFFFFFF, "0 01000001");
  const PackerVersion* v = lookup_packer_version("quartet")->version;
  // 67108864 is 64 MiB, the limit that applies when the caller gives none, as in `depack` and with
  // default `UnpackSettings`.
  const std::string refused = "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }";
  EXPECT_EQ(text(v->depack(huge)), refused);
  // The caller's own limit takes the place of the default and is the one reported.
  EXPECT_EQ(text(v->depack_limited(huge, 1000)), "OutputTooLarge { unpacked: 4294967295, limit: 1000 }");
  EXPECT_EQ(text(v->depack_detected(huge, UnpackSettings{})), refused);
  EXPECT_EQ(text(v->depack_explicit(huge, UnpackSettings{})), refused);
  // The literal uses 9 of the 16 bits. The zero padding then reads as the start of another
  // literal, which needs 8 bits where 6 are left. The offset 2 counts from the start of the
  // stream, not of the container.
  EXPECT_EQ(text(depack_quartet(huge)), "CorruptInput { offset: 2, detail: \"Unexpected end of Quartet compressed stream\" }");
}

// A PFC container: the magic, the four length fields, the control stream
// and the literal stream; `unpacked` and `total` as given.
ByteVec pfc_container(std::uint32_t unpacked, const ByteVec& control, const ByteVec& literals,
                      std::string_view magic = "PFC ", std::uint32_t total = 0) {
  ByteVec out = bytes(magic);
  // Clears the four fields at 4 to 19. The control stream has to follow at 20 with the literals
  // straight after it, as only the lengths tell where one ends and the other begins.
  out.resize(20);
  testing::put_be32(out, 4, static_cast<std::uint32_t>(control.size()));
  testing::put_be32(out, 8, static_cast<std::uint32_t>(literals.size()));
  testing::put_be32(out, 12, unpacked);
  // The packer stores the summed length of its recorded runs here, as `Records` shows. The
  // decoding cases leave it 0 and still decode, so it does not steer the decoder.
  testing::put_be32(out, 16, total);
  out.insert(out.end(), control.begin(), control.end());
  out.insert(out.end(), literals.begin(), literals.end());
  return out;
}

TEST(PfcFormat, DetectAndIdentify) {
  // A complete container of 28 bytes: 20 of header, one record of 6 and 2 literals. A case below
  // cuts its last byte, and the error's offset 27 is then the end of the data.
  const ByteVec one_short = pfc_container(9, from_hex("41 000000 0009"), bytes("xy"));
  // Detection goes by the four magic bytes alone, so truncated containers are still detected and
  // it is identify that refuses them. Identify reports 3_2 for both magics, even where the case
  // names 3_3.
  const testing::DetectIdentifyCase cases[] = {
      {"PFC space", "pfc", pfc_container(9, from_hex("41 000000 0009"), {}), detect_pfc, "pfc@3_3 0 0; pfc@3_2 0 0",
       "3_2 packed 6 unpacked 9 header 20"},
      {"PFC3 under 3.3", "pfc@3_3", pfc_container(9, from_hex("41 000000 0009"), bytes("xy"), "PFC3"), detect_pfc,
       "pfc@3_3 0 0; pfc@3_2 0 0", "3_2 packed 8 unpacked 9 header 20"},
      {"magic alone", "pfc", bytes("PFC "), detect_pfc, "pfc@3_3 0 0; pfc@3_2 0 0",
       "HeaderTooShort { need: 20, got: 4 }"},
      {"three bytes", "pfc", bytes("PFC"), detect_pfc, "", "HeaderTooShort { need: 20, got: 3 }"},
      {"other magic", "pfc", pfc_container(0, {}, {}, "PFC2"), detect_pfc, "", "MagicMismatch { offset: 0 }"},
      {"streams past the end", "pfc", ByteVec(one_short.begin(), one_short.end() - 1), detect_pfc, "pfc@3_3 0 0; pfc@3_2 0 0", "CorruptInput { offset: 27, detail: \"PFC payload truncated\" }"},
      {"lengths that wrap 32 bits", "pfc", from_hex("50464320 FFFFFFFF 00000002 00000000 00000000"), detect_pfc,
       "pfc@3_3 0 0; pfc@3_2 0 0", "CorruptInput { offset: 20, detail: \"PFC payload truncated\" }"},
  };
  testing::expect_detect_identify(cases);
  // The total of 77 deliberately disagrees with the single run of 9, to show that identify passes
  // the stored field on without checking it. The 6 in the metadata is the control stream's length.
  const auto m = identify_pfc(pfc_container(9, from_hex("41 000000 0009"), bytes("xy"), "PFC ", 77));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(PfcMetadata{6, 77}));
  EXPECT_EQ(m->family, "pfc");
  EXPECT_EQ(m->codec, "pfc");
  EXPECT_EQ(m->input_len, 28u);
  EXPECT_FALSE(m->is_program);
}

// Covers the decoder's loop: copy literals up to a record's target, write the run, and after the
// last record fill the rest from the literals. The declared size cuts off each of these steps.
TEST(PfcFormat, Decodes) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  // A record is 6 bytes: the value, a 24-bit target in the output and a 16-bit count. With 2A
  // 000002 0003 and the literals abZ, ab is copied up to offset 2, three 2A follow and Z fills the
  // sixth byte. Error offsets count within the stream concerned: 6 is the second record in the
  // control stream, 1 the literal position once one byte is used.
  const Case cases[] = {
      {"empty", pfc_container(0, {}, {}), "="},
      {"literals alone", pfc_container(3, {}, bytes("abc")), "=616263"},
      {"run between literals", pfc_container(6, from_hex("2A 000002 0003"), bytes("abZ")), "=61622A2A2A5A"},
      {"PFC3 reads alike", pfc_container(6, from_hex("2A 000002 0003"), bytes("abZ"), "PFC3"), "=61622A2A2A5A"},
      {"two runs back to back", pfc_container(4, from_hex("01 000000 0002 02 000002 0002"), {}), "=01010202"},
      {"a part record is ignored", pfc_container(3, from_hex("2A 000000 0002 FFFF"), bytes("z")), "=2A2A7A"},
      {"five control bytes are no record", pfc_container(2, from_hex("2A 000000 00"), bytes("yz")), "=797A"},
      {"run cut at the size", pfc_container(2, from_hex("2A 000000 0009"), {}), "=2A2A"},
      {"records after the size are ignored", pfc_container(2, from_hex("2A 000000 0002 00 000000 0001"), {}), "=2A2A"},
      {"literals left over are ignored", pfc_container(1, {}, bytes("ab")), "=61"},
      {"target past the size", pfc_container(2, from_hex("2A 000005 0002"), bytes("abcde")), "=6162"},
      {"target below the output",
       pfc_container(6, from_hex("2A 000000 0003 2B 000002 0003"), {}),
       "CorruptInput { offset: 6, detail: \"PFC target offset before current output position\" }"},
      {"literals end before a target", pfc_container(6, from_hex("2A 000003 0003"), bytes("ab")),
       "CorruptInput { offset: 0, detail: \"PFC literal stream exhausted before target offset\" }"},
      {"literals end in the tail", pfc_container(6, from_hex("2A 000001 0003"), bytes("ab")),
       "CorruptInput { offset: 1, detail: \"PFC literal stream exhausted on trailing data\" }"},
      {"header alone declares bytes", pfc_container(1, {}, {}),
       "CorruptInput { offset: 0, detail: \"PFC literal stream exhausted on trailing data\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_pfc(c.input, std::nullopt)), c.expect) << c.name;
  // A stored length of 0 is a full 65,536-byte run.
  auto full = depack_pfc(pfc_container(65537, from_hex("2A 000000 0000"), bytes("z")), std::nullopt);
  ASSERT_TRUE(full);
  // If a count of 0 were taken as an empty run, the single literal could not fill 65,537 bytes and
  // decoding would fail.
  EXPECT_EQ(*full, qpk_join(ByteVec(65536, 0x2A), bytes("z")));
}

TEST(PfcFormat, BoundsAndLimits) {
  ByteVec hundred = testing::random_bytes(100, 256, 4);
  const ByteVec container = pfc_container(100, {}, hundred);
  // The declared size is held against the limit, and a size equal to the limit passes, as the next
  // check shows.
  EXPECT_EQ(text(depack_pfc(container, 10)), "OutputTooLarge { unpacked: 100, limit: 10 }");
  EXPECT_EQ(text(depack_pfc(container, 100)), text(hundred));
  // Each path with a limit refuses a header declaring 4 GiB - 1 bytes before
  // it reserves anything; the chain's detection path the same.
  const ByteVec huge = pfc_container(0xFFFFFFFF, {}, bytes("ab"));
  const std::string refused = "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }";
  // Both version names have to give the same results, down to the error texts.
  for (std::string_view format : {"pfc@3_2", "pfc@3_3"}) {
    const PackerVersion* v = lookup_packer_version(format)->version;
    EXPECT_EQ(text(v->depack(huge)), refused) << format;
    EXPECT_EQ(text(v->depack_limited(huge, 1000)), "OutputTooLarge { unpacked: 4294967295, limit: 1000 }") << format;
    EXPECT_EQ(text(v->depack_detected(huge, UnpackSettings{})), refused) << format;
    EXPECT_EQ(text(v->depack_explicit(huge, UnpackSettings{})), refused) << format;
    EXPECT_EQ(text(v->depack_limited(container, 10)), "OutputTooLarge { unpacked: 100, limit: 10 }") << format;
    // With the output discarded the call still succeeds, but returns no bytes: "=" is an empty
    // result, not an error.
    UnpackSettings discard;
    discard.discard_output = true;
    EXPECT_EQ(text(v->depack_explicit(container, discard)), "=") << format;
  }
  // The format's own entry point honours the limit in its settings too; 99 is one short of the
  // declared size.
  EXPECT_EQ(text(depack_entry_pfc(container, UnpackSettings{std::uint64_t{99}})),
            "OutputTooLarge { unpacked: 100, limit: 99 }");
  // Without a limit the decoder reserves no more than its streams can make
  // and reports the literals running out.
  EXPECT_EQ(text(depack_pfc(huge, std::nullopt)),
            "CorruptInput { offset: 0, detail: \"PFC literal stream exhausted on trailing data\" }");
}

TEST(PfcPack, Records) {
  struct Case {
    std::string_view name;
    ByteVec input;
    ByteVec packed;
  };
  // A record costs 6 bytes, so five equal bytes are cheaper as literals, and at six, where both
  // cost the same, the record is chosen. Targets count output bytes, not literals: in
  // "bbbbbxcccccc" the run starts at 6. The last header field sums the recorded runs only, so the
  // five b are not in it.
  const Case cases[] = {
      {"empty", {}, from_hex("50464320 00000000 00000000 00000000 00000000")},
      {"five equal bytes are literals", bytes("aaaaa"), pfc_container(5, {}, bytes("aaaaa"))},
      {"six are one record", bytes("aaaaaa"), pfc_container(6, from_hex("61 000000 0006"), {}, "PFC ", 6)},
      {"a run between literals", bytes("xyQQQQQQQz"), pfc_container(10, from_hex("51 000002 0007"), bytes("xyz"), "PFC ", 7)},
      {"a short run is kept with the literals", bytes("bbbbbxcccccc"),
       pfc_container(12, from_hex("63 000006 0006"), bytes("bbbbbx"), "PFC ", 6)},
      {"one byte", bytes("q"), pfc_container(1, {}, bytes("q"))},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_pfc(c.input)), text(c.packed)) << c.name;

  // 70,000 equal bytes: a full record stored as 0, then 4,464 at 65,536.
  const ByteVec run = qpk_join(bytes("ab"), ByteVec(70000, 0xEE));
  auto packed = pack_pfc(run);
  // The result is dereferenced below, so a failure has to end the test here.
  ASSERT_TRUE(packed);
  // Targets include the two literals in front: the first record covers 2 to 65,537, so the second
  // starts at 65,538, or 010002. Its count 1170 is 70,000 - 65,536 = 4,464.
  EXPECT_EQ(text(*packed), text(pfc_container(70002, from_hex("EE 000002 0000 EE 010002 1170"), bytes("ab"), "PFC ", 70000)));
  EXPECT_EQ(text(depack_pfc(*packed, std::nullopt)), text(run));
}

TEST(PfcPack, InputLimitAndSettings) {
  // The check is on the input's length, not on the targets its records would need: 16,777,216
  // bytes are refused, one fewer is accepted.
  EXPECT_EQ(text(pack_pfc(ByteVec(std::size_t{1} << 24, 0))),
            "PackFailed { detail: \"pfc input exceeds its 24-bit length field\" }");
  // The largest input that fits: its last record starts at 16 MiB - 65,536.
  const ByteVec largest((std::size_t{1} << 24) - 1, 7);
  // The input makes 255 full runs and one of 65,535, so the largest target, FF0000, and the
  // largest count stored as itself, FFFF, meet in the last record.
  const auto r = testing::round_trip("pfc", largest, largest);
  EXPECT_EQ(r.error, "");
  EXPECT_TRUE(r.same);
  const PackerVersion* v = lookup_packer_version("pfc@3_2")->version;
  EXPECT_EQ(text(v->pack_with_settings(bytes("abc"), PackSettings{std::nullopt, PackOptions{}, true})),
            "InvalidOptions { id: \"3_2\", detail: \"optimal parsing is not supported for this codec / mode\" }");
  // As with Quartet, the 100 is not the real size: the container for these 3 literals would take
  // 23 bytes.
  EXPECT_EQ(text(v->pack_with_settings(bytes("abc"), PackSettings{99, PackOptions{}, false})),
            "OutputTooLarge { unpacked: 100, limit: 99 }");
}

TEST(PfcPack, RoundTrips) {
  const auto corpus = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.raw");
  if (!corpus) {
    if (vq::testing::in_ci()) FAIL() << "corpus text missing";
    GTEST_SKIP() << "corpus text missing";
  }
  ByteVec runs;
  // Lengths go round from 0 to 12, on both sides of the 6 bytes from which a run is recorded. The
  // value changes with each step and stays below 200, so neighbouring runs do not merge.
  for (std::size_t i = 0; i < 200; ++i) runs.insert(runs.end(), i % 13, static_cast<std::uint8_t>(i));
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"corpus text", *corpus},          {"zeros", ByteVec(200000, 0)}, {"random", testing::random_bytes(100000, 256, 5)},
      {"runs of 0 to 12", runs},         {"one byte", from_hex("00")},  {"empty", {}},
  };
  // The cases run through both version names, since each is looked up separately even though they
  // read and write the same container.
  for (std::string_view format : {"pfc@3_2", "pfc@3_3"}) {
    for (const auto& c : cases) {
      const auto r = testing::round_trip(format, c.input, c.input);
      EXPECT_EQ(r.error, "") << format << " " << c.name;
      EXPECT_TRUE(r.same) << format << " " << c.name;
    }
  }
  // The chain finds the container by its magic.
  auto packed = pack_pfc(runs);
  ASSERT_TRUE(packed);
  // No format is given, so the chain has to detect the container itself before it can decode it.
  EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), text(runs));
}

}  // namespace
}  // namespace vq::pack
