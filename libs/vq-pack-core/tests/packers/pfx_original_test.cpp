/*
 * Checks the original framing of the PFX packer, in which an -lz5- member block is placed behind a
 * loader program. The tests take the steps apart: choosing the member fields for a release,
 * building the block, joining it to a loader, and the outer call with its refusals. Expected
 * header bytes, checksums and section sizes are computed in the tests from the layout. The last
 * test gives the blocks to lhasa as an independent reader and then decodes the same streams with
 * depack_pfx.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "packers/pfx/original.hpp"
#include "tests/packers/codec_test_support.hpp"
#include "vq/lzh/crc16.hpp"
#include "vq/pack/packers/pfx.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack {
namespace {

using testing::bytes;
using testing::put_be32;

constexpr auto historical = LoaderFlavour::historical;
// Meets both conditions of the framing, prg mode and the historical loader, and leaves name,
// timestamp and attributes unset so that the release's own defaults apply.
const PfxOptions kFraming{.mode = PackMode::prg, .loader = historical, .original = true};

// Unset and empty differ: framing_with("") asks for an empty name, while nullopt leaves the choice
// to the release, which is DATA.DAT for 1_8e. The same goes for a timestamp or attributes of 0.
PfxOptions framing_with(std::optional<std::string> name, std::optional<std::uint32_t> timestamp = std::nullopt,
                        std::optional<std::uint8_t> attributes = std::nullopt) {
  PfxOptions o = kFraming;
  o.name = std::move(name);
  o.timestamp = timestamp;
  o.attributes = attributes;
  return o;
}

// A GEMDOS program of `size` bytes with the given section sizes and a body
// that packs well.
ByteVec original_program(std::size_t size, std::uint32_t text, std::uint32_t data, std::uint32_t bss) {
  // The size must be at least 14, because the last length field takes bytes 10 to 13. The section
  // sizes are only declared and need not fit the size: a 400-byte file may claim 0xFFFFFFFF bytes
  // of text.
  ByteVec p(size, 0x4E);
  p[0] = 0x60;
  p[1] = 0x1A;
  put_be32(p, 2, text);
  put_be32(p, 6, data);
  put_be32(p, 10, bss);
  return p;
}

// Gives success a text of its own, so a table can list accepted and refused rows in one column.
std::string result_text(const PackResult<ByteVec>& r) { return r ? std::string("(ok)") : r.error().message(); }

TEST(PfxOriginalFraming, RefusalsInStepOrder) {
  // 14 bytes just reach the end of the bss field; the 13-byte copy loses its last byte.
  const ByteVec p14 = original_program(14, 0, 0, 0);
  const ByteVec p13(p14.begin(), p14.end() - 1);
  const ByteVec big = original_program(4000, 3000, 900, 100);
  struct Case {
    std::string_view name;
    // A reference, so the rows share one 4000-byte input; the vectors must outlive the table.
    const ByteVec& input;
    PfxOptions options;
    std::string_view release;
    std::string_view error;  // a part of the message
  };
  const Case cases[] = {
      {"1_2", big, kFraming, "1_2", "packing is not supported for format pfx original framing"},
      {"2_1", big, kFraming, "2_1", "packing is not supported for format pfx original framing"},
      {"data mode", big, PfxOptions{.loader = historical, .original = true}, "1_8e",
       "invalid options for pfx: original framing requires mode=prg and loader=historical"},
      {"corrected loader", big, PfxOptions{.mode = PackMode::prg, .original = true}, "1_8e",
       "original framing requires mode=prg and loader=historical"},
      {"13 bytes", p13, kFraming, "1_8e",
       "invalid options for pfx: original framing requires at least 14 input bytes and 32-bit lengths"},
      // Past the length check the release's loader is fetched and the
      // file packed: 14 bytes do not shrink; 1.6d's empty name and zero
      // metadata are what it stores.
      {"14 bytes", p14, kFraming, "1_8e", "original producer refuses a file that does not shrink"},
      {"1_6d, empty name", big, framing_with(""), "1_6d", "(ok)"},
      {"1_6d, zero metadata", big, framing_with(std::nullopt, 0, 0), "1_6d", "(ok)"},
      {"1_6d, a name", big, framing_with("X"), "1_6d", "invalid options for pfx: original 1.6d framing stores no member name"},
      {"1_6d, attributes", big, framing_with(std::nullopt, 0, 1), "1_6d",
       "invalid options for pfx: original 1.6d framing stores zero timestamp and attributes"},
      {"1_6d, timestamp", big, framing_with(std::nullopt, 7), "1_6d",
       "original 1.6d framing stores zero timestamp and attributes"},
      {"1_8e, a tab in the name", big, framing_with("A\tB"), "1_8e",
       "invalid options for pfx: name must contain at most 231 printable ASCII bytes"},
      {"1_1, 232 bytes of name", big, framing_with(std::string(232, 'N')), "1_1",
       "name must contain at most 231 printable ASCII bytes"},
  };
  for (const Case& c : cases) {
    const std::string got = result_text(pack_pfx_original(c.input, c.options, c.release));
    // A search for a part of the message, so rows may leave out its beginning. An empty
    // expectation would match anything, which is why success is spelled "(ok)".
    EXPECT_NE(got.find(c.error), std::string::npos) << c.name << ": " << got;
  }
  // The PFX packer hands the original framing over whole.
  EXPECT_EQ(result_text(pack_pfx(p13, kFraming, "1_8e")), result_text(pack_pfx_original(p13, kFraming, "1_8e")));
}

TEST(PfxOriginalFraming, MemberFieldsPerRelease) {
  struct Case {
    PfxOptions options;
    std::string_view release;
    PfxMemberFields expected;
  };
  // With nothing set, 1_8e and 1_1 share the name but differ in attributes, 0x00 against 0x20. A
  // set value wins over the default: the GAME.PRG row asks for 0x00 and must not get 0x20. The
  // name of 231 bytes is the longest accepted, one less than the refused one above.
  const Case cases[] = {
      {kFraming, "1_8e", {"DATA.DAT", 0, 0x00}},
      {kFraming, "1_1", {"DATA.DAT", 0, 0x20}},
      {kFraming, "1_6d", {"", 0, 0}},
      {framing_with(""), "1_6d", {"", 0, 0}},
      {framing_with("", 0x12345678, 0x01), "1_1", {"", 0x12345678, 0x01}},
      {framing_with("GAME.PRG", std::nullopt, 0x00), "1_1", {"GAME.PRG", 0, 0x00}},
      {framing_with(std::string(231, '~')), "1_8e", {std::string(231, '~'), 0, 0}},
  };
  for (const Case& c : cases) {
    auto f = pfx_original_member_fields(c.options, c.release);
    ASSERT_TRUE(f) << c.release << ": " << f.error().message();
    EXPECT_EQ(*f, c.expected) << c.release << " " << c.expected.name;
  }
}

TEST(PfxOriginalFraming, MemberHeaderFields) {
  const ByteVec input = bytes("The quick brown fox jumps over the lazy dog. The quick brown fox.");
  // The name's length moves what follows byte 22: with DATA.DAT the CRC is at 30 and the payload
  // at 32, with an empty name at 22 and 24.
  for (std::string_view name : {"DATA.DAT", "", "A"}) {
    SCOPED_TRACE(std::string(name));
    auto block = pfx_original_member(input, name, 0x5A3C1234, 0x21);
    ASSERT_TRUE(block);
    const ByteVec& b = *block;
    const std::size_t n = name.size();
    // Guards the indexed reads below, which go up to byte n + 23.
    ASSERT_GE(b.size(), n + 24);
    // The size byte leaves out itself and the checksum byte: 30 for the 32-byte header of
    // DATA.DAT.
    EXPECT_EQ(b[0], n + 22);
    EXPECT_EQ(std::string(b.begin() + 2, b.begin() + 7), "-lz5-");
    const auto le32 = [&](std::size_t at) {
      // Widened before shifting, since a byte of 0x80 or more moved up 24 places would not fit a
      // signed int.
      return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
             std::uint32_t{b[at + 3]} << 24;
    };
    const ByteVec payload = pack_pfx_lz5(input);
    EXPECT_EQ(le32(7), payload.size());
    EXPECT_EQ(le32(11), input.size());
    // Four different bytes, stored as 34 12 3C 5A, so a wrong byte order cannot pass unnoticed.
    EXPECT_EQ(le32(15), 0x5A3C1234u);
    EXPECT_EQ(b[19], 0x21);
    EXPECT_EQ(b[20], 0);
    EXPECT_EQ(b[21], n);
    EXPECT_EQ(std::string(b.begin() + 22, b.begin() + 22 + static_cast<std::ptrdiff_t>(n)), name);
    // The CRC of the input, low byte first, inside the summed bytes.
    const std::uint16_t crc = lzh::crc16_arc(input);
    EXPECT_EQ(b[22 + n], crc & 0xFF);
    EXPECT_EQ(b[23 + n], crc >> 8);
    unsigned sum = 0;
    // Starts at 2, past the size byte and the checksum itself, and stops before the payload.
    for (std::size_t k = 2; k < n + 24; ++k) sum += b[k];
    EXPECT_GT(sum, 0xFFu);  // the sum wraps: only its low byte is kept
    EXPECT_EQ(b[1], sum & 0xFF);
    // The payload, and a zero byte making the block even.
    const std::size_t unpadded = n + 24 + payload.size();
    // An odd total such as 57 grows to 58. The padding byte is not part of the packed size checked
    // at offset 7.
    EXPECT_EQ(b.size(), unpadded + unpadded % 2);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), b.begin() + static_cast<std::ptrdiff_t>(n + 24)));
    if (unpadded % 2 != 0) {
      EXPECT_EQ(b.back(), 0);
    }
  }
}

TEST(PfxOriginalFraming, ProgramAroundTheMember) {
  // A stand-in loader: a program header and 34 bytes of code.
  ByteVec stub(62, 0x4E);
  stub[0] = 0x60;
  stub[1] = 0x1A;
  put_be32(stub, 2, 34);
  // Marker values: the data length must always be replaced by the member's, while the bss marker
  // has to survive when patch_bss is false.
  put_be32(stub, 6, 0xAAAAAAAA);
  put_be32(stub, 10, 0xBBBBBBBB);
  const ByteVec member(101, 0x33);
  const auto be32 = [](const ByteVec& b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  struct Case {
    std::string_view name;
    ByteVec input;
    bool patch_bss;
    std::uint32_t bss;
  };
  // The packed image past the header: 34 + 101 bytes.
  const Case cases[] = {
      {"1_1 keeps the loader's bss", original_program(400, 300, 50, 1000), false, 0xBBBBBBBB},
      {"room for the sections", original_program(400, 300, 50, 1000), true, 300 + 50 + 1000 - 135},
      {"wraps below zero", original_program(400, 10, 0, 0), true, static_cast<std::uint32_t>(10 - 135)},
      {"wraps above 2^32", original_program(400, 0xFFFFFFFF, 0xFFFFFFFF, 2), true, static_cast<std::uint32_t>(-135)},
  };
  for (const Case& c : cases) {
    auto out = pfx_original_program(stub, member, c.input, c.patch_bss);
    ASSERT_TRUE(out) << c.name << ": " << out.error().message();
    // 62 + 101 + 4 = 167 bytes. It must hold before the fields are read, as the last read counts
    // back from the end.
    ASSERT_EQ(out->size(), stub.size() + member.size() + 4) << c.name;
    EXPECT_EQ(be32(*out, 2), 34u) << c.name;
    EXPECT_EQ(be32(*out, 6), member.size()) << c.name;
    // The patched value is text + data + bss less the 135 bytes of image, modulo 2^32: 1350 - 135
    // = 1215, and 10 - 135 becomes 4294967171. In the last row the sections add up to 2^33, which
    // is 0 in 32 bits, so 4294967161 is left.
    EXPECT_EQ(be32(*out, 10), c.bss) << c.name;
    EXPECT_TRUE(std::equal(member.begin(), member.end(), out->begin() + 62)) << c.name;
    // A zero long after the data tells GEMDOS that there is nothing to relocate.
    EXPECT_EQ(be32(*out, out->size() - 4), 0u) << c.name;
  }
  // An output as long as the input is refused.
  EXPECT_EQ(result_text(pfx_original_program(stub, member, original_program(167, 0, 0, 0), true)),
            "packing failed: original producer refuses a file that does not shrink");
  // One byte more than the 167 of output is enough. All sections are declared as zero here, so it
  // is the file lengths that are compared.
  EXPECT_EQ(result_text(pfx_original_program(stub, member, original_program(168, 0, 0, 0), true)), "(ok)");
  // A 13-byte loader ends inside the bss field that has to be patched; only the refusal is
  // checked, not its wording.
  EXPECT_NE(result_text(pfx_original_program(ByteVec(13, 0), member, original_program(400, 0, 0, 0), true)), "(ok)");
}

TEST(PfxOriginalFraming, Fingerprint) {
  // A fixed expected value, so a change in how the fields are hashed fails here even if the
  // variants below still differ from one another.
  EXPECT_EQ(pfx_original_fingerprint("abc", PfxOptions{}), 0xCE6C53941A32657Full);
  // Every field of the configuration counts, and a set empty name is not
  // an unset one.
  const std::vector<PfxOptions> variants = {
      PfxOptions{},
      PfxOptions{.name = ""},
      PfxOptions{.name = "a"},
      PfxOptions{.timestamp = 0},
      PfxOptions{.attributes = 0},
      PfxOptions{.mode = PackMode::prg},
      PfxOptions{.loader = historical},
      PfxOptions{.original = true},
  };
  // Compares each pair once, 28 for the eight variants. A timestamp or attributes set to 0 must
  // also differ from unset ones.
  for (std::size_t i = 0; i < variants.size(); ++i) {
    for (std::size_t j = i + 1; j < variants.size(); ++j) {
      EXPECT_NE(pfx_original_fingerprint("abc", variants[i]), pfx_original_fingerprint("abc", variants[j])) << i << " " << j;
    }
  }
  EXPECT_NE(pfx_original_fingerprint("abc", PfxOptions{}), pfx_original_fingerprint("abd", PfxOptions{}));
}

// The member block followed by an end mark is a level-0 LArc archive that
// a real LHA extractor takes.
TEST(PfxOriginalOracle, MemberBlockExtractsWithLhasa) {
  VQ_REQUIRE_TOOL("lhasa");
  VQ_LOAD_CORPUS(text, "packed/test_C1.raw");
  vq::testing::ScratchFolder tmp;
  ASSERT_TRUE(tmp.ok());
  ByteVec noise;
  // A fixed seed gives the same bytes on each run. It must not be zero, because the shifts and
  // xors below would then yield only zeros.
  std::uint32_t x = 0x2545F491;
  for (int i = 0; i < 20001; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Of each 100 bytes the first 60 are pseudo-random and the other 40 repeat "abcde", so the
    // packer meets both poorly and highly compressible stretches.
    noise.push_back(static_cast<std::uint8_t>(i % 100 < 60 ? x : 'a' + i % 5));
  }
  ByteVec spaces(3000, ' ');
  spaces.insert(spaces.end(), text.begin(), text.begin() + std::min<std::ptrdiff_t>(500, std::ssize(text)));
  const struct {
    std::string name;
    ByteVec data;
  } inputs[] = {
      {"TEXT.TXT", text},
      {"NOISE.BIN", noise},
      {"SPACES.TXT", spaces},
      {"DATA.DAT", original_program(14, 1, 2, 3)},
      {"ODD.PRG", original_program(4001, 3000, 900, 100)},
  };
  int extracted = 0;
  for (const auto& in : inputs) {
    SCOPED_TRACE(in.name);
    // The 14-byte DATA.DAT input is accepted here although pack_pfx_original refuses that length:
    // the demand that a file shrinks belongs to the whole program, not to the member.
    auto block = pfx_original_member(in.data, in.name, 0, 0x20);
    ASSERT_TRUE(block);
    ByteVec archive = *block;
    // A header size of zero ends the archive. If the block was padded, its own last byte already
    // reads as that mark.
    archive.push_back(0);
    const auto file = tmp / (in.name + ".lzs");
    const auto out = tmp / (in.name + ".out");
    ASSERT_TRUE(vq::testing::write_file(file, archive));
    std::filesystem::create_directories(out);
    // The letters mean extract, overwrite without asking and stay quiet; w= names the target
    // folder, which is separate for each input.
    ASSERT_TRUE(vq::testing::run_shell("lhasa xfqw=" + vq::testing::shell_quote(out.string()) + " " +
                                       vq::testing::shell_quote(file.string())));
    // lhasa writes the upper-case names of MS-DOS members in lower case; it
    // checks the CRC of what it extracts, not the header sum.
    std::string written = in.name;
    // The cast to unsigned char keeps tolower defined for characters that are negative as plain
    // char.
    for (char& c : written) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto got = vq::testing::read_file(out / written);
    ASSERT_TRUE(got) << "lhasa wrote no " << in.name;
    EXPECT_EQ(*got, in.data);
    // Our decoder reads the same stream to what lhasa wrote.
    const std::size_t stream_at = in.name.size() + 24;
    // The length passed includes the padding byte if there is one, and the output must still match
    // exactly.
    auto ours = depack_pfx(ByteSpan(*block).subspan(stream_at), block->size() - stream_at, in.data.size());
    ASSERT_TRUE(ours) << ours.error().debug();
    EXPECT_EQ(*ours, *got);
    ++extracted;
  }
  // Confirms that the loop covered the whole table; adding or removing an input means changing
  // this number.
  EXPECT_EQ(extracted, 5);
}

}  // namespace
}  // namespace vq::pack
