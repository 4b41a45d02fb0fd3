/*
 * Checks how a run hands over its product and its messages: listing text to stdout or the `-o`
 * file, warnings and errors to stderr, and under JSON a single envelope on stdout. DeliveryHarness
 * holds a RunState over a scripted terminal that captures both streams, and the delivery functions
 * are called on it directly. Fatal paths end by throwing RunExit, which exit_status turns into a
 * status to compare. The envelope gathers listings, outputs and diagnostics in the state until
 * finish_json_envelope or a fatal exit prints it. The stdout failure test uses real host streams
 * instead, and the last test drives whole runs through RunHarness.
 */
#include "main/delivery.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>
#include <iterator>
#include <memory>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <vq/fs/real_fs.hpp>

#include "main/run_exit.hpp"
#include "main/status_line.hpp"
#include "core/dis_error.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"

namespace zuviz::cli {
namespace {

using testing::TempFolder;

// A run state over a scripted terminal and a reporter whose spinner never
// runs by itself, as the run driver holds them after input acquisition.
struct DeliveryHarness {
  // Style and terminal are filled in before the reporter is made, because it is built from both.
  // With `json` the state gets an envelope, and the functions under test then record into it as
  // well as writing to the terminal.
  explicit DeliveryHarness(bool status_line = false, bool json = false) {
    ScriptedTerminalSetup setup;
    setup.stdout_is_terminal = status_line;
    terminal = std::make_shared<ScriptedTerminal>(setup);
    state.input_name = "prog.prg";
    state.terminal = terminal;
    state.style.status_line = status_line;
    state.fs = vq::fs::new_shared_real_fs();
    if (json) state.envelope = new_json_envelope(nlohmann::json::object());
    ProgressReporterOptions options;
    // A spinner running on its own could add frames to the captured stderr at any moment, and the
    // exact comparisons below would depend on timing.
    options.start_spinner = false;
    progress = std::move(*new_progress_reporter(state.style, terminal, std::move(options)));
    // The state points into this same object, so a harness must stay where it was built; a copy
    // would still point at the first one's reporter.
    state.progress = &progress;
    progress_start(progress, "Disassembling", state.input_name);
  }

  // Runs `fn`, which must end the run, and returns the status it ended with.
  template <typename Fn>
  int exit_status(Fn&& fn) {
    try {
      // Only RunExit is caught here. Another exception leaves the helper and fails the test under
      // its own name instead of passing for an ended run.
      fn();
    } catch (const RunExit& e) {
      return e.status;
    }
    ADD_FAILURE() << "the run did not end";
    // No case expects -1, so the caller's own comparison fails too.
    return -1;
  }

  // Members are destroyed in reverse order, so the reporter goes before the state and the terminal
  // it was built from.
  std::shared_ptr<ScriptedTerminal> terminal;
  RunState state;
  ProgressReporter progress;
  TempFolder folder;
};

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
// string, so a missing output shows up as a mismatch against the expected text.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Delivery, ProductSizeIsGroupedOnTheStatusLine) {
  // Seven digits need two separators, which also shows that the grouping repeats: 1234567 becomes
  // 1,234,567.
  const std::string product(1234567, 'x');
  DeliveryHarness to_stdout(/*status_line=*/true);
  write_output_text(to_stdout.state, to_stdout.progress, product);
  EXPECT_EQ(to_stdout.terminal->captured_stdout(), product);
  EXPECT_NE(to_stdout.terminal->captured_stderr().find("Disassembling prog.prg (1,234,567 bytes)"),
            std::string::npos);

  DeliveryHarness to_file(/*status_line=*/true);
  const std::string path = (to_file.folder.path() / "F.s").string();
  // With an output path set, the product leaves stdout altogether, and the status line names the
  // path after the same grouped size.
  to_file.state.output = path;
  write_output_text(to_file.state, to_file.progress, product);
  EXPECT_EQ(to_file.terminal->captured_stdout(), "");
  EXPECT_EQ(read_file(path), product);
  EXPECT_NE(to_file.terminal->captured_stderr().find("(1,234,567 bytes \u2192 " + path + ")"), std::string::npos);
}

// The warning and error outlets show what an outside text brought into a
// message with its control characters escaped, keep its own line breaks,
// and leave text already shown escaped as it is; the envelope records the
// same text. (Notes paint their parts: those are escaped where painted.)
TEST(Delivery, MessagesNeverCarryRawControlCharacters) {
  // Holds an ESC, a BEL and the C1 control U+009B (bytes C2 9B), which must be escaped, beside a
  // line break, a dash and an escape already spelled out, which must stay.
  const std::string raw = "a\x1b[2Jb\nsecond\x07 \xc2\x9b line \u2014 \\u{1b}";
  const std::string shown = "a\\u{1b}[2Jb\nsecond\\u{7} \\u{9b} line \u2014 \\u{1b}";
  EXPECT_EQ(shown_message(raw), shown);
  EXPECT_EQ(shown_message(shown), shown);
  const struct {
    const char* outlet;
    std::function<void(DeliveryHarness&)> write;
    // The label is both the expected prefix on stderr and the mark by which the loop tells the
    // error case from the warning case.
    std::string label;
  } cases[] = {
      {"warning", [&](DeliveryHarness& h) { print_warning(h.state, raw); }, "zu-viz: warning: "},
      {"error", [&](DeliveryHarness& h) { EXPECT_EQ(h.exit_status([&] { exit_with_error(h.state, raw); }), 1); },
       "zu-viz: error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outlet);
    DeliveryHarness h(false, /*json=*/true);
    c.write(h);
    EXPECT_EQ(h.terminal->captured_stderr(), c.label + shown + "\n");
    // Only the error ends the run and so prints the envelope. After the warning the envelope still
    // waits in the state, and stdout holds nothing to parse.
    if (c.label == "zu-viz: error: ") {
      const auto doc = vq::testing::parse_json(h.terminal->captured_stdout());
      EXPECT_EQ(doc["error"]["message"], shown) << doc.dump();
      // A fatal error is entered twice in the envelope, as the `error` member and as a diagnostic.
      // No warning came before it here, so it is diagnostic 0.
      EXPECT_EQ(doc["diagnostics"][0]["message"], shown) << doc.dump();
    }
  }
}

TEST(Delivery, UnwritableOutputFileIsFatal) {
  DeliveryHarness h;
  h.state.output = "/nonexistent/x.s";
  EXPECT_EQ(h.exit_status([&] { write_output_text(h.state, h.progress, "listing\n"); }), 1);
  // A failed write to the file must not fall back to printing the listing on stdout.
  EXPECT_EQ(h.terminal->captured_stdout(), "");
  EXPECT_EQ(h.terminal->captured_stderr(), "zu-viz: error: /nonexistent/x.s: No such file or directory (os error 2)\n");
}

TEST(Delivery, AnOutputThatIsNoRegularFileIsWrittenInPlace) {
  DeliveryHarness h;
  const auto pipe = h.folder.path() / "listing.pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // The reading end is open before the write, so the write neither waits
  // nor blocks on a pipe that the product would have renamed away.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  h.state.output = pipe.string();
  write_output_text(h.state, h.progress, "listing\n");
  char buffer[64] = {};
  // The 8 bytes stay in the pipe after the writer has closed it, since the reading end is still
  // open. A result of 0 or -1 becomes an empty string below and fails the comparison.
  const auto got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "listing\n");
  // The error_code overload returns false for a path that has vanished instead of throwing, so the
  // failure is reported with the message given here.
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_fifo(pipe, error)) << "the pipe was replaced by a file";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(h.folder.path()), {}), 1)
      << "a temporary file was left beside the output";
}

// What an existing `-o` file is (a link, a file with two names, a file of
// a given mode) decides how it is written; the link, the names and the mode
// stay, nothing is left beside it, and a read-only file is not touched.
TEST(Delivery, ExistingOutputFilesKeepWhatTheyAre) {
  namespace stdfs = std::filesystem;
  // `make` prepares the folder and `check` looks at it after the write. A status other than 0
  // means that the write must end the run with that status.
  struct Case {
    std::string name;
    std::function<stdfs::path(const stdfs::path&)> make;  // returns the -o path
    std::function<void(const stdfs::path&)> check;
    int status = 0;
  };
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  // Comparing the full list also reveals a temporary file left behind.
  const auto entries = [](const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<Case> cases = {
      {"symbolic link",
       [](const stdfs::path& dir) {
         // The unnamed stream is closed at the end of this statement, so the old text is on disk
         // before the link is made.
         std::ofstream(dir / "target.s") << "old\n";
         // A relative link target is resolved from the folder of the link, not from the working
         // directory of the test.
         stdfs::create_symlink("target.s", dir / "link.s");
         return dir / "link.s";
       },
       [&](const stdfs::path& dir) {
         EXPECT_TRUE(stdfs::is_symlink(dir / "link.s"));
         EXPECT_EQ(read_file(dir / "target.s"), "listing\n");
         EXPECT_EQ(entries(dir), (std::vector<std::string>{"link.s", "target.s"}));
       }},
      {"link to a link in another folder",
       [](const stdfs::path& dir) {
         stdfs::create_directory(dir / "real");
         std::ofstream(dir / "real" / "t.s") << "old\n";
         stdfs::create_symlink("real/t.s", dir / "first.s");
         // Two steps lead to the file: second.s to first.s by an absolute path, then to real/t.s
         // by a relative one. Stopping after one step would replace first.s with a regular file.
         stdfs::create_symlink(dir / "first.s", dir / "second.s");
         return dir / "second.s";
       },
       [&](const stdfs::path& dir) {
         EXPECT_TRUE(stdfs::is_symlink(dir / "first.s"));
         EXPECT_TRUE(stdfs::is_symlink(dir / "second.s"));
         EXPECT_EQ(read_file(dir / "real" / "t.s"), "listing\n");
         // The file written to is in this folder, so a leftover temporary file would be looked for
         // here rather than beside the link.
         EXPECT_EQ(entries(dir / "real"), (std::vector<std::string>{"t.s"}));
       }},
      {"dangling link",
       [](const stdfs::path& dir) {
         // The target does not exist yet. The write has to create new.s through the link instead
         // of putting a regular file in the link's place.
         stdfs::create_symlink("new.s", dir / "link.s");
         return dir / "link.s";
       },
       [&](const stdfs::path& dir) {
         EXPECT_TRUE(stdfs::is_symlink(dir / "link.s"));
         EXPECT_EQ(read_file(dir / "new.s"), "listing\n");
       }},
      {"hard link",
       [](const stdfs::path& dir) {
         std::ofstream(dir / "a.s") << "old\n";
         stdfs::create_hard_link(dir / "a.s", dir / "b.s");
         return dir / "a.s";
       },
       [&](const stdfs::path& dir) {
         // Read through the other name on purpose: a new file renamed over a.s would leave b.s
         // with the old text and bring the link count down to 1.
         EXPECT_EQ(read_file(dir / "b.s"), "listing\n");
         EXPECT_EQ(stdfs::hard_link_count(dir / "a.s"), 2u);
         EXPECT_EQ(entries(dir), (std::vector<std::string>{"a.s", "b.s"}));
       }},
      {"private mode",
       [](const stdfs::path& dir) {
         std::ofstream(dir / "p.s") << "old\n";
         // Mode 0600 differs from what a newly created file gets under a usual umask, so a
         // replacement that forgot to carry the mode over would be noticed.
         stdfs::permissions(dir / "p.s", stdfs::perms::owner_read | stdfs::perms::owner_write);
         return dir / "p.s";
       },
       [&](const stdfs::path& dir) {
         EXPECT_EQ(read_file(dir / "p.s"), "listing\n");
         EXPECT_EQ(stdfs::status(dir / "p.s").permissions(), stdfs::perms::owner_read | stdfs::perms::owner_write);
       }},
      {"read-only file",
       [](const stdfs::path& dir) {
         std::ofstream(dir / "ro.s") << "old\n";
         // Renaming a new file over this one needs write permission on the folder only, so the
         // system would not prevent it. The refusal has to come from a look at the file's own
         // mode.
         stdfs::permissions(dir / "ro.s", stdfs::perms::owner_read | stdfs::perms::group_read);
         return dir / "ro.s";
       },
       [&](const stdfs::path& dir) {
         EXPECT_EQ(read_file(dir / "ro.s"), "old\n");
         EXPECT_EQ(entries(dir), (std::vector<std::string>{"ro.s"}));
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness brings its own folder, which keeps the exact directory listings free of
    // files from other cases.
    DeliveryHarness h;
    const stdfs::path output = c.make(h.folder.path());
    h.state.output = output.string();
    if (c.status == 0) {
      write_output_text(h.state, h.progress, "listing\n");
      EXPECT_EQ(h.terminal->captured_stderr(), "");
    } else {
      EXPECT_EQ(h.exit_status([&] { write_output_text(h.state, h.progress, "listing\n"); }), c.status);
      EXPECT_EQ(h.terminal->captured_stderr(),
                "zu-viz: error: " + output.string() + ": the file is read-only; not replaced\n");
    }
    c.check(h.folder.path());
  }
}

TEST(Delivery, JsonListingGoesIntoTheEnvelopeAndTheOutputFile) {
  DeliveryHarness h(/*status_line=*/false, /*json=*/true);
  const std::string path = (h.folder.path() / "out.s").string();
  h.state.output = path;
  const std::string listing = "\tmoveq\t#0,d0\n";
  // The file is written at this call, while the envelope only notes its path and size and keeps a
  // copy of the listing for later.
  emit_listing_output(h.state, h.progress, "disassembly", "TOS", listing, std::nullopt, std::nullopt);
  EXPECT_EQ(read_file(path), listing);
  EXPECT_EQ(h.terminal->captured_stdout(), "");  // the envelope comes last

  finish_json_envelope(h.state, h.progress);
  // Printing empties the optional, and that is what makes the second call further down do nothing.
  EXPECT_FALSE(h.state.envelope.has_value());
  const std::string out = h.terminal->captured_stdout();
  ASSERT_FALSE(out.empty());
  // The envelope ends at its closing brace, with no line break after it.
  EXPECT_EQ(out.back(), '}');
  const auto doc = vq::testing::parse_json(out);
  EXPECT_EQ(doc["status"], "ok");
  // The path is pasted into JSON source without escaping, which works as long as the folder name
  // holds no quote or backslash.
  EXPECT_EQ(doc["outputs"], vq::testing::parse_json(
                                R"([{"path":")" + path + R"(","kind":"artifact","bytes":)" +
                                std::to_string(listing.size()) + "}]"));
  ASSERT_EQ(doc["listings"].size(), 1U);
  EXPECT_EQ(doc["listings"][0]["text"], listing);
  EXPECT_EQ(doc["listings"][0]["source"], "prog.prg");
  EXPECT_EQ(doc["listings"][0]["kind"], "disassembly");
  // Member order of an output record is fixed, not sorted.
  EXPECT_LT(out.find("\"path\""), out.find("\"kind\": \"artifact\""));
  // Order is checked on the printed text because parsing into nlohmann::json sorts the members.
  // The value is part of the search text since the listing record has a `kind` of its own,
  // "disassembly".
  EXPECT_LT(out.find("\"kind\": \"artifact\""), out.find("\"bytes\""));

  // Printed once only.
  finish_json_envelope(h.state, h.progress);
  EXPECT_EQ(h.terminal->captured_stdout(), out);
}

TEST(Delivery, JsonListingWithoutOutputFileStaysInTheEnvelope) {
  DeliveryHarness h(false, true);
  nlohmann::json summary = {{"input_kind", "Tos"}};
  emit_listing_output(h.state, h.progress, "disassembly", "TOS", "rts\n", summary, std::nullopt);
  EXPECT_EQ(h.terminal->captured_stdout(), "");
  ASSERT_TRUE(h.state.envelope.has_value());
  // Outputs lists files that were written, so without `-o` it stays empty although a listing was
  // delivered.
  EXPECT_TRUE(h.state.envelope->outputs.empty());
  ASSERT_EQ(h.state.envelope->summaries.size(), 1U);
  // The summary is filed under the state's input name, which the caller does not pass.
  EXPECT_EQ(h.state.envelope->summaries[0].source, "prog.prg");
}

TEST(Delivery, WarningThenFatalErrorUnderJson) {
  DeliveryHarness h(false, true);
  // An odd address, printed in the warning as eight hex digits: 0x0001000F becomes $0001000F.
  const std::uint32_t addresses[] = {0x0001000F};
  print_warnings(h.state, addresses);
  EXPECT_EQ(h.exit_status([&] { exit_with_message(h.state, "something broke"); }), 1);

  const std::string warning =
      "user comment at $0001000F matches no listing line (an odd address, or one inside an instruction or data "
      "word); the comment is not emitted";
  EXPECT_EQ(h.terminal->captured_stderr(),
            "zu-viz: warning: " + warning + "\nzu-viz: error: something broke\n");
  const std::string out = h.terminal->captured_stdout();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '}');
  const auto doc = vq::testing::parse_json(out);
  EXPECT_EQ(doc["status"], "error");
  // The code is "cli" for a failure given as a plain message.
  EXPECT_EQ(doc["error"], (nlohmann::json{{"code", "cli"}, {"message", "something broke"}}));
  // Diagnostics keep the order in which they were issued, so the warning stands before the error
  // that ended the run.
  EXPECT_EQ(doc["diagnostics"],
            vq::testing::parse_json(R"([{"severity":"warning","message":")" + warning +
                                  R"("},{"severity":"error","message":"something broke"}])"));
  // The fatal exit takes the envelope out of the state as it prints it, so a later finish has
  // nothing to print.
  EXPECT_FALSE(h.state.envelope.has_value());
}

TEST(Delivery, WarningKeepsTheStatusOkAndIsPaintedWithColour) {
  DeliveryHarness h(false, true);
  h.state.style.colour = true;
  print_warning(h.state, "careful");
  // Only the label is painted, in bold cyan, and the reset comes before the message text.
  EXPECT_EQ(h.terminal->captured_stderr(), "\x1b[1m\x1b[36mzu-viz: warning:\x1b[0m careful\n");
  finish_json_envelope(h.state, h.progress);
  // A warning is recorded but does not make the run a failed one; the status turns to "error" only
  // through a fatal exit.
  EXPECT_EQ(vq::testing::parse_json(h.terminal->captured_stdout())["status"], "ok");
}

TEST(Delivery, FatalErrorsAndTheirMessages) {
  struct Case {
    std::function<void(RunState&)> fail;
    std::string message;
  };
  // The offset errors take the offset first and the size second. The plain DisError is shown
  // without a file name, while the disk, loader and CPX errors put the input name in front.
  const std::vector<Case> cases = {
      {[](RunState& s) { exit_offset_past_file(s, 4096, 100); }, "--offset 4096 is past end of 100-byte file"},
      {[](RunState& s) { exit_offset_past_boot_sector(s, 600, 512); },
       "--offset 600 is past end of 512-byte boot sector"},
      {[](RunState& s) { exit_with_disk_error(s, "not an MSA image (bad magic)"); },
       "prog.prg: not an MSA image (bad magic)"},
      {[](RunState& s) { exit_with_dis_error(s, DisError::bad_magic(0x1234)); },
       "bad magic: 0x1234 (expected 0x601A)"},
      // The loaders' errors name the file.
      {[](RunState& s) { exit_with_loader_error(s, DisError::sections_too_short()); },
       "prog.prg: file too short for declared section sizes"},
      {[](RunState& s) { exit_with_cpx_error(s, CpxError::too_short(12)); },
       "prog.prg: CPX file too short: 12 bytes (minimum 540)"},
  };
  for (const Case& c : cases) {
    DeliveryHarness h(/*status_line=*/true);
    // Drops what the constructor drew when it started the progress line, so that the comparison
    // covers the exit alone.
    h.terminal->clear_captured();
    EXPECT_EQ(h.exit_status([&] { c.fail(h.state); }), 1);
    // The status line is wiped before the error line.
    EXPECT_EQ(h.terminal->captured_stderr(), "\r\x1b[0Kzu-viz: error: " + c.message + "\n");
  }
}

TEST(Delivery, EarlyExitsNeverClearTheStatusLine) {
  // This exit gets the terminal, the colour choice and the envelope one by one instead of a
  // RunState, so it can serve before a state exists. It has no status line to wipe, hence no
  // "\r\x1b[0K" in front even though the harness has one running.
  DeliveryHarness h(true, true);
  h.terminal->clear_captured();
  EXPECT_EQ(h.exit_status([&] {
    exit_read_failure(*h.terminal, true, std::move(h.state.envelope), "F", "permission denied");
  }),
            1);
  EXPECT_EQ(h.terminal->captured_stderr(), "\x1b[1m\x1b[31mzu-viz: error:\x1b[0m F: permission denied\n");
  EXPECT_EQ(vq::testing::parse_json(h.terminal->captured_stdout())["error"]["message"], "F: permission denied");
}

TEST(Delivery, BrokenPipeIsRecognisedInAnyLetterCase) {
  struct Case {
    TerminalError error;
    bool broken;
  };
  // Both the kind and the text count: the same words in an `unsupported` error are no broken pipe,
  // and an `io` error with other words is none either.
  const std::vector<Case> cases = {
      {TerminalError::io("Broken pipe"), true},
      {TerminalError::io("write failed: BROKEN PIPE (os error 32)"), true},
      {TerminalError::io("No space left on device"), false},
      {TerminalError::unsupported("broken pipe"), false},
      {TerminalError::canceled(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_broken_pipe_error(c.error), c.broken) << c.error.detail;
}

// The host terminal over streams whose failures are real host failures.
TEST(Delivery, StdoutWriteFailures) {
  // By default SIGPIPE would kill the test process at the write. Ignored, it lets the write fail
  // with EPIPE, which the terminal can report.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody will ever read
  std::FILE* gone = fdopen(fds[1], "w");
  // /dev/full refuses writes with "No space left on device". Not all systems have it, so `full`
  // may be null and its part is then skipped.
  std::FILE* full = std::fopen("/dev/full", "w");
  std::FILE* err = std::tmpfile();
  ASSERT_NE(gone, nullptr);
  ASSERT_NE(err, nullptr);

  // Returns -1 when the write went through without ending the run, so a missed failure cannot be
  // taken for the status 0 of a broken pipe.
  auto status_of = [](Terminal& t, std::string_view text) {
    try {
      write_stdout_or_exit(t, StdoutWrite::Text, text);
    } catch (const RunExit& e) {
      return e.status;
    }
    return -1;
  };
  HostTerminal to_gone(stdin, gone, err);
  // A reader that has gone away ends the run quietly with status 0, while a full device is a true
  // error with status 1.
  EXPECT_EQ(status_of(to_gone, "listing\n"), 0);
  if (full != nullptr) {
    HostTerminal to_full(stdin, full, err);
    EXPECT_EQ(status_of(to_full, "listing\n"), 1);
    std::fclose(full);
  }
  // The stream was written to, and C requires a repositioning before it may be read. The 256 bytes
  // leave room for the whole message, and the resize cuts the string to what was read.
  std::rewind(err);
  std::string written(256, '\0');
  written.resize(std::fread(written.data(), 1, written.size(), err));
  // Both terminals share `err`, so finding just this one line also proves that the broken pipe
  // printed nothing.
  EXPECT_EQ(written, full != nullptr
                         ? "zu-viz: error: failed to write to stdout: /dev/full: No space left on device\n"
                         : "");
  std::fclose(gone);
  std::fclose(err);
}

}  // namespace
}  // namespace zuviz::cli

namespace zuviz::cli {
namespace {

// `-o` naming the input by any of its names ends the run before anything
// is written; the input keeps its bytes.
TEST(Delivery, OutputThatIsTheInputIsRefused) {
  namespace stdfs = std::filesystem;
  struct Case {
    std::string name;
    // A function rather than a list, because the paths depend on a folder that exists only once
    // the harness is built, and because the link cases must create their link first.
    std::function<std::vector<std::string>(const stdfs::path&)> args;  // after the input is made
    std::string shown_output;  // relative to the folder
  };
  const std::vector<Case> cases = {
      {"same path", [](const stdfs::path& d) { return std::vector<std::string>{"-q", (d / "self.prg").string(), "-o", (d / "self.prg").string()}; }, "self.prg"},
      {"other spelling", [](const stdfs::path& d) { return std::vector<std::string>{"-q", (d / "self.prg").string(), "-o", (d / "." / "self.prg").string()}; }, "./self.prg"},
      {"symbolic link",
       [](const stdfs::path& d) {
         stdfs::create_symlink("self.prg", d / "link.s");
         return std::vector<std::string>{"-q", (d / "self.prg").string(), "-o", (d / "link.s").string()};
       },
       "link.s"},
      {"hard link",
       [](const stdfs::path& d) {
         stdfs::create_hard_link(d / "self.prg", d / "hard.s");
         return std::vector<std::string>{"-q", (d / "self.prg").string(), "-o", (d / "hard.s").string()};
       },
       "hard.s"},
      {"container",
       [](const stdfs::path& d) {
         return std::vector<std::string>{"-q", "--container", (d / "self.prg").string(), "-o", (d / "self.prg").string()};
       },
       "self.prg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::RunHarness h;
    const std::string program = testing::tiny_program();
    h.folder.write("self.prg", program);
    EXPECT_EQ(h.run(c.args(h.folder.path())), 1);
    // Joining paths does not normalise them, so "./self.prg" stays in the expected text: the
    // message repeats the output as it was spelled on the command line.
    EXPECT_EQ(h.err(), "zu-viz: error: " + (h.folder.path() / c.shown_output).string() +
                           ": the output file is the input file; refusing to overwrite it\n");
    EXPECT_EQ(read_file(h.folder.path() / "self.prg"), program);
  }
  // The files read beside the input are as safe from `-o`, and the refusal
  // comes before any of them is read as what it is meant to be.
  for (const std::string option : {"--sym", "--labels", "--equates", "--comments", "--regions", "--c-contracts", "--stos-source"}) {
    SCOPED_TRACE(option);
    testing::RunHarness h;
    h.folder.write("self.prg", testing::tiny_program());
    const std::string side = h.folder.write("side.txt", "# the user's own table\n");
    EXPECT_EQ(h.run({"-q", (h.folder.path() / "self.prg").string(), option, side, "-o", side}), 1);
    // The message names the option through which the file was given, so the user sees which of
    // several side files clashes with `-o`.
    EXPECT_EQ(h.err(), "zu-viz: error: " + side + ": the output file is the " + option +
                           " file; refusing to overwrite it\n");
    EXPECT_EQ(read_file(side), "# the user's own table\n");
  }
  // Another file beside it is written as usual.
  testing::RunHarness h;
  h.folder.write("self.prg", testing::tiny_program());
  EXPECT_EQ(h.run({"-q", (h.folder.path() / "self.prg").string(), "-o", (h.folder.path() / "self.s").string()}), 0)
      << h.err();
  const std::string listing = read_file(h.folder.path() / "self.s");
  // Either letter case is accepted, since this check is about the listing reaching the file and
  // not about its style.
  EXPECT_TRUE(listing.find("nop") != std::string::npos || listing.find("NOP") != std::string::npos) << listing;
}

}  // namespace
}  // namespace zuviz::cli
