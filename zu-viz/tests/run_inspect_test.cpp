// Inspect runs: the selection handed to the reports, from the view list of
// the command line, and the records a run files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/inspect_request.hpp"
#include "vq/testing/support.hpp"
#include "run_harness.hpp"

namespace zuviz::cli {
namespace {

using Views = std::vector<InspectView>;

InspectSelection select(const std::optional<Views>& views) {
  StringsOptions settings;
  settings.min_len = 6;
  return build_inspect_selection(views, settings, 2, 1);
}

TEST(InspectSelection, SummaryViewsAndAll) {
  const InspectSelection none = select(std::nullopt);
  EXPECT_EQ(none.mode, InspectMode::None);
  EXPECT_EQ(none.cpu_model, 255);
  EXPECT_FALSE(none.header);

  InspectSelection summary;
  summary.mode = InspectMode::Summary;
  summary.header = summary.sections = true;
  summary.cpu_model = 2;
  summary.fpu_model = 1;
  EXPECT_EQ(select(Views{InspectView::Summary}), summary);  // a bare --inspect
  EXPECT_EQ(select(Views{}), summary);

  InspectSelection all;
  all.mode = InspectMode::Views;
  all.strings_settings = StringsOptions{};
  all.strings_settings->min_len = 6;
  all.cpu_model = 2;
  all.fpu_model = 1;
  all.header = all.sections = all.symbols = all.relocs = all.functions = all.cycles = all.cpu = true;
  all.embedded_dsp = true;
  EXPECT_EQ(select(Views{InspectView::All, InspectView::Stos}), all);
  EXPECT_EQ(select(Views{InspectView::Stos, InspectView::All}), all);

  const InspectSelection some = select(Views{InspectView::Strings, InspectView::Cpu});
  EXPECT_EQ(some.mode, InspectMode::Views);
  ASSERT_TRUE(some.strings_settings);
  EXPECT_EQ(some.strings_settings->min_len, 6U);
  EXPECT_TRUE(some.cpu);
  EXPECT_FALSE(some.header || some.sections || some.symbols);
}

TEST(InspectRun, CpxRecordCarriesItsHeader) {
  std::string cpx(512, '\0');
  cpx.replace(4, 4, "TEST");
  cpx += testing::tiny_program();
  testing::RunHarness h;
  const std::string path = h.folder.write("clock.cpx", cpx);
  ASSERT_EQ(h.run({"--quiet", "--json", "--inspect", path}), 0) << h.err();
  const nlohmann::json envelope = nlohmann::json::parse(h.out());
  ASSERT_EQ(envelope["summaries"].size(), 1U) << h.out();
  const nlohmann::json& summary = envelope["summaries"][0];
  EXPECT_EQ(summary["input_kind"], "Cpx") << summary.dump();
  EXPECT_EQ(summary["cpx"]["cpx_id"], "TEST") << summary.dump();
  EXPECT_FALSE(summary.contains("schema"));
}

// The regions view costs a whole listing run: it is made only when asked
// for, and then it covers the program as the listing classified it.
TEST(InspectRun, RegionsComeFromAListingRunOnlyWhenAsked) {
  testing::RunHarness h;
  const std::string path = h.folder.write("tiny.prg", testing::tiny_program());
  ASSERT_EQ(h.run({"--quiet", "--json", "--inspect=regions", path}), 0) << h.err();
  const nlohmann::json summary = nlohmann::json::parse(h.out())["summaries"][0];
  ASSERT_TRUE(summary.contains("regions")) << summary.dump();
  const nlohmann::json& regions = summary["regions"];
  ASSERT_FALSE(regions.empty()) << summary.dump();
  EXPECT_EQ(regions[0]["kind"], "code") << summary.dump();
  EXPECT_EQ(regions[0]["start"], 0x10000) << summary.dump();
  EXPECT_EQ(regions[0]["end"], 0x10008) << summary.dump();

  testing::RunHarness header;
  const std::string again = header.folder.write("tiny.prg", testing::tiny_program());
  ASSERT_EQ(header.run({"--quiet", "--json", "--inspect=header", again}), 0) << header.err();
  EXPECT_FALSE(nlohmann::json::parse(header.out())["summaries"][0].contains("regions")) << header.out();

  // The drawn view reads the same table.
  testing::RunHarness text;
  const std::string third = text.folder.write("tiny.prg", testing::tiny_program());
  ASSERT_EQ(text.run({"--quiet", "--inspect=regions", third}), 0) << text.err();
  EXPECT_NE(text.out().find("0x00010000 0x00010008"), std::string::npos) << text.out();
}

// The function and cycle views of a real C program list the routines its
// listing recovers, by their symbol names, with one cycle row per routine.
TEST(InspectRun, FunctionsAndCyclesOfARealProgram) {
  const auto path = vq::testing::corpus_dir() / "hatari-tests" / "cpu" / "int_test.tos";
  if (!std::filesystem::is_regular_file(path)) {
    // The corpus belongs to every CI run: there its absence is a failure.
    ASSERT_FALSE(vq::testing::in_ci()) << "corpus program missing: " << path;
    GTEST_SKIP() << "corpus not present";
  }
  testing::RunHarness h;
  ASSERT_EQ(h.run({"--quiet", "--json", "--inspect=functions,cycles", path.string()}), 0) << h.err();
  const nlohmann::json summary = nlohmann::json::parse(h.out())["summaries"][0];
  ASSERT_TRUE(summary.contains("functions")) << summary.dump();
  ASSERT_TRUE(summary.contains("cycles")) << summary.dump();
  const nlohmann::json& functions = summary["functions"];
  EXPECT_GE(functions.size(), 30U);
  EXPECT_EQ(summary["cycles"].size(), functions.size());
  std::vector<std::string> names;
  for (const auto& f : functions) names.push_back(f.value("name", ""));
  for (const char* wanted : {"main", "tst_abcd_1", "tst_add_7", "tst_shift_4"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted << " in " << functions.dump();
  }
}

}  // namespace
}  // namespace zuviz::cli
