// Inspect runs: the selection handed to the reports, from the view list of
// the command line, and the records a run files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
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

// The rows of the regions view as (start, end, kind, why).
using RegionRow = std::tuple<std::uint32_t, std::uint32_t, std::string, std::string>;

std::vector<RegionRow> region_rows(const nlohmann::json& summary) {
  std::vector<RegionRow> out;
  for (const auto& r : summary.value("regions", nlohmann::json::array())) {
    out.emplace_back(r.value("start", 0U), r.value("end", 0U), r.value("kind", ""), r.value("why", ""));
  }
  return out;
}

// What the listing writes as data has its row: a user's data region, a word
// that decodes as nothing, a settled data run; the code around stays code.
TEST(InspectRun, RegionsOfSmallImagesFollowTheirListing) {
  struct Case {
    const char* what;
    const char* hex;
    std::vector<std::string> options;
    std::vector<RegionRow> expected;
  };
  const Case cases[] = {
      {"a user data region over NOPs", "4E714E714E714E714E7548656C6C6F2100004E714E75", {"--region-data", "$2:$6"},
       {{0x0, 0x2, "code", "reachability"},
        {0x2, 0x6, "string", "user"},
        {0x6, 0xA, "code", "reachability"},
        {0xA, 0xC, "string", "string heuristic"},
        {0xC, 0xE, "code", "reachability"},
        // $0000,$4E71 would be ORI.B #$4E71,D0: no assembler writes a byte
        // immediate so wide, so it stays with the text before it.
        {0xE, 0x14, "string", "string heuristic"},
        {0x14, 0x16, "code", "reachability"}}},
      {"an undecodable word between NOPs", "4E71FFFF4E714E75", {},
       {{0x0, 0x2, "code", "reachability"}, {0x2, 0x4, "unknown", "undecodable"}, {0x4, 0x8, "code", "reachability"}}},
      {"a word whose encoding runs on", "4E7100FC4E714E75", {},
       {{0x0, 0x2, "code", "reachability"}, {0x2, 0x8, "unknown", "undecodable"}}},
      // The text ends at its terminator; the NOP after it is no part of it.
      {"text behind two returns", "41FA00064E754E7548656C6C6F2C20776F726C6421004E71", {},
       {{0x0, 0x6, "code", "reachability"},
        {0x6, 0x16, "string", "string heuristic"},
        {0x16, 0x18, "code", "reachability"}}},
  };
  for (const Case& c : cases) {
    testing::RunHarness h;
    std::vector<std::string> args = {"--quiet", "--json", "--inspect=regions", "--hex", c.hex};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(h.run(args), 0) << c.what << ": " << h.err();
    EXPECT_EQ(region_rows(nlohmann::json::parse(h.out())["summaries"][0]), c.expected) << c.what;
  }
}

// The strings view lists the text that the listing writes as data although
// no relocation points at it; text inside code stays out.
TEST(InspectRun, StringsViewListsTheTextTheListingWritesAsData) {
  struct Case {
    const char* what;
    const char* hex;
    std::vector<std::pair<std::uint32_t, std::string>> expected;
  };
  const Case cases[] = {
      {"text behind two returns", "41FA00064E754E7548656C6C6F2C20776F726C6421004E71", {{0x6, "NuHello, world!"}}},
      {"NOPs and a return only", "4E714E714E714E714E714E75", {}},
  };
  for (const Case& c : cases) {
    testing::RunHarness h;
    ASSERT_EQ(h.run({"--quiet", "--json", "--inspect=strings", "--hex", c.hex}), 0) << c.what << ": " << h.err();
    const nlohmann::json summary = nlohmann::json::parse(h.out())["summaries"][0];
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const auto& s : summary.value("strings", nlohmann::json::array())) {
      got.emplace_back(s.value("addr", 0U), s.value("text", ""));
      EXPECT_EQ(s.value("region", ""), "Data") << c.what;
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_FALSE(summary.contains("regions")) << c.what;
  }
}

// The ROM as a raw image: --explain names the row the listing shows at an
// address, and the strings view finds the ROM's texts.
TEST(InspectRun, EmutosExplainAndStringsAgreeWithItsListing) {
  const auto path = vq::testing::corpus_dir() / "emutos" / "etos192uk.img";
  if (!std::filesystem::is_regular_file(path)) {
    ASSERT_FALSE(vq::testing::in_ci()) << "corpus file missing: " << path;
    GTEST_SKIP() << "corpus not present";
  }
  const std::vector<std::string> raw = {"--quiet", "--org", "$FC0000", "--input-format", "raw"};
  // The listing writes `dc.b "PATH=",$00` there, inside an environment block.
  testing::RunHarness explain;
  std::vector<std::string> args = raw;
  for (const char* a : {"--explain", "$FC0A22"}) args.emplace_back(a);
  args.push_back(path.string());
  ASSERT_EQ(explain.run(args), 0) << explain.err();
  EXPECT_NE(explain.out().find("region $00FC0A22..$00FC0A60 string (string heuristic"), std::string::npos)
      << explain.out();
  EXPECT_EQ(explain.out().find(" code ("), std::string::npos) << explain.out();

  testing::RunHarness strings;
  args = raw;
  for (const char* a : {"--json", "--inspect=strings"}) args.emplace_back(a);
  args.push_back(path.string());
  ASSERT_EQ(strings.run(args), 0) << strings.err();
  const nlohmann::json found = nlohmann::json::parse(strings.out())["summaries"][0]["strings"];
  std::vector<std::string> texts;
  for (const auto& s : found) texts.push_back(s.value("text", ""));
  EXPECT_GE(texts.size(), 300U);
  for (const char* wanted : {"PATH="}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
  }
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
