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

TEST(OsCallStep, LineACallsInStraightLineCode) {
  // LINEA 0 / MOVEQ #1,D0 / LINEA 10 / RTS: the second call follows the
  // first without a label between them.
  RunHarness h;
  ASSERT_EQ(h.run({"--hex", "a0007001a00a4e75"}), 0) << h.err();
  const std::string listing = h.out();
  SCOPED_TRACE(listing);
  EXPECT_NE(listing.find("; Line-A a_init (Init) - init Line-A variables and tables\n"), std::string::npos);
  EXPECT_NE(listing.find("; Line-A a_hide_mouse (Hide_Mouse) - hide mouse cursor\n"), std::string::npos);
}

TEST(OsCallStep, ColdFireMacWordsAreNoLineACalls) {
  // MAC and MSAC words of the ColdFire, then RTS: neither a Line-A comment
  // nor a blank line after each of them.
  RunHarness h;
  ASSERT_EQ(h.run({"--hex", "a4410040a4410a10a8830780a180aa98a2414e75", "-m", "coldfire"}), 0) << h.err();
  const std::string listing = h.out();
  SCOPED_TRACE(listing);
  EXPECT_EQ(listing.find("Line-A"), std::string::npos);
  const std::size_t rts = listing.find("RTS");
  ASSERT_NE(rts, std::string::npos);
  const std::size_t first_mac = listing.find("MAC");
  ASSERT_NE(first_mac, std::string::npos);
  EXPECT_EQ(listing.substr(first_mac, rts - first_mac).find("\n\n"), std::string::npos);
}

}  // namespace
}  // namespace zuviz::cli::testing
