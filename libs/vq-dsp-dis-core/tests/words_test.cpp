#include "vq/dsp_dis/words.hpp"

#include <gtest/gtest.h>

#include "vq/dsp56k/text.hpp"

namespace vq::dsp_dis {
namespace {

DspWordMap map_of(std::initializer_list<std::pair<const std::uint32_t, std::uint32_t>> words) { return DspWordMap(words); }

TEST(DspWordRuns, EmptyMapHasNoRunsAndNoRecords) {
  EXPECT_TRUE(collect_word_runs({}).empty());
  EXPECT_TRUE(decode_dsp_program({}).empty());
  EXPECT_TRUE(dsp_instruction_addresses({}).empty());
}

TEST(DspWordRuns, GapsAndBreaksCutRuns) {
  EXPECT_EQ(collect_word_runs(map_of({{0x0000, 1}, {0x0001, 2}, {0x0003, 3}})),
            (std::vector<WordRun>{{0x0000, {1, 2}}, {0x0003, {3}}}));
  const DspWordMap five = map_of({{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}});
  EXPECT_EQ(collect_word_runs_with_breaks(five, {2}), (std::vector<WordRun>{{0, {10, 11}}, {3, {13, 14}}}));
  EXPECT_EQ(collect_word_runs_with_breaks(five, {0, 4}), (std::vector<WordRun>{{1, {11, 12, 13}}}));
  EXPECT_EQ(collect_word_runs_with_breaks(five, {0, 1, 2, 3, 4}), std::vector<WordRun>{});
  // The top of the 32-bit address range does not wrap into a run at 0.
  EXPECT_EQ(collect_word_runs(map_of({{0, 1}, {0xFFFFFFFF, 2}})).size(), 2u);
}

TEST(DspWordRuns, StoredWordsAreMaskedAndReplaced) {
  DspWordMap m;
  set_dsp_word(m, 5, 0xAB123456);
  EXPECT_EQ(m.at(5), 0x123456u);
  set_dsp_word(m, 5, 0x000001);
  EXPECT_EQ(m.at(5), 1u);
  EXPECT_EQ(m.size(), 1u);
}

TEST(DspWordRuns, RunsDecodeByWordCount) {
  // JMP >$1234 (two words), then NOP; then a run ending inside a two-word
  // instruction, whose missing word reads as 0.
  const DspWordMap m = map_of({{0x10, 0x0AF080}, {0x11, 0x001234}, {0x12, 0x000000}, {0x20, 0x000000}, {0x21, 0x0AF080}});
  const auto records = decode_dsp_program(m);
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].address, 0x10u);
  EXPECT_EQ(dsp56k::dsp_instruction_plain_text(records[0]), "JMP     >$1234");
  EXPECT_EQ(records[1].address, 0x12u);
  EXPECT_EQ(records[2].address, 0x20u);
  EXPECT_EQ(records[3].address, 0x21u);
  EXPECT_EQ(records[3].word_count, 2);
  EXPECT_EQ(records[3].extension, 0u);
  EXPECT_EQ(dsp_instruction_addresses(records), (std::set<std::uint32_t>{0x10, 0x12, 0x20, 0x21}));
}

TEST(DspWordRuns, SingleTwoWordInstructionIsOneRecord) {
  const auto records = decode_dsp_run(0x40, std::vector<std::uint32_t>{0x0AF080});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].word_count, 2);
  EXPECT_EQ(records[0].extension, 0u);
  // A window never reaches a word of the next run.
  const DspWordMap m = map_of({{0x40, 0x0AF080}, {0x42, 0x001234}});
  EXPECT_EQ(decode_dsp_program(m)[0].extension, 0u);
}

TEST(DspWordRuns, AddressSetCollapsesDuplicatesAndSorts) {
  std::vector<dsp56k::DspInstruction> records(30);
  for (std::size_t i = 0; i < records.size(); ++i) records[i].address = static_cast<std::uint32_t>((i * 7) % 13);
  const auto set = dsp_instruction_addresses(records);
  EXPECT_EQ(set.size(), 13u);
  EXPECT_EQ(*set.begin(), 0u);
  EXPECT_EQ(*set.rbegin(), 12u);
}

}  // namespace
}  // namespace vq::dsp_dis
