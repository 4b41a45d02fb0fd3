// Images whose last byte is the last address of the address space: every
// walk over them has to stop there rather than step on to address 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_harness.hpp"

namespace zuviz::cli::testing {
namespace {

// CLR.B D0, an F-line word, a word that holds $97, then zeros: 71 bytes,
// so that at $FFFFFFB8 the last byte is $FFFFFFFE and the image ends at the
// top. The data run after the F-line word starts 64 bytes below the top.
std::string top_image() {
  std::string bytes("\x42\x00\xF0\x00\x00\x00\x00\x97", 8);
  bytes += std::string(63, '\0');
  return bytes;
}

std::string hex_of(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// The same bytes (and a pad byte) as the TEXT of a GEMDOS program.
std::string top_program() {
  const std::string text = top_image() + std::string(1, '\0');
  std::string p(28, '\0');
  p[0] = '\x60';
  p[1] = '\x1a';
  p[5] = static_cast<char>(text.size());
  return p + text + std::string(4, '\0');
}

TEST(RunAddressTop, ImagesEndingAtTheTopAreListedWhole) {
  struct Input {
    const char* name;
    std::string org;
    bool program;  // a GEMDOS program, else the raw bytes
    bool hex;      // given with --hex rather than as a file
  };
  const Input inputs[] = {
      {"raw file", "0xFFFFFFB8", false, false},
      {"raw file one byte short of the top", "0xFFFFFFB7", false, false},
      {"--hex", "0xFFFFFFB8", false, true},
      {"GEMDOS program", "0xFFFFFFB8", true, false},
  };
  const char* const cpus[] = {"auto", "68000", "68010", "68020", "68030", "68040", "68060", "coldfire"};
  for (const Input& in : inputs) {
    for (const char* cpu : cpus) {
      for (const bool inspect : {false, true}) {
        RunHarness h;
        std::vector<std::string> args{"-m", cpu, "--org", in.org};
        if (inspect) args.push_back("--inspect");
        if (in.hex) {
          args.push_back("--hex");
          args.push_back(hex_of(top_image()));
        } else {
          args.push_back(h.folder.write("in.bin", in.program ? top_program() : top_image()));
        }
        const std::string what = std::string(in.name) + " -m " + cpu + (inspect ? " --inspect" : "");
        ASSERT_EQ(h.run(args), 0) << what << ": " << h.err();
        if (inspect) {
          EXPECT_NE(h.out().find(in.program ? "72" : "71"), std::string::npos) << what << ": " << h.out();
          continue;
        }
        // The first instruction, the F-line word and the byte $97 are all
        // there (as words at an even origin, as bytes at an odd one).
        const std::string& out = h.out();
        EXPECT_NE(out.find("CLR.B"), std::string::npos) << what << ": " << out;
        EXPECT_NE(out.find("$F000"), std::string::npos) << what << ": " << out;
        EXPECT_TRUE(out.find("$0097") != std::string::npos || out.find("$97") != std::string::npos)
            << what << ": " << out;
      }
    }
  }
}

}  // namespace
}  // namespace zuviz::cli::testing
