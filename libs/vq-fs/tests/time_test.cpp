#include "vq/fs/time.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "mem_test_support.hpp"
#include "vq/fs/mem/node.hpp"

namespace vq::fs {
namespace {

using std::chrono::nanoseconds;

nanoseconds since_epoch(TimePoint t) { return t.time_since_epoch(); }

TEST(Timestamps, ConvertToHostTimePoints) {
  struct Case {
    Timestamp t;
    std::int64_t ns;
  };
  const Case cases[] = {
      {{0, 0}, 0},
      {{1, 1'999}, 1'000'001'999},  // the host keeps every nanosecond
      {{-1, 500'000'000}, -500'000'000},
      {{-1, 0}, -1'000'000'000},
      {{-2, 1}, -1'999'999'999},
      {{5, 1'500'000'000}, 6'500'000'000},  // nanoseconds carry
      {{-1, 1'000'000'000}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.t.secs) + "s " + ::testing::PrintToString(c.t.nanos) + "ns");
    EXPECT_EQ(since_epoch(timestamp_to_system_time(c.t)), nanoseconds(c.ns));
  }
  // Out of the host's range: the nearest end, never a wrapped time.
  EXPECT_EQ(timestamp_to_system_time({INT64_MAX, 999'999'999}), TimePoint::max());
  EXPECT_EQ(timestamp_to_system_time({INT64_MAX, 4'294'967'295U}), TimePoint::max());
  EXPECT_EQ(timestamp_to_system_time({INT64_MIN, 0}), TimePoint::min());
  EXPECT_GT(timestamp_to_system_time({9'000'000'000, 0}), timestamp_to_system_time({0, 0}));
}

TEST(Timestamps, SystemClockFollowsTheHostClock) {
  const SystemClock clock;
  EXPECT_EQ(clock.debug_string(), "SystemClock");
  const auto before = std::chrono::system_clock::now();
  const Timestamp t = clock.now();
  const auto after = std::chrono::system_clock::now();
  EXPECT_LT(t.nanos, 1'000'000'000u);
  const TimePoint at = timestamp_to_system_time(t);
  EXPECT_LE(before, at);
  EXPECT_LE(at, after);
  EXPECT_EQ(new_system_clock()->debug_string(), "SystemClock");
}

TEST(NodeStamps, NewNodesTakeTheClockTime) {
  for (const Timestamp t : {Timestamp{0, 0}, Timestamp{-1, 500'000'000}, Timestamp{1'700'000'000, 42}}) {
    SCOPED_TRACE(t.secs);
    const TimePoint at = timestamp_to_system_time(t);
    const NodeKind file = new_file_buffer({1, 2, 3}, t);
    const Metadata f = node_metadata(file, Timestamp{99, 0});
    EXPECT_TRUE(f.is_file && !f.is_dir && !f.is_symlink);
    EXPECT_EQ(f.created, at);
    EXPECT_EQ(f.modified, at);
    EXPECT_EQ(f.accessed, at);
    EXPECT_EQ(f.ctime, at);
    EXPECT_EQ(f.len, 3u);
    EXPECT_EQ(f.permissions, (Permissions{0644, false}));
    EXPECT_EQ(f.dos_attributes, (DosAttributes{.archive = true}));
    EXPECT_EQ(f.dev, 0u);
    EXPECT_EQ(f.ino, 0u);

    const NodeKind dir = new_directory_node(t);
    const Metadata d = node_metadata(dir, Timestamp{99, 0});
    EXPECT_TRUE(d.is_dir && !d.is_file && !d.is_symlink);
    EXPECT_EQ(d.created, at);
    EXPECT_EQ(d.modified, at);
    EXPECT_EQ(d.accessed, at);
    EXPECT_EQ(d.ctime, at);
    EXPECT_EQ(d.len, 0u);
    EXPECT_EQ(d.permissions, (Permissions{0755, false}));
    EXPECT_EQ(d.dos_attributes, (DosAttributes{.directory = true}));

    // A link stores no time: it reports the time it is asked with.
    const Metadata l = node_metadata(SymlinkNode{"/anywhere"}, t);
    EXPECT_TRUE(l.is_symlink && !l.is_file && !l.is_dir);
    EXPECT_EQ(l.created, at);
    EXPECT_EQ(l.modified, at);
    EXPECT_EQ(l.accessed, at);
    EXPECT_EQ(l.permissions, (Permissions{0777, false}));
    EXPECT_EQ(l.len, 0u);
    EXPECT_EQ(l.nlink, 1u);
    EXPECT_EQ(l.dos_attributes, DosAttributes{});
  }
  EXPECT_EQ(node_metadata(new_directory_node_at_epoch(), {5, 0}).created, TimePoint{});
}

TEST(NodeStamps, FileReadOnlyStateComesFromItsFlag) {
  const SharedFile file = new_file_buffer({}, {0, 0});
  file->value.readonly = true;
  file->value.mode = 0444;
  Metadata m = node_metadata(file, {0, 0});
  EXPECT_EQ(m.permissions, (Permissions{0444, true}));
  EXPECT_TRUE(m.dos_attributes.readonly);
  // The attributes never contradict the flag, whichever was set last.
  file->value.readonly = false;
  file->value.dos_attributes.readonly = true;
  m = node_metadata(file, {0, 0});
  EXPECT_FALSE(m.permissions.readonly);
  EXPECT_FALSE(m.dos_attributes.readonly);
}

TEST(NodeStamps, LinkCountsAreDerivedFromHolders) {
  // A directory: 2 plus its subdirectories; files and links do not count.
  const SharedDir dir = new_directory_node({0, 0});
  EXPECT_EQ(node_metadata(dir, {0, 0}).nlink, 2u);
  auto& entries = dir->value.entries;
  for (const char* name : {"A", "B", "C"}) entries.emplace(name, new_directory_node({0, 0}));
  for (const char* name : {"F", "G"}) entries.emplace(name, new_file_buffer({}, {0, 0}));
  entries.emplace("L", SymlinkNode{"A"});
  EXPECT_EQ(node_metadata(dir, {0, 0}).nlink, 5u);

  // A file: one per directory entry and one per open handle, the query's own
  // copy not counted.
  entries.emplace("H1", new_file_buffer({7}, {0, 0}));
  entries.emplace("H2", entries.at("H1"));  // a hard link shares the node
  const auto nlink_of = [&] {
    const NodeKind query = entries.at("H1");
    return node_metadata(query, {0, 0}).nlink;
  };
  EXPECT_EQ(nlink_of(), 2u);
  entries.erase("H2");
  EXPECT_EQ(nlink_of(), 1u);
  {
    const SharedFile handle = std::get<SharedFile>(entries.at("H1"));
    EXPECT_EQ(nlink_of(), 2u);
  }
  EXPECT_EQ(nlink_of(), 1u);
  // The directory's count is unmoved by all of this.
  EXPECT_EQ(node_metadata(dir, {0, 0}).nlink, 5u);
}

TEST(NodeStamps, DeepTreesAreTornDownWithoutRecursion) {
  // Far deeper than any call stack would bear one frame per level.
  constexpr int kDepth = 100'000;
  SharedDir root = new_directory_node({0, 0});
  Guarded<DirectoryNode>* at = root.get();
  for (int i = 0; i < kDepth; ++i) {
    SharedDir child = new_directory_node({0, 0});
    Guarded<DirectoryNode>* next = child.get();
    at->value.entries.emplace("d", std::move(child));
    at->value.entries.emplace("f", new_file_buffer({1}, {0, 0}));
    at = next;
  }
  // A subtree still held elsewhere outlives the teardown of its ancestors.
  SharedDir kept = std::get<SharedDir>(root->value.entries.at("d"));
  root.reset();
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_EQ(kept->value.entries.size(), 2u);
  kept.reset();
}

}  // namespace
}  // namespace vq::fs
