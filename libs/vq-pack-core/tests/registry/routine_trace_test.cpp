/*
 * Pins the exact text of the trace labels and scan lines, then checks the two helpers that record
 * coded bits and add up their cost. The label tests feed step kinds and point numbers through the
 * text functions and compare whole strings, so a changed space fails them. The bit tests pass one
 * list and one running total by reference, because each helper both updates its argument and
 * returns a value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "vq/pack/routine_trace.hpp"

namespace vq::pack {
namespace {

TEST(RoutineTrace, StepTexts) {
  using K = RoutineStepKind;
  const struct {
    RoutineStep step;
    const char* text;
  } cases[] = {
      {{K::Literal, 0}, "_L0E56 literal"},
      {{K::Drain, 0}, "_L0EB2 drain"},
      {{K::Finish, 0}, "_L0EBE finish"},
      {{K::RunLengthBracket, 0}, "_L0EDA run-length bracket 0"},
      {{K::OffsetBracket, 17}, "_L0F3A offset bracket 17"},
      {{K::LengthBracket, 255}, "_L0F94 length bracket 255"},
      {{K::Offset, 0}, "_L0F74 short (7-bit)"},
      {{K::Offset, 1}, "_L0F74 long (10-bit)"},
  };
  for (const auto& c : cases) EXPECT_EQ(routine_step_text(c.step), c.text);
}

TEST(RoutineTrace, PointLabels) {
  // The second numbering agrees with the step kinds only for literal, drain
  // and length bracket.
  const char* labels[] = {"_L0E56", "_L0EB2", "_L0EDA", "_L0F3A", "_L0F74", "_L0F94", "_L0EBE"};
  // The numbers 0 to 6 are cast straight to StepPoint, so the order of the labels array is the
  // order of the enum values.
  for (std::uint8_t i = 0; i < 7; ++i) EXPECT_EQ(step_point_label(static_cast<StepPoint>(i)), labels[i]);
  EXPECT_EQ(scan_point_label(false), "_L0E42");
  EXPECT_EQ(scan_point_label(true), "_L0E72");
}

TEST(RoutineTrace, ScanTraceFieldsPadButNeverCut) {
  // Each field but the last is filled up to a minimum width and followed by one space: 3 takes
  // four columns, -1 and 100 take five.
  EXPECT_EQ(scan_trace_text({.scan = 3, .d4 = -1, .b1f50 = 100, .b1f56 = -2}),
            "_L0E42 scan=3    D4=-1    B1F50=100   B1F56=-2");
  EXPECT_EQ(scan_trace_text({.scan = 12345,
                             .d4 = std::numeric_limits<std::int32_t>::min(),
                             .b1f50 = 123456,
                             .b1f56 = 32767,
                             .second_point = true}),
            "_L0E72 scan=12345 D4=-2147483648 B1F50=123456 B1F56=32767");
}

TEST(BitCoder, CodedBitEntries) {
  std::vector<std::uint16_t> list;
  // The bit goes into bit 15 and p below it: 200 is 0x00C8, and a set bit makes it 0x80C8.
  EXPECT_EQ(push_coded_bit(list, true, 200), 0x80C8);
  EXPECT_EQ(push_coded_bit(list, false, 200), 0x00C8);
  EXPECT_EQ(push_coded_bit(list, true, 0xFFFF), 0xFFFF) << "p keeps only its low 15 bits";
  EXPECT_EQ(list, (std::vector<std::uint16_t>{0x80C8, 0x00C8, 0xFFFF}));
}

TEST(BitCoder, CostInBits) {
  // p counts in 256ths how likely a set bit is, so a set bit costs log2(256 / p) and a clear one
  // log2(256 / (256 - p)). Where that would be infinite, as for a set bit at p = 0, the cost is
  // held at 8 bits.
  const struct {
    bool bit;
    std::uint16_t p;
    double cost;
  } cases[] = {
      {true, 128, 1.0}, {false, 0, 0.0},   {true, 0, 8.0},   {true, 1, 8.0},
      {false, 256, 8.0}, {false, 255, 8.0}, {true, 255, std::log2(256.0 / 255.0)},
  };
  for (const auto& c : cases) {
    double total = 2.5;
    EXPECT_DOUBLE_EQ(add_bit_cost(total, c.bit, c.p), 2.5 + c.cost) << c.bit << " " << c.p;
    EXPECT_DOUBLE_EQ(total, 2.5 + c.cost);
  }
  double total = 0;
  add_bit_cost(total, true, 255);
  EXPECT_NEAR(total, 0.0056, 0.0001);
}

}  // namespace
}  // namespace vq::pack
