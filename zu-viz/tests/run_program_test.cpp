// The refusals of the program and raw-image road: each ends the run with its
// message and status 1 before any listing is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_harness.hpp"

namespace zuviz::cli::testing {
namespace {

struct RefusalCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> options;
  std::string message;
};

TEST(RunProgram, RefusalsEndTheRunWithTheirMessage) {
  const std::string hundred(100, '\x4e');
  std::string bad_magic(28, '\0');
  bad_magic[0] = '\x60';
  bad_magic[1] = '\x1b';
  std::string short_sections(28, '\0');
  short_sections[0] = '\x60';
  short_sections[1] = '\x1a';
  short_sections[5] = '\x10';  // 16 bytes of TEXT that the file does not hold

  const RefusalCase cases[] = {
      {"offset at the end", hundred, {"--input-format", "raw", "--offset", "100"},
       "--offset 100 is at or past the end of 100-byte file"},
      {"offset wins over len 0", hundred, {"--input-format", "raw", "--offset", "200", "--len", "0"},
       "--offset 200 is at or past the end of 100-byte file"},
      {"len 0", hundred, {"--input-format", "raw", "--len", "0"},
       "--len 0 selects no bytes to disassemble"},
      {"bad magic", bad_magic, {"--input-format", "tos"}, "bad magic: 0x601B (expected 0x601A)"},
      {"sections past the end", short_sections, {}, "file too short for declared section sizes"},
  };
  for (const RefusalCase& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.options;
    args.push_back(h.folder.write("in.bin", c.bytes));
    EXPECT_EQ(h.run(args), 1) << c.name;
    EXPECT_EQ(h.out(), "") << c.name;
    EXPECT_NE(h.err().find("zu-viz: error: " + c.message + "\n"), std::string::npos)
        << c.name << ": " << h.err();
  }
}

// Until user definitions are applied, a run that is given them stops rather
// than listing as if they had not been asked for.
TEST(RunProgram, UserDefinitionsAreNeverDroppedSilently) {
  const std::vector<std::vector<std::string>> option_sets = {
      {"--label", "$0:start"}, {"--equate", "FOO=1"}, {"--comment", "$0=hello"},
      {"--region-code", "$0:$2"}, {"--sym", "none.sym"}, {"--explain", "$0"}};
  for (const auto& options : option_sets) {
    RunHarness h;
    std::vector<std::string> args = {"--input-format", "raw"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(h.folder.write("in.bin", std::string("\x4e\x75", 2)));
    EXPECT_EQ(h.run(args), 1) << options[0];
    EXPECT_EQ(h.out(), "") << options[0];
    EXPECT_NE(h.err().find("is not available yet"), std::string::npos) << h.err();
  }
}

TEST(RunProgram, RawWindowStartsAtOrgPlusOffset) {
  RunHarness h;
  const std::string file = h.folder.write("in.bin", std::string("\x4e\x71\x4e\x75", 4));
  ASSERT_EQ(h.run({"--input-format", "raw", "--org", "$1000", "--offset", "2", "--json", file}), 0)
      << h.err();
  EXPECT_NE(h.out().find("raw@$00001002"), std::string::npos) << h.out();
}

}  // namespace
}  // namespace zuviz::cli::testing
