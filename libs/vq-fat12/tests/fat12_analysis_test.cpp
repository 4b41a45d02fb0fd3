/*
 * Starts from a small valid 720 KB floppy, changes a few bytes of it, and compares what the
 * analysis functions report with figures worked out by hand. Most tests are tables whose rows hold
 * a change to apply and the expected result, with a new floppy built for the row so that damage
 * does not add up. They cover cluster and byte counts, the file listing, volume labels, and the
 * boot sector's claims against the volume found. The figures rest on clusters of 1,024 bytes, 713
 * of them, numbered from 2.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "floppy_builder.hpp"
#include "vq/fat12/lib.hpp"

namespace vq::fat12 {
namespace {

using testing::Floppy;
using testing::pattern;
using ByteVec = std::vector<std::uint8_t>;

// A long-name fragment: the label bit set among others, UTF-16 name bytes.
constexpr std::string_view kLongName("Ax\0y\0z\0w\0v\0", 11);

// README (100 bytes, cluster 2) and DATA.BIN (3,000 bytes, clusters 3-5).
Floppy two_files() {
  // Slots take the 11-character name without a dot, the attribute, the first cluster and the size.
  // The files need 1 and 3 clusters, so 3,100 bytes of data occupy 4,096. Tests add to this from
  // root slot 2 and cluster 6 upwards.
  Floppy f;
  f.slot(Floppy::root_slot(0), "README  TXT", kAttrArchive, 2, 100);
  f.chain({2});
  f.slot(Floppy::root_slot(1), "DATA    BIN", kAttrArchive, 3, 3000);
  f.chain({3, 4, 5});
  return f;
}

// The members follow the order of the expected rows, so a new one must be added in the same place
// in the rows and in `got`.
struct Counts {
  std::uint16_t allocated, free, bad, lost, cross_linked;
  std::uint64_t short_chains, file_bytes, allocated_bytes;
  std::optional<bool> fat_copies_match;

  friend bool operator==(const Counts&, const Counts&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Counts.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Counts& c, std::ostream* os) {
  *os << "alloc " << c.allocated << " free " << c.free << " bad " << c.bad << " lost " << c.lost << " cross "
      << c.cross_linked << " short " << c.short_chains << " bytes " << c.file_bytes << "/" << c.allocated_bytes
      << " fats " << (c.fat_copies_match ? (*c.fat_copies_match ? "same" : "differ") : "absent");
}

TEST(Fat12Stats, ClusterUseComesFromTheFatScan) {
  const struct {
    const char* name;
    std::function<void(Floppy&)> change;
    Counts expected;
  } cases[] = {
      {"clean", [](Floppy&) {}, {4, 709, 0, 0, 0, 0, 3100, 4096, true}},
      {"two chains share a cluster",
       [](Floppy& f) {
         f.slot(Floppy::root_slot(2), "SHARED     ", kAttrArchive, 6, 2048);
         // Cluster 6 leads into cluster 5, the end of DATA.BIN. Cluster 5 is one allocated cluster
         // but counts in the bytes of both files: 4,096 + 2,048 = 6,144.
         f.fat(6, 5);
       },
       {5, 708, 0, 0, 1, 0, 5148, 6144, true}},
      {"a chain no entry reaches",
       [](Floppy& f) {
         // No directory entry names cluster 10, so three clusters are allocated and lost while the
         // file bytes stay the same.
         f.chain({10, 11, 12});
       },
       {7, 706, 0, 3, 0, 0, 3100, 4096, true}},
      {"a bad cluster", [](Floppy& f) { f.fat(20, 0xFF7); }, {4, 708, 1, 0, 0, 0, 3100, 4096, true}},
      {"a chain shorter than its size",
       [](Floppy& f) {
         f.slot(Floppy::root_slot(2), "SHORT      ", kAttrArchive, 6, 2000);
         // 2,000 bytes need two clusters and the chain has one. The file still adds its full size
         // to the file bytes, 3,100 + 2,000, but only 1,024 to the allocated bytes.
         f.chain({6});
       },
       {5, 708, 0, 0, 0, 1, 5100, 5120, true}},
      {"FAT copies differ", [](Floppy& f) { f.image[4 * 512 + 100] = 1; }, {4, 709, 0, 0, 0, 0, 3100, 4096, false}},
      {"one FAT", [](Floppy& f) { f.image[16] = 1; }, {4, 709, 0, 0, 0, 0, 3100, 4096, true}},
      {"nothing reachable: everything allocated is lost",
       [](Floppy& f) { std::fill_n(f.image.begin() + Floppy::kRoot, 64, std::uint8_t{0}); },
       {4, 709, 0, 4, 0, 0, 0, 0, true}},
      {"a directory named twice counts its files twice",
       [](Floppy& f) {
         f.slot(Floppy::root_slot(2), "DIR        ", kAttrDirectory, 8, 0);
         f.slot(Floppy::root_slot(3), "ALIAS      ", kAttrDirectory, 8, 0);
         // Cluster 8 is reached through both names and INNER's cluster 9 with it, which gives two
         // cross-linked clusters. INNER adds 2 * 10 bytes and 2 * 1,024 allocated bytes; the
         // directory's own cluster adds to neither sum.
         f.chain({8});
         f.dots(Floppy::cluster_at(8), 8, 0);
         // The first 64 bytes of a directory cluster hold the "." and ".." slots, so its files
         // begin after them.
         f.slot(Floppy::cluster_at(8) + 64, "INNER      ", kAttrArchive, 9, 10);
         f.chain({9});
       },
       {6, 707, 0, 0, 2, 0, 3120, 6144, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Floppy f = two_files();
    c.change(f);
    const auto s = fat12_stats(f.image);
    ASSERT_TRUE(s) << s.error().message();
    // 1,440 sectors less 14 for boot sector, FATs and root directory leave 1,426, or 713 clusters
    // of two sectors.
    EXPECT_EQ(s->total_clusters, 713);
    // A cluster is in exactly one of these three groups; lost and cross-linked ones are already
    // among the allocated.
    EXPECT_EQ(s->free_clusters + s->allocated_clusters + s->bad_clusters, 713);
    const Counts got{s->allocated_clusters, s->free_clusters,         s->bad_clusters,
                     s->lost_clusters,      s->cross_linked_clusters, s->short_chains,
                     s->live_file_bytes,    s->live_allocated_bytes,  s->fat_copies_match};
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(s->slack_bytes, s->live_allocated_bytes - s->live_file_bytes);
  }
}

TEST(Fat12Stats, SizesAndSlotsOfTheVolume) {
  Floppy clean = two_files();
  clean.image[Floppy::root_slot(2)] = 0xE5;  // a deleted slot is not in use
  // This entry behind the deleted slot must still be counted: 0xE5 skips a slot but does not end
  // the directory.
  clean.slot(Floppy::root_slot(3), "AFTER      ", kAttrArchive, 0, 0);
  const auto s = fat12_stats(clean.image);
  ASSERT_TRUE(s);
  // One boot sector, two FATs of 3 sectors, and 112 root slots of 32 bytes, which fill 7 sectors.
  EXPECT_EQ(s->overhead_bytes, 14u * 512);
  EXPECT_EQ(s->root_slots_used, 3);
  EXPECT_EQ(s->root_slots_capacity, 112);
  EXPECT_EQ(s->image_sectors, 1440);
  EXPECT_EQ(s->bpb_declared_sectors, 1440);
  EXPECT_EQ(s->missing_bytes, 0u);
  EXPECT_EQ(s->beyond_filesystem_bytes, 0u);
  EXPECT_FALSE(s->bpb_sector_mismatch);
  EXPECT_FALSE(s->beyond_filesystem_nonzero);
}

// Image size and declared size vary separately. 737792 bytes are 1,441 sectors, one more than the
// 1,440 declared, so 512 bytes lie beyond the volume. Declaring 1,450 for 1,440 sectors leaves 10
// * 512 = 5,120 bytes missing, yet the volume still resolves.
TEST(Fat12Stats, ImageLongerOrShorterThanDeclared) {
  const struct {
    const char* name;
    std::size_t size;
    std::uint16_t declared;
    std::uint8_t tail;  // written to the last byte when not 0
    std::uint16_t image_sectors;
    std::uint64_t missing, beyond;
    bool beyond_nonzero, mismatch;
  } cases[] = {
      {"one zero sector more", 737792, 1440, 0, 1441, 0, 512, false, true},
      {"one sector more, not zero", 737792, 1440, 0x5A, 1441, 0, 512, true, true},
      {"four bytes more", 737284, 1440, 0, 0xFFFF, 0, 4, false, false},
      {"declares more than it holds", 737280, 1450, 0, 1440, 5120, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Floppy f(c.size);
    f.slot(Floppy::root_slot(0), "README  TXT", kAttrArchive, 2, 100);
    f.chain({2});
    // Offset 19 holds the boot sector's 16-bit count of total sectors, low byte first.
    f.le16(19, c.declared);
    // In the row that sets it, the last byte lies in the extra sector, so only beyond_nonzero
    // changes.
    if (c.tail != 0) f.image.back() = c.tail;
    const auto s = fat12_stats(f.image);
    if (c.size == 737284) {
      // Not whole sectors: nothing resolves, so there is nothing to count.
      EXPECT_FALSE(s);
      continue;
    }
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->image_sectors, c.image_sectors);
    EXPECT_EQ(s->bpb_declared_sectors, c.declared);
    EXPECT_EQ(s->missing_bytes, c.missing);
    EXPECT_EQ(s->beyond_filesystem_bytes, c.beyond);
    EXPECT_EQ(s->beyond_filesystem_nonzero, c.beyond_nonzero);
    EXPECT_EQ(s->bpb_sector_mismatch, c.mismatch);
  }
  // The right size alone is not enough: without a usable boot sector or any FAT content there is
  // no result.
  EXPECT_FALSE(fat12_stats(ByteVec(737280, 0)));
}

TEST(Fat12Stats, LoopsOfDirectoriesStayBounded) {
  // Every directory names the next one twice: 2^16 paths to the depth cut.
  Floppy f;
  f.slot(Floppy::root_slot(0), "D          ", kAttrDirectory, 2, 0);
  // Clusters 2 to 18 hold one directory each, with both entries naming the next cluster. Following
  // every path would double the work at each level.
  for (std::uint16_t c = 2; c < 19; ++c) {
    f.chain({c});
    // ".." holds the parent's first cluster, and 0 when the parent is the root directory.
    f.dots(Floppy::cluster_at(c), c, c == 2 ? 0 : static_cast<std::uint16_t>(c - 1));
    f.slot(Floppy::cluster_at(c) + 64, "A          ", kAttrDirectory, static_cast<std::uint16_t>(c + 1), 0);
    f.slot(Floppy::cluster_at(c) + 96, "B          ", kAttrDirectory, static_cast<std::uint16_t>(c + 1), 0);
  }
  const auto s = fat12_stats(f.image);
  ASSERT_TRUE(s);
  // A chain that the walk misses would count as lost, so 0 shows that the directory clusters were
  // all reached although the walk is limited.
  EXPECT_EQ(s->lost_clusters, 0);
  EXPECT_GT(s->cross_linked_clusters, 0);
  const auto list = list_fat12_files(f.image);
  ASSERT_TRUE(list);
  EXPECT_LE(list->rows.size(), WalkBudget::kMaxNodes);
}

TEST(Fat12Listing, RowsInPreOrderThenDeletedRootSlots) {
  Floppy f = two_files();
  f.slot(Floppy::root_slot(2), "GONE    TXT", kAttrArchive, 30, 5);
  // The deletion mark overwrites the G, which is why the listing shows the name as ?ONE.TXT. The
  // mark has to be set after slot() has written the name.
  f.image[Floppy::root_slot(2)] = 0xE5;
  f.slot(Floppy::root_slot(3), "DIR        ", kAttrDirectory, 8, 0);
  f.chain({8});
  f.dots(Floppy::cluster_at(8), 8, 0);
  f.slot(Floppy::cluster_at(8) + 64, "INNER   BIN", kAttrArchive, 9, 1500);
  // Cluster 10 is left out so that the chain has a gap and is not contiguous.
  f.chain({9, 11});
  f.slot(Floppy::root_slot(4), "VOLUME     ", kAttrVolumeLabel, 0, 0);
  // A name with a space inside is left out of the rows, as is the long-name fragment in slot 7.
  // LATE in between shows that the walk goes on after such a slot.
  f.slot(Floppy::root_slot(5), "MY FILE TXT", kAttrArchive, 12, 3);
  f.slot(Floppy::root_slot(6), "LATE       ", kAttrArchive, 0, 0);
  f.slot(Floppy::root_slot(7), kLongName, 0x0F, 0, 0);
  const auto list = list_fat12_files(f.image);
  ASSERT_TRUE(list);
  std::vector<std::string> paths;
  for (const auto& r : list->rows) paths.push_back(r.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"README.TXT", "DATA.BIN", "DIR", "DIR/INNER.BIN", "VOLUME", "LATE", "?ONE.TXT"}));
  const Fat12FileRecord& inner = list->rows[3];
  EXPECT_EQ(inner.name, "INNER.BIN");
  EXPECT_EQ(inner.chain_length, 2u);
  EXPECT_FALSE(inner.contiguous);
  EXPECT_TRUE(list->rows[1].contiguous);
  EXPECT_EQ(list->rows[1].chain_length, 3u);
  const Fat12FileRecord& gone = list->rows.back();
  EXPECT_TRUE(gone.deleted);
  EXPECT_EQ(gone.size, 5u);
  // README, DATA, INNER and LATE. The volume label has a row but counts as neither file nor
  // directory, and the deleted file's 5 bytes are not in total_bytes.
  EXPECT_EQ(list->files, 4u);
  EXPECT_EQ(list->directories, 1u);
  EXPECT_EQ(list->deleted, 1u);
  EXPECT_EQ(list->total_bytes, 100u + 3000 + 1500);
}

TEST(Fat12Labels, EveryLabelLikeTextInOrder) {
  // Writes the boot sector's text fields: the OEM name at offset 3 (8 bytes), the serial number at
  // 39 (low byte first) and the label at 43 (11 bytes). The copies take their length from the
  // text, so callers pass full-width fields.
  const auto boot = [](Floppy& f, std::string_view label, std::string_view oem, std::uint32_t serial) {
    std::copy(label.begin(), label.end(), f.image.begin() + 43);
    std::copy(oem.begin(), oem.end(), f.image.begin() + 3);
    for (int i = 0; i < 4; ++i)
      f.image[39 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(serial >> (8 * i));
  };
  using L = LabelSource;
  const struct {
    const char* name;
    std::function<void(Floppy&)> change;
    // Results come in a fixed order: root directory entry, boot label, OEM name, serial number. A
    // serial of 0 and fields that are blank or unprintable give no label.
    std::vector<Fat12Label> expected;
  } cases[] = {
      {"boot label only, OEM all zero",
       [&](Floppy& f) { boot(f, "NO NAME    ", std::string(8, '\0'), 0); },
       {{"NO NAME", L::BootSectorLabel}}},
      {"all four",
       [&](Floppy& f) {
         f.slot(Floppy::root_slot(2), "MY DISK    ", kAttrVolumeLabel, 0, 0);
         boot(f, "BOOTLBL    ", "OEMNAME ", 0x00ABCDEF);
       },
       {{"MY DISK", L::RootDirectoryEntry},
        {"BOOTLBL", L::BootSectorLabel},
        {"OEMNAME", L::OemString},
        {"00ABCDEF", L::SerialNumber}}},
      {"unprintable and blank fields", [&](Floppy& f) { boot(f, "BAD\x01NAME   ", "        ", 0); }, {}},
      {"a long-name fragment is no label", [&](Floppy& f) { f.slot(Floppy::root_slot(2), kLongName, 0x0F, 0, 0); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Floppy f = two_files();
    c.change(f);
    EXPECT_EQ(fat12_volume_labels(f.image), c.expected);
    const auto primary = fat12_primary_label(f.image);
    // The primary label is the first of the list, and there is none when the list is empty.
    EXPECT_EQ(primary.has_value(), !c.expected.empty());
    if (primary) {
      EXPECT_EQ(*primary, c.expected.front());
    }
  }
  EXPECT_TRUE(fat12_volume_labels(ByteVec(737280, 0)).empty());
}

// Spaces and zero bytes are cut from the end only, in any mix, so " A" keeps its leading space.
// One byte outside printable ASCII, such as 0x7F or the UTF-8 bytes of an accented letter, rejects
// the whole field.
TEST(Fat12Labels, TrimmedText) {
  const struct {
    std::string field;
    std::optional<std::string> expected;
  } cases[] = {
      {"NO NAME    ", "NO NAME"}, {std::string("AB\0\0 \0", 6), "AB"},    {std::string(" A", 2), " A"},
      {"        ", std::nullopt}, {std::string("\0\0", 2), std::nullopt}, {"A\x7F", std::nullopt},
      {"\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) {
    const ByteVec bytes(c.field.begin(), c.field.end());
    EXPECT_EQ(fat12_trimmed_text(bytes), c.expected) << c.field;
  }
}

TEST(Fat12Checks, BootSectorCountsAgainstTheVolume) {
  Floppy clean = two_files();
  Floppy one_fat = two_files();
  one_fat.image[16] = 1;
  Floppy padded(737792);
  padded.slot(Floppy::root_slot(0), "README  TXT", kAttrArchive, 2, 100);
  padded.chain({2});
  const struct {
    const char* name;
    // Points into the floppies above, which outlive the table, so the images are not copied.
    const ByteVec* image;
    FatCountCheck fats;
    TotalSectorsCheck total;
  } cases[] = {
      {"clean", &clean.image, {false, 2, 2}, {false, 1440, 1440}},
      {"one FAT claimed, two on disk", &one_fat.image, {true, 1, 2}, {false, 1440, 1440}},
      {"one sector more", &padded.image, {false, 2, 2}, {true, 1440, 1441}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FatCountCheck fats = check_fat_count(*c.image);
    EXPECT_EQ(fats.mismatch, c.fats.mismatch);
    EXPECT_EQ(fats.boot_fat_count, c.fats.boot_fat_count);
    EXPECT_EQ(fats.resolved_fat_count, c.fats.resolved_fat_count);
    const TotalSectorsCheck total = check_total_sectors(*c.image);
    EXPECT_EQ(total.mismatch, c.total.mismatch);
    EXPECT_EQ(total.boot_total_sectors, c.total.boot_total_sectors);
    EXPECT_EQ(total.image_sectors, c.total.image_sectors);
  }
  // 100 bytes of value 2 are too short for a boot sector. The checks then report no mismatch, so
  // false does not prove that a volume was found.
  EXPECT_FALSE(check_fat_count(ByteVec(100, 2)).mismatch);
  EXPECT_FALSE(check_total_sectors(ByteVec(100, 2)).mismatch);
}

}  // namespace
}  // namespace vq::fat12
