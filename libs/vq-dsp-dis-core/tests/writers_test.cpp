#include <gtest/gtest.h>

#include "vq/dsp_dis/readers.hpp"
#include "vq/dsp_dis/writers.hpp"

namespace vq::dsp_dis {
namespace {

// A file read and written again is the same file.
TEST(DspWriters, TextFormatsWriteBackWhatTheyRead) {
  const std::string listing = "P 0000 0C0040\nP 0001 000000\nY 00FF ABCDEF\nI 000040 start\nF 400000 half\n";
  const auto read = read_dsp_word_listing(listing);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(write_dsp_word_listing_text(*read), listing);

  const std::string lod = "_START go 0010\n_DATA X 0010\n000001 000002\n_BLOCKDATA X 0012 0003\n000007\n_END\n";
  const auto from_lod = read_dsp_lod(lod);
  ASSERT_TRUE(from_lod) << from_lod.error().message();
  ASSERT_TRUE(from_lod->start);
  EXPECT_EQ(from_lod->start->name, "go");
  const std::vector<DspFillRecord> fills = {{DspMemorySpace::X, 0x12, 3, 7}};
  EXPECT_EQ(write_dsp_lod_text(*from_lod, fills), lod);
  // Without the fill records the block's words are ordinary data.
  EXPECT_EQ(write_dsp_lod_text(*from_lod, {}),
            "_START go 0010\n_DATA X 0010\n000001 000002 000007 000007 000007\n_END\n");
}

}  // namespace
}  // namespace vq::dsp_dis
