#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/dsp_input.hpp"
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

  // A whole 16-bit space is the widest image; one word more is a fault of
  // whoever built the program, reported before anything is allocated.
  program.p_words = {{0, 1}, {0xFFFF, 2}};
  const auto full = dsp_space_image(program, DspMemorySpace::P);
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->bytes.size(), 3u * 65536u);
  for (const std::uint32_t high : {0x10000u, 0xFFFFFFFFu}) {
    program.p_words = {{0, 1}, {high, 2}};
    const auto wide = dsp_space_image(program, DspMemorySpace::P);
    ASSERT_FALSE(wide);
    EXPECT_FALSE(wide.error().empty_space);
    EXPECT_TRUE(wide.error().message.starts_with("internal: memory space P spans ")) << wide.error().message;
  }
}

// The run driver's guess, for a file no detector claimed: the DSP core's
// guess, by name and then by contents.
// The start record's name is the file's token: the summary shows it escaped.
TEST(DspSummary, StartNameFromTheFileIsEscaped) {
  DspProgramSummary summary;
  summary.format = "LOD";
  summary.entry = DspEntry{"GO\x1b[31m\xc2\x85", 0x40};
  EXPECT_EQ(render_dsp_summary(summary),
            "format: LOD\nentry:  GO\\u{1b}[31m\\u{85} (P:$0040)\nwords:  P=0 X=0 Y=0\nsymbols: 0\n");
}

TEST(DspInputGuess, NameThenContents) {
  const std::string text = "\n\nP 0012ab\n";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(guess_dsp_input_format("prog/X.P56", bytes).format, 6);
  EXPECT_EQ(guess_dsp_input_format(std::nullopt, bytes).format, 3);
  EXPECT_EQ(guess_dsp_input_format("b.bin", {}).format, 5);
  EXPECT_EQ(guess_dsp_input_format("b.bin", bytes).word, 0u);
}

}  // namespace
}  // namespace zuviz
