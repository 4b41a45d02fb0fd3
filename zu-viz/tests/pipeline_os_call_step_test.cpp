// The annotation step of a listing run: hardware-register accesses are
// commented beside their instructions, for the chosen machine, and the
// switch turns them off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_harness.hpp"

namespace zuviz::cli::testing {
namespace {

// LEA $FFFFFA00.W,A0 / MOVE.B #5,$19(A0) / MOVE.B D0,$FFFF8E07 / RTS
constexpr const char* kCode = "41F8FA00117C0005001913C0FFFF8E074E75";
constexpr const char* kTimerA = "; set mfp_tacr.mode = delay / 64, reset = normal\n";
constexpr const char* kVme = "; write vme_vme_int [TT]\n";

TEST(OsCallStep, HardwareAccessCommentsInTheListing) {
  struct Case {
    std::vector<std::string> options;
    bool timer_a;
    bool vme;
  };
  const Case cases[] = {
      {{}, true, true},
      {{"--machine", "falcon"}, true, false},
      {{"--no-annotate-hw"}, false, false},
  };
  for (const Case& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--hex", kCode});
    ASSERT_EQ(h.run(args), 0) << h.err();
    const std::string listing = h.out();
    SCOPED_TRACE(listing);
    EXPECT_EQ(listing.find(kTimerA) != std::string::npos, c.timer_a);
    EXPECT_EQ(listing.find(kVme) != std::string::npos, c.vme);
  }
}

}  // namespace
}  // namespace zuviz::cli::testing
