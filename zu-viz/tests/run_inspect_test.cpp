// Inspect runs: the selection handed to the reports, from the view list of
// the command line, and the records a run files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "main/inspect_request.hpp"
#include "corpus_programs.hpp"
#include "vq/testing/json.hpp"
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
  const nlohmann::json envelope = vq::testing::parse_json(h.out());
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
  const nlohmann::json summary = vq::testing::parse_json(h.out())["summaries"][0];
  ASSERT_TRUE(summary.contains("regions")) << summary.dump();
  const nlohmann::json& regions = summary["regions"];
  ASSERT_FALSE(regions.empty()) << summary.dump();
  EXPECT_EQ(regions[0]["kind"], "code") << summary.dump();
  EXPECT_EQ(regions[0]["start"], 0x10000) << summary.dump();
  EXPECT_EQ(regions[0]["end"], 0x10008) << summary.dump();

  testing::RunHarness header;
  const std::string again = header.folder.write("tiny.prg", testing::tiny_program());
  ASSERT_EQ(header.run({"--quiet", "--json", "--inspect=header", again}), 0) << header.err();
  EXPECT_FALSE(vq::testing::parse_json(header.out())["summaries"][0].contains("regions")) << header.out();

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
        // "Hello!" and its NULs: its "o!" reads as a BLE.S to an odd
        // address, which no code holds, so the text is not cut into code.
        {0xA, 0x12, "string", "string heuristic"},
        {0x12, 0x16, "code", "reachability"}}},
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
    EXPECT_EQ(region_rows(vq::testing::parse_json(h.out())["summaries"][0]), c.expected) << c.what;
  }
}

// The strings view lists the strings the listing writes as text, whether or
// not a relocation points at them; printable bytes it writes as words or
// instructions are no strings of it.
TEST(InspectRun, StringsViewListsTheTextTheListingWritesAsText) {
  struct Case {
    const char* what;
    const char* hex;
    std::vector<std::string> options;
    std::vector<std::pair<std::uint32_t, std::string>> expected;
  };
  const Case cases[] = {
      // The listing: LEA STR_HELLO_WORLD(PC),A0 / RTS / dc.w $4E75 /
      // dc.b "Hello, world!",$00: the word before the text is no part of it.
      {"text behind two returns", "41FA00064E754E7548656C6C6F2C20776F726C6421004E71", {}, {{0x8, "Hello, world!"}}},
      {"NOPs and a return only", "4E714E714E714E714E714E75", {}, {}},
      // Written as text: its "o!" reads as a BLE.S to an odd address, no
      // instruction of code.
      {"printable words behind a return", "4E714E714E714E714E7548656C6C6F2100004E714E75", {}, {{0xA, "Hello!"}}},
      // "Hlllol" written as PEA and a BLE.S to an even address: no text in
      // the listing.
      {"printable words the listing writes as code", "4E714E714E714E714E75486C6C6C6F6C00004E714E75", {}, {}},
      // The same bytes in a user data region are written as text.
      {"the same words in a user data region", "4E714E714E714E714E7548656C6C6F2100004E714E75",
       {"--region-data", "$A:$12"}, {{0xA, "Hello!"}}},
  };
  for (const Case& c : cases) {
    testing::RunHarness h;
    std::vector<std::string> args = {"--quiet", "--json", "--inspect=strings", "--hex", c.hex};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(h.run(args), 0) << c.what << ": " << h.err();
    const nlohmann::json summary = vq::testing::parse_json(h.out())["summaries"][0];
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const auto& s : summary.value("strings", nlohmann::json::array())) {
      got.emplace_back(s.value("addr", 0U), s.value("text", ""));
      EXPECT_EQ(s.value("region", ""), "Data") << c.what;
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_FALSE(summary.contains("regions")) << c.what;
  }
}

// The addresses of the bytes that a listing with offsets writes inside
// quotes on its "dc.b" lines.
std::set<std::uint32_t> quoted_bytes_of(const std::string& listing) {
  std::set<std::uint32_t> out;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const std::size_t op = line.find("dc.b");
    if (op == std::string::npos) continue;
    // The stamp: "; $" and hex digits followed by " |" (text may hold ";").
    std::size_t stamp = line.find("; $", op);
    while (stamp != std::string::npos) {
      std::size_t end = stamp + 3;
      while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end])) != 0) ++end;
      if (end > stamp + 3 && line.compare(end, 2, " |") == 0) break;
      stamp = line.find("; $", stamp + 1);
    }
    if (stamp == std::string::npos) continue;
    std::uint32_t at = static_cast<std::uint32_t>(std::stoul(line.substr(stamp + 3), nullptr, 16));
    // The operands: "text", 'c' and $xx items, separated by commas.
    const std::string operands = line.substr(op + 4, stamp - op - 4);
    for (std::size_t i = 0; i < operands.size();) {
      const char c = operands[i];
      if (c == '"') {
        std::size_t j = i + 1;
        for (; j < operands.size() && operands[j] != '"'; ++j) out.insert(at++);
        i = j + 1;
      } else if (c == '\'') {
        ++at;
        i += 3;
      } else if (c == '$') {
        std::size_t j = i + 1;
        while (j < operands.size() && std::isxdigit(static_cast<unsigned char>(operands[j])) != 0) ++j;
        at += static_cast<std::uint32_t>((j - i) / 2);
        i = j;
      } else {
        ++i;
      }
    }
  }
  return out;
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
  const nlohmann::json found = vq::testing::parse_json(strings.out())["summaries"][0]["strings"];
  std::vector<std::string> texts;
  for (const auto& s : found) texts.push_back(s.value("text", ""));
  EXPECT_GE(texts.size(), 250U);
  for (const char* wanted : {"PATH=", "Number of files: _____"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), wanted), texts.end()) << wanted;
  }

  // Every string of the view is text of the listing: its first and last
  // bytes lie inside quotes there (a quote character within is written as
  // a number).
  testing::RunHarness listing;
  args = raw;
  args.emplace_back("--annotate-offsets");
  args.push_back(path.string());
  ASSERT_EQ(listing.run(args), 0) << listing.err();
  const std::set<std::uint32_t> quoted = quoted_bytes_of(listing.out());
  EXPECT_GE(quoted.size(), 6500U);
  std::size_t outside = 0;
  for (const auto& s : found) {
    const std::uint32_t first = s.value("addr", 0U);
    const std::uint32_t last = first + s.value("bytes_len", 1U) - 1;
    if (!quoted.contains(first) || !quoted.contains(last)) {
      ++outside;
      ADD_FAILURE() << fmt::format("${:08X} \"{}\" is no text of the listing", first, s.value("text", ""));
      if (outside > 8) break;
    }
  }
  EXPECT_EQ(outside, 0U);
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
  const nlohmann::json summary = vq::testing::parse_json(h.out())["summaries"][0];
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

// The functions view names each routine as the listing does: a routine the
// listing names after the system call it wraps (XBIOS_SUPEXEC in
// GEMDOS.PRG) has that name in the view, not a generated label. Asked
// beside the regions view, it reads that view's listing run: the same rows.
TEST(InspectRun, FunctionsViewNamesTheListingsRoutines) {
  using Rows = std::vector<std::tuple<std::uint32_t, std::string, std::uint32_t>>;
  const auto rows_of = [](const nlohmann::json& summary) {
    Rows rows;
    for (const auto& f : summary.value("functions", nlohmann::json::array())) {
      rows.emplace_back(f.value("address", 0U), f.value("name", ""), f.value("size", 0U));
    }
    return rows;
  };
  std::size_t programs = 0;
  std::size_t wrapper_names = 0;
  zuviz::testing::for_each_corpus_program([&](const std::filesystem::path& path, std::span<const std::uint8_t>,
                                       const TosProgram&) {
    ++programs;
    testing::RunHarness listing;
    ASSERT_EQ(listing.run({"--quiet", "--json", path.string()}), 0) << path << ": " << listing.err();
    const Rows listed = rows_of(vq::testing::parse_json(listing.out())["summaries"][0]);
    for (const char* views : {"--inspect=functions", "--inspect=regions,functions"}) {
      testing::RunHarness view;
      ASSERT_EQ(view.run({"--quiet", "--json", views, path.string()}), 0) << path << ": " << view.err();
      const Rows viewed = rows_of(vq::testing::parse_json(view.out())["summaries"][0]);
      EXPECT_FALSE(viewed.empty()) << path << " " << views;
      EXPECT_EQ(viewed, listed) << path << " " << views;
      if (std::string_view(views) == "--inspect=functions") {
        for (const auto& row : viewed) wrapper_names += std::get<1>(row) == "XBIOS_SUPEXEC" ? 1 : 0;
      }
    }
  });
  if (programs == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus not present";
  EXPECT_GE(programs, 15u);
  EXPECT_GE(wrapper_names, 1u);
}

// The function and cycle views name a routine by a label only when the
// listing defines that label; a label the listing drops (nothing refers to
// it) leaves the routine its name without a label: "entry" for the
// program's entry, its address name for the others.
TEST(InspectRun, RoutineNamesAreLabelsOfTheListing) {
  std::size_t programs = 0;
  std::size_t by_address = 0;
  zuviz::testing::for_each_corpus_program([&](const std::filesystem::path& path, std::span<const std::uint8_t>,
                                              const TosProgram& program) {
    ++programs;
    testing::RunHarness listing;
    ASSERT_EQ(listing.run({"--quiet", path.string()}), 0) << path << ": " << listing.err();
    std::set<std::string> labels;
    std::istringstream lines(listing.out());
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > 1 && line.back() == ':' && line.find_first_of(" \t") == std::string::npos) {
        labels.insert(line.substr(0, line.size() - 1));
      }
    }
    testing::RunHarness view;
    ASSERT_EQ(view.run({"--quiet", "--json", "--inspect=functions,cycles", path.string()}), 0) << path;
    const nlohmann::json summary = vq::testing::parse_json(view.out())["summaries"][0];
    for (const char* kind : {"functions", "cycles"}) {
      for (const auto& f : summary.value(kind, nlohmann::json::array())) {
        const std::string name = f.value("name", "");
        const std::uint32_t address = f.value("address", 0U);
        const bool address_name = name == fmt::format("sub_{:06X}", address);
        const bool entry = name == "entry" && address == program.text_start;
        by_address += address_name || entry ? 1 : 0;
        EXPECT_TRUE(address_name || entry || labels.contains(name)) << path << " " << kind << ": " << name;
      }
    }
  });
  if (programs == 0 && !vq::testing::in_ci()) GTEST_SKIP() << "corpus not present";
  EXPECT_GE(programs, 15u);
  EXPECT_GE(by_address, 1u);
}

}  // namespace
}  // namespace zuviz::cli
