// The minimum-processor walk on real code: the C corpus as GCC builds it for
// each processor (binutils judges which instructions the 68000 lacks), and
// the GEMDOS programs of the corpus, which are 68000 programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <vq/testing/support.hpp>
#include <vq/testing/tools.hpp>

#include "classify/min_cpu.hpp"
#include "input/tos_loader.hpp"
#include "corpus_c_fixtures.hpp"
#include "min_cpu_reference.hpp"

namespace zuviz {
namespace {

namespace fs = std::filesystem;
namespace m = vq::m68k;
using vq::testing::shell_output;
using vq::testing::shell_quote;

// objdump's reading of a headerless code image for one processor: the
// address of every line and whether it holds an instruction (".short" marks
// a word the processor does not have).
std::map<std::uint32_t, bool> objdump_lines(const fs::path& image, std::string_view cpu) {
  const std::string out = corpus_c::text_of(shell_output(fmt::format(
      "m68k-linux-gnu-objdump -D -b binary -m m68k:{} {}", cpu, shell_quote(image.string()))));
  std::map<std::uint32_t, bool> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    const auto second_tab = line.find('\t', colon + 2);
    if (second_tab == std::string::npos) continue;
    try {
      const auto address = static_cast<std::uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
      lines[address] = line.compare(second_tab + 1, 6, ".short") != 0;
    } catch (const std::exception&) {
    }
  }
  return lines;
}

// The defined text symbols of an object with their sizes, as section seeds:
// each may start code and ends where its size says.
std::vector<CpuSeed> symbol_seeds(const fs::path& object) {
  std::vector<CpuSeed> seeds;
  for (const auto& sym : corpus_c::text_symbols(object)) {
    seeds.push_back({.has_end = 1, .end = sym.value + sym.size, .address = sym.value, .boundary = 1, .entry = 1});
  }
  return seeds;
}

TEST(MinCpuCorpus, GccBuildsNeedTheProcessorTheyWereBuiltFor) {
  for (const char* tool : {"m68k-linux-gnu-gcc", "m68k-linux-gnu-objcopy", "m68k-linux-gnu-objdump",
                           "m68k-linux-gnu-nm"}) {
    VQ_REQUIRE_TOOL(tool);
  }
  const std::vector<fs::path> sources = corpus_c::sources();
  ASSERT_EQ(sources.size(), 5u);

  vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  std::size_t judged = 0;
  for (const std::string_view cpu : {"68000", "68020", "68030", "68040", "68060"}) {
    CpuReport merged;
    std::set<std::uint32_t> lacking_total;
    for (const auto& source : sources) {
      const std::string what = fmt::format("{} for {}", source.filename().string(), cpu);
      const auto built = corpus_c::build_object(scratch.path(), source, cpu);
      ASSERT_TRUE(built) << what;
      const fs::path& object = *built;
      const fs::path image = scratch / fmt::format("{}-{}.bin", source.stem().string(), cpu);
      ASSERT_TRUE(vq::testing::run_shell(fmt::format("m68k-linux-gnu-objcopy -O binary -j .text {} {}",
                                                     shell_quote(object.string()),
                                                     shell_quote(image.string()))))
          << what;
      const auto text = vq::testing::read_file(image);
      ASSERT_TRUE(text && !text->empty()) << what;

      const auto seeds = symbol_seeds(object);
      const CpuReport r = detect_min_cpu_section(*text, static_cast<std::uint32_t>(text->size()), 0,
                                                 seeds, m::CpuModel::M68030, m::FpuKind::M68882);
      EXPECT_GT(r.total_insns, 0u) << what;
      EXPECT_EQ(r, reference_min_cpu_section(*text, 0, seeds)) << what;
      std::set<std::uint32_t> reported;
      for (const auto& need : r.non_68000_insns) reported.insert(need.address);

      // Every instruction the 68000 lacks, where the walk reached it, is
      // reported; a 68000 build reports nothing.
      const auto native = objdump_lines(image, cpu == "68000" ? "68020" : cpu);
      const auto plain = objdump_lines(image, "68000");
      for (const auto& [address, is_insn] : native) {
        const auto it = plain.find(address);
        if (!is_insn || it == plain.end() || it->second) continue;
        lacking_total.insert(address);
        if (cpu == "68000") ADD_FAILURE() << what << ": GCC for the 68000 wrote a 68020 word";
        EXPECT_TRUE(reported.contains(address))
            << what << fmt::format(": the 68000 lacks the instruction at ${:X}", address);
      }
      if (cpu == "68000") {
        EXPECT_EQ(r.min_cpu, "68000") << what;
        EXPECT_TRUE(r.non_68000_insns.empty()) << what << ": first at " << r.non_68000_insns[0].address;
      }
      EXPECT_FALSE(r.requires_fpu) << what;
      merge_cpu_reports(merged, r);
      ++judged;
    }
    // The whole corpus uses what the processor adds (long multiplies,
    // EXTB, scaled indexes) once it is built for a 68020 or later.
    if (cpu != "68000") {
      EXPECT_FALSE(lacking_total.empty()) << cpu;
      EXPECT_EQ(merged.min_cpu, "68020") << cpu;
    }
  }
  EXPECT_EQ(judged, 25u);
}

TEST(MinCpuCorpus, GemdosProgramsAre68000Programs) {
  const fs::path root = vq::testing::corpus_dir() / "hatari-tests";
  if (!fs::is_directory(root)) {
    if (vq::testing::in_ci()) FAIL() << "corpus missing: " << root;
    GTEST_SKIP() << "corpus missing: " << root;
  }
  std::size_t programs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".prg" && ext != ".tos" && ext != ".ttp") continue;
    const auto bytes = vq::testing::read_file(entry.path());
    ASSERT_TRUE(bytes.has_value()) << entry.path();
    const auto program = parse_tos_program(*bytes, 0x10000);
    ASSERT_TRUE(program.has_value()) << entry.path();
    const CpuReport r = detect_min_cpu_program(*bytes, *program, m::CpuModel::M68030, m::FpuKind::M68882);
    ++programs;
    EXPECT_EQ(r.min_cpu, "68000") << entry.path();
    EXPECT_TRUE(r.non_68000_insns.empty()) << entry.path();
    EXPECT_GT(r.total_insns, 0u) << entry.path();
    EXPECT_LE(r.covered_bytes, r.section_bytes) << entry.path();
    EXPECT_EQ(r.section_bytes, program->text_size) << entry.path();
  }
  EXPECT_EQ(programs, 18u);
}

}  // namespace
}  // namespace zuviz
