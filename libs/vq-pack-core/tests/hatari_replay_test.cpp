// The recorded emulator runs that a second build's loader tests replay: a
// run is replayed only when everything the emulator would be given is the
// same, byte for byte; anything else runs under the emulator again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/hatari_run.hpp"
#include "vq/testing/support.hpp"
#include "vq/testing/tools.hpp"

namespace vq::pack {
namespace {

namespace fs = std::filesystem;
using hatari_testing::HatariOutcome;
using hatari_testing::HatariRun;

// Sets the recording variables for one test and puts back what the
// process had (the optimised stage runs every test with a replay folder).
class ReplayEnvironment {
 public:
  ReplayEnvironment() {
    for (const char* name : {"VQ_HATARI_RECORD", "VQ_HATARI_REPLAY"}) {
      const char* value = std::getenv(name);
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~ReplayEnvironment() {
    const char* names[] = {"VQ_HATARI_RECORD", "VQ_HATARI_REPLAY"};
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        ::setenv(names[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
  }
  ReplayEnvironment(const ReplayEnvironment&) = delete;
  ReplayEnvironment& operator=(const ReplayEnvironment&) = delete;
  static void record_to(const fs::path& folder) {
    ::unsetenv("VQ_HATARI_REPLAY");
    ::setenv("VQ_HATARI_RECORD", folder.c_str(), 1);
  }
  static void replay_from(const fs::path& folder) {
    ::unsetenv("VQ_HATARI_RECORD");
    ::setenv("VQ_HATARI_REPLAY", folder.c_str(), 1);
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

std::vector<fs::path> recorded_runs(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
  return files;
}

// A record's MIDI field rewritten to the same length, so that a replayed
// outcome can be told from a run.
bool plant_replay_mark(const fs::path& file) {
  const auto bytes = ::vq::testing::read_file(file);
  if (!bytes) return false;
  std::string text(bytes->begin(), bytes->end());
  const std::string field = "8:success\n";
  const std::size_t at = text.rfind(field);
  if (at == std::string::npos) return false;
  text.replace(at, field.size(), "8:replay!\n");
  return ::vq::testing::write_file(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(HatariReplay, TakesARecordedOutcomeOnlyForTheSameProgram) {
  VQ_REQUIRE_HATARI();
  VQ_LOAD_CORPUS(minimal, "hatari-tests/tosboot/disk/MINIMAL.PRG");
  ReplayEnvironment env;
  ::vq::testing::ScratchFolder scratch;
  ASSERT_TRUE(scratch.ok());
  const fs::path folder = scratch / "runs";
  // One DATA byte more: a program the loader tests run beside MINIMAL.PRG.
  const std::vector<std::uint8_t> odd = hatari_testing::hatari_with_odd_data(minimal);
  ASSERT_NE(odd, minimal);
  const HatariOutcome expected = hatari_testing::hatari_minimal_outcome();

  ReplayEnvironment::record_to(folder);
  const std::vector<HatariOutcome> ran = hatari_testing::hatari_run_all({{"MINIMAL", minimal}});
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0], expected) << hatari_testing::hatari_outcome_text(ran[0]);
  const std::vector<fs::path> records = recorded_runs(folder);
  ASSERT_EQ(records.size(), 1u) << "one record per run, and no part file left";
  ASSERT_TRUE(plant_replay_mark(records[0])) << records[0];

  // The same program replays the record; one byte more runs the emulator.
  ReplayEnvironment::replay_from(folder);
  const std::vector<HatariOutcome> replayed = hatari_testing::hatari_run_all({{"MINIMAL", minimal}, {"odd", odd}});
  ASSERT_EQ(replayed.size(), 2u);
  EXPECT_EQ(replayed[0].midi, "replay!\n") << "a recorded run of the same program was not replayed";
  EXPECT_EQ(replayed[0].printer, expected.printer);
  EXPECT_EQ(replayed[0].serial, expected.serial);
  EXPECT_EQ(replayed[1], expected) << hatari_testing::hatari_outcome_text(replayed[1]);

  // A record cut short is no record: the emulator runs.
  const auto bytes = ::vq::testing::read_file(records[0]);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(::vq::testing::write_file(records[0], std::span(*bytes).first(bytes->size() - 1)));
  const std::vector<HatariOutcome> cut = hatari_testing::hatari_run_all({{"MINIMAL", minimal}});
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0], expected) << hatari_testing::hatari_outcome_text(cut[0]);
}

}  // namespace
}  // namespace vq::pack
