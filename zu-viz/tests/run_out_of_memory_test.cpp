// Running out of memory anywhere in a run, on the calling thread or on a
// worker, ends it with the one error line and status 1 (or with the JSON
// envelope of the error), never with a signal, and never with a listing that
// an allocation failure quietly changed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <iterator>
#include <string>
#include <vector>

#include "alloc_failure.hpp"
#include "core/json_teardown.hpp"
#include "report/json_value.hpp"
#include "stos/catalogue_records.hpp"
#include "stos/stos_catalogues.hpp"
#include "vq/fs/mem/node.hpp"
#include "run_harness.hpp"
#include "vq/testing/json.hpp"
#include "vq/testing/support.hpp"

namespace zuviz::cli {
namespace {

constexpr std::string_view kOutOfMemoryLine = "zu-viz: error: out of memory\n";

// Bytes that read as no program in particular: mostly undecided data runs,
// enough of them for the data-run pass to hand them to its worker threads.
std::string noise_image(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 0x2545F491u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

struct OomRun {
  int status = 0;
  std::string out;
  std::string err;
  bool fired = false;
};

// The command line as the tool sees it, made before any allocation is
// failed: only the tool's own may fail.
std::vector<std::string> command_line(const std::vector<std::string>& args) {
  std::vector<std::string> line = {"zu-viz"};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

OomRun run_failing_at(const std::vector<std::string>& args, std::uint64_t nth) {
  testing::RunHarness h;
  const std::vector<std::string> line = command_line(args);
  OomRun r;
  {
    const fault_injection::AllocationFailure failure(nth);
    r.status = run_cli(line, h.context);
    r.fired = failure.fired();
  }
  r.out = h.out();
  r.err = h.err();
  return r;
}

std::uint64_t allocations_of(const std::vector<std::string>& args, std::string& out) {
  testing::RunHarness h;
  const std::vector<std::string> line = command_line(args);
  std::uint64_t count = 0;
  int status = 0;
  {
    const fault_injection::AllocationCount counter;
    status = run_cli(line, h.context);
    count = counter.count();
  }
  EXPECT_EQ(status, 0) << h.err();
  out = h.out();
  return count;
}

// Allocations to fail: the first few, then spread over the whole run.
std::vector<std::uint64_t> failure_points(std::uint64_t total, std::uint64_t spread) {
  std::vector<std::uint64_t> points{1, 2, 3, 5, 8, 13, 21};
  for (std::uint64_t k = 1; k <= spread; ++k) points.push_back(std::max<std::uint64_t>(1, total * k / (spread + 1)));
  std::ranges::sort(points);
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::erase_if(points, [&](std::uint64_t p) { return p > total; });
  return points;
}

// Listings of a raw image and of a real program with one allocation failed
// at a time, across the run: the run either ends with the error (status 1)
// or, where the failure had a way round it, gives the very listing of the
// undisturbed run.
TEST(RunOutOfMemory, EveryFailedAllocationEndsTheRunCleanly) {
  testing::TempFolder folder;
  const std::string noise = folder.write("noise.bin", noise_image(24 * 1024));
  std::vector<std::vector<std::string>> inputs = {{"-q", "--input-format", "raw", noise}};
  const auto program = vq::testing::corpus_dir() / "hatari-tests/tosboot/disk/GEMDOS.PRG";
  if (std::filesystem::exists(program)) inputs.push_back({"-q", program.string()});

  for (const auto& args : inputs) {
    std::string reference;
    const std::uint64_t total = allocations_of(args, reference);
    ASSERT_GT(total, 100u) << args.back();
    for (const std::uint64_t nth : failure_points(total, 40)) {
      const OomRun r = run_failing_at(args, nth);
      const std::string where = args.back() + ", allocation " + std::to_string(nth) + " of " + std::to_string(total);
      if (!r.fired) continue;
      if (r.status == 0) {
        EXPECT_EQ(r.out, reference) << where;
      } else {
        EXPECT_EQ(r.status, 1) << where;
        EXPECT_TRUE(r.err.ends_with(kOutOfMemoryLine)) << where << ": " << r.err;
      }
    }
  }
}

// A run under --json with one allocation failed: the undisturbed run's
// document, or the error line alone before the command line is read, or a
// whole JSON document on standard output that says the run failed, with
// status 1. Answers whether it was such a document.
bool expect_json_run_outcome(const OomRun& r, const std::string& reference, const std::string& where) {
  if (r.status == 0) {
    EXPECT_EQ(r.out, reference) << where;
    return false;
  }
  EXPECT_EQ(r.status, 1) << where;
  // Before the command line is read the run cannot know it was asked for
  // JSON: the error line alone.
  if (r.out.empty()) {
    EXPECT_TRUE(r.err.ends_with(kOutOfMemoryLine)) << where << ": " << r.err;
    return false;
  }
  const auto doc = vq::testing::parse_json_or_discarded(r.out);
  EXPECT_FALSE(doc.is_discarded()) << where << ": " << r.out;
  if (doc.is_discarded()) return false;
  EXPECT_EQ(doc.value("status", ""), "error") << where << ": " << r.out;
  return true;
}

// Under --json the error is the envelope's: a whole JSON document on
// standard output that says the run failed.
TEST(RunOutOfMemory, JsonRunsEndInTheErrorEnvelope) {
  testing::TempFolder folder;
  const std::string noise = folder.write("noise.bin", noise_image(8 * 1024));
  const std::vector<std::string> args = {"-q", "--json", "--input-format", "raw", noise};
  std::string reference;
  const std::uint64_t total = allocations_of(args, reference);
  std::size_t failed_runs = 0;
  for (const std::uint64_t nth : failure_points(total, 12)) {
    const OomRun r = run_failing_at(args, nth);
    if (!r.fired) continue;
    if (expect_json_run_outcome(r, reference, "allocation " + std::to_string(nth) + " of " + std::to_string(total))) {
      ++failed_runs;
    }
  }
  EXPECT_GT(failed_runs, 0u);
}

// The last allocations of a run under --json, where its document is
// written, failed one at a time: a document lost on the way out fails the
// run as any other error does, never ends it with status 0.
TEST(RunOutOfMemory, FailuresWhileTheDocumentIsWrittenFailTheRun) {
  testing::TempFolder folder;
  const std::string noise = folder.write("noise.bin", noise_image(512));
  const std::vector<std::string> args = {"-q", "--json", "--input-format", "raw", noise};
  std::string reference;
  const std::uint64_t total = allocations_of(args, reference);
  constexpr std::uint64_t kLast = 600;
  ASSERT_GT(total, kLast);
  for (std::uint64_t nth = total - kLast + 1; nth <= total; ++nth) {
    const OomRun r = run_failing_at(args, nth);
    if (!r.fired) continue;
    expect_json_run_outcome(r, reference, "allocation " + std::to_string(nth) + " of " + std::to_string(total));
  }
}

// The JSON library frees an array or object through a vector it allocates
// in its destructor, where a failed allocation ends the process; the run's
// own holders empty their trees first, so that their going allocates
// nothing.
TEST(RunOutOfMemory, JsonTreesGoWithoutAllocating) {
  const auto tree = [] {
    return vq::testing::parse_json(R"({"a": [1, {"b": [2, 3, {"c": {}}]}, [[4]]], "d": "text", "e": {"f": [5]}})");
  };
  struct Case {
    std::string_view name;
    std::function<void(std::optional<JsonValue>&)> drop;
  };
  const Case cases[] = {
      {"destroyed", [](std::optional<JsonValue>& v) { v.reset(); }},
      {"moved over", [](std::optional<JsonValue>& v) { *v = JsonValue(); }},
      {"copied over", [](std::optional<JsonValue>& v) {
         const JsonValue null_value;
         *v = null_value;
       }},
  };
  for (const Case& c : cases) {
    std::optional<JsonValue> value{JsonValue(tree())};
    const fault_injection::AllocationCount count;
    c.drop(value);
    EXPECT_EQ(count.count(), 0u) << c.name;
  }
  // A tree watched by a teardown is empty once its scope is left, and then
  // goes without allocating.
  std::optional<nlohmann::json> watched{tree()};
  { const JsonTeardown teardown(&*watched); }
  EXPECT_TRUE(watched->is_object() && watched->empty());
  const fault_injection::AllocationCount count;
  watched.reset();
  EXPECT_EQ(count.count(), 0u);
}

// The built-in catalogues are read in every run: each allocation of a read
// failed in turn either ends the read with the exception or leaves it
// answering as an undisturbed one; none ends the process.
TEST(RunOutOfMemory, EveryFailedAllocationOfACatalogueReadIsAnException) {
  const auto rows_of = [](const auto& rows) { return rows ? rows->size() : std::size_t{0}; };
  struct Case {
    std::string_view name;
    std::function<std::size_t()> read;
  };
  const Case cases[] = {
      {"extension catalogue", [&] { return rows_of(load_stos_extension_catalogue()); }},
      {"dispatch", [] { return parse_dispatch(R"({"kind": "token", "value": 7})").has_value() ? 1u : 0u; }},
  };
  for (const Case& c : cases) {
    std::uint64_t total = 0;
    std::size_t reference = 0;
    {
      const fault_injection::AllocationCount count;
      reference = c.read();
      total = count.count();
    }
    ASSERT_GT(total, 0u) << c.name;
    for (std::uint64_t nth = 1; nth <= total; ++nth) {
      bool threw = false;
      std::size_t answer = 0;
      {
        const fault_injection::AllocationFailure failure(nth);
        try {
          answer = c.read();
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        EXPECT_TRUE(failure.fired()) << c.name << ", allocation " << nth;
      }
      if (!threw) {
        EXPECT_EQ(answer, reference) << c.name << ", allocation " << nth;
      }
    }
  }
}

// An in-memory directory tree is torn down through a list of its own; when
// that list finds no memory the tree still goes, whole, without ending the
// process.
TEST(RunOutOfMemory, ADirectoryTreeGoesWhenItsTeardownListFindsNoMemory) {
  vq::fs::SharedDir root = vq::fs::new_directory_node_at_epoch();
  std::weak_ptr<vq::fs::Guarded<vq::fs::DirectoryNode>> deepest;
  {
    vq::fs::SharedDir child = vq::fs::new_directory_node_at_epoch();
    vq::fs::SharedDir grandchild = vq::fs::new_directory_node_at_epoch();
    deepest = grandchild;
    child->value.entries.emplace("B", std::move(grandchild));
    root->value.entries.emplace("A", std::move(child));
    root->value.entries.emplace("C", vq::fs::new_directory_node_at_epoch());
  }
  {
    const fault_injection::AllocationFailure failure(1);
    root.reset();
    EXPECT_TRUE(failure.fired());
  }
  EXPECT_TRUE(deepest.expired());
}

}  // namespace
}  // namespace zuviz::cli
