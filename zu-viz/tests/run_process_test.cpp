// The real binary, for what only a process shows: exit statuses, the
// streams as the host sees them, and a reader that goes away.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "run_harness.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli {
namespace {

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs `shell_args` after the binary under bash; `pipe_to` receives stdout;
// `before` runs first in the same shell (a limit for the binary).
ProcessResult run_binary(const std::string& shell_args, const std::string& pipe_to = "",
                         const std::string& before = "", const std::string& binary = ZUVIZ_BINARY) {
  testing::TempFolder folder;
  const auto out = folder.path() / "out";
  const auto err = folder.path() / "err";
  const auto status = folder.path() / "status";
  std::string command = before + binary + " " + shell_args + " 2>" + err.string();
  if (pipe_to.empty()) {
    command += " >" + out.string() + "; echo $? >" + status.string();
  } else {
    command += " | " + pipe_to + " >" + out.string() + "; echo ${PIPESTATUS[0]} >" + status.string();
  }
  const std::string shell = "bash -c '" + command + "'";
  EXPECT_EQ(std::system(shell.c_str()), 0) << shell;
  ProcessResult r;
  r.status = std::stoi(slurp(status));
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

TEST(RunProcess, StatusesAndStreams) {
  struct Case {
    std::string args;
    int status;
    std::string out;
    std::string err;  // compared whole when not empty
  };
  const std::string version_line = std::string(testing::kBanner) + "\n";
  const std::vector<Case> cases = {
      {"", 1, "", "zu-viz: error: no input FILE given (see --help)\n"},
      {"--version", 0, version_line, ""},
      {"-V /nonexistent/input.prg", 0, version_line, ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run_binary(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// Refused combinations end the process with status 1 and their one line.
TEST(RunProcess, RefusedCombinations) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"--container Z.zip --org 1 --len 2",
       "--org, --len are raw-image only and cannot be used with a --container member listing"},
      {"--arch dsp --cpu auto --hex 0000", "--cpu is 68k-only and cannot be used with DSP"},
  };
  for (const auto& [args, message] : cases) {
    const ProcessResult r = run_binary(args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_EQ(r.err, "zu-viz: error: " + message + "\n") << args;
  }
}

TEST(RunProcess, UsageErrorBeatsTheVersionRoad) {
  const ProcessResult r = run_binary("-V --bogus");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--bogus"), std::string::npos);
}

// The envelope of a failed --json run is over a megabyte here (the labels
// are echoed in its command record); the reader stops after one byte.
TEST(RunProcess, ReaderThatGoesAwayEndsTheRunQuietly) {
  std::string args = "--json";
  // Made by the shell: one word of that size is more than a command line holds.
  for (int i = 0; i < 10; ++i) args += " --label=$(printf %0100000d 0)";
  args += " /nonexistent/input.prg";
  const ProcessResult r = run_binary(args, "head -c1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{");
  EXPECT_EQ(r.err, "zu-viz: error: /nonexistent/input.prg: No such file or directory (os error 2)\n");
}

// A device without end is read up to the limit, never until the memory runs
// out.
TEST(RunProcess, EndlessInputStopsAtTheLimit) {
  const ProcessResult r = run_binary("/dev/zero");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zu-viz: error: /dev/zero: the input is larger than 256 MiB, the most that is read\n");
}

// Standard output on a full device: every road that writes there fails with
// status 1 and names the device, help and version included.
TEST(RunProcess, FullStandardOutputFailsAndNamesIt) {
  testing::TempFolder folder;
  const auto program = folder.path() / "tiny.prg";
  std::ofstream(program, std::ios::binary) << testing::tiny_program();
  const std::vector<std::string> cases = {"--help", "-h", "--version", "-q " + program.string()};
  for (const std::string& args : cases) {
    const auto err = folder.path() / "err";
    const auto status = folder.path() / "status";
    const std::string command = "bash -c '" + std::string(ZUVIZ_BINARY) + " " + args + " >/dev/full 2>" +
                                err.string() + "; echo $? >" + status.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(std::stoi(slurp(status)), 1) << args;
    EXPECT_EQ(slurp(err), "zu-viz: error: failed to write to stdout: /dev/full: No space left on device\n") << args;
  }
}

// A listing replaces its output file only once it is whole. Under a
// file-size limit the write fails: the run says so, the old file keeps its
// contents and no temporary is left beside it. Without the limit the same
// run replaces the file.
TEST(RunProcess, FailedOutputWriteKeepsTheOldFile) {
  testing::TempFolder folder;
  const auto target = folder.path() / "part.asm";
  std::ofstream(target) << "old listing\n";
  std::string nops;
  for (int i = 0; i < 2000; ++i) nops += "4E71";  // a listing of some 30 KB
  const std::string args = "-q --hex " + nops + " -o " + target.string();

  const ProcessResult failed = run_binary(args, "", "ulimit -f 8; ");
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.err.find(target.string()), std::string::npos) << failed.err;
  EXPECT_EQ(slurp(target), "old listing\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "a temporary was left behind";

  const ProcessResult written = run_binary(args);
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_NE(slurp(target).find("NOP"), std::string::npos);
}

// Under a cap on its address space the tool either finishes or says it ran
// out of memory (status 1), at caps from one that leaves little room to one
// that leaves enough, on a ROM image and on noise. Each input gets a few
// caps where its runs fail part-way, on the calling thread or on a worker
// (bench/cap-sweep runs every cap from 64 to 512 MB). A sanitizer's
// runtime needs the address space for itself, so only a plain build can be
// capped: a sanitizer build runs the plain binary that ZUVIZ_PLAIN_BINARY
// names (`build/release/zu-viz/zu-viz`, say), or skips.
std::string binary_for_caps() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const char* plain = std::getenv("ZUVIZ_PLAIN_BINARY");
  return plain != nullptr && std::filesystem::exists(plain) ? std::string(plain) : std::string();
#else
  return ZUVIZ_BINARY;
#endif
}

constexpr const char* kNoPlainBinary =
    "a sanitizer build cannot run under an address-space cap; set ZUVIZ_PLAIN_BINARY";

TEST(RunProcess, MemoryCapsNeverEndInASignal) {
  const std::string binary = binary_for_caps();
  if (binary.empty()) GTEST_SKIP() << kNoPlainBinary;
  const auto rom = vq::testing::corpus_dir() / "emutos/etos192uk.img";
  if (!std::filesystem::exists(rom)) GTEST_SKIP() << "corpus not present: " << rom;
  testing::TempFolder folder;
  std::string noise(1 << 20, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (char& c : noise) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    c = static_cast<char>(x >> 56);
  }
  const std::string noise_path = folder.write("noise.bin", noise);
  const struct {
    std::string input;
    std::vector<int> caps_mb;
  } sweeps[] = {
      {rom.string(), {32, 48, 64}},
      {noise_path, {80, 128}},
  };
  std::size_t out_of_memory = 0;
  for (const auto& [input, caps_mb] : sweeps) {
    for (const int mb : caps_mb) {
      const std::string cap = "ulimit -v " + std::to_string(mb * 1024) + "; ";
      const ProcessResult r = run_binary("-q " + input + " -o /dev/null", "", cap, binary);
      const std::string where = input + " under " + std::to_string(mb) + " MB";
      if (r.status == 0) continue;
      EXPECT_EQ(r.status, 1) << where << ": " << r.err;
      EXPECT_EQ(r.err, "zu-viz: error: out of memory\n") << where;
      if (r.status == 1 && r.err == "zu-viz: error: out of memory\n") ++out_of_memory;
    }
  }
  // A sweep in which every run had room enough tried no failure at all: its
  // caps want lowering.
  EXPECT_GT(out_of_memory, 0u);
}

// A run fits under a cap a few times what it stores: what is only reserved
// counts against the cap too, and the heap's first large step (asked again
// at every later growth, it made even --version fail under 64 MB) and the
// 64 MiB heap arena of each worker thread took a cap of 192 MB from the
// listing of a ROM that stores some 20 MB.
TEST(RunProcess, SmallRunsFitUnderSmallCaps) {
  const std::string binary = binary_for_caps();
  if (binary.empty()) GTEST_SKIP() << kNoPlainBinary;
  const auto rom = vq::testing::corpus_dir() / "emutos/etos192uk.img";
  const struct {
    std::string args;
    int cap_mb;
  } cases[] = {
      {"--version", 64},
      {"-q --hex 4E714E75", 64},
      {"-q " + rom.string(), 96},
  };
  for (const auto& c : cases) {
    if (c.args.ends_with(".img") && !std::filesystem::exists(rom)) continue;
    const ProcessResult r = run_binary(c.args, "", "ulimit -v " + std::to_string(c.cap_mb * 1024) + "; ", binary);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_FALSE(r.out.empty()) << c.args;
  }
}

}  // namespace
}  // namespace zuviz::cli
