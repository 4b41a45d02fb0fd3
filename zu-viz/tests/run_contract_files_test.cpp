// The function contract files of a run: read in command-line order, checked
// as text, refused before any is opened where the run cannot use them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/contract_files.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli::testing {
namespace {

using Strings = std::vector<std::string>;

// A stand-in for the contract language: one contract per line, named by the
// source and the line; a line "bad" is refused with the source named.
std::expected<std::vector<FunctionContract>, DisError> line_contracts(std::string_view text,
                                                                      std::string_view source) {
  std::vector<FunctionContract> out;
  while (!text.empty()) {
    const auto lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    if (line == "bad") return std::unexpected(DisError::message(std::string(source) + ": bad contract"));
    FunctionContract contract;
    contract.name = std::string(source) + ":" + std::string(line);
    out.push_back(std::move(contract));
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  }
  return out;
}

std::vector<std::string> names(const std::vector<FunctionContract>& contracts) {
  std::vector<std::string> out;
  for (const auto& c : contracts) out.push_back(c.name);
  return out;
}

TEST(ContractFiles, FilesAreReadInCommandLineOrder) {
  const MapFs fs(Files{{"b.txt", "main\nexit"}, {"a.txt", "start"}, {"empty.txt", ""}});
  const Strings paths{"b.txt", "empty.txt", "a.txt"};
  const auto loaded = load_contract_files(fs, paths, &line_contracts);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(names(*loaded), (Strings{"b.txt:main", "b.txt:exit", "a.txt:start"}));
  EXPECT_TRUE(load_contract_files(fs, Strings{}, &line_contracts)->empty());
}

TEST(ContractFiles, FirstFailureEndsTheLoading) {
  const MapFs fs(Files{
      {"good.txt", "start"},
      {"latin1.txt", "start\ncaf\xE9\n"},
      {"cut.txt", "ab\xE2\x82"},
      {"refused.txt", "start\nbad"},
  });
  struct Case {
    Strings paths;
    std::string message;
  };
  const Case cases[] = {
      {{"good.txt", "missing.txt", "latin1.txt"}, "missing.txt: entity not found"},
      {{"latin1.txt", "missing.txt"}, "latin1.txt: invalid utf-8 sequence of 1 bytes from index 9"},
      {{"cut.txt"}, "cut.txt: incomplete utf-8 byte sequence from index 2"},
      // The reader names the file itself; nothing is put before its text.
      {{"refused.txt", "missing.txt"}, "refused.txt: bad contract"},
      // A path that is no valid text is shown with replacement characters.
      {{"mis\xFFsing.txt"}, "mis\xEF\xBF\xBDsing.txt: entity not found"},
  };
  for (const Case& c : cases) {
    const auto loaded = load_contract_files(fs, c.paths, &line_contracts);
    ASSERT_FALSE(loaded.has_value()) << ::testing::PrintToString(c.paths);
    EXPECT_EQ(loaded.error(), c.message);
  }
}

TEST(ContractFiles, RunReadsThemBetweenTheirRefusalAndTheOtherChecks) {
  struct Case {
    const char* name;
    Strings args;
    std::string message;
  };
  const Case cases[] = {
      // --entry-symbol alone would be refused by the general checks.
      {"a missing file before the general checks",
       {"--c-contracts", "missing.txt", "--entry-symbol", "x", "in.bin"}, "missing.txt: entity not found"},
      {"files in command-line order",
       {"--c-contracts", "latin1.txt", "--c-contracts=missing.txt", "in.bin"},
       "latin1.txt: invalid utf-8 sequence of 1 bytes from index 3"},
      {"the other order", {"--c-contracts=missing.txt", "--c-contracts", "latin1.txt", "in.bin"},
       "missing.txt: entity not found"},
      // Refused before any file is opened: the missing file goes unreported.
      {"no standard-library annotation", {"--no-annotate-stdlib", "--c-contracts", "missing.txt", "in.bin"},
       "--c-contracts requires an annotated 68k input or selected archive member"},
      {"no annotation at all", {"--no-annotate", "--c-contracts", "missing.txt", "in.bin"},
       "--c-contracts requires an annotated 68k input or selected archive member"},
      {"an archive without a member", {"--c-contracts", "missing.txt", "lib.a"},
       "--c-contracts requires an annotated 68k input or selected archive member"},
      {"hex input", {"--c-contracts", "missing.txt", "--hex", "4e75"}, "missing.txt: entity not found"},
  };
  for (const Case& c : cases) {
    RunHarness h;
    h.context.fs = std::make_shared<MapFs>(Files{
        {"in.bin", std::string("\x4e\x75", 2)},
        {"lib.a", "!<arch>\n"},
        {"latin1.txt", "caf\xE9\n"},
    });
    EXPECT_EQ(h.run(c.args), 1) << c.name;
    EXPECT_EQ(h.out(), "") << c.name;
    EXPECT_EQ(h.err(), "zu-viz: error: " + c.message + "\n") << c.name;
  }
}

TEST(ContractFiles, JsonRunCarriesTheFailureInItsEnvelope) {
  RunHarness h;
  h.context.fs = std::make_shared<MapFs>(Files{{"in.bin", std::string("\x4e\x75", 2)}});
  EXPECT_EQ(h.run({"--json", "--c-contracts", "missing.txt", "in.bin"}), 1);
  const auto envelope = vq::testing::parse_json(h.out());
  EXPECT_EQ(envelope["status"], "error");
  EXPECT_EQ(envelope["error"]["message"], "missing.txt: entity not found");
}

}  // namespace
}  // namespace zuviz::cli::testing
