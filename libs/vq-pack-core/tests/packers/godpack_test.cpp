// MarlPack: both stages' decoders and their failures, the container and its
// two magics, both encoders' choices, round trips through the registry, the
// packed program around a loader-sized block and around the stored loader
// (its text is its source assembled; programs packed around it run under
// Hatari as their originals do).
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "vq/pack/packers/godpack.hpp"
#include "vq/pack/prg.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/hatari_run.hpp"
#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::be32_at;
using testing::from_hex;
using testing::text;

// Builds the expected text of a successful result, so expected and actual bytes are compared in
// the same form.
std::string same(const ByteVec& b) { return text(PackResult<ByteVec>(b)); }
std::string corrupt_text(std::uint64_t at, std::string detail) { return PackError(CorruptInput{at, detail}).debug(); }

// 0, 1, 2, ...: no three bytes repeat below 256.
ByteVec counting(std::size_t n) {
  ByteVec v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

// Writes the 20-byte header: magic at 0, four reserved bytes left at zero, then the packed,
// unpacked and intermediate lengths at 8, 12 and 16. The last two are taken as given and may
// contradict the stream, which the refusal cases make use of.
ByteVec godpack_container(std::string_view magic, ByteSpan stream, std::uint32_t unpacked, std::uint32_t intermediate) {
  ByteVec c(20, 0);
  std::copy(magic.begin(), magic.end(), c.begin());
  testing::put_be32(c, 8, static_cast<std::uint32_t>(stream.size()));
  testing::put_be32(c, 12, unpacked);
  testing::put_be32(c, 16, intermediate);
  c.insert(c.end(), stream.begin(), stream.end());
  return c;
}

TEST(MarlPackLz77b, DecodesAndRefuses) {
  // E0 to FF open literal blocks of 4 to 128 bytes in steps of 4, cut to what the size still
  // allows, so the last E0 may carry fewer than 4. In match tokens the low two bits of the last
  // byte count the trailing literals, which are written before the copy. In Symbol 0 the offset is
  // the first byte times 4 plus the top two bits of the second, and the length is 3 plus the four
  // bits between: 01 40 means offset 5, length 3.
  const struct {
    std::string_view name;
    std::string_view stream;
    std::uint64_t size;
    std::string expected;
  } cases[] = {
      {"size 0 needs no stream", "", 0, "="},
      {"last E0 with 1 literal", "E0 41", 1, "=41"},
      {"last E0 with 3 literals", "E0 41 42 43", 3, "=414243"},
      {"Symbol 0, offset 1, overlapping", "E0 41424344 00 40", 7, "=41424344444444"},
      {"Symbol 1, offset 4", "E0 41424344 80 04 00", 8, "=4142434441424344"},
      {"match cut at the size", "E0 41424344 80 04 00", 6, "=414243444142"},
      {"trailing literals end at the size: no copy", "E0 41424344 00 42 58 59", 6, "=414243445859"},
      {"trailing literals pass the size: uncut, whole copy", "E0 41424344 00 43 58 59 5A", 5,
       "=4142434458595A5A5A5A"},
      {"offset 0", "E0 41424344 00 00", 8, corrupt_text(4, "MarlPack match offset outside destination buffer")},
      {"offset past the output", "E0 41424344 01 40", 8,
       corrupt_text(4, "MarlPack match offset outside destination buffer")},
      {"offset checked after trailing literals", "E0 41424344 01 41 45", 8, "=4142434445414243"},
      {"no token", "", 1, corrupt_text(0, "truncated LZ77B input stream")},
      {"no token after a match", "E0 41424344 00 40", 8, corrupt_text(7, "truncated LZ77B input stream")},
      {"short literal block", "E0 41", 4, corrupt_text(1, "truncated LZ77B literal block")},
      {"short Symbol 0", "E0 41424344 00", 8, corrupt_text(5, "truncated LZ77B Symbol 0 token")},
      {"short Symbol 1", "E0 41424344 80 01", 8, corrupt_text(5, "truncated LZ77B Symbol 1 token")},
      {"short Symbol 2", "E0 41424344 C0 00 00", 8, corrupt_text(5, "truncated LZ77B Symbol 2 token")},
      {"short trailing literals", "E0 41424344 00 42 58", 8, corrupt_text(7, "truncated LZ77B match trailing literals")},
  };
  // The offset errors report 4, the output length at that moment, while the truncation errors
  // report a place in the stream: 5 is where the token starts, 7 where its trailing literals
  // should begin.
  for (const auto& c : cases) {
    EXPECT_EQ(text(depack_marlpack_lz77b(from_hex(c.stream), c.size)), c.expected) << c.name;
  }
}

TEST(MarlPackLz77b, LongestSymbol2AtTheFarthestOffset) {
  // The front has one byte more than the farthest distance of 16383, so the match starts at its
  // second byte.
  const ByteVec front = testing::random_bytes(16384, 256, 3);
  ByteVec stream;
  // FF is the largest literal block, 128 bytes, so 128 blocks carry the 16384 bytes with no match
  // between them.
  for (std::size_t at = 0; at < front.size(); at += 128) {
    stream.push_back(0xFF);
    stream.insert(stream.end(), front.begin() + static_cast<std::ptrdiff_t>(at),
                  front.begin() + static_cast<std::ptrdiff_t>(at + 128));
  }
  // DF FF FF FC sets every offset and length bit and no trailing literals. The offset has 14 bits,
  // giving 16383, and the length is 5 plus 13 bits, giving 5 + 8191 = 8196.
  for (std::uint8_t b : std::initializer_list<std::uint8_t>{0xDF, 0xFF, 0xFF, 0xFC}) stream.push_back(b);
  ByteVec expected = front;
  // The loop copies byte by byte from 16383 back, as the decoder has to; expected grows with each
  // step, so the index moves along with it.
  for (std::size_t i = 0; i < 8196; ++i) expected.push_back(expected[expected.size() - 16383]);
  EXPECT_EQ(text(depack_marlpack_lz77b(stream, expected.size())), same(expected));
}

TEST(MarlPackRle, DecodesAndRefuses) {
  // The first byte of the stream names the escape. After it, escape and 0 stand for the escape
  // byte itself, and escape, count and value stand for a run: with escape 41, the bytes 41 05 7A
  // give five times 7A. Both decoding and runs stop at the requested size.
  const struct {
    std::string_view name;
    std::string_view stream;
    std::uint64_t size;
    std::string expected;
  } cases[] = {
      {"escape, 0", "41 42 41 00 43", 3, "=424143"},
      {"a run", "41 41 05 7A 42", 6, "=7A7A7A7A7A42"},
      {"a run cut at the size", "41 41 05 7A 42", 3, "=7A7A7A"},
      {"stops at the size", "41 42 43 44", 2, "=4243"},
      {"size 0, empty stream", "", 0, "="},
      {"size 1, empty stream", "", 1, corrupt_text(0, "empty RLE bitstream")},
      {"escape byte only", "41", 1, corrupt_text(1, "truncated RLE bitstream")},
      {"no count", "41 42 41", 2, corrupt_text(3, "truncated RLE escape sequence")},
      {"no value", "41 41 05", 3, corrupt_text(3, "truncated RLE repeat value")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(depack_marlpack_rle(from_hex(c.stream), c.size)), c.expected) << c.name;
  }
}

TEST(MarlPackContainer, ChecksInOrderAndReadsBothMagics) {
  // "AB" twice: the LZ77B stage gives the run-length stream 00 41 42 41 42.
  const ByteVec stream = from_hex("E0 00414241 E0 42");
  const ByteVec good = godpack_container("MLPK", stream, 4, 5);
  // The full container is 20 + 7 = 27 bytes; without its last byte the error reports 26, the
  // length of the input.
  ByteVec short_payload = good;
  short_payload.pop_back();
  ByteVec reserved = godpack_container("VIRU", stream, 4, 5);
  std::copy_n("ABCD", 4, reserved.begin() + 4);
  // The declared intermediate size changes how the second E0 is read. With 5 it takes the one
  // literal still due; with 0xFFFFFFFF it wants four, finds one and fails at offset 6. With
  // 0xFFFFFFFF as the unpacked size the first stage succeeds, and the run-length stage fails at
  // the end of its 5 bytes.
  const struct {
    std::string_view name;
    ByteVec input;
    std::optional<std::uint64_t> limit;
    std::string expected;
  } cases[] = {
      {"MLPK", good, std::nullopt, "=41424142"},
      {"VIRU", godpack_container("VIRU", stream, 4, 5), 4, "=41424142"},
      {"19 bytes", ByteVec(good.begin(), good.begin() + 19), std::nullopt,
       PackError(HeaderTooShort{20, 19}).debug()},
      {"other magic", godpack_container("MLPX", stream, 4, 5), std::nullopt, PackError(MagicMismatch{0}).debug()},
      {"over the limit", good, 3, PackError(OutputTooLarge{4, 3}).debug()},
      {"packed size past the input", short_payload, std::nullopt,
       corrupt_text(26, "input payload truncated before declared packed_size")},
      {"unpacked 0, empty streams", godpack_container("MLPK", {}, 0, 0), std::nullopt, "="},
      {"unpacked 1, empty intermediate", godpack_container("MLPK", {}, 1, 0), std::nullopt,
       corrupt_text(0, "empty RLE bitstream")},
      {"reserved bytes are not read", reserved, std::nullopt, "=41424142"},
      // Declared sizes far beyond the stream are never reserved up front.
      {"intermediate 0xFFFFFFFF", godpack_container("VIRU", stream, 4, 0xFFFFFFFF), std::nullopt,
       corrupt_text(6, "truncated LZ77B literal block")},
      {"unpacked 0xFFFFFFFF, no limit", godpack_container("VIRU", stream, 0xFFFFFFFF, 5), std::nullopt,
       corrupt_text(5, "truncated RLE bitstream")},
  };
  for (const auto& c : cases) EXPECT_EQ(text(depack_marlpack(c.input, c.limit)), c.expected) << c.name;
  EXPECT_EQ(text(unpack_with_format(good, "godpack", UnpackSettings{})), "=41424142");
  // Detection accepts both magics, unlike the header readers tested further down, which take
  // "VIRU" alone.
  EXPECT_EQ(testing::hits_text(detect_godpack(good)), "godpack@0 0 0");
  EXPECT_EQ(testing::hits_text(detect_godpack(godpack_container("VIRU", stream, 4, 5))), "godpack@0 0 0");
  EXPECT_EQ(testing::hits_text(detect_godpack(godpack_container("MLPX", stream, 4, 5))), "");
  const auto m = identify_with_format("godpack", good);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_EQ(m->unpacked_len, 4u);
  // The metadata holds the unpacked length first, then the length of the run-length stream between
  // the two stages.
  EXPECT_EQ(m->packer_metadata, PackerMetadata(GodpackMetadata{4, 5}));
}

// The readers of the written form take "VIRU" alone; the span they
// report is the header and the stream it declares, as far as the input
// holds it, the sum saturating in 32 bits.
TEST(MarlPackHeader, ProbesOfTheWrittenForm) {
  const ByteVec stream = from_hex("E0 00414241 E0 42");
  const ByteVec viru = godpack_container("VIRU", stream, 4, 5);
  // The probe also returns the magic it looks for, so a failed probe carries "VIRU" too. The
  // inputs below include one of 3 bytes and an empty one.
  EXPECT_EQ(godpack_magic_probe(viru), (GodpackMagicProbe{true, "VIRU"}));
  for (const ByteVec& other : {godpack_container("MLPK", stream, 4, 5), testing::bytes("VIR"), ByteVec{}}) {
    EXPECT_EQ(godpack_magic_probe(other), (GodpackMagicProbe{false, "VIRU"}));
  }
  ByteVec reserved = viru;
  std::copy_n("ABCD", 4, reserved.begin() + 4);
  const auto h = parse_godpack_header(reserved);
  ASSERT_TRUE(h) << h.error().debug();
  // The header parser hands out the reserved field as a big-endian number, although the decoder
  // gives the same output whatever it holds. The 7 is the length of the stream.
  EXPECT_EQ(*h, (GodpackHeader{{'V', 'I', 'R', 'U'}, 0x41424344, 7, 4, 5}));

  // Changes the declared stream length independently of the real input length, so the two can
  // disagree either way; the added bytes are zeros.
  const auto with_packed = [&](std::uint32_t packed, std::size_t length) {
    ByteVec c = viru;
    c.resize(length, 0);
    testing::put_be32(c, 8, packed);
    return c;
  };
  const std::string short_header = PackError(HeaderTooShort{20, 19}).debug();
  const std::string mismatch = PackError(MagicMismatch{0}).debug();
  // The consumed length is 20 plus the packed size, limited to the input: 20 + 7 = 27, but 20 + 30
  // = 50 becomes 40. 0xFFFFFFEB + 20 is exactly 0xFFFFFFFF. 0xFFFFFFF0 + 20 would wrap to 4 in 32
  // bits, and the expected 40 shows that it does not.
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;  // the consumed length, or the error
  } cases[] = {
      {"exact", viru, "27"},
      {"trailing bytes", with_packed(7, 40), "27"},
      {"stream cut short", with_packed(30, 40), "40"},
      {"sum at 0xFFFFFFFF", with_packed(0xFFFFFFEB, 40), "40"},
      {"sum past 32 bits", with_packed(0xFFFFFFF0, 40), "40"},
      {"19 bytes", ByteVec(viru.begin(), viru.begin() + 19), short_header},
      {"MLPK", godpack_container("MLPK", stream, 4, 5), mismatch},
  };
  for (const auto& c : cases) {
    const auto m = identify_godpack_data(c.input);
    EXPECT_EQ(m ? std::to_string(m->input_len) : m.error().debug(), c.expected) << c.name;
    const auto header = parse_godpack_header(c.input);
    // Identification and the header parser must agree on what they accept and, when they refuse,
    // on the error.
    EXPECT_EQ(header.has_value(), m.has_value()) << c.name;
    if (!m) {
      EXPECT_EQ(header.error().debug(), c.expected) << c.name;
      continue;
    }
    // The packed length is reported as declared, even where the input is shorter; only input_len
    // is limited to what is there.
    EXPECT_EQ(m->packed_len, header->packed_size) << c.name;
    EXPECT_EQ(m->unpacked_len, 4u) << c.name;
    EXPECT_EQ(m->header_len, 20u) << c.name;
    EXPECT_EQ(m->version, "0") << c.name;
    EXPECT_EQ(m->family, "godpack") << c.name;
    EXPECT_EQ(m->codec, "godpack") << c.name;
    EXPECT_EQ(m->packer_metadata, PackerMetadata(GodpackMetadata{4, 5})) << c.name;
  }
}

TEST(MarlPackRle, Encodes) {
  ByteVec all(256 * 3);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
  // Index 0x37 + 256 is the second of the three 0x37 bytes. With only two left it is the rarest
  // value, so the encoder has to choose it as the escape.
  all.erase(all.begin() + 0x37 + 256);  // 0x37 now occurs twice, the rest three times
  const ByteVec rle_all = pack_marlpack_rle(all);
  ASSERT_FALSE(rle_all.empty());
  EXPECT_EQ(rle_all[0], 0x37);
  // One byte names the escape, and each of the two 0x37 bytes left in the data needs an extra 0
  // after it.
  EXPECT_EQ(rle_all.size(), 1 + all.size() + 2);
  // The output is shifted by one for the leading escape, so the data's first 0x37 lands at 0x38,
  // followed by its 0 and then by 0x38.
  EXPECT_EQ(text(ByteVec(rle_all.begin() + 0x38, rle_all.begin() + 0x3B)), "=370038");

  // Unused values count as zero occurrences: for 05 00 the smallest of them is 01. A run's count
  // is one byte, so 300 is split into 255 + 45 (2D), and the rest of 257 is written as a run of 2.
  // A run of 3 stays as it is, since escape, count and value would take 3 bytes as well; from 4 on
  // the run is shorter. Empty input gives no escape byte either.
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;
  } cases[] = {
      {"empty", {}, "="},
      {"ties: the smallest value", {0x05, 0x00}, "=010500"},
      {"run of 300", ByteVec(300, 0x07), "=0000FF07002D07"},
      {"run of 257", ByteVec(257, 0x07), "=0000FF07000207"},
      {"run of 4", ByteVec(4, 0x07), "=00000407"},
      {"run of 3", ByteVec(3, 0x07), "=00070707"},
      {"escape byte as escape, 0", {0x01, 0x00, 0x01}, "=02010001"},
  };
  for (const auto& c : cases) EXPECT_EQ(same(pack_marlpack_rle(c.input)), c.expected) << c.name;
}

TEST(MarlPackLz77b, EncoderPicksTokens) {
  // A distinct front then a copy of its start: the match's distance is the
  // front's length.
  auto copy_of_front = [](ByteVec front, std::size_t length) {
    // The start is copied out first because a vector's insert must not be given iterators into the
    // vector itself.
    const ByteVec copy(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(length));
    front.insert(front.end(), copy.begin(), copy.end());
    return front;
  };
  const ByteVec front600 = [] {
    ByteVec v = counting(256);
    // Counting on past 256 would repeat earlier bytes and give the encoder a match inside the
    // front. The pairs of i and i + 0x80 avoid that: no three neighbouring bytes occur twice.
    for (std::size_t i = 0; v.size() < 600; ++i) {
      v.push_back(static_cast<std::uint8_t>(i));
      v.push_back(static_cast<std::uint8_t>(i + 0x80));
    }
    return v;
  }();
  // The lengths sit on the borders between token forms: Symbol 0 ends at 3 + 15 = 18 and Symbol 1
  // at 4 + 63 = 67. In 19 3C the offset is 0x19 times 4 = 100. The front of 600 bytes goes out as
  // four blocks of 128 and one of 88, so the token is at 4 * 129 + 89 = 605. For 130 literals, 128
  // fill a block and the last two travel in the match token, whose low bits are 2.
  const struct {
    std::string_view name;
    ByteVec input;
    std::size_t token_at;  // after the literal blocks
    std::string token;
  } cases[] = {
      {"18 at 100: Symbol 0", copy_of_front(counting(100), 18), 101, "=193C"},
      {"19 at 100: Symbol 1", copy_of_front(counting(100), 19), 101, "=80643C"},
      {"67 at 600: Symbol 1", copy_of_front(front600, 67), 605, "=8258FC"},
      {"68 at 600: Symbol 2", copy_of_front(front600, 68), 605, "=C12C00FC"},
      {"130 pending: a block of 128, 2 trailing", copy_of_front(counting(130), 18), 129, "=20BE8081"},
      {"5 distinct bytes", counting(5), 0, "=E000010203E004"},
  };
  for (const auto& c : cases) {
    const ByteVec stream = pack_marlpack_lz77b(c.input);
    // Guards the iterator below, which must not be moved past the end of a stream that came out
    // too short.
    ASSERT_GE(stream.size(), c.token_at) << c.name;
    EXPECT_EQ(same(ByteVec(stream.begin() + static_cast<std::ptrdiff_t>(c.token_at), stream.end())), c.token)
        << c.name;
    EXPECT_EQ(text(depack_marlpack_lz77b(stream, c.input.size())), same(c.input)) << c.name;
  }
  EXPECT_TRUE(pack_marlpack_lz77b({}).empty());
}

TEST(MarlPackPack, RoundTrips) {
  VQ_LOAD_CORPUS(corpus, "packed/test_C1.raw");
  const struct {
    std::string_view name;
    ByteVec input;
  } cases[] = {
      {"test_C1.raw", corpus},
      {"zeros", ByteVec(70000, 0)},
      {"random bytes", testing::random_bytes(20000, 256, 5)},
      {"copies", testing::mutated_copies(40000)},
      {"one byte", ByteVec{0x42}},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    const auto packed = pack_godpack(c.input);
    ASSERT_TRUE(packed) << c.name << ": " << packed.error().debug();
    ASSERT_GE(packed->size(), 20u);
    // The length 8 has to be given, because a string built from the literal alone would stop at
    // its first zero byte.
    EXPECT_EQ(std::string(packed->begin(), packed->begin() + 8), std::string("VIRU\0\0\0\0", 8)) << c.name;
    EXPECT_EQ(be32_at(*packed, 8), packed->size() - 20) << c.name;
    EXPECT_EQ(be32_at(*packed, 12), c.input.size()) << c.name;
    // Running the first encoder on its own gives the intermediate length the header must declare,
    // and lets its output be decoded without the second stage.
    const ByteVec rle = pack_marlpack_rle(c.input);
    EXPECT_EQ(be32_at(*packed, 16), rle.size()) << c.name;
    EXPECT_EQ(text(depack_marlpack_rle(rle, c.input.size())), same(c.input)) << c.name;
    EXPECT_EQ(text(depack_marlpack(*packed, std::nullopt)), same(c.input)) << c.name;
    EXPECT_EQ(text(depack_marlpack_unlimited(*packed)), same(c.input)) << c.name;
    EXPECT_EQ(text(unpack_with_format(*packed, "godpack", UnpackSettings{})), same(c.input)) << c.name;
    const auto registry = pack_with_format("godpack", c.input, PackSettings{});
    EXPECT_EQ(text(registry), text(packed)) << c.name;
  }
  // No runs and no escape byte among the data: only the escape byte is added.
  EXPECT_EQ(be32_at(*pack_godpack(counting(200)), 16), 201u);
  // The run-length stage leaves 1 + 275 * 3 = 826 bytes, 274 runs of 255 and one of 130. They
  // repeat every 3 bytes, so it is the LZ77B stage that brings the total under 100, header
  // included.
  EXPECT_LT(pack_godpack(ByteVec(70000, 0))->size(), 100u);
  EXPECT_LT(pack_godpack(corpus)->size(), corpus.size() * 3 / 4);
}

TEST(MarlPackProgram, ReadAroundALoaderSizedBlock) {
  const ByteVec input = minimal_prg(300);
  const auto data = pack_godpack(input);
  ASSERT_TRUE(data);
  // The two patches fill in the longwords the loader would read: the original file length, 300,
  // and a BSS length of 0.
  auto program = build_prg_from_stub(testing::loader_sized_block(kGodpackLoaderLen), *data,
                                     PrgPatch{kGodpackLengthAt, 300}, PrgPatch{kGodpackBssAt, 0});
  ASSERT_TRUE(program) << program.error().debug();
  EXPECT_TRUE(is_marlpack_prg(*program));
  EXPECT_EQ(text(depack_marlpack_prg(*program)), same(input));
  EXPECT_EQ(text(unpack_with_format(*program, "godpack", UnpackSettings{})), same(input));
  const auto m = identify_marlpack_prg(*program);
  ASSERT_TRUE(m) << m.error().debug();
  EXPECT_TRUE(m->is_program);
  EXPECT_EQ(m->unpacked_len, 300u);
  // The reported header covers the program header, the loader and the container's own header, so
  // the packed stream starts at 676.
  EXPECT_EQ(m->header_len, 28 + 628 + 20u);

  // A 19-byte DATA segment, a short input, an unpacked size over the
  // default limit.
  const std::string refused = PackError(PackFailed{"not a MarlPack PRG executable"}).debug();
  ByteVec cut = *program;
  // The longword at 6 is the DATA length, and 19 is one byte less than a container header needs.
  testing::put_be32(cut, 6, 19);
  ByteVec huge = *program;
  // The container starts at 656 with its unpacked length 12 bytes in; the value is one above the
  // default limit of 0x4000000.
  testing::put_be32(huge, 656 + 12, 0x4000001);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;
  } cases[] = {
      {"19-byte DATA", cut, refused},
      {"27 bytes", ByteVec(program->begin(), program->begin() + 27), refused},
      {"over the default limit", huge, PackError(OutputTooLarge{0x4000001, 0x4000000}).debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(text(depack_marlpack_prg(c.input)), c.expected) << c.name;
  EXPECT_FALSE(is_marlpack_prg(cut));
  EXPECT_EQ(identify_marlpack_prg(cut).error().debug(), refused);
}

// The layout of a packed program, byte for byte around the stored loader,
// and the way back through every entry; odd containers and odd BSS
// lengths are where the padding and the rounding show.
TEST(MarlPackProgram, PacksWholeProgramsBehindTheLoader) {
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  const auto stub = marlpack_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  ASSERT_EQ(stub->size(), 656u);
  ByteVec odd_bss = minimal_prg(64);
  // An odd BSS length of 5 must be stored as 6, and 0x7FFFFFFF below as 0x80000000, which only
  // fits when the sum is unsigned.
  testing::put_be32(odd_bss, 10, 5);
  ByteVec big_bss = minimal_prg(40);
  testing::put_be32(big_bss, 10, 0x7FFFFFFF);
  std::size_t odd_containers = 0;
  for (const ByteVec& input : {minimal, gemdos, minimal_prg(64), minimal_prg(33), odd_bss, big_bss}) {
    const std::string name = std::to_string(input.size()) + " bytes";
    const auto packed = pack_marlpack_prg(input);
    ASSERT_TRUE(packed) << name << ": " << packed.error().debug();
    const auto container = pack_godpack(input);
    ASSERT_TRUE(container) << name;
    const std::size_t even = container->size() + (container->size() & 1);
    odd_containers += container->size() & 1;
    ASSERT_EQ(packed->size(), 656 + even + 4) << name;
    // The header holds a TEXT length of 0x274 = 628, the even DATA length and 18 zero bytes. The
    // BSS field is among those zeros: the original's BSS length is passed on in the loader's own
    // slot at 648.
    EXPECT_EQ(text(PackResult<ByteVec>(ByteVec(packed->begin(), packed->begin() + 28))),
              fmt::format("=601A00000274{:08X}{:036X}", even, 0))
        << name;
    // The loader must arrive unchanged up to 648; the two longwords from there to 656 are the ones
    // filled in for each program.
    EXPECT_TRUE(std::equal(stub->begin() + 28, stub->begin() + 648, packed->begin() + 28)) << name;
    const std::uint32_t bss = be32_at(input, 10);
    EXPECT_EQ(be32_at(*packed, 648), bss + (bss & 1)) << name;
    EXPECT_EQ(be32_at(*packed, 652), input.size()) << name;
    EXPECT_TRUE(std::equal(container->begin(), container->end(), packed->begin() + 656)) << name;
    // Covers the pad byte, if there is one, and the 4 bytes after DATA. A zero relocation longword
    // tells GEMDOS that the packed program itself has nothing to relocate.
    EXPECT_TRUE(std::all_of(packed->begin() + 656 + static_cast<std::ptrdiff_t>(container->size()), packed->end(),
                            [](std::uint8_t b) { return b == 0; }))
        << name;
    EXPECT_TRUE(is_marlpack_prg(*packed)) << name;
    const auto m = identify_with_format("godpack", *packed);
    ASSERT_TRUE(m) << name << ": " << m.error().debug();
    EXPECT_TRUE(m->is_program) << name;
    EXPECT_EQ(m->unpacked_len, input.size()) << name;
    EXPECT_EQ(m->packer_metadata, PackerMetadata(GodpackMetadata{static_cast<std::uint32_t>(input.size()),
                                                                 be32_at(*container, 16)}))
        << name;
    EXPECT_EQ(text(depack_marlpack_prg(*packed)), same(input)) << name;
    EXPECT_EQ(text(unpack_with_format(*packed, "godpack", UnpackSettings{})), same(input)) << name;
    EXPECT_EQ(text(unpack_with_format(*packed, std::nullopt, UnpackSettings{})), same(input)) << name;
    PackSettings prg;
    prg.options = GodpackOptions{PackMode::prg};
    EXPECT_EQ(text(pack_with_format("godpack", input, prg)), text(packed)) << name;
  }
  // At least one of the six containers must be odd and at least one even; without both, the
  // padding checks above would pass without having tested one of the two cases.
  EXPECT_GT(odd_containers, 0u);
  EXPECT_LT(odd_containers, 6u);
}

TEST(MarlPackProgram, RefusesWhatTheLoaderCannotStart) {
  const std::string not_program =
      PackError(InvalidOptions{"godpack", "PRG pack requires a GEMDOS executable input"}).debug();
  ByteVec not_magic = minimal_prg(64);
  not_magic[1] = 0x1B;
  ByteVec huge_bss = minimal_prg(64);
  testing::put_be32(huge_bss, 10, 0xFFFFFFFF);
  ByteVec unterminated = minimal_prg(64);
  testing::put_be32(unterminated, 60, 4);  // a first offset, then no end byte
  // The expected text is taken from the relocation check itself, so the case demands that the
  // packer passes that error on unchanged. The assertion has to come first, because a successful
  // result has no error to read.
  const auto gate = check_prg_relocations(unterminated);
  ASSERT_FALSE(gate);
  const struct {
    std::string_view name;
    ByteVec input;
    std::string expected;
  } cases[] = {
      {"27 bytes", ByteVec(27, 0), not_program},
      {"no 0x601A", not_magic, not_program},
      // The relocation gate comes first and sums the segments.
      {"BSS 0xFFFFFFFF", huge_bss, PackError(PackFailed{"PRG loaded segments exceed the address space"}).debug()},
      {"relocation stream without its end", unterminated, gate.error().debug()},
  };
  for (const auto& c : cases) EXPECT_EQ(text(pack_marlpack_prg(c.input)), c.expected) << c.name;
}

TEST(MarlPackLoader, StoredTextIsItsSourceAssembled) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const auto dir = ::vq::testing::source_dir() / "libs/vq-pack-core/src/packers/godpack/loaders";
  EXPECT_EQ(hatari_testing::loader_source_count(dir), 1u);
  const auto assembled = hatari_testing::assemble_loader_source(scratch, dir / "marlpack.s");
  ASSERT_TRUE(assembled);
  EXPECT_EQ(assembled->size(), 628u);
  const auto stub = marlpack_prg_stub();
  ASSERT_TRUE(stub) << stub.error().debug();
  // The source assembles to the TEXT alone, so it is compared from offset 28 on, behind the stored
  // program header.
  EXPECT_EQ(same(*assembled), same(ByteVec(stub->begin() + 28, stub->end())))
      << "run scripts/build-loaders after changing the source";
  // The stored header has no TEXT length yet: 26 zero bytes follow the magic, and 0x274 appears
  // only in a packed program.
  EXPECT_EQ(same(ByteVec(stub->begin(), stub->begin() + 28)), "=601A" + std::string(52, '0'));
  // The loader carries its own copy of the magic, which is why a container with the other one
  // cannot be started by it.
  EXPECT_EQ(std::string(stub->begin() + 238, stub->begin() + 242), "VIRU");
  // The slots for the BSS length and the file length are stored as zeros and get their values when
  // a program is packed.
  EXPECT_EQ(same(ByteVec(stub->begin() + 648, stub->end())), "=0000000000000000");
}

// MINIMAL.PRG writes "success" to MIDI and copies TEXT to the printer and
// the serial port; GEMDOS.PRG's outputs and files are compared with its own
// run; the check program finds its BSS cleared and, relocated, its DATA
// pointer moved. A BSS too large for the machine, a file length that
// disagrees with the container's, a first stage that ends before its
// declared length, a distance before the output's start and an "MLPK"
// container (the loader reads the magic it holds) must not run the program.
TEST(MarlPackLoaderRun, PackedProgramsRunLikeTheirOriginals) {
  VQ_REQUIRE_HATARI();
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  VQ_LOAD_CORPUS(gemdos, "hatari-tests/tosboot/disk/GEMDOS.PRG");
  // The original goes into the same batch, so its outputs are there for the packed one to be
  // compared with.
  std::vector<hatari_testing::HatariRun> runs = {{"GEMDOS.PRG", gemdos}};
  const auto add = [&runs](const std::string& what, const PackResult<ByteVec>& packed) {
    ASSERT_TRUE(packed) << what << ": " << packed.error().debug();
    runs.push_back({what, *packed});
  };
  add("MINIMAL.PRG", pack_marlpack_prg(minimal));
  add("GEMDOS.PRG packed", pack_marlpack_prg(gemdos));
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  add("check without relocations", pack_marlpack_prg(hatari_testing::hatari_check_program(scratch, false)));
  add("check with an odd relocation stream", pack_marlpack_prg(hatari_testing::hatari_check_program(scratch, true)));
  const auto packed = pack_marlpack_prg(minimal);
  ASSERT_TRUE(packed);
  ByteVec huge = *packed;
  // 16 MiB is the whole address range of a 68000 with its 24-bit addresses, so no free block can
  // be that large.
  testing::put_be32(huge, kGodpackBssAt, 16u << 20);
  add("BSS too large", huge);
  ByteVec mismatch = *packed;
  // Only the loader's copy of the length is lowered; the container keeps the true one, so the two
  // differ by 1.
  testing::put_be32(mismatch, kGodpackLengthAt, be32_at(mismatch, kGodpackLengthAt) - 1);
  add("length disagrees with the container", mismatch);
  ByteVec longer = *packed;
  // The longword at 656 + 16 is the intermediate length. One more than the stream yields leaves
  // the first stage looking for a token after its data has ended.
  testing::put_be32(longer, 656 + 16, be32_at(longer, 656 + 16) + 1);
  add("first stage ends before its declared length", longer);
  // The first token becomes Symbol 0 one byte back, before anything is written.
  ByteVec far = *packed;
  // 676 is the first byte of the stream, 656 + 20. The bytes 00 40 mean offset 1 and length 3,
  // while the output is still empty.
  far[676] = 0x00;
  far[677] = 0x40;
  add("distance before the output", far);
  ByteVec mlpk = *packed;
  std::copy_n("MLPK", 4, mlpk.begin() + 656);
  add("MLPK container", mlpk);
  hatari_testing::expect_group_outcomes(runs, hatari_testing::hatari_run_all(runs));
}

}  // namespace
}  // namespace vq::pack
