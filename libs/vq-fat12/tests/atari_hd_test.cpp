/*
 * Checks the Atari hard-disk code from both ends: root sectors set byte by byte go into
 * read_atari_hd_partitions, and images from build_atari_hd_image are read back. The hand-made
 * sectors show which tables are accepted and how the four entries are reported. The built images
 * are one root sector followed by one FAT12 volume, so the tests cut off the first 512 bytes
 * before they call the floppy readers. Geometry and FAT size are also checked directly, up to
 * 65535 sectors.
 */
#include "vq/fat12/atari_hd.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "floppy_builder.hpp"
#include "vq/fat12/lib.hpp"

namespace vq::fat12 {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// Most significant byte first: i = 0 stores v >> 24. There is no bounds check, so at + 4 must not
// exceed the image size.
void be32(ByteVec& image, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// A root sector for a disk of `disk` sectors, the image holding all of them,
// with entry `k` set to (flags, id, start, size).
struct RootSector {
  explicit RootSector(std::uint32_t disk) : image(std::size_t{disk} * 512, 0) { be32(image, 0x1C2, disk); }
  void entry(std::size_t k, std::uint8_t flags, std::string_view id, std::uint32_t start, std::uint32_t size) {
    // Entries are 12 bytes: flags at +0, a three-character id at +1, start at +4 and size at +8.
    // Entry 3 begins at 0x1EA and ends at 0x1F5, short of the signature bytes at 510. An id longer
    // than three characters would run into the start field.
    const std::size_t at = 0x1C6 + 12 * k;
    image[at] = flags;
    std::copy(id.begin(), id.end(), image.begin() + static_cast<std::ptrdiff_t>(at + 1));
    be32(image, at + 4, start);
    be32(image, at + 8, size);
  }
  ByteVec image;
};

// The limits are exact on a disk of 100 sectors: start 1 and size 99 end at 100 and fit, size 100
// ends at 101 and does not. Start 2 with size 0xFFFFFFFF would wrap to 1 in a 32-bit sum and seem
// to fit, so that row needs the sum taken without wrapping.
TEST(AtariHdPartitions, UsableEntriesDecideWhetherTheTableIsRead) {
  const struct {
    const char* name;
    std::function<void(RootSector&)> change;
    bool read;
  } cases[] = {
      {"one entry ending at the disk's end", [](RootSector& r) { r.entry(1, 1, "GEM", 1, 99); }, true},
      {"one entry ending a sector beyond", [](RootSector& r) { r.entry(1, 1, "GEM", 1, 100); }, false},
      {"a valid table behind a PC boot signature",
       [](RootSector& r) {
         r.entry(0, 1, "GEM", 1, 50);
         // The entry alone would be accepted, so the signature is what turns the result to false.
         r.image[510] = 0x55;
         r.image[511] = 0xAA;
       },
       false},
      {"entry not in use", [](RootSector& r) { r.entry(0, 0, "GEM", 1, 50); }, false},
      {"entry starting at sector 0", [](RootSector& r) { r.entry(0, 1, "GEM", 0, 50); }, false},
      {"start + size past 32 bits", [](RootSector& r) { r.entry(0, 1, "GEM", 2, 0xFFFFFFFF); }, false},
      {"no disk size",
       [](RootSector& r) {
         r.entry(0, 1, "GEM", 1, 50);
         be32(r.image, 0x1C2, 0);
       },
       false},
      {"disk larger than the image",
       [](RootSector& r) {
         r.entry(0, 1, "GEM", 1, 50);
         // The image holds 100 sectors, so a disk of 101 is one more than it can back.
         be32(r.image, 0x1C2, 101);
       },
       false},
      {"image shorter than a sector",
       [](RootSector& r) {
         r.entry(0, 1, "GEM", 1, 50);
         r.image.resize(511);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RootSector r(100);
    c.change(r);
    EXPECT_EQ(read_atari_hd_partitions(r.image).has_value(), c.read);
  }
}

TEST(AtariHdPartitions, AllFourEntriesAreReturned) {
  RootSector r(100);
  r.entry(0, 0x00, "XGM", 0, 0);
  r.entry(1, 0x81, "BGM", 10, 89);
  r.entry(2, 0x01, "GEM", 200, 5);  // in use but past the disk: shown, not usable
  // 0x41 and 0x42 are A and B. Written as letters they would be taken as further digits of the
  // \xFF escape.
  r.entry(3, 0x01, "\xFF\x41\x42", 1, 9);
  const auto parts = read_atari_hd_partitions(r.image);
  ASSERT_TRUE(parts);
  // Fields are id, index, start, size and flags. The byte 0xFF is not valid UTF-8 and comes back
  // as the three bytes of U+FFFD. That literal is split so that "AB" is not read as part of the
  // hex escape.
  const std::array<AtariHdPartition, 4> expected = {{
      {"XGM", 0, 0, 0, 0x00},
      {"BGM", 1, 10, 89, 0x81},
      {"GEM", 2, 200, 5, 0x01},
      {"\xEF\xBF\xBD"
       "AB",
       3, 1, 9, 0x01},
  }};
  EXPECT_EQ(*parts, expected);
}

TEST(AtariHdImage, PartitionGeometryAndIds) {
  const struct {
    std::uint16_t sectors;
    // No value marks a size that must be refused; the loop then leaves before it uses the null id.
    std::optional<std::uint8_t> per_cluster;
    std::uint16_t per_fat;
    const char* id;
  } cases[] = {
      {11, std::nullopt, 0, nullptr}, {12, 2, 1, "GEM"},     {1440, 2, 3, "GEM"},   {16384, 8, 6, "GEM"},
      {32767, 16, 6, "GEM"},          {40000, 16, 8, "BGM"}, {65535, 32, 7, "BGM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sectors);
    const auto g = hd_partition_geometry(c.sectors);
    const auto image = build_atari_hd_image({}, c.sectors, std::nullopt);
    if (!c.per_cluster) {
      EXPECT_FALSE(g);
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error().message(), "unsupported or inconsistent FAT12 geometry");
      continue;
    }
    ASSERT_TRUE(g);
    EXPECT_EQ(g->sectors_per_cluster, *c.per_cluster);
    EXPECT_EQ(g->sectors_per_fat, c.per_fat);
    EXPECT_LE(cluster_count(*g).first, 4084);
    EXPECT_TRUE(fat_is_large_enough(*g));
    ASSERT_TRUE(image) << image.error().message();
    // One root sector comes on top of the volume: 1440 sectors give an image of 1441 * 512 bytes.
    ASSERT_EQ(image->size(), (std::size_t{c.sectors} + 1) * 512);
    const auto parts = read_atari_hd_partitions(*image);
    ASSERT_TRUE(parts);
    EXPECT_EQ((*parts)[0], (AtariHdPartition{c.id, 0, 1, c.sectors, 0x01}));
    for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ((*parts)[k].flags, 0) << k;
    const ByteVec volume(image->begin() + 512, image->end());
    EXPECT_EQ(parse_bpb(volume), g);
  }
}

// FAT12 entries take 1.5 bytes and two are reserved. 1440 sectors at 2 per cluster leave about 713
// clusters, so 715 entries need 1,073 bytes, or 3 sectors. A cluster size of 0 gives no value.
TEST(AtariHdImage, MinimalFatSize) {
  const struct {
    std::uint32_t sectors, per_cluster;
    std::optional<std::uint16_t> fat;
  } cases[] = {
      {11, 2, std::nullopt}, {12, 0, std::nullopt}, {12, 2, 1},      {1440, 2, 3},
      {1440, 1, 5},          {65535, 32, 7},        {65535, 16, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(minimal_sectors_per_fat(c.sectors, c.per_cluster), c.fat) << c.sectors << "/" << c.per_cluster;
  }
}

TEST(AtariHdImage, PartitionHoldsTheTree) {
  const std::vector<Fat12Node> tree = {
      {Fat12Node::Kind::File, "DESKTOP.INF", testing::pattern(600, 3), {}},
      {Fat12Node::Kind::Directory, "AUTO", {}, {{Fat12Node::Kind::File, "X.PRG", testing::pattern(5000, 4), {}}}},
  };
  const auto image = build_atari_hd_image(tree, 2048, "HD");
  ASSERT_TRUE(image) << image.error().message();
  // The volume starts at sector 1, and read_fat12_files expects its boot sector at offset 0.
  const ByteVec volume(image->begin() + 512, image->end());
  const auto nodes = read_fat12_files(volume);
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 2u);
  EXPECT_EQ((*nodes)[0].data, tree[0].data);
  ASSERT_EQ((*nodes)[1].children.size(), 1u);
  EXPECT_EQ((*nodes)[1].children[0].data, tree[1].children[0].data);
  const auto labels = fat12_volume_labels(volume);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0], (Fat12Label{"HD", LabelSource::RootDirectoryEntry}));
}

}  // namespace
}  // namespace vq::fat12
