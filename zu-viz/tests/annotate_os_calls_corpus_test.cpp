// System calls of real programs read as what they do: the GEM calls of a
// compiled binding are named from their control arrays, the video sync
// writes name the refresh rate they select, and the normal file attribute
// is no unknown value.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "run_harness.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli::testing {
namespace {

// The comments of the listing lines that hold `instruction` (or a piece of
// their comment), in order.
std::vector<std::string> comments_of(const std::string& listing, const std::string& instruction) {
  std::vector<std::string> out;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(instruction) == std::string::npos) continue;
    const std::size_t semicolon = line.find("; ");
    out.push_back(semicolon == std::string::npos ? std::string() : line.substr(semicolon + 2));
  }
  return out;
}

// The comment of an AES control-array pointer stored in each frame slot.
std::vector<std::string> contrl_slots(std::initializer_list<int> below_frame) {
  std::vector<std::string> out;
  for (const int n : below_frame) {
    out.push_back("AES contrl - AES parameter-block contrl pointer | var_" + std::to_string(n));
  }
  return out;
}

TEST(OsCallsCorpus, CallsOfRealPrograms) {
  struct Case {
    const char* program;
    std::string instruction;
    std::vector<std::string> comments;
  };
  const Case cases[] = {
      // Each AES call builds its parameter block in its stack frame; the
      // control arrays lie in the data.
      {"hatari-tests/keymap/keytest.prg",
       "TRAP      #2",
       {"AES appl_init", "AES appl_exit", "AES evnt_multi", "AES form_alert", "AES graf_mouse", "AES menu_bar",
        "AES menu_tnormal", "AES rsrc_load", "AES rsrc_free", "AES rsrc_gaddr"}},
      // The pointer goes into a frame slot, which the C view names after
      // the comment (var_N: N bytes below the frame pointer).
      {"hatari-tests/keymap/keytest.prg",
       "; AES contrl - ",
       contrl_slots({26, 26, 84, 32, 32, 32, 38, 30, 26, 38})},
      // Bit 1 of the sync mode selects 50 Hz.
      {"hatari-tests/screen/flixfull.prg",
       "MOVE.B    #2,($FFFF820A).W",
       std::vector<std::string>(4, "set syncmode.source = internal, rate = 50 Hz")},
      {"hatari-tests/screen/flixfull.prg",
       "MOVE.B    #0,($FFFF820A).W",
       std::vector<std::string>(2, "set syncmode.source = internal, rate = 60 Hz")},
      {"hatari-tests/buserror/buserr_b.prg", "; attr - ", {"attr - attributes of the new file: none"}},
  };
  std::size_t found = 0;
  for (const Case& c : cases) {
    const auto path = vq::testing::corpus_dir() / c.program;
    if (!std::filesystem::exists(path)) continue;
    ++found;
    RunHarness h;
    ASSERT_EQ(h.run({"--quiet", path.string()}), 0) << h.err();
    std::vector<std::string> got;
    for (const std::string& comment : comments_of(h.out(), c.instruction)) {
      if (!comment.empty()) got.push_back(comment);
    }
    EXPECT_EQ(got, c.comments) << c.program << ": " << c.instruction;
  }
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus not present";
  EXPECT_EQ(found, std::size(cases));
}

}  // namespace
}  // namespace zuviz::cli::testing
