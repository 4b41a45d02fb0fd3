// Compiled C comes back byte-exact: the sources of bench/corpus-c (switch
// tables, 64-bit arithmetic, structures, strings) are built by GCC for each
// 680x0 model at three optimisation levels, linked at 0 into raw images,
// listed for that processor and re-assembled by GNU as. The binaries are
// made here, never stored: what the compiler writes today is the material.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>
#include <vq/testing/sweep_scope.hpp>

#include "../run_harness.hpp"
#include "dialects.hpp"
#include "reassembly.hpp"

namespace zuviz::roundtrip {
namespace {

namespace fs = std::filesystem;
using cli::testing::RunHarness;
using cli::testing::TempFolder;

fs::path corpus_folder() { return vq::testing::source_dir() / "bench/corpus-c"; }

std::vector<fs::path> c_sources() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(corpus_folder())) {
    if (entry.path().extension() == ".c") out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `command` in the shell with its messages in `log`; the error holds
// the command and the messages.
std::expected<void, std::string> run_logged(const std::string& command, const fs::path& log) {
  if (std::system(fmt::format("{} >'{}' 2>&1", command, log.string()).c_str()) == 0) return {};
  std::ifstream in(log);
  std::stringstream messages;
  messages << in.rdbuf();
  return std::unexpected(fmt::format("`{}` failed:\n{}", command, messages.str()));
}

// The raw image of the corpus for one processor and level, built as the
// scoreboard builds it: code from address 0, then read-only data and data.
std::expected<Bytes, std::string> build_image(const fs::path& folder, std::string_view cpu,
                                              std::string_view level,
                                              const std::vector<fs::path>& sources = c_sources(),
                                              std::string_view extra_flags = {}) {
  std::string files;
  for (const auto& source : sources) files += fmt::format(" '{}'", source.string());
  const fs::path elf = folder / "corpus.elf";
  const fs::path image = folder / "corpus.bin";
  const fs::path log = folder / "build.log";
  if (auto r = run_logged(
          fmt::format("m68k-linux-gnu-gcc -m{} {} -ffreestanding -fno-builtin -fno-pic "
                      "-fno-asynchronous-unwind-tables -nostdlib -static -no-pie -T '{}' "
                      "-Wl,--build-id=none -Wl,--no-warn-rwx-segments{} -o '{}'{} -lgcc",
                      cpu, level, (corpus_folder() / "link.ld").string(),
                      extra_flags.empty() ? "" : fmt::format(" {}", extra_flags), elf.string(), files),
          log);
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = run_logged(fmt::format("m68k-linux-gnu-objcopy -O binary -j .text -j .rodata "
                                      "-j .data '{}' '{}'",
                                      elf.string(), image.string()),
                          log);
      !r) {
    return std::unexpected(r.error());
  }
  auto bytes = vq::testing::read_file(image);
  if (!bytes || bytes->empty()) return std::unexpected("objcopy wrote no image");
  return std::move(*bytes);
}

// "exact", or why the listing of `image` in `dialect` is not; `explained`
// collects the lines the script bridged and the gas dialect's respelled
// lines.
std::string round_trip_image(const fs::path& file, const Bytes& image, std::string_view cpu,
                             const Dialect& dialect, std::vector<std::string>& explained) {
  RunHarness h;
  std::vector<std::string> args = {"-q", "--input-format", "raw", "--org", "0"};
  // Without a processor the listing's directive follows the code.
  if (!cpu.empty()) args.insert(args.end(), {"--cpu", std::string(cpu)});
  args.insert(args.end(), dialect.options.begin(), dialect.options.end());
  args.push_back(file.string());
  if (const int status = h.run(args); status != 0) {
    return fmt::format("zu-viz exited {}: {}", status, h.err());
  }
  const auto source = prefilter_listing(h.out(), dialect.prefilter);
  if (!source.origin) return "the listing has no origin line";
  explained.insert(explained.end(), source.explained.begin(), source.explained.end());
  const auto assembled = assemble_listing(source, *source.origin);
  if (!assembled) return assembled.error();
  explained.insert(explained.end(), assembled->bridged.begin(), assembled->bridged.end());
  return describe_difference("image", image, assembled->text);
}

// The sweep's inputs are the images by "<processor> <level>".
class RoundTripCCorpusModels : public ::testing::TestWithParam<vq::testing::SweepScope> {};

TEST_P(RoundTripCCorpusModels, CompiledForEveryModelComesBackByteExact) {
  const vq::testing::SweepScope& scope = GetParam();
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld",
                           "m68k-linux-gnu-objcopy"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  // The corpus is five translation units; fewer means sources were lost.
  ASSERT_EQ(c_sources().size(), 5u) << corpus_folder();
  const std::vector<const Dialect*> dialects = {&kMri, &kMriLower, &kGas, &kGasLower};
  std::size_t built = 0;
  std::vector<std::size_t> exact(dialects.size(), 0);
  std::vector<std::vector<std::string>> explained(dialects.size());
  for (const char* cpu : {"68000", "68020", "68030", "68040", "68060"}) {
    for (const char* level : {"-O1", "-O2", "-Os"}) {
      if (!vq::testing::takes(scope.inputs, fmt::format("{} {}", cpu, level))) continue;
      TempFolder folder;
      const auto image = build_image(folder.path(), cpu, level);
      EXPECT_TRUE(image) << cpu << " " << level << ": " << image.error();
      if (!image) continue;
      ++built;
      const fs::path file = folder.path() / "corpus.bin";
      for (std::size_t d = 0; d < dialects.size(); ++d) {
        const std::string verdict = round_trip_image(file, *image, cpu, *dialects[d], explained[d]);
        EXPECT_EQ(verdict, "exact") << dialects[d]->name << ", " << cpu << " " << level;
        exact[d] += verdict == "exact" ? 1 : 0;
      }
    }
  }
  // Five processors at three levels (or the scope's images): every image
  // must have been built.
  EXPECT_EQ(built, vq::testing::rows_expected(scope.inputs, 15));
  for (std::size_t d = 0; d < dialects.size(); ++d) {
    std::cout << fmt::format("[round trip] C corpus, {}: {} images built, {} exact; lines by rule: {}\n",
                             dialects[d]->name, built, exact[d], rule_counts(explained[d]));
  }
}

// `Whole` runs once, in the optimised stage; the sanitizer stage runs the
// `Quick` images (cmake/vq.cmake): every processor once, each level among them.
INSTANTIATE_TEST_SUITE_P(Whole, RoundTripCCorpusModels, ::testing::Values(vq::testing::SweepScope{"EveryModelAtEveryLevel", {}, {}}),
                         vq::testing::sweep_scope_name);
INSTANTIATE_TEST_SUITE_P(Quick, RoundTripCCorpusModels,
                         ::testing::Values(vq::testing::SweepScope{
                             "EveryModelOnceAcrossTheLevels", {"68000 -O1", "68020 -O2", "68030 -Os", "68040 -O1", "68060 -O2"}, {}}),
                         vq::testing::sweep_scope_name);

// The floating-point instructions objdump finds in the code of the image's
// ELF file.
std::expected<std::size_t, std::string> objdump_fpu_instructions(const fs::path& folder,
                                                                 std::string_view cpu) {
  const fs::path dump = folder / "text.dump";
  if (auto r = run_logged(fmt::format("m68k-linux-gnu-objdump -d -j .text -m m68k:{} '{}'", cpu,
                                      (folder / "corpus.elf").string()),
                          dump);
      !r) {
    return std::unexpected(r.error());
  }
  std::ifstream in(dump);
  std::size_t count = 0;
  for (std::string line; std::getline(in, line);) {
    // "   8:\tf23c 4400 3f80 \tfmoves #0e1,%fp0"; a line of further words
    // has no second tab.
    const std::size_t words = line.find(":\t");
    if (words == std::string::npos) continue;
    const std::size_t tab = line.find('\t', words + 2);
    if (tab == std::string::npos || tab + 1 >= line.size()) continue;
    if (line[tab + 1] == 'f') ++count;
  }
  return count;
}

// C floating-point code compiled for the 68040 and the 68060, single,
// double and extended, with immediates of every kind (whole numbers, zeros,
// infinities, NaNs), comes back byte-exact, with the processor chosen and
// with the one the code asks for, and the FPU instructions objdump reads
// are listed as instructions: no F-line word is written as data, neither
// an FPU source indexed from a suppressed base ((D0.L*8,table.L), a switch
// over doubles) nor the routine that nothing calls (GCC inlined it) and that
// moves FPCR around FMOVE.L FP0,D0. objdump reads every word in a line, so
// it can lose step in a jump table and count fewer FPU instructions than
// the listing holds, never more.
TEST(RoundTripCCorpus, FloatingPointCodeOfThe68040And68060ComesBackAsInstructions) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-as", "m68k-linux-gnu-ld",
                           "m68k-linux-gnu-objcopy", "m68k-linux-gnu-objdump"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const std::vector<fs::path> sources = {vq::testing::source_dir() /
                                         "zu-viz/tests/roundtrip/fixtures/fpu_arith.c"};
  for (const char* cpu : {"68040", "68060"}) {
    for (const char* level : {"-O1", "-O2"}) {
      TempFolder folder;
      const auto image = build_image(folder.path(), cpu, level, sources, "-fno-math-errno");
      ASSERT_TRUE(image) << cpu << " " << level << ": " << image.error();
      const auto expected = objdump_fpu_instructions(folder.path(), cpu);
      ASSERT_TRUE(expected) << expected.error();
      // A build without the rounding forms or the immediates checks nothing.
      ASSERT_GT(*expected, 40u) << cpu << " " << level;
      const fs::path file = folder.path() / "corpus.bin";
      for (const bool fixed : {false, true}) {
        for (const Dialect* dialect : {&kMri, &kMriLower, &kGas}) {
          RunHarness h;
          std::vector<std::string> args = {"-q", "--input-format", "raw", "--org", "0"};
          if (fixed) args.insert(args.end(), {"--cpu", cpu});
          args.insert(args.end(), dialect->options.begin(), dialect->options.end());
          args.push_back(file.string());
          ASSERT_EQ(h.run(args), 0) << h.err();
          std::size_t listed = 0;
          std::size_t fline_words = 0;
          std::istringstream lines(h.out());
          for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line.substr(0, line.find(';')));
            std::string mnemonic, operands;
            if (line.empty() || !std::isspace(static_cast<unsigned char>(line[0])) || !(fields >> mnemonic)) {
              continue;
            }
            fields >> operands;
            for (char& c : mnemonic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            for (char& c : operands) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (mnemonic.starts_with('F')) ++listed;
            // Every word of a data line counts: a run of code written as
            // data packs several on one line.
            if (mnemonic == "DC.W") {
              std::istringstream words(operands);
              for (std::string word; std::getline(words, word, ',');) {
                if (word.starts_with("$F2") || word.starts_with("$F3")) ++fline_words;
              }
            }
          }
          const std::string where = fmt::format("{} {} {}{}", cpu, level, dialect->name, fixed ? " --cpu" : "");
          EXPECT_EQ(fline_words, 0u) << where << ":\n" << h.out();
          EXPECT_GE(listed, *expected) << where << ":\n" << h.out();
          std::vector<std::string> explained;
          EXPECT_EQ(round_trip_image(file, *image, fixed ? std::string_view(cpu) : std::string_view(),
                                     *dialect, explained),
                    "exact")
              << where;
        }
      }
    }
  }
}

// The names a symbol listing ("00001300 T __mulsi3") defines in code, with
// their addresses.
std::expected<std::vector<std::pair<std::uint32_t, std::string>>, std::string> code_symbols(
    const std::string& command, const fs::path& folder) {
  const fs::path listing = folder / "symbols.txt";
  if (auto r = run_logged(command, listing); !r) return std::unexpected(r.error());
  std::ifstream in(listing);
  std::vector<std::pair<std::uint32_t, std::string>> out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string value, kind, name;
    if (!(fields >> value >> kind >> name) || (kind != "T" && kind != "t")) continue;
    out.emplace_back(static_cast<std::uint32_t>(std::stoul(value, nullptr, 16)), name);
  }
  return out;
}

// The cross compiler's run-time library is built once, for the 68020: a
// program compiled for the 68000 that multiplies and divides 64-bit numbers
// links MULU.L, DIVU.L, BFFFO and BSR.L from it. Those alone raise the
// listing's processor line to the 68020; no line of the program's own code,
// which the link places before the library, is said to need more than a
// 68000.
TEST(RoundTripCCorpus, A68000BuildNeedsMoreOnlyInTheRunTimeLibrary) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-ld", "m68k-linux-gnu-objcopy",
                           "m68k-linux-gnu-nm"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  TempFolder folder;
  const auto image = build_image(folder.path(), "68000", "-O2");
  ASSERT_TRUE(image) << image.error();
  const auto linked = code_symbols(fmt::format("m68k-linux-gnu-nm -n '{}'", (folder.path() / "corpus.elf").string()),
                                   folder.path());
  ASSERT_TRUE(linked) << linked.error();
  const auto library =
      code_symbols("m68k-linux-gnu-nm --defined-only \"$(m68k-linux-gnu-gcc -m68000 -print-libgcc-file-name)\"",
                   folder.path());
  ASSERT_TRUE(library) << library.error();
  std::set<std::string> library_names;
  for (const auto& [value, name] : *library) library_names.insert(name);
  std::uint32_t library_start = 0xFFFFFFFFu;
  for (const auto& [value, name] : *linked) {
    if (library_names.contains(name)) library_start = std::min(library_start, value);
  }
  ASSERT_NE(library_start, 0xFFFFFFFFu) << "nothing of the run-time library was linked";

  RunHarness h;
  ASSERT_EQ(h.run({"-q", "--input-format", "raw", "--org", "0", "--annotate-offsets",
                   (folder.path() / "corpus.bin").string()}),
            0)
      << h.err();
  EXPECT_NE(h.out().find(".cpu    68020\n"), std::string::npos) << h.out();
  std::size_t in_library = 0;
  std::istringstream lines(h.out());
  for (std::string line; std::getline(lines, line);) {
    // "    DIVU.L    D3,D0:D1        ; $1538 | DIVU.L requires 68020+"
    const std::size_t mark = line.find("; $");
    if (mark == std::string::npos || line.find(" requires 680", mark) == std::string::npos) continue;
    const auto address = static_cast<std::uint32_t>(std::stoul(line.substr(mark + 3), nullptr, 16));
    EXPECT_GE(address, library_start) << line;
    in_library += address >= library_start ? 1 : 0;
  }
  EXPECT_GT(in_library, 0u) << h.out();
}

}  // namespace
}  // namespace zuviz::roundtrip
