#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/ranges.h>

#include "optimal/engine.hpp"
#include "optimal/match_support.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/lzh/lh1.hpp"
#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/detect_rules.hpp"
#include "vq/pack/packers/jam.hpp"
#include "vq/pack/packers/pmc.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/unpack_chain.hpp"

namespace vq::pack {
namespace {

ByteVec member(std::string_view magic, std::uint32_t a, std::uint32_t b, std::size_t total) {
  ByteVec out(std::max<std::size_t>(total, magic.size()), 0);
  std::copy(magic.begin(), magic.end(), out.begin());
  for (int i = 0; i < 4 && total >= 12; ++i) {
    out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(a >> (24 - 8 * i));
    out[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b >> (24 - 8 * i));
  }
  return out;
}

TEST(JamHeader, EachMethodKeepsItsLengthsInItsOwnPlaces) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;  // "unpacked end method" or the error
  };
  const Case cases[] = {
      {"LZH with an empty stream", member("LZH!", 5, 0, 12), "5 12 0"},
      {"LZH stream length past the input", member("LZH!", 5, 1, 12),
       "CorruptInput { offset: 8, detail: \"packed length exceeds blob size\" }"},
      {"LZW member length", member("LZW!", 7, 20, 24), "7 20 1"},
      {"LZW end before the stream", member("LZW!", 7, 11, 24),
       "CorruptInput { offset: 8, detail: \"packed end precedes packed start\" }"},
      {"LSD member length less 4", member("LSD!", 9, 16, 20), "9 20 2"},
      {"AUTM as LSD", member("AUTM", 9, 16, 20), "9 20 3"},
      {"Ice lengths swapped", member("Ice!", 14, 3, 14), "3 14 4"},
      {"Ice length 11", member("Ice!", 11, 3, 14),
       "CorruptInput { offset: 8, detail: \"packed end precedes packed start\" }"},
      {"Ice length past the input", member("Ice!", 15, 3, 14),
       "CorruptInput { offset: 4, detail: \"packed length exceeds blob size\" }"},
      {"trailing bytes ignored", member("LZW!", 7, 12, 40), "7 12 1"},
      {"three bytes", ByteVec{'L', 'Z', 'H'}, "MagicMismatch { offset: 0 }"},
      {"known magic, five bytes", member("LZH!", 0, 0, 5), "HeaderTooShort { need: 8, got: 5 }"},
      {"four bytes", member("LZH!", 0, 0, 4), "HeaderTooShort { need: 8, got: 4 }"},
      {"unknown magic", member("ICE!", 14, 3, 14), "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) {
    auto h = parse_jam_header(c.input);
    const std::string got = h ? std::to_string(h->unpacked_len) + " " + std::to_string(h->payload_end) + " " +
                                    std::to_string(static_cast<int>(h->method))
                              : h.error().debug();
    EXPECT_EQ(got, c.expect) << c.name;
    // The detect names a version exactly when the header parses.
    const auto hits = detect_jam(c.input);
    EXPECT_EQ(hits.size(), h ? 1u : 0u) << c.name;
    if (h && !hits.empty()) {
      EXPECT_EQ(*hits[0].version, h->method == JamMethod::Autm ? "2_3" : "4_0") << c.name;
    }
  }
}


using testing::hits_text;
using testing::meta_text;
using testing::text;

ByteVec with_stream(ByteVec header, std::initializer_list<std::uint8_t> stream) {
  header.insert(header.end(), stream.begin(), stream.end());
  return header;
}

// Hand-made members, one code of each method per row; the streams are read
// from their last byte downwards.
TEST(JamDecode, HandMadeMembers) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      // V2: the literal, then the count bits 1 0 above the marker; trailer 00 00.
      {"V2 one literal", with_stream(member("LSD!", 1, 12, 12), {'X', 0xA0, 0x00, 0x00}), "=58"},
      {"AUTM as V2", with_stream(member("AUTM", 1, 12, 12), {'X', 0xA0, 0x00, 0x00}), "=58"},
      // An odd stream: a pad byte and the trailer 80 00.
      // Two literals (count bits 1 1 00) make an odd stream: a pad byte and the trailer 80 00.
      {"V2 pad byte", with_stream(member("LSD!", 2, 14, 12), {'X', 'Y', 0xC8, 0x55, 0x80, 0x00}), "=5859"},
      // The stream reaches its start with two bytes still to make.
      {"V2 stream ends early", with_stream(member("LSD!", 3, 12, 12), {'X', 0xA0, 0x00, 0x00}),
       "CorruptInput { offset: 12, detail: \"JAM V2 stream ended before the declared length\" }"},
      // LZW: a flag byte of 1 and the literal below it.
      {"LZW one literal", with_stream(member("LZW!", 1, 14, 12), {'Q', 0x01}), "=51"},
      // A first match at ring position 4077 reads the spaces before the data.
      {"LZW spaces", with_stream(member("LZW!", 3, 15, 12), {0xF0, 0xED, 0x00}), "=202020"},
      {"LZW match past the start", with_stream(member("LZW!", 2, 15, 12), {0xF0, 0xED, 0x00}),
       "CorruptInput { offset: 12, detail: \"LZW match underflows output\" }"},
      {"LZW spaces past the start", with_stream(member("LZW!", 1, 15, 12), {0xF0, 0xEC, 0x00}),
       "CorruptInput { offset: 12, detail: \"space run underflows output\" }"},
      // ICE: a literal, then a two-byte match with the lowest offset code,
      // which repeats the byte produced last.
      {"ICE run of one byte", with_stream(member("Ice!", 15, 3, 12), {0x00, 'Z', 0x81}), "=5A5A5A"},
      {"ICE one literal", with_stream(member("Ice!", 14, 1, 12), {'Z', 0xA0}), "=5A"},
      // Pack-Ice's picture flag below the tokens: clear, it changes nothing;
      // set, it asks for a pass this method does not have.
      {"ICE literal over a clear picture flag", with_stream(member("Ice!", 15, 1, 12), {0x00, 'Z', 0xA0}), "=5A"},
      {"ICE literal over a set picture flag", with_stream(member("Ice!", 15, 1, 12), {0x80, 'Z', 0xA0}),
       "CorruptInput { offset: 12, detail: \"ICE stream sets the picture flag, which the JAM ICE method does not "
       "restore\" }"},
      {"ICE match above the output", with_stream(member("Ice!", 13, 2, 12), {0x01}),
       "CorruptInput { offset: 11, detail: \"ICE match source out of bounds\" }"},
      {"LZH nothing to decode", member("LZH!", 0, 0, 12), "="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(depack_jam_container(c.input)), c.expect) << c.name;
  }
  // Streams below any header, through the decoders themselves.
  EXPECT_EQ(text(depack_jam_v2(ByteVec{0, 0, 0}, 12, 3, 1)), "CorruptInput { offset: 3, detail: \"V2 stream too short\" }");
  EXPECT_EQ(text(depack_jam_v2(ByteVec{0x80, 0, 0, 0}, 0, 4, 1)),
            "CorruptInput { offset: 0, detail: \"V2 literal run underflows\" }");
  EXPECT_EQ(text(depack_jam_v2(ByteVec{0x80, 0, 0}, 0, 4, 1)), "HeaderTooShort { need: 4, got: 3 }");
  EXPECT_EQ(text(depack_jam_lzw(ByteVec{0x00}, 1, 1)),
            "CorruptInput { offset: 0, detail: \"LZW match underflows packed stream\" }");
  EXPECT_EQ(text(depack_jam_lzw(ByteVec{0x01}, 1, 1)), "CorruptInput { offset: 0, detail: \"packed cursor underflow\" }");
  EXPECT_EQ(text(depack_jam_ice(ByteVec{0x80}, 1, 1)), "CorruptInput { offset: 0, detail: \"ICE bitstream exhausted\" }");
  EXPECT_EQ(text(depack_jam_lzh(ByteVec{}, 0, 1)), "CorruptInput { offset: 0, detail: \"LZH packed cursor underflow\" }");
}

TEST(JamDecode, CorpusFilesGiveTheOriginals) {
  const testing::CorpusOriginal cases[] = {
      {"test_C1.jam4.0_ice", "jam@4_0", "test_C1.raw"},
      {"test_C1.jam4.0_lzh", "jam@4_0", "test_C1.raw"},
      {"test_C1.jam4.0_lzw", "jam@4_0", "test_C1.raw"},
      {"test_C1.jam4.0_v2", "jam@4_0", "test_C1.raw"},
      {"test_C1.jam4.0_lzh", "jam@3_0", "test_C1.raw"},
      {"test_C1.jam4.0_v2", "jam@2_1", "test_C1.raw"},
      // The chain's choice for a 2.20 text container gives its original too.
      {"test_C1.ice_22", "jam@4_0", "test_C1.raw"},
  };
  const auto check = testing::check_corpus_originals(cases);
  if (check.found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(check.found, std::size(cases));
  EXPECT_EQ(check.failures, std::vector<std::string>{});
}

// Cut real members are refused or decoded within their buffers (ASan build).
TEST(JamDecode, CutCorpusMembers) {
  std::size_t found = 0;
  for (std::string_view file : {"test_C1.jam4.0_ice", "test_C1.jam4.0_lzh", "test_C1.jam4.0_lzw", "test_C1.jam4.0_v2"}) {
    auto packed = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / file);
    if (!packed) continue;
    ++found;
    auto header = parse_jam_header(*packed);
    ASSERT_TRUE(header) << file;
    EXPECT_EQ(header->payload_end, packed->size()) << file;
    for (std::size_t cut = 12; cut < packed->size(); cut += packed->size() / 37) {
      // The stream's last bytes are lost, the header still names them.
      ByteVec part(packed->begin(), packed->begin() + static_cast<std::ptrdiff_t>(cut));
      auto out = depack_jam_v40(*header, part);
      if (out) {
        EXPECT_EQ(out->size(), header->unpacked_len) << file << " " << cut;
      }
    }
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, 4u);
}

// A JAM 1.0 stream whose first word holds `bits` (in reading order) and no
// body, declaring `unpacked` bytes.
ByteVec jam10_stream(std::string_view bits, std::uint32_t unpacked) {
  std::uint32_t first = 1u << bits.size();
  for (std::size_t i = 0; i < bits.size(); ++i) first |= std::uint32_t(bits[i] == '1') << i;
  ByteVec out(12, 0);
  testing::put_be32(out, 0, first);
  testing::put_be32(out, 4, first);
  testing::put_be32(out, 8, unpacked);
  return out;
}

// Bytes where a two-byte sequence seldom repeats near itself.
ByteVec noise(std::size_t n, std::uint32_t seed) {
  ByteVec out(n);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

TEST(Jam10, DecoderFailures) {
  ByteVec big(12, 0);
  testing::put_be32(big, 8, 0x4000001);
  ByteVec cut = *pack_jam_v10(noise(3000, 7));
  cut.erase(cut.begin(), cut.begin() + 40);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expect;
  } cases[] = {
      {"eleven bytes", ByteVec(11, 0), "HeaderTooShort { need: 12, got: 11 }"},
      {"three bytes", ByteVec(3, 0), "HeaderTooShort { need: 12, got: 3 }"},
      {"64 MiB and one", big, "OutputTooLarge { unpacked: 67108865, limit: 67108864 }"},
      {"declares nothing", jam10_stream("", 0), "="},
      {"2-byte match at offset 0", jam10_stream("0100000000", 2),
       "CorruptInput { offset: 0, detail: \"JAM 1.0 match has zero offset\" }"},
      {"match source past the end", jam10_stream("0100000101", 2),
       "CorruptInput { offset: 0, detail: \"JAM 1.0 match source out of bounds\" }"},
      {"two literals for one byte", jam10_stream("00001" "01000001" "01000010", 1),
       "CorruptInput { offset: 0, detail: \"JAM 1.0 literal run overruns output\" }"},
      {"match past the start", jam10_stream("00000" "01000001" "01" "00000001", 2),
       "CorruptInput { offset: 0, detail: \"JAM 1.0 match overruns output\" }"},
      {"body cut", cut, "CorruptInput { offset: 0, detail: \"JAM 1.0 packed cursor underflow\" }"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(depack_jam_v10(c.input)), c.expect) << c.name;
  // A run lists its bytes from the last to the first.
  EXPECT_EQ(text(depack_jam_v10(jam10_stream("00001" "01000001" "01000010", 2))), "=4241");
}

TEST(Jam10, RoundTrips) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  ByteVec ten(10, 'z');
  ByteVec far(700, 0);
  std::copy_n("abc", 3, far.begin());
  std::copy_n("abc", 3, far.begin() + 600);
  far[3] = 1;  // a 3-byte match 600 bytes back is too far for its code
  const ByteVec rows[] = {{}, {'q'}, ten, noise(265, 1), noise(70000, 2), far, ByteVec(9000, 0x55), raw};
  for (const ByteVec& in : rows) {
    auto packed = pack_jam_v10(in);
    ASSERT_TRUE(packed) << in.size();
    EXPECT_EQ(text(depack_jam_v10(*packed)), text(in)) << in.size();
    // The checksum is the XOR of every word before it.
    std::uint32_t x = 0;
    for (std::size_t at = 0; at + 8 < packed->size(); at += 4) x ^= *bytes_read_be_u32(*packed, at);
    EXPECT_EQ(x, *bytes_read_be_u32(*packed, packed->size() - 8)) << in.size();
  }
  EXPECT_EQ(text(pack_jam_v10({})), "=000000010000000100000000");
  // Ten equal bytes: a run of the last two (00 001, 'z', 'z'), then eight
  // copied at offset 1 (110, 7 in 8 bits, 1 in 12): 44 bits, one body word.
  EXPECT_EQ(pack_jam_v10(ten)->size(), 16u);
  // The first word takes the first 12 of them, 00001 0111101, lowest bit first.
  EXPECT_EQ(*bytes_read_be_u32(*pack_jam_v10(ten), 4), 0x1BD0u);
  EXPECT_LT(pack_jam_v10(raw)->size(), raw.size() * 7 / 10);
}

// The corpus's 1.0 and JEK files end in "JEK!": the stream's length word
// is the one before those four bytes, and the file reads the same without
// them. JEK 1.3 wrote exactly our 1.0 stream.
TEST(Jam10, CorpusFilesWithTheJekTrailer) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  std::size_t found = 0;
  for (std::string_view file : {"test_C1.jam1.0", "test_C1.jek_1.3", "test_C1.jek_2.3"}) {
    auto packed = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / file);
    if (!packed) continue;
    ++found;
    ASSERT_GT(packed->size(), 16u) << file;
    EXPECT_EQ(std::string(packed->end() - 4, packed->end()), "JEK!") << file;
    const ByteVec bare(packed->begin(), packed->end() - 4);
    for (const ByteVec* input : {static_cast<const ByteVec*>(&*packed), &bare}) {
      EXPECT_EQ(text(depack_jam_v10(*input)), text(raw)) << file << " " << input->size();
      EXPECT_EQ(text(unpack_with_format(*input, "jam@1_0", UnpackSettings{})), text(raw)) << file << " " << input->size();
      EXPECT_EQ(text(unpack_with_format(*input, "jam@1_1", UnpackSettings{std::uint64_t{raw.size()}})), text(raw))
          << file;
      EXPECT_EQ(text(unpack_with_format(*input, "jam@1_0", UnpackSettings{std::uint64_t{raw.size() - 1}})),
                fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", raw.size(), raw.size() - 1))
          << file;
      auto meta = identify_with_format("jam@1_0", *input);
      ASSERT_TRUE(meta) << file;
      EXPECT_EQ(meta->unpacked_len, raw.size()) << file;
      EXPECT_EQ(meta->input_len, input->size()) << file;
    }
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, 3u);
  auto jek = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / "test_C1.jek_1.3");
  ASSERT_TRUE(jek);
  ByteVec ours = *pack_jam_v10(raw);
  ours.insert(ours.end(), {'J', 'E', 'K', '!'});
  EXPECT_EQ(ours, *jek);
  // "JEK!" alone, or after fewer than 12 bytes, is still too short.
  EXPECT_EQ(text(depack_jam_v10(testing::bytes("JEK!"))), "HeaderTooShort { need: 12, got: 0 }");
  EXPECT_EQ(text(depack_jam_v10(ByteVec{0, 0, 0, 0, 0, 0, 0, 0, 'J', 'E', 'K', '!'})),
            "HeaderTooShort { need: 12, got: 8 }");
}

TEST(JamEncode, MembersDecodeToTheirInput) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  ByteVec runs(6000, 0);
  for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<std::uint8_t>((i / 700) * 3);
  const ByteVec rows[] = {{}, {'X'}, testing::bytes("abc"), testing::bytes("abcd"), ByteVec(17, ' '), noise(19, 3), runs,
                          noise(5000, 4), raw};
  for (JamMethod m : {JamMethod::Lzh, JamMethod::V2, JamMethod::Lzw, JamMethod::Ice}) {
    for (const ByteVec& in : rows) {
      auto packed = pack_jam_method(in, m, false, std::nullopt);
      ASSERT_TRUE(packed) << static_cast<int>(m) << " " << in.size() << " " << packed.error().debug();
      EXPECT_EQ(jam_member_method(*packed), m);
      EXPECT_EQ(text(depack_jam_container(*packed)), text(in)) << static_cast<int>(m) << " " << in.size();
    }
  }
  // A narrow window still decodes, and costs bytes on the text.
  for (JamMethod m : {JamMethod::V2, JamMethod::Ice}) {
    auto narrow = pack_jam_method(raw, m, false, 64);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(text(depack_jam_container(*narrow)), text(raw));
    EXPECT_GT(narrow->size(), pack_jam_method(raw, m, false, std::nullopt)->size());
  }
  EXPECT_EQ(text(pack_jam_method(testing::bytes("X"), JamMethod::V2, false, std::nullopt)), "=4C534421000000010000000C58A00000");
  EXPECT_EQ(text(pack_jam_method({}, JamMethod::V2, false, std::nullopt)), "=4C5344210000000000000008");
  EXPECT_EQ(text(pack_jam_method({}, JamMethod::Ice, false, std::nullopt)), "=496365210000000C00000000");
  EXPECT_EQ(text(pack_jam_method({}, JamMethod::Lzw, false, std::nullopt)), "=4C5A5721000000000000000C");
  // The empty input still codes one literal, the 0 byte at the coding
  // position: nine bits 110001100.
  EXPECT_EQ(text(pack_jam_method({}, JamMethod::Lzh, false, std::nullopt)), "=4C5A4821000000000000000200C6");
}

// The real 4.0 packer's LZH, LZW and ICE members are these parses byte for
// byte; its V2 member too, but for the pad byte nothing reads: the data
// pack leaves it 0.
TEST(JamEncode, RealMembersAreTheseParses) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  const struct {
    std::string_view file;
    JamMethod method;
  } cases[] = {{"test_C1.jam4.0_lzh", JamMethod::Lzh}, {"test_C1.jam4.0_lzw", JamMethod::Lzw},
               {"test_C1.jam4.0_ice", JamMethod::Ice}, {"test_C1.jam4.0_v2", JamMethod::V2}};
  std::size_t found = 0;
  for (const auto& c : cases) {
    auto real = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / c.file);
    if (!real) continue;
    ++found;
    auto packed = pack_jam_method(raw, c.method, false, std::nullopt);
    ASSERT_TRUE(packed) << c.file;
    ASSERT_EQ(packed->size(), real->size()) << c.file;
    const bool padded = c.method == JamMethod::V2 && (*real)[real->size() - 2] == 0x80;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < real->size(); ++i) {
      differing += (*packed)[i] != (*real)[i] && !(padded && i == real->size() - 3) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << c.file;
    // That pad byte is the one the 2.1 packer leaves, packing in place.
    if (padded) {
      EXPECT_EQ(*pack_jam_v2_in_place(raw, kJamV2SearchLimit, 2048), *real);
    }
  }
  EXPECT_EQ(found, std::size(cases));
}

// The 2.1 data member is packed in place: the pad byte of an odd stream
// holds the input byte 2048 below it.
TEST(JamEncode, InPlacePad) {
  const ByteVec in = noise(4000, 9);
  for (std::size_t n = 2100; n < 2110; ++n) {
    const ByteSpan part(in.data(), n);
    auto packed = pack_jam_v2_in_place(part, kJamV2SearchLimit, 2048);
    ASSERT_TRUE(packed);
    auto data = pack_jam_v2_data(part, kJamV2SearchLimit);
    const std::size_t pad = packed->size() - 3;
    if ((*packed)[packed->size() - 2] == 0x80 && pad >= 2048 && pad - 2048 < n) {
      EXPECT_EQ((*packed)[pad], part[pad - 2048]) << n;
      (*data)[pad] = (*packed)[pad];
    }
    EXPECT_EQ(*packed, *data) << n;
    EXPECT_EQ(text(unpack_with_format(*packed, "jam@2_1", UnpackSettings{})), text(ByteVec(part.begin(), part.end())));
  }
  auto v21 = pack_with_format("jam@2_1", in, PackSettings{std::nullopt, JamV21Options{}, false});
  ASSERT_TRUE(v21) << v21.error().debug();
  EXPECT_EQ(*v21, *pack_jam_v2_in_place(in, kJamV2SearchLimit, 2048));
  // The fast search reaches 64 bytes back: too short for noise, whose
  // literal run it cannot count.
  EXPECT_EQ(text(pack_with_format("jam@2_1", in, PackSettings{std::nullopt, JamV21Options{.fast = true}, false})),
            "PackFailed { detail: \"deferred literal run exceeds 1038, JAM V2's representable maximum\" }");
  ByteVec text_like(4000);
  for (std::size_t i = 0; i < text_like.size(); ++i) text_like[i] = static_cast<std::uint8_t>("jam packs "[i % 10] + i / 400);
  auto fast = pack_with_format("jam@2_1", text_like, PackSettings{std::nullopt, JamV21Options{.fast = true}, false});
  ASSERT_TRUE(fast) << fast.error().debug();
  EXPECT_EQ(*fast, *pack_jam_v2_in_place(text_like, 65, 2048));
}

// JAM 2.1's data packing reads only the speed of its options: slow searches
// 4385 bytes back, fast 65, each packing in place with the pad byte 2048
// below; the version's data pack is this one.
TEST(JamEncode, Jam21DataPacking) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  struct Case {
    std::string_view name;
    JamV21Options options;
    std::uint64_t search;
  };
  const Case cases[] = {
      {"slow", JamV21Options{}, kJamV2SearchLimit},
      {"fast", JamV21Options{.fast = true}, 65},
      {"program mode and no flash are not read", JamV21Options{.mode = PackMode::prg, .flash = false},
       kJamV2SearchLimit},
  };
  for (const Case& c : cases) {
    const auto packed = pack_jam21_data(raw, c.options);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    EXPECT_EQ(*packed, *pack_jam_v2(raw, c.search, true, 2048)) << c.name;
    EXPECT_EQ(text(unpack_with_format(*packed, "jam@2_1", UnpackSettings{})), text(raw)) << c.name;
  }
  EXPECT_NE(*pack_jam21_data(raw, {}), *pack_jam21_data(raw, JamV21Options{.fast = true}));
  const JamV21Options fast{.fast = true};
  EXPECT_EQ(*pack_with_format("jam@2_1", raw, PackSettings{std::nullopt, fast, false}), *pack_jam21_data(raw, fast));
}

TEST(JamVersions, IdentifyAndRefusals) {
  const ByteVec v2 = with_stream(member("LSD!", 1, 12, 12), {'X', 0xA0, 0x00, 0x00});
  const ByteVec lzw = with_stream(member("LZW!", 1, 14, 12), {'Q', 0x01});
  const ByteVec ice = with_stream(member("Ice!", 14, 1, 12), {'Z', 0xA0});
  struct Case {
    std::string_view format;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"jam@4_0", v2, "4_0 packed 4 unpacked 1 header 12"},
      {"jam@2_3", v2, "2_3 packed 4 unpacked 1 header 12"},
      {"jam@1_0", ByteVec(12, 0), "1_0 packed 0 unpacked 0 header 12"},
      {"jam@1_0", ByteVec(11, 0), "HeaderTooShort { need: 12, got: 11 }"},
      {"jam@2_1", lzw,
       "InvalidOptions { id: \"jam@2_1\", detail: \"LZW is a 4.0-only method; the 2.1 release carries no 4.0 LZW code\" }"},
      {"jam@3_0", lzw,
       "InvalidOptions { id: \"jam@3_0\", detail: \"LZW is a 4.0-only method; the 3.0 release carries no LZW code\" }"},
      {"jam@2_4", ice,
       "InvalidOptions { id: \"jam@2_4\", detail: \"ICE is a 4.0-only method; the 2.4 release carries no ICE code\" }"},
      {"jam@2_3", ByteVec{0x60, 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(meta_text(identify_with_format(c.format, c.input)), c.expect) << c.format;
  EXPECT_EQ(text(unpack_with_format(lzw, "jam@4_0", UnpackSettings{})), "=51");
  EXPECT_EQ(text(unpack_with_format(v2, "jam@2_4", UnpackSettings{})), "=58");
}

// The window rule of the V2 and ICE methods, and the option checks that
// come before any packing.
TEST(JamVersions, PackChecks) {
  struct Case {
    std::string_view name;
    std::string_view format;
    PackSettings settings;
    std::string expect;  // the error, or "window ok" when it packs
  };
  const std::string window =
      "InvalidOptions { id: \"jam@4_0\", detail: \"numeric window requires V2/ICE and 8-byte steps from 8 through "
      "4384 (V2) or 5504 (ICE)\" }";
  const auto v40 = [](JamMethod m, std::optional<std::uint64_t> w) {
    return PackSettings{std::nullopt, JamV40Options{w, PackMode::data, true, true, m}, false};
  };
  const Case cases[] = {
      {"V2 4384", "jam@4_0", v40(JamMethod::V2, 4384), "window ok"},
      {"V2 4392", "jam@4_0", v40(JamMethod::V2, 4392), window},
      {"ICE 5504", "jam@4_0", v40(JamMethod::Ice, 5504), "window ok"},
      {"ICE 5512", "jam@4_0", v40(JamMethod::Ice, 5512), window},
      {"V2 12", "jam@4_0", v40(JamMethod::V2, 12), window},
      {"ICE 12", "jam@4_0", v40(JamMethod::Ice, 12), window},
      {"LZH 8", "jam@4_0", v40(JamMethod::Lzh, 8), window},
      {"LZW 8", "jam@4_0", v40(JamMethod::Lzw, 8), window},
      {"optimal LZH", "jam@4_0", PackSettings{std::nullopt, JamOptions{JamMethod::Lzh}, true},
       "InvalidOptions { id: \"jam\", detail: \"optimal mode is only supported for JAM method v2, requested method "
       "is Lzh\" }"},
      {"AUTM", "jam@4_0", PackSettings{std::nullopt, JamOptions{JamMethod::Autm}, false},
       "InvalidOptions { id: \"jam\", detail: \"the AUTM container is a 2.x emitted-stub write; no producer is held "
       "to bless a pack path, so the method is depack-only\" }"},
      {"flash in data mode", "jam@4_0",
       PackSettings{std::nullopt, JamV40Options{std::nullopt, PackMode::data, false, true, JamMethod::V2}, false},
       "InvalidOptions { id: \"jam@4_0\", detail: \"flash and heading require Program mode\" }"},
      {"2.1 only V2", "jam@2_1", PackSettings{std::nullopt, JamOptions{JamMethod::Lzh}, false},
       "InvalidOptions { id: \"jam@2_1\", detail: \"only the original V2 parse is supported for 2.1 packing\" }"},
  };
  const ByteVec input(40, 'j');
  for (const Case& c : cases) {
    std::string got = text(pack_with_format(c.format, input, c.settings));
    if (got.starts_with("=")) got = "window ok";
    EXPECT_EQ(got, c.expect) << c.name;
  }
  EXPECT_TRUE(check_jam_window(JamMethod::V2, std::nullopt));
  // The versions that pack nothing say so with their format, also within the size bound.
  const PackerFamily* jam = find_packer_family("jam");
  ASSERT_NE(jam, nullptr);
  for (std::string_view v : {"2_3", "2_4"}) {
    const PackerVersion* version = find_version(*jam, v);
    ASSERT_NE(version, nullptr) << v;
    EXPECT_EQ(text(version->pack_with_settings(input, PackSettings{})),
              fmt::format("PackNotSupported {{ id: \"jam@{}\" }}", v));
  }
}

// Programs are no JAM members: their probe refuses them with its reason.
TEST(JamPrograms, ProbeRefusals) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  ByteVec prg(64, 0);
  prg[0] = 0x60;
  prg[1] = 0x1A;
  ByteVec flagged = prg;
  flagged[25] = 1;
  const Case cases[] = {
      {"27 bytes", ByteVec(prg.begin(), prg.begin() + 27),
       "PackFailed { detail: \"file too short for GEMDOS PRG header\" }"},
      {"no program", member("LZH!", 0, 0, 40), "UnknownFormat"},
      {"program flags set", flagged, "CorruptInput { offset: 0, detail: \"unmeasured JAM4 executable header\" }"},
      {"no loader of that length", prg, "CorruptInput { offset: 0, detail: \"unmeasured JAM4 executable loader\" }"},
  };
  for (const Case& c : cases) {
    auto found = jam_prg_find_payload_v40(c.input);
    EXPECT_EQ(found ? "found" : found.error().debug(), c.expect) << c.name;
    EXPECT_FALSE(jam_prg_probe_v40(c.input)) << c.name;
  }
  EXPECT_EQ(hits_text(detect_jam(prg)), "");
  EXPECT_EQ(text(depack_jam_container_limited(prg, kJamDefaultLimit)),
            "CorruptInput { offset: 0, detail: \"unmeasured JAM4 executable loader\" }");
}


// The program producers of 2.1, 3.0 (V2 and LZH) and 4.0 (its four
// methods), in each patch state, over the two corpus programs: every
// program comes back to its input through its version and through the
// chain, and is named by the version that reads it.
struct ProducerCase {
  const char* name;
  std::string_view format;  // the version that packs
  PackOptions options;      // program mode, flash and heading on
  std::string_view version;  // what identify names
  std::uint64_t member_at;
};

PackOptions with_patches(PackOptions options, bool flash, bool heading) {
  const auto set = [&](auto* o) {
    if (o != nullptr) {
      o->flash = flash;
      o->heading = heading;
    }
  };
  set(std::get_if<JamV21Options>(&options));
  set(std::get_if<JamV30Options>(&options));
  set(std::get_if<JamV40Options>(&options));
  return options;
}

const ProducerCase kProducers[] = {
    {"2.1", "jam@2_1", JamV21Options{PackMode::prg, false, true, true, JamMethod::V2}, "2_1", 736},
    {"3.0 V2", "jam@3_0", JamV30Options{PackMode::prg, true, true, JamMethod::V2}, "2_4", 748},
    {"3.0 LZH", "jam@3_0", JamV30Options{PackMode::prg, true, true, JamMethod::Lzh}, "3_0", 1170},
    {"4.0 LZH", "jam@4_0", JamV40Options{std::nullopt, PackMode::prg, true, true, JamMethod::Lzh}, "4_0", 1194},
    {"4.0 LZW", "jam@4_0", JamV40Options{std::nullopt, PackMode::prg, true, true, JamMethod::Lzw}, "4_0", 544},
    {"4.0 V2", "jam@4_0", JamV40Options{std::nullopt, PackMode::prg, true, true, JamMethod::V2}, "4_0", 758},
    {"4.0 ICE", "jam@4_0", JamV40Options{std::nullopt, PackMode::prg, true, true, JamMethod::Ice}, "4_0", 712},
};

TEST(JamPrograms, ProducersGiveTheInputBackInEveryPatchState) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  for (const ProducerCase& c : kProducers) {
    for (const ByteVec* input : {&minimal, &gemdos}) {
      for (const auto& [flash, heading] : {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
        const std::string what = fmt::format("{} {} flash {} heading {}", c.name, input->size(), flash, heading);
        const PackSettings settings{std::nullopt, with_patches(c.options, flash, heading), false};
        const testing::RoundTrip r = testing::round_trip(c.format, *input, *input, settings);
        ASSERT_TRUE(r.error.empty()) << what << ": " << r.error;
        EXPECT_TRUE(r.same) << what;
        EXPECT_EQ(text(unpack_with_format(r.packed, std::nullopt, UnpackSettings{})), text(PackResult<ByteVec>(*input)))
            << what;
        const auto hits = detect_jam(r.packed);
        ASSERT_EQ(hits.size(), 1u) << what;
        EXPECT_EQ(hits[0].version, c.version) << what;
        EXPECT_EQ(hits[0].detail, c.member_at) << what;
        const auto meta = identify_with_format(c.format, r.packed);
        ASSERT_TRUE(meta) << what << ": " << meta.error().debug();
        EXPECT_EQ(meta->version, c.version) << what;
        EXPECT_EQ(meta->header_len, c.member_at) << what;
        EXPECT_EQ(meta->aux_offset, c.member_at) << what;
        EXPECT_EQ(meta->input_len, r.packed.size()) << what;
        EXPECT_TRUE(meta->is_program) << what;
      }
    }
  }
}

// Header, loader and member in the TEXT of a 2.x or 3.0 program.
ByteVec program_2x(const ByteVec& loader, const ByteVec& member) {
  ByteVec stub(28, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  stub.insert(stub.end(), loader.begin(), loader.end());
  stub.insert(stub.end(), member.begin(), member.end());
  auto prg = build_prg_from_stub(stub, {}, std::nullopt, std::nullopt);
  EXPECT_TRUE(prg);
  return prg ? *prg : ByteVec{};
}

ByteVec loader_of(JamLoader loader, bool flash = true, bool heading = true) {
  auto image = jam_loader_image(loader, flash, heading);
  EXPECT_TRUE(image);
  return image ? *image : ByteVec{};
}

// What the 2.1 and the 2.4/3.0 probes refuse, and what they let pass: a
// member of another method or a TEXT one byte off, a loader changed
// outside its patch words, a header that declares more than the TEXT, a
// relocation table that is not empty. Bytes after the relocation longword
// are accepted, unlike in 4.0.
TEST(JamPrograms, TheProbesOfTwoPointOneToThreePointZero) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  auto v2_member = pack_jam_v2_in_place(minimal, kJamV2SearchLimit, 2048);
  auto v2_data = pack_jam_v2_data(minimal, kJamV2SearchLimit);
  auto lzh_member = pack_jam_lzh(minimal);
  ASSERT_TRUE(v2_member && v2_data && lzh_member);
  const ByteVec v21 = program_2x(loader_of(JamLoader::v2_1), *v2_member);
  const ByteVec v24 = program_2x(loader_of(JamLoader::v2_4_v2), *v2_data);
  const ByteVec v30 = program_2x(loader_of(JamLoader::v3_0_lzh, false, false), *lzh_member);
  // One more byte in the TEXT than the member holds.
  const auto longer = [](ByteVec prg) {
    prg.insert(prg.end() - 4, 0);
    const std::uint32_t text = static_cast<std::uint32_t>(prg.size() - 32);
    for (int i = 0; i < 4; ++i) prg[2 + i] = static_cast<std::uint8_t>(text >> (24 - 8 * i));
    return prg;
  };
  const auto changed = [](ByteVec prg, std::size_t at) {
    prg[at] ^= 0x01;
    return prg;
  };
  ByteVec trailing21 = v21;
  trailing21.insert(trailing21.end(), {1, 2, 3});
  ByteVec trailing30 = v30;
  trailing30.push_back(7);
  ByteVec relocated30 = v30;
  relocated30[relocated30.size() - 1] = 2;
  const std::string v21_length = "CorruptInput { offset: 0, detail: \"JAM executable V2 member length disagrees with TEXT\" }";
  const std::string disagrees =
      "CorruptInput { offset: 0, detail: \"JAM executable method/length disagrees with loader/TEXT\" }";
  const std::string relocations =
      "CorruptInput { offset: 0, detail: \"JAM executable requires the empty outer relocation table\" }";
  struct Case {
    const char* name;
    ByteVec input;
    std::string v21;  // jam_prg_find_payload_v21: "start end", or its error
    std::string v30;  // jam_prg_find_payload: "start end method", or its error
  };
  const std::string no_v30_loader = "CorruptInput { offset: 0, detail: \"unmeasured JAM executable loader\" }";
  const std::string no_v21_loader = "CorruptInput { offset: 0, detail: \"unmeasured JAM 2.1 executable loader\" }";
  const Case cases[] = {
      {"2.1", v21, fmt::format("736 {}", v21.size() - 4), no_v30_loader},
      {"2.1 with trailing bytes", trailing21, fmt::format("736 {}", v21.size() - 4), no_v30_loader},
      {"2.1 TEXT one byte longer", longer(v21), v21_length, no_v30_loader},
      {"2.1 with an LZH member", program_2x(loader_of(JamLoader::v2_1), *lzh_member), v21_length, no_v30_loader},
      {"2.1 loader changed", changed(v21, 28 + 100), no_v21_loader, no_v30_loader},
      {"2.1 DATA declared", changed(v21, 9), "CorruptInput { offset: 0, detail: \"unmeasured JAM 2.1 executable header\" }",
       "CorruptInput { offset: 0, detail: \"unmeasured JAM executable header\" }"},
      {"2.1 shorter than its loader", ByteVec(v21.begin(), v21.begin() + 735),
       "CorruptInput { offset: 0, detail: \"short JAM 2.1 loader\" }", no_v30_loader},
      {"2.4", v24, no_v21_loader, fmt::format("748 {} 2", v24.size() - 4)},
      {"2.4 with an LZH member", program_2x(loader_of(JamLoader::v2_4_v2), *lzh_member), no_v21_loader, disagrees},
      {"2.4 TEXT one byte longer", longer(v24), no_v21_loader, disagrees},
      {"3.0", v30, no_v21_loader, fmt::format("1170 {} 0", v30.size() - 4)},
      {"3.0 with trailing bytes", trailing30, no_v21_loader, fmt::format("1170 {} 0", v30.size() - 4)},
      {"3.0 with a V2 member", program_2x(loader_of(JamLoader::v3_0_lzh), *v2_data), no_v21_loader, disagrees},
      {"3.0 relocation table not empty", relocated30, no_v21_loader, relocations},
      {"3.0 loader changed at its flash", changed(v30, 28 + 772 + 2), no_v21_loader, no_v30_loader},
      {"3.0 loader shorter than the input needs", ByteVec(v30.begin(), v30.begin() + 1169), no_v21_loader,
       no_v30_loader},
  };
  for (const Case& c : cases) {
    const auto v21_found = jam_prg_find_payload_v21(c.input);
    EXPECT_EQ(v21_found ? fmt::format("{} {}", v21_found->start, v21_found->end) : v21_found.error().debug(), c.v21)
        << c.name;
    EXPECT_EQ(jam_prg_probe_v21(c.input).has_value(), v21_found.has_value()) << c.name;
    const auto v30_found = jam_prg_find_payload(c.input);
    EXPECT_EQ(v30_found ? fmt::format("{} {} {}", v30_found->start, v30_found->end,
                                      static_cast<int>(v30_found->method))
                        : v30_found.error().debug(),
              c.v30)
        << c.name;
    EXPECT_EQ(jam_prg_probe(c.input).has_value(), v30_found.has_value()) << c.name;
  }
  // The same trailing byte ends a 4.0 program's recognition.
  auto v40 = pack_jam_prg_v40(minimal, JamV40Options{std::nullopt, PackMode::prg, true, true, JamMethod::Lzh});
  ASSERT_TRUE(v40) << v40.error().debug();
  v40->push_back(7);
  const auto trailing40 = jam_prg_find_payload_v40(*v40);
  ASSERT_FALSE(trailing40);
  EXPECT_EQ(trailing40.error().debug(),
            "CorruptInput { offset: 0, detail: \"JAM4 executable requires exactly four empty relocation bytes\" }");
}

// The version rows: 2.4 reads only programs over its own V2 loader and
// refuses the LZH loader's, or an unknown loader, at offset 28, where 3.0
// reads both and names a V2-loader program "2_4".
TEST(JamPrograms, VersionsReadTheProgramsOfTheirLoaders) {
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  auto lzh = pack_jam_prg_v30(gemdos, JamV30Options{PackMode::prg, true, true, JamMethod::Lzh});
  auto v2 = pack_jam_prg_v30(gemdos, JamV30Options{PackMode::prg, true, false, JamMethod::V2});
  ASSERT_TRUE(lzh && v2);
  ByteVec unknown = *lzh;
  unknown[28 + 200] ^= 0x01;
  const std::string lzh_size = std::to_string(lzh->size() - 4 - 1170);
  const std::string v2_size = std::to_string(v2->size() - 4 - 748);
  const std::string refused = "CorruptInput { offset: 28, detail: \"expected the evidenced JAM2.4 executable loader\" }";
  struct Case {
    std::string_view format;
    const ByteVec* input;
    std::string identify;
  };
  const Case cases[] = {
      {"jam@2_4", &*lzh, refused},
      {"jam@3_0", &*lzh, fmt::format("3_0 packed {} unpacked {} header 1170 prg", lzh_size, gemdos.size())},
      {"jam@2_4", &*v2, fmt::format("2_4 packed {} unpacked {} header 748 prg", v2_size, gemdos.size())},
      {"jam@3_0", &*v2, fmt::format("2_4 packed {} unpacked {} header 748 prg", v2_size, gemdos.size())},
      {"jam@2_1", &*v2, "CorruptInput { offset: 0, detail: \"unmeasured JAM 2.1 executable loader\" }"},
      {"jam@2_4", &unknown, refused},
      {"jam@3_0", &unknown, "CorruptInput { offset: 0, detail: \"unmeasured JAM executable loader\" }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(meta_text(identify_with_format(c.format, *c.input)), c.identify) << c.format;
    const auto back = unpack_with_format(*c.input, c.format, UnpackSettings{});
    EXPECT_EQ(back ? "=" : back.error().debug(), c.identify.starts_with("CorruptInput") ? c.identify : "=")
        << c.format;
    if (back) {
      EXPECT_TRUE(*back == gemdos) << c.format;
    }
  }
  for (const bool limited : {false, true}) {
    EXPECT_EQ(text(depack_jam_prg_v30(*lzh, limited, kJamDefaultLimit)), text(PackResult<ByteVec>(gemdos)));
  }
  EXPECT_EQ(text(depack_jam_prg_v30(*lzh, true, gemdos.size() - 1)),
            fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", gemdos.size(), gemdos.size() - 1));
}

// The producers' own checks, before and after packing.
TEST(JamPrograms, ProducerChecks) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const JamV21Options v21{PackMode::prg, false, true, true, JamMethod::V2};
  const JamV30Options v30lzh{PackMode::prg, true, true, JamMethod::Lzh};
  const JamV40Options v40lzh{std::nullopt, PackMode::prg, true, true, JamMethod::Lzh};
  ByteVec unterminated = minimal;
  unterminated.back() = 0x02;  // the relocation stream's last byte: now no end
  ByteVec data(600, 'a');
  const std::string shrink21 = "PackFailed { detail: \"original JAM 2.1 program size does not shrink\" }";
  const std::string shrink30 = "PackFailed { detail: \"original JAM3 program size does not shrink\" }";
  struct Case {
    const char* name;
    PackResult<ByteVec> got;
    std::string expect;
  };
  const Case cases[] = {
      {"2.1 512 bytes", pack_jam_prg_v21(ByteVec(512, 0), v21),
       "PackFailed { detail: \"original JAM 2.1 producer requires more than 512 input bytes\" }"},
      {"2.1 513 bytes, checked for size", pack_jam_prg_v21(ByteVec(513, 0), v21), shrink21},
      {"3.0 512 bytes", pack_jam_prg_v30(ByteVec(512, 0), v30lzh),
       "PackFailed { detail: \"original JAM3 producer requires more than 512 input bytes\" }"},
      {"3.0 513 bytes, checked for size", pack_jam_prg_v30(ByteVec(513, 0), v30lzh), shrink30},
      {"3.0 ICE", pack_jam_prg_v30(minimal, JamV30Options{PackMode::prg, true, true, JamMethod::Ice}),
       "InvalidOptions { id: \"jam@3_0\", detail: \"original Program mode supports lzh or v2\" }"},
      {"4.0 data", pack_jam_prg_v40(data, v40lzh),
       "InvalidOptions { id: \"jam\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"4.0 AUTM", pack_jam_prg_v40(minimal, JamV40Options{std::nullopt, PackMode::prg, true, true, JamMethod::Autm}),
       "InvalidOptions { id: \"jam@4_0\", detail: \"original Program mode has no AUTM method\" }"},
      {"4.0 window for LZH", pack_jam_prg_v40(minimal, JamV40Options{64, PackMode::prg, true, true, JamMethod::Lzh}),
       "InvalidOptions { id: \"jam@4_0\", detail: \"numeric window requires V2/ICE and 8-byte steps from 8 "
       "through 4384 (V2) or 5504 (ICE)\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.got), c.expect) << c.name;
  // An unterminated relocation stream is refused by every producer, with the program reader's error.
  const std::string gate = text(PackResult<ByteVec>(std::unexpected(check_prg_relocations(unterminated).error())));
  ASSERT_FALSE(check_prg_relocations(unterminated));
  EXPECT_EQ(text(pack_jam_prg_v21(unterminated, v21)), gate);
  EXPECT_EQ(text(pack_jam_prg_v30(unterminated, v30lzh)), gate);
  EXPECT_EQ(text(pack_jam_prg_v40(unterminated, v40lzh)), gate);
  // Data that is no program packs in 2.1 and 3.0, as plain data.
  const ByteVec text_data(4000, 'z');
  auto data21 = pack_jam_prg_v21(text_data, v21);
  auto data30 = pack_jam_prg_v30(text_data, v30lzh);
  ASSERT_TRUE(data21 && data30);
  EXPECT_EQ(text(depack_jam_prg_v21(*data21, false, 0)), text(PackResult<ByteVec>(text_data)));
  EXPECT_EQ(text(depack_jam_prg_v30(*data30, false, 0)), text(PackResult<ByteVec>(text_data)));
}

// A V2 program must save 32 bytes more than an LZH one: between the two
// bounds the V2 producer refuses what the same sizes would let pass for
// LZH. Runs of one byte keep the member's length nearly fixed while the
// input grows.
TEST(JamPrograms, TheV2ProgramMustSaveThirtyTwoBytesMore) {
  const JamV30Options v2{PackMode::prg, true, true, JamMethod::V2};
  bool refused_in_slack = false;
  bool packed_past_it = false;
  for (std::size_t n = 730; n < 860; ++n) {
    const ByteVec input(n, 0x41);
    auto member = pack_jam_method(input, JamMethod::V2, false, std::nullopt);
    ASSERT_TRUE(member);
    const std::uint64_t w = 720 + member->size();
    auto prg = pack_jam_prg_v30(input, v2);
    if (w + 32 >= n) {
      EXPECT_EQ(text(prg), "PackFailed { detail: \"original JAM3 program size does not shrink\" }") << n;
      refused_in_slack = refused_in_slack || w < n;
    } else {
      ASSERT_TRUE(prg) << n;
      EXPECT_EQ(prg->size(), 28 + w + 4) << n;
      packed_past_it = true;
    }
  }
  EXPECT_TRUE(refused_in_slack);
  EXPECT_TRUE(packed_past_it);
}

// The 4.0 layout: DATA is the member padded to even, the BSS the room to
// decode in (5060 more for LZH), and a program packed inside a program is
// peeled by the chain twice.
TEST(JamPrograms, FourPointZeroLayoutAndNesting) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  bool odd_seen = false;
  for (const ByteVec& input : {minimal, [&] {
                                 ByteVec odd = minimal;
                                 odd.push_back(0x11);
                                 return odd;
                               }()}) {
    for (const JamMethod method : {JamMethod::Lzh, JamMethod::Lzw, JamMethod::V2, JamMethod::Ice}) {
      auto prg = pack_jam_prg_v40(input, JamV40Options{std::nullopt, PackMode::prg, true, true, method});
      auto member = pack_jam_method(input, method, false, std::nullopt);
      ASSERT_TRUE(prg && member);
      const std::uint64_t w = member->size();
      odd_seen = odd_seen || w % 2 == 1;
      const ByteSpan p(*prg);
      EXPECT_EQ(*bytes_read_be_u32(p, 6), w + w % 2);
      EXPECT_EQ(*bytes_read_be_u32(p, 10), input.size() - w + 384 + (method == JamMethod::Lzh ? 5060 : 0));
      const std::uint64_t loader = *bytes_read_be_u32(p, 2);
      EXPECT_TRUE(std::equal(member->begin(), member->end(), prg->begin() + 28 + static_cast<std::ptrdiff_t>(loader)));
      EXPECT_EQ(prg->size(), 28 + loader + w + w % 2 + 4);
      if (w % 2 == 1) {
        EXPECT_EQ((*prg)[28 + loader + w], 0);
      }
    }
  }
  EXPECT_TRUE(odd_seen) << "no member of odd length: the pad byte went untested";

  auto inner = pack_jam_prg_v40(minimal, JamV40Options{std::nullopt, PackMode::prg, true, true, JamMethod::V2});
  ASSERT_TRUE(inner);
  // Packed programs do not shrink again: the outer one is laid out as the
  // producer would, without its size test.
  auto outer_member = pack_jam_lzh(*inner);
  auto loader = jam_loader_image(JamLoader::v4_0_lzh, true, true);
  ASSERT_TRUE(outer_member && loader);
  ByteVec stub(28, 0);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  stub.insert(stub.end(), loader->begin(), loader->end());
  const auto bss = static_cast<std::uint32_t>(inner->size() + 5060 - outer_member->size() + 384);
  auto outer = build_prg_from_stub(stub, *outer_member, PrgPatch{10, bss}, std::nullopt);
  ASSERT_TRUE(outer);
  ChainLimits limits;
  auto peeled = unpack_recursive(*outer, UnpackSettings{}, limits);
  ASSERT_TRUE(peeled) << peeled.error().debug();
  EXPECT_EQ(peeled->layers.size(), 2u);
  EXPECT_TRUE(peeled->data == minimal);
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// What the unpack chain makes of the real packed files (their detect hits
// are checked with the other families' rules): where two formats decode one
// container it asks for --format, and whatever it does decode is the original.
// An "Ice!" container may come from 2.11 or 2.20, or be a JAM ICE member: the
// 2.11 decoder reads only 2.11 streams, while the 2.20 stream and the JAM ICE
// method share one grammar, so those files decode both ways, to the same
// bytes: one answer, which the earlier family (Pack-Ice) gives. The JAM
// method has no picture pass: it refuses the 2.20 picture, whose stream sets
// the picture flag, rather than give its planes still re-ordered. A "LSD!"
// member is Automation's stream, which JAM's V2 method reads alike.
TEST(IceJamCorpus, ChainOutcomes) {
  struct Case {
    std::string_view file;
    std::string chain;  // "family@version" of the decoded layer, or the error
  };
  // What a decoded layer must give: the text, or the picture without its file header.
  const auto original_of = [](std::string_view file) {
    return file.starts_with("test_C1") ? "test_C1.raw" : file.starts_with("test_neo2") ? "test_neo2.raw" : "test_neo.raw";
  };
  const Case cases[] = {
      {"test_C1.ice_24", "ice@2.40"},
      {"test_C1.ice_231", "ice@2.40"},
      {"test_neo.ice_231p", "ice@2.40"},
      {"test_neo.ice_234p", "ice@2.40"},
      {"test_neo2.ice_234p", "ice@2.40"},
      {"test_C1.ice_211", "ice@2.11"},
      {"test_C1.ice_22", "ice@2.20"},
      {"test_C1.jam4.0_ice", "ice@2.20"},
      {"test_neo.ice_211p", "ice@2.11"},
      {"test_neo.ice_22p", "ice@2.20"},
      {"test_C1.ice_113", "ice@1.13"},
      {"test_C1.jam4.0_lzh", "jam@4_0"},
      {"test_C1.jam4.0_lzw", "jam@4_0"},
      {"test_C1.jam4.0_v2", "automation@2.51"},
      // Clones under their own magics: the 2.11 stream behind them.
      {"test_C1.ice_she", "ice@2.11"},
      {"test_C1.ice_tmm", "ice@2.11"},
      {"test_C1.ice_tsm", "ice@2.11"},
  };
  std::size_t found = 0;
  for (const Case& c : cases) {
    auto input = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / c.file);
    if (!input) continue;
    ++found;
    auto layer = detect_and_unpack_layer(*input, UnpackSettings{}, kMaxCandidates, kLayerDecodeBudget);
    const std::string chain = layer ? fmt::format("{}@{}", layer->family, layer->version)
                              : layer.error().is<pack_errors::UnknownFormat>() ? "UnknownFormat"
                                                                               : layer.error().debug();
    EXPECT_EQ(chain, c.chain) << c.file;
    if (!layer) continue;
    auto original = vq::testing::read_file(vq::testing::corpus_dir() / "packed" / original_of(c.file));
    ASSERT_TRUE(original && original->size() >= layer->output.size()) << c.file;
    EXPECT_TRUE(std::equal(layer->output.rbegin(), layer->output.rend(), original->rbegin())) << c.file;
    EXPECT_LE(original->size() - layer->output.size(), 128u) << c.file;
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus folder missing";
  EXPECT_EQ(found, std::size(cases));
}

// ---- Streams written code by code, and read back token by token.

// Bytes with no two equal neighbours and no pair of neighbours recurring
// within `reach` bytes: no method finds anything to match in them.
ByteVec matchless(std::size_t n, std::size_t reach = 6000) {
  constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> last(65536, kNever);
  ByteVec v{0};
  std::uint32_t seed = 1;
  while (v.size() < n) {
    const unsigned prev = v.back();
    seed = seed * 1103515245u + 12345u;
    const unsigned start = (seed >> 16) & 0xFF;
    bool placed = false;
    for (unsigned t = 0; t < 256 && !placed; ++t) {
      const unsigned c = (start + t) & 0xFF;
      const std::size_t at = last[prev * 256 + c];
      if (c == prev || (at != kNever && v.size() - at <= reach)) continue;
      last[prev * 256 + c] = v.size();
      v.push_back(static_cast<std::uint8_t>(c));
      placed = true;
    }
    if (!placed) return {};
  }
  return v;
}

// A V2 member written in the decoder's reading order: bits fill bytes from
// bit 7 down, a new bit byte goes below the literals met so far, and the
// final bit byte holds no data bits (0x80).
class V2Stream {
 public:
  V2Stream& bits(std::string_view b) {
    for (char c : b) {
      if (c == ' ') continue;
      if (used_ == 8) {
        down_.push_back(0);
        at_ = down_.size() - 1;
        used_ = 0;
      }
      if (c == '1') down_[at_] = static_cast<std::uint8_t>(down_[at_] | (0x80u >> used_));
      ++used_;
    }
    return *this;
  }
  V2Stream& literals(std::string_view bytes) {
    down_.insert(down_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  ByteVec member(std::uint32_t unpacked, std::string_view magic = "LSD!") const {
    ByteVec stream(down_.rbegin(), down_.rend());
    stream.push_back(0x80);
    if (stream.size() % 2 == 0) {
      stream.insert(stream.end(), {0, 0});
    } else {
      stream.insert(stream.end(), {0, 0x80, 0});
    }
    return with_span(vq::pack::member(magic, unpacked, static_cast<std::uint32_t>(stream.size() + 8), 12), stream);
  }

 private:
  static ByteVec with_span(ByteVec head, const ByteVec& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }
  ByteVec down_;
  std::size_t at_ = 0;
  unsigned used_ = 8;
};

// The codes of a V2 member in reading order (from the output's end): literal
// counts "L<n>" and matches "M<length>:<offset>". A reading of the format of
// its own, to see which tokens an encoder chose.
std::string v2_tokens(const ByteVec& m) {
  std::size_t pos = (m[m.size() - 2] & 0x80) != 0 ? m.size() - 4 : m.size() - 3;
  std::uint8_t buf = m[pos];
  const auto bit = [&]() -> std::uint32_t {
    const auto shifted = static_cast<std::uint8_t>(buf << 1);
    if (shifted != 0) {
      const std::uint32_t b = buf >> 7;
      buf = shifted;
      return b;
    }
    --pos;
    buf = static_cast<std::uint8_t>((m[pos] << 1) | 1);
    return m[pos] >> 7u;
  };
  const auto bits = [&](unsigned n) {
    std::uint32_t v = 0;
    while (n-- > 0) v = (v << 1) | bit();
    return v;
  };
  std::string out;
  for (;;) {
    std::uint32_t n = 0;
    if (bit() == 1) {
      n = 1;
      if (bit() == 1) {
        n = 2 + bits(2);
        if (n == 5) n = 5 + bits(2);
        if (n == 8) n = 8 + bits(3);
        if (n == 15) n = 15 + bits(10);
      }
    }
    out += fmt::format("L{} ", n);
    pos -= n;
    if (pos <= 12) break;
    static constexpr std::uint32_t kBase[] = {2, 3, 4, 6, 10};
    static constexpr unsigned kExtra[] = {0, 0, 1, 2, 10};
    unsigned ones = 0;
    while (ones < 4 && bit() == 1) ++ones;
    const std::uint32_t length = kBase[ones] + bits(kExtra[ones]);
    std::uint32_t offset = 0;
    if (length == 2) {
      offset = bit() == 0 ? bits(6) : 64 + bits(9);
    } else if (bit() == 0) {
      offset = 32 + bits(8);
    } else {
      offset = bit() == 0 ? bits(5) : 288 + bits(12);
    }
    out += fmt::format("M{}:{} ", length, offset);
  }
  out.pop_back();
  return out;
}

TEST(JamDecode, V2Failures) {
  // Two literals, a pair copied from them, then one more literal that
  // ends the stream at its start.
  const V2Stream good = V2Stream().bits("1 1 00").literals("ba").bits("0 0 000000 1 0").literals("z");
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"literals and a pair", good.member(5), "=7A61626162"},
      {"the same under AUTM", good.member(5, "AUTM"), "=7A61626162"},
      {"one byte declared beyond the stream", good.member(6),
       "CorruptInput { offset: 12, detail: \"JAM V2 stream ended before the declared length\" }"},
      // A pair right above a one-byte output; a filler byte keeps the
      // stream from reaching its start.
      {"match above the output", V2Stream().bits("0 0 0000000").literals("f").member(1),
       "CorruptInput { offset: 13, detail: \"V2 match source out of bounds\" }"},
      // Six literals, then five bytes copied from just above them: the
      // fifth has nowhere to go.
      {"match below the output", V2Stream().bits("1 1 11 01").literals("fedcba").bits("110 1 10 00000").literals("f").member(10),
       "CorruptInput { offset: 13, detail: \"V2 match underflows output\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_jam_container(c.input)), c.expect) << c.name;
  // Count bits that run past the buffer's first byte.
  EXPECT_EQ(text(depack_jam_v2(ByteVec{0xFF, 0x80, 0, 0}, 0, 4, 5)),
            "CorruptInput { offset: 0, detail: \"V2 bitstream exhausted\" }");
}

// The real V2 member ends its stream exactly when its output is full: one
// byte more declared is a stream that ended early.
TEST(JamDecode, RealV2StreamEndsWithItsOutput) {
  VQ_LOAD_CORPUS(real, "packed/test_C1.jam4.0_v2");
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  auto header = parse_jam_header(real);
  ASSERT_TRUE(header);
  EXPECT_EQ(text(depack_jam_v2(real, 12, header->payload_end, header->unpacked_len)), text(raw));
  EXPECT_EQ(text(depack_jam_v2(real, 12, header->payload_end, header->unpacked_len + 1)),
            "CorruptInput { offset: 12, detail: \"JAM V2 stream ended before the declared length\" }");
}

TEST(JamEncode, V2GreedyChoices) {
  // A pair recurring 577 bytes on is coded (offset 575); 578 on it is not.
  const auto pair_at = [](std::size_t distance) {
    ByteVec v = matchless(600);
    v[distance] = v[0];
    v[distance + 1] = v[1];
    return v;
  };
  const ByteVec ends_1038 = matchless(1038);
  const ByteVec ends_1039 = matchless(1039);
  ASSERT_EQ(ends_1039.size(), 1039u);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string tokens;  // or the error
  };
  const std::string too_long = "PackFailed { detail: \"deferred literal run exceeds 1038, JAM V2's representable maximum\" }";
  const Case cases[] = {
      {"pair 577 on", pair_at(577), "L598 M2:575 L0"},
      {"pair 578 on", pair_at(578), "L600"},
      // Runs are halved into matches of no more than 1023 bytes.
      {"2100 zeros", ByteVec(2100, 0),
       "L3 M2:0 L0 M4:0 L0 M8:0 L0 M17:0 L0 M34:0 L0 M67:0 L0 M135:0 L0 M269:0 L0 M538:0 L0 M1023:0 L0"},
      {"1038 literals", ends_1038, "L1038"},
      {"1039 literals", ends_1039, too_long},
  };
  for (const Case& c : cases) {
    auto packed = pack_jam_v2_data(c.input, kJamV2SearchLimit);
    EXPECT_EQ(packed ? v2_tokens(*packed) : packed.error().debug(), c.tokens) << c.name;
    if (packed) {
      EXPECT_EQ(text(depack_jam_container(*packed)), text(c.input)) << c.name;
    }
    // The optimal encoder meets the same grammar limit.
    auto optimal = pack_jam_v2_optimal(c.input, kJamV2SearchLimit);
    ASSERT_EQ(optimal.has_value(), packed.has_value()) << c.name;
    if (!optimal) {
      EXPECT_EQ(optimal.error().debug(), too_long) << c.name;
    }
  }
}

// The optimal member codes the engine's parse token for token, in the
// greedy encoder's order, with a zero pad byte.
TEST(JamEncode, V2OptimalCodesTheEngineParse) {
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  EXPECT_EQ(text(pack_jam_v2_optimal({}, kJamV2SearchLimit)), "=4C5344210000000000000008");
  ByteVec zeros(5000, 0);
  const ByteVec rows[] = {testing::bytes("X"), testing::bytes("abcabcabcabd"), zeros, noise(3000, 11), raw};
  std::size_t odd = 0;
  for (const ByteVec& in : rows) {
    auto packed = pack_jam_v2_optimal(in, kJamV2SearchLimit);
    ASSERT_TRUE(packed) << in.size();
    EXPECT_EQ(text(depack_jam_container(*packed)), text(in)) << in.size();
    std::vector<std::string> units;
    std::uint64_t run = 0;
    for (const ParseToken& t : optimal_parse_jam_v2(in, build_pair_chains(in), kJamV2SearchLimit, kJamV2SearchLimit)) {
      if (!t.is_match) {
        ++run;
        continue;
      }
      units.push_back(fmt::format("L{}", run));
      units.push_back(fmt::format("M{}:{}", t.length, t.distance - t.length));
      run = 0;
    }
    units.push_back(fmt::format("L{}", run));
    std::reverse(units.begin(), units.end());
    EXPECT_EQ(v2_tokens(*packed), fmt::format("{}", fmt::join(units, " "))) << in.size();
    if ((*packed)[packed->size() - 2] == 0x80) {
      ++odd;
      EXPECT_EQ((*packed)[packed->size() - 3], 0) << in.size();
    }
  }
  EXPECT_GT(odd, 0u);
  EXPECT_LT(pack_jam_v2_optimal(raw, kJamV2SearchLimit)->size(), pack_jam_v2_data(raw, kJamV2SearchLimit)->size());
  // The engine walks a bounded part of each pair chain: on a long run it
  // sees near distances only, and its matches stay short. 3.0's slot 22
  // then keeps the greedy member, strictly shorter.
  const PackerVersion* v30 = find_version(*find_packer_family("jam"), "3_0");
  ASSERT_NE(v30, nullptr);
  EXPECT_EQ(*v30->pack_with_settings(zeros, PackSettings{std::nullopt, JamV30Options{.method = JamMethod::V2}, true}),
            *pack_jam_v2_data(zeros, kJamV2SearchLimit));
}

// ---- LZH members written token by token.

// A JAM LZH member around an LZHUF stream: its bytes reversed after the header.
ByteVec lzh_member(std::uint32_t unpacked, const ByteVec& forward) {
  ByteVec out = member("LZH!", unpacked, static_cast<std::uint32_t>(forward.size()), 12);
  out.insert(out.end(), forward.rbegin(), forward.rend());
  return out;
}

struct LzhToken {
  unsigned length = 0;  // 0: a literal
  unsigned value = 0;   // the byte, or the match's position value
};

ByteVec lzhuf(std::initializer_list<LzhToken> tokens) {
  lzh::LzhufWriter w;
  for (const LzhToken& t : tokens) {
    if (t.length == 0) {
      w.literal(static_cast<std::uint8_t>(t.value));
    } else {
      w.match(t.length, t.value);
    }
  }
  return w.finish();
}

TEST(JamDecode, LzhMembers) {
  const ByteVec far_match = lzhuf({{3, 4095}});
  ByteVec cut_position(far_match.begin(), far_match.begin() + 2);
  auto noise_member = pack_jam_lzh(noise(300, 5));
  ASSERT_TRUE(noise_member);
  testing::put_be32(*noise_member, 4, 0x4000000);
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"a match into the spaces", lzh_member(3, lzhuf({{3, 0}})), "=202020"},
      {"the farthest of the 60 spaces", lzh_member(3, lzhuf({{3, 59}})), "=202020"},
      {"one byte past the spaces", lzh_member(3, lzhuf({{3, 60}})),
       "CorruptInput { offset: 12, detail: \"LZH match source out of bounds\" }"},
      {"a run of the byte made last", lzh_member(5, lzhuf({{0, 'q'}, {3, 0}, {0, 'r'}})), "=7271717171"},
      {"a match longer than the bytes left", lzh_member(2, lzhuf({{0, 'A'}, {3, 0}})),
       "CorruptInput { offset: 12, detail: \"LZH match underflows output\" }"},
      // 64 MiB declared over 300 bytes' stream: it fails where the stream
      // runs out, not 64 MiB of zero bits later.
      {"a short stream declaring 64 MiB", *noise_member,
       "CorruptInput { offset: 0, detail: \"LZH packed cursor underflow\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_jam_container(c.input)), c.expect) << c.name;
  // The bits run on below the stream into whatever the buffer holds
  // there (a member's header); a buffer of the stream alone runs out.
  const ByteVec one_literal = lzhuf({{0, 'A'}});
  EXPECT_EQ(text(depack_jam_lzh(ByteVec(one_literal.rbegin(), one_literal.rend()), one_literal.size(), 2)),
            "CorruptInput { offset: 0, detail: \"LZH packed cursor underflow\" }");
  EXPECT_EQ(text(depack_jam_lzh(ByteVec(cut_position.rbegin(), cut_position.rend()), cut_position.size(), 3)),
            "CorruptInput { offset: 0, detail: \"LZH match underflows packed stream\" }");
}

// The LZHUF coder's tokens, read back with the decoders' reader.
std::string lzhuf_tokens(const ByteVec& stream, std::size_t count) {
  lzh::LzhufReader r(stream);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto symbol = r.symbol();
    if (!symbol) break;
    if (*symbol < 256) {
      out += fmt::format("L{:02X} ", *symbol);
    } else {
      out += fmt::format("M{}@{} ", *symbol - 253, r.position().value_or(9999));
    }
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(JamEncode, LzhufCoderChoices) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::size_t count;
    std::string tokens;
  };
  const Case cases[] = {
      {"ten equal bytes", ByteVec(10, 'a'), 3, "L61 M9@0"},
      {"three spaces and a byte", testing::bytes("   x"), 3, "M3@0 L78"},
      {"seventy spaces and a byte", [] {
         ByteVec v(70, ' ');
         v.push_back('x');
         return v;
       }(), 1, "M60@59"},
      // The last "abc" meets the one at 0, then the nearer one at 4 in its
      // search tree: the nearer wins.
      {"the nearer of two equal candidates", testing::bytes("abcXabcZabcY"), 8, "L61 L62 L63 L58 M3@3 L5A M3@3 L59"},
  };
  for (const Case& c : cases) {
    auto stream = pack_lzhuf(c.input);
    ASSERT_TRUE(stream) << c.name;
    EXPECT_EQ(lzhuf_tokens(*stream, c.count), c.tokens) << c.name;
    EXPECT_EQ(text(depack_jam_container(*pack_jam_lzh(c.input))), text(c.input)) << c.name;
  }
  EXPECT_EQ(text(pack_lzhuf({})), "=C600");
}

TEST(JamEncode, LzwAndIceCodes) {
  struct Case {
    std::string_view name;
    JamMethod method;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      // Eight literals fill a group; the empty group after it is the lone
      // zero byte at the stream's start.
      {"LZW group of eight", JamMethod::Lzw, testing::bytes("abcdefgh"), "=4C5A57210000000800000016006162636465666768FF"},
      // Eighteen spaces are one match at ring position 4060, the oldest of
      // the prefill: its first byte lies 18 back, all of it in the spaces
      // before the data. The coded bytes are odd, the input even: a zero
      // byte in front.
      {"LZW match into the prefill", JamMethod::Lzw, ByteVec(18, ' '), "=4C5A5721000000120000001000FFDC00"},
      // Three bytes or fewer are literals, equal or not: the count code
      // 1 1 + two bits, a zero bit and the marker.
      {"ICE three bytes", JamMethod::Ice, testing::bytes("abc"), "=496365210000001000000003616263D4"},
      {"ICE three equal bytes", JamMethod::Ice, testing::bytes("aaa"), "=496365210000001000000003616161D4"},
      {"ICE two equal bytes", JamMethod::Ice, testing::bytes("aa"), "=496365210000000F000000026161C4"},
  };
  for (const Case& c : cases) {
    auto packed = pack_jam_method(c.input, c.method, false, std::nullopt);
    EXPECT_EQ(text(packed), c.expect) << c.name;
    if (packed) {
      EXPECT_EQ(text(depack_jam_container(*packed)), text(c.input)) << c.name;
    }
  }
  // The first bit byte takes seven bits: its bit 0 is clear.
  for (std::size_t n : {100u, 5000u}) {
    auto packed = pack_jam_ice(ByteVec(n, 0), kJamIceWindow);
    ASSERT_TRUE(packed && packed->size() > 13) << n;
    EXPECT_EQ((*packed)[12] & 1, 0) << n;
  }
  // JAM ICE's own guard on a literal run.
  const ByteVec most = matchless(33037);
  const ByteVec over = matchless(33038);
  ASSERT_EQ(over.size(), 33038u);
  auto packed = pack_jam_ice(most, kJamIceWindow);
  ASSERT_TRUE(packed) << packed.error().debug();
  EXPECT_EQ(text(depack_jam_container(*packed)), text(most));
  EXPECT_EQ(text(pack_jam_ice(over, kJamIceWindow)),
            "PackFailed { detail: \"deferred literal run exceeds $810D, JAM ICE's own guard\" }");
}

TEST(Jam10, LiteralRunsAndDistanceClasses) {
  // 265 bytes with nothing to match: a run of 264 (3 + 8 bits and the bytes)
  // and a run of 1 (2 + 3 bits and the byte), 2136 bits: 66 body words.
  const ByteVec plain = matchless(265);
  EXPECT_EQ(pack_jam_v10(plain)->size(), 66u * 4 + 12);
  EXPECT_EQ(text(depack_jam_v10(*pack_jam_v10(plain))), text(plain));
  // Three bytes recurring 600 on are too far for the 3-byte code: the
  // input packs as if they did not recur.
  ByteVec far = matchless(700);
  std::copy_n(far.begin(), 3, far.begin() + 600);
  ByteVec near_copy = far;
  std::copy_n(far.begin(), 3, near_copy.begin() + 300);
  EXPECT_EQ(pack_jam_v10(far)->size(), pack_jam_v10(matchless(700))->size());
  EXPECT_LT(pack_jam_v10(near_copy)->size(), pack_jam_v10(far)->size());
  EXPECT_EQ(text(depack_jam_v10(*pack_jam_v10(far))), text(far));
}

// Every path of slot 14 holds the declared length to the default limit
// before anything is reserved: bare members of each version, and the
// members inside the 2.1, 2.4 and 3.0 programs.
TEST(JamVersions, DeclaredLengthsAboveTheDefaultLimit) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  const auto huge = [](ByteVec m, std::size_t at = 4) {
    testing::put_be32(m, at, 0xFFFFFFFFu);
    return m;
  };
  const ByteVec v2 = huge(with_stream(member("LSD!", 1, 12, 12), {'X', 0xA0, 0x00, 0x00}));
  const ByteVec autm = huge(with_stream(member("AUTM", 1, 12, 12), {'X', 0xA0, 0x00, 0x00}));
  const ByteVec lzh = huge(member("LZH!", 1, 0, 12));
  const ByteVec lzw = huge(with_stream(member("LZW!", 1, 14, 12), {'Q', 0x01}));
  const ByteVec ice = huge(with_stream(member("Ice!", 14, 1, 12), {'Z', 0xA0}), 8);
  const ByteVec v21 = program_2x(loader_of(JamLoader::v2_1), huge(*pack_jam_v2_in_place(minimal, kJamV2SearchLimit, 2048)));
  const ByteVec v24 = program_2x(loader_of(JamLoader::v2_4_v2), huge(*pack_jam_v2_data(minimal, kJamV2SearchLimit)));
  const ByteVec v30 = program_2x(loader_of(JamLoader::v3_0_lzh), huge(*pack_jam_lzh(minimal)));
  struct Case {
    std::string_view version;
    std::vector<const ByteVec*> inputs;
  };
  const Case cases[] = {
      {"4_0", {&v2, &autm, &lzh, &lzw, &ice}},
      {"2_1", {&v2, &autm, &lzh, &v21}},
      {"2_3", {&v2, &autm, &lzh}},
      {"2_4", {&v2, &autm, &lzh, &v24}},
      {"3_0", {&v2, &autm, &lzh, &v24, &v30}},
  };
  const PackerFamily* jam = find_packer_family("jam");
  ASSERT_NE(jam, nullptr);
  for (const Case& c : cases) {
    const PackerVersion* version = find_version(*jam, c.version);
    ASSERT_NE(version, nullptr) << c.version;
    for (std::size_t i = 0; i < c.inputs.size(); ++i) {
      EXPECT_EQ(text(version->depack(*c.inputs[i])), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }")
          << c.version << " input " << i;
    }
  }
}

TEST(JamVersions, MemberVersionPackRows) {
  const PackerFamily* jam = find_packer_family("jam");
  ASSERT_NE(jam, nullptr);
  const PackerVersion* v21 = find_version(*jam, "2_1");
  const PackerVersion* v30 = find_version(*jam, "3_0");
  ASSERT_TRUE(v21 != nullptr && v30 != nullptr);
  const ByteVec input = testing::bytes("jam packs jam packs jam packs jam packs!");
  // 2.1 data has no flash to switch off, and refuses the switch all the same.
  EXPECT_EQ(text(v21->pack(input, PackSettings{std::nullopt, JamV21Options{.flash = false}, false})),
            "InvalidOptions { id: \"jam@2_1\", detail: \"flash and heading controls require program mode\" }");
  // 3.0 without options packs LZH members, and V2 ones when optimal.
  EXPECT_EQ(text(v30->pack(input, PackSettings{})), text(pack_jam_lzh(input)));
  EXPECT_EQ(text(v30->pack(input, PackSettings{std::nullopt, NoOptions{}, true})),
            text(pack_jam_v2_optimal(input, kJamV2SearchLimit)));
  // The bound of the packed size, max(100, 2 x input), is checked first.
  for (const auto& [n, bound] : {std::pair<std::size_t, std::uint64_t>{40, 100}, {60, 120}}) {
    const ByteVec in(n, 'j');
    EXPECT_EQ(text(v30->pack_with_settings(in, PackSettings{bound - 1, NoOptions{}, false})),
              fmt::format("OutputTooLarge {{ unpacked: {}, limit: {} }}", bound, bound - 1))
        << n;
    EXPECT_TRUE(v30->pack_with_settings(in, PackSettings{bound, NoOptions{}, false})) << n;
  }
  // Optimal and greedy V2 members of the same length: slot 22 keeps the
  // optimal one.
  std::size_t ties = 0;
  for (std::uint32_t seed = 1; seed < 200 && ties < 3; ++seed) {
    ByteVec in = noise(64, seed);
    for (auto& b : in) b = static_cast<std::uint8_t>(b % 3);
    auto optimal = pack_jam_v2_optimal(in, kJamV2SearchLimit);
    auto greedy = pack_jam_v2_data(in, kJamV2SearchLimit);
    ASSERT_TRUE(optimal && greedy);
    if (optimal->size() != greedy->size() || *optimal == *greedy) continue;
    ++ties;
    const JamV30Options v2{.method = JamMethod::V2};
    EXPECT_EQ(*v30->pack_with_settings(in, PackSettings{std::nullopt, v2, true}), *optimal) << seed;
    EXPECT_EQ(*v30->pack_with_settings(in, PackSettings{std::nullopt, v2, false}), *greedy) << seed;
  }
  EXPECT_GT(ties, 0u);
}

// ---- The PowerPlayer Music Compressor block in a program's DATA segment.

// A program: its header with TEXT and DATA lengths, a zero TEXT, the DATA,
// an empty relocation longword.
ByteVec pmc_program(std::uint32_t text_len, const ByteVec& data) {
  ByteVec out(28 + text_len, 0);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, text_len);
  testing::put_be32(out, 6, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), 4, 0);
  return out;
}

TEST(PmcPrograms, TheDataSegmentBlock) {
  const ByteVec hello = testing::bytes("hello hello hello");
  const ByteVec sfcd = *pack_pmc(hello, true);
  const ByteVec sfhd = *pack_pmc(hello, false);
  ByteVec padded = sfcd;
  padded.push_back(0xEE);
  ByteVec over_data = pmc_program(6, sfhd);
  testing::put_be32(over_data, 6, static_cast<std::uint32_t>(sfhd.size() + 5));
  ByteVec over_text = pmc_program(6, sfhd);
  testing::put_be32(over_text, 2, 0xFFFFFFF0u);
  ByteVec huge = sfhd;
  testing::put_be32(huge, 4, 0xFFFFFFFFu);
  const std::string other = "UnknownFormat";
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  const Case cases[] = {
      {"27 bytes", ByteVec(27, 0), other},
      {"28-byte program header alone", pmc_program(0, {}), other},
      {"an 11-byte DATA segment", pmc_program(6, ByteVec{'S', 'F', 'H', 'D', 0, 0, 0, 0, 0, 0, 0}), other},
      {"DATA declared past the file", over_data, other},
      {"TEXT and DATA wrapping round 32 bits", over_text, other},
      {"a bare block", sfhd, other},
      {"another magic", pmc_program(6, testing::bytes("SFXD hello world")), other},
      // The whole DATA segment is the block, the byte after the stream too.
      {"SFCD with a trailing byte", pmc_program(10, padded), text(hello)},
      {"SFHD", pmc_program(0, sfhd), text(hello)},
      {"a block declaring 4 GiB", pmc_program(2, huge), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }"},
  };
  for (const Case& c : cases) {
    auto out = depack_pmc_prg(c.input);
    const std::string got = !out && out.error().is<pack_errors::UnknownFormat>() ? "UnknownFormat" : text(out);
    EXPECT_EQ(got, c.expect) << c.name;
    EXPECT_EQ(is_pmc_prg(c.input), c.expect != other) << c.name;
  }
  EXPECT_EQ(text(depack_pmc_unlimited(sfcd)), text(hello));
  EXPECT_EQ(text(depack_pmc_unlimited(huge)), "OutputTooLarge { unpacked: 4294967295, limit: 67108864 }");
}

}  // namespace
}  // namespace vq::pack
