#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "main/input_acquire.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli {
namespace {

using testing::Files;
using testing::kBanner;
using testing::MapFs;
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

// -V is --version under another name: same status, same streams, whatever
// else the command line holds.
TEST(RunDriver, ShortVersionIsTheVersionOption) {
  const std::vector<std::vector<std::string>> tails = {
      {}, {"--json"}, {"--quiet"}, {"--color=always", "F"}, {"--json", "--hex", "4e75"}, {"--bogus"}, {"--json", "--json"},
  };
  for (const auto& tail : tails) {
    SCOPED_TRACE(::testing::PrintToString(tail));
    ScriptedTerminalSetup setup;
    setup.stdout_is_terminal = true;
    RunHarness with_long(setup), with_short(setup);
    std::vector<std::string> long_args{"--version"}, short_args{"-V"};
    long_args.insert(long_args.end(), tail.begin(), tail.end());
    short_args.insert(short_args.end(), tail.begin(), tail.end());
    EXPECT_EQ(with_short.run(short_args), with_long.run(long_args));
    EXPECT_EQ(with_short.out(), with_long.out());
    EXPECT_EQ(with_short.err(), with_long.err());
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

// A file above the input limit is refused by its size, before any of it is
// read (the file here is sparse: it takes no room on the disk).
TEST(RunDriver, InputAboveTheLimitIsRefused) {
  RunHarness h;
  const std::string big = h.folder.write("big.bin", "");
  std::filesystem::resize_file(big, kMaxInputBytes + 1);
  EXPECT_EQ(h.run({"-q", big}), 1);
  EXPECT_EQ(h.out(), "");
  EXPECT_EQ(h.err(), "zu-viz: error: " + big + ": the input is larger than 256 MiB, the most that is read\n");
}

// A failed allocation ends the run like any other error: the one line and
// status 1, and the envelope under --json, not an abort. Here the input's
// read fails that way.
TEST(RunDriver, AllocationFailureIsAnError) {
  RunHarness plain;
  plain.context.fs = std::make_shared<MapFs>(Files{{"in.bin", "NqNu"}}, true);
  EXPECT_EQ(plain.run({"-q", "in.bin"}), 1);
  EXPECT_EQ(plain.out(), "");
  EXPECT_EQ(plain.err(), "zu-viz: error: out of memory\n");

  RunHarness json;
  json.context.fs = std::make_shared<MapFs>(Files{{"in.bin", "NqNu"}}, true);
  EXPECT_EQ(json.run({"-q", "--json", "in.bin"}), 1);
  EXPECT_EQ(json.err(), "zu-viz: error: out of memory\n");
  const auto doc = vq::testing::parse_json(json.out());
  EXPECT_EQ(doc["status"], "error");
  EXPECT_EQ(doc["error"]["message"], "out of memory");
}

TEST(RunDriver, JsonFailureBeforeTheInputPrintsTheEnvelopeWithoutInput) {
  RunHarness h;
  EXPECT_EQ(h.run({"--json"}), 1);
  EXPECT_EQ(h.err(), "zu-viz: error: no input FILE given (see --help)\n");
  ASSERT_FALSE(h.out().empty());
  EXPECT_EQ(h.out().back(), '}');  // no line end after the envelope
  const auto doc = vq::testing::parse_json(h.out());
  EXPECT_EQ(doc["status"], "error");
  EXPECT_EQ(doc["error"], (nlohmann::json{{"code", "cli"}, {"message", "no input FILE given (see --help)"}}));
  EXPECT_TRUE(doc["command"]["input"].is_null());
  EXPECT_EQ(doc["diagnostics"], vq::testing::parse_json(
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
    const auto doc = vq::testing::parse_json(run.out());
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
      {{"--embedded-dsp", "--inspect=dsp"}, {"embedded-dsp"}},
      {{"--inspect"}, nlohmann::json::array()},
  };
  for (const Case& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--json");
    EXPECT_EQ(h.run(args), 1);
    EXPECT_EQ(vq::testing::parse_json(h.out())["command"]["inspect"], c.views) << c.args[0];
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

using testing::tiny_program;

// What is not built yet says so, plainly: it never answers as if it had
// looked, never lets a combination that a check refuses run as accepted, and
// never calls the user's input an internal error.
TEST(RunDriver, StandInsSayWhatIsNotAvailableYet) {
  const std::string prg = tiny_program();
  std::string dri(28, '\0');  // a header whose sizes are all 0 is a DRI object
  dri[0] = '\x60';
  dri[1] = '\x1a';
  const std::string bad_gst("\xFB\x01\x09" "abcdef", 9);  // a source name cut short
  std::string bad_dri = dri;  // one text word whose relocation names a symbol that is not there
  bad_dri[5] = '\x02';
  bad_dri += std::string(2, '\0') + std::string("\x00\x0E", 2);
  struct Case {
    std::vector<std::string> options;
    std::string name;
    const std::string* bytes;
    std::string message;  // after the input's path when it starts with ":"
  };
  const std::vector<Case> cases = {
      // An object that does not read is refused for what it is.
      {{}, "bad.o", &bad_gst, "GST: truncated GST object at byte 2"},
      {{}, "bad.o", &bad_dri, "DRI: <input>: error: DRI PC-relative relocation references invalid symbol record"},
  };
  for (const Case& c : cases) {
    RunHarness h;
    std::vector<std::string> args = c.options;
    const std::string path = h.folder.write(c.name, *c.bytes);
    args.insert(args.begin(), "--quiet");
    args.push_back(path);
    const std::string message = c.message.starts_with(":") ? path + " " + c.message.substr(2) : c.message;
    EXPECT_EQ(h.run(args), 1) << message;
    EXPECT_EQ(h.out(), "") << message;
    EXPECT_EQ(h.err(), "zu-viz: error: " + message + "\n");
  }
  // Plain text, while packer families are missing: no verdict on it.
  {
    RunHarness h;
    const std::string path = h.folder.write("in.txt", std::string("plain text, packed by nobody\n"));
    const std::size_t missing = vq::pack::family_index().not_available();
    const std::string why = missing == 0 ? fmt::format("{} is not a recognized packed container", path)
                                         : fmt::format("{} is not recognized by the packer families available; {} "
                                                       "packer families are not available yet",
                                                       path, missing);
    EXPECT_EQ(h.run({"--quiet", "--unpack", path}), 1);
    EXPECT_EQ(h.err(), "zu-viz: error: --unpack: " + why + "\n");
  }
}

// A refused combination ends the run with its one message, after the notes
// that came before it and before any product; the input's path stands for
// "F" in the messages below.
TEST(RunDriver, RefusalsComeAfterNotesAndBeforeAnyProduct) {
  const std::string prg = tiny_program();
  std::string cpx(512, '\0');
  cpx.replace(4, 4, "TEST");
  cpx += prg;
  const std::string raw("\x4e\x71\x4e\x75", 4);
  const std::string archive = "!<arch>\n";
  const std::string tos_path = " \u2014 pass --input-format raw to force the raw path";
  struct Case {
    std::vector<std::string> options;
    const std::string* bytes;
    std::string err;  // "F" is the input's path
  };
  const std::vector<Case> cases = {
      {{"--quiet", "--offset", "4"}, &prg,
       "zu-viz: error: --offset is raw-image only and cannot be used with a Tos input" + tos_path + "\n"},
      {{"--quiet", "--org", "1", "--len", "2"}, &prg,
       "zu-viz: error: --len is raw-image only and cannot be used with a Tos input" + tos_path + "\n"},
      {{"--quiet", "--input-format", "cpx", "--label", "4=start"}, &cpx,
       "zu-viz: error: --labels/--label is only supported for raw binary images and TOS/PRG executables, not Cpx "
       "inputs\n"},
      {{"--normalise"}, &raw,
       "note: no 0x601A header \u2014 treating F as a raw binary (org $00000000)\n"
       "zu-viz: error: --normalise applies to object files and archives; F is a Raw image (see README \u00a7 A/B "
       "diffing). Refusing rather than printing an un-normalised listing and calling it normalised.\n"},
      {{"--quiet", "--entry-symbol", "main", "--output-format", "raw"}, &prg,
       "zu-viz: error: --output-format raw is DSP-only; use --arch dsp or a DSP input\n"},
      {{"--quiet", "--arch", "68k", "--input-format", "lod"}, &prg,
       "zu-viz: error: --arch 68k cannot be combined with DSP input format Lod\n"},
      {{"--quiet", "--no-annotate-stdlib", "--c-contracts", "missing.txt"}, &prg,
       "zu-viz: error: --c-contracts requires an annotated 68k input or selected archive member\n"},
      {{"--quiet", "--arch", "dsp", "--output-format", "raw", "-o", "out.bin", "--embedded-dsp"}, &raw,
       "zu-viz: error: --output-format raw writes binary data, not a report; it cannot be combined with --inspect "
       "or --embedded-dsp\n"},
      {{"--quiet", "--disk=all", "--normalise"}, &prg, "zu-viz: error: --disk cannot be combined with --normalise\n"},
      {{"--quiet", "--inspect", "symbols"}, &archive,
       "zu-viz: error: archive --inspect <view> requires --archive-member NAME|INDEX (bare --inspect lists "
       "members only)\n"},
  };
  for (const Case& c : cases) {
    RunHarness h;
    const std::string path = h.folder.write("in", *c.bytes);
    std::vector<std::string> args = c.options;
    args.push_back(path);
    std::string err = c.err;
    for (std::size_t at = err.find(" F "); at != std::string::npos; at = err.find(" F ", at)) {
      err.replace(at + 1, 1, path);
    }
    EXPECT_EQ(h.run(args), 1) << c.err;
    EXPECT_EQ(h.out(), "") << c.err;
    EXPECT_EQ(h.err(), err);
  }
  // --org alone is a program's load base, not a raw-image option.
  RunHarness h;
  EXPECT_EQ(h.run({"--quiet", "--org", "0x1000", h.folder.write("in.prg", prg)}), 0) << h.err();
}

}  // namespace
}  // namespace zuviz::cli
