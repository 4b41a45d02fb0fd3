// The stage table of docs/ARCHITECTURE.md against the pipeline's own list
// of steps, so that the document cannot drift from `stage_sequence`.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <vq/testing/support.hpp>

#include "pipeline/pipeline.hpp"

namespace zuviz {
namespace {

struct StageRow {
  std::string step;
  std::string profile;
  std::string roads;
};

std::string strip_ticks(std::string cell) {
  if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`') return cell.substr(1, cell.size() - 2);
  return cell;
}

// The rows of the table under "## The stages of a listing": the lines that
// begin with "| `", up to the next heading.
std::vector<StageRow> stage_rows(const std::string& doc) {
  std::vector<StageRow> rows;
  std::istringstream in(doc);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) inside = line == "## The stages of a listing";
    if (!inside || !line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    std::size_t at = 1;
    while (at < line.size()) {
      const std::size_t bar = line.find('|', at);
      if (bar == std::string::npos) break;
      std::string cell = line.substr(at, bar - at);
      const auto first = cell.find_first_not_of(' ');
      const auto last = cell.find_last_not_of(' ');
      cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
      at = bar + 1;
    }
    EXPECT_EQ(cells.size(), 5u) << line;
    if (cells.size() < 3) continue;
    rows.push_back({strip_ticks(cells[0]), strip_ticks(cells[1]), cells[2]});
  }
  return rows;
}

bool on_road(const std::string& roads, RegionWalkRoad road, InputKind kind) {
  if (roads == "all") return true;
  if (roads == "cached") return road == RegionWalkRoad::Cached;
  if (roads == "fresh") return road == RegionWalkRoad::Fresh;
  if (roads == "programs") return kind != InputKind::Raw;
  if (roads == "raw images") return kind == InputKind::Raw;
  ADD_FAILURE() << "unknown roads cell: " << roads;
  return false;
}

// Every step once, in the order of the steps, with its profile line; and
// the steps each road and kind passes through, as the table's roads column
// selects them, are `stage_sequence`'s.
TEST(ArchitectureDoc, StagesTableMatchesTheSequence) {
  std::ifstream file(vq::testing::source_dir() / "docs" / "ARCHITECTURE.md");
  ASSERT_TRUE(file) << "docs/ARCHITECTURE.md";
  std::stringstream text;
  text << file.rdbuf();
  const std::vector<StageRow> rows = stage_rows(text.str());

  constexpr std::size_t kSteps = static_cast<std::size_t>(PipelineStage::OutputRecord) + 1;
  ASSERT_EQ(rows.size(), kSteps);
  for (std::size_t i = 0; i < kSteps; ++i) {
    const auto stage = static_cast<PipelineStage>(i);
    EXPECT_EQ(rows[i].step, stage_id(stage)) << "row " << i;
    EXPECT_EQ(rows[i].profile, closes_profile_line(stage) ? std::string(stage_name(stage)) : "none")
        << rows[i].step;
  }
  for (const auto road : {RegionWalkRoad::Cached, RegionWalkRoad::Fresh}) {
    for (const auto kind : {InputKind::Tos, InputKind::Cpx, InputKind::Raw}) {
      std::vector<std::string> from_doc;
      for (const StageRow& row : rows) {
        if (on_road(row.roads, road, kind)) from_doc.push_back(row.step);
      }
      std::vector<std::string> from_code;
      for (const PipelineStage stage : stage_sequence(road, kind)) from_code.emplace_back(stage_id(stage));
      EXPECT_EQ(from_doc, from_code) << "road " << static_cast<int>(road) << ", kind "
                                     << static_cast<int>(kind);
    }
  }
}

}  // namespace
}  // namespace zuviz
