/*
 * Pins the exact texts of read errors and input formats, and checks that the memory space passed
 * to words() selects the same map that p(), x() and y() read back.
 */
#include "vq/dsp_dis/program.hpp"

#include <gtest/gtest.h>

namespace vq::dsp_dis {
namespace {

TEST(DspProgramRecord, ErrorAndFormatTexts) {
  EXPECT_EQ(DspReadError::parse("unknown record tag p", 3).message(), "parse error at line 3: unknown record tag p");
  EXPECT_EQ(DspReadError::no_program_words().message(), "input contains no program words");
  EXPECT_EQ(DspReadError::unsupported_format(DspInputFormat::P56).message(), "unsupported input format: P56");
  EXPECT_EQ(DspReadError::empty_space(DspMemorySpace::Y).message(), "memory space Y holds no words");
  // The three raw formats share one text, so the name alone does not tell which memory space an
  // image was loaded into.
  const std::pair<DspInputFormat, const char*> formats[] = {
      {DspInputFormat::RawP, "raw"}, {DspInputFormat::RawX, "raw"}, {DspInputFormat::RawY, "raw"},
      {DspInputFormat::WordListing, "OUT"}, {DspInputFormat::Lod, "LOD"}, {DspInputFormat::Cooked, "cooked"},
      {DspInputFormat::P56, "P56"},
  };
  for (const auto& [f, name] : formats) EXPECT_EQ(fmt_dsp_input_format(f), name);
}

TEST(DspProgramRecord, SpacesAddressTheirMaps) {
  DspProgram program;
  set_dsp_word(program.words(DspMemorySpace::X), 1, 0x1111);
  set_dsp_word(program.words(DspMemorySpace::Y), 2, 0x2222);
  set_dsp_word(program.words(DspMemorySpace::P), 3, 0x3333);
  EXPECT_EQ(program.x().at(1), 0x1111u);
  EXPECT_EQ(program.y().at(2), 0x2222u);
  EXPECT_EQ(program.p().at(3), 0x3333u);
  // The lookups above find one word in each map; a total of 3 also rules out a write that reached
  // a second map.
  EXPECT_EQ(program.p_words.size() + program.x_words.size() + program.y_words.size(), 3u);
}

}  // namespace
}  // namespace vq::dsp_dis
