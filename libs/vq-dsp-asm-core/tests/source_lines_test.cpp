/*
 * Checks that split_source_lines drops carriage returns at a line's end but keeps inner ones,
 * stops at a $1A byte, numbers lines from 1 and returns at least one line.
 */
#include <gtest/gtest.h>

#include "vq/dsp_asm/preprocess.hpp"

namespace vq::dsp_asm {
namespace {

TEST(DspSourceLines, SplitCutAndNumber) {
  const auto lines = split_source_lines("a\r\r\nb\rc\n\nd\x1a" "e\nf", "s.asm");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "a");
  EXPECT_EQ(lines[1].text, "b\rc");
  EXPECT_EQ(lines[2].text, "");
  EXPECT_EQ(lines[3].text, "d");
  EXPECT_EQ(lines[3].line, 4u);
  EXPECT_EQ(*lines[3].file, "s.asm");
  EXPECT_EQ(lines[0].file, lines[3].file);  // one shared name per file
  EXPECT_EQ(split_source_lines("", "s").size(), 1u);
  EXPECT_EQ(split_source_lines("x\n", "s").size(), 2u);
}

}  // namespace
}  // namespace vq::dsp_asm
