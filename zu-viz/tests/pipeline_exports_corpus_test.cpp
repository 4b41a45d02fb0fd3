// The global symbols of real programs stay exported in their listings, also
// those at named addresses that the judge of named addresses looks at.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/label_names.hpp"
#include "input/tos_loader.hpp"
#include "corpus_programs.hpp"
#include "run_harness.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli::testing {
namespace {

// The names of the ".globl" lines of a vq-asm listing.
std::set<std::string> exported_names(const std::string& listing) {
  std::set<std::string> names;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string directive;
    std::string name;
    if (words >> directive >> name && directive == ".globl") names.insert(name);
  }
  return names;
}

TEST(ExportsCorpus, EveryGlobalCodeSymbolIsExported) {
  std::size_t programs = 0;
  std::size_t globals = 0;
  zuviz::testing::for_each_corpus_program([&](const std::filesystem::path& path, std::span<const std::uint8_t>,
                                              const TosProgram& loaded) {
    const TosProgram* program = &loaded;
    std::vector<std::string> wanted;
    for (const ProgramSymbol& s : program->symbols) {
      // A global name of the TEXT at an address the listing labels: the
      // ones the judge of named addresses is asked about.
      if (s.global && s.segment == SymbolSegment::Text && has_usable_name(s) &&
          s.value >= program->text_start && s.value < program->text_end) {
        wanted.push_back(s.name);
      }
    }
    if (wanted.empty()) return;
    ++programs;
    RunHarness run;
    ASSERT_EQ(run.run({"--quiet", path.string()}), 0) << path << run.err();
    const auto exported = exported_names(run.out());
    for (const std::string& name : wanted) {
      // Only a name the listing defines as a label can be exported.
      if (run.out().find("\n" + name + ":") == std::string::npos) continue;
      ++globals;
      EXPECT_TRUE(exported.contains(name)) << path << ": " << name;
    }
  });
  if (programs == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus not present";
  // blitemu.ttp alone has its do_copy and _printf.
  EXPECT_GE(programs, 1u);
  EXPECT_GE(globals, 2u);
}

}  // namespace
}  // namespace zuviz::cli::testing
