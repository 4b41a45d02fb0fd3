// Real programs that hook vectors get their handlers and saved vectors
// named in the listing; --no-smart-labels keeps the synthetic labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_harness.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli::testing {
namespace {

// The label must fill a line of its own, at the very start or after a line feed, so a use as an
// operand or a longer name such as OLD_VBL_0 does not count.
bool defines(const std::string& listing, const std::string& label) {
  return listing.starts_with(label + ":\n") || listing.find("\n" + label + ":\n") != std::string::npos;
}

TEST(SmartLabelsCorpus, HookedVectorsAreNamed) {
  struct Case {
    const char* program;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"hatari-tests/cycles/cyccheck.prg", {"OLD_VBL", "VBL_HANDLER", "OLD_ILLEGAL_INSN"}},
      {"hatari-tests/buserror/buserr_b.prg", {"OLD_BUS_ERROR", "BUS_ERROR_HANDLER"}},
      {"hatari-tests/autostart/4s_sleep.prg", {"SUPEXEC_ROUTINE", "OLD_HZ_200"}},
      {"hatari-tests/screen/flixfull.prg",
       {"OLD_VBL", "OLD_TIMER_B", "VBL_HANDLER0", "TIMER_B_HANDLER0", "HBL_HANDLER0",
        "OLD_SYNCMODE", "OLD_SHIFTMODE"}},
  };
  std::size_t found = 0;
  for (const Case& c : cases) {
    const auto path = vq::testing::corpus_dir() / c.program;
    // A missing program is passed over here and settled by the count after the loop.
    if (!std::filesystem::exists(path)) continue;
    ++found;
    RunHarness named;
    ASSERT_EQ(named.run({"--quiet", path.string()}), 0) << named.err();
    RunHarness plain;
    ASSERT_EQ(plain.run({"--quiet", "--no-smart-labels", path.string()}), 0) << plain.err();
    for (const std::string& label : c.labels) {
      EXPECT_TRUE(defines(named.out(), label)) << c.program << ": " << label;
      // Run with the switch, the same program must lack the label, which shows that the
      // smart-label pass supplied it.
      EXPECT_FALSE(defines(plain.out(), label)) << c.program << ": " << label;
    }
  }
  // Outside CI a wholly missing corpus skips the test; a partly present one fails the count.
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus not present";
  EXPECT_EQ(found, std::size(cases));
}

}  // namespace
}  // namespace zuviz::cli::testing
