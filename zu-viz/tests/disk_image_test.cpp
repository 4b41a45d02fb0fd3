/*
 * Checks how floppy images are recognised, opened and measured, using small images built in memory
 * and corpus floppies packed by hmsa. The builders write ST boot sectors and MSA records without
 * checking them, so the same helpers serve sound and broken input. The bytes then go to
 * open_disk_image, whose result is compared by geometry and data, or by its error text through
 * error_text. read_wrapper_stats is tested beside it, because it reads the MSA records on its own
 * and still gives counts for a file that was cut short.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/image.hpp"
#include "disk_fixtures.hpp"
#include "vq/base/bytes.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::disk {
namespace {

using testing::hmsa;

using ByteVec = std::vector<std::uint8_t>;

// Overwrites two bytes in place, low byte first as BPB fields are stored; at + 1 must lie inside
// the buffer. The MSA header is big-endian and is written with vq::put_be16 instead.
void put_le16(ByteVec& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// `size` bytes whose boot sector carries a BPB with these fields.
ByteVec with_bpb(std::size_t size, std::uint16_t bps, std::uint16_t spt, std::uint16_t heads) {
  // The size must be at least 28 bytes, since the heads field ends at offset 27. Bytes other than
  // the BPB fields set here stay zero.
  ByteVec b(size, 0);
  put_le16(b, 11, bps);
  b[13] = 2;
  put_le16(b, 24, spt);
  put_le16(b, 26, heads);
  return b;
}

// Builds a ten-byte header, the magic and four big-endian words, then puts a 16-bit length before
// each record. Nothing compares the records with the header, so a test can promise more tracks
// than it supplies. The side count is stored less one: 0 means one side and 1 means two.
ByteVec msa(std::uint16_t spt, std::uint16_t sides_minus_one, std::uint16_t first, std::uint16_t last,
            const std::vector<ByteVec>& records) {
  ByteVec b{0x0E, 0x0F};
  vq::put_be16(b, spt);
  vq::put_be16(b, sides_minus_one);
  vq::put_be16(b, first);
  vq::put_be16(b, last);
  for (const auto& r : records) {
    vq::put_be16(b, static_cast<std::uint16_t>(r.size()));
    b.insert(b.end(), r.begin(), r.end());
  }
  return b;
}

// A run of `count` copies of `value` in MSA's packed form.
ByteVec run(std::uint8_t value, std::uint16_t count) {
  // The count is big-endian, so run(0xE5, 300) gives E5 E5 01 2C. A literal $E5 inside a packed
  // record has to be written this way too, because the byte marks the start of a run.
  return {0xE5, value, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

// Success becomes the word "opened", so a case that expects an error message fails with readable
// text when the image is accepted.
std::string error_text(const std::expected<DiskImage, DiskError>& r) {
  return r ? std::string("opened") : fmt_disk_error(r.error());
}

TEST(DiskError, EveryVariantHasItsFixedMessage) {
  using E = DiskError;
  // The codes run from 0 to 16 without a gap, and each is tied to its variant here, so reordering
  // the variants or rewording a message shows up as a failure. The InvalidChsSpec case also
  // requires quotes, backslashes, newlines and tabs in the user's text to be escaped.
  const struct {
    DiskError error;
    std::uint16_t code;
    std::string text;
  } cases[] = {
      {{E::TooShort{1, 512}}, 0, "disk image too short: 1 bytes (need \u2265 512)"},
      {{E::MsaBadMagic{}}, 1, "not an MSA image (bad magic)"},
      {{E::MsaCorrupt{}}, 2, "MSA image corrupt or truncated"},
      {{E::StxBadMagic{}}, 3, "not an STX image (bad magic)"},
      {{E::StxCorrupt{}}, 4, "STX image corrupt or truncated"},
      {{E::StxNoSectors{}}, 5, "STX image has no recoverable sectors"},
      {{E::StxNonStandardSector{1024, {3, 1, 7}}},
       6,
       "STX image contains non-standard 1024-byte sector at CHS 3/1/7 (flat CHS decoding requires 512-byte "
       "sectors)"},
      {{E::EmptyImage{}}, 7, "empty disk image"},
      {{E::UnknownGeometry{800000}},
       8,
       "cannot infer floppy geometry from 800000 bytes (expected standard floppy image size; for arbitrary raw "
       "images, use --input-format raw with --org/--offset/--len)"},
      {{E::InvalidChsSpec{"1/\"x\"\\\n\t"}},
       9,
       "invalid CHS spec \"1/\\\"x\\\"\\\\\\n\\t\"; expected track, track/side, or track/side/sector (e.g. 0, 1/0, "
       "1/0/3)"},
      {{E::ChsOutsideGeometry{{80, 0, 1}}}, 10, "CHS 80/0/1 is outside the disk geometry"},
      {{E::EmptyRange{}}, 11, "empty CHS range (no sectors selected)"},
      {{E::RangeReversed{{2, 0, 1}, {1, 1, 9}}}, 12, "range start 2/0/1 is after range end 1/1/9"},
      {{E::OffsetPastEnd{9000, 4608}}, 13, "--offset 9000 is past end of 4608-byte disk selection"},
      {{E::NoBootPayload{}}, 14, "no boot sector payload to disassemble"},
      {{E::DisassemblyFailed{"bad magic"}}, 15, "disassembly failed: bad magic"},
      {{E::NotAvailable{"find_string_candidates"}}, 16, "find_string_candidates is not available yet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.code(), c.code) << c.text;
    EXPECT_EQ(fmt_disk_error(c.error), c.text);
  }
}

// A magic is enough by itself, even in a file of two or four bytes, while input without one needs
// at least 512 bytes to count as ST. The fourth byte of the STX magic must be zero: with 1 there,
// a 512-byte buffer is taken for ST.
TEST(DiskImageKind, DetectedByMagicThenSize) {
  const auto padded = [](ByteVec head, std::size_t size) {
    head.resize(size, 0);
    return head;
  };
  const struct {
    ByteVec bytes;
    std::optional<DiskImageKind> kind;
  } cases[] = {
      {{}, std::nullopt},
      {{'R', 'S', 'Y', 0}, DiskImageKind::Stx},
      {{'R', 'S', 'Y'}, std::nullopt},
      {padded({'R', 'S', 'Y', 1}, 512), DiskImageKind::St},
      {{0x0E, 0x0F}, DiskImageKind::Msa},
      {{0x0E}, std::nullopt},
      {ByteVec(511, 0), std::nullopt},
      {ByteVec(512, 0), DiskImageKind::St},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_disk_image_kind(c.bytes), c.kind) << c.bytes.size();
  EXPECT_EQ(disk_image_kind_text(DiskImageKind::St), "ST");
  EXPECT_EQ(disk_image_kind_text(DiskImageKind::Msa), "MSA");
  EXPECT_EQ(disk_image_kind_text(DiskImageKind::Stx), "STX");
}

TEST(OpenDiskImage, RefusesWhatIsNoImage) {
  ByteVec stx_header{'R', 'S', 'Y', 0, 3, 0, 0, 0, 0, 0};
  // Recognising a magic does not mean the header is complete: the five-byte MSA and ten-byte STX
  // inputs are refused as bad magic, not as corrupt. In the last case 829440 bytes are 1620
  // sectors, which 7 sectors per track do not divide.
  const struct {
    ByteVec bytes;
    std::string message;
  } cases[] = {
      {{}, "empty disk image"},
      {{0x00}, "disk image too short: 1 bytes (need \u2265 512)"},
      {ByteVec(511, 0x4E), "disk image too short: 511 bytes (need \u2265 512)"},
      {{0x0E, 0x0F, 0, 9, 0}, "not an MSA image (bad magic)"},
      {stx_header, "not an STX image (bad magic)"},
      {ByteVec(800000, 0), fmt_disk_error({DiskError::UnknownGeometry{800000}})},
      // A BPB that fits but a size that is no whole number of sectors.
      {with_bpb(829440 + 100, 512, 10, 2), fmt_disk_error({DiskError::UnknownGeometry{829540}})},
      // Sectors of another size, or a track count outside 35..85 either way.
      {with_bpb(829440, 1024, 10, 2), fmt_disk_error({DiskError::UnknownGeometry{829440}})},
      {with_bpb(100 * 2 * 10 * 512, 512, 10, 2), fmt_disk_error({DiskError::UnknownGeometry{1024000}})},
      {with_bpb(829440, 512, 7, 2), fmt_disk_error({DiskError::UnknownGeometry{829440}})},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(open_disk_image(c.bytes)), c.message) << c.bytes.size();
  // The message alone does not show that the numbers are kept as fields, so the variant and its
  // two values are read directly as well.
  const auto short_one = open_disk_image(ByteVec{0x00});
  ASSERT_FALSE(short_one);
  ASSERT_TRUE(short_one.error().is<DiskError::TooShort>());
  EXPECT_EQ(std::get<DiskError::TooShort>(short_one.error().value).length, 1u);
  EXPECT_EQ(std::get<DiskError::TooShort>(short_one.error().value).needed, 512u);
}

TEST(OpenDiskImage, StGeometryFromSizeTableThenBpb) {
  // The first case is one where the BPB would also fit: 1440 sectors at 10 per track on two sides
  // make 72 tracks, yet the size table's 80/2/9 must win. 368640 bytes could be 40 tracks on two
  // sides, but the table makes it 80 on one. For the BPB with one head, 1620 sectors / 10 would be
  // 162 tracks, out of range, so two sides give 81.
  const struct {
    const char* what;
    ByteVec bytes;
    std::uint16_t tracks;
    std::uint8_t sides;
    std::uint8_t spt;
  } cases[] = {
      {"table size wins over a BPB claiming 10 spt", with_bpb(737280, 512, 10, 2), 80, 2, 9},
      {"single-sided table size", ByteVec(368640, 0), 80, 1, 9},
      {"extra density", ByteVec(2949120, 0), 80, 2, 36},
      {"one sector", ByteVec(512, 0xAA), 1, 1, 1},
      {"BPB, two heads", with_bpb(829440, 512, 10, 2), 81, 2, 10},
      {"BPB with one head: 162 tracks tried first", with_bpb(829440, 512, 10, 1), 81, 2, 10},
      {"BPB, one head, fits single-sided", with_bpb(40 * 9 * 512, 512, 9, 1), 40, 1, 9},
      {"BPB heads 0 means two sides first", with_bpb(84 * 2 * 9 * 512, 512, 9, 0), 84, 2, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = open_disk_image(c.bytes);
    ASSERT_TRUE(image) << error_text(image);
    EXPECT_EQ(image->kind, DiskImageKind::St);
    EXPECT_EQ(image->start_track, 0);
    EXPECT_EQ(image->track_count, c.tracks);
    EXPECT_EQ(image->sides, c.sides);
    EXPECT_EQ(image->spt, c.spt);
    EXPECT_EQ(image->data, c.bytes);
    EXPECT_TRUE(image->dropped_sectors.empty());
  }
}

TEST(OpenDiskImage, MsaRecordsLiteralAndPacked) {
  // One sector per track keeps the records small: 512 bytes a track side.
  ByteVec literal(512, 0xE5);
  literal[0] = 0x12;
  ByteVec expected_packed(512, 0);
  std::fill(expected_packed.begin() + 2, expected_packed.begin() + 302, 0xE5);
  expected_packed[0] = 0xA0;
  expected_packed[1] = 0xA1;
  // The parts unpack to 2 + 300 + 0 + 210 = 512 bytes, one full track side. The run with count 0
  // adds nothing, so 0x77 must not appear in the result.
  ByteVec packed = vq::testing::concat({{0xA0, 0xA1}, run(0xE5, 300), run(0x77, 0), run(0x00, 210)});
  packed.push_back(0x99);  // past the track side's end: ignored

  // The records are for track 3, side 0 and then side 1, and the decoded data keeps that order.
  // The image starts at track 3, and its data holds no filler for tracks 0 to 2.
  const auto image = open_disk_image(msa(1, 1, 3, 3, {literal, packed}));
  ASSERT_TRUE(image) << error_text(image);
  EXPECT_EQ(image->kind, DiskImageKind::Msa);
  EXPECT_EQ(image->start_track, 3);
  EXPECT_EQ(image->track_count, 1);
  EXPECT_EQ(image->sides, 2);
  EXPECT_EQ(image->spt, 1);
  EXPECT_EQ(image->data, vq::testing::concat({literal, expected_packed}));
}

TEST(OpenDiskImage, MsaCorruptions) {
  const ByteVec full(512, 0);
  ByteVec long_record(513, 0);
  // The header is followed by a length of 600 and no data at all, which msa() cannot produce,
  // since it takes each length from the record itself.
  ByteVec length_past_file = msa(1, 0, 0, 0, {});
  vq::put_be16(length_past_file, 600);
  // With one sector per track, a track side is 512 bytes: 500 + 13 overruns it by one and 511
  // falls one short. The size limit case promises 82 x 2 x 18 x 512 = 1,511,424 bytes. The ratio
  // case promises 737,280 bytes from a single four-byte record. Tracks 0 to 65535 make 65536,
  // which would wrap to zero in 16 bits.
  const struct {
    const char* what;
    ByteVec bytes;
  } cases[] = {
      {"run past the track size", msa(1, 0, 0, 0, {vq::testing::concat({run(1, 500), run(2, 13)})})},
      {"record ends inside a run header", msa(1, 0, 0, 0, {vq::testing::concat({run(1, 511), {0xE5, 0x00}})})},
      {"record runs out before the track is full", msa(1, 0, 0, 0, {run(1, 511)})},
      {"record longer than a track", msa(1, 0, 0, 0, {long_record})},
      {"record length past the file", length_past_file},
      {"second record missing", msa(1, 0, 0, 1, {full})},
      {"more than 1,474,560 bytes promised", msa(18, 1, 0, 81, {full})},
      {"more than 4096 x the payload promised", msa(9, 1, 0, 79, {run(0, 9 * 512)})},
      {"255 sides", msa(1, 255, 0, 0, {full})},
      {"no sectors per track", msa(0, 0, 0, 0, {full})},
      {"256 sectors per track", msa(256, 0, 0, 0, {full})},
      {"last track below first", msa(1, 0, 5, 4, {full})},
      {"a track span of 65536", msa(1, 0, 0, 65535, {full})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(open_disk_image(c.bytes)), "MSA image corrupt or truncated") << c.what;
  }
}

TEST(ReadWrapperStats, MsaCountsCompleteRecordsOfATruncatedFile) {
  const ByteVec full(512, 0x55);
  // Two tracks with two sides call for four records. Cutting 100 bytes off the end leaves three
  // whole ones, and the statistics must count those instead of failing as open_disk_image does on
  // a truncated file.
  ByteVec bytes = msa(1, 1, 0, 1, {full, run(0, 512), run(0, 512), full});
  bytes.erase(bytes.end() - 100, bytes.end());  // the fourth record is cut short
  const auto stats = read_wrapper_stats(bytes, DiskImageKind::Msa);
  const auto* m = std::get_if<MsaWrapperStats>(&stats);
  ASSERT_NE(m, nullptr);
  // The count is of records, one for each side of a track. A 512-byte record is literal here
  // because it fills the track side; the four-byte runs count as compressed.
  EXPECT_EQ(m->tracks, 3u);
  EXPECT_EQ(m->literal, 1u);
  EXPECT_EQ(m->compressed, 2u);
  EXPECT_EQ(m->per_track_rle, (std::vector<bool>{false, true, true}));

  EXPECT_TRUE(std::holds_alternative<StWrapperStats>(read_wrapper_stats(full, DiskImageKind::St)));
  // A last track below the first gives zero records, not an error, as the function returns a plain
  // variant of statistics.
  const auto bad = read_wrapper_stats(msa(1, 0, 3, 2, {full}), DiskImageKind::Msa);
  EXPECT_EQ(std::get<MsaWrapperStats>(bad).tracks, 0u);
}

// The floppy images of the corpus, and their MSA forms made by hmsa.
TEST(OpenDiskImage, CorpusFloppiesAndTheirMsaForms) {
  VQ_REQUIRE_TOOL("hmsa");
  const struct {
    const char* name;
    std::uint16_t tracks;
    std::uint8_t sides;
  } images[] = {{"blank-a", 80, 2}, {"bootauto", 80, 1}, {"bootdesk", 80, 1}};
  int found = 0;
  for (const auto& c : images) {
    SCOPED_TRACE(c.name);
    VQ_LOAD_CORPUS_GZ(st, std::string("hatari-tests/tosboot/") + c.name + ".st.gz");
    ++found;
    const auto image = open_disk_image(st);
    ASSERT_TRUE(image) << error_text(image);
    EXPECT_EQ(image->track_count, c.tracks);
    EXPECT_EQ(image->sides, c.sides);
    EXPECT_EQ(image->spt, 9);

    vq::testing::ScratchFolder dir;
    ASSERT_TRUE(dir.ok());
    const auto msa_bytes = hmsa(dir, "x.st", st);
    ASSERT_TRUE(msa_bytes);
    // This pins the exact output size for one known floppy, 8712 bytes for 368640 raw ones, so a
    // change in what the tool produces shows up here and not only in the decoding.
    if (std::string_view(c.name) == "bootauto") {
      EXPECT_EQ(msa_bytes->size(), 8712u);
    }
    const auto from_msa = open_disk_image(*msa_bytes);
    ASSERT_TRUE(from_msa) << error_text(from_msa);
    EXPECT_EQ(from_msa->kind, DiskImageKind::Msa);
    EXPECT_EQ(from_msa->start_track, 0);
    EXPECT_EQ(from_msa->track_count, c.tracks);
    EXPECT_EQ(from_msa->sides, c.sides);
    EXPECT_EQ(from_msa->spt, 9);
    EXPECT_TRUE(from_msa->data == st);
    const auto stats = std::get<MsaWrapperStats>(read_wrapper_stats(*msa_bytes, DiskImageKind::Msa));
    // Records are counted per track side, so the two-sided blank-a gives 160 and the single-sided
    // floppies 80. Every record must be either compressed or literal.
    EXPECT_EQ(stats.tracks, std::uint64_t{c.tracks} * c.sides);
    EXPECT_EQ(stats.compressed + stats.literal, stats.tracks);
  }
  EXPECT_EQ(found, 3);
}

// A track of noise does not pack: hmsa stores it as it is, and that record
// must come back byte for byte, $E5 bytes and all.
TEST(OpenDiskImage, HmsaLiteralTrackComesBackVerbatim) {
  VQ_REQUIRE_TOOL("hmsa");
  VQ_LOAD_CORPUS_GZ(st, "hatari-tests/tosboot/bootdesk.st.gz");
  // A fixed seed makes the noise the same on every run, so a failure can be repeated.
  std::uint32_t x = 0x12345678;
  // Track 5 starts at 5 x 9 x 512 = 23040 because this floppy has one side; with two sides the
  // offset would be twice that.
  const std::size_t track5 = 5 * 9 * 512;
  for (std::size_t i = 0; i < 9 * 512; ++i) {
    x = x * 1103515245u + 12345u;
    // Every seventh byte is $E5, 659 of the 4608. A lone $E5 takes four bytes in packed form, so
    // packing would make this track longer and the tool stores it as it is. The noise comes from
    // the upper bits, as the low bits of such a generator repeat quickly.
    st[track5 + i] = (i % 7 == 0) ? 0xE5 : static_cast<std::uint8_t>(x >> 16);
  }
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const auto msa_bytes = hmsa(dir, "n.st", st);
  ASSERT_TRUE(msa_bytes);
  const auto stats = std::get<MsaWrapperStats>(read_wrapper_stats(*msa_bytes, DiskImageKind::Msa));
  // The size is asserted first because the index below is unchecked. With one side, entry 5 is
  // track 5, and a literal count of 1 means the other 79 tracks were packed.
  ASSERT_EQ(stats.per_track_rle.size(), 80u);
  EXPECT_FALSE(stats.per_track_rle[5]);
  EXPECT_EQ(stats.literal, 1u);
  const auto image = open_disk_image(*msa_bytes);
  ASSERT_TRUE(image) << error_text(image);
  EXPECT_TRUE(image->data == st);
}

}  // namespace
}  // namespace zuviz::disk
