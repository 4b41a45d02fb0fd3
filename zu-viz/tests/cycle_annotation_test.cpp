// The cycle comments of the listing: each instruction line carries its cost
// on the processor the run decodes for, lines the model does not price carry
// none, and without the option the listing has no cycle column at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/program_run.hpp"
#include "run_harness.hpp"

namespace zuviz::cli::testing {
namespace {

// The comment text of the line that holds `instruction`, or "" when the line
// has none; "<missing>" when no line holds it.
std::string comment_of(const std::string& listing, const std::string& instruction) {
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    const std::size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos || line.compare(text, instruction.size(), instruction) != 0) continue;
    const std::size_t after = text + instruction.size();
    if (after < line.size() && line[after] != ' ') continue;
    const std::size_t semi = line.find(';', after);
    if (semi == std::string::npos) return "";
    std::string c = line.substr(semi + 1);
    while (!c.empty() && c.back() == ' ') c.pop_back();
    return c;
  }
  return "<missing>";
}

TEST(CycleAnnotation, CostsFollowTheDecodeProcessor) {
  // MOVE.L (A0),(A1); LSL.W #3,D0; MOVEM.L (A7)+,D0-D7/A0-A6; RTS; MOVE16 (A0)+,(A1)+
  const std::string hex = "2290E7484CDF7FFF4E75F6209000";
  struct Case {
    std::vector<std::string> cpu;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  const Case cases[] = {
      {{"--cpu", "68000", "--no-cycle-pairing"},
       {{"MOVE.L    (A0),(A1)", "  20 |"}, {"LSL.W     #3,D0", "  12 |"},
        {"MOVEM.L   (A7)+,D0-D7/A0-A6", " 132 |"}, {"RTS", "  16 |"}}},
      {{"--cpu", "68030"},
       {{"MOVE.L    (A0),(A1)", "   8 |"}, {"LSL.W     #3,D0", "   4 |"},
        {"MOVEM.L   (A7)+,D0-D7/A0-A6", " 124 |"}, {"RTS", "   4 |"}}},
      {{"--cpu", "68040"},
       // MOVE16 has no price: its line keeps only the processor it needs.
       {{"MOVE.L    (A0),(A1)", "   3 |"}, {"RTS", "  10 |"},
        {"MOVE16    (A0)+,(A1)+", " MOVE16 requires 68040+"}}},
  };
  for (const auto& c : cases) {
    RunHarness h;
    std::vector<std::string> args = {"--quiet", "--annotate-cycles", "--hex", hex};
    args.insert(args.end(), c.cpu.begin(), c.cpu.end());
    ASSERT_EQ(h.run(args), 0) << h.err();
    for (const auto& [insn, comment] : c.lines) {
      EXPECT_EQ(comment_of(h.out(), insn), comment) << c.cpu[1] << " " << insn << "\n" << h.out();
    }
  }
  RunHarness plain;
  ASSERT_EQ(plain.run({"--quiet", "--cpu", "68000", "--hex", hex}), 0) << plain.err();
  EXPECT_EQ(comment_of(plain.out(), "MOVE.L    (A0),(A1)"), "") << plain.out();
}

}  // namespace
}  // namespace zuviz::cli::testing
