#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/address_set.hpp"
#include "gfa/gfa_catalogue.hpp"

namespace zuviz {
namespace {

TEST(GfaRoutineSamples, OpeningMatchesNeedAllThirtyTwoBytes) {
  const auto samples = gfa_routine_samples();
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[0].label, "_gfa_hidem");
  EXPECT_EQ(samples[1].label, "_gfa_mousek");
  EXPECT_EQ(samples[2].label, "_gfa_showm");

  std::vector<std::uint8_t> code(samples[1].opening.begin(), samples[1].opening.end());
  code.push_back(0x4E);  // whatever follows does not matter
  EXPECT_EQ(match_gfa_routine_prefix(code), &samples[1]);
  const std::vector<std::uint8_t> short_hidem(samples[0].opening.begin(),
                                              samples[0].opening.begin() + 31);
  EXPECT_EQ(match_gfa_routine_prefix(short_hidem), nullptr);
  std::vector<std::uint8_t> changed(samples[2].opening.begin(), samples[2].opening.end());
  changed[31] ^= 0x01;
  EXPECT_EQ(match_gfa_routine_prefix(changed), nullptr);
}

TEST(GfaRoutineNames, ComparedWithoutCaseLeadingUnderscoresOrBlanks) {
  struct Case {
    const char* candidate;
    bool matches;
  };
  for (const Case c : {Case{"gfa_malloc", true}, Case{"GFA_MALLOC", true},
                       Case{"__gfa_malloc", true}, Case{"gfa_malloc_2", true},
                       Case{" _gfa_malloc\t", true}, Case{"gfa_mallocx", false},
                       Case{"gfa_mall", false}, Case{"gfa_malloc-2", false}}) {
    EXPECT_EQ(gfa_routine_names_match("gfa_malloc", c.candidate), c.matches) << c.candidate;
  }
}

TEST(GfaCallTarget, TrustOutsideTheTextProofInsideIt) {
  constexpr std::uint32_t kText = 0x00010000;
  const std::vector<std::uint8_t> text(0x100, 0x4E);  // no signature matches
  const AddressSet starts = {kText + 0x10, kText + 0x20, kText + 0x30,
                                                    kText + 0x40};
  const std::unordered_map<std::uint32_t, std::string> symbols = {
      {kText + 0x10, "_gfa_cls"}, {kText + 0x20, "_gfa_mfree"}, {kText + 0x31, "_gfa_malloc"}};
  const GfaCallTargetContext context{.a6_base = 0x8100,
                                     .text_start = kText,
                                     .basepage_offset = 256,
                                     .text_end = kText + 0x100,
                                     .instruction_starts = &starts,
                                     .symbols = &symbols,
                                     .text = text};
  struct Case {
    const char* name;
    const char* routine;
    std::optional<std::uint32_t> target;
    bool named;
  };
  const Case cases[] = {
      {"no target", "_gfa_cls", std::nullopt, false},
      {"odd target next to a symbol of the name", "_gfa_malloc", kText + 0x31, false},
      {"beyond the text", "_gfa_cls", kText + 0x100, true},
      {"below the text", "_gfa_cls", kText - 2, true},
      {"not an instruction start", "_gfa_cls", kText + 0x12, false},
      {"the symbol there names it", " _gfa_CLS ", kText + 0x10, true},
      {"the symbol there names another routine", "_gfa_malloc", kText + 0x20, false},
      {"no symbol and no signature", "_gfa_cls", kText + 0x40, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gfa_call_target_is_named(c.routine, c.target, context), c.named) << c.name;
  }
}

}  // namespace
}  // namespace zuviz
