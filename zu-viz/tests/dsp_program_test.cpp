#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/dsp_program.hpp"

namespace zuviz {
namespace {

// One space as a memory image: from the lowest to the highest word, a gap
// reads as zero words; an empty space and a span no DSP56001 address space
// holds are told apart.
TEST(DspSpaceImage, WordsFromLowestToHighest) {
  DspProgram program;
  program.x_words = {{0x10, 0x123456}, {0x12, 0xABCDEF}};
  const auto image = dsp_space_image(program, DspMemorySpace::X);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->origin, 0x10u);
  EXPECT_EQ(image->bytes, (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0, 0, 0, 0xAB, 0xCD, 0xEF}));

  const auto empty = dsp_space_image(program, DspMemorySpace::Y);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().empty_space);
  EXPECT_EQ(empty.error().message, "memory space Y holds no words");

  program.p_words = {{0, 1}, {0xFFFFFFFF, 2}};
  const auto wide = dsp_space_image(program, DspMemorySpace::P);
  ASSERT_FALSE(wide);
  EXPECT_FALSE(wide.error().empty_space);
}

}  // namespace
}  // namespace zuviz
