/*
 * Checks how STX containers decode into a flat sector image and which statistics the wrapper walk
 * reports. Tests describe tracks and sectors as small structs, stx turns them into container
 * bytes, and those bytes go to open_disk_image, read_wrapper_stats or both. Decoding has to settle
 * one sectors-per-track value for the whole disk, place each 512-byte sector by its track record,
 * and leave gaps zero. The two readers differ on damage: opening refuses a cut container, while
 * the statistics keep what was counted before the cut.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/image.hpp"
#include "disk/stx.hpp"
#include "disk_fixtures.hpp"

namespace zuviz::disk {
namespace {

using ByteVec = std::vector<std::uint8_t>;
using namespace testing;

// Sectors 1..n of a track, each filled with a byte that names its place.
Track track_of(std::uint8_t track, std::uint8_t side, std::uint8_t n) {
  // The fill is track * 16 + sector in 8 bits, so track 1, sector 4 holds 20. The side is not part
  // of it: both sides of a track carry the same bytes.
  Track t{track, side, {}};
  for (std::uint8_t s = 1; s <= n; ++s) t.sectors.push_back({s, static_cast<std::uint8_t>(track * 16 + s)});
  return t;
}

// A boot sector whose BPB claims `spt` sectors per track.
ByteVec boot_with_spt(std::uint16_t spt) {
  // These are the BPB fields: bytes per sector at 11, sectors per cluster at 13, sectors per track
  // at 24 and heads at 26, the words in little-endian order.
  ByteVec b(512, 0);
  le16(b, 11, 512);
  b[13] = 2;
  le16(b, 24, spt);
  le16(b, 26, 2);
  return b;
}

std::string error_text(const std::expected<DiskImage, DiskError>& r) {
  return r ? std::string("opened") : fmt_disk_error(r.error());
}

std::uint8_t sector_byte(const DiskImage& image, Chs chs) {
  // Counts tracks from 0 and needs a sector of at least 1. A slot beyond the data makes at()
  // throw, which fails the test instead of reading out of bounds.
  const std::size_t slot = (std::size_t{chs.track} * image.sides + chs.side) * image.spt + chs.sector - 1;
  return image.data.at(slot * 512);
}

TEST(DecodeStx, SectorsPerTrackFromWhatTheTracksHold) {
  const auto tracks_of = [](std::initializer_list<std::uint8_t> counts) {
    std::vector<Track> t;
    std::uint8_t n = 0;
    for (const auto c : counts) t.push_back(track_of(n++, 0, c));
    return t;
  };
  // The most common count wins and a tie goes to the higher one. Counts of 8 or less do not
  // compete with larger ones, so a single track of 11 beats three tracks of 3, and the result does
  // not fall below 9.
  const struct {
    const char* what;
    std::vector<Track> tracks;
    std::uint8_t spt;
  } cases[] = {
      {"mostly 10", tracks_of({10, 10, 9, 10}), 10},
      {"9 and 10 equally often: the higher", tracks_of({9, 10, 10, 9}), 10},
      {"8 sectors: never below 9", tracks_of({8, 8, 8}), 9},
      {"above 8 wins over more frequent small tracks", tracks_of({3, 3, 3, 11}), 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = open_disk_image(stx(c.tracks));
    ASSERT_TRUE(image) << error_text(image);
    EXPECT_EQ(image->kind, DiskImageKind::Stx);
    EXPECT_EQ(image->spt, c.spt);
    EXPECT_EQ(image->track_count, c.tracks.size());
    EXPECT_EQ(image->sides, 1);
    EXPECT_EQ(image->data.size(), c.tracks.size() * c.spt * 512);
  }
  // 8-sector tracks: sector 9 of each track stays zero.
  const auto eight = open_disk_image(stx(tracks_of({8, 8})));
  ASSERT_TRUE(eight);
  EXPECT_EQ(sector_byte(*eight, {1, 0, 8}), 1 * 16 + 8);
  EXPECT_EQ(sector_byte(*eight, {1, 0, 9}), 0);
}

TEST(DecodeStx, BootSectorMayRaiseSptUpToWhatSomeTrackShows) {
  const auto disk = [](std::uint16_t bpb_spt, std::initializer_list<std::uint8_t> counts) {
    std::vector<Track> t;
    std::uint8_t n = 0;
    for (const auto c : counts) t.push_back(track_of(n++, 0, c));
    // Only the first sector of the first track is changed, as that is where the BPB is looked for.
    t[0].sectors[0].data = boot_with_spt(bpb_spt);
    return stx(t);
  };
  // The BPB can raise the mode but not lower it. Its limit is the largest count a track shows, or
  // 10 when the tracks are all below 9. A claim above the limit is discarded, not cut down to it:
  // 11 over tracks of 8 gives 9, not 10.
  const struct {
    const char* what;
    ByteVec bytes;
    std::uint8_t spt;
  } cases[] = {
      {"BPB 11, one track reaches 11", disk(11, {10, 10, 10, 11}), 11},
      {"BPB 11, no track reaches 11", disk(11, {10, 10, 10, 10}), 10},
      {"BPB 11, every track below 9: limit 10", disk(11, {8, 8, 8}), 9},
      {"BPB 10, every track below 9: limit 10", disk(10, {8, 8, 8}), 10},
      {"BPB below the mode", disk(9, {10, 10}), 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = open_disk_image(c.bytes);
    ASSERT_TRUE(image) << error_text(image);
    EXPECT_EQ(image->spt, c.spt);
  }
  // An empty histogram still yields 9 as the mode but no largest count. With five tracks of 8 and
  // one each of 10 and 12, the 8s are passed over and the tie goes to 12.
  SptHistogram h{};
  EXPECT_EQ(most_common_spt(h), 9);
  EXPECT_EQ(largest_spt_seen(h), std::nullopt);
  h[8] = 5;
  h[10] = 1;
  h[12] = 1;
  EXPECT_EQ(most_common_spt(h), 12);
  EXPECT_EQ(largest_spt_seen(h), 12);
  ByteVec one_head = boot_with_spt(10);
  EXPECT_EQ(bpb_spt_hint(one_head, 10), 10);
  // The sectors-per-track field still says 10, yet a head count of 3 is enough to discard the
  // hint.
  le16(one_head, 26, 3);
  EXPECT_EQ(bpb_spt_hint(one_head, 10), std::nullopt);
}

TEST(DecodeStx, RepeatedSectorKeepsTheFirstCleanCopy) {
  const struct {
    const char* what;
    std::vector<Sector> copies;
    std::uint8_t kept;
  } cases[] = {
      {"CRC error then clean", {{1, 0xB1, kCrc}, {1, 0xC1}}, 0xC1},
      {"lost data then clean", {{1, 0xB1, kLost}, {1, 0xC1}}, 0xC1},
      {"clean then damaged", {{1, 0xC1}, {1, 0xB1, kCrc}}, 0xC1},
      {"clean then clean", {{1, 0xC1}, {1, 0xC2}}, 0xC1},
      {"damaged then damaged", {{1, 0xB1, kCrc}, {1, 0xB2, kCrc}}, 0xB1},
      {"damaged, clean, damaged", {{1, 0xB1, kCrc}, {1, 0xC1}, {1, 0xB2, kCrc}}, 0xC1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Track t = track_of(0, 0, 9);
    // The original sector 1 is removed first, otherwise its clean copy would win in each case. The
    // copies follow sectors 2 to 9, so the order of descriptors decides, not their position on the
    // track.
    t.sectors.erase(t.sectors.begin());
    t.sectors.insert(t.sectors.end(), c.copies.begin(), c.copies.end());
    const auto image = open_disk_image(stx({t}));
    ASSERT_TRUE(image) << error_text(image);
    EXPECT_EQ(sector_byte(*image, {0, 0, 1}), c.kept);
    // The sector next to the repeated one must keep its own contents.
    EXPECT_EQ(sector_byte(*image, {0, 0, 2}), 2);
  }
}

TEST(DecodeStx, PlacesSectorsByRecordAndDropsThoseOutsideTheGeometry) {
  // Four records: both sides of track 0, side 0 of track 1, and an unformatted track 3. Track 2
  // has no record at all, yet the image has to span it.
  Track t0 = track_of(0, 0, 9);
  Track t0b = track_of(0, 1, 9);
  t0b.sectors.push_back({4, 0xAB, kNoData});
  Track t1 = track_of(1, 0, 9);
  t1.sectors[3].id_track = 7;        // an ID field that names another track
  t1.sectors.push_back({12, 0xDD});  // above the record's cap of 11, and above spt
  t1.sectors.push_back({0, 0xEE});   // sector number 0 never lands
  Track unformatted{3, 0, {}, false};  // no descriptors: only the track count grows
  const ByteVec bytes = stx({t0, t0b, t1, unformatted});
  const auto image = open_disk_image(bytes);
  ASSERT_TRUE(image) << error_text(image);
  EXPECT_EQ(image->track_count, 4);
  EXPECT_EQ(image->sides, 2);
  EXPECT_EQ(image->spt, 9);
  EXPECT_EQ(image->data.size(), 4u * 2 * 9 * 512);
  // Sector 12 is listed as dropped, but sector 0 is not. The statistics below list both as out of
  // range, in descriptor order.
  EXPECT_EQ(image->dropped_sectors, (std::vector<Chs>{{1, 0, 12}}));
  EXPECT_EQ(sector_byte(*image, {0, 1, 9}), 9);
  // The sector whose ID field says track 7 lands on track 1, because the record decides the place.
  // The statistics name it by that place too.
  EXPECT_EQ(sector_byte(*image, {1, 0, 4}), 16 + 4);
  EXPECT_EQ(sector_byte(*image, {1, 1, 1}), 0);
  EXPECT_EQ(sector_byte(*image, {3, 0, 1}), 0);
  // The fill bytes of the regular sectors stay below 0x1A, so a 0xDD or 0xEE anywhere would mean
  // that a dropped sector was written to a wrong slot.
  EXPECT_TRUE(std::none_of(image->data.begin(), image->data.end(), [](auto b) { return b == 0xDD || b == 0xEE; }));

  const auto stats = std::get<StxWrapperStats>(read_wrapper_stats(bytes, DiskImageKind::Stx));
  EXPECT_EQ(stats.track_records, 4u);
  EXPECT_EQ(stats.unformatted_tracks, 1u);
  EXPECT_EQ(stats.address_mismatch_sectors, (std::vector<Chs>{{1, 0, 4}}));
  EXPECT_EQ(stats.out_of_range_sectors, (std::vector<Chs>{{1, 0, 12}, {1, 0, 0}}));
  EXPECT_EQ(stats.duplicate_sector_ids, (std::vector<Chs>{{0, 1, 4}}));
  EXPECT_EQ(stats.no_data_sectors, 1u);
  EXPECT_EQ(stats.sectors, 9u + 9 + 10);
}

TEST(DecodeStx, NonStandardSectors) {
  // The last field is the size code: a sector has 128 << code bytes, so 3 means 1024 and 1 means
  // 256.
  Track big{0, 0, {{1, 0x11, 0, 3}, {2, 0x22, 0, 3}}};
  Track big2{1, 0, {{5, 0x55, 0, 3}}};
  EXPECT_EQ(error_text(open_disk_image(stx({big, big2}))),
            "STX image contains non-standard 1024-byte sector at CHS 0/0/1 (flat CHS decoding requires 512-byte "
            "sectors)");

  // With ordinary sectors present the image opens and the odd ones are passed over. They neither
  // raise the sectors per track nor appear among the dropped sectors; only the statistics name
  // them.
  Track mixed = track_of(0, 0, 9);
  mixed.sectors.push_back({10, 0x77, 0, 3});
  mixed.sectors.push_back({11, 0x78, 0, 1});
  const ByteVec bytes = stx({mixed});
  const auto image = open_disk_image(bytes);
  ASSERT_TRUE(image) << error_text(image);
  EXPECT_EQ(image->spt, 9);
  EXPECT_EQ(image->data.size(), 9u * 512);
  EXPECT_TRUE(image->dropped_sectors.empty());
  const auto stats = std::get<StxWrapperStats>(read_wrapper_stats(bytes, DiskImageKind::Stx));
  EXPECT_EQ(stats.non_512_sectors, (std::vector<Chs>{{0, 0, 10}, {0, 0, 11}}));
}

TEST(DecodeStx, RefusesDamagedContainers) {
  const Track good = track_of(0, 0, 9);
  const auto patched = [&](std::size_t at, std::uint32_t value) {
    ByteVec b = stx({good});
    // Offsets count from the first track record, which follows the 16-byte file header: 0 is the
    // record size, 4 the fuzzy count, and 16 the data offset in the first sector descriptor.
    le32(b, 16 + at, value);
    return b;
  };
  ByteVec cut = stx({good});
  cut.resize(cut.size() - 1);
  Track no_data{0, 0, {{1, 0, kNoData}, {2, 0, kNoData}}};
  // A size of 0xFFFFFFF0 added to position 16 is exactly 2^32, which is 0 in 32 bits and would
  // pass a naive bounds check. An offset of 9 * 512 starts sector 1 where the nine sectors of data
  // end.
  const struct {
    const char* what;
    ByteVec bytes;
    std::string message;
  } cases[] = {
      {"no records announced", stx({good}, 0), "STX image corrupt or truncated"},
      {"more records announced than present", stx({good}, 2), "STX image corrupt or truncated"},
      {"record cut short", cut, "STX image corrupt or truncated"},
      {"record size below its header", patched(0, 15), "STX image corrupt or truncated"},
      // Sizes and offsets that wrap in 32 bits must not point back into the file.
      {"record size that wraps", patched(0, 0xFFFFFFF0u), "STX image corrupt or truncated"},
      {"fuzzy count that wraps", patched(4, 0xFFFFFF00u), "STX image corrupt or truncated"},
      {"sector offset that wraps", patched(16, 0xFFFFFF00u), "STX image corrupt or truncated"},
      {"sector data past the record", patched(16, 9 * 512), "STX image corrupt or truncated"},
      {"nothing but empty sectors", stx({no_data}), "STX image has no recoverable sectors"},
      {"unformatted only", stx({Track{0, 0, {}, false}}), "STX image has no recoverable sectors"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(open_disk_image(c.bytes)), c.message) << c.what;
}

TEST(DecodeStx, ResultIsBoundedByTrackSideAndSectorFields) {
  // One record alone sets the size: track 127 gives 128 tracks and side 1 gives two sides, with
  // the tracks before it left zero. The expected fill is 2068 in 8 bits, which is 20.
  Track far = track_of(127, 1, 36);
  const auto image = open_disk_image(stx({far}));
  ASSERT_TRUE(image) << error_text(image);
  EXPECT_EQ(image->track_count, 128);
  EXPECT_EQ(image->sides, 2);
  EXPECT_EQ(image->spt, 36);
  EXPECT_EQ(image->data.size(), 128u * 2 * 36 * 512);
  EXPECT_EQ(sector_byte(*image, {127, 1, 36}), static_cast<std::uint8_t>(127 * 16 + 36));
}

TEST(ReadWrapperStats, StxWalkCountsMarksAndStopsAtACutRecord) {
  Track t0 = track_of(0, 0, 9);
  // Five marks are spread over three sectors, two of them sharing a sector twice over, and each
  // mark must be counted once under its own heading.
  t0.sectors[0].fdc = 0x01 | kCrc;
  t0.sectors[1].fdc = kLost | 0x20;
  t0.sectors[2].fdc = 0x80;
  t0.fuzzy = 40;
  Track t1 = track_of(1, 0, 9);
  t1.fuzzy = 2;
  const Track t2 = track_of(2, 0, 9);
  ByteVec bytes = stx({t0, t1, t2});
  // Cuts into the third record, so only the first two count: 18 sectors and 40 + 2 = 42 fuzzy
  // bytes.
  bytes.resize(bytes.size() - 10);
  const auto s = std::get<StxWrapperStats>(read_wrapper_stats(bytes, DiskImageKind::Stx));
  EXPECT_EQ(s.track_records, 2u);
  EXPECT_EQ(s.sectors, 18u);
  EXPECT_EQ(s.fuzzy_tracks, 2u);
  EXPECT_EQ(s.fuzzy_bytes, 42u);
  EXPECT_EQ(s.variable_time_sectors, 1u);
  EXPECT_EQ(s.crc_error_sectors, (std::vector<Chs>{{0, 0, 1}}));
  EXPECT_EQ(s.lost_data_sectors, 1u);
  EXPECT_EQ(s.deleted_data_sectors, 1u);
  EXPECT_EQ(s.fuzzy_flag_sectors, 1u);
  EXPECT_TRUE(s.address_mismatch_sectors.empty());
  EXPECT_TRUE(s.duplicate_sector_ids.empty());
  EXPECT_TRUE(s.out_of_range_sectors.empty());
  // Four bytes are too short for a file header; the walk still returns the STX statistics, with
  // nothing counted.
  EXPECT_EQ(std::get<StxWrapperStats>(read_wrapper_stats(ByteVec{'R', 'S', 'Y', 0}, DiskImageKind::Stx)).track_records,
            0u);
}

}  // namespace
}  // namespace zuviz::disk
