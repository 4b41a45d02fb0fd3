// What a volume is, what is wrong with it, and what its boot sector says.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disk/volume.hpp"
#include "disk_fixtures.hpp"

namespace zuviz::disk {
namespace {

using testing::ByteVec;
using vq::fat12::Fat12Stats;

std::string describe(const VolumeFormat& format) {
  // A raw volume is shown by its reason, the others by their kind, so one expected string covers
  // both the decision and the explanation.
  if (const auto* raw = std::get_if<RawFormat>(&format)) return "raw: " + raw->reason;
  return std::string(volume_format_kind(format));
}

// The agreement of the FAT copies has three states: true, false, and empty for not known. Only
// false counts as a defect.
Fat12Stats defects(std::optional<bool> copies_match, std::uint16_t lost) {
  Fat12Stats s;
  s.fat_copies_match = copies_match;
  s.lost_clusters = lost;
  return s;
}

// A 720 KB volume stretched to 1600 sectors: its BPB still says 1440.
ByteVec stretched_volume() {
  ByteVec image = testing::floppy_720k({testing::file_node("A.TXT", ByteVec(100, 'a'))});
  // Growing the buffer only appends zeros, so the file system stays intact and just the sector
  // count disagrees.
  image.resize(1600 * 512, 0);
  return image;
}

// An Atari hard-disk root sector with one "GEM" partition in use.
ByteVec with_partition_table(ByteVec image) {
  // The root sector stores its numbers big-endian, unlike the little-endian BPB.
  const auto be32 = [&image](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  // The total sector count is at 0x1C2 and the first 12-byte entry at 0x1C6: a flag byte with bit
  // 0 for in use, a three-letter id, then start and length in sectors. The image is taken by
  // value, so the caller's copy is not changed.
  be32(0x1C2, static_cast<std::uint32_t>(image.size() / 512));
  image[0x1C6] = 0x01;
  image[0x1C7] = 'G';
  image[0x1C8] = 'E';
  image[0x1C9] = 'M';
  be32(0x1CA, 2);
  be32(0x1CE, 50);
  return image;
}

// Passing no statistics means that no lenient mount result is known. A clean result is enough for
// fat12, even for 300 bytes, while one with defects only adds a suffix to the raw reason. The
// stretched volume shows the difference: raw without statistics, but fat12 in the one-call form,
// which gets its own.
TEST(ClassifyVolume, FirstRuleThatAppliesDecides) {
  const ByteVec clean = testing::floppy_720k({testing::file_node("A.TXT", ByteVec(100, 'a'))});
  ASSERT_EQ(clean.size(), 737280u);
  ByteVec no_bpb = clean;
  // Clears both bytes of the bytes-per-sector word, which is taken as having no BPB at all. A zero
  // cluster size, below, is a BPB that is present but cannot be mounted.
  no_bpb[11] = no_bpb[12] = 0;
  ByteVec zero_cluster = clean;
  zero_cluster[13] = 0;
  ByteVec partitioned(64 * 512, 0);
  partitioned = with_partition_table(partitioned);
  // A usable BPB outranks both a bad mount result and a valid partition table, so the clean floppy
  // stays fat12 in either case.
  const struct {
    const char* what;
    ByteVec image;
    std::optional<Fat12Stats> stats;
    std::string expected;
  } cases[] = {
      {"too short, no statistics", ByteVec(300, 0), std::nullopt,
       "raw: only 300 bytes — too short for a 512-byte boot sector"},
      {"too short, clean statistics: the mount decides first", ByteVec(300, 0), Fat12Stats{}, "fat12"},
      {"no BPB: never a defect suffix", no_bpb, defects(false, 3),
       "raw: the boot sector has no BIOS parameter block (bytes_per_sector is 0)"},
      {"declared against held sectors", stretched_volume(), std::nullopt,
       "raw: the boot sector declares 1440 sectors but the image holds 1600"},
      {"declared against held, unsound mount", stretched_volume(), defects(false, 3),
       "raw: the boot sector declares 1440 sectors but the image holds 1600 and a lenient mount is structurally "
       "unsound (the FAT copies differ, 3 lost cluster(s))"},
      {"a BPB no reader mounts", zero_cluster, std::nullopt, "raw: the boot sector is not a BPB a FAT reader will mount"},
      {"every short defect, in order", zero_cluster,
       [] {
         Fat12Stats s = defects(false, 1);
         s.cross_linked_clusters = 2;
         s.short_chains = 4;
         return s;
       }(),
       "raw: the boot sector is not a BPB a FAT reader will mount and a lenient mount is structurally unsound (the "
       "FAT copies differ, 1 lost cluster(s), 2 cross-linked cluster(s), 4 short chain(s))"},
      {"unknown FAT agreement is no defect", zero_cluster, defects(std::nullopt, 0), "fat12"},
      {"strict BPB wins over defects", clean, defects(false, 3), "fat12"},
      {"a BPB that also reads as a root sector", with_partition_table(clean), std::nullopt, "fat12"},
      {"a root sector without a BPB", partitioned, std::nullopt, "partitioned"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(classify_volume(c.image, c.stats)), c.expected) << c.what;
  }
  const VolumeFormat format = classify_volume(partitioned, std::nullopt);
  // std::get throws on the wrong alternative, so the kind is asserted first.
  ASSERT_TRUE(std::holds_alternative<PartitionedFormat>(format));
  const auto& entries = std::get<PartitionedFormat>(format).partitions;
  EXPECT_EQ(entries[0].id, "GEM");
  EXPECT_EQ(entries[0].start, 2u);
  // An unused slot keeps its place in the list with flags of 0, so indices match the slots of the
  // root sector.
  EXPECT_EQ(entries[1].flags, 0u);
  // The one-call form mounts the volume itself.
  EXPECT_EQ(describe(classify_volume_bytes(stretched_volume())), "fat12");
}

TEST(VolumeDefects, LongFormsInOrder) {
  // The same counters as in the raw reason, but in full sentences, one string per defect. Counters
  // at zero add nothing, and neither does an unknown or matching FAT comparison.
  Fat12Stats s = defects(false, 1);
  s.cross_linked_clusters = 2;
  s.short_chains = 3;
  EXPECT_EQ(volume_defects(s), (std::vector<std::string>{
                                   "the FAT copies differ",
                                   "1 cluster(s) allocated but reachable from no directory",
                                   "2 cluster(s) claimed by more than one chain",
                                   "3 file(s) whose chain is shorter than the size field promises",
                               }));
  EXPECT_TRUE(volume_defects(defects(std::nullopt, 0)).empty());
  EXPECT_TRUE(volume_defects(defects(true, 0)).empty());
}

TEST(MediaDescriptorName, PrefixedCapacitiesAndPlainTexts) {
  const struct {
    std::uint8_t media;
    const char* name;
  } cases[] = {
      {0xF0, "nominal 1.44 MB / 2.88 MB high-density 3.5-inch"},
      {0xF8, "fixed disk"},
      {0xF9, "nominal 720 KB double-sided 3.5-inch"},
      {0xFC, "nominal 180 KB single-sided 3.5-inch"},
      {0xFF, "nominal 320 KB double-sided 3.5-inch"},
      {0xF1, "unknown media descriptor"},
      {0xF7, "unknown media descriptor"},
      {0xEF, "unknown media descriptor"},
      {0x00, "unknown media descriptor"},
  };
  // The cast to int makes a failure print the descriptor as a number instead of a character.
  for (const auto& c : cases) EXPECT_EQ(media_descriptor_name(c.media), c.name) << int{c.media};
}

TEST(BootChecksum, WordSumDecidesExecutable) {
  ByteVec sector(512, 0);
  // A pattern that is not constant makes the sum depend on the contents before set_boot_sum brings
  // it to the wanted value.
  for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(i * 7);
  testing::set_boot_sum(sector, 0x1234);
  EXPECT_EQ(boot_checksum(sector), 0x1234);
  EXPECT_TRUE(boot_checksum_ok(boot_checksum(sector)));
  // Words are summed big-endian in 16 bits, so one more in a byte at an even offset adds 0x100:
  // 0x1234 becomes 0x1334. Only a sum of exactly 0x1234 marks the sector as executable.
  sector[100] = static_cast<std::uint8_t>(sector[100] + 1);  // high byte of word 50
  EXPECT_EQ(boot_checksum(sector), 0x1334);
  EXPECT_FALSE(boot_checksum_ok(boot_checksum(sector)));
  // Only the first 512 bytes count.
  sector.resize(1024, 0xFF);
  EXPECT_EQ(boot_checksum(sector), 0x1334);
}

}  // namespace
}  // namespace zuviz::disk
