// Inspect runs: the selection handed to the reports, from the view list of
// the command line, and the records a run files.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "main/inspect_selection.hpp"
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

}  // namespace
}  // namespace zuviz::cli
