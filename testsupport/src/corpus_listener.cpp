// Linked into every test executable: a test that reaches for a missing corpus
// becomes a skip that says so (a failure under CI), and the run ends with one
// line that counts what was skipped for want of the corpus or of an oracle
// tool, so that a run without them is never taken for a full one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "vq/testing/support.hpp"

namespace {

// What the skip and failure messages begin with; the listener and `make test`
// count the tests by these words.
constexpr const char* kCorpusWords = "needs the corpus";
constexpr const char* kToolWords = "oracle tool missing";
constexpr const char* kToolWordsEmulator = "is not installed";  // the emulator runs' own wording

std::mutex g_mutex;
const ::testing::TestInfo* g_reported = nullptr;  // the test already told, once a test
std::string g_missing_dir;

void on_corpus_missing(const std::filesystem::path& dir) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;  // outside a test (parameter lists): the test that uses them will ask again
  {
    std::lock_guard lock(g_mutex);
    g_missing_dir = dir.string();
    if (g_reported == test) return;
    g_reported = test;
  }
  std::string msg(kCorpusWords);
  msg.append(": no corpus at ").append(dir.string()).append("; set VQ_CORPUS_DIR");
  if (::vq::testing::in_ci()) {
    GTEST_MESSAGE_AT_(__FILE__, __LINE__, msg.c_str(), ::testing::TestPartResult::kNonFatalFailure);
  } else {
    GTEST_MESSAGE_AT_(__FILE__, __LINE__, msg.c_str(), ::testing::TestPartResult::kSkip);
  }
}

bool skipped_for(const ::testing::TestResult& result, std::string_view words) {
  if (!result.Skipped()) return false;
  for (int i = 0; i < result.total_part_count(); ++i) {
    const auto& part = result.GetTestPartResult(i);
    if (part.skipped() && std::string_view(part.message()).find(words) != std::string_view::npos) return true;
  }
  return false;
}

class MissingMaterialSummary : public ::testing::EmptyTestEventListener {
 public:
  void OnTestEnd(const ::testing::TestInfo& info) override {
    const ::testing::TestResult& result = *info.result();
    // The older skip texts ("corpus missing: ...") name the corpus without
    // the standard words, so the one word covers them all.
    if (skipped_for(result, "corpus")) {
      ++corpus_;
    } else if (skipped_for(result, kToolWords) || skipped_for(result, kToolWordsEmulator)) {
      ++tools_;
    }
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    // The wording is what `make test` adds up over the test processes.
    if (corpus_ > 0) {
      std::string dir;
      {
        std::lock_guard lock(g_mutex);
        dir = g_missing_dir.empty() ? ::vq::testing::corpus_dir().string() : g_missing_dir;
      }
      std::printf("%d tests need the corpus and were skipped: no corpus at %s; set VQ_CORPUS_DIR\n", corpus_.load(),
                  dir.c_str());
    }
    if (tools_ > 0) {
      std::printf("%d tests need an oracle tool and were skipped: run scripts/install-deps\n", tools_.load());
    }
    std::fflush(stdout);
  }

 private:
  std::atomic<int> corpus_{0};
  std::atomic<int> tools_{0};
};

[[maybe_unused]] const bool g_registered = [] {
  ::vq::testing::corpus_missing_hook = &on_corpus_missing;
  ::testing::UnitTest::GetInstance()->listeners().Append(new MissingMaterialSummary);
  return true;
}();

}  // namespace
