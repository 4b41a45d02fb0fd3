// Windows of the corpus floppies: the summary of an MSA form made by hmsa,
// and listings that GNU as assembles back to the sectors they were made from.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dis_options.hpp"
#include "disk/image.hpp"
#include "disk/listing.hpp"
#include "disk/selection.hpp"
#include "disk/window.hpp"
#include "disk_fixtures.hpp"
#include "core/option_codes.hpp"
#include "render/dialects.hpp"
#include "roundtrip/reassembly.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace zuviz::disk {
namespace {

// The raw ST file and its packed MSA form go through the same calls and must give the same text.
// The image line therefore has to come from the decoded data, 80 tracks x 1 side x 9 sectors x 512
// = 368640 bytes, and not from the length of the file that was opened.
TEST(DiskCorpus, MsaWindowShowsTheDecodedSize) {
  VQ_REQUIRE_TOOL("hmsa");
  VQ_LOAD_CORPUS_GZ(st, "hatari-tests/tosboot/bootauto.st.gz");
  vq::testing::ScratchFolder dir;
  ASSERT_TRUE(dir.ok());
  const auto msa = testing::hmsa(dir, "b.st", st);
  ASSERT_TRUE(msa);
  // The packed file has to be smaller than the raw one, otherwise a window that printed the file's
  // own size could still match the text expected below.
  ASSERT_LT(msa->size(), st.size());
  InspectSelection disk_view;
  disk_view.mode = InspectMode::Views;
  disk_view.disk = true;
  int opened = 0;
  for (const std::vector<std::uint8_t>* bytes : std::initializer_list<const std::vector<std::uint8_t>*>{&st, &*msa}) {
    const auto image = open_disk_image(*bytes);
    ASSERT_TRUE(image) << image.error().message();
    ++opened;
    // Both ends of the range count: tracks 0 and 1 on side 0 are 18 sectors, and 18 x 512 = 9216 =
    // 0x2400, the end offset expected below.
    const auto text = render_disk_window(*image, {0, 0, 1}, {1, 0, 9}, 0, disk_view);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_NE(text->find("geometry:     80 tracks (0-79), 1 side(s), 9 sectors/track\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("image:       368640 bytes (720 sectors)\n"), std::string::npos) << *text;
    EXPECT_NE(text->find("selection:    0/0/1 .. 1/0/9  (+0x000000..+0x002400, org 0x00000000)\n"), std::string::npos)
        << *text;
  }
  EXPECT_EQ(opened, 2);
}

// The gas-dialect listing of a window, assembled by GNU as, gives back the
// window's bytes.
TEST(DiskCorpus, GasListingsAssembleBackToTheSectors) {
  VQ_REQUIRE_TOOL("m68k-linux-gnu-as");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-ld");
  VQ_REQUIRE_TOOL("m68k-linux-gnu-objcopy");
  VQ_LOAD_CORPUS_GZ(st, "hatari-tests/tosboot/bootauto.st.gz");
  const auto image = open_disk_image(st);
  ASSERT_TRUE(image) << image.error().message();
  DisOptions gas = default_dis_options();
  gas.dialect = ListingDialect::Gas;
  // Each window gives its size in bytes and its number of "; --- track " lines, one per sector: a
  // single boot sector, or two tracks of nine sectors on one side.
  const struct {
    const char* value;
    std::size_t bytes;
    std::size_t markers;
  } windows[] = {{"boot", 512, 1}, {"0..1", 2 * 9 * 512, 18}};
  int checked = 0;
  for (const auto& w : windows) {
    SCOPED_TRACE(w.value);
    const auto spec = parse_disk_spec(w.value);
    ASSERT_TRUE(spec);
    const auto range = resolve_chs_spec(disk_geometry(*image), *spec);
    ASSERT_TRUE(range);
    const auto listing = disassemble_disk_annotated(*image, *range, 0, gas);
    ASSERT_TRUE(listing) << listing.error().message();
    std::size_t markers = 0;
    // Searching again from at + 1 moves past the match just counted, so no marker is counted twice
    // and the loop ends at npos.
    for (auto at = listing->text.find("; --- track "); at != std::string::npos;
         at = listing->text.find("; --- track ", at + 1)) {
      ++markers;
    }
    EXPECT_EQ(markers, w.markers);
    const auto source = roundtrip::prefilter_listing(listing->text, roundtrip::ListingDialect::Gas);
    const auto sections = roundtrip::assemble_listing(source, 0);
    ASSERT_TRUE(sections) << sections.error() << "\n" << listing->text;
    // Both windows start at the first sector of the disk, and a raw ST image holds its sectors
    // with no header before them, so the expected bytes are simply the front of the file.
    const std::vector<std::uint8_t> expected(st.begin(), st.begin() + static_cast<std::ptrdiff_t>(w.bytes));
    // The assembled bytes come back as separate text and data sections. They are joined with text
    // first, so a window that ends up split over both can still be compared as one block.
    std::vector<std::uint8_t> rebuilt = sections->text;
    rebuilt.insert(rebuilt.end(), sections->data.begin(), sections->data.end());
    EXPECT_EQ(roundtrip::describe_difference(w.value, expected, rebuilt), "exact");
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace zuviz::disk
