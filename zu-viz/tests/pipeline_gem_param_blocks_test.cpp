// The GEM parameter blocks found at TRAP #2 calls, on hand-assembled code
// (each case a few instructions before the TRAP), on the real GEM programs
// of the corpus, and the blank-line plan of a whole run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/address_set.hpp"
#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/gem_param_blocks.hpp"
#include "pipeline/pipeline.hpp"
#include "vq/testing/support.hpp"

namespace zuviz {
namespace {

constexpr std::uint32_t kGemText = 0x10000;
constexpr std::uint32_t kTextSize = 0x40;
constexpr std::uint32_t kData = kGemText + kTextSize;
constexpr std::uint32_t kDataSize = 0x40;
constexpr std::uint32_t kBssEnd = kData + kDataSize + 0x40;
constexpr std::uint32_t kBlock = kData + 0x08;  // a block in DATA

using Words = std::vector<std::uint16_t>;

Words imm32(std::uint16_t opcode, std::uint32_t v) {
  return {opcode, static_cast<std::uint16_t>(v >> 16), static_cast<std::uint16_t>(v)};
}

// Instructions, each as its words, laid out from the text start; the rest of
// TEXT is NOPs.
struct Code {
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kTextSize + kDataSize, 0);
  std::vector<std::uint32_t> starts;
  AddressSet code_refs;

  explicit Code(const std::vector<Words>& insns) {
    std::uint32_t at = 0;
    for (const auto& insn : insns) {
      starts.push_back(kGemText + at);
      for (const auto w : insn) {
        image[at] = static_cast<std::uint8_t>(w >> 8);
        image[at + 1] = static_cast<std::uint8_t>(w);
        at += 2;
      }
    }
    for (; at < kTextSize; at += 2) {
      starts.push_back(kGemText + at);
      image[at] = 0x4E;
      image[at + 1] = 0x71;
    }
  }

  GemBlocks find(bool vdi = true, bool aes = true) const {
    return find_gem_param_blocks({.instruction_starts = starts,
                                  .image = image,
                                  .text_start = kGemText,
                                  .text_end = kData,
                                  .program_end = kBssEnd,
                                  .code_ref_targets = &code_refs,
                                  .vdi = vdi,
                                  .aes = aes});
  }
};

const Words kTrap2 = {0x4E42};
const Words kNop = {0x4E71};
const Words kSelVdi = {0x303C, 0x0073};    // MOVE.W #$73,D0
const Words kSelAes = {0x303C, 0x00C8};    // MOVE.W #$C8,D0
const Words kD0FromD2 = {0x3002};          // MOVE.W D2,D0
const Words kA0ToD1 = {0x2208};            // MOVE.L A0,D1
const Words kBsr = {0x6102};               // BSR.S *+4
Words move_d1(std::uint32_t v) { return imm32(0x223C, v); }  // MOVE.L #v,D1
Words lea_a0(std::uint32_t v) { return imm32(0x41F9, v); }   // LEA v.L,A0

std::vector<std::uint32_t> sorted(const AddressSet& set) {
  std::vector<std::uint32_t> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(GemParamBlocks, SelectorAndBlockComeFromTheLookBack) {
  using V = std::vector<std::uint32_t>;
  struct Case {
    std::string_view what;
    std::vector<Words> code;
    V vdi, aes;
  };
  const Case cases[] = {
      {"immediate selector and block", {kSelVdi, move_d1(kBlock), kTrap2}, {kBlock}, {}},
      {"MOVEQ selector", {{0x7073}, move_d1(kBlock), kTrap2}, {kBlock}, {}},
      {"block through LEA and A0", {lea_a0(kBlock), kA0ToD1, kSelAes, kTrap2}, {}, {kBlock}},
      {"block through MOVE.L # into A0", {imm32(0x207C, kBlock), kA0ToD1, kSelAes, kTrap2},
       {}, {kBlock}},
      {"a BSR ends the look-back", {kSelVdi, move_d1(kBlock), kBsr, kTrap2}, {}, {}},
      {"another trap ends the look-back", {kSelVdi, move_d1(kBlock), {0x4E41}, kTrap2}, {}, {}},
      {"a register move to D0 does not hide the immediate",
       {kSelVdi, kD0FromD2, move_d1(kBlock), kTrap2}, {kBlock}, {}},
      {"an offset from the text start", {kSelVdi, move_d1(kBlock - kGemText), kTrap2}, {kBlock}, {}},
      {"zero is no block", {kSelVdi, move_d1(0), kTrap2}, {}, {}},
      {"an offset past the program", {kSelVdi, move_d1(kGemText - 1), kTrap2}, {}, {}},
      {"past the end of BSS", {kSelVdi, move_d1(kBssEnd), kTrap2}, {}, {}},
      {"in BSS", {kSelVdi, move_d1(kBssEnd - 0x20), kTrap2}, {kBssEnd - 0x20}, {}},
      {"another selector", {{0x303C, 0x0074}, move_d1(kBlock), kTrap2}, {}, {}},
      {"selector nine instructions back",
       {kSelVdi, kNop, kNop, kNop, kNop, kNop, kNop, kNop, move_d1(kBlock), kTrap2}, {}, {}},
      {"selector eight instructions back",
       {kSelVdi, kNop, kNop, kNop, kNop, kNop, kNop, move_d1(kBlock), kTrap2}, {kBlock}, {}},
      {"MOVE A0,D1 without a load of A0", {kA0ToD1, kSelAes, kTrap2}, {}, {}},
      {"TRAP #2 at the start of the list", {kTrap2}, {}, {}},
  };
  for (const auto& c : cases) {
    const GemBlocks found = Code(c.code).find();
    EXPECT_EQ(sorted(found.vdi), c.vdi) << c.what;
    EXPECT_EQ(sorted(found.aes), c.aes) << c.what;
  }

  // Each switch keeps only its own blocks.
  const Code vdi({kSelVdi, move_d1(kBlock), kTrap2});
  EXPECT_TRUE(vdi.find(false, true).vdi.empty());
  EXPECT_TRUE(vdi.find(false, true).aes.empty());
  const Code aes({lea_a0(kBlock), kA0ToD1, kSelAes, kTrap2});
  EXPECT_TRUE(aes.find(true, false).aes.empty());
}

TEST(GemParamBlocks, BlockInTextMustNotBeCode) {
  // The block address is the MOVE to D1 (a code start), the middle of the
  // TRAP's own straight-line run, or a data word behind an RTS.
  const std::uint32_t trap_at = kGemText + 10;
  const std::uint32_t after_rts = kGemText + 14;
  Code c({kSelVdi, move_d1(0), kTrap2, {0x4E75}, {0xFFFF}});
  const auto set_block = [&](std::uint32_t b) {
    c.image[6] = static_cast<std::uint8_t>(b >> 24);
    c.image[7] = static_cast<std::uint8_t>(b >> 16);
    c.image[8] = static_cast<std::uint8_t>(b >> 8);
    c.image[9] = static_cast<std::uint8_t>(b);
  };
  c.code_refs.insert(kGemText);
  set_block(kGemText + 4);
  c.code_refs.insert(kGemText + 4);
  EXPECT_TRUE(c.find().vdi.empty()) << "a code-reference target";
  c.code_refs.erase(kGemText + 4);
  set_block(trap_at + 1);
  EXPECT_TRUE(c.find().vdi.empty()) << "inside an instruction reached from a code start";
  set_block(after_rts);
  EXPECT_EQ(sorted(c.find().vdi), std::vector<std::uint32_t>{after_rts});
}

TEST(GemParamBlocks, AesControlArrayFollowsTheBlock) {
  const std::uint8_t control[] = {0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x01, 0x00};
  const auto with_control = [&](std::uint32_t block, std::optional<std::size_t> changed) {
    Code c({lea_a0(block), kA0ToD1, kSelAes, kTrap2});
    const std::uint64_t at = std::uint64_t{block} - kGemText + 24;
    for (std::size_t i = 0; i < 8; ++i) {
      if (at + i < c.image.size()) c.image[at + i] = control[i] ^ (changed == i ? 1 : 0);
    }
    return c.find();
  };
  const auto found = with_control(kBlock, std::nullopt);
  EXPECT_EQ(sorted(found.aes_control), std::vector<std::uint32_t>{kBlock + 24});
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(with_control(kBlock, i).aes_control.empty()) << "byte " << i;
    EXPECT_EQ(sorted(with_control(kBlock, i).aes), std::vector<std::uint32_t>{kBlock});
  }
  // The control words would reach past the TEXT and DATA bytes: only the
  // block is kept.
  const std::uint32_t late = kData + kDataSize - 28;
  const auto cut = with_control(late, std::nullopt);
  EXPECT_EQ(sorted(cut.aes), std::vector<std::uint32_t>{late});
  EXPECT_TRUE(cut.aes_control.empty());
  EXPECT_EQ(sorted(with_control(late - 4, std::nullopt).aes_control),
            std::vector<std::uint32_t>{late + 20});
}

// The real GEM program of the corpus builds its AES blocks on the stack:
// none of its ten TRAP #2 calls names a block in the program, so its DATA
// keeps its plain form. Its text is spaced by the blank-line plan, and
// --no-spacing leaves the plan out.
TEST(GemParamBlocks, CorpusGemProgramAndTheBlankLinePlan) {
  const char* const files[] = {"hatari-tests/keymap/keytest.prg"};
  std::size_t found = 0;
  for (const char* name : files) {
    VQ_LOAD_CORPUS(file, name);
    ++found;
    auto program = parse_tos_program(file, kGemText);
    ASSERT_TRUE(program.has_value()) << name;
    RunSwitches switches;
    const auto out = build_listing(file, *program, default_dis_options(), std::nullopt, {}, {},
                                   {}, {}, switches, default_pipeline_services());
    const auto text = out.listing.find(".text\n");
    const auto data = out.listing.find(".data\n");
    ASSERT_NE(text, std::string::npos) << name;
    ASSERT_NE(data, std::string::npos) << name;
    std::size_t traps = 0;
    for (auto at = out.listing.find("TRAP      #2"); at != std::string::npos;
         at = out.listing.find("TRAP      #2", at + 1)) {
      ++traps;
    }
    EXPECT_EQ(traps, 10u) << name;
    EXPECT_EQ(out.listing.find(" pointer", data), std::string::npos) << name;

    DisOptions tight = default_dis_options();
    tight.spacing = false;
    RunSwitches tight_switches;
    const auto flat = build_listing(file, *program, tight, std::nullopt, {}, {}, {}, {},
                                    tight_switches, default_pipeline_services());
    const auto flat_text = flat.listing.find(".text\n");
    const auto flat_data = flat.listing.find(".data\n");
    ASSERT_NE(flat_text, std::string::npos);
    ASSERT_NE(flat_data, std::string::npos);
    // Spaced, nearly every return is followed by an empty line; without
    // spacing only where the text ends after one.
    const auto returns_spaced = [](std::string_view listing) {
      std::size_t n = 0;
      for (auto at = listing.find("RTS     \n\n"); at != std::string_view::npos;
           at = listing.find("RTS     \n\n", at + 1)) {
        ++n;
      }
      return n;
    };
    EXPECT_GT(returns_spaced(std::string_view(out.listing).substr(text, data - text)), 50u);
    EXPECT_LE(returns_spaced(std::string_view(flat.listing).substr(flat_text, flat_data - flat_text)), 1u);
  }
  EXPECT_EQ(found, 1u);
}

}  // namespace
}  // namespace zuviz
