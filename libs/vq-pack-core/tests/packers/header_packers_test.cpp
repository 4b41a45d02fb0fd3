// The single-version header packers (abspack, bbc, compress, dcsquish,
// fastcrunch, freeze, imploder) and the Crunch-Mania version that no family
// lists: what each family's detect proposes and what its version's identify
// reads from the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vq/pack/packers/crm.hpp"
#include "vq/pack/packers/dcsquish.hpp"
#include "vq/pack/packers/imploder.hpp"
#include "vq/pack/registry.hpp"
#include "vq/pack/unpack_chain.hpp"
#include "vq/testing/tools.hpp"

#include "tests/packers/codec_test_support.hpp"

namespace vq::pack {
namespace {

using namespace pack_errors;
using testing::bytes;
using testing::from_hex;
using testing::put_be32;

// The hits of the family's own detect, as "version detail", "-" for a hit
// that leaves the version to the family default, "none" for no hit.
std::string family_hits(std::string_view family, ByteSpan input) {
  // An unregistered name gets its own answer, "no family", so a misspelt family in a case cannot
  // pass for a family that found no hit.
  const PackerFamily* f = find_packer_family(family);
  if (f == nullptr) return "no family";
  std::string out;
  // Hits are joined in the order detect gives them, with "; " between them. The expected text
  // therefore fixes their number and order as well as their content, and a second hit appearing in
  // a family would fail the comparison.
  for (const DetectHit& h : f->detect(input)) {
    if (!out.empty()) out += "; ";
    // A hit need not name a version. The "- 0" expected for a DC-Squish 1_1 program is such a hit
    // with detail 0, while "1_0 0" names its version.
    out += fmt::format("{} {}", h.version.value_or("-"), h.detail);
  }
  return out.empty() ? "none" : out;
}

// What identify reads, in one line.
std::string identify_text(const PackResult<PackMetadata>& m) {
  // A failure becomes its debug text, so one string column in the case tables can expect either a
  // reading or an exact error with its offset.
  if (!m) return m.error().debug();
  // An absent length prints as "-" and stays apart from a length of zero. A bare compress header
  // gives both: "packed 0 unpacked -", as no bytes follow the header and no unpacked length is
  // reported.
  auto opt = [](const std::optional<std::uint64_t>& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  return fmt::format("{} {} packed {} unpacked {} header {} input {}{}", m->family, m->version, opt(m->packed_len),
                     opt(m->unpacked_len), opt(m->header_len), m->input_len, m->is_program ? " prg" : "");
}

// A GEMDOS program header for `text` and `data` bytes, padded to `len`.
ByteVec padded_program(std::uint32_t text, std::uint32_t data, std::size_t len) {
  // All fields but the magic and the two lengths stay zero, so the program declares no BSS and no
  // symbols. Nothing ties len to text + data, which lets callers build programs shorter than their
  // header claims. len must be at least 10 for the writes below.
  ByteVec p(len, 0);
  p[0] = 0x60;
  p[1] = 0x1A;
  put_be32(p, 2, text);
  put_be32(p, 6, data);
  return p;
}

// Overwrites bytes in place and never grows the vector, so p must already hold at + s.size()
// bytes. No terminator is written.
void put_text(ByteVec& p, std::size_t at, std::string_view s) { std::copy(s.begin(), s.end(), p.begin() + at); }

// Builds the parts of a DC-Squish program that identify reads: the unpacked length at 30, the name
// at 38 and two version digits at 58, so len must be at least 60. Packed data starts behind the
// 28-byte header and TEXT: a TEXT of 724 puts it at 752, 798 at 826 and 872 at 900.
ByteVec dcsquish_program(std::uint32_t text, std::string_view digits, std::uint32_t data, std::size_t len) {
  ByteVec p = padded_program(text, data, len);
  put_be32(p, 30, 5000);
  put_text(p, 38, "DCSquish");
  put_text(p, 58, digits);
  return p;
}

// A 12-byte Imploder header with end offset `end` behind an imploder loader.
ByteVec imploder_program(std::uint32_t end, std::size_t len) {
  // TEXT is 736 bytes, so DATA starts at 28 + 736 = 764, where the item's magic goes. DATA is
  // declared as 100 bytes whatever len is, and identify's packed length follows that: 100 - 12 =
  // 88 even in a file of 834 bytes. The last write ends at byte 775, so len must be at least 776.
  ByteVec p = padded_program(736, 100, len);
  put_text(p, 764, "IMP!");
  put_be32(p, 768, 4096);
  put_be32(p, 772, end);
  return p;
}

// The unpacked length sits in the last longword of TEXT, and a compress stream header of three
// bytes opens DATA. DATA is sized to fill the file, so len must be at least text + 31 or the
// subtraction wraps and the writes run past the end. With text 656 and len 700 the header ends at
// 687, which leaves 13 packed bytes.
ByteVec compress_program(std::uint32_t text, std::size_t len) {
  ByteVec p = padded_program(text, static_cast<std::uint32_t>(len - 28 - text), len);
  put_be32(p, text + 24, 1234);
  p[28 + text] = 0x1F;
  p[29 + text] = 0x9D;
  p[30 + text] = 0x90;
  return p;
}

// Runs each input through both the family's detect and identify, because the two may differ.
// Detect can accept a frame on its first bytes where identify then fails: eleven bytes of an
// abspack header are a hit, but identify needs twelve.
TEST(HeaderPackers, DetectAndIdentify) {
  struct Case {
    std::string_view name;
    std::string_view family;
    ByteVec input;
    std::string detect;
    std::string identify;
  };
  // The third byte of a compress stream holds the block mode bit 0x80 and the code width in its
  // low five bits. 0x88 thus means width 8, one below the smallest width allowed, while 0x90 means
  // 16.
  ByteVec compress_with_width_8 = from_hex("1F9D88 0000");
  // This is the smallest item accepted: an end offset of 12, just behind the header, plus a
  // trailer of 50 bytes makes 62.
  ByteVec imploder_item(62, 0);
  put_text(imploder_item, 0, "ATN!");
  put_be32(imploder_item, 4, 300);
  put_be32(imploder_item, 8, 12);
  // Only the low byte of the end offset changes, from 12 to 13. The expected error names the
  // offset itself although 13 + 50 also exceeds the 62 bytes, so this pins the order of the two
  // checks.
  ByteVec imploder_odd = imploder_item;
  imploder_odd[11] = 13;
  ByteVec imploder_cut = imploder_item;
  // 14 is even and so passes the offset check, but 14 + 50 = 64 is more than the 62 bytes present.
  put_be32(imploder_cut, 8, 14);
  ByteVec imploder_775 = imploder_program(12, 776);
  // The helper writes up to byte 775 and needs all 776 bytes, so the short program is built whole
  // and then loses its last byte.
  imploder_775.pop_back();
  ByteVec compress_cut = compress_program(640, 671);
  // Cut afterwards for the same reason: 28 + 640 + 3 = 671 bytes are needed to write the stream
  // header. DATA still declares three bytes when only two are left.
  compress_cut.pop_back();
  // The packed length may come from a field or from the file's size. The short abspack case
  // reports the 16 from its header although two bytes follow it, and compress counts what lies
  // behind its header. The cases one byte under a limit pin the limit itself.
  const Case cases[] = {
      {"abspack header", "abspack", from_hex("41425350 00000100 00000004 AABBCCDD EE"), "0_3 0",
       "abspack 0_3 packed 4 unpacked 256 header 12 input 16"},
      {"abspack shorter than its stream", "abspack", from_hex("41425350 00000100 00000010 AABB"), "0_3 0",
       "abspack 0_3 packed 16 unpacked 256 header 12 input 14"},
      {"abspack 11 bytes", "abspack", from_hex("41425350 00000100 000000"), "0_3 0",
       "HeaderTooShort { need: 12, got: 11 }"},
      {"abspack wrong magic", "abspack", from_hex("41425351 00000100 00000000"), "none",
       "MagicMismatch { offset: 0 }"},
      {"bbc! header", "bbc", from_hex("42424321 00001000 00000400"), "1_0 0",
       "bbc 1_0 packed 1024 unpacked 4096 header 12 input 12"},
      {"bbc2 header", "bbc", from_hex("42424332 00000010 00000000 FF"), "1_0 0",
       "bbc 1_0 packed 0 unpacked 16 header 12 input 13"},
      {"bbc 11 bytes", "bbc", from_hex("42424321 00001000 000004"), "1_0 0",
       "CorruptInput { offset: 0, detail: \"BBC stream too short for header\" }"},
      {"bbc other fourth byte", "bbc", from_hex("42424331 00001000 00000400"), "none",
       "CorruptInput { offset: 0, detail: \"Missing BBC magic signature in header\" }"},
      {"bbc three bytes", "bbc", from_hex("424243"), "none",
       "CorruptInput { offset: 0, detail: \"BBC stream too short for header\" }"},
      {"compress block mode width 16", "compress", from_hex("1F9D90"), "2_6_1 0",
       "compress 2_6_1 packed 0 unpacked - header 3 input 3"},
      {"compress width 8", "compress", compress_with_width_8, "2_6_1 0",
       "CorruptInput { offset: 2, detail: \"invalid max_bits in header (must be 9..16)\" }"},
      {"compress two bytes", "compress", from_hex("1F9D"), "none", "HeaderTooShort { need: 3, got: 2 }"},
      {"compress program 656", "compress", compress_program(656, 700), "2_6_1 0",
       "compress 2_6_1 packed 13 unpacked 1234 header 687 input 700 prg"},
      {"compress program 640", "compress", compress_program(640, 671), "2_6_1 0",
       "compress 2_6_1 packed 0 unpacked 1234 header 671 input 671 prg"},
      // One byte short of its stream header: not a packed program.
      {"compress program 640 cut", "compress", compress_cut,
       "none", "MagicMismatch { offset: 0 }"},
      {"dcsquish trailer", "dcsquish", from_hex("AAAAAAAA 00003040 00003041 00000001 44435351"), "1_0 0",
       "dcsquish 1_0 packed 4 unpacked 1 header 16 input 20"},
      {"dcsquish 15 bytes", "dcsquish", from_hex("00003040 00003040 00000001 444353"), "none",
       "HeaderTooShort { need: 16, got: 15 }"},
      {"dcsquish one byte", "dcsquish", from_hex("44"), "none", "HeaderTooShort { need: 16, got: 1 }"},
      {"dcsquish no trailer magic", "dcsquish", from_hex("00003040 00003040 00000001 44435352"), "none",
       "MagicMismatch { offset: 12 }"},
      {"dcsquish 1_0 program", "dcsquish", dcsquish_program(724, "10", 20, 772), "1_0 0",
       "dcsquish 1_0 packed 20 unpacked 5000 header 752 input 772 prg"},
      {"dcsquish 1_1 program", "dcsquish", dcsquish_program(798, "11", 0, 826), "- 0",
       "dcsquish 1_1 packed 0 unpacked 5000 header 826 input 826 prg"},
      {"dcsquish 1_4 program", "dcsquish", dcsquish_program(872, "14", 16, 916), "- 0",
       "dcsquish 1_4 packed 16 unpacked 5000 header 900 input 916 prg"},
      {"dcsquish text and digits disagree", "dcsquish", dcsquish_program(724, "11", 0, 752), "- 0",
       "CorruptInput { offset: 2, detail: \"unsupported DC-Squish executable stub or version\" }"},
      {"dcsquish program cut", "dcsquish", dcsquish_program(872, "14", 16, 915), "- 0",
       "CorruptInput { offset: 900, detail: \"truncated DC-Squish executable data\" }"},
      {"fastcrunch FC2!", "fastcrunch", from_hex("46433221 0000 00000200 00000002 07 00 AABB"), "2_0 0",
       "fastcrunch 2_0 packed 2 unpacked 512 header 16 input 18"},
      {"fastcrunch FST2", "fastcrunch", from_hex("46535432 0000 00000200 00000100 07 00 AABB"), "2_0 0",
       "fastcrunch 2_0 packed 256 unpacked 512 header 16 input 18"},
      {"fastcrunch 15 bytes", "fastcrunch", from_hex("46433221 0000 00000200 00000002 07"), "2_0 0",
       "HeaderTooShort { need: 16, got: 15 }"},
      {"freeze FrZ!", "freeze", from_hex("46725A21 00000064 00000003 010203"), "1_0 0",
       "freeze 1_0 packed 3 unpacked 100 header 12 input 15"},
      {"freeze 1F9E", "freeze", from_hex("1F9E0000 00000064 00000003"), "1_0 0",
       "freeze 1_0 packed 3 unpacked 100 header 12 input 12"},
      {"freeze two bytes", "freeze", from_hex("1F9F"), "1_0 0",
       "CorruptInput { offset: 0, detail: \"Freeze stream too short for header\" }"},
      {"freeze three bytes", "freeze", from_hex("1F9E00"), "1_0 0",
       "CorruptInput { offset: 0, detail: \"Freeze stream too short for header\" }"},
      {"freeze other magic", "freeze", from_hex("1F9D0000 00000064 00000003"), "none",
       "CorruptInput { offset: 0, detail: \"Missing Freeze magic signature in header\" }"},
      {"imploder item", "imploder", imploder_item, "4_0 0", "imploder 4_0 packed 0 unpacked 300 header 12 input 62"},
      {"imploder odd end", "imploder", imploder_odd, "none",
       "CorruptInput { offset: 8, detail: \"Invalid Imploder end offset 13\" }"},
      {"imploder table cut", "imploder", imploder_cut, "none",
       "CorruptInput { offset: 8, detail: \"Imploder end offset 14 + trailer 50 exceeds data length 62\" }"},
      {"imploder program", "imploder", imploder_program(20, 834), "4_0 764",
       "imploder 4_0 packed 88 unpacked 4096 header 776 input 834 prg"},
      // 775 bytes: not a program, so read as an item, which it is not.
      {"imploder program 775", "imploder", imploder_775, "none", "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(family_hits(c.family, c.input), c.detect) << c.name;
    // The format is the bare family name, without a version. For DC-Squish programs the version in
    // the result is therefore read from the input, so 1_1 and 1_4 are reported even where detect
    // left the version open.
    EXPECT_EQ(identify_text(identify_with_format(c.family, c.input)), c.identify) << c.name;
  }
}

// Checks the values each family reports beyond the common lengths. Field values within a frame
// differ from each other where they could be mixed up.
TEST(HeaderPackers, PackerMetadata) {
  // The metadata lists the longwords before the magic in reverse file order: the length 9 first,
  // then 0x22222222, then 0x11111111. Three different values make a swap visible.
  const ByteVec dcsq = from_hex("11111111 22222222 00000009 44435351");
  EXPECT_EQ(identify_with_format("dcsquish", dcsq)->packer_metadata,
            PackerMetadata(DcsquishMetadata{9, 0x22222222, 0x11111111}));
  // 0x0C has the block mode bit clear and a width of 12. The streams in the table above have that
  // bit set.
  EXPECT_EQ(identify_with_format("compress", from_hex("1F9D0C"))->packer_metadata,
            PackerMetadata(CompressMetadata{false, 12}));
  EXPECT_EQ(identify_with_format("abspack", from_hex("41425350 00000100 00000000"))->packer_metadata,
            PackerMetadata(AbspackMetadata{256}));
  // The 0x81 is the byte at offset 14, behind the magic, two zero bytes and the two lengths. Its
  // top bit is set, so the test also shows that it is kept whole.
  EXPECT_EQ(identify_with_format("fastcrunch", from_hex("46433221 0000 00000200 00000000 81 00"))->packer_metadata,
            PackerMetadata(FastcrunchMetadata{512, 0x81}));
  // These two families add nothing to the common fields, and must say so with the explicit empty
  // alternative.
  for (std::string_view f : {"bbc", "freeze"}) {
    const ByteVec in = f == "bbc" ? from_hex("42424321 00000001 00000000") : from_hex("46725A21 00000001 00000000");
    EXPECT_EQ(identify_with_format(f, in)->packer_metadata, PackerMetadata(NoPackerMetadata{})) << f;
  }
}

// The imploder program's item is measured before its header is read whole,
// so a program cut short says so rather than blaming the end offset.
TEST(HeaderPackers, ImploderProgramShortOfData) {
  // A bare family name also resolves to a version here, and depack is then called on it directly,
  // without detection in between.
  const PackerVersion* v = lookup_packer_version("imploder")->version;
  // The item needs 764 + 100 + 50 bytes.
  const ByteVec cut = imploder_program(100, 913);
  // 913 is one byte short of the 914 needed. The offset in the error is 764, the item's place in
  // the program.
  EXPECT_EQ(testing::text(v->depack(cut)),
            "CorruptInput { offset: 764, detail: \"Imploder PRG payload truncated\" }");
  // The limit of 1 MiB is far above the 4096 bytes the header declares, so the limit cannot be the
  // cause of the failure and both entry points must give the same error.
  EXPECT_EQ(testing::text(v->depack_limited(cut, 1 << 20)),
            "CorruptInput { offset: 764, detail: \"Imploder PRG payload truncated\" }");
  // 764 + 13 + 50 = 827 fits in 900 bytes, so the length check passes and the odd end offset is
  // what gets reported. Its offset 8 counts from the start of the item, not of the program.
  EXPECT_EQ(testing::text(v->depack(imploder_program(13, 900))),
            "CorruptInput { offset: 8, detail: \"Invalid Imploder end offset 13\" }");
  // Long enough: the decoder is reached, and finds a first match reaching
  // past the output's end.
  EXPECT_EQ(testing::text(v->depack(imploder_program(100, 914))),
            "CorruptInput { offset: 4095, detail: \"Imploder match source out of bounds: src 4096 >= 4096\" }");
}

// The note gives the lengths the original file may have had, judged by the last byte of the
// depacked data. The first argument is the packed input, which supplies the version, and the
// second is the depacked output.
TEST(HeaderPackers, DcsquishLengthNotes) {
  const PackerVersion* v = lookup_packer_version("dcsquish")->version;
  const ByteVec prg = dcsquish_program(872, "14", 16, 916);
  // The five bytes of output end in zero, which may be padding or content, so both 4 and 5 are
  // listed.
  const auto zero_end = v->post_depack_notes(prg, from_hex("601A0000 00"));
  ASSERT_EQ(zero_end.size(), 1u);
  EXPECT_EQ(zero_end[0].lengths, (std::vector<std::uint64_t>{4, 5}));
  EXPECT_EQ(zero_end[0].family, "dcsquish");
  EXPECT_EQ(zero_end[0].version, "1_4");
  EXPECT_EQ(zero_end[0].text,
            "Original producer rounds file length up to an even byte count. The complete recovered image retains the "
            "stored padding; the exact original file length is not preserved.");
  // The last byte is 0x1A and cannot be padding, so 2 is the one possible length. TEXT size and
  // digits disagree here, which identify rejects, yet the note is still given with the version
  // "unknown".
  const auto other_end = v->post_depack_notes(dcsquish_program(724, "11", 0, 752), from_hex("601A"));
  ASSERT_EQ(other_end.size(), 1u);
  EXPECT_EQ(other_end[0].lengths, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(other_end[0].version, "unknown");
  // With empty output there is no last byte to look at, and the single length is 0.
  EXPECT_EQ(v->post_depack_notes(prg, {})[0].lengths, (std::vector<std::uint64_t>{0}));
  // Input in the trailer form is not a program and gets no note, although this output ends in a
  // zero byte too.
  EXPECT_TRUE(v->post_depack_notes(from_hex("00003040 00003040 00000001 44435351"), from_hex("00")).empty());
}

TEST(HeaderPackers, CrunchManiaStandsApart) {
  // A complete container: a 14-byte header with an unpacked length of 1 and a packed length of 6,
  // then the six payload bytes.
  ByteVec container = from_hex("43724D21 0000 00000001 00000006 008300000000");
  // Neither a format text nor detection reaches it.
  for (std::string_view text : {"crm", "crm@1_0"}) {
    EXPECT_TRUE(lookup_packer_version(text).error().is<UnknownPackerId>()) << text;
  }
  const auto candidates = detect_candidates(container);
  // Detection may fail or propose other families for these bytes. Either is accepted, as long as
  // crm is not among the candidates.
  if (candidates) {
    for (const DetectCandidate& c : *candidates) EXPECT_NE(c.family->family_id(), "crm");
  }
  // With lookup closed to it, this accessor is how the test reaches the version, and its methods
  // are called directly from here on.
  const PackerVersion& crm = crm_version();
  EXPECT_EQ(crm.version_id(), "1_0");
  EXPECT_EQ(crm.option_specs().size(), 1u);
  EXPECT_EQ(identify_text(crm.identify(container)), "crm 1_0 packed 6 unpacked 1 header 14 input 20");
  EXPECT_EQ(crm.identify(container)->packer_metadata,
            PackerMetadata(CrmMetadata{"Crunch-Mania Standard", false, false}));
  // Changes the magic in place, so the checks on the first magic have to come before this. The
  // rest of the frame stays the same, which shows that the name and the first flag follow from the
  // magic alone.
  put_text(container, 0, "mss!");
  EXPECT_EQ(crm.identify(container)->packer_metadata, PackerMetadata(CrmMetadata{"Crunch-Mania LZH", true, false}));

  struct Case {
    std::string_view name;
    ByteVec input;
    std::string identify;
  };
  // The frame starts at 28 + 578 = 606, the start of DATA, and its 14-byte header ends at 620. The
  // packed length reported is 30 - 14 = 16, taken from the DATA size and not from the 6 stored in
  // the frame.
  ByteVec prg = padded_program(578, 30, 640);
  put_text(prg, 606, "Crm2");
  put_be32(prg, 612, 777);
  put_be32(prg, 616, 6);
  ByteVec tiny_data = prg;
  // A DATA of 10 bytes is less than the 14-byte header. The packed length must then come out as 0
  // and not wrap around below zero.
  put_be32(tiny_data, 6, 10);
  ByteVec cut_prg = prg;
  // 620 + 21 = 641 is one byte more than the file has. The error's offset 34 is the number of
  // bytes from the frame's start to the file's end, 640 - 606.
  put_be32(cut_prg, 616, 21);
  // One byte less than the 620 at which the program's frame header ends.
  ByteVec short_prg(prg.begin(), prg.begin() + 619);
  const Case cases[] = {
      {"program", prg, "crm 1_0 packed 16 unpacked 777 header 620 input 640 prg"},
      {"program with a short data segment", tiny_data, "crm 1_0 packed 0 unpacked 777 header 620 input 640 prg"},
      {"program cut", cut_prg, "CorruptInput { offset: 34, detail: \"Crunch-Mania payload truncated\" }"},
      // 619 bytes: read as a container, which it is not.
      {"619 bytes", short_prg, "MagicMismatch { offset: 0 }"},
      {"13 bytes", from_hex("43724D21 0000 00000001 000000"), "HeaderTooShort { need: 14, got: 13 }"},
      {"container cut", from_hex("44435321 0000 00000001 00000006 0083000000"),
       "CorruptInput { offset: 19, detail: \"Crunch-Mania payload truncated\" }"},
      {"other magic", from_hex("43724D22 0000 00000001 00000000"), "MagicMismatch { offset: 0 }"},
  };
  for (const Case& c : cases) EXPECT_EQ(identify_text(crm.identify(c.input)), c.identify) << c.name;
}

// Streams that the real compress writes: the family detects them first in
// registry order and reads the flags byte of each code width.
TEST(HeaderPackers, CompressStreamsFromTheRealTool) {
  VQ_REQUIRE_TOOL("compress");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  ByteVec text;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = fmt::format("line {} of the text, {}\n", i, i * 7919 % 1000);
    text.insert(text.end(), line.begin(), line.end());
  }
  const auto path = dir / "in.txt";
  ASSERT_TRUE(vq::testing::write_file(path, text));
  int checked = 0;
  // The smallest width, the largest and one in between.
  for (int bits : {9, 12, 16}) {
    // Reading from standard input and writing to standard output keeps the tool from replacing
    // in.txt, which each round needs again. -f makes it write a stream even where that saves no
    // space.
    const auto z = vq::testing::shell_output(
        fmt::format("compress -f -b{} -c < {}", bits, vq::testing::shell_quote(path.string())));
    ASSERT_TRUE(z) << bits;
    const ByteVec stream(z->begin(), z->end());
    EXPECT_EQ(family_hits("compress", stream), "2_6_1 0") << bits;
    const auto m = identify_with_format("compress", stream);
    ASSERT_TRUE(m) << bits;
    // The format stores no packed length, so it must equal everything behind the three header
    // bytes.
    EXPECT_EQ(*m->packed_len, stream.size() - 3) << bits;
    // The tool sets the block mode bit, so width 12 is stored as 0x8C and must be read back as
    // true and 12.
    EXPECT_EQ(m->packer_metadata, PackerMetadata(CompressMetadata{true, static_cast<std::uint8_t>(bits)})) << bits;
    const auto candidates = detect_candidates(stream);
    ASSERT_TRUE(candidates) << bits;
    ASSERT_FALSE(candidates->empty()) << bits;
    EXPECT_EQ((*candidates)[0].family->family_id(), "compress") << bits;
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

}  // namespace
}  // namespace vq::pack
