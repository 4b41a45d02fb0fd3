#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "disk/image.hpp"
#include "disk/listing.hpp"
#include "disk/selection.hpp"
#include "core/option_codes.hpp"
#include "render/dialects.hpp"

namespace zuviz::disk {
namespace {

// A 9-sector image of `tracks` tracks and `sides` sides whose sectors hold
// `fill` repeated.
DiskImage image_with(std::uint16_t tracks, std::uint8_t sides, std::vector<std::uint8_t> fill) {
  DiskImage image;
  image.track_count = tracks;
  image.sides = sides;
  image.spt = 9;
  image.data.resize(std::size_t{tracks} * sides * 9 * kSectorBytes);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = fill[i % fill.size()];
  return image;
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    const auto nl = text.find('\n', from);
    out.push_back(text.substr(from, nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return out;
}

std::string listing(const DiskImage& image, const ChsRange& range, std::uint64_t offset,
                    std::optional<std::uint64_t> length, const DisOptions& options, std::uint32_t origin = 0) {
  const auto made = disassemble_disk_annotated(image, range, origin, offset, length, options);
  if (!made) return "error: " + made.error().message();
  return made->text;
}

const ChsRange kBoot{{0, 0, 1}, {0, 0, 1}};

TEST(DiskListing, BootSectorHeaderAndMarker) {
  const DiskImage image = image_with(80, 2, {0x4E, 0x71});
  const std::string text = listing(image, kBoot, 0, std::nullopt, default_dis_options(), 0x1000);
  const auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 9u) << text;
  EXPECT_EQ(lines[0], "; zu-viz disassembly -- re-assemblable m68k source");
  EXPECT_EQ(lines[1], "; disk image sector disassembly");
  EXPECT_EQ(lines[2], "; input: ST disk (80 tracks, 2 side(s), 9 spt)");
  EXPECT_EQ(lines[3], "; range: track 0 side 0 sector 1 .. track 0 side 0 sector 1 (1 sectors, 512 bytes)");
  EXPECT_EQ(lines[4], "    .cpu    68000");
  EXPECT_EQ(lines[5], "    .text");
  EXPECT_EQ(lines[6], "    org     $00001000");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(count(text, "SEC_T"), 1u) << text;
  const auto label = std::find(lines.begin(), lines.end(), "SEC_T00_S0_N01:");
  ASSERT_NE(label, lines.end()) << text;
  EXPECT_EQ(*(label + 1), "; --- track 0 side 0 sector 1 (file +0x000000, org +0x00001000) ---");
  // The raw listing's own header is gone: one origin line only.
  EXPECT_EQ(count(text, "org     $"), 1u) << text;
}

TEST(DiskListing, WholeDiskMarksEverySector) {
  const DiskImage image = image_with(80, 2, {0x00});
  const std::string text = listing(image, {{0, 0, 1}, {79, 1, 9}}, 0, std::nullopt, default_dis_options());
  EXPECT_NE(text.find("; range: whole disk (1,440 sectors, 737,280 bytes)\n"), std::string::npos)
      << text.substr(0, 400);
  EXPECT_EQ(count(text, "; --- track "), 1440u);
  EXPECT_NE(text.find("; --- track 79 side 1 sector 9 (file +0x0B3E00, org +0x000B3E00) ---"), std::string::npos);
}

TEST(DiskListing, WindowsOfTheSelection) {
  const DiskImage image = image_with(80, 2, {0x00});
  DisOptions named = default_dis_options();
  named.input_name = "GAME.ST";
  const ChsRange two{{0, 0, 1}, {0, 0, 2}};
  const struct {
    const char* name;
    ChsRange range;
    std::uint64_t offset;
    std::optional<std::uint64_t> length;
    const DisOptions* options;
    std::vector<std::string> present;
    std::size_t markers;
  } cases[] = {
      {"offset 100 in one sector",
       kBoot,
       100,
       std::nullopt,
       &named,
       {"; input: GAME.ST (ST, 80 tracks, 2 side(s), 9 spt)",
        "; range: bytes +0x000064..+0x000200 of track 0 side 0 sector 1 .. track 0 side 0 sector 1 (412 of 512 "
        "bytes)",
        "; window: GAME.ST bytes +0x000064..+0x000200 (0 of 1 sectors, 412 bytes) at org $00000064",
        "    org     $00000064"},
       0},
      {"the second sector alone",
       two,
       512,
       512,
       &named,
       {"; window: GAME.ST bytes +0x000200..+0x000400 (1 of 2 sectors, 512 bytes) at org $00000200",
        "; --- track 0 side 0 sector 2 (file +0x000200, org +0x00000200) ---"},
       1},
      {"a length past the end stops at the end", two, 0, 10000, &named, {"(2 sectors, 1,024 bytes)"}, 2},
      {"no input name",
       kBoot,
       256,
       std::nullopt,
       nullptr,
       {"; window: disk bytes +0x000100..+0x000200 (0 of 1 sectors, 256 bytes) at org $00000100"},
       0},
  };
  const DisOptions plain = default_dis_options();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = listing(image, c.range, c.offset, c.length, c.options ? *c.options : plain);
    for (const auto& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p << "\n" << text.substr(0, 800);
    EXPECT_EQ(count(text, "; --- track "), c.markers);
  }
}

TEST(DiskListing, RefusedWindows) {
  const DiskImage image = image_with(2, 1, {0x4E, 0x71});
  const struct {
    ChsRange range;
    std::uint64_t offset;
    std::optional<std::uint64_t> length;
    std::string error;
  } cases[] = {
      {kBoot, 512, std::nullopt, "empty CHS range (no sectors selected)"},
      {kBoot, 513, std::nullopt, "--offset 513 is past end of 512-byte disk selection"},
      {kBoot, 600, 10, "--offset 600 is past end of 512-byte disk selection"},
      {kBoot, 0, 0, "empty CHS range (no sectors selected)"},
      {kBoot, 0xFFFFFFFFFFFFFFF0u, 0x100, "--offset 18446744073709551600 is past end of 512-byte disk selection"},
      {{{0, 1, 1}, {0, 1, 1}}, 0, std::nullopt, "CHS 0/1/1 is outside the disk geometry"},
      {{{1, 0, 9}, {1, 0, 10}}, 0, std::nullopt, "CHS 2/0/1 is outside the disk geometry"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(listing(image, c.range, c.offset, c.length, default_dis_options()), "error: " + c.error) << c.error;
  }
}

TEST(DiskListing, DialectsShapeHeaderAndMarkers) {
  // A sector of NOPs whose last instruction reaches into the next sector:
  // MOVE.L #$4E714E71,D0 at 508..513, so sector 2 starts inside it.
  std::vector<std::uint8_t> sector(512);
  for (std::size_t i = 0; i < 512; i += 2) {
    sector[i] = 0x4E;
    sector[i + 1] = 0x71;
  }
  sector[508] = 0x20;
  sector[509] = 0x3C;
  DiskImage image = image_with(1, 1, {0x4E, 0x71});
  std::copy(sector.begin(), sector.end(), image.data.begin());
  image.data[2 * 512 - 2] = 0x4E;
  image.data[2 * 512 - 1] = 0x75;

  const auto with = [](ListingDialect dialect, bool lower) {
    DisOptions o = default_dis_options();
    o.dialect = dialect;
    o.letter_case = lower ? LetterCase::Lower : LetterCase::Upper;
    return o;
  };
  const struct {
    const char* name;
    DisOptions options;
    std::vector<std::string> lines;
    std::string equate;
  } cases[] = {
      {"gas",
       with(ListingDialect::Gas, false),
       {"    .cpu    68000", "    .text", "    .org     $00000000"},
       "SEC_T00_S0_N02 .equ $00000200"},
      {"devpac3 lower case",
       with(ListingDialect::Devpac3, true),
       {"; zu-viz disassembly -- Devpac compatible m68k source", "; dialect: devpac3", "    OPT\tD-,X+",
        "    OPT\tP=68000", "    section text", "    org     $00000000"},
       "SEC_T00_S0_N02 equ $00000200"},
      {"devpac1",
       with(ListingDialect::Devpac1, false),
       {"; dialect: devpac1", "    SECTION TEXT", "    ORG     $00000000"},
       "SEC_T00_S0_N02 EQU $00000200"},
      {"brainstorm",
       with(ListingDialect::Brainstorm, false),
       {"; zu-viz disassembly -- Brainstorm Assemble compatible m68k source", "; dialect: brainstorm"},
       "SEC_T00_S0_N02 EQU $00000200"},
      {"madmac",
       with(ListingDialect::Madmac, false),
       {"    .68000", "    .text", "    org     $00000000"},
       "SEC_T00_S0_N02 EQU $00000200"},
      {"vasm: the dotted section and origin, though its programs are listed with SECTION and ORG",
       with(ListingDialect::Vasm, false),
       {"; zu-viz disassembly -- re-assemblable m68k source", "    .text", "    org     $00000000"},
       "SEC_T00_S0_N02 EQU $00000200"},
      {"purec: no named banner in a disk listing",
       with(ListingDialect::PureC, false),
       {"; zu-viz disassembly -- re-assemblable m68k source", "    OPT\tP=68000", "    SECTION TEXT,code",
        "    ORG     $00000000"},
       "SEC_T00_S0_N02 EQU $00000200"},
      {"aztec lower case",
       with(ListingDialect::Aztec, true),
       {"    .cpu    68000", "    cseg", "    org     $00000000"},
       "SEC_T00_S0_N02 equ $00000200"},      // The header and the body alike spell numbers in C's way, and the
      // body's own origin line is still found and dropped.
      {"mwc",
       with(ListingDialect::Mwc, false),
       {"    .cpu    68000", "    .text", "    org     0x00000000"},
       "SEC_T00_S0_N02 EQU 0x00000200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = listing(image, {{0, 0, 1}, {0, 0, 2}}, 0, std::nullopt, c.options);
    const auto lines = lines_of(text);
    for (const auto& l : c.lines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l << "\n" << text.substr(0, 600);
    }
    // Sector 1 starts the first line: the label form. Sector 2 starts inside
    // the MOVE.L: the equate form, before the line after it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SEC_T00_S0_N01:"), lines.end()) << text.substr(0, 600);
    const auto equate = std::find(lines.begin(), lines.end(), c.equate);
    ASSERT_NE(equate, lines.end()) << text;
    EXPECT_EQ(*(equate + 1), "; --- track 0 side 0 sector 2 (file +0x000200, org +0x00000200) ---");
    EXPECT_EQ(count(text, "SEC_T00_S0_N02"), 1u);
    // The window's own listing header is gone: one origin line is left.
    EXPECT_EQ(count(text, c.lines.back()), 1u) << text.substr(0, 600);
  }
  EXPECT_EQ(sector_label({12, 1, 3}), "SEC_T12_S1_N03");
  EXPECT_EQ(sector_label({123, 0, 10}), "SEC_T123_S0_N10");
}

}  // namespace
}  // namespace zuviz::disk
