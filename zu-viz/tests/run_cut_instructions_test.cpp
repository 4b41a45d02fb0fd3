// Code that ends in an instruction cut short by the end of the input. Every
// pass that steps from instruction to instruction by the decoded length
// meets the cut one last: a pass that stepped over it without checking what
// is left read past the end, or wrapped its count of the bytes left and
// never stopped (the hardware scan did, growing without bound).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "run_harness.hpp"

namespace zuviz::cli {
namespace {

std::string cut_test_bytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// A GEMDOS program whose TEXT is `text` and nothing else.
std::string cut_test_program(const std::string& text) {
  std::string out("\x60\x1A", 2);
  const auto put = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  };
  put(static_cast<std::uint32_t>(text.size()));
  for (int i = 0; i < 4; ++i) put(0);
  out += std::string(2, '\0');
  out += text;
  put(0);
  return out;
}

TEST(RunCutInstructions, EveryViewEndsAtTheCut) {
  const struct {
    const char* what;
    std::string hex;
    std::vector<std::string> cpu;
  } endings[] = {
      {"JSR to an absolute long with half its address", "4EB90001", {}},
      {"MOVE.L of an immediate with one word of two", "203C0001", {}},
      {"a hardware address load, then an odd byte", "41F900FF82404E", {}},
      {"MOVE.W from an absolute long, one byte short", "4E713039FFFF82", {}},
      {"a hardware store with its address cut", "33FC000000FF82", {}},
      {"BSR.W without its displacement", "6100", {}},
      {"a return, then JMP without its address", "4E754EF9", {}},
      {"FMOVE.D of an immediate with one word of four", "F23C54000000", {"--cpu", "68030", "--fpu", "68881"}},
      {"a full extension word without its displacements", "2030013100", {"--cpu", "68030"}},
  };
  const std::vector<std::vector<std::string>> views = {
      {}, {"--inspect=all"}, {"--inspect=hw"}, {"--inspect=regions"}, {"--json"},
  };
  for (const auto& e : endings) {
    for (const bool program : {false, true}) {
      for (const auto& view : views) {
        testing::RunHarness h;
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), e.cpu.begin(), e.cpu.end());
        args.insert(args.end(), view.begin(), view.end());
        if (program) {
          args.push_back(h.folder.write("cut.prg", cut_test_program(cut_test_bytes(e.hex))));
        } else {
          args.insert(args.end(), {"--hex", e.hex});
        }
        const std::string where = std::string(e.what) + (program ? ", program" : ", raw") +
                                  (view.empty() ? std::string(", listing") : ", " + view.front());
        EXPECT_EQ(h.run(args), 0) << where << ": " << h.err();
        EXPECT_FALSE(h.out().empty()) << where;
      }
    }
  }
}

}  // namespace
}  // namespace zuviz::cli
