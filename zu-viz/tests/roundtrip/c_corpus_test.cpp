// Compiled C comes back byte-exact: the sources of bench/corpus-c (switch
// tables, 64-bit arithmetic, structures, strings) are built by GCC for each
// 680x0 model at three optimisation levels, linked at 0 into raw images,
// listed for that processor and re-assembled by GNU as. The binaries are
// made here, never stored: what the compiler writes today is the material.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>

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
                                              std::string_view level) {
  std::string files;
  for (const auto& source : c_sources()) files += fmt::format(" '{}'", source.string());
  const fs::path elf = folder / "corpus.elf";
  const fs::path image = folder / "corpus.bin";
  const fs::path log = folder / "build.log";
  if (auto r = run_logged(
          fmt::format("m68k-linux-gnu-gcc -m{} {} -ffreestanding -fno-builtin -fno-pic "
                      "-fno-asynchronous-unwind-tables -nostdlib -static -no-pie -T '{}' "
                      "-Wl,--build-id=none -Wl,--no-warn-rwx-segments -o '{}'{} -lgcc",
                      cpu, level, (corpus_folder() / "link.ld").string(), elf.string(), files),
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
// collects the lines the pre-filter touched.
std::string round_trip_image(const fs::path& file, const Bytes& image, std::string_view cpu,
                             const Dialect& dialect, std::vector<std::string>& explained) {
  RunHarness h;
  std::vector<std::string> args = {"-q", "--input-format", "raw", "--org", "0", "--cpu",
                                   std::string(cpu)};
  args.insert(args.end(), dialect.options.begin(), dialect.options.end());
  args.push_back(file.string());
  if (const int status = h.run(args); status != 0) {
    return fmt::format("zu-viz exited {}: {}", status, h.err());
  }
  const auto source = prefilter_listing(h.out(), dialect.prefilter);
  if (!source.origin) return "the listing has no origin line";
  explained.insert(explained.end(), source.explained.begin(), source.explained.end());
  if (const auto rewrites = instruction_rewrites(source.explained);
      dialect.prefilter == ListingDialect::Mri && !rewrites.empty()) {
    return "instruction rewritten: " + rewrites.front();
  }
  const auto assembled = assemble_listing(source, *source.origin);
  return assembled ? describe_difference("image", image, assembled->text) : assembled.error();
}

TEST(RoundTripCCorpus, CompiledForEveryModelComesBackByteExact) {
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
  // Five processors at three levels: every image must have been built.
  EXPECT_EQ(built, 15u);
  for (std::size_t d = 0; d < dialects.size(); ++d) {
    std::cout << fmt::format("[round trip] C corpus, {}: {} images built, {} exact; lines by rule: {}\n",
                             dialects[d]->name, built, exact[d], rule_counts(explained[d]));
  }
}

}  // namespace
}  // namespace zuviz::roundtrip
