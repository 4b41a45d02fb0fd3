#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_harness.hpp"

namespace zuviz::cli {
namespace {

using testing::kBanner;
using testing::RunHarness;

constexpr const char* kVersionEnvelope = R"({
  "schema": 1,
  "tool": "zu-viz",
  "version": "0.11.36",
  "status": "ok",
  "command": {
    "version": true
  },
  "outputs": [],
  "summaries": [],
  "listings": [],
  "diagnostics": []
}
)";

TEST(RunDriver, NoInputIsAFatalErrorNotAUsageError) {
  RunHarness h;
  EXPECT_EQ(h.run({}), 1);
  EXPECT_EQ(h.out(), "");
  EXPECT_EQ(h.err(), "zu-viz: error: no input FILE given (see --help)\n");
}

TEST(RunDriver, NoInputOnATerminalShowsTheMastheadFirst) {
  ScriptedTerminalSetup setup;
  setup.stdout_is_terminal = true;
  RunHarness h(setup, /*no_color=*/true);
  EXPECT_EQ(h.run({}), 1);
  EXPECT_EQ(h.err(), std::string(kBanner) + "\nzu-viz: error: no input FILE given (see --help)\n");
}

TEST(RunDriver, VersionRoad) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string text_line = std::string(kBanner) + "\n";
  const std::vector<Case> cases = {
      {{"--version"}, text_line},
      {{"-V"}, text_line},
      // The FILE is never read: it does not even exist.
      {{"--version", "--json", "/nonexistent/F"}, kVersionEnvelope},
      {{"-V", "--quiet", "--cpu", "68040", "--fpu", "68881"}, text_line},
  };
  for (const Case& c : cases) {
    ScriptedTerminalSetup setup;
    setup.stdout_is_terminal = true;  // no masthead, no status line even so
    RunHarness h(setup);
    EXPECT_EQ(h.run(c.args), 0) << c.args[0];
    EXPECT_EQ(h.out(), c.out) << c.args[0];
    EXPECT_EQ(h.err(), "") << c.args[0];
  }
}

TEST(RunDriver, UsageErrorsComeBeforeTheVersionRoad) {
  RunHarness h;
  EXPECT_EQ(h.run({"-V", "--bogus"}), 2);
  EXPECT_EQ(h.out(), "");
  EXPECT_NE(h.err().find("--bogus"), std::string::npos);
}

TEST(RunDriver, HelpIsAnsweredOnStandardOutput) {
  RunHarness h;
  EXPECT_EQ(h.run({"--help"}), 0);
  EXPECT_NE(h.out().find("Usage: zu-viz"), std::string::npos);
  // The --banner help shows the same notice of rights as the banner.
  EXPECT_NE(h.out().find("- line: One plain line (`zu-viz X.Y.Z - (c) 2026 the zu-viz authors`)"), std::string::npos);
  EXPECT_EQ(h.err(), "");
}

TEST(RunDriver, UnreadableInputCarriesTheHostReason) {
  RunHarness h;
  const std::string missing = (h.folder.path() / "missing.prg").string();
  EXPECT_EQ(h.run({missing}), 1);
  EXPECT_EQ(h.out(), "");
  EXPECT_EQ(h.err(), "zu-viz: error: " + missing + ": No such file or directory (os error 2)\n");
}

TEST(RunDriver, JsonFailureBeforeTheInputPrintsTheEnvelopeWithoutInput) {
  RunHarness h;
  EXPECT_EQ(h.run({"--json"}), 1);
  EXPECT_EQ(h.err(), "zu-viz: error: no input FILE given (see --help)\n");
  ASSERT_FALSE(h.out().empty());
  EXPECT_EQ(h.out().back(), '}');  // no line end after the envelope
  const auto doc = nlohmann::json::parse(h.out());
  EXPECT_EQ(doc["status"], "error");
  EXPECT_EQ(doc["error"], (nlohmann::json{{"code", "cli"}, {"message", "no input FILE given (see --help)"}}));
  EXPECT_TRUE(doc["command"]["input"].is_null());
  EXPECT_EQ(doc["diagnostics"], nlohmann::json::parse(
                                    R"j([{"severity":"error","message":"no input FILE given (see --help)"}])j"));
}

TEST(RunDriver, JsonCommandEchoesTheInput) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string input_format;
  };
  RunHarness h;
  const std::string file = h.folder.write("prog.prg", "");
  const std::vector<Case> cases = {
      // Hex input runs as a raw image, and the record says so.
      {{"--json", "--hex", "4e75", "--input-format", "auto"}, R"(--hex "4e75")", "Raw"},
      {{"--json", "--hex", "4e75", "--input-format", "tos"}, R"(--hex "4e75")", "Tos"},
      {{"--json", file}, file, "Auto"},
  };
  for (const Case& c : cases) {
    RunHarness run;
    run.run(c.args);
    const auto doc = nlohmann::json::parse(run.out());
    EXPECT_EQ(doc["command"]["input"], c.input);
    EXPECT_EQ(doc["command"]["input_format"], c.input_format);
  }
}

TEST(RunDriver, EmbeddedDspFoldsIntoTheInspectViews) {
  struct Case {
    std::vector<std::string> args;
    nlohmann::json views;
  };
  const std::vector<Case> cases = {
      {{"--embedded-dsp"}, {"embedded-dsp"}},
      {{"--embedded-dsp", "--inspect=header"}, {"header", "embedded-dsp"}},
      {{"--embedded-dsp", "--inspect=embedded-dsp"}, {"embedded-dsp"}},
      {{"--inspect"}, nlohmann::json::array()},
  };
  for (const Case& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--json");
    EXPECT_EQ(h.run(args), 1);
    EXPECT_EQ(nlohmann::json::parse(h.out())["command"]["inspect"], c.views) << c.args[0];
  }
}

TEST(RunDriver, SettingNotesArePrintedEvenUnderQuietAndJson) {
  struct Case {
    std::vector<std::string> args;
    std::string note;
  };
  const std::vector<Case> cases = {
      {{"--cpu", "68040", "--fpu", "68881"}, "zu-viz: --fpu ignored for 68040/68060 (uses its integrated FPU)\n"},
      {{"--cpu", "68060", "--fpu", "auto"}, ""},
      {{"--cpu", "coldfire", "--annotate-cycles"},
       "zu-viz: --annotate-cycles ignored for ColdFire (cycle model not available for ColdFire)\n"},
      {{"--cpu", "coldfire"}, ""},
  };
  for (const Case& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--quiet", "--json"});
    EXPECT_EQ(h.run(args), 1);
    EXPECT_EQ(h.err(), c.note + "zu-viz: error: no input FILE given (see --help)\n") << c.args[1];
  }
}

TEST(RunDriver, StosSourceFailureIsWrittenWithoutTheEnvelope) {
  RunHarness h;
  const std::string missing = (h.folder.path() / "game.bas").string();
  EXPECT_EQ(h.run({"--json", "--stos-source", missing, "x.prg"}), 1);
  EXPECT_EQ(h.out(), "");
  EXPECT_EQ(h.err(), "zu-viz: error: --stos-source " + missing + ": No such file or directory (os error 2)\n");
}

TEST(RunDriver, EmptyFileEndsBeforeAnyRoad) {
  RunHarness h;
  const std::string file = h.folder.write("empty.bin", "");
  EXPECT_EQ(h.run({"--quiet", file}), 1);
  EXPECT_EQ(h.err(), "zu-viz: error: " + file + " is empty (0 bytes): nothing to disassemble\n");
}

TEST(RunDriver, FatalErrorClearsTheStatusLineFirst) {
  ScriptedTerminalSetup setup;
  setup.stdout_is_terminal = true;
  RunHarness h(setup, /*no_color=*/true);
  const std::string file = h.folder.write("empty.bin", "");
  EXPECT_EQ(h.run({"--banner", "none", file}), 1);
  const std::string err = h.err();
  const std::string tail = "\r\x1b[0Kzu-viz: error: " + file + " is empty (0 bytes): nothing to disassemble\n";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

}  // namespace
}  // namespace zuviz::cli
