// Real programs' start-up code gets its basepage comments and the names of
// the globals it fills; --no-annotate-basepage leaves both out.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_harness.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli::testing {
namespace {

// Whether a listing line holds the instruction text and ends in the comment.
bool has_commented_line(const std::string& listing, const std::string& instruction,
                        const std::string& comment) {
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    // The comment has to close the line, right after "; ", so a line that carries a further note
    // matches only if the expected text spells that note out too. The instruction may stand
    // anywhere in the line, but its inner spacing must match exactly.
    if (line.find(instruction) != std::string::npos && line.ends_with("; " + comment)) return true;
  }
  return false;
}

bool defines(const std::string& listing, const std::string& label) {
  // A label counts only when it fills a line by itself, so its use as an operand is no definition.
  // The first line has no newline before it and needs the separate starts_with test.
  return listing.starts_with(label + ":\n") || listing.find("\n" + label + ":\n") != std::string::npos;
}

// Runs each program twice, with and without the option, and expects every comment and label in the
// first listing and none of them in the second. Text that were printed regardless of the option
// would therefore fail.
TEST(BasepageCorpus, StartupCodeIsCommented) {
  struct Case {
    const char* program;
    std::vector<std::pair<std::string, std::string>> lines;  // instruction, comment
    std::vector<std::string> labels;
  };
  // The immediates are hexadecimal in the instruction and decimal in the comment: $2000 is 8192
  // bytes, $800 is 2048.
  const Case cases[] = {
      {"hatari-tests/gemdos/gmdostst.tos",
       // The C view names the same slot as the entry's first incoming
       // argument, after the basepage comment.
       {{"MOVEA.L   4(A7),A5", "TOS basepage pointer from stack | arg_0"},
        {"MOVE.L    $C(A5),D0", "basepage.p_tlen (text segment size)"},
        {"ADD.L     $1C(A5),D0", "+ basepage.p_blen (bss segment size)"},
        {"ADDI.L    #$2000,D0", "+ stack reservation (8192 bytes)"},
        {"ANDI.L    #-2,D1", "align stack to even address"},
        {"MOVEA.L   D1,A7", "relocate stack pointer"},
        {"LEA       $C(A7),A7", "restore stack frame"}},
       {}},
      {"hatari-tests/buserror/buserr_b.prg",
       {{"ADD.L     #$800,D0", "+ stack reservation (2048 bytes)"},
        {"AND.L     #-2,D1", "align stack to even address"}},
       {}},
      // An accessory-aware start-up that saves what it found.
      {"hatari-tests/keymap/keytest.prg",
       {{"MOVEA.L   A0,A3", "test desk accessory basepage (A0 != 0)"},
        {"MOVEQ     #1,D0", "application flag = 1"},
        {"CLR.W     D0", "accessory flag = 0"},
        {"MOVE.W    D0,(APP_FLAG).L", "save application flag"},
        {"ADDA.L    $14(A3),A0", "+ basepage.p_dlen = end of data segment"},
        {"SUBA.L    #$1000,A0", "- $1000 = initial heap break"}},
       {"APP_FLAG", "END_OF_TEXT", "END_OF_DATA", "END_OF_BSS"}},
  };
  std::size_t found = 0;
  for (const Case& c : cases) {
    const auto path = vq::testing::corpus_dir() / c.program;
    // An absent program is passed over here and only lowers the count, which is judged after the
    // loop.
    if (!std::filesystem::exists(path)) continue;
    ++found;
    RunHarness annotated;
    ASSERT_EQ(annotated.run({"--quiet", path.string()}), 0) << annotated.err();
    RunHarness plain;
    ASSERT_EQ(plain.run({"--quiet", "--no-annotate-basepage", path.string()}), 0) << plain.err();
    for (const auto& [instruction, comment] : c.lines) {
      EXPECT_TRUE(has_commented_line(annotated.out(), instruction, comment))
          << c.program << ": " << instruction;
      // The instruction itself may still be listed; only its pairing with the comment must be
      // gone.
      EXPECT_FALSE(has_commented_line(plain.out(), instruction, comment))
          << c.program << ": " << instruction;
    }
    for (const std::string& label : c.labels) {
      EXPECT_TRUE(defines(annotated.out(), label)) << c.program << ": " << label;
      EXPECT_FALSE(defines(plain.out(), label)) << c.program << ": " << label;
    }
  }
  // The skip leaves the test at once, and only when no program was found outside CI. In CI an
  // empty corpus goes on to the comparison below and fails as 0 against 3, and a partly present
  // corpus, say 2 of 3, fails everywhere.
  if (found == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus not present";
  EXPECT_EQ(found, std::size(cases));
}

}  // namespace
}  // namespace zuviz::cli::testing
