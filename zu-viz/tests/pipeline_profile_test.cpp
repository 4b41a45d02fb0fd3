#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dis_options.hpp"
#include "input/tos_loader.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/profile.hpp"

namespace zuviz {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A clock that answers the scripted readings in turn and counts its reads.
struct ScriptedClock {
  std::vector<std::chrono::milliseconds> readings;
  std::size_t reads = 0;
  ProfileClock fn() {
    return [this] {
      const auto at = readings[std::min(reads, readings.size() - 1)];
      ++reads;
      return TimePoint{} + at;
    };
  }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ProfileLine, MatchesTheTemplate) {
  EXPECT_EQ(format_profile_line("collect_label_targets", 0.012, 0.012),
            "zu-viz profile:        collect_label_targets     0.012s  (cum    0.012s)\n");
  // A name longer than the field is printed whole.
  EXPECT_EQ(format_profile_line("a_stage_name_of_thirty_chars_", 1.5, 12.25),
            "zu-viz profile: a_stage_name_of_thirty_chars_     1.500s  (cum   12.250s)\n");
}

TEST(ProfileStages, CumulativeTimeIsTheSumOfStageTimes) {
  ScriptedClock clock{{0ms, 12ms, 12ms, 1250ms, 1000ms, 1300ms}};
  std::string sink;
  StageProfiler profiler(true, clock.fn(), [&](std::string_view line) { sink += line; });
  for (const char* name : {"a", "b", "c", "d", "e"}) profiler.close_stage(name);
  const auto lines = lines_of(sink);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("0.012s  (cum    0.012s)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("0.000s  (cum    0.012s)"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("1.238s  (cum    1.250s)"), std::string::npos) << lines[2];
  // A clock that went backwards gives a stage time of 0, and the next stage
  // is measured from the latest reading seen.
  EXPECT_NE(lines[3].find("0.000s  (cum    1.000s)"), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("0.050s  (cum    1.300s)"), std::string::npos) << lines[4];
  EXPECT_EQ(clock.reads, 6u);  // one reading at the start, one per closing
}

TEST(ProfileStages, DisabledProfilerWritesNothingAndReadsNoClock) {
  ScriptedClock clock{{0ms, 5ms}};
  std::string sink;
  StageProfiler profiler(false, clock.fn(), [&](std::string_view line) { sink += line; });
  profiler.close_stage("collect_label_targets");
  profiler.close_stage("walk_text");
  EXPECT_TRUE(sink.empty());
  EXPECT_EQ(clock.reads, 1u);  // the run's start only
}

struct ProfiledRun {
  std::string sink;
  std::vector<std::string> asked;
  RunCache cache;  // what the run hands on
};

std::vector<std::uint8_t> profiled_image() {
  std::vector<std::uint8_t> bytes(kTosHeaderSize, 0);
  bytes.insert(bytes.end(), {0x4E, 0x71, 0x4E, 0x75});
  return bytes;
}

// A run hands its cache only to a later run over the very same bytes, as the
// listing driver does: the cache may read the input in place.
ProfiledRun run_profiled(std::span<const std::uint8_t> bytes, InputKind kind, bool variable_present,
                         RunCache cache = {}) {
  TosProgram program = raw_image_program(0x1000, 4);
  program.kind = kind;
  ScriptedClock clock{{0ms, 12ms}};
  ProfiledRun result;
  PipelineServices services = default_pipeline_services();
  services.has_var = [&](std::string_view name) {
    result.asked.emplace_back(name);
    return variable_present;
  };
  services.clock = clock.fn();
  services.profile_sink = [&](std::string_view line) { result.sink += line; };
  RunSwitches switches;
  result.cache = build_listing(bytes, program, default_dis_options(), std::nullopt, {}, {}, {},
                               std::move(cache), switches, services)
                     .run_cache;
  return result;
}

TEST(ProfileStages, OneLinePerStageInTableOrder) {
  // A fresh run (no region-walk record to reuse) takes stages 13 and 14, not
  // 12, and reports what the walks read between them; a raw image strips its
  // labels after the text walk and then takes its own branch. The program's second run over the
  // same image takes the first run's record: stage 12 in place of 13 and 14.
  const std::string inputs =
      "zu-viz profile: region_walk_unreachable inputs: 0 regions, 0 blob_starts, 0 labels, 0 "
      "code_ref_srcs";
  const std::vector<std::string_view> head = {
      "collect_label_targets", "named_data_blobs_filter", "unreachable_string_pass1",
      "coherency_pass", "unreachable_ui_strings", "blob_interior_syms",
      "skip_intervals_built", "pass2_text_rescan", "remove_fake_autolabels",
      "unreachable_string_pass2", "string_start_autolabels"};
  const std::vector<std::string_view> tail = {"branch_real_code_ref_srcs", "pre_walk_setup",
                                              "walk_text"};
  const std::vector<std::string_view> program_tail = {"data_bss_emit",
                                                      "strip_unreferenced_auto_labels",
                                                      "equate_block"};
  const std::vector<std::string_view> raw_tail = {"strip_unreferenced_auto_labels"};
  auto join = [](std::initializer_list<std::vector<std::string_view>> parts) {
    std::vector<std::string_view> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // "" stands for the inputs line.
  const std::vector<std::string_view> walks = {"region_walk_unreachable", "",
                                               "scored_cluster_region_walk"};
  const std::vector<std::string_view> cached = {"region_walk_unreachable_cached"};
  struct Case {
    InputKind kind;
    bool second_run;
    std::vector<std::string_view> expected;
  };
  const std::vector<Case> cases = {
      {InputKind::Tos, false, join({head, walks, tail, program_tail})},
      {InputKind::Raw, false, join({head, walks, tail, raw_tail})},
      {InputKind::Tos, true, join({head, cached, tail, program_tail})},
  };
  for (const auto& c : cases) {
    const auto bytes = profiled_image();
    RunCache cache;
    if (c.second_run) cache = run_profiled(bytes, c.kind, false).cache;
    const auto run = run_profiled(bytes, c.kind, true, cache);
    EXPECT_EQ(run.asked, std::vector<std::string>{"VQ_DIS_PROFILE"});
    const auto lines = lines_of(run.sink);
    ASSERT_EQ(lines.size(), c.expected.size()) << run.sink;
    // The first closing is measured from the start of the run; the clock
    // stands still after it.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto name = c.expected[i];
      EXPECT_EQ(lines[i] + "\n", name.empty() ? inputs + "\n"
                                               : format_profile_line(name, i == 0 ? 0.012 : 0.0, 0.012));
    }
  }
}

TEST(ProfileStages, NoLineWithoutTheVariable) {
  EXPECT_TRUE(run_profiled(profiled_image(), InputKind::Tos, false).sink.empty());
}

TEST(ProfileStages, RoadsAndRawBranchPickTheirStages) {
  // The names of the profiled stages, and of every step, of one road.
  auto names = [](RegionWalkRoad road, InputKind kind, bool profiled_only) {
    std::vector<std::string_view> out;
    for (const auto s : stage_sequence(road, kind)) {
      if (!profiled_only || closes_profile_line(s)) out.push_back(stage_name(s));
    }
    return out;
  };
  auto contains = [](const std::vector<std::string_view>& v, std::string_view n) {
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  const auto cached = names(RegionWalkRoad::Cached, InputKind::Tos, true);
  EXPECT_TRUE(contains(cached, "region_walk_unreachable_cached"));
  EXPECT_FALSE(contains(cached, "region_walk_unreachable"));
  EXPECT_FALSE(contains(cached, "scored_cluster_region_walk"));
  EXPECT_EQ(cached.size(), 18u);

  const auto fresh = names(RegionWalkRoad::Fresh, InputKind::Tos, true);
  EXPECT_FALSE(contains(fresh, "region_walk_unreachable_cached"));
  EXPECT_EQ(fresh.front(), "collect_label_targets");
  EXPECT_EQ(fresh.back(), "equate_block");

  // A raw image strips its labels too, but has no DATA, BSS or program
  // equate block.
  const auto raw = names(RegionWalkRoad::Fresh, InputKind::Raw, true);
  EXPECT_EQ(raw.back(), "strip_unreferenced_auto_labels");
  EXPECT_EQ(raw[raw.size() - 2], "walk_text");
  for (const auto n : {"data_bss_emit", "equate_block"}) {
    EXPECT_FALSE(contains(raw, n)) << n;
  }

  // The steps that close no line: the road is chosen after the walks'
  // preparation, the header and function steps follow the walk, and every
  // road ends with the raw image's equates (raw only), the finishing steps
  // and the output record.
  for (const auto road : {RegionWalkRoad::Cached, RegionWalkRoad::Fresh}) {
    for (const auto kind : {InputKind::Tos, InputKind::Raw}) {
      const auto all = names(road, kind, false);
      const auto prep = std::find(all.begin(), all.end(), "region_walk_preparation");
      ASSERT_NE(prep, all.end());
      EXPECT_EQ(*std::prev(prep), "string_start_autolabels");
      const auto walk = std::find(all.begin(), all.end(), "walk_text");
      ASSERT_NE(walk, all.end());
      EXPECT_EQ(*std::next(walk), "region_table_header_and_functions");
      const std::vector<std::string_view> end(all.end() - 3, all.end());
      const std::vector<std::string_view> want =
          kind == InputKind::Raw
              ? std::vector<std::string_view>{"raw_image_equates", "finishing", "output_record"}
              : std::vector<std::string_view>{"equate_block", "finishing", "output_record"};
      EXPECT_EQ(end, want);
      EXPECT_EQ(contains(all, "raw_image_equates"), kind == InputKind::Raw);
    }
  }
}

}  // namespace
}  // namespace zuviz
