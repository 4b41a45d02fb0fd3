#include "vq/dsp_dis/classify.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "word_fixtures.hpp"

namespace vq::dsp_dis {
namespace {

using testing::program_of;

constexpr std::uint32_t kNop = 0x000000;
constexpr std::uint32_t kRts = 0x00000C;
constexpr std::uint32_t kStop = 0x000087;
constexpr std::uint32_t kClrA = 0x200013;
constexpr std::uint32_t kClrB = 0x20001B;
constexpr std::uint32_t kAdd = 0x200040;
constexpr std::uint32_t kTfr = 0x200009;

std::vector<std::uint32_t> at(std::size_t n, std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> words) {
  std::vector<std::uint32_t> out(n, 0);
  for (const auto& [a, w] : words) out[a] = w;
  return out;
}

// JSR to a routine, a DO loop, plain instructions, RTS; the routine at $10.
std::vector<std::uint32_t> small_program() {
  return at(0x12, {{0, 0x0D0010}, {1, 0x060380}, {2, 0x000004}, {3, kClrA}, {4, kClrB}, {5, kAdd}, {6, kTfr},
                   {7, kRts}, {0x10, kClrA}, {0x11, kRts}});
}

TEST(DspClassify, EmptyAndOversizedInputs) {
  EXPECT_EQ(classify_dsp_words({}), DspClassification{});
  EXPECT_EQ(classify_dsp_code(std::vector<std::uint32_t>(kMaxClassifiedWords + 1, 0), {}), DspClassification{});
  DspProgram far;
  set_dsp_word(far.p_words, kMaxClassifiedWords, kRts);
  EXPECT_EQ(classify_dsp_program(far, {}), DspClassification{});
  EXPECT_EQ(classify_dsp_program({}, {}), DspClassification{});
}

TEST(DspClassify, SevenWordsAreNeverACandidate) {
  const DspClassification c = classify_dsp_words(std::vector<std::uint32_t>{kClrA, kClrB, kAdd, kTfr, kClrA, kClrB, kRts});
  EXPECT_EQ(c.instructions, 7u);
  EXPECT_FALSE(c.code_candidate);
  EXPECT_EQ(c.regions, (std::vector<DspRegion>{{0, 7, true}}));
}

TEST(DspClassify, ASmallProgramIsACandidate) {
  const DspClassification c = classify_dsp_words(small_program());
  EXPECT_EQ(c.instructions, 9u);
  EXPECT_EQ(c.non_nop, 9u);
  EXPECT_EQ(c.internal_targets, 2u);
  EXPECT_EQ(c.calls, 1u);
  EXPECT_EQ(c.returns, 2u);
  EXPECT_EQ(c.do_loops, 1u);
  EXPECT_EQ(c.invalid_paths, 0u);
  EXPECT_EQ(c.conflicting_boundaries, 0u);
  EXPECT_EQ(c.code_word_count, 10u);
  EXPECT_TRUE(c.code_candidate);
  EXPECT_FALSE(c.vector_table_candidate);
  EXPECT_EQ(c.regions, (std::vector<DspRegion>{{0, 8, true}, {8, 0x10, false}, {0x10, 0x12, true}}));
}

TEST(DspClassify, EightInstructionsAtLeast) {
  std::vector<std::uint32_t> w = small_program();
  w[6] = kRts;
  w[7] = 0;
  DspClassification c = classify_dsp_words(w);
  EXPECT_EQ(c.instructions, 8u);
  EXPECT_TRUE(c.code_candidate);
  w[5] = kRts;
  w[6] = 0;
  c = classify_dsp_words(w);
  EXPECT_EQ(c.instructions, 7u);
  EXPECT_FALSE(c.code_candidate);
}

TEST(DspClassify, ConflictsInvalidPathsAndTargets) {
  // A jump into its own extension word.
  std::vector<std::uint32_t> w = small_program();
  w[8] = 0x0AF080;  // JMP >$0009, reached by no one
  w[7] = 0x0BF080;  // JSR >$0008: its extension word is the JMP
  w[8] = 0x000008;
  DspClassification c = classify_dsp_words(w);
  EXPECT_GE(c.conflicting_boundaries, 1u);
  EXPECT_FALSE(c.code_candidate);
  // A DO whose loop is the next word is valid; one whose end lies inside the
  // DO itself is not.
  w = small_program();
  w[2] = 0x000003;
  c = classify_dsp_words(w);
  EXPECT_EQ(c.do_loops, 1u);
  EXPECT_EQ(c.invalid_paths, 0u);
  w = small_program();
  w[2] = 0x000001;
  c = classify_dsp_words(w);
  EXPECT_EQ(c.invalid_paths, 1u);
  EXPECT_FALSE(c.code_candidate);
  // An undecodable word on the path, and a jump out of the words.
  w = small_program();
  w[5] = 0x000005;
  w[0] = 0x0D0100;
  c = classify_dsp_words(w);
  EXPECT_EQ(c.invalid_paths, 1u);
  EXPECT_EQ(c.external_targets, 1u);
  // A backward branch.
  w = small_program();
  w[6] = 0x0C0003;
  c = classify_dsp_words(w);
  EXPECT_EQ(c.backward_branches, 1u);
}

// Slot 0 jumps to $0040, slot 8 holds a JSR, every other slot is empty.
std::vector<std::uint32_t> vector_program(std::uint32_t reset_target) {
  return at(0x60, {{0, 0x0AF080}, {1, reset_target}, {0x10, 0x0D0050}, {0x40, 0x0D0050}, {0x41, 0x060380},
                   {0x42, 0x000044}, {0x43, kClrA}, {0x44, kClrB}, {0x45, kAdd}, {0x46, kTfr}, {0x47, kStop},
                   {0x50, kClrA}, {0x51, kRts}});
}

TEST(DspClassify, VectorTables) {
  DspClassification c = classify_dsp_words(vector_program(0x40));
  EXPECT_TRUE(c.code_candidate);
  EXPECT_TRUE(c.vector_table_candidate);
  for (std::uint32_t a = 0; a < 0x40; ++a) EXPECT_TRUE(c.code_words.contains(a)) << a;
  // Slot 0 must jump to $0040 exactly.
  std::vector<std::uint32_t> w = vector_program(0x42);
  w[0x42] = kClrA;
  c = classify_dsp_words(w);
  EXPECT_FALSE(c.vector_table_candidate);
  EXPECT_FALSE(c.code_words.contains(0x10));
  // A slot that is neither empty nor a jump to the program spoils it.
  w = vector_program(0x40);
  w[0x20] = kClrA;
  EXPECT_FALSE(classify_dsp_words(w).vector_table_candidate);
  w = vector_program(0x40);
  w[0x10] = 0x0D0030;  // a JSR into the vector area
  EXPECT_FALSE(classify_dsp_words(w).code_words.contains(0x12));
  // Without another jump slot there is no table.
  w = vector_program(0x40);
  w[0x10] = 0;
  EXPECT_FALSE(classify_dsp_words(w).vector_table_candidate);
}

TEST(DspClassify, ResetHeaderSeedsItsJumps) {
  std::vector<std::uint32_t> w = at(0x30, {{0, 0x0C0008}, {1, 0x0C0020}, {3, 0x0D0021}, {8, kRts}, {0x20, kRts}, {0x21, kRts}});
  DspClassification c = classify_dsp_words(w);
  EXPECT_TRUE(c.code_words.contains(1));
  EXPECT_TRUE(c.code_words.contains(3));
  EXPECT_TRUE(c.code_words.contains(0x20));
  EXPECT_TRUE(c.code_words.contains(0x21));
  w[5] = kClrA;  // an instruction that is no jump: no seeds from the header
  c = classify_dsp_words(w);
  EXPECT_FALSE(c.code_words.contains(1));
  EXPECT_FALSE(c.code_words.contains(0x20));
}

TEST(DspClassify, EntriesAndJumpTablesSeed) {
  const std::vector<std::uint32_t> w = at(0x20, {{0, kRts}, {0x10, kClrA}, {0x11, kRts}});
  DspClassification c = classify_dsp_code(w, {0x10, 0x40});
  EXPECT_TRUE(c.code_words.contains(0x10));
  EXPECT_EQ(c.internal_targets, 1u);
  // A dispatch through an X table whose entries are P code.
  DspProgram p = program_of({0x302000, 0x61E800, 0x0AE180, kRts, kRts, kClrA, kRts});
  set_dsp_word(p.x_words, 0x20, 5);
  set_dsp_word(p.x_words, 0x21, 4);
  c = classify_dsp_program(p, {});
  EXPECT_TRUE(c.code_words.contains(5));
  EXPECT_TRUE(c.code_words.contains(4));
  EXPECT_FALSE(c.code_words.contains(6));  // a seed does not fall through
  EXPECT_EQ(c.internal_targets, 2u);
}

}  // namespace
}  // namespace vq::dsp_dis
