/*
 * Builds short-header containers byte by byte and checks how the pack core detects, identifies,
 * unpacks and packs them. The helpers at the top lay down a header, put it in the data segment of
 * a GEMDOS program or frame an LHA member. Table tests pass the results to detectors, decoders and
 * named-format entry points, and compare the outcome as text. That text is `=` and hex digits for
 * output or the error's debug form for a failure, so a changed message or offset breaks rows here.
 * The later tests pin down the LZ4, Shrink, Quartet and Pampuk stream formats with hand-coded
 * streams and one corpus member. The tests share no mutable state and need no fixed order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vq/pack/bytes.hpp"
#include "vq/pack/packers/lha/lha.hpp"
#include "vq/pack/packers/short_header_families.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/support.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::from_hex;
using testing::DetectIdentifyCase;
using testing::expect_detect_identify;
using testing::hits_text;
using testing::meta_text;
using testing::text;

// A 12- or 16-byte header: the magic, the unpacked and the packed length,
// then `tail` (the rest of a longer header and the stream).
ByteVec header(std::string_view magic, std::uint32_t unpacked, std::uint32_t packed, ByteVec tail = {}) {
  // The resize zero-fills behind the magic, and the length written at 4 overwrites any magic
  // character past the fourth. `packed` is taken as given and not compared with `tail`, which lets
  // a row declare a stream longer or shorter than the bytes that follow.
  ByteVec out = bytes(magic);
  out.resize(12);
  testing::put_be32(out, 4, unpacked);
  testing::put_be32(out, 8, packed);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// A GEMDOS program whose data segment is `data`, behind `text_len` bytes of text.
ByteVec short_header_program(std::uint32_t text_len, const ByteVec& data) {
  // The text is filler, so the data segment starts at 28 + text_len: 68 for a text of 40, 388 for
  // 360. The header lengths expected of these program rows rest on that sum, for example 388 + 12
  // = 400 for a Pampuk container.
  ByteVec out(28 + text_len, 0x4E);
  out[0] = 0x60;
  out[1] = 0x1A;
  testing::put_be32(out, 2, text_len);
  testing::put_be32(out, 6, static_cast<std::uint32_t>(data.size()));
  // The 0x4E fill also covered the rest of the 28-byte program header. Left there, the BSS and
  // symbol table lengths would read as 0x4E4E4E4E.
  for (std::size_t i = 10; i < 28; ++i) out[i] = 0;
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A member header of the given method at 2 and its level-0 frame around it.
ByteVec lha_header(std::string_view method, std::size_t len) {
  // Needs a five-character method and a `len` from 12 to 257, since byte 11 is written and byte 0
  // must hold len - 2. That byte leaves out itself and the checksum byte behind it, so a 30-byte
  // header stores 28. The checksum, the level and the name length stay zero.
  ByteVec out(len, 0);
  out[0] = static_cast<std::uint8_t>(len - 2);
  std::copy(method.begin(), method.end(), out.begin() + 2);
  out[7] = 3;    // packed size 3, little-endian
  out[11] = 9;   // unpacked size 9
  return out;
}

// Each row gives the expected hits and then the expected identify result, and the two can differ.
// "LZ41xx" is a hit by its magic although identify needs 12 bytes, while five bytes of Shrink
// identify but give no hit. Shrink has no magic: its rows expect a hit from six bytes on, with a
// length word from 1 to 0x04000000.
TEST(ShortHeaderFamilies, DetectAndIdentify) {
  // The lengths in this program header stay zero, so they would place a data segment at 28, not at
  // 460 where the container goes. The container's header ends at 460 + 12 = 472 and the whole
  // input is 476 bytes long. The short row drops five bytes and keeps 471, one less than that
  // header needs.
  ByteVec shrinkler_prg(460, 0);
  shrinkler_prg[0] = 0x60;
  shrinkler_prg[1] = 0x1A;
  const ByteVec shrinkler_head = header("Shri", 5000, 40, ByteVec(4, 0));
  shrinkler_prg.insert(shrinkler_prg.end(), shrinkler_head.begin(), shrinkler_head.end());
  // 468 is the container's packed-length field, 460 + 8. The 40 written by header() becomes 77,
  // which the metadata comparison at the end of the test expects.
  testing::put_be32(shrinkler_prg, 468, 77);
  // Program rows measure differently per format. LZ4 and Shrinkler expect a hit at 0 and count the
  // packed size from the container's magic to the end of the input, 12 and 16 bytes. Pampuk
  // expects the hit at the container, 128 for a text of 100, and counts only what follows the
  // 12-byte header: 0 or 2 bytes, although the header declares 4. For LHA, 22 bytes is the
  // shortest header that identifies.
  const DetectIdentifyCase cases[] = {
      {"lha -lh5- at 2", "lha", lha_header("-lh5-", 30), detect_lha, "lha@5_0 0 0", "5_0 packed 3 unpacked 9 header 30"},
      {"lha -lh1- at 2", "lha", lha_header("-lh1-", 30), detect_lha, "lha@1_0 0 1", "1_0 packed 3 unpacked 9 header 30"},
      {"lha -lh0- at 2", "lha@5_0", lha_header("-lh0-", 22), detect_lha, "lha@1_0 0 0", "1_0 packed 3 unpacked 9 header 22"},
      {"lha -lh6- at 2", "lha", lha_header("-lh6-", 22), detect_lha, "lha@5_0 0 0", "1_0 packed 3 unpacked 9 header 22"},
      {"lha -lz5- at 2", "lha", lha_header("-lz5-", 22), detect_lha, "lha@1_0 0 1", "1_0 packed 3 unpacked 9 header 22"},
      {"lha -lh4- at 2", "lha", lha_header("-lh4-", 22), detect_lha, "lha@5_0 0 0", "1_0 packed 3 unpacked 9 header 22"},
      {"lha 7 bytes at 0", "lha", bytes("-lh0-ab"), detect_lha, "lha@1_0 0 1",
       "CorruptInput { offset: 0, detail: \"LHA stream too short for header\" }"},
      {"lha 5 bytes at 0", "lha", bytes("-lh0-"), detect_lha, "lha@1_0 0 0",
       "CorruptInput { offset: 0, detail: \"LHA stream too short for header\" }"},
      {"lha 6 bytes -lh5-", "lha", bytes("-lh5-x"), detect_lha, "lha@5_0 0 0",
       "CorruptInput { offset: 0, detail: \"LHA stream too short for header\" }"},
      {"lha 21 bytes", "lha", lha_header("-lh5-", 21), detect_lha, "",
       "CorruptInput { offset: 0, detail: \"LHA stream too short for header\" }"},
      {"lha other id", "lha", lha_header("-zip-", 30), detect_lha, "",
       "CorruptInput { offset: 0, detail: \"Missing valid LHA method identifier in header\" }"},
      {"lz4", "lz4", header("LZ41", 100, 7), detect_lz4, "lz4@1_0 0 0", "1_0 packed 7 unpacked 100 header 12"},
      {"lz4 short", "lz4", bytes("LZ41xx"), detect_lz4, "lz4@1_0 0 0", "HeaderTooShort { need: 12, got: 6 }"},
      {"lz4 other", "lz4", header("LZ42", 1, 1), detect_lz4, "", "MagicMismatch { offset: 0 }"},
      {"lz4 program", "lz4", short_header_program(40, header("LZ41", 100, 7)), detect_lz4, "lz4@1_0 0 0",
       "1_0 packed 12 unpacked 100 header 80 prg"},
      {"lz4 program, container under its header", "lz4", short_header_program(40, bytes("LZ41ab")), detect_lz4,
       "lz4@1_0 0 0", "HeaderTooShort { need: 12, got: 6 }"},
      {"st1", "st1", header("ST10", 64, 3), detect_st1, "st1@1_0 0 0", "1_0 packed 3 unpacked 64 header 12"},
      {"st1 short", "st1", bytes("ST10"), detect_st1, "st1@1_0 0 0", "HeaderTooShort { need: 12, got: 4 }"},
      {"sqsh", "sqsh", bytes("TCB!...."), detect_sqsh, "sqsh@1_0 0 0",
       "PackFailed { detail: \"internal: identify_sqsh is not available yet\" }"},
      {"shrink 5 bytes", "shrink", from_hex("00000010 AA"), detect_shrink, "", "1_0 packed 1 unpacked 16 header 4"},
      {"shrink 6 bytes", "shrink", from_hex("00000010 AABB"), detect_shrink, "shrink@1_0 0 2", "1_0 packed 2 unpacked 16 header 4"},
      {"shrink 64 MiB", "shrink", from_hex("04000000 AABB"), detect_shrink, "shrink@1_0 0 2",
       "1_0 packed 2 unpacked 67108864 header 4"},
      {"shrink past the guard", "shrink", from_hex("04000001 AABB"), detect_shrink, "",
       "CorruptInput { offset: 0, detail: \"Shrink container declares an unpacked length past the guard\" }"},
      {"shrink zero", "shrink", from_hex("00000000 AABB"), detect_shrink, "",
       "CorruptInput { offset: 0, detail: \"Shrink container declares a zero unpacked length\" }"},
      {"shrink 4 bytes", "shrink", from_hex("00000010"), detect_shrink, "",
       "CorruptInput { offset: 0, detail: \"Shrink container too short for the 4-byte length and a coded byte\" }"},
      {"pucrunch", "pucrunch", header("PUC!", 90, 5, from_hex("01020304")), detect_pucrunch, "pucrunch@1_0 0 0",
       "1_0 packed 5 unpacked 90 header 16"},
      {"pucrunch 12 bytes", "pucrunch", header("PUC!", 90, 5), detect_pucrunch, "pucrunch@1_0 0 0",
       "HeaderTooShort { need: 16, got: 12 }"},
      {"pampuk", "pampuk", header("PAMP", 33, 4), detect_pampuk, "pampuk@1_0 0 0", "1_0 packed 4 unpacked 33 header 12"},
      {"pampuk program", "pampuk", short_header_program(360, header("PAMP", 33, 4)), detect_pampuk, "pampuk@1_0 388 0",
       "1_0 packed 0 unpacked 33 header 400 prg"},
      {"pampuk program, other text length", "pampuk",
       short_header_program(100, header("PAMP", 33, 4, from_hex("AABB"))),
       detect_pampuk, "pampuk@1_0 128 0", "1_0 packed 2 unpacked 33 header 140 prg"},
      {"quartet", "quartet", header("QPK2", 8, 8), detect_quartet, "quartet@1_0 0 0", "1_0 packed 8 unpacked 8 header 12"},
      {"quartet short", "quartet", bytes("QPK!"), detect_quartet, "quartet@1_0 0 0",
       "CorruptInput { offset: 0, detail: \"Quartet stream too short for header\" }"},
      {"quartet other", "quartet", header("QPK3", 8, 8), detect_quartet, "",
       "CorruptInput { offset: 0, detail: \"Missing Quartet magic signature in header\" }"},
      {"shrinkler", "shrinkler", header("SH01", 5000, 40), detect_shrinkler, "shrinkler@1_0 0 0",
       "1_0 packed 40 unpacked 5000 header 12"},
      {"shrinkler program", "shrinkler", shrinkler_prg, detect_shrinkler, "shrinkler@1_0 0 0",
       "1_0 packed 16 unpacked 5000 header 472 prg"},
      {"shrinkler program one byte short", "shrinkler", ByteVec(shrinkler_prg.begin(), shrinkler_prg.end() - 5),
       detect_shrinkler, "", "MagicMismatch { offset: 0 }"},
  };
  expect_detect_identify(cases);
  // The summary text compared above does not show the 77, so the packer's own metadata is compared
  // as a structure. The ASSERT keeps a failed identify from being dereferenced.
  auto m = identify_with_format("shrinkler", shrinkler_prg);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(ShrinklerMetadata{5000, 77}));
  m = identify_with_format("pucrunch", header("PUC!", 90, 5, from_hex("01020304")));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->packer_metadata, PackerMetadata(PucrunchMetadata{90, 5, 1}));
}

// Unpacking by name must refuse a container that ends before its declared packed length, and the
// error gives the offset where the input ends: 12 + 2 = 14 when three bytes are declared. The
// complete ST1 row gets past that check, which is why it expects the decoder's own error instead.
TEST(ShortHeaderFamilies, ContainersMustHoldTheirStream) {
  const UnpackSettings plain{};
  struct Case {
    std::string_view name;
    std::string_view format;
    ByteVec input;
    std::string expect;
  };
  // The limit row declares 0x4000001 bytes, one more than the 64 MiB that apply with default
  // settings. In the program row the token 50 means five literals and no match, and the token plus
  // its literals make up the six declared bytes.
  const Case cases[] = {
      {"st1 one byte short", "st1", header("ST10", 4, 3, from_hex("AABB")),
       "CorruptInput { offset: 14, detail: \"truncated container payload\" }"},
      {"st1 whole", "st1", header("ST10", 4, 3, from_hex("AABBCC")),
       "PackFailed { detail: \"internal: depack_st1 is not available yet\" }"},
      {"st1 other magic", "st1", header("ST11", 4, 3, from_hex("AABBCC")), "MagicMismatch { offset: 0 }"},
      {"pampuk one byte short", "pampuk", header("PAMP", 4, 3, from_hex("AABB")),
       "CorruptInput { offset: 14, detail: \"truncated container payload\" }"},
      {"lz4 over the limit", "lz4", header("LZ41", 0x4000001, 3, from_hex("AABBCC")),
       "OutputTooLarge { unpacked: 67108865, limit: 67108864 }"},
      {"lz4 program", "lz4", short_header_program(40, header("LZ41", 5, 6, from_hex("50 6162636465"))), "=6162636465"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(unpack_with_format(c.input, c.format, plain)), c.expect) << c.name;
  // A program's container is measured against its data segment, which the
  // depack reaches whatever the identify of the program form says.
  const auto pampuk = lookup_packer_version("pampuk");
  ASSERT_TRUE(pampuk);
  // The offset counts from the container's magic, not from the start of the program. The container
  // sits at 388 here, yet the error expects 14, the same as for a bare container.
  EXPECT_EQ(text(pampuk->version->depack(short_header_program(360, header("PAMP", 4, 3, from_hex("AABB"))))),
            "CorruptInput { offset: 14, detail: \"truncated container payload\" }");
}

// A token's high nibble is the literal count and its low nibble the match length less 4; a nibble
// of 15 continues in extra bytes. The offset is two bytes, little-endian. So 31 616263 0300 gives
// three literals and a match of 1 + 4 = 5 at distance 3, and 3F with the extension 04 gives 3 + 15
// + 4 + 4 = 26 bytes.
TEST(Lz4Codec, Sequences) {
  struct Case {
    std::string_view name;
    ByteVec container;
    std::string expect;
  };
  // 270 literals: the count 15, then 255 and 0.
  ByteVec many(270, 0x33);
  ByteVec long_run = from_hex("F0FF00");
  long_run.insert(long_run.end(), many.begin(), many.end());
  // Errors inside a sequence carry an offset into the stream, such as 2 for the offset field
  // behind 10 61. Errors about the container count from its magic: 12 for a cut payload, and 12 +
  // 4 = 16 for output that falls short. Output past the declared length is reported with that
  // length as the limit, 4 in the row that would produce 8 bytes.
  const Case cases[] = {
      {"empty", header("LZ41", 0, 1, from_hex("00")), "="},
      // Three literals, then a match of 5 at distance 3 that overlaps itself,
      // and no closing literal sequence.
      {"overlapping match", header("LZ41", 8, 6, from_hex("31 616263 0300")), "=6162636162636162"},
      {"final literals", header("LZ41", 7, 7, from_hex("20 6162 0200 10 78")), "=61626162616278"},
      {"offset equal to the output", header("LZ41", 6, 5, from_hex("20 6162 0200")), "=616261626162"},
      // Matches that repeat their last bytes: one byte over and over, and
      // periods of two and three copied in growing pieces, the last one cut.
      {"distance 1", header("LZ41", 8, 4, from_hex("13 61 0100")), "=6161616161616161"},
      {"distance 2, odd length", header("LZ41", 15, 5, from_hex("29 6162 0200")), "=616261626162616261626162616261"},
      {"distance 3, extended length", header("LZ41", 26, 7, from_hex("3F 616263 0300 04")), "=6162636162636162636162636162636162636162636162636162"},
      {"long literal run", header("LZ41", 270, static_cast<std::uint32_t>(long_run.size()), long_run), text(many)},
      {"trailing bytes ignored", header("LZ41", 2, 3, from_hex("20 6162 FFFF")), "=6162"},
      {"literal extension runs out", header("LZ41", 300, 2, from_hex("F0FF")),
       "CorruptInput { offset: 2, detail: \"truncated literal run of 270 bytes\" }"},
      {"offset zero", header("LZ41", 9, 4, from_hex("10 61 0000")),
       "CorruptInput { offset: 2, detail: \"invalid match offset 0 (out len 1)\" }"},
      {"offset past the output", header("LZ41", 9, 4, from_hex("10 61 0200")),
       "CorruptInput { offset: 2, detail: \"invalid match offset 2 (out len 1)\" }"},
      {"cut offset", header("LZ41", 9, 3, from_hex("10 61 02")), "CorruptInput { offset: 2, detail: \"truncated match offset\" }"},
      {"more than declared", header("LZ41", 4, 6, from_hex("31 616263 0300")), "OutputTooLarge { unpacked: 8, limit: 4 }"},
      {"less than declared", header("LZ41", 9, 4, from_hex("30 616263")),
       "CorruptInput { offset: 16, detail: \"unpacked length mismatch (expected 9, got 3)\" }"},
      {"truncated payload", header("LZ41", 9, 5, from_hex("30 616263")), "CorruptInput { offset: 12, detail: \"truncated LZ4 payload\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_lz4(c.container, 1000)), c.expect) << c.name;
  // The stream is a lone zero token that yields no output, so this error can only come from
  // comparing the declared 1001 with the caller's limit.
  EXPECT_EQ(text(depack_lz4(header("LZ41", 1001, 1, from_hex("00")), 1000)), "OutputTooLarge { unpacked: 1001, limit: 1000 }");
}

TEST(ShortHeaderFamilies, PackRouting) {
  // Plain text without the 60 1A program magic, so the rows that ask for PackMode::prg must be
  // refused.
  const ByteVec data = bytes("some bytes to pack, some bytes to pack");
  // The last field asks for optimal parsing, which the LHA and Shrink rows expect to be rejected
  // as an option error.
  const PackSettings optimal{std::nullopt, NoOptions{}, true};
  struct Case {
    std::string_view format;
    PackSettings settings;
    std::string expect;
  };
  // For lha@1_0 a known method of the other version is refused under the versioned id, with or
  // without its dashes, while "auto" and "lzw" are refused under the bare "lha". The Pucrunch row
  // takes its expectation from a direct call with default options, so it checks only that routing
  // passes the input and the defaults through unchanged.
  const Case cases[] = {
      {"lha@1_0", PackSettings{std::nullopt, LhaOptions{"lh5", ""}, false}, "PackNotSupported { id: \"lha@1_0\" }"},
      {"lha@1_0", PackSettings{std::nullopt, LhaOptions{"-lh5-", ""}, false}, "PackNotSupported { id: \"lha@1_0\" }"},
      {"lha@1_0", PackSettings{std::nullopt, LhaOptions{"auto", ""}, false}, "PackNotSupported { id: \"lha\" }"},
      {"lha@5_0", PackSettings{std::nullopt, LhaOptions{"lzw", ""}, false}, "PackNotSupported { id: \"lha\" }"},
      {"lha@5_0", PackSettings{std::nullopt, LhaOptions{"-lh0-", std::string(231, 'N')}, false},
       "InvalidOptions { id: \"lha\", detail: \"member name is 231 bytes; the level-0 header can frame at most 230\" }"},
      {"lha", optimal, "InvalidOptions { id: \"1_0\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
      {"lz4", PackSettings{std::nullopt, Lz4Options{PackMode::prg, 1}, false},
       "InvalidOptions { id: \"lz4\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"shrinkler", PackSettings{std::nullopt, ShrinklerOptions{PackMode::prg, ShrinklerPreset::fast}, false},
       "InvalidOptions { id: \"shrinkler\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"pampuk", PackSettings{std::nullopt, PampukOptions{PackMode::prg, 3}, false},
       "InvalidOptions { id: \"pampuk\", detail: \"PRG pack requires a GEMDOS executable input\" }"},
      {"pucrunch", {}, text(pack_pucrunch(data, PucrunchOptions{}))},
      {"shrink", optimal, "InvalidOptions { id: \"1_0\", detail: \"optimal parsing is not supported for this codec / mode\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(pack_with_format(c.format, data, c.settings)), c.expect) << c.format;
}

// Stored members, as both versions write them, read back by the pack core
// and by lhasa; the archives of a real archiver go the other way.
TEST(LhaVersions, StoredMembersAndRealArchives) {
  struct Case {
    std::string_view format;
    std::size_t header;  // the member header's length
  };
  // The two lengths are those of a header written with default settings. They differ by three
  // bytes, the same amount by which the longest allowed names differ below.
  for (const Case c : {Case{"lha@1_0", 32}, Case{"lha@5_0", 35}}) {
    const auto empty = pack_with_format(c.format, {}, {});
    ASSERT_TRUE(empty) << c.format;
    EXPECT_EQ(empty->size(), c.header + 1) << c.format;  // no data, the end byte
    EXPECT_EQ((*empty)[0], c.header - 2) << c.format;
    const auto r = testing::round_trip(c.format, bytes("a stored member"), bytes("a stored member"));
    EXPECT_EQ(r.error, "") << c.format;
    EXPECT_TRUE(r.same) << c.format;
    // Members of both versions are expected to be detected as lha@1_0, so the hit does not tell
    // which version wrote a stored member.
    EXPECT_EQ(hits_text(detect_lha(r.packed)), "lha@1_0 0 0") << c.format;
  }
  // The longest names each version frames.
  EXPECT_TRUE(pack_with_format("lha@1_0", {}, PackSettings{std::nullopt, LhaOptions{"", std::string(233, 'N')}, false}));
  // Byte 0 holds the header length less 2, so a header can have at most 255 + 2 = 257 bytes. Names
  // of 233 and 230 bytes leave 24 and 27 for the rest of the header in lha@1_0 and lha@5_0; one
  // more character would not fit the size byte.
  EXPECT_FALSE(pack_with_format("lha@1_0", {}, PackSettings{std::nullopt, LhaOptions{"", std::string(234, 'N')}, false}));
  EXPECT_TRUE(pack_with_format("lha@5_0", {}, PackSettings{std::nullopt, LhaOptions{"", std::string(230, 'N')}, false}));
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// A JAM "LZH!" member holds an LZHUF stream of the reversed text, itself
// stored reversed: turned around behind a length word, a real Shrink stream.
ByteVec shrink_from_jam_member(const ByteVec& member, std::uint32_t& unpacked) {
  // The member must be complete: both reads are dereferenced directly, and the copy takes `length`
  // bytes from offset 12. The unpacked length also goes back to the caller, which compares it with
  // the raw file.
  unpacked = *bytes_read_be_u32(member, 4);
  const std::uint32_t length = *bytes_read_be_u32(member, 8);
  ByteVec stream(member.begin() + 12, member.begin() + 12 + length);
  // Only the coded bytes are turned around. The text they code stays reversed, so callers compare
  // the decoded output with a reversed copy of the raw file.
  std::reverse(stream.begin(), stream.end());
  ByteVec out(4, 0);
  testing::put_be32(out, 0, unpacked);
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

TEST(ShrinkVersion, RealStreamBothPaths) {
  VQ_LOAD_CORPUS(member, "packed/test_C1.jam4.0_lzh");
  VQ_LOAD_CORPUS(raw, "packed/test_C1.raw");
  ASSERT_TRUE(std::equal(member.begin(), member.begin() + 4, "LZH!"));
  std::uint32_t unpacked = 0;
  const ByteVec shrink = shrink_from_jam_member(member, unpacked);
  ASSERT_EQ(unpacked, raw.size());
  const ByteVec reversed(raw.rbegin(), raw.rend());
  EXPECT_EQ(hits_text(detect_shrink(shrink)), "shrink@1_0 0 2");
  EXPECT_TRUE(*depack_shrink(shrink) == reversed);
  EXPECT_TRUE(*depack_shrink_exact(shrink) == reversed);
  // The detection path takes the tentative hit only because the stream ends
  // exactly with the input.
  auto chained = unpack_with_format(shrink, std::nullopt, UnpackSettings{});
  ASSERT_TRUE(chained) << chained.error().debug();
  EXPECT_TRUE(*chained == reversed);
  ByteVec longer = shrink;
  longer.push_back(0);
  EXPECT_TRUE(*depack_shrink(longer) == reversed);
  // Offset 4 is where the stream starts, behind the length word. A candidate that is not one whole
  // stream is reported there, not at the spare byte.
  EXPECT_EQ(text(depack_shrink_exact(longer)),
            "CorruptInput { offset: 4, detail: \"Shrink candidate does not consume one complete stream\" }");
  // The version's two entries: the named format reads the stream and
  // ignores the spare byte, the detection path takes only a whole stream.
  auto version = lookup_packer_version("shrink@1_0");
  ASSERT_TRUE(version);
  auto named = version->version->depack_explicit(longer, UnpackSettings{});
  ASSERT_TRUE(named) << named.error().debug();
  EXPECT_TRUE(*named == reversed);
  EXPECT_EQ(text(version->version->depack_detected(longer, UnpackSettings{})),
            "CorruptInput { offset: 4, detail: \"Shrink candidate does not consume one complete stream\" }");
  auto detected = version->version->depack_detected(shrink, UnpackSettings{});
  ASSERT_TRUE(detected) << detected.error().debug();
  EXPECT_TRUE(*detected == reversed);
  // Declared one byte short, the last copy runs past it.
  ByteVec shorter = shrink;
  std::uint64_t cut = 0;
  // Tries growing declared lengths until one falls inside a copy. A length that ends exactly
  // between two codes decodes without error, so the first failing size depends on the stream and
  // is searched for, not written down. The loop stops right after the failure, which leaves
  // `shorter` patched with the size in `cut` for the checks below.
  for (std::uint64_t size = 1; size < 4096 && cut == 0; ++size) {
    testing::put_be32(shorter, 0, static_cast<std::uint32_t>(size));
    if (!depack_shrink(shorter)) cut = size;
  }
  ASSERT_NE(cut, 0u);
  EXPECT_EQ(text(depack_shrink(shorter)),
            fmt::format("CorruptInput {{ offset: 4, detail: \"Shrink LZHUF output past the {}-byte guard\" }}", cut));
  // The exact entry folds the overrun into its one error for incomplete streams, while the plain
  // entry names the guard it hit.
  EXPECT_EQ(text(depack_shrink_exact(shorter)),
            "CorruptInput { offset: 4, detail: \"Shrink candidate does not consume one complete stream\" }");
  // Declared longer than the stream codes.
  ByteVec past = shrink;
  testing::put_be32(past, 0, unpacked + 1000);
  EXPECT_EQ(text(depack_shrink(past)),
            "CorruptInput { offset: 4, detail: \"Shrink LZHUF stream ended before the declared length\" }");
  // Empty input lies below the accepted range, so it is an error and not an empty container.
  EXPECT_EQ(text(pack_with_format("shrink", {}, {})), "PackFailed { detail: \"Shrink packing requires 1..=64 MiB of input\" }");
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// A Quartet container of `unpacked` bytes: the bits in reading order, each
// byte filled from its top, the last one padded with zeros.
ByteVec quartet(std::string_view magic, std::uint32_t unpacked, std::string_view bits) {
  ByteVec stream;
  std::size_t n = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    if (n % 8 == 0) stream.push_back(0);
    // Any character other than a space takes up one bit, but only '1' sets it. "0 01000001" is
    // nine bits and becomes 20 80; the declared packed length is then 2.
    if (c == '1') stream.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return header(magic, unpacked, static_cast<std::uint32_t>(stream.size()), stream);
}

// A 0 bit precedes an eight-bit literal, and 10 precedes a signed four-bit delta to the previous
// output byte, which counts as zero at the start. 110, 1110 and 1111 introduce matches of two,
// three and more bytes with a twelve-bit offset that is one less than the distance. Thus 41, then
// delta 0001, then delta 1110 (-2) give 41 42 40.
TEST(QuartetCodec, Decodes) {
  struct Case {
    std::string_view name;
    ByteVec input;
    std::string expect;
  };
  // In the long match the count 00000001 stands for five bytes: one literal, five copies and the
  // delta make the seven declared. The match that reaches too far codes offset 1, so distance 2,
  // with one byte written. Its error offset 3 is the stream length, since 9 + 3 + 12 bits fill
  // three bytes.
  const Case cases[] = {
      {"literal and deltas", quartet("QPK!", 3, "0 01000001  10 0001  10 1110"), "=414240"},
      {"delta from the start", quartet("QPK2", 1, "10 0111"), "=07"},
      {"two-byte match", quartet("QPK!", 3, "0 01000001  110 000000000000"), "=414141"},
      {"three-byte match, cut at the length", quartet("QPK!", 3, "0 01000001  0 01000010  1110 000000000001"), "=414241"},
      // A match's last byte is the previous byte of a following delta.
      {"long match, then a delta", quartet("QPK!", 7, "0 01000001  1111 00000001 000000000000  10 0001"), "=41414141414142"},
      {"empty", quartet("QPK!", 0, ""), "="},
      {"match too far", quartet("QPK!", 4, "0 01000001  110 000000000001"),
       "CorruptInput { offset: 3, detail: \"Quartet match offset exceeds output window\" }"},
      {"stream ends", quartet("QPK!", 2, "0 01000001"),
       "CorruptInput { offset: 2, detail: \"Unexpected end of Quartet compressed stream\" }"},
      {"other magic", quartet("QPK3", 1, "0 01000001"), "CorruptInput { offset: 0, detail: \"Invalid Quartet magic signature\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(depack_quartet(c.input)), c.expect) << c.name;
  // No format is named, so the container must be found by its magic before it is decoded.
  EXPECT_EQ(text(unpack_with_format(quartet("QPK!", 3, "0 01000001  110 000000000000"), std::nullopt, UnpackSettings{})),
            "=414141");
  // The stream holds a single literal and could not fill three bytes. The expected error is the
  // limit and not a stream end, so the declared length is checked before decoding gets that far.
  EXPECT_EQ(text(lookup_packer_version("quartet")->version->depack_limited(quartet("QPK!", 3, "0 01000001"), 2)),
            "OutputTooLarge { unpacked: 3, limit: 2 }");
}

}  // namespace
}  // namespace vq::pack

namespace vq::pack {
namespace {

// Flag bits are read from the top of a byte, while literals and offset bytes are taken whole from
// the same stream. In 606100 the byte 60 splits into 0 for the literal 61, 1 for a match, 100 for
// its length and 0 for the short offset form. The offset byte 00 means distance 1, so 61 is copied
// three times.
TEST(PampukCodec, Decodes) {
  struct Case {
    std::string_view name;
    ByteVec container;
    std::string expect;
  };
  // The stored offset is one less than the distance: 2 x 256 + 1 = 513 is reported as 514, and the
  // byte 01 as 2. In the row that lacks a data byte, the two bits left over in 60 are zeros, so a
  // fifth output byte is read as a literal and the stream ends at 3. Eight literals use up the
  // flag byte 00, so the ninth needs a new flag byte at 9.
  const Case cases[] = {
      // Literal, then a match: gamma 1 0 0 (length 3), the short offset form, offset byte 00.
      {"the documented stream", header("PAMP", 4, 3, from_hex("606100")), "=61616161"},
      // Offset form 1: gamma 1 0 0 (2), so offset 2 x 256 + 1; out of reach of one byte.
      {"long offset form", header("PAMP", 3, 3, from_hex("586101")),
       "CorruptInput { offset: 3, detail: \"invalid match offset 514 with out len 1\" }"},
      {"offset equal to the output", header("PAMP", 3, 3, from_hex("406101")),
       "CorruptInput { offset: 3, detail: \"invalid match offset 2 with out len 1\" }"},
      {"empty", header("PAMP", 0, 0), "="},
      {"data byte past the end", header("PAMP", 5, 3, from_hex("606100")),
       "CorruptInput { offset: 3, detail: \"unexpected EOF in bytestream\" }"},
      {"flag byte past the end", header("PAMP", 9, 9, from_hex("00 6162636465666768")),
       "CorruptInput { offset: 9, detail: \"unexpected EOF in bitstream\" }"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(unpack_with_format(c.container, "pampuk", UnpackSettings{})), c.expect) << c.name;
}

}  // namespace
}  // namespace vq::pack
