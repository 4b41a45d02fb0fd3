/*
 * Checks how a typed disk selection turns into sectors, bytes and reports. A value is parsed into
 * a spec, the spec is resolved against an image's geometry into an inclusive CHS range, and such
 * ranges are then read, rendered as text or JSON, or searched for strings. The images are built in
 * memory by image_of, and the shared kDouble (80 tracks, 2 sides, 9 sectors) is only read, so the
 * tests do not depend on their order. Messages are compared word for word, so a reworded error in
 * the disk code fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "disk/image.hpp"
#include "disk/selection.hpp"
#include "disk/window.hpp"

namespace zuviz::disk {
namespace {

// An image whose every byte tells its sector apart.
DiskImage image_of(std::uint16_t start_track, std::uint16_t tracks, std::uint8_t sides, std::uint8_t spt,
                   DiskImageKind kind = DiskImageKind::St) {
  DiskImage image;
  image.start_track = start_track;
  image.track_count = tracks;
  image.sides = sides;
  image.spt = spt;
  image.kind = kind;
  // The buffer always matches the geometry: 80 x 2 x 9 gives 1440 sectors, or 737280 bytes. A test
  // that needs short data has to cut it afterwards.
  image.data.resize(std::size_t{tracks} * sides * spt * kSectorBytes);
  for (std::size_t i = 0; i < image.data.size(); ++i) {
    // Works out to sector * 3 + i % 7 in 8 bits, so byte 512 is 3 + 1 = 4. As 512 % 7 is 1, the
    // inner pattern also shifts by one from sector to sector, and a read that starts at the wrong
    // sector does not compare equal to its neighbour.
    image.data[i] = static_cast<std::uint8_t>(i / kSectorBytes * 3 + i % 7);
  }
  return image;
}

const DiskImage kDouble = image_of(0, 80, 2, 9);

std::string chs_text(Chs c) { return format_chs(c); }

// The selection a value makes on `image`, or the error message.
std::string resolved(std::string_view value, const DiskImage& image = kDouble) {
  // Parsing sees only the text and resolving sees the geometry, so a failure can come from either
  // stage. Both messages share the string result with the success form, which lets one table hold
  // ranges and errors side by side.
  const auto spec = parse_disk_spec(value);
  if (!spec) return spec.error().message();
  const auto range = resolve_chs_spec(disk_geometry(image), *spec);
  if (!range) return range.error().message();
  return chs_text(range->start) + ".." + chs_text(range->end);
}

// Missing parts are filled outward: a start takes the lowest side and sector, an end the highest,
// so 0..1 runs from 0/0/1 to 1/1/9 and a lone 10 serves as both ends. An open end falls back on
// the image's own first or last track, hence 2/0/1..11/1/9 for the empty value on the image that
// starts at track 2. The boot sector stays 0/0/1 whatever the start track, so it is refused there.
TEST(DiskSelection, ValuesResolveAgainstTheGeometry) {
  const DiskImage msa_from_2 = image_of(2, 10, 2, 9, DiskImageKind::Msa);
  const DiskImage single = image_of(0, 80, 1, 9);
  const std::string invalid = "; expected track, track/side, or track/side/sector (e.g. 0, 1/0, 1/0/3)";
  // A dash makes a range only with spaces round it: 0 - 1 is a range, 0-1 a bad spec. Numbers too
  // wide for their field (70000 as a track, 256 as a side) fail in parsing and quote the input,
  // while 80 parses and then fails against the geometry. When one half of a range is bad, that
  // half alone is quoted, trimmed.
  const struct {
    std::string value;
    const DiskImage* image;
    std::string expected;
  } cases[] = {
      {"ALL", &kDouble, "0/0/1..79/1/9"},
      {" all ", &kDouble, "0/0/1..79/1/9"},
      {"", &kDouble, "0/0/1..79/1/9"},
      {"\xC2\xA0\tall\xE3\x80\x80", &kDouble, "0/0/1..79/1/9"},
      {"Boot", &kDouble, "0/0/1..0/0/1"},
      {"BOOTSECTOR", &kDouble, "0/0/1..0/0/1"},
      {"boots", &kDouble, "invalid CHS spec \"boots\"" + invalid},
      {"b00t", &kDouble, "invalid CHS spec \"b00t\"" + invalid},
      {"1/0/3", &kDouble, "1/0/3..1/0/3"},
      {"1:0:3", &kDouble, "1/0/3..1/0/3"},
      {"1/0:3", &kDouble, "1/0/3..1/0/3"},
      {"1/0/3/4", &kDouble, "invalid CHS spec \"1/0/3/4\"" + invalid},
      {"1//3", &kDouble, "invalid CHS spec \"1//3\"" + invalid},
      {"10", &kDouble, "10/0/1..10/1/9"},
      {"10/1", &kDouble, "10/1/1..10/1/9"},
      {"0..1", &kDouble, "0/0/1..1/1/9"},
      {"0 - 1", &kDouble, "0/0/1..1/1/9"},
      {"0-1", &kDouble, "invalid CHS spec \"0-1\"" + invalid},
      {"0/0/1..0/1/9", &kDouble, "0/0/1..0/1/9"},
      {"5..", &kDouble, "5/0/1..79/1/9"},
      {"..5", &kDouble, "0/0/1..5/1/9"},
      {"..", &kDouble, "0/0/1..79/1/9"},
      {" 3 .. x", &kDouble, "invalid CHS spec \"x\"" + invalid},
      {"boot", &msa_from_2, "CHS 0/0/1 is outside the disk geometry"},
      {"", &msa_from_2, "2/0/1..11/1/9"},
      {"3..1", &kDouble, "range start 3/0/1 is after range end 1/1/9"},
      {"0/0/10", &kDouble, "CHS 0/0/10 is outside the disk geometry"},
      {"0/0/0", &kDouble, "CHS 0/0/0 is outside the disk geometry"},
      {"0/2", &single, "CHS 0/2/1 is outside the disk geometry"},
      {"80", &kDouble, "CHS 80/0/1 is outside the disk geometry"},
      {"0..80", &kDouble, "CHS 80/1/9 is outside the disk geometry"},
      {"70000", &kDouble, "invalid CHS spec \"70000\"" + invalid},
      {"0x10000", &kDouble, "invalid CHS spec \"0x10000\"" + invalid},
      {"0/256", &kDouble, "invalid CHS spec \"0/256\"" + invalid},
      {"\"x\"", &kDouble, "invalid CHS spec \"\\\"x\\\"\"" + invalid},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolved(c.value, *c.image), c.expected) << c.value;
  }
}

TEST(DiskSelection, NumbersAndAddresses) {
  // A plus sign is taken before decimal digits or after 0x, but not before $: 0X+A is 10 and +$0A
  // gives nothing. 65535 is the last value that fits, and 65536 gives no value rather than
  // wrapping to 0.
  const struct {
    std::string text;
    std::optional<std::uint16_t> value;
  } numbers[] = {
      {"10", 10},
      {"+10", 10},
      {"$0A", 10},
      {"0x0a", 10},
      {"0X+A", 10},
      {" 7 ", 7},
      {"65535", 65535},
      {"$FFFF", 65535},
      {"65536", std::nullopt},
      {"-1", std::nullopt},
      {"+$0A", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1 0", std::nullopt},
      {"0b1", std::nullopt},
      {"1e3", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& n : numbers) EXPECT_EQ(parse_u16_number(n.text), n.value) << n.text;
  EXPECT_EQ(parse_u8_number("255"), 255);
  // $100 is 256, one more than 8 bits can hold.
  EXPECT_EQ(parse_u8_number("$100"), std::nullopt);

  // Parts left out stay unset instead of getting a default here, because the right filling depends
  // on whether the address starts or ends a range.
  EXPECT_EQ(parse_partial_chs("7"), (PartialChs{7, std::nullopt, std::nullopt}));
  EXPECT_EQ(parse_partial_chs("7/1"), (PartialChs{7, 1, std::nullopt}));
  EXPECT_EQ(parse_full_chs("$10/1/0x9"), (Chs{16, 1, 9}));
  // The full form takes exactly three parts: fewer are not filled in and a fourth is not ignored.
  for (const char* partial : {"7", "7/1", "7/1/2/3"}) {
    const auto full = parse_full_chs(partial);
    ASSERT_FALSE(full) << partial;
    EXPECT_TRUE(full.error().is<DiskError::InvalidChsSpec>());
  }
}

TEST(DiskSelection, LinearIndicesRunSideBySideThenTrack) {
  // The index is ((track - start_track) * sides + side) * spt + sector - 1. For 11/1/9 that is (9
  // * 2 + 1) * 9 + 8 = 179, the last of 180 sectors. Starting at track 2 shows that the start
  // track is subtracted.
  const DiskGeometry g = disk_geometry(image_of(2, 10, 2, 9));
  const struct {
    Chs chs;
    std::uint64_t index;
  } cases[] = {{{2, 0, 1}, 0}, {{2, 0, 9}, 8}, {{2, 1, 1}, 9}, {{3, 0, 1}, 18}, {{11, 1, 9}, 179}};
  for (const auto& c : cases) {
    EXPECT_EQ(sector_index(g, c.chs), c.index) << format_chs(c.chs);
    EXPECT_EQ(chs_at_index(g, c.index), c.chs) << c.index;
  }
  // Both ends are included: 2/1/9 is index 17 and 3/0/2 is index 19, so three sectors. An inverted
  // range counts 0 instead of wrapping round in unsigned arithmetic.
  EXPECT_EQ(range_sector_count(sector_index_range(g, {{2, 1, 9}, {3, 0, 2}})), 3u);
  EXPECT_EQ(range_sector_count({5, 4}), 0u);
}

TEST(DiskWindow, ReadsSectorsInIndexOrderAndNothingPastTheData) {
  const DiskImage& d = kDouble;
  const auto one = read_chs_range(d, {0, 0, 1}, {0, 0, 1});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::vector<std::uint8_t>(d.data.begin(), d.data.begin() + 512));
  // Side 1 of track 3 to side 0 of track 4: 18 sectors from index 63.
  const auto across = read_chs_range(d, {3, 1, 1}, {4, 0, 9});
  ASSERT_TRUE(across);
  EXPECT_EQ(*across, std::vector<std::uint8_t>(d.data.begin() + 63 * 512, d.data.begin() + 81 * 512));

  // Order is judged on linear indices before the bounds are reported. 1/0/1 is index 18 and 0/1/9
  // is 17, so that range is empty. From 79/1/9 (1439) to 80/0/1 (1440) the first sector is
  // readable, and the error names the second.
  const struct {
    Chs from, to;
    std::string error;
  } failures[] = {
      {{1, 0, 1}, {0, 1, 9}, "empty CHS range (no sectors selected)"},
      {{79, 1, 9}, {80, 0, 1}, "CHS 80/0/1 is outside the disk geometry"},
      // Sector 0 counts as the 256th sector of its side (sector - 1 in 8 bits).
      {{0, 0, 0}, {0, 0, 2}, "empty CHS range (no sectors selected)"},
  };
  for (const auto& f : failures) {
    const auto r = read_chs_range(d, f.from, f.to);
    ASSERT_FALSE(r) << f.error;
    EXPECT_EQ(r.error().message(), f.error);
  }
  // Bytes that stop short of the geometry: the first missing sector is
  // answered for, never read.
  DiskImage cut = image_of(0, 2, 2, 9);
  // Twenty whole sectors and 100 bytes remain. Index 20, which is 1/0/3, is only partly there and
  // counts as missing, while a range that ends at 1/0/2 can still be read.
  cut.data.resize(20 * 512 + 100);
  const auto r = read_chs_range(cut, {0, 0, 1}, {1, 1, 9});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "CHS 1/0/3 is outside the disk geometry");
  EXPECT_TRUE(read_chs_range(cut, {1, 0, 1}, {1, 0, 2}));
}

TEST(DiskWindow, SummaryText) {
  // No strings settings are given, so the text is expected to stop after the summary.
  InspectSelection other_views;
  other_views.mode = InspectMode::Views;
  other_views.disk = true;
  const auto text =
      render_disk_window(image_of(2, 10, 2, 9, DiskImageKind::Msa), {2, 1, 1}, {3, 0, 2}, 0x10000, other_views);
  ASSERT_TRUE(text) << text.error().message();
  // Offsets are bytes into the image with the end exclusive: 2/1/1 is index 9, 9 * 512 = 0x1200,
  // and 3/0/2 is index 19, so the end is 20 * 512 = 0x2800.
  EXPECT_EQ(*text,
            "=== Disk image ===\n"
            "disk:         MSA\n"
            "geometry:     10 tracks (2-11), 2 side(s), 9 sectors/track\n"
            "image:        92160 bytes (180 sectors)\n"
            "selection:    2/1/1 .. 3/0/2  (+0x001200..+0x002800, org 0x00010000)\n");
  // Each end is checked against the geometry by itself and the start comes first, so the bad
  // 99/0/0 goes unmentioned. Sector 0 is out of bounds here, where read_chs_range reports an empty
  // range.
  const struct {
    Chs from, to;
    std::string error;
  } failures[] = {
      {{0, 0, 0}, {99, 0, 0}, "CHS 0/0/0 is outside the disk geometry"},
      {{0, 0, 1}, {0, 2, 1}, "CHS 0/2/1 is outside the disk geometry"},
  };
  for (const auto& f : failures) {
    const auto r = render_disk_window(kDouble, f.from, f.to, 0, other_views);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), f.error);
  }
}

TEST(DiskWindow, JsonForms) {
  const DiskImage msa = image_of(2, 10, 2, 9, DiskImageKind::Msa);
  // nlohmann::json keeps object keys sorted, so the dump is stable whatever the order of
  // insertion.
  EXPECT_EQ(disk_window_json(msa, {2, 1, 1}, {3, 0, 2}, 0x10000).dump(),
            R"({"byte_span":{"bytes":5632,"file_end":10240,"file_off":4608},"disk":"MSA",)"
            R"("geometry":{"end_track":11,"sides":2,"spt":9,"start_track":2,"track_count":10},"org":65536,)"
            R"("selection":{"from":{"sector":1,"side":1,"track":2},"to":{"sector":2,"side":0,"track":3}}})");
  // An end outside the geometry gives no offset; the record still comes.
  const nlohmann::json outside = disk_window_json(msa, {2, 0, 1}, {12, 0, 1}, 0);
  EXPECT_EQ(outside["byte_span"].dump(), R"({"bytes":0,"file_end":0,"file_off":0})");
  // Only the start lies outside here: it becomes offset 0, while the end 3/0/1 is index 18 and
  // gives 19 * 512 = 9728.
  const nlohmann::json both_outside = disk_window_json(msa, {0, 0, 1}, {3, 0, 1}, 0);
  EXPECT_EQ(both_outside["byte_span"].dump(), R"({"bytes":9728,"file_end":9728,"file_off":0})");

  InspectSelection no_strings;
  no_strings.mode = InspectMode::Views;
  // The record adds image_bytes, kind and schema to the plain JSON form. It is also stricter: a
  // range that leaves the geometry is an error, not a zeroed span.
  const auto record = disk_window_record(msa, {{2, 1, 1}, {3, 0, 2}}, 0x10000, no_strings);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->dump(),
            R"({"byte_span":{"bytes":5632,"file_end":10240,"file_off":4608},"disk":"MSA",)"
            R"("geometry":{"end_track":11,"image_bytes":92160,"sides":2,"spt":9,"start_track":2,"track_count":10},)"
            R"("kind":"DiskImage","org":65536,"schema":1,)"
            R"("selection":{"from":{"sector":1,"side":1,"track":2},"to":{"sector":2,"side":0,"track":3}}})");
  const auto refused = disk_window_record(msa, {{2, 0, 1}, {12, 0, 1}}, 0, no_strings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "CHS 12/0/1 is outside the disk geometry");
}

// The strings of a window: addresses count from the org, file offsets from
// the start of the image; the record carries them when the view asks.
TEST(DiskWindow, StringsOfTheRange) {
  DiskImage image = image_of(0, 2, 1, 9);
  // The pattern of image_of has printable runs (sector 11 holds 33 to 39), which would add rows
  // besides the planted message.
  std::fill(image.data.begin(), image.data.end(), 0);
  const std::string message = "Insert disk two";
  const std::size_t at = 10 * kSectorBytes + 0x20;  // track 1, sector 2
  std::copy(message.begin(), message.end(), image.data.begin() + static_cast<std::ptrdiff_t>(at));
  const auto rows = range_strings(image, {{1, 0, 1}, {1, 0, 3}}, 0x8000, StringsOptions{});
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].text, message);
  // The org belongs to the first sector of the range, not of the image. The message is one sector
  // and 0x20 bytes in, so its address is 0x8220, while its file offset is 0x1420.
  EXPECT_EQ((*rows)[0].addr, 0x8000u + kSectorBytes + 0x20);
  EXPECT_EQ((*rows)[0].file_off, at);
  InspectSelection strings;
  strings.mode = InspectMode::Views;
  strings.strings_settings = StringsOptions{};
  const auto record = disk_window_record(image, {{1, 0, 1}, {1, 0, 3}}, 0x8000, strings);
  ASSERT_TRUE(record);
  ASSERT_EQ((*record)["strings"].size(), 1u);
  EXPECT_EQ((*record)["strings"][0]["file_off"], at);
  const auto text = render_disk_window(image, {1, 0, 1}, {1, 0, 3}, 0x8000, strings);
  ASSERT_TRUE(text) << text.error().message();
  // The text column is padded to 36 characters, and 15 is the length of the message.
  EXPECT_TRUE(text->ends_with(")\n\n=== Strings  (1 entries, min-len 4, charset Ascii) ===\n" + message +
                              std::string(36 - message.size(), ' ') + "  0x00008220  TEXT         15  -\n"))
      << *text;
  const auto outside = range_strings(image, {{0, 0, 1}, {5, 0, 1}}, 0, StringsOptions{});
  ASSERT_FALSE(outside);
}

}  // namespace
}  // namespace zuviz::disk
